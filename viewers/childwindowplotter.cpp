/*
 * Plots values picked out of messages against the seconds since the start, each configured
 * variable with its own graph and left axis. readSettings() builds the axes, the graphs and a set
 * of parallel lists, all indexed by the variable's number, and processMessage() walks them to turn
 * message text into points. A single-shot timer drives slotActualize(), which moves the dynamic
 * ranges, redraws and starts the timer again only while running. Pausing keeps collecting points
 * without drawing them, whereas stopping drops the messages. Snapshots render the same plot into a
 * PNG file.
 */
#include "viewers/childwindowplotter.h"
#include "viewers/viewerslog.h"

#include "configview/configitem.h"
#include "configview/itemsupport.h"
#include "configview/subwindow.h"
#include "configview/windowtitle.h"
#include "core/filenames.h"
#include "core/msgbox.h"
#include "core/settings.h"
#include "core/writeguard.h"
#include "viewers/plotterkeys.h"
#include "viewers/viewerkeys.h"
#include "viewers/viewertoolbar.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QStatusBar>

#include <limits>

namespace {

// A range end or axis limit: any finite number, 0 when missing or none.
double readAnyReal(const QSettings &settings, const QString &strKey)
{
    // lowest() is the most negative double; min() would be the smallest positive one and shut out
    // negative limits.
    return readReal(settings, strKey, 0.0, std::numeric_limits<double>::lowest(), std::numeric_limits<double>::max());
}

} // namespace

ChildWindowPlotter *ChildWindowPlotter::create(Project *pProject, ConfigItem *pConfigItem, QString strKey)
{
    return new ChildWindowPlotter(pProject, pConfigItem, strKey);
}

ChildWindowPlotter::ChildWindowPlotter(Project *pProject, ConfigItem *pConfigItem, QString strKey)
    : ChildWindow(pProject, pConfigItem, strKey)
{
    // The tool bar is built when it is first shown or asked for.

    m_pPlot = new QCustomPlot(this);
    connect(m_pPlot->xAxis, &QCPAxis::selectionChanged, this, &ChildWindowPlotter::slotSelectionChanged);
    m_pAxisRect = m_pPlot->axisRect(0);
    insertWidget(m_pPlot);
    if (!m_pPlot->parent())
        m_pPlot->setParent(this);
    // The default left axis goes because readSettings() adds one per variable, and a leftover
    // would shift the axis indexes. removeAxis() deletes the axis, so yAxis must not keep pointing
    // to it.
    m_pAxisRect->removeAxis(m_pAxisRect->axis(QCPAxis::atLeft, 0));
    m_pPlot->yAxis = nullptr;

    // Single shot, so refreshing ends by itself once slotActualize() no longer starts it again.
    m_timerActualize.setSingleShot(true);
    m_timerActualize.setTimerType(Qt::PreciseTimer);
    m_timerActualize.setInterval(ViewerKeys::RefreshMs);
    connect(&m_timerActualize, &QTimer::timeout, this, &ChildWindowPlotter::slotActualize);

    if (m_pSubWindow)
        connect(m_pSubWindow, &QMdiSubWindow::windowStateChanged, this, &ChildWindow::windowStateChanged);
    ChildWindow::windowStateChanged(Qt::WindowStates(), Qt::WindowActive);
}

ChildWindowPlotter::~ChildWindowPlotter()
{
    // Deleted here, while the members of this class still exist, rather than later with the other
    // child widgets.
    delete m_pPlot;
}

// Builds the tool bar at most once. Without a main window or an item there is none, and
// getToolBar() then returns null.
void ChildWindowPlotter::createToolBar()
{
    if (m_pToolBar || !m_pMainWindow || !m_pConfigItem)
        return;
    m_pToolBar = createItemToolBar(m_pConfigItem, QStringLiteral("Plotter"));
    m_pToolBar->addSeparator();
    addRunActions(m_pToolBar, shownName(m_strTitle), this);
    addSnapshotAction(m_pToolBar, shownName(m_strTitle), this);
}

