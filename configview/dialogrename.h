#pragma once

#include "ui_dialogrename.h"

#include <QDialog>

#include <functional>

// One- or two-field text entry. The caller builds it on the stack, runs it
// modally and reads m_strValue1 and m_strValue2 afterwards; Cancel leaves the
// initial first value and an empty second value.
class DialogRename : public QDialog
{
    Q_OBJECT

public:
    DialogRename(QString strTitle, QString strLabel1, QString strValue1, QString strLabel2,
                 QString strValue2, QWidget *parent = nullptr);

    // Headless runs: while a hook is set, exec() hands the dialog to it instead
    // of waiting for a user; the hook fills the edits and presses a button.
    using ScriptHook = std::function<void(DialogRename *)>;
    static void setScriptHook(ScriptHook hook);

    int exec() override;

    // Used by a hook: fill the edits and press Ok (bOk) or Cancel.
    void answer(const QString &strValue1, const QString &strValue2, bool bOk);

    QLineEdit *lineEdit1() const { return ui.lineEditExpression; }
    QLineEdit *lineEdit2() const { return ui.lineEditReplacement; }

    QString m_strValue1;
    QString m_strValue2;

public Q_SLOTS:
    void slotButtonOk();
    void slotButtonCancel();

private:
    Ui_DialogRenameClass ui;
    static ScriptHook s_scriptHook;
};
