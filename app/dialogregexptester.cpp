/*
 * Evaluates a regular expression against a sample line on each edit of either field and offers the
 * expression for the clipboard. Both edits run the same slot, which reads the two fields afresh,
 * so no state is kept between evaluations.
 */
#include "app/dialogregexptester.h"

#include "core/settings.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>

DialogRegExpTester::DialogRegExpTester(QString title, QWidget *parent)
    : QDialog(parent)
{
    ui.setupUi(this);
    setWindowTitle(title);

    // Connected after the form is filled, so nothing is evaluated before the first edit.
    connect(ui.lineEditText, &QLineEdit::textChanged, this, &DialogRegExpTester::slotTest);
    connect(ui.lineEditExpression, &QLineEdit::textChanged, this, &DialogRegExpTester::slotTest);
    connect(ui.pushButtonCopyRaw, &QPushButton::clicked, this, &DialogRegExpTester::slotButtonCopyRaw);
    connect(ui.pushButtonCopyScript, &QPushButton::clicked, this, &DialogRegExpTester::slotButtonCopyScript);
    connect(ui.pushButtonClose, &QPushButton::clicked, this, &DialogRegExpTester::slotButtonClose);
}

void DialogRegExpTester::slotTest()
{
    const QRegularExpression regExp = createRegExp(ui.lineEditExpression->text());
    const QString strText = ui.lineEditText->text();
    // A half-typed, invalid expression has no match either, so the result is emptied instead of
    // keeping the last hit.
    if (!regExp.match(strText).hasMatch()) {
        ui.lineEditCapturedText->clear();
        return;
    }
    ui.lineEditCapturedText->setText(joinCapturedTexts(regExp, strText));
}

void DialogRegExpTester::slotButtonCopyRaw()
{
    QGuiApplication::clipboard()->setText(ui.lineEditExpression->text(), QClipboard::Clipboard);
}

void DialogRegExpTester::slotButtonCopyScript()
{
    QString strEscaped = ui.lineEditExpression->text();
    // Doubles each backslash: \d+ becomes \\d+, which a string literal reads back as \d+.
    strEscaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    QGuiApplication::clipboard()->setText(strEscaped, QClipboard::Clipboard);
}

void DialogRegExpTester::slotButtonClose()
{
    // Posted, so the close is handled after the button's click handling has returned.
    QCoreApplication::postEvent(this, new QCloseEvent);
}