// Rebuilds all variables from the settings. Graphs and axes are made anew, so points plotted so
// far are lost when it runs again.
void ChildWindowPlotter::readSettings()
{
    qCDebug(lcViewers).noquote() << QStringLiteral("ChildWindowPlotter::readSettings: m_strSettingsFile=") + m_strSettingsFile
            + QStringLiteral(", m_strSettingsKey=") + m_strSettingsKey;
    ChildWindow::readSettings();
    if (!m_pPlot)
        return;
    // The count of name keys is the number of variables, and the loop below reads the numbers 0 to
    // count - 1. Variables must therefore be numbered from 0 without gaps.
    const int iVariables = int(getKeysWithPrefix(m_strSettingsFile, m_strSettingsKey, PlotterKeys::VariableName).size());
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(m_strSettingsKey);
    m_pPlot->xAxis->setRange(readAnyReal(settings, PlotterKeys::XRangeMin),
                             readAnyReal(settings, PlotterKeys::XRangeMax));
    // These switch on dragging, zooming and axis selection in general; slotSelectionChanged()
    // decides which axis they act on.
    m_pPlot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom | QCP::iSelectAxes);
    m_bDynamicX = readBool(settings, PlotterKeys::XRangeDyn, false);

    // The graphs go before the left axes they are drawn on.
    m_pPlot->clearGraphs();
    const QList<QCPAxis *> lLeft = m_pAxisRect->axes(QCPAxis::atLeft);
    for (qsizetype i = lLeft.size() - 1; i >= 0; --i)
        m_pAxisRect->removeAxis(lLeft.at(i));
    // The lists below hold one entry per variable. One left uncleared would pair old entries with
    // new variables on the next read.
    for (QList<bool> *pList : {&m_lDynamicY, &m_lHex, &m_lSigned, &m_lLittleEndian})
        pList->clear();
    for (QList<double> *pList : {&m_lMaximum, &m_lMinimum, &m_lRangeMaximum, &m_lRangeMinimum})
        pList->clear();
    for (QStringList *pList : {&m_lNames, &m_lDelimiters, &m_lExpressions, &m_lDelExpressions})
        pList->clear();
    m_lBytes.clear();
    m_lPlotted.clear();

    for (int i = 0; i < iVariables; ++i) {
        auto key = [i](const QString &strBase) -> QString { return strBase + QString::number(i); };
        m_lNames.append(settings.value(key(PlotterKeys::VariableName)).toString());
        QCPAxis *pAxis = m_pAxisRect->addAxis(QCPAxis::atLeft);
        pAxis->setLabel(m_lNames.last());
        connect(pAxis, &QCPAxis::selectionChanged, this, &ChildWindowPlotter::slotSelectionChanged);
        m_lDelimiters.append(settings.value(key(PlotterKeys::VariableDelimiter)).toString());
        m_lExpressions.append(settings.value(key(PlotterKeys::VariableExpression)).toString());
        m_lDelExpressions.append(settings.value(key(PlotterKeys::VariableDelExpression)).toString());
        // Both are told when both fail.
        const bool bMatch = expressionCompiles(key(PlotterKeys::VariableExpression), m_lExpressions.last());
        const bool bRemove = expressionCompiles(key(PlotterKeys::VariableDelExpression), m_lDelExpressions.last());
        // A variable with a bad expression still gets its axis, graph and list entries, so the
        // indexes of those after it stay right. processMessage() merely passes over it.
        m_lPlotted.append(bMatch && bRemove);
        const QColor color = PlotterKeys::colorOf(settings.value(key(PlotterKeys::VariableColor)));
        pAxis->setLabelColor(color);
        QCPGraph *pGraph = m_pPlot->addGraph(m_pPlot->xAxis, pAxis);
        pGraph->setPen(QPen(color));
        const double dMin = readAnyReal(settings, key(PlotterKeys::VariableYRangeMin));
        const double dMax = readAnyReal(settings, key(PlotterKeys::VariableYRangeMax));
        // This pair grows with the data, while the range pair below keeps the configured limits
        // for slotDelete() to go back to.
        m_lMinimum.append(dMin);
        m_lMaximum.append(dMax);
        m_lRangeMinimum.append(dMin);
        m_lRangeMaximum.append(dMax);
        pAxis->setRange(dMin, dMax);
        m_lDynamicY.append(readBool(settings, key(PlotterKeys::VariableYRangeDyn), false));
        if (readBool(settings, key(PlotterKeys::VariableYRangeLog), false))
            pAxis->setScaleType(QCPAxis::stLogarithmic);
        m_lHex.append(readBool(settings, key(PlotterKeys::VariableHex), false));
        m_lSigned.append(readBool(settings, key(PlotterKeys::VariableSigned), false));
        m_lBytes.append(PlotterKeys::bytesOf(settings, i));
        m_lLittleEndian.append(readBool(settings, key(PlotterKeys::VariableLittleEndian), false));
    }
    settings.endGroup();
}

