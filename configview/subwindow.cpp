/*
 * Ties a sub-window to the tool window it hosts: title, project name and focus go through here,
 * and the hosted pointer may be null.
 */
#include "configview/subwindow.h"
#include "configview/configviewlog.h"

#include "configview/childwindow.h"
#include "configview/windowtitle.h"

#include <QCloseEvent>
#include <QDebug>

SubWindow::SubWindow(QString strTitle, ChildWindow *pChildWindow, QWidget *parent, Qt::WindowFlags flags)
    : QMdiSubWindow(parent, flags)
    , m_pChildWindow(pChildWindow)
{
    setShownTitle(this, strTitle);
}

QString SubWindow::getProjectName() const
{
    return m_pChildWindow ? m_pChildWindow->getProjectName() : QString();
}

void SubWindow::focusInEvent(QFocusEvent *event)
{
    if (m_pChildWindow)
        m_pChildWindow->selectProjectTreeItem(nullptr);
    QMdiSubWindow::focusInEvent(event);
}

void SubWindow::closeEvent(QCloseEvent *event)
{
    qCDebug(lcShell) << "SubWindow::closeEvent: this =" << this;
    // QMdiSubWindow's own handler is not called, as it would close the inner widget too and let
    // that refuse.
    event->accept();
}
