#pragma once

#include <QAction>
#include <QStringList>
#include <QToolBar>

// The texts of a tool bar's actions in their order, separators left out.
inline QStringList actionTexts(const QToolBar *pToolBar)
{
    QStringList l;
    for (const QAction *pAction : pToolBar->actions()) {
        if (!pAction->isSeparator())
            l.append(pAction->text());
    }
    return l;
}
