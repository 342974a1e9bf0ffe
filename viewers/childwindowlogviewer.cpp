/*
 * Shows the lines and message rate of a log feed in a text window, with an optional rate graph.
 * Device calls, messages and state changes are handed on to the feed, which either belongs to the
 * config item or is made by the window itself. Nothing is drawn when a message arrives: the feed's
 * signal asks for a refresh, and slotActualize() then fetches the rate, the collected lines and
 * the graph values in one go. The graph widget may not exist, so the code that touches it checks
 * for that first.
 */
#include "viewers/childwindowlogviewer.h"
#include "viewers/viewerslog.h"

#include "core/globals.h"
#include "viewers/configitemlogviewer.h"
#include "viewers/plaintextedit.h"
#include "viewers/viewerkeys.h"

#include <QDateTime>
#include <QDebug>

#include <qcustomplot.h>

ChildWindowLogViewer *ChildWindowLogViewer::create(Project *pProject, ConfigItem *pConfigItem, QString strKey)
{
    return new ChildWindowLogViewer(pProject, pConfigItem, strKey);
}

ChildWindowLogViewer::ChildWindowLogViewer(Project *pProject, ConfigItem *pConfigItem, QString strKey)
    : ChildWindowTextViewer(pProject, pConfigItem, strKey, QStringLiteral("LogViewer"), 10)
{
    // An item of another type, or none, leaves m_pFeed null here, and the window then makes its
    // own feed below. After that m_pFeed is set for good, and the other methods use it unchecked.
    if (auto *pItem = qobject_cast<ConfigItemLogViewer *>(pConfigItem)) {
        m_pFeed = pItem->feed();
        // A window the project opens for an item without one is the item's,
        // gone with it and its feed.
        if (!pItem->m_pChildWindow)
            pItem->m_pChildWindow = this;
    }
    if (!m_pFeed) {
        m_pOwnFeed = std::make_unique<LogViewerFeed>(m_strSettingsFile, m_strSettingsKey);
        m_pFeed = m_pOwnFeed.get();
    }
    m_pLines = &m_pFeed->lines();
    // The state is taken over from the feed, so a window opened in the middle of a run starts in
    // the state the feed is already in.
    m_eViewerState = m_pFeed->viewerState();
    connect(m_pFeed, &LogViewerFeed::messageCounted, this, &ChildWindowLogViewer::refreshSoon);
    connect(m_pFeed, &LogViewerFeed::cleared, this, &ChildWindowLogViewer::clearView);
    insertTextView();
    // Must come after the feed is chosen, because readSettings() hands it the settings file and
    // key.
    readSettings();
    // Made while the project is connected: the lines are coloured as at a connect.
    if (m_pFeed->isConnected())
        makeHighlighter();
    finishConstruction();
}

ChildWindowLogViewer::~ChildWindowLogViewer() = default;

