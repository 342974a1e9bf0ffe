#pragma once

#include "configview/configitem.h"
#include "configview/configitemfactory.h"

#include <QPointer>
#include <QToolBar>

// What sets one kind of feature item apart from the others. Its number, name
// base and picture are those of the kind's row, which its feature writes once
// (<folder>kinds.h) and registers with ConfigItemFactory.
struct FeatureItemKind
{
    // The kind's row: its number, its name base (the title of an item without
    // one: base + first free number) and its picture.
    ConfigItemKind row;
    QString strClassName; // in trace lines: "ConfigItemLogViewer"
    QString strKind; // on the tool bar: "Configure <kind>", "<kind> Help"
    QString strHelpPage;  // page under doc/html/
    double dScale = 1.0;  // scale of the picture on the scene
    // The default picture where it is not the row's (the board's, until its
    // device type is known).
    QString strOtherPicture = QString();

    const QString &defaultPicture() const { return strOtherPicture.isEmpty() ? row.strPicture : strOtherPicture; }
};

// Base of the items a feature library adds (filter, editor, viewers, devices,
// and the script, translator, test, plotter, terminal, form, DLT and board
// items to come). It keeps what each of them needs alike: the configure dialog,
// made on first use, shown without being modal, owned by the item and kept on
// the item's file; the hidden item tool bar with "Configure <kind>" and
// "<kind> Help"; the default picture unless the item has its own; a title from
// the kind's base when the item has none; double click and help. GUI thread only.
//
// A feature item is a few dozen lines:
//
//     namespace {
//     const FeatureItemKind s_kind{terminalObjectKind(), QStringLiteral("ConfigItemTerminal"),
//                                  QStringLiteral("Terminal"), QStringLiteral("pageTerminal.html")};
//     }
//
//     ConfigItemTerminal::ConfigItemTerminal(ConfigScene *pScene, QList<ConfigItem *> *pItems,
//                                            QString strSettingsFile, QString strSettingsKey)
//         : ConfigItemFeature(pScene, pItems, strSettingsFile, strSettingsKey, s_kind)
//     {
//         setUp(); // last: the item's own members exist by now
//     }
//
//     ConfigureDialog *ConfigItemTerminal::createConfigureDialog()
//     {
//         return new ConfigureTerminal(m_strSettingsFile, m_strSettingsKey, this);
//     }
//
// plus the six receive/process slots of ConfigItem. Optional:
// - readSettings()/writeSettings(): call the base first, then the kind's own keys
//   (the base covers the placement group; the base's read also fills the
//   dialog again, and only the dialog's Ok writes it);
// - openItemWindow(): open the item's window through the project, before the
//   tool bar is made (the viewers do);
// - addToolBarActions(): more actions after "Help" (play, pause, stop, ...),
//   named with the title the item had when it asked for its tool bar;
// - the dialog derives from ItemConfigureDialog for the alias field, Ok and
//   Cancel and the item's "Title"/"ItemName" (see ItemIdentity).
// The kind is registered with ConfigItemFactory by the feature's registerXxx().
class ConfigItemFeature : public ConfigItem
{
    Q_OBJECT

public:
    ~ConfigItemFeature() override;

    void setFileName(QString strFileName) override;
    // The placement group, the dialog's keys when it exists, the picture.
    void readSettings() override;
    // The placement group (in the object group the dialog named, when the item
    // has none yet). Never the dialog's fields: those reach the file only by the
    // dialog's Ok (or Apply), so a save while the dialog is open, or after it was
    // cancelled, writes what is stored.
    void writeSettings() override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event) override;

    const FeatureItemKind &featureKind() const { return m_kind; }
    // The configure dialog, null until first used.
    ConfigureDialog *featureDialog() const { return m_pFeatureDialog; }
    // The item tool bar, made on first use (shown, asked for): a project of
    // thousands of items shows few of them.
    QToolBar *itemToolBar();
    QToolBar *toolBar() override { return itemToolBar(); }

public Q_SLOTS:
    // Makes the dialog on first use and shows it; re-reads the settings when
    // it was last closed with Ok.
    void slotConfigure() override;
    void slotHelp() override;

protected:
    ConfigItemFeature(ConfigScene *pScene, QList<ConfigItem *> *pItems, QString strSettingsFile,
                      QString strSettingsKey, const FeatureItemKind &kind);

    // Called at the end of the subclass constructor: scale, settings, title,
    // window, tool bar. The item type and default picture are set by the
    // constructor already.
    void setUp();
    // After the settings were read: an item without a title gets the kind's
    // base and the first free number. A title the file gives that is none
    // (empty, or a value that is no text) is reported and stays in the file
    // while the item writes its own.
    void giveTitleIfNone();
    // Shows the default picture unless the item has one of its own.
    void setDefaultPixmap();
    // Asks for a tool bar for strKind with the item's title and picture as they
    // are now, then the kind's actions: one already made is replaced at once,
    // otherwise it is made on first use.
    void makeToolBar(const QString &strKind);
    // "<class>::<operation>" as a trace line.
    void traceOperation(const char *pszOperation) const;

    virtual ConfigureDialog *createConfigureDialog() = 0;
    // The configure dialog, made now when it does not exist yet.
    ConfigureDialog *ensureFeatureDialog();
    virtual void openItemWindow() {}
    virtual void addToolBarActions(QToolBar *pToolBar, const QString &strTitle)
    {
        Q_UNUSED(pToolBar)
        Q_UNUSED(strTitle)
    }

    FeatureItemKind m_kind;

private:
    ConfigureDialog *m_pFeatureDialog = nullptr;
    void buildToolBar();

    // Added to the main window, the tool bar is no longer the item's child.
    QPointer<QToolBar> m_pItemToolBar;
    // What makeToolBar asked for while no tool bar was made yet.
    bool m_bToolBarPending = false;
    QString m_strToolBarKind;
    QString m_strToolBarTitle;
    QString m_strToolBarPicture;
};
