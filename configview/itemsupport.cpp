/*
 * Builds the small tool bar of an item and brings up its configure dialog. Both tool bar actions
 * are wired straight to the item's slots, so the bar needs no further code to work.
 */
#include "configview/itemsupport.h"

#include "configview/configitem.h"
#include "configview/configuredialog.h"

#include <QIcon>
#include <QToolBar>

QToolBar *createItemToolBar(ConfigItem *pItem, const QString &strKind)
{
    return createItemToolBar(pItem, strKind, pItem->m_strPicture);
}

QToolBar *createItemToolBar(ConfigItem *pItem, const QString &strKind, const QString &strPicture)
{
    auto *pToolBar = new QToolBar(pItem);
    QAction *pConfigure =
        pToolBar->addAction(QIcon(ConfigItem::makeIconPixmap(QStringLiteral("./images/configure.png"), strPicture)),
                            QStringLiteral("Configure %1").arg(strKind));
    QObject::connect(pConfigure, &QAction::triggered, pItem, &ConfigItem::slotConfigure);
    pToolBar->addSeparator();
    QAction *pHelp =
        pToolBar->addAction(QIcon(ConfigItem::makeIconPixmap(QStringLiteral("./images/help.png"), strPicture)),
                            QStringLiteral("%1 Help").arg(strKind));
    QObject::connect(pHelp, &QAction::triggered, pItem, &ConfigItem::slotHelp);
    // The main window takes it when it is first shown (ConfigItem::showToolBar).
    pToolBar->hide();
    return pToolBar;
}

// show() returns at once, so the result is that of the previous closing, not of this showing; a
// dialog not closed yet holds -1 and gives false.
bool showConfigureDialog(ConfigureDialog *pDialog, const QString &strTitle)
{
    pDialog->setTitle(strTitle);
    pDialog->show();
    // A dialog that is already open may lie behind other windows.
    pDialog->raise();
    pDialog->activateWindow();
    return pDialog->result() == QDialog::Accepted;
}
