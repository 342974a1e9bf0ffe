/*
 * Fills a tool bar with titled actions and connects them to window slots by name, so a window
 * needs slots of those names but no common base class. Qt looks the names up at run time: a
 * missing slot gives a warning and an action without effect, not a build error.
 */
#include "viewers/viewertoolbar.h"

#include "viewers/plotterkeys.h"

#include <QIcon>
#include <QToolBar>

void addRunActions(QToolBar *pToolBar, const QString &strTitle, QObject *pWindow)
{
    struct RunAction
    {
        const char *pszSuffix;
        const char *pszPicture;
        const char *pszSlot;
    };
    // The order of the rows is the order of the buttons.
    static const RunAction s_actions[] = {
        {": continue", "./images/start.png", SLOT(slotPlay())},
        {": pause", "./images/pause.png", SLOT(slotPause())},
        {": stop", "./images/stop.png", SLOT(slotStop())},
        {": clear", "./images/clear.png", SLOT(slotDelete())},
    };
    for (const RunAction &action : s_actions) {
        QAction *pAction =
            pToolBar->addAction(QIcon(QLatin1String(action.pszPicture)), strTitle + QLatin1String(action.pszSuffix));
        if (pWindow)
            QObject::connect(pAction, SIGNAL(triggered()), pWindow, action.pszSlot);
    }
}

void addSnapshotAction(QToolBar *pToolBar, const QString &strTitle, QObject *pWindow)
{
    QAction *pAction = pToolBar->addAction(QIcon(PlotterKeys::SnapshotPicture), strTitle + PlotterKeys::SnapshotSuffix);
    if (pWindow)
        QObject::connect(pAction, SIGNAL(triggered()), pWindow, SLOT(slotSnapshot()));
}
