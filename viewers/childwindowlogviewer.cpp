#include "viewers/childwindowlogviewer.h"
#include "viewers/viewerslog.h"

#include "core/globals.h"
#include "core/settings.h"
#include "viewers/plaintextedit.h"
#include "viewers/viewerkeys.h"

#include <QDateTime>
#include <QDebug>

#include <limits>

#include <qcustomplot.h>

ChildWindowLogViewer *ChildWindowLogViewer::create(Project *pProject, ConfigItem *pConfigItem, QString strKey)
{
    return new ChildWindowLogViewer(pProject, pConfigItem, strKey);
}

ChildWindowLogViewer::ChildWindowLogViewer(Project *pProject, ConfigItem *pConfigItem, QString strKey)
    : ChildWindowTextViewer(pProject, pConfigItem, strKey, QStringLiteral("LogViewer"), 10)
{
    insertTextView();
    readSettings();
    finishConstruction();
}

ChildWindowLogViewer::~ChildWindowLogViewer() = default;

QCustomPlot *ChildWindowLogViewer::plot()
{
    // The graph is built when it is first shown or asked for: a project
    // with hundreds of log viewers, or a daemon, mostly never shows one.
    if (!m_pPlot) {
        m_pPlot = new QCustomPlot(this);
        m_pPlot->setVisible(m_bShowGraph);
        resetGraph();
        insertWidget(m_pPlot);
        updateGraph();
    }
    return m_pPlot;
}

void ChildWindowLogViewer::resetGraph()
{
    if (!m_pPlot)
        return;
    m_pPlot->clearGraphs();
    QCPAxisRect *pRect = m_pPlot->axisRect(0);
    for (QCPAxis::AxisType eType : {QCPAxis::atLeft, QCPAxis::atBottom, QCPAxis::atTop, QCPAxis::atRight})
        pRect->axis(eType)->setVisible(false);
    m_pPlot->addGraph(pRect->axis(QCPAxis::atBottom), pRect->axis(QCPAxis::atLeft));
}

void ChildWindowLogViewer::readSettings()
{
    qCDebug(lcViewers).noquote() << QStringLiteral("ChildWindowLogViewer::readSettings: m_strSettingsFile=") + m_strSettingsFile
            + QStringLiteral(", m_strSettingsKey=") + m_strSettingsKey;
    ChildWindowTextViewer::readSettings();
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(m_strSettingsKey);
    m_bShowMetadata = settings.value(ViewerKeys::ShowMetadata, false).toBool();
    m_bShowGraph = settings.value(ViewerKeys::ShowGraph, false).toBool();
    m_lineFormat.setAbsoluteTime(settings.value(ViewerKeys::AbsoluteDateAndTime, true).toBool());
    m_bWriteSynchronousToFile = settings.value(ViewerKeys::WriteSynchronousToFile, false).toBool();
    m_bIsNorvexFile = settings.value(ViewerKeys::IsNorvexFile, false).toBool();
    m_bAppendToExistingFile = settings.value(ViewerKeys::AppendToExistingFile, false).toBool();
    m_bGenerateFileName = settings.value(ViewerKeys::GenerateFileName, false).toBool();
    m_bIncludeDateInFileName = settings.value(ViewerKeys::IncludeDateInFileName, false).toBool();
    m_strFileName = m_dirProject.path() + QLatin1Char('/') + settings.value(ViewerKeys::FileName).toString();
    // A missing or empty size means no limit.
    m_iMaxFileSize = readInteger(settings, ViewerKeys::MaxFileSize, 0, 0,
                                 std::numeric_limits<qint64>::max() / ViewerKeys::BytesPerMiB);
    m_iMaxWidgetSize =
        int(readInteger(settings, ViewerKeys::MaxWidgetSize, m_iMaxWidgetSize, 1, std::numeric_limits<int>::max()));
    settings.endGroup();

    if (m_bShowGraph && !g_bDaemon)
        plot();
    if (m_pPlot) {
        m_pPlot->setVisible(m_bShowGraph);
        if (m_bShowGraph)
            m_pPlot->replot(QCustomPlot::rpRefreshHint);
    }
    if (m_pPlainTextEdit)
        setLineLimit(m_iMaxWidgetSize);
    // A graph shown now follows the rates again.
    refreshSoon();
}

bool ChildWindowLogViewer::openLogFile(bool bRemoveExisting)
{
    LogFileWriter::Options options;
    options.strFileName = m_strFileName;
    options.bWriteEnabled = m_bWriteSynchronousToFile;
    options.bAppend = m_bAppendToExistingFile;
    options.bGenerateFileName = m_bGenerateFileName;
    options.bIncludeDate = m_bIncludeDateInFileName;
    options.iMaxFileSizeMiB = m_iMaxFileSize;
    m_logFile.setOptions(options);
    return m_logFile.open(bRemoveExisting);
}

