#pragma once

#include "core/message.h"
#include "viewers/logfilewriter.h"
#include "viewers/messagerate.h"
#include "viewers/viewerlinebuffer.h"
#include "viewers/viewerlineformat.h"
#include "viewers/viewerstate.h"

#include <QObject>
#include <QString>

// What a log viewer does with the messages it gets, window or not: each becomes
// one time-stamped line, counted, maybe written to the log file (plain lines or
// the records the file device replays) and kept for the window (the newest
// lines up to the widget size; a daemon, which shows nothing, keeps none). The
// item owns it from its start, so a window built when first shown takes up what
// arrived before. GUI thread only.
class LogViewerFeed : public QObject
{
    Q_OBJECT

public:
    // strKey is the viewer's group in the project file.
    LogViewerFeed(QString strSettingsFile, QString strKey);
    ~LogViewerFeed() override;

    void setSettingsFile(const QString &strSettingsFile) { m_strSettingsFile = strSettingsFile; }
    void setKey(const QString &strKey) { m_strKey = strKey; }
    QString key() const { return m_strKey; }

    // The viewer keys of the group.
    void readSettings();
    // Opens the configured log file; true when it is ready (or writing is off).
    bool openLogFile(bool bRemoveExisting);

    // The project's connect and disconnect: the log file opens afresh and closes.
    void connectSignalToDevice();
    void disconnectSignalToDevice();
    // A start clears what relative times made meaningless and restarts the clock.
    void startDevice();
    void stopDevice();
    void processMessage(const Message &mMsg);
    // The messages in order, as processMessage() one by one would take them.
    void processMessages(const MessageBatch &vMessages);
    // The clear action: lines and rates.
    void clear();

    // Between the project's connect and disconnect.
    bool isConnected() const { return m_bConnected; }
    ViewerState viewerState() const { return m_eViewerState; }
    void setViewerState(ViewerState eState) { m_eViewerState = eState; }

    ViewerLineBuffer &lines() { return m_lLines; }
    MessageRate &rate() { return m_rate; }
    const LogFileWriter &logFile() const { return m_logFile; }
    const ViewerLineFormat &lineFormat() const { return m_lineFormat; }
    QString fileName() const { return m_strFileName; }
    int maxWidgetSize() const { return m_iMaxWidgetSize; }
    bool showGraph() const { return m_bShowGraph; }

Q_SIGNALS:
    // A message was counted (the window refreshes soon).
    void messageCounted();
    // A start with relative times dropped the shown lines and rates.
    void cleared();

private:
    // What a counted message becomes while the viewer runs (its daemon line
    // apart).
    void take(const Message &mMsg);
    // The plain file line of a daemon.
    void writePlainLine(const Message &mMsg);

    QString m_strSettingsFile;
    QString m_strKey;
    ViewerLineBuffer m_lLines;
    ViewerLineFormat m_lineFormat;
    LogFileWriter m_logFile;
    MessageRate m_rate;
    ViewerState m_eViewerState = VS_RUNNING;
    bool m_bConnected = false;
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
