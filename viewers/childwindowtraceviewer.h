#pragma once

#include "viewers/childwindowtextviewer.h"

// Tool window of a trace viewer item: the trace lines of the project, one
// time-stamped line each, shortened on arrival unless the message's metadata
// says "donotcut". GUI thread only.
class ChildWindowTraceViewer : public ChildWindowTextViewer
{
    Q_OBJECT

public:
    static ChildWindowTraceViewer *create(Project *pProject, ConfigItem *pConfigItem, QString strKey);

    ChildWindowTraceViewer(Project *pProject, ConfigItem *pConfigItem, QString strKey);
    ~ChildWindowTraceViewer() override;

    void readSettings() override;
    void startDevice() override;
    void stopDevice() override;

public Q_SLOTS:
    void processMessage(const Message &mMsg) override;
    void slotActualize() override;
};