void ChildWindowLogViewer::connectSignalToDevice()
{
    m_lLines.clear();
    openLogFile(true);
    ChildWindowTextViewer::connectSignalToDevice();
}

void ChildWindowLogViewer::disconnectSignalToDevice()
{
    ChildWindowTextViewer::disconnectSignalToDevice();
    m_logFile.close();
}

void ChildWindowLogViewer::startDevice()
{
    qCDebug(lcViewers) << "ChildWindowLogViewer::startDevice";
    if (!m_lineFormat.absoluteTime()) {
        m_lLines.clear();
        m_rate.clearRates();
        m_pPlainTextEdit->clearLines();
    }
    resetGraph();
    m_lineFormat.setStartTime(QDateTime::currentMSecsSinceEpoch());
}

void ChildWindowLogViewer::stopDevice()
{
    qCDebug(lcViewers) << "ChildWindowLogViewer::stopDevice";
    m_rate.clearRates();
    m_rate.resetCount();
}

void ChildWindowLogViewer::processMessage(const Message &mMsg)
{
    m_rate.count();
    refreshSoon();
    if (m_eViewerState == VS_STOPPED)
        return;
    // A daemon without a log file only echoes the message: no line to make.
    if (g_bDaemon && !m_logFile.isOpen()) {
        traceDaemonLine(mMsg);
        return;
    }

    const QString strTime = m_lineFormat.timeText(mMsg.m_tTimestamp);
    const QString strLine = ViewerLineFormat::line(strTime, mMsg);
    const bool bMetadataLine = m_bShowMetadata && !m_bIsNorvexFile;
    const bool bShowMetadata = m_bShowMetadata && !mMsg.m_strMetadata.isEmpty();
    QString strMetadataLine;
    if (bMetadataLine || bShowMetadata)
        strMetadataLine = ViewerLineFormat::metadataLine(strTime, mMsg);

    if (m_logFile.isOpen()) {
        m_logFile.write(m_bIsNorvexFile ? LogFileWriter::recordForm(strTime, mMsg)
                                        : LogFileWriter::plainForm(strLine, strMetadataLine, m_bShowMetadata));
    }
    traceDaemonLine(mMsg);
    // A daemon never shows its windows: the line is echoed above, not kept for the view.
    if (!g_bDaemon)
        m_lLines.append(ViewerLineFormat::displayLine(strLine, strMetadataLine, mMsg, m_bShowMetadata));
}

void ChildWindowLogViewer::slotActualize()
{
    const qint64 iRate = m_rate.actualize(QDateTime::currentMSecsSinceEpoch());
    m_strStatusText = QStringLiteral("%1 msg/s").arg(iRate);
    showCollectedLines(ViewerLineBuffer::CutUnlessMarked);
    if (m_eViewerState != VS_STOPPED)
        updateGraph();
    finishRefresh();
}

bool ChildWindowLogViewer::refreshWanted() const
{
    if (ChildWindowTextViewer::refreshWanted())
        return true;
    // The rate falls to 0 in the status line; a shown graph scrolls until it is flat.
    return !g_bDaemon && (m_rate.pendingCount() > 0 || m_rate.lastRate() > 0 || (m_bShowGraph && m_rate.maxRate() > 0));
}

void ChildWindowLogViewer::refreshResumed()
{
    m_rate.skipIdle(QDateTime::currentMSecsSinceEpoch());
}

void ChildWindowLogViewer::updateGraph()
{
    if (!m_pPlot)
        return;
    const QList<qint32> &lRates = m_rate.rates();
    const qint32 iMax = m_rate.maxRate();
    m_pPlot->xAxis->setRange(ViewerKeys::RateHistory, ViewerKeys::RateHistory, Qt::AlignRight);
    m_pPlot->yAxis->setRange(iMax > 1 ? 0.0 : -0.01, iMax > 0 ? double(iMax) : 1.0);
    QVector<double> vKeys(lRates.size());
    QVector<double> vValues(lRates.size());
    for (qsizetype i = 0; i < lRates.size(); ++i) {
        vKeys[i] = double(i);
        vValues[i] = double(lRates.at(i));
    }
    m_pPlot->graph(0)->setData(vKeys, vValues, true);
    // A hidden graph keeps its data and is drawn when it is shown.
    if (m_pPlot->isVisible())
        m_pPlot->replot(QCustomPlot::rpRefreshHint);
}

void ChildWindowLogViewer::slotDelete()
{
    ChildWindowTextViewer::slotDelete();
    m_rate.clearRates();
    if (!m_pPlot)
        return;
    for (int i = 0; i < m_pPlot->graphCount(); ++i)
        m_pPlot->graph(i)->data()->clear();
    m_pPlot->replot(QCustomPlot::rpRefreshHint);
}
