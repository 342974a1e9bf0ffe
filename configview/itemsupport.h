#pragma once

#include <QString>

class ConfigItem;
class ConfigureDialog;
class QToolBar;

// Pieces the feature items and their windows share. GUI thread only.

// The item's hidden tool bar with "Configure <kind>" and "<kind> Help"; the
// project's main window takes it when the item first shows it.
QToolBar *createItemToolBar(ConfigItem *pItem, const QString &strKind);
// The same with icons over strPicture instead of the item's picture.
QToolBar *createItemToolBar(ConfigItem *pItem, const QString &strKind, const QString &strPicture);

// Shows the dialog without making it modal; true when it was last closed with Ok.
bool showConfigureDialog(ConfigureDialog *pDialog, const QString &strTitle);
