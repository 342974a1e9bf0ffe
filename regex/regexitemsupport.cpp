/*
 * Builds GUI pieces that viewer items share: a tool bar whose actions lead to the item's own
 * slots, the opening of a local help page, and the display of a configure dialog.
 */
#include "regex/regexitemsupport.h"

#include "app/mainwindow.h"
#include "app/project.h"
#include "configview/configitem.h"
#include "configview/configuredialog.h"
#include "core/globals.h"

#include <QDebug>
#include <QDesktopServices>
#include <QIcon>
#include <QToolBar>
#include <QUrl>

QToolBar *createItemToolBar(ConfigItem *pItem, const QString &strKind)
{
    auto *pToolBar = new QToolBar(pItem);
    QAction *pConfigure = pToolBar->addAction(
        QIcon(ConfigItem::makeIconPixmap(QStringLiteral("./images/configure.png"), pItem->m_strPicture)),
        QStringLiteral("Configure %1").arg(strKind));
    // The item is the receiver, so Qt drops the connection together with it, even if the tool bar
    // lives longer.
    QObject::connect(pConfigure, &QAction::triggered, pItem, &ConfigItem::slotConfigure);
    pToolBar->addSeparator();
    QAction *pHelp = pToolBar->addAction(
        QIcon(ConfigItem::makeIconPixmap(QStringLiteral("./images/help.png"), pItem->m_strPicture)),
        QStringLiteral("%1 Help").arg(strKind));
    QObject::connect(pHelp, &QAction::triggered, pItem, &ConfigItem::slotHelp);
    pToolBar->hide();
    if (pItem->m_pProject && pItem->m_pProject->getMainWindow()) {
        pItem->m_pProject->getMainWindow()->addToolBar(pToolBar);
        // Hidden again after the main window has taken the bar, so it is returned hidden on both
        // paths.
        pToolBar->hide();
    }
    return pToolBar;
}

void openHelpPage(const QString &strTraceName, const QString &strPage)
{
    const QString strPath = g_strProgramPath + QStringLiteral("/doc/html/") + strPage;
    // Traced before the attempt to open, so the path is in the log even when no page appears.
    qDebug().noquote() << strTraceName + QStringLiteral(": file:///") + strPath;
    QDesktopServices::openUrl(QUrl::fromLocalFile(strPath));
}

bool showConfigureDialog(ConfigureDialog *pDialog, const QString &strTitle)
{
    pDialog->setTitle(strTitle);
    pDialog->show();
    pDialog->raise();
    pDialog->activateWindow();
    return pDialog->result() == QDialog::Accepted;
}
