/*
 * Takes the messages of a device, counts them and turns them into lines for a log file and,
 * outside a daemon, for a bounded list of display lines. The settings choose the form: a
 * replayable record, a plain line, or a plain line followed by a metadata line. Single messages
 * and batches both go through the same stop check after counting. The file opens on connecting and
 * closes on disconnecting, while starting and stopping the device touch only the time base, the
 * rates and the lines.
 */
#include "viewers/logviewerfeed.h"
#include "viewers/viewerslog.h"

#include "core/globals.h"
#include "core/messagerecord.h"
#include "core/prefetch.h"
#include "core/settings.h"
#include "viewers/viewerkeys.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <limits>

LogViewerFeed::LogViewerFeed(QString strSettingsFile, QString strKey)
    : m_strSettingsFile(strSettingsFile)
    , m_strKey(strKey)
{
}

LogViewerFeed::~LogViewerFeed() = default;

// Opens no file: name, append and size options reach the writer only at the next openLogFile,
// whereas the record and metadata flags apply from the next message on, even to a file already
// open.
void LogViewerFeed::readSettings()
{
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(m_strKey);
    m_bShowMetadata = readBool(settings, ViewerKeys::ShowMetadata, false);
    m_bShowGraph = readBool(settings, ViewerKeys::ShowGraph, false);
    m_lineFormat.setAbsoluteTime(readBool(settings, ViewerKeys::AbsoluteDateAndTime, true));
    m_bWriteSynchronousToFile = readBool(settings, ViewerKeys::WriteSynchronousToFile, false);
    m_bIsNorvexFile = readBool(settings, ViewerKeys::IsNorvexFile, false);
    m_bAppendToExistingFile = readBool(settings, ViewerKeys::AppendToExistingFile, false);
    m_bGenerateFileName = readBool(settings, ViewerKeys::GenerateFileName, false);
    m_bIncludeDateInFileName = readBool(settings, ViewerKeys::IncludeDateInFileName, false);
    m_strFileName = QFileInfo(m_strSettingsFile).absolutePath() + QLatin1Char('/')
        + settings.value(ViewerKeys::FileName).toString();
    // A missing or empty size means no limit.
    m_iMaxFileSize = readInteger(settings, ViewerKeys::MaxFileSize, 0, 0,
                                 std::numeric_limits<qint64>::max() / ViewerKeys::BytesPerMiB);
    // The present value is the fallback, and the range ends at the largest int, so the cast loses
    // nothing.
    m_iMaxWidgetSize =
        int(readInteger(settings, ViewerKeys::MaxWidgetSize, m_iMaxWidgetSize, 1, std::numeric_limits<int>::max()));
    settings.endGroup();
    m_lLines.setLimit(m_iMaxWidgetSize);
}

// The options go in before open(), which reads them to pick the name. True also comes back when
// writing is disabled, so isOpen() is what tells whether lines reach a file.
bool LogViewerFeed::openLogFile(bool bRemoveExisting)
{
    LogFileWriter::Options options;
    options.strFileName = m_strFileName;
    options.bWriteEnabled = m_bWriteSynchronousToFile;
    options.bAppend = m_bAppendToExistingFile;
    options.bGenerateFileName = m_bGenerateFileName;
    options.bIncludeDate = m_bIncludeDateInFileName;
    // The range given in readSettings ends at the largest qint64 divided by BytesPerMiB, so the
    // writer can multiply this back to bytes without overflow.
    options.iMaxFileSizeMiB = m_iMaxFileSize;
    m_logFile.setOptions(options);
    return m_logFile.open(bRemoveExisting);
}

void LogViewerFeed::connectSignalToDevice()
{
    m_bConnected = true;
    m_lLines.clear();
    openLogFile(true);
}

void LogViewerFeed::disconnectSignalToDevice()
{
    m_bConnected = false;
    m_lLines.clear();
    m_logFile.close();
}

