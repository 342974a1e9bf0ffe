#pragma once

#include "ui_dialogregexptester.h"

#include <QDialog>

// Tries a regular expression on a sample text while the user types and shows
// what the program's capture rule extracts; copies the expression raw or
// escaped for a script string literal. Non-modal; closing only hides it.
class DialogRegExpTester : public QDialog
{
    Q_OBJECT

public:
    DialogRegExpTester(QString title, QWidget *parent = nullptr);

    QLineEdit *textEdit() const { return ui.lineEditText; }
    QLineEdit *expressionEdit() const { return ui.lineEditExpression; }
    QLineEdit *capturedEdit() const { return ui.lineEditCapturedText; }

public Q_SLOTS:
    void slotTest();
    void slotButtonCopyRaw();
    void slotButtonCopyScript();
    void slotButtonClose();

private:
    Ui_DialogRegExpTesterClass ui;
};
