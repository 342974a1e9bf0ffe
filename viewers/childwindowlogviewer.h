#pragma once

#include "viewers/childwindowtextviewer.h"
#include "viewers/logfilewriter.h"
#include "viewers/messagerate.h"

class QCustomPlot;

// Tool window of a log viewer item: every message handed to it becomes one
// time-stamped line, counted, maybe written to the log file (plain lines or the
// records the file device replays) and collected for the next refresh, which
// shows the lines, the message rate and, when chosen, the rate graph of the last
// 90 refreshes. GUI thread only.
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
    bool openLogFile(bool bRemoveExisting);

    // The rate graph, built on first use.
    QCustomPlot *plot();
    const MessageRate &messageRate() const { return m_rate; }
    const LogFileWriter &logFile() const { return m_logFile; }
    QString fileName() const { return m_strFileName; }
    int maxWidgetSize() const { return m_iMaxWidgetSize; }

public Q_SLOTS:
    void processMessage(const Message &mMsg) override;
    void slotActualize() override;
    void slotDelete() override;

protected:
    bool refreshWanted() const override;
    void refreshResumed() override;

private:
    void resetGraph();
    void updateGraph();

    QCustomPlot *m_pPlot = nullptr;
    LogFileWriter m_logFile;
    MessageRate m_rate;
    bool m_bShowMetadata = false;
    bool m_bShowGraph = false;
    bool m_bWriteSynchronousToFile = false;
    bool m_bIsNorvexFile = false;
    bool m_bAppendToExistingFile = true;
    bool m_bGenerateFileName = false;
    bool m_bIncludeDateInFileName = false;
    QString m_strFileName;
    qint64 m_iMaxFileSize = 0;
    qint32 m_iMaxWidgetSize = 10000;
};
