// The chooser seam: hooks answer instead of dialogs, the daemon never opens one.

#include "core/filechooser.h"
#include "core/globals.h"

#include "common/chooseranswers.h"

#include <QApplication>
#include <QtTest>

// A test installs its hooks by building a ChooserAnswers on the stack, and they last as long as
// that object. Tests that build none see the chooser without hooks.
class TestFileChooser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();

    void fileRequestCarriesPreselection_data();
    void fileRequestCarriesPreselection();
    void colourAndFontAnswers();
    void daemonChoosesNothing();
    void hooksNestAndRestore();
};

void TestFileChooser::cleanup()
{
    // QtTest runs this after each test function and data row, also after a failed check has left
    // the function early, so daemon mode cannot leak into the next test.
    g_bDaemon = false;
}

void TestFileChooser::fileRequestCarriesPreselection_data()
{
    // The column names have to match the variable names given to QFETCH, which looks them up by
    // name when the test runs.
    QTest::addColumn<bool>("save");
    QTest::addColumn<QString>("selected");
    QTest::newRow("open with the current file") << false << "/usr/bin/vi";
    QTest::newRow("open without one") << false << "";
    QTest::newRow("save with a relative name") << true << "rules.nvh";
}

void TestFileChooser::fileRequestCarriesPreselection()
{
    QFETCH(bool, save);
    QFETCH(QString, selected);
    // The path given here answers the file request, whichever of the two modes asks.
    ChooserAnswers answers(QStringLiteral("/tmp/chosen"));
    const QString strChosen =
        save ? FileChooser::getSaveFileName(nullptr, QStringLiteral("Save"), QStringLiteral("/srv"),
                                            QStringLiteral("All (*)"), selected)
             : FileChooser::getOpenFileName(nullptr, QStringLiteral("Open"), QStringLiteral("/srv"),
                                            QStringLiteral("All (*)"), selected);
    QCOMPARE(strChosen, QStringLiteral("/tmp/chosen"));
    QCOMPARE(answers.fileRequests().size(), 1);
    // A copy of the recorded request, which shows that every argument but the null parent reached
    // the hook unchanged.
    const FileChooser::Request request = answers.fileRequests().at(0);
    QCOMPARE(request.eMode, save ? FileChooser::SaveFile : FileChooser::OpenFile);
    QCOMPARE(request.strCaption, save ? QStringLiteral("Save") : QStringLiteral("Open"));
    QCOMPARE(request.strDirectory, QStringLiteral("/srv"));
    QCOMPARE(request.strFilter, QStringLiteral("All (*)"));
    QCOMPARE(request.strSelected, selected);
}

void TestFileChooser::colourAndFontAnswers()
{
    ChooserAnswers answers;
    // One colour is queued for two calls: the first takes red, the second finds the queue empty
    // and counts as cancelled.
    answers.enqueueColor(Qt::red);
    QCOMPARE(FileChooser::getColor(Qt::blue, nullptr, QStringLiteral("Pick")), QColor(Qt::red));
    // Cancelled: an invalid colour, which callers take as "keep the old one".
    QVERIFY(!FileChooser::getColor(Qt::blue, nullptr, QStringLiteral("Pick")).isValid());
    // The cancelled call is recorded too, hence two requests for one answer.
    QCOMPARE(answers.colorRequests().size(), 2);
    QCOMPARE(answers.colorRequests().at(0).colorInitial, QColor(Qt::blue));
    QCOMPARE(answers.colorRequests().at(0).strTitle, QStringLiteral("Pick"));

    const QFont fontInitial(QStringLiteral("Courier New"), 8);
    answers.enqueueFont(QFont(QStringLiteral("Courier New"), 14));
    // Starts false so that the first call has to set it; the cancelled call below then has to
    // clear it again.
    bool bOk = false;
    QCOMPARE(FileChooser::getFont(&bOk, fontInitial, nullptr).pointSize(), 14);
    QVERIFY(bOk);
    // Cancelled: the initial font, not ok.
    QCOMPARE(FileChooser::getFont(&bOk, fontInitial, nullptr), fontInitial);
    QVERIFY(!bOk);
    QCOMPARE(answers.fontRequests().size(), 2);
    QCOMPARE(answers.fontRequests().at(0).fontInitial, fontInitial);
}

void TestFileChooser::daemonChoosesNothing()
{
    // Without a hook a dialog would open and block the test; in daemon mode none does.
    g_bDaemon = true;
    QCOMPARE(FileChooser::getOpenFileName(nullptr, QStringLiteral("Open"), QString(), QString(), QStringLiteral("x")),
             QString());
    QCOMPARE(FileChooser::getSaveFileName(nullptr, QStringLiteral("Save"), QString(), QString()), QString());
    QVERIFY(!FileChooser::getColor(Qt::blue, nullptr, QString()).isValid());
    // Starts true, so the false checked below must have been written by the call.
    bool bOk = true;
    const QFont fontInitial(QStringLiteral("Courier New"), 8);
    QCOMPARE(FileChooser::getFont(&bOk, fontInitial, nullptr), fontInitial);
    QVERIFY(!bOk);
    // Nothing modal was left open by any of the four calls.
    QVERIFY(!QApplication::activeModalWidget());
}

void TestFileChooser::hooksNestAndRestore()
{
    ChooserAnswers outer(QStringLiteral("/outer"));
    // Queued in the outer object only. The inner one has no colour, so the request inside the
    // block is cancelled and must not use up this green.
    outer.enqueueColor(Qt::green);
    {
        ChooserAnswers inner(QStringLiteral("/inner"));
        QCOMPARE(FileChooser::getOpenFileName(nullptr, QString(), QString(), QString()), QStringLiteral("/inner"));
        QVERIFY(!FileChooser::getColor(Qt::blue, nullptr, QString()).isValid());
    }
    // The inner object is gone, so the outer hooks answer again, with their queue untouched.
    QCOMPARE(FileChooser::getOpenFileName(nullptr, QString(), QString(), QString()), QStringLiteral("/outer"));
    QCOMPARE(FileChooser::getColor(Qt::blue, nullptr, QString()), QColor(Qt::green));
    // The file request made inside the block went to the inner object and is not counted here.
    QCOMPARE(outer.fileRequests().size(), 1);
}

// A full QApplication is needed for fonts and for asking after the active modal widget.
QTEST_MAIN(TestFileChooser)
#include "tst_filechooser.moc"