// Returns false for a pattern that does not compile, after reporting the key, the pattern and the
// place of the error.
bool ChildWindowPlotter::expressionCompiles(const QString &strKey, const QString &strPattern) const
{
    const QRegularExpression re = createRegExp(strPattern);
    if (re.isValid())
        return true;
    // Said with the project, once; the messages pass by without a word.
    reportSettingsProblem(m_strSettingsFile,
                          QStringLiteral("%1/%2: invalid expression %3 (%4 at offset %5), the "
                                         "variable plots nothing")
                              .arg(m_strSettingsKey, strKey, strPattern, re.errorString())
                              .arg(re.patternErrorOffset()));
    return false;
}

void ChildWindowPlotter::writeSettings()
{
    ChildWindow::writeSettings(QString());
}

void ChildWindowPlotter::connectSignalToDevice() {}
void ChildWindowPlotter::disconnectSignalToDevice() {}

// The start time becomes 0 on the x axis. Points already in the graphs are not removed here and
// keep the x values of their own run.
void ChildWindowPlotter::startDevice()
{
    qCDebug(lcViewers).noquote() << QStringLiteral("ChildWindowPlotter::startDevice");
    m_iStartTime = QDateTime::currentMSecsSinceEpoch();
    m_timerActualize.start();
    m_eViewerState = VS_RUNNING;
}

// The timer is left alone: its next timeout shows the new state in the status bar and does not
// start it again.
void ChildWindowPlotter::stopDevice()
{
    qCDebug(lcViewers).noquote() << QStringLiteral("ChildWindowPlotter::stopDevice");
    m_eViewerState = VS_STOPPED;
}

void ChildWindowPlotter::processCommand(const Message &mMsg)
{
    Q_UNUSED(mMsg)
}

void ChildWindowPlotter::processResponse(const Message &mMsg)
{
    Q_UNUSED(mMsg)
}

// Turns extracted text into a number, with 0 for text that can't be read. Hex text is fitted to
// iBytes first: "1F" with 2 bytes becomes "001F", which is 31, or "1F00", which is 7936, when
// little endian.
double ChildWindowPlotter::plotValue(const QString &strText, bool bHex, bool bSigned, int iBytes,
                                     bool bLittleEndian)
{
    if (!bHex) {
        bool bOk = false;
        const double d = strText.toDouble(&bOk);
        return bOk ? d : 0.0;
    }
    // The zeros in front fill short text up to 8 bytes, and the cut then keeps the last 2 * iBytes
    // digits: "12345" with 2 bytes gives "2345". A count of 0 or less leaves no digits, so the
    // result is 0.
    QString strHex = QStringLiteral("0000000000000000") + strText;
    if (2 * qsizetype(iBytes) < strHex.size())
        strHex = strHex.right(2 * qMax(iBytes, 0));
    if (bLittleEndian) {
        QString strReversed;
        // Putting each pair of digits in front of the earlier ones reverses the bytes but not the
        // digits within a byte.
        for (qsizetype k = 0; k < strHex.size() / 2; ++k)
            strReversed.prepend(strHex.mid(2 * k, 2));
        strHex = strReversed;
    }
    bool bOk = false;
    const quint64 uValue = strHex.toULongLong(&bOk, 16);
    if (!bOk)
        return 0.0;
    if (!bSigned)
        return double(uValue);
    // The cast to the type of the same width brings out the sign: "FF" with 1 byte is 255 unsigned
    // and -1 signed. Signed values of other widths give 0.
    switch (iBytes) {
    case 1:
        return double(qint8(quint8(uValue)));
    case 2:
        return double(qint16(quint16(uValue)));
    case 4:
        return double(qint32(quint32(uValue)));
    case 8:
        return double(qint64(uValue));
    default:
        return 0.0;
    }
}

