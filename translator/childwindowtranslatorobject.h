#pragma once

#include "script/childwindowscript.h"

#include <QTreeWidget>

class ConfigItemTranslatorObject;
class TranslatorSignal;

// The tree of a translator window: a double click and a released key become signals;
// the default handling (expanding, editing) does not run.
class TreeWidgetTranslatorObject : public QTreeWidget
{
    Q_OBJECT

public:
    explicit TreeWidgetTranslatorObject(QWidget *pParent);

Q_SIGNALS:
    void treeWidgetDoubleClicked();
    void itemReleased(QTreeWidgetItem *pItem);

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
};

// Tool window of a translator item: the translator's protocols, their messages and the
// messages' signals in a tree ("Name", "Function", "Result"), built from the translator
// whenever the catalog or a script changes it, and the script host whose script sees
// the translator as "tr". What the script sends leaves along the item's lines. GUI
// thread only.
class ChildWindowTranslatorObject : public ChildWindowScript
{
    Q_OBJECT

public:
    static ChildWindowTranslatorObject *create(Project *pProject, ConfigItem *pConfigItem, QString strKey);

    ChildWindowTranslatorObject(Project *pProject, ConfigItem *pConfigItem, QString strKey);
    ~ChildWindowTranslatorObject() override;

    void readSettings() override;
    using ChildWindow::writeSettings;
    void writeSettings();
    void connectSignalToDevice() override;
    void disconnectSignalToDevice() override;
    void connectSignalFromDevice() override;
    void disconnectSignalFromDevice() override;

    // A new tree with the translator's entries; with bStartScript the script is loaded
    // with "tr" and its "connect" runs.
    void createUi(bool bStartDebugger, bool bStartScript);
    // Builds the tree's entries again from the translator.
    void rebuildTree();
    // A rebuild one event-loop turn later, once however often asked.
    void scheduleTreeRebuild();
    // Empties the tree (before the translator deletes what it showed).
    void clearTree();

    TreeWidgetTranslatorObject *tree() const { return m_pTree; }

Q_SIGNALS:
    void command(const Message &mMsg);
    void message(const Message &mMsg);
    void response(const Message &mMsg);

public Q_SLOTS:
    void startDevice() override;
    void showToolBar(bool bShow) override;
    void itemClicked(QTreeWidgetItem *pItem, int iColumn);
    void treeWidgetDoubleClicked();
    void itemReleased(QTreeWidgetItem *pItem);
    void callCallback(QString strCaller, QString strCallback, QJSValueList args, QStringList argNames, bool bTrace);

protected:
    void createToolBar() override;
    // What the inbox hands on goes to the item, which translates it.
    void handleInbox(ScriptInbox::Kind eKind, const MessageBatch &vMessages) override;

private:
    void appendSignalEntries(QTreeWidgetItem *pParent, const QList<TranslatorSignal *> &lSignals, int iDepth);

    ConfigItemTranslatorObject *m_pItem;
    TreeWidgetTranslatorObject *m_pTree = nullptr;
    bool m_bRebuildPending = false;
};
