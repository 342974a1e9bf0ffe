#pragma once

#include "ui_dialogtestcondition.h"

#include <QDialog>
#include <QPointer>

class ChildWindowTestObject;
class TestCondition;

// The read-only result dialog of one condition, opened from the test tree: its
// test, name, patterns and time limit, filled once when it is made. Owned by
// the test window (its Qt parent), which deletes it at the next device start;
// Ok and Cancel only hide it. GUI thread only.
class DialogTestCondition : public QDialog
{
    Q_OBJECT

public:
    DialogTestCondition(QString strTitle, QWidget *pParent, TestCondition *pCondition);
    ~DialogTestCondition() override;

public Q_SLOTS:
    void slotButtonOk();
    void slotButtonCancel();

private:
    Ui::DialogTestCondition m_ui;
    ChildWindowTestObject *m_pWindow;
    QPointer<TestCondition> m_pCondition;
};
