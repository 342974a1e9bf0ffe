/*
 * Asks for one or two texts and keeps the answers in public members that can be read after the
 * dialog has closed. Both buttons end in a posted close event, and Ok alone copies the edits
 * first, so a caller judges the answer by the values. With a script hook set, exec returns without
 * an event loop.
 */
#include "configview/dialogrename.h"

#include <QCloseEvent>
#include <QCoreApplication>

DialogRename::ScriptHook DialogRename::s_scriptHook;

DialogRename::DialogRename(QString strTitle, QString strLabel1, QString strValue1, QString strLabel2,
                           QString strValue2, QWidget *parent)
    : QDialog(parent)
    , m_strValue1(strValue1)
{
    ui.setupUi(this);
    setWindowTitle(strTitle);

    if (strLabel1.isEmpty())
        ui.labelExpression->hide();
    else
        ui.labelExpression->setText(strLabel1);
    ui.lineEditExpression->setText(strValue1);
    ui.lineEditExpression->selectAll();

    // An empty second label turns the dialog into the one-field form; strValue2 is then ignored.
    if (strLabel2.isEmpty()) {
        ui.labelReplacement->hide();
        ui.lineEditReplacement->hide();
    } else {
        ui.labelReplacement->setText(strLabel2);
        ui.lineEditReplacement->setText(strValue2);
    }

    connect(ui.pushButtonOk, &QPushButton::clicked, this, &DialogRename::slotButtonOk);
    connect(ui.pushButtonCancel, &QPushButton::clicked, this, &DialogRename::slotButtonCancel);
}

void DialogRename::setScriptHook(ScriptHook hook)
{
    s_scriptHook = std::move(hook);
}

int DialogRename::exec()
{
    if (!s_scriptHook)
        return QDialog::exec();
    s_scriptHook(this);
    return result();
}

void DialogRename::answer(const QString &strValue1, const QString &strValue2, bool bOk)
{
    ui.lineEditExpression->setText(strValue1);
    ui.lineEditReplacement->setText(strValue2);
    // click() runs the connected slot before it returns, so the values are in place when the hook
    // ends.
    if (bOk)
        ui.pushButtonOk->click();
    else
        ui.pushButtonCancel->click();
}

void DialogRename::slotButtonOk()
{
    m_strValue1 = ui.lineEditExpression->text();
    m_strValue2 = ui.lineEditReplacement->text();
    QCoreApplication::postEvent(this, new QCloseEvent);
}

void DialogRename::slotButtonCancel()
{
    QCoreApplication::postEvent(this, new QCloseEvent);
}