QCustomPlot *ChildWindowLogViewer::plot()
{
    // The graph is built when it is first shown or asked for: a project
    // with hundreds of log viewers, or a daemon, mostly never shows one.
    if (!m_pPlot) {
        m_pPlot = new QCustomPlot(this);
        m_pPlot->setVisible(m_pFeed->showGraph());
        // resetGraph() adds the graph that updateGraph() fills as graph(0), so it has to run
        // first. updateGraph() then draws the rates the feed gathered before the plot existed.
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

// Also runs when settings are read again: a plot already built is hidden or shown to match, not
// deleted. The feed reads first, since the graph and the line limit below depend on its values.
void ChildWindowLogViewer::readSettings()
{
    qCDebug(lcViewers).noquote() << QStringLiteral("ChildWindowLogViewer::readSettings: m_strSettingsFile=") + m_strSettingsFile
            + QStringLiteral(", m_strSettingsKey=") + m_strSettingsKey;
    ChildWindowTextViewer::readSettings();
    m_pFeed->setSettingsFile(m_strSettingsFile);
    m_pFeed->setKey(m_strSettingsKey);
    m_pFeed->readSettings();

    const bool bShowGraph = m_pFeed->showGraph();
    if (bShowGraph && !g_bDaemon)
        plot();
    if (m_pPlot) {
        m_pPlot->setVisible(bShowGraph);
        if (bShowGraph)
            m_pPlot->replot(QCustomPlot::rpRefreshHint);
    }
    if (m_pPlainTextEdit)
        setLineLimit(m_pFeed->maxWidgetSize());
    // A graph shown now follows the rates again.
    refreshSoon();
}

// The feed is connected before the base class and disconnected after it, so the base class part of
// a disconnect still finds the feed connected.
void ChildWindowLogViewer::connectSignalToDevice()
{
    m_pFeed->connectSignalToDevice();
    ChildWindowTextViewer::connectSignalToDevice();
}

void ChildWindowLogViewer::disconnectSignalToDevice()
{
    ChildWindowTextViewer::disconnectSignalToDevice();
    m_pFeed->disconnectSignalToDevice();
}

void ChildWindowLogViewer::startDevice()
{
    m_pFeed->startDevice();
    resetGraph();
}

void ChildWindowLogViewer::stopDevice()
{
    m_pFeed->stopDevice();
}

void ChildWindowLogViewer::clearView()
{
    m_pPlainTextEdit->clearLines();
}

// Only the feed takes the message; the window hears of it again through messageCounted, which
// leads to a refresh.
void ChildWindowLogViewer::processMessage(const Message &mMsg)
{
    m_pFeed->processMessage(mMsg);
}

void ChildWindowLogViewer::setViewerState(ViewerState eState)
{
    m_pFeed->setViewerState(eState);
    ChildWindowTextViewer::setViewerState(eState);
}

void ChildWindowLogViewer::slotActualize()
{
    // Comes before updateGraph(), which reads rates() and maxRate() from the same rate object.
    const qint64 iRate = m_pFeed->rate().actualize(QDateTime::currentMSecsSinceEpoch());
    m_strStatusText = QStringLiteral("%1 msg/s").arg(iRate);
    showCollectedLines(ViewerLineBuffer::CutUnlessMarked);
    if (m_eViewerState != VS_STOPPED)
        updateGraph();
    finishRefresh();
}

bool ChildWindowLogViewer::refreshWanted() const
{
    // Without lines to show, refreshes go on only for the rate. After 5 msg/s and then silence one
    // more is wanted to bring the status line to 0.
    if (ChildWindowTextViewer::refreshWanted())
        return true;
    // The rate falls to 0 in the status line; a shown graph scrolls until it is flat.
    const MessageRate &rate = m_pFeed->rate();
    return !g_bDaemon
        && (rate.pendingCount() > 0 || rate.lastRate() > 0 || (m_pFeed->showGraph() && rate.maxRate() > 0));
}

void ChildWindowLogViewer::refreshResumed()
{
    m_pFeed->rate().skipIdle(QDateTime::currentMSecsSinceEpoch());
}

void ChildWindowLogViewer::updateGraph()
{
    if (!m_pPlot)
        return;
    const QList<qint32> &lRates = m_pFeed->rate().rates();
    const qint32 iMax = m_pFeed->rate().maxRate();
    // Aligned right, the first value is the upper end and the second the width: with a history of
    // 90 the axis runs from 0 to 90.
    m_pPlot->xAxis->setRange(ViewerKeys::RateHistory, ViewerKeys::RateHistory, Qt::AlignRight);
    // A maximum of 0 or 1 gives -0.01 to 1, which keeps a flat line at 0 off the lower edge and
    // the range from being empty. A maximum of 2 gives 0 to 2.
    m_pPlot->yAxis->setRange(iMax > 1 ? 0.0 : -0.01, iMax > 0 ? double(iMax) : 1.0);
    QVector<double> vKeys(lRates.size());
    QVector<double> vValues(lRates.size());
    for (qsizetype i = 0; i < lRates.size(); ++i) {
        vKeys[i] = double(i);
        vValues[i] = double(lRates.at(i));
    }
    // The last argument says the keys are already sorted, which holds because they are the indexes
    // 0, 1, 2 and so on.
    m_pPlot->graph(0)->setData(vKeys, vValues, true);
    // A hidden graph keeps its data and is drawn when it is shown.
    if (m_pPlot->isVisible())
        m_pPlot->replot(QCustomPlot::rpRefreshHint);
}

void ChildWindowLogViewer::slotDelete()
{
    ChildWindowTextViewer::slotDelete();
    m_pFeed->clear();
    if (!m_pPlot)
        return;
    // Only the points go. The graph itself must stay, as updateGraph() uses graph(0) without
    // checking that it exists.
    for (int i = 0; i < m_pPlot->graphCount(); ++i)
        m_pPlot->graph(i)->data()->clear();
    m_pPlot->replot(QCustomPlot::rpRefreshHint);
}
