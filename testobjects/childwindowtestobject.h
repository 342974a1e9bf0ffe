#pragma once

#include "configview/callbacktarget.h"
#include "script/childwindowscript.h"

#include <QDialog>
#include <QPointer>
#include <QTreeWidget>

#include <functional>

class ConfigItemTestObject;
class Test;
class TestCondition;

// The test tree: a double click opens a result dialog instead of expanding a
// row, and every released key names the current row. GUI thread only.
class TreeWidgetTestObject : public QTreeWidget
{
    Q_OBJECT

public:
    explicit TreeWidgetTestObject(QWidget *pParent = nullptr);
    // The rows belong to the tests: taken out, never deleted with the tree.
    ~TreeWidgetTestObject() override;

Q_SIGNALS:
    void treeWidgetDoubleClicked();
    void itemReleased(QTreeWidgetItem *pItem);

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
};

// Tool window of a test item: the tree of its tests and conditions, the script
// host that runs the test script with the item as "to", run control on the
// tool bar, and the texts that head a test report. The tests live in the item.
// A result dialog opens at the top left of the window's sub-window, moved as
// far as needed to lie inside the screen's available area. GUI thread only.
class ChildWindowTestObject : public ChildWindowScript, public CallbackTarget
{
    Q_OBJECT

public:
    static ChildWindowTestObject *create(Project *pProject, ConfigItem *pConfigItem, QString strKey);

    ChildWindowTestObject(Project *pProject, ConfigItem *pConfigItem, QString strKey);
    ~ChildWindowTestObject() override;

    // Replaces the result dialogs a double click makes (DialogTest,
    // DialogTestCondition); an empty creator restores them.
    using ResultDialogCreator =
            std::function<QDialog *(ChildWindowTestObject *pWindow, Test *pTest, TestCondition *pCondition)>;
    static void setResultDialogCreator(ResultDialogCreator creator);

    void readSettings() override;
    using ChildWindow::writeSettings;
    void writeSettings();
    void connectSignalToDevice() override;
    void disconnectSignalToDevice() override;
    void connectSignalFromDevice() override;
    void disconnectSignalFromDevice() override;
    void startDevice() override;

    void createUi(bool bStartDebugger, bool bStartScript);
    // A status text of the item: "Tests finished" and "Tests stopped" allow a report.
    void showStatus(QString strText);

    bool isCallbackOpen() const override { return m_host.script().engine() != nullptr; }

    TreeWidgetTestObject *treeWidget() const { return m_pTreeWidget; }
    int runState() const { return m_iRunState; }
    QList<QDialog *> dialogs() const;

    // Report header of the last series finished or stopped: start, stop,
    // duration, run count. The other header texts are the item's.
    QString m_strStartDate;
    QString m_strStopDate;
    QString m_strDuration;
    QString m_strRunCount;
    QString m_strReportFolder;

Q_SIGNALS:
    void command(const Message &mMsg);
    void message(const Message &mMsg);
    void response(const Message &mMsg);

public Q_SLOTS:
    void showToolBar(bool bShow) override;
    void slotPause();
    void slotPlay();
    void slotStop();
    void itemClicked(QTreeWidgetItem *pItem, int iColumn);
    void treeWidgetDoubleClicked();
    void itemReleased(QTreeWidgetItem *pItem);
    void callCallback(QString strCaller, QString strCallback, QJSValueList args, QStringList argNames,
                      bool bTrace) override;
    // The HTML report (see TestReport): written only after the tests finished or stopped.
    // "" once written, else why no report was made.
    QString generateHtmlReport();
    QString generateHeader(QString strTemplate);
    QString generatePageSummary(QString strFileBaseName, QString strTemplate);
    QString generatePageTests(QString strFileBaseName, QString strTemplate);
    QString generatePageDetails(QString strFileBaseName, QString strTemplate);

public:
    // Table builders of the report pages, also used by the result dialogs;
    // the cell texts are escaped here.
    QString createTableStart(int iColumns);
    QString createTableEnd();
    QString createTableRow(QString strCell1, QString strCell2, QString strCell3, QString strCell4, QString strCell5,
                           QString strFile, Qt::GlobalColor eColour, bool bBold, QString strParagraphId,
                           QString strTestLink, QString strEventLink);

protected:
    void createToolBar() override;

protected:
    // The item's tests take what the inbox hands on, then the script.
    void handleInbox(ScriptInbox::Kind eKind, const MessageBatch &vMessages) override;

private:
    void deleteTree();
    void deleteDialogs();

    ConfigItemTestObject *m_pTo;
    TreeWidgetTestObject *m_pTreeWidget = nullptr;
    int m_iRunState = 0;
    // Guarded: a dialog closed and deleted elsewhere leaves a null entry.
    QList<QPointer<QDialog>> m_lDialogs;
};