void ChildWindowPlotter::processMessage(const Message &mMsg)
{
    if (m_eViewerState == VS_STOPPED)
        return;
    // Milliseconds since the start, as seconds: a message stamped 1500 ms after it lands at 1.5,
    // one stamped before it at a negative x.
    const double x = double(mMsg.m_tTimestamp.toMSecsSinceEpoch() - m_iStartTime) / 1000.0;
    for (int i = 0; i < variableCount(); ++i) {
        if (!m_lPlotted.at(i))
            continue;
        const QString strText = extractValue(mMsg, m_lDelimiters.at(i), m_lExpressions.at(i), m_lDelExpressions.at(i));
        // Empty text means the message holds no value for this variable, so no point is added, not
        // even a 0.
        if (strText.isEmpty())
            continue;
        const double y = plotValue(strText, m_lHex.at(i), m_lSigned.at(i), m_lBytes.at(i), m_lLittleEndian.at(i));
        // The limits start at the configured ones and only widen: with 0 to 10 set, the values 3
        // and 14 give 0 to 14. They are tracked for fixed axes too, but only dynamic ones use
        // them.
        if (i < m_lMaximum.size() && y > m_lMaximum.at(i))
            m_lMaximum[i] = y;
        if (i < m_lMinimum.size() && y < m_lMinimum.at(i))
            m_lMinimum[i] = y;
        m_pPlot->graph(i)->addData(x, y);
    }
    // While paused the points are stored without a redraw; slotPlay() brings them to the screen.
    if (m_eViewerState == VS_RUNNING)
        m_pPlot->replot(QCustomPlot::rpRefreshHint);
}

// Whole seconds, cut and not rounded: 1999 ms gives 1.
qint64 ChildWindowPlotter::elapsedSeconds() const
{
    return (QDateTime::currentMSecsSinceEpoch() - m_iStartTime) / 1000;
}

void ChildWindowPlotter::slotActualize()
{
    if (m_eViewerState == VS_RUNNING) {
        if (m_bDynamicX) {
            const double t = double(elapsedSeconds());
            // Keeps the width and moves the right end to now: a 60 second range at t = 75 becomes
            // 15 to 75. A width the user zoomed to is kept, a position dragged to is not.
            m_pPlot->xAxis->setRange(t - m_pPlot->xAxis->range().size(), t);
        }
        for (int i = 0; i < variableCount(); ++i) {
            // Left axis i belongs to variable i, because readSettings() adds the axes in that
            // order. Dragging or zooming a dynamic axis lasts only until the next refresh.
            if (m_lDynamicY.at(i) && i < m_lMinimum.size() && i < m_lMaximum.size())
                m_pAxisRect->axis(QCPAxis::atLeft, i)->setRange(m_lMinimum.at(i), m_lMaximum.at(i));
        }
        m_pPlot->replot(QCustomPlot::rpRefreshHint);
        m_timerActualize.start();
    }
    // Outside the running branch, so the last timeout after a pause or stop still shows the new
    // state.
    if (m_pStatusBar)
        m_pStatusBar->showMessage(m_strStatusText + viewerStateText(m_eViewerState));
}

void ChildWindowPlotter::slotDelete()
{
    qCDebug(lcViewers).noquote() << QStringLiteral("ChildWindowPlotter::slotDelete");
    // The points are cleared but the graphs stay, since processMessage() looks them up by variable
    // number.
    for (int i = 0; i < m_pPlot->graphCount(); ++i)
        m_pPlot->graph(i)->data()->clear();
    m_pPlot->replot(QCustomPlot::rpRefreshHint);
    // The dynamic ranges start again from the configured ones.
    m_lMaximum = m_lRangeMaximum;
    m_lMinimum = m_lRangeMinimum;
}

void ChildWindowPlotter::slotPause()
{
    m_eViewerState = VS_PAUSED;
}

// Goes on with the same start time, so new points continue on the old time scale and a stop before
// it shows as a gap. Starting a timer that still runs only restarts its interval.
void ChildWindowPlotter::slotPlay()
{
    m_eViewerState = VS_RUNNING;
    m_pPlot->replot(QCustomPlot::rpRefreshHint);
    m_timerActualize.start();
}

void ChildWindowPlotter::slotStop()
{
    m_eViewerState = VS_STOPPED;
}

// An empty name has takeSnapshot() make one up, 0 ms keeps the range as shown, and a size of 0 by
// 0 uses the plot's own.
void ChildWindowPlotter::slotSnapshot()
{
    takeSnapshot(QString(), 0, 0, 0);
}

