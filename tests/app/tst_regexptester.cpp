// The regular-expression tester dialog.

#include "app/dialogregexptester.h"
#include "common/deadline.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>
#include <QtTest>

// Drives the dialog through its own edits and buttons and checks what a user would see: the
// captured text after an edit, the clipboard after a copy, the visibility after Close. The _data
// slots supply rows to the slot of the same name, which Qt Test runs once per row with dialogs
// made anew, so widget state does not pass from row to row.
class TestRegExpTester : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startsWithoutEvaluating();
    void captured_data();
    void captured();
    void copy_data();
    void copy();
    void closeHides();
};

void TestRegExpTester::startsWithoutEvaluating()
{
    DialogRegExpTester dialog(QStringLiteral("RegExp Tester"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("RegExp Tester"));
    QCOMPARE(dialog.textEdit()->text(), QStringLiteral("Please insert the text to examine"));
    QCOMPARE(dialog.expressionEdit()->text(), QStringLiteral("Insert the RegExp"));
    QVERIFY(dialog.capturedEdit()->isReadOnly());
    QCOMPARE(dialog.capturedEdit()->text(), QString());
    // The initial expression matches the initial text only after an edit.
    dialog.expressionEdit()->setText(QStringLiteral("insert"));
    // Setting the expression by code is enough to evaluate it. The pattern has no group, so the
    // whole match is shown, found in the middle of the initial text.
    QCOMPARE(dialog.capturedEdit()->text(), QStringLiteral("insert"));
}

void TestRegExpTester::captured_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("captured");
    QTest::newRow("one group gives its text") << "value=42" << "value=(\\d+)" << "42";
    QTest::newRow("no group gives the whole match") << "value=42" << "value=\\d+" << "value=42";
    // The groups hold "10" and "20"; the hyphen lies outside both and is dropped.
    QTest::newRow("groups are joined without separator") << "10-20" << "(\\d+)-(\\d+)" << "1020";
    // The optional (x)? takes no part in matching "ab", so there is no group text to show.
    QTest::newRow("group that took no part gives the whole match") << "ab" << "a(x)?b" << "ab";
    QTest::newRow("case-sensitive") << "VALUE=1" << "value=(\\d)" << QString();
    QTest::newRow("no match") << "value=42" << "count=(\\d+)" << QString();
    QTest::newRow("invalid expression") << "value=42" << "value=(\\d+" << QString();
}

void TestRegExpTester::captured()
{
    QFETCH(QString, text);
    QFETCH(QString, expression);
    QFETCH(QString, captured);
    DialogRegExpTester dialog(QStringLiteral("RegExp Tester"));
    // Edit the text first, then the expression, and the other way round: both re-evaluate.
    dialog.capturedEdit()->setText(QStringLiteral("stale"));
    dialog.textEdit()->setText(text);
    dialog.expressionEdit()->setText(expression);
    // In rows that expect an empty result this also proves that the planted "stale" was cleared.
    QCOMPARE(dialog.capturedEdit()->text(), captured);

    DialogRegExpTester other(QStringLiteral("RegExp Tester"));
    // This first edit is evaluated against the initial text, so the text edit that follows must
    // replace its result.
    other.expressionEdit()->setText(expression);
    other.textEdit()->setText(text);
    QCOMPARE(other.capturedEdit()->text(), captured);
}

void TestRegExpTester::copy_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("script");
    // The literals are escaped for C++: the raw copy is \d+\.\d+ and the script copy \\d+\\.\\d+.
    QTest::newRow("backslashes doubled for scripts") << "\\d+\\.\\d+" << "\\d+\\.\\d+" << "\\\\d+\\\\.\\\\d+";
    QTest::newRow("quotes pass unchanged") << "\"a\"|'b'" << "\"a\"|'b'" << "\"a\"|'b'";
    QTest::newRow("no backslash") << "abc" << "abc" << "abc";
}

void TestRegExpTester::copy()
{
    QFETCH(QString, expression);
    QFETCH(QString, raw);
    QFETCH(QString, script);
    DialogRegExpTester dialog(QStringLiteral("RegExp Tester"));
    dialog.expressionEdit()->setText(expression);
    dialog.findChild<QPushButton *>(QStringLiteral("pushButtonCopyRaw"))->click();
    QCOMPARE(QGuiApplication::clipboard()->text(QClipboard::Clipboard), raw);
    dialog.findChild<QPushButton *>(QStringLiteral("pushButtonCopyScript"))->click();
    QCOMPARE(QGuiApplication::clipboard()->text(QClipboard::Clipboard), script);
}

void TestRegExpTester::closeHides()
{
    QWidget parent;
    auto *pDialog = new DialogRegExpTester(QStringLiteral("RegExp Tester"), &parent);
    // The guard turns null if the dialog is destroyed, which tells hiding from deleting.
    QPointer<DialogRegExpTester> guard(pDialog);
    pDialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(pDialog, testDeadlineMs()));
    pDialog->findChild<QPushButton *>(QStringLiteral("pushButtonClose"))->click();
    NORVEX_TRY_VERIFY(!pDialog->isVisible());
    QCoreApplication::processEvents();
    QVERIFY(guard);
}

QTEST_MAIN(TestRegExpTester)
#include "tst_regexptester.moc"
