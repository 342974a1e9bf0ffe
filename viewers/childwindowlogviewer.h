#pragma once

#include "viewers/childwindowtextviewer.h"
#include "viewers/logviewerfeed.h"

#include <memory>

class QCustomPlot;

// Tool window of a log viewer item: a view on the item's feed (the lines,
// rates and log file the item keeps with or without a window; a window made
// without such an item has a feed of its own). Each refresh shows the lines
// collected since the last, the message rate and, when chosen, the rate graph
// of the last 90 refreshes. GUI thread only.
class ChildWindowLogViewer : public ChildWindowTextViewer
{
    Q_OBJECT

public:
    static ChildWindowLogViewer *create(Project *pProject, ConfigItem *pConfigItem, QString strKey);

    ChildWindowLogViewer(Project *pProject, ConfigItem *pConfigItem, QString strKey);
    ~ChildWindowLogViewer() override;

    void readSettings() override;
    void connectSignalToDevice() override;
    void disconnectSignalToDevice() override;
    void startDevice() override;
    void stopDevice() override;

    // Opens the configured log file; true when it is ready (or writing is off).
    bool openLogFile(bool bRemoveExisting) { return m_pFeed->openLogFile(bRemoveExisting); }

    // The rate graph, built on first use.
    QCustomPlot *plot();
    LogViewerFeed *feed() const { return m_pFeed; }
    const MessageRate &messageRate() const { return m_pFeed->rate(); }
    const LogFileWriter &logFile() const { return m_pFeed->logFile(); }
    QString fileName() const { return m_pFeed->fileName(); }
    int maxWidgetSize() const { return m_pFeed->maxWidgetSize(); }

public Q_SLOTS:
    void processMessage(const Message &mMsg) override;
    void slotActualize() override;
    void slotDelete() override;

protected:
    bool refreshWanted() const override;
    void refreshResumed() override;
    void setViewerState(ViewerState eState) override;

private:
    void resetGraph();
    void updateGraph();
    void clearView();

    QCustomPlot *m_pPlot = nullptr;
    std::unique_ptr<LogViewerFeed> m_pOwnFeed;
    LogViewerFeed *m_pFeed = nullptr;
};
