/*
 * Shows one condition's name, time limit and patterns as they are when the dialog is made; nothing
 * refreshes them afterwards. The constructor picks an icon for the kind of condition, links itself
 * into the condition and fills the fields, sharing the title and script fields with the test's
 * dialog through showResultDialogSource(). Both buttons close by a posted event.
 */
#include "testobjects/dialogtestcondition.h"

#include "configview/windowtitle.h"
#include "testobjects/childwindowtestobject.h"
#include "testobjects/dialogtest.h"
#include "testobjects/test.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QIcon>

DialogTestCondition::DialogTestCondition(QString strTitle, QWidget *pParent, TestCondition *pCondition)
    : QDialog(pParent)
    , m_pWindow(qobject_cast<ChildWindowTestObject *>(pParent))
    , m_pCondition(pCondition)
{
    m_ui.setupUi(this);
    if (pCondition) {
        QString strIcon = QStringLiteral("images/condition.png");
        // The watchdog is checked first; any other condition with a pass or fail pattern gets the
        // pattern icon, and one without patterns keeps the plain one.
        if (pCondition->m_bWatchdog)
            strIcon = QStringLiteral("images/clock.png");
        else if (!pCondition->m_strPassed.isEmpty() || !pCondition->m_strFailed.isEmpty())
            strIcon = QStringLiteral("images/recondition.png");
        setWindowIcon(QIcon(strIcon));
    }
    setShownTitle(this, strTitle);
    // Connected before the early return, so the buttons work even when there is no condition to
    // show.
    connect(m_ui.pushButtonOk, &QPushButton::clicked, this, &DialogTestCondition::slotButtonOk);
    connect(m_ui.pushButtonCancel, &QPushButton::clicked, this, &DialogTestCondition::slotButtonCancel);
    if (!m_pWindow || !pCondition)
        return;
    pCondition->m_pDialog = this;
    showResultDialogSource(m_pWindow, m_ui.lineEditAliasName, m_ui.lineEditScriptFile);
    if (pCondition->m_pTest)
        m_ui.lineEditParentName->setText(pCondition->m_pTest->m_strTestName);
    m_ui.lineEditConditionName->setText(pCondition->m_strConditionName);
    m_ui.lineEditTimeout->setText(QString::number(pCondition->m_uTimeout));
    // A watchdog has one pattern, kept in m_reWatch, so it is shown in the first field and the
    // second is disabled.
    if (pCondition->m_bWatchdog) {
        m_ui.lineEditPassedExpression->setText(pCondition->m_reWatch.pattern());
        m_ui.lineEditFailedExpression->setEnabled(false);
    } else {
        m_ui.lineEditPassedExpression->setText(pCondition->m_strPassed);
        m_ui.lineEditFailedExpression->setText(pCondition->m_strFailed);
    }
}

DialogTestCondition::~DialogTestCondition() = default;

void DialogTestCondition::slotButtonOk()
{
    QCoreApplication::postEvent(this, new QCloseEvent);
}

void DialogTestCondition::slotButtonCancel()
{
    QCoreApplication::postEvent(this, new QCloseEvent);
}
