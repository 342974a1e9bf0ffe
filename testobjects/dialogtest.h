#pragma once

#include "testobjects/test.h"

#include "ui_dialogtest.h"

#include <QDialog>
#include <QPointer>

class ChildWindowTestObject;
class ConfigItemTestObject;
class QLineEdit;
class QTextTable;

// The read-only result dialog of one test, opened from the test tree: the
// test's settings, its runs and failures, and a table of the events of the
// test and of its direct sub tests that grows while the tests run. Owned by
// the test window (its Qt parent), which deletes it at the next device start;
// Ok and Cancel only hide it. GUI thread only.
class DialogTest : public QDialog, public TestEventSink
{
    Q_OBJECT

public:
    DialogTest(QString strTitle, QWidget *pParent, Test *pTest);
    ~DialogTest() override;

    // Adds the event at iEventIndex of the item's record when it belongs to the
    // test or to one of its direct sub tests; refreshes the run statistics.
    void appendEvent(int iEventIndex) override;

    // Rows of the event table, header included, as cell texts.
    QList<QStringList> eventRows() const;

public Q_SLOTS:
    void slotButtonOk();
    void slotButtonCancel();

private:
    void appendRow(const QStringList &lCells, int iState, bool bBold);

    Ui::DialogTest m_ui;
    ChildWindowTestObject *m_pWindow;
    QPointer<Test> m_pTest;
    ConfigItemTestObject *m_pTestObject = nullptr;
    QTextTable *m_pEventTable = nullptr;
};

// Fills the name and script-file fields that head both result dialogs from the
// test window: its title and its script relative to the project directory.
void showResultDialogSource(ChildWindowTestObject *pWindow, QLineEdit *pAliasName, QLineEdit *pScriptFile);
