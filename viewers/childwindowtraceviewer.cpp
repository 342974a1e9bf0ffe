/*
 * Formats each message into one line with its time and leaves the display to the buffer and timer
 * of the base class. processMessage fills m_lLines and arms the refresh; slotActualize empties it
 * into the view. startDevice sets the moment relative times count from.
 */
#include "viewers/childwindowtraceviewer.h"
#include "viewers/viewerslog.h"

#include "core/globals.h"
#include "core/settings.h"
#include "viewers/plaintextedit.h"
#include "viewers/viewerkeys.h"

#include <QDateTime>
#include <QDebug>

ChildWindowTraceViewer *ChildWindowTraceViewer::create(Project *pProject, ConfigItem *pConfigItem, QString strKey)
{
    return new ChildWindowTraceViewer(pProject, pConfigItem, strKey);
}

ChildWindowTraceViewer::ChildWindowTraceViewer(Project *pProject, ConfigItem *pConfigItem, QString strKey)
    : ChildWindowTextViewer(pProject, pConfigItem, strKey, QStringLiteral("TraceViewer"), 8)
{
    insertTextView();
    setLineLimit(ViewerKeys::DefaultLineLimit);
    readSettings();
    finishConstruction();
}

ChildWindowTraceViewer::~ChildWindowTraceViewer() = default;

void ChildWindowTraceViewer::readSettings()
{
    qCDebug(lcViewers).noquote() << QStringLiteral("ChildWindowTraceViewer::readSettings: m_strSettingsFile=")
            + m_strSettingsFile + QStringLiteral(", m_strSettingsKey=") + m_strSettingsKey;
    ChildWindowTextViewer::readSettings();
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(m_strSettingsKey);
    m_lineFormat.setAbsoluteTime(readBool(settings, ViewerKeys::AbsoluteDateAndTime, true));
    settings.endGroup();
}

void ChildWindowTraceViewer::startDevice()
{
    qCDebug(lcViewers) << "ChildWindowTraceViewer::startDevice";
    // Relative times count from the start, so lines of an earlier run would no longer fit the new
    // ones and are removed. Absolute times stay valid and their lines are kept.
    if (!m_lineFormat.absoluteTime()) {
        m_lLines.clear();
        m_pPlainTextEdit->clearLines();
    }
    m_lineFormat.setStartTime(QDateTime::currentMSecsSinceEpoch());
}

void ChildWindowTraceViewer::stopDevice()
{
    qCDebug(lcViewers) << "ChildWindowTraceViewer::stopDevice";
}

void ChildWindowTraceViewer::processMessage(const Message &mMsg)
{
    // Stopped discards messages for good, while paused goes on collecting them for later.
    if (m_eViewerState == VS_STOPPED)
        return;
    traceDaemonLine(mMsg);
    // As in the log viewer: a daemon's line is echoed above, not kept for the view.
    if (g_bDaemon)
        return;
    const QString strLine = ViewerLineFormat::textLine(m_lineFormat.timeText(mMsg.m_tTimestamp), mMsg);
    m_lLines.append(ViewerLineFormat::shortened(strLine, mMsg.m_strMetadata.contains(ViewerKeys::DoNotCut)));
    refreshSoon();
}

void ChildWindowTraceViewer::slotActualize()
{
    // Lines were already shortened when they were appended, so nothing is cut here.
    showCollectedLines(ViewerLineBuffer::CutNone);
    finishRefresh();
}
