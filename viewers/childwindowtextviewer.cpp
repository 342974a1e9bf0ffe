/*
 * Decouples the arrival of lines from drawing them. A subclass appends lines to the buffer and
 * calls refreshSoon, which arms a single-shot timer; the timeout calls the subclass's
 * slotActualize, which can use showCollectedLines to move the text and finishRefresh to update the
 * status line and decide on another round. A subclass constructor calls insertTextView first and
 * finishConstruction last. The run state only holds back the move into the view; whether lines are
 * still collected is up to the subclass.
 */
#include "viewers/childwindowtextviewer.h"

#include "configview/configitem.h"
#include "configview/subwindow.h"
#include "core/globals.h"
#include "configview/itemsupport.h"
#include "configview/windowtitle.h"
#include "regex/syntaxhighlighter.h"
#include "viewers/plaintextedit.h"
#include "viewers/viewerkeys.h"
#include "viewers/viewertoolbar.h"

#include <QDebug>
#include <QMdiSubWindow>
#include <QStatusBar>
#include <QToolBar>

ChildWindowTextViewer::ChildWindowTextViewer(Project *pProject, ConfigItem *pConfigItem, QString strKey,
                                             QString strKind, int iFontPoints)
    : ChildWindow(pProject, pConfigItem, strKey)
    , m_strKind(strKind)
{
    // The tool bar is built when it is first shown or asked for.

    m_pPlainTextEdit = new PlainTextEdit(this, false);
    QPalette palette = m_pPlainTextEdit->palette();
    for (QPalette::ColorGroup eGroup : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(eGroup, QPalette::Highlight, Qt::blue);
        palette.setColor(eGroup, QPalette::HighlightedText, Qt::white);
    }
    m_pPlainTextEdit->setPalette(palette);
    m_pPlainTextEdit->setReadOnly(true);
    m_pPlainTextEdit->setWordWrapMode(QTextOption::NoWrap);
    m_pPlainTextEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_pPlainTextEdit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_pPlainTextEdit->setMaximumBlockCount(ViewerKeys::DefaultLineLimit);
    QFont font(QStringLiteral("Courier New"), iFontPoints);
    font.setStyleHint(QFont::Monospace);
    m_pPlainTextEdit->setFont(font);

    // Each timeout ends the cycle, so another refresh comes only if finishRefresh or refreshSoon
    // starts the timer again.
    m_timerActualize.setSingleShot(true);
    m_timerActualize.setInterval(ViewerKeys::RefreshMs);
    connect(&m_timerActualize, &QTimer::timeout, this, &ChildWindowTextViewer::slotActualize);
    // A first refresh writes the status line.
    refreshSoon();

    if (m_pSubWindow)
        connect(m_pSubWindow, &QMdiSubWindow::windowStateChanged, this, &ChildWindow::windowStateChanged);
    if (pConfigItem)
        m_strItemKey = pConfigItem->getSettingsKey();
}

ChildWindowTextViewer::~ChildWindowTextViewer()
{
    delete m_pSyntaxHighlighter;
    m_pSyntaxHighlighter = nullptr;
}

void ChildWindowTextViewer::insertTextView()
{
    insertWidget(m_pPlainTextEdit);
    // Without a sub-window the view still needs an owner.
    if (!m_pPlainTextEdit->parent())
        m_pPlainTextEdit->setParent(this);
}

void ChildWindowTextViewer::finishConstruction()
{
    ChildWindow::windowStateChanged(Qt::WindowStates(), Qt::WindowActive);
}

void ChildWindowTextViewer::createToolBar()
{
    if (m_pToolBar || !m_pMainWindow || !m_pConfigItem)
        return;
    m_pToolBar = createItemToolBar(m_pConfigItem, m_strKind);
    m_pToolBar->addSeparator();
    addRunActions(m_pToolBar, shownName(m_strTitle), this);
}

void ChildWindowTextViewer::writeSettings()
{
    ChildWindow::writeSettings(QString());
}

void ChildWindowTextViewer::connectSignalToDevice()
{
    // Drops only the lines still waiting; the text already in the view stays, unlike in
    // slotDelete, which clears both.
    m_pLines->clear();
    makeHighlighter();
}

void ChildWindowTextViewer::makeHighlighter()
{
    // The old highlighter goes before the new one is made, so that two never work on the same
    // document. The view is then given the new pointer in place of the deleted one.
    delete m_pSyntaxHighlighter;
    m_pSyntaxHighlighter = new SyntaxHighlighter(m_pPlainTextEdit->document(), m_strSettingsFile, m_strItemKey);
    m_pPlainTextEdit->setHighlighter(m_pSyntaxHighlighter);
}

void ChildWindowTextViewer::disconnectSignalToDevice()
{
    m_pLines->clear();
}

void ChildWindowTextViewer::processCommand(const Message &mMsg)
{
    Q_UNUSED(mMsg)
}

void ChildWindowTextViewer::processResponse(const Message &mMsg)
{
    Q_UNUSED(mMsg)
}

QToolBar *ChildWindowTextViewer::getToolBar()
{
    createToolBar();
    return m_pToolBar;
}

void ChildWindowTextViewer::showToolBar(bool bShow)
{
    showToolBarBuilt(bShow);
}

void ChildWindowTextViewer::slotDelete()
{
    m_pLines->clear();
    m_pPlainTextEdit->clearLines();
}

void ChildWindowTextViewer::slotPause()
{
    setViewerState(VS_PAUSED);
}

void ChildWindowTextViewer::slotPlay()
{
    setViewerState(VS_RUNNING);
}

void ChildWindowTextViewer::slotStop()
{
    setViewerState(VS_STOPPED);
}

void ChildWindowTextViewer::setViewerState(ViewerState eState)
{
    m_eViewerState = eState;
    // Armed on every change, even to paused, because the refresh also writes the state into the
    // status line. On resuming, it brings in the lines held back meanwhile.
    refreshSoon();
}

void ChildWindowTextViewer::setLineLimit(int iLimit)
{
    m_pLines->setLimit(iLimit);
    // Zero means no limit to the view, so a negative limit is raised to that; the buffer gets the
    // number as it is.
    m_pPlainTextEdit->setMaximumBlockCount(qMax(0, iLimit));
}

void ChildWindowTextViewer::showCollectedLines(ViewerLineBuffer::CutRule eRule)
{
    // Lines stay in the buffer while paused or stopped, and are shown by the first refresh after
    // slotPlay.
    if (m_eViewerState != VS_RUNNING)
        return;
    if (m_pLines->isEmpty())
        return;
    const QString strText = m_pLines->takeText(eRule);
    if (!strText.isEmpty())
        m_pPlainTextEdit->appendLinesSliced(strText);
}

void ChildWindowTextViewer::finishRefresh()
{
    if (m_pStatusBar)
        m_pStatusBar->showMessage(m_strStatusText + viewerStateText(m_eViewerState));
    if (refreshWanted())
        m_timerActualize.start();
    else
        m_timerActualize.stop();
}

void ChildWindowTextViewer::refreshSoon()
{
    // A running timer is left alone. Restarting it on each message would put the refresh off for
    // as long as messages arrive faster than the interval, for example every 100 ms against 333
    // ms.
    if (g_bDaemon || m_timerActualize.isActive())
        return;
    // In the call from the constructor this reaches the empty base version, as the subclass does
    // not exist yet.
    refreshResumed();
    m_timerActualize.start();
}

bool ChildWindowTextViewer::refreshWanted() const
{
    return !g_bDaemon && m_eViewerState == VS_RUNNING && !m_pLines->isEmpty();
}