// Returns the name of the file written, or an empty string on failure, which callers have to
// check. For a name they pass in, no folder is created.
QString ChildWindowPlotter::takeSnapshot(QString strFileName, uint uLastMs, int iWidth, int iHeight)
{
    if (!m_pPlot)
        return QString();
    // Keeps the highlighting of a selected axis out of the picture; the user's selection is gone
    // afterwards.
    m_pPlot->deselectAll();
    QString strFile = strFileName;
    if (strFile.isEmpty()) {
        // The title from the project file names one folder and file inside the project's.
        const QString strName = fileNameComponent(m_strTitle);
        // A title of Speed, if usable as a file name, gives the folder Speed beside the settings
        // file and in it Speed-, the time and .png. The milliseconds in the time keep quick
        // snapshots apart.
        const QString strFolder = QStringLiteral("%1/%2").arg(QFileInfo(m_strSettingsFile).absolutePath(), strName);
        QString strError;
        bool bRefused = false;
        if (!WriteGuard::makePath(strFolder, &strError, &bRefused)) {
            // When the guard refused the path its own text is shown; otherwise the message names
            // the folder that could not be made.
            MsgBox::warning(this, QStringLiteral("Error on take a snapshot"),
                            bRefused ? strError : QStringLiteral("Can't create output folder: ") + strFolder);
            return QString();
        }
        strFile =
            QStringLiteral("%1/%2-%3.png")
                .arg(strFolder, strName, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz")));
    }
    const QCPRange range = m_pPlot->xAxis->range();
    if (uLastMs != 0) {
        const double t = double(elapsedSeconds());
        // Shows just the last stretch for the picture: 5500 ms at t = 60 is cut to 5 seconds and
        // gives 55 to 60.
        m_pPlot->xAxis->setRange(t - double(uLastMs / 1000), t);
    }
    QString strResult = strFile;
    // As savePng() draws it (96 dots per inch), into a file opened through WriteGuard.
    QImage image = m_pPlot->toPixmap(iWidth, iHeight, 1.0).toImage();
    // The image wants dots per metre and an inch is 0.0254 m, so 96 per inch becomes 3779.
    image.setDotsPerMeterX(int(96 / 0.0254));
    image.setDotsPerMeterY(int(96 / 0.0254));
    QFile file;
    QString strError;
    // Checked in this order so that an empty image opens no file. A failure is only logged and
    // gives an empty result; no message box appears.
    if (image.isNull() || !WriteGuard::open(&file, strFile, QIODevice::WriteOnly, &strError)
        || !image.save(&file, "PNG")) {
        qCDebug(lcViewers).noquote() << QStringLiteral("ChildWindowPlotter::takeSnapshot: failed to save PNG:") + strFile
                                     << strError;
        strResult.clear();
    }
    if (uLastMs != 0) {
        const double t = double(elapsedSeconds());
        // The width comes back from the saved range, with the right end at the present time: 0 to
        // 30 before the snapshot becomes 30 to 60 at t = 60.
        m_pPlot->xAxis->setRange(t - range.size(), t);
    }
    return strResult;
}

// Lets the mouse drag and zoom only the axis that was just selected. Both lists are emptied first,
// so with nothing selected the mouse moves no axis. It has to be called through a signal, because
// sender() tells which axis it was.
void ChildWindowPlotter::slotSelectionChanged(QCPAxis::SelectableParts parts)
{
    m_pAxisRect->setRangeDragAxes(QList<QCPAxis *>());
    m_pAxisRect->setRangeZoomAxes(QList<QCPAxis *>());
    if (parts == QCPAxis::spNone)
        return;
    auto *pAxis = qobject_cast<QCPAxis *>(sender());
    if (!pAxis)
        return;
    // The first argument is the horizontal axis and the second the vertical one; null leaves that
    // direction fixed.
    if (pAxis == m_pPlot->xAxis) {
        m_pAxisRect->setRangeDragAxes(pAxis, nullptr);
        m_pAxisRect->setRangeZoomAxes(pAxis, nullptr);
    } else {
        m_pAxisRect->setRangeDragAxes(nullptr, pAxis);
        m_pAxisRect->setRangeZoomAxes(nullptr, pAxis);
    }
}

void ChildWindowPlotter::showToolBar(bool bShow)
{
    showToolBarBuilt(bShow);
}

// Builds the tool bar on the first call; later calls return the same one.
QToolBar *ChildWindowPlotter::getToolBar()
{
    createToolBar();
    return m_pToolBar;
}