void LogViewerFeed::startDevice()
{
    qCDebug(lcViewers) << "ChildWindowLogViewer::startDevice";
    // Lines timed from the previous start would not fit beside those timed from the new one, so
    // they go first; absolute times stay comparable and are kept.
    if (!m_lineFormat.absoluteTime()) {
        m_lLines.clear();
        m_rate.clearRates();
        Q_EMIT cleared();
    }
    m_lineFormat.setStartTime(QDateTime::currentMSecsSinceEpoch());
}

void LogViewerFeed::stopDevice()
{
    qCDebug(lcViewers) << "ChildWindowLogViewer::stopDevice";
    m_rate.clearRates();
    m_rate.resetCount();
}

void LogViewerFeed::clear()
{
    m_lLines.clear();
    m_rate.clearRates();
}

// Counting comes before the state check: a stopped viewer still counts, but writes, keeps and
// traces nothing.
void LogViewerFeed::processMessage(const Message &mMsg)
{
    m_rate.count();
    Q_EMIT messageCounted();
    if (m_eViewerState == VS_STOPPED)
        return;
    take(mMsg);
    traceDaemonLine(mMsg);
}

void LogViewerFeed::processMessages(const MessageBatch &vMessages)
{
    if (vMessages.empty())
        return;
    // One count and one signal serve the whole batch: 500 messages add 500 but emit messageCounted
    // once.
    m_rate.count(qint64(vMessages.size()));
    Q_EMIT messageCounted();
    if (m_eViewerState == VS_STOPPED)
        return;
    if (g_bDaemon && !m_bIsNorvexFile && !m_bShowMetadata) {
        // The plain lines of a daemon, as take makes them: into the file
        // while it is open (a failed write closes it), nothing kept.
        if (m_logFile.isOpen())
            Prefetch::each(vMessages, Prefetch::forRead, [this](const Message &msg) { writePlainLine(msg); });
    } else {
        Prefetch::each(vMessages, Prefetch::forRead, [this](const Message &msg) { take(msg); });
    }
    traceDaemonLines(vMessages);
}

void LogViewerFeed::writePlainLine(const Message &mMsg)
{
    // The lines of one millisecond and source share their encoded start.
    const QString &strTime = m_lineFormat.sharedTimeText(mMsg.m_tTimestamp);
    // A stored payload is passed on as it is; payloadText is called only when that is empty.
    if (!mMsg.m_strPayload.isEmpty())
        m_logFile.writePlainLine(strTime, mMsg.m_strSource, mMsg.m_strPayload);
    else
        m_logFile.writePlainLine(strTime, mMsg.m_strSource, MessageRecord::payloadText(mMsg));
}

void LogViewerFeed::take(const Message &mMsg)
{
    // A daemon without a log file only echoes the message: no line to make.
    if (g_bDaemon && !m_logFile.isOpen())
        return;
    // A daemon keeps no line for a window: a plain line goes straight into the file.
    if (g_bDaemon && !m_bIsNorvexFile && !m_bShowMetadata) {
        writePlainLine(mMsg);
        return;
    }
    const QString strTime = m_lineFormat.timeText(mMsg.m_tTimestamp);
    const QString strLine = ViewerLineFormat::line(strTime, mMsg);
    // The plain file gets a metadata line for every message, even one with empty metadata; a
    // record carries the metadata itself. The second flag covers the display beside a record file,
    // where the line is built only if there is metadata.
    const bool bMetadataLine = m_bShowMetadata && !m_bIsNorvexFile;
    const bool bShowMetadata = m_bShowMetadata && !mMsg.m_strMetadata.isEmpty();
    QString strMetadataLine;
    if (bMetadataLine || bShowMetadata)
        strMetadataLine = ViewerLineFormat::metadataLine(strTime, mMsg);

    if (m_logFile.isOpen()) {
        if (m_bIsNorvexFile)
            m_logFile.write(LogFileWriter::recordForm(strTime, mMsg));
        else if (m_bShowMetadata)
            m_logFile.write(LogFileWriter::plainForm(strLine, strMetadataLine, true));
        else
            m_logFile.writePlainLine(strLine);
    }
    // A daemon never shows a window: the line is echoed, not kept.
    if (!g_bDaemon)
        m_lLines.append(ViewerLineFormat::displayLine(strLine, strMetadataLine, mMsg, m_bShowMetadata));
}
