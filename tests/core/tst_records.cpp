/*
 * Checks the start values of the globals, the keys and function lookups of FBlock, and the answers
 * of MsgBox with nobody there to click. The box tests take two ways: with g_bDaemon set, a box
 * turns into a trace line, and with a MsgBoxAnswers in place, it gets a prepared answer and is
 * recorded. The globals are shared by all tests in the process, so the test of their defaults
 * comes first and cleanup puts g_bDaemon back after each test.
 */
#include "core/fblock.h"
#include "core/globals.h"
#include "core/msgbox.h"

#include "common/msgboxanswers.h"
#include "common/tracecapture.h"

#include <QTest>

class TestRecords : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void globalsStartWithTheirDefaults();
    void fblockKey_data();
    void fblockKey();
    void fblockHasFunction_data();
    void fblockHasFunction();
    void fblockHasFunctions_data();
    void fblockHasFunctions();
    void daemonBoxesBecomeLogLines_data();
    void daemonBoxesBecomeLogLines();
    void hookAnswersQuestions();
    void cleanup();
};

void TestRecords::globalsStartWithTheirDefaults()
{
    QVERIFY(g_strProgramPath.isEmpty());
    QVERIFY(g_strEditor.isEmpty());
    QVERIFY(!g_bDaemon);
    QVERIFY(g_bLogQuiet);
    QVERIFY(g_pLogFile == nullptr);
}

void TestRecords::fblockKey_data()
{
    QTest::addColumn<int>("fblockId");
    QTest::addColumn<int>("instId");
    QTest::addColumn<int>("key");
    QTest::newRow("RS232 channel 2") << 4 << 2 << 0x0402;
    // 0x1FF is cut to 0xFF and 0x101 to 0x01; the first becomes the high byte and the second the
    // low one, giving 0xFF01.
    QTest::newRow("ids kept to eight bits") << 0x1FF << 0x101 << 0xFF01;
}

void TestRecords::fblockKey()
{
    QFETCH(int, fblockId);
    QFETCH(int, instId);
    QFETCH(int, key);
    // The cast to quint8 makes the third argument a pin count; a QString there picks the
    // constructor that takes a name and leaves the count at 0.
    const FBlock byPins(quint8(fblockId), quint8(instId), quint8(2));
    QCOMPARE(int(byPins.m_uKey), key);
    QCOMPARE(int(byPins.m_uPinCount), 2);
    QVERIFY(!byPins.m_bActive);
    QCOMPARE(int(byPins.m_uPinMask), 0);
    QVERIFY(byPins.m_strName.isEmpty() && byPins.m_lFunctions.isEmpty() && byPins.m_lBlockedFBlocks.isEmpty());

    const FBlock byName(quint8(fblockId), quint8(instId), QStringLiteral("RS232 2"));
    QCOMPARE(int(byName.m_uKey), key);
    QCOMPARE(int(byName.m_uPinCount), 0);
    QCOMPARE(byName.m_strName, QStringLiteral("RS232 2"));
}

void TestRecords::fblockHasFunction_data()
{
    QTest::addColumn<bool>("active");
    QTest::addColumn<int>("function");
    QTest::addColumn<bool>("expected");
    QTest::newRow("offered and active") << true << 0x10 << true;
    // The function is in the list as in the row above, so only the inactive block can make the
    // answer false.
    QTest::newRow("offered but inactive") << false << 0x10 << false;
    QTest::newRow("not offered") << true << 0x30 << false;
}

void TestRecords::fblockHasFunction()
{
    QFETCH(bool, active);
    QFETCH(int, function);
    QFETCH(bool, expected);
    FBlock block(1, 1, quint8(8));
    block.m_lFunctions = {0x10, 0x20};
    block.m_bActive = active;
    QCOMPARE(block.hasFunction(quint16(function)), expected);
}

void TestRecords::fblockHasFunctions_data()
{
    QTest::addColumn<QList<quint16>>("asked");
    QTest::addColumn<bool>("expected");
    // Nothing asked for means nothing missing, so the answer is true.
    QTest::newRow("empty list") << QList<quint16>{} << true;
    QTest::newRow("all offered") << QList<quint16>{0x20, 0x10} << true;
    QTest::newRow("one not offered") << QList<quint16>{0x10, 0x99} << false;
}

void TestRecords::fblockHasFunctions()
{
    QFETCH(QList<quint16>, asked);
    QFETCH(bool, expected);
    FBlock block(1, 1, QStringLiteral("GPIO 1"));
    // Unlike in fblockHasFunction, m_bActive is not set here; the rows differ in the asked list
    // only.
    block.m_lFunctions = {0x10, 0x20, 0x30};
    QCOMPARE(block.hasFunctions(asked), expected);
}

void TestRecords::daemonBoxesBecomeLogLines_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("line");
    QTest::newRow("warning") << int(MsgBox::Warning) << "MessageBox::warning: T X";
    QTest::newRow("information") << int(MsgBox::Information) << "MessageBox::information: T X";
    QTest::newRow("question") << int(MsgBox::Question) << "MessageBox::question: T X";
}

void TestRecords::daemonBoxesBecomeLogLines()
{
    QFETCH(int, kind);
    QFETCH(QString, line);
    // Must be set before the first box, as this program has no QApplication to show one with. It
    // is not put back here because a failed check returns early; cleanup does it in either case.
    g_bDaemon = true;
    TraceCapture trace;
    // Stands for "no answer yet": the last check fails if a box hands back no real button.
    QMessageBox::StandardButton eAnswer = QMessageBox::NoButton;
    switch (kind) {
    case MsgBox::Warning:
        eAnswer = MsgBox::warning(nullptr, QStringLiteral("T"), QStringLiteral("X"));
        break;
    case MsgBox::Information:
        eAnswer = MsgBox::information(nullptr, QStringLiteral("T"), QStringLiteral("X"));
        break;
    default:
        // Unattended questions take the cautious answer.
        eAnswer = MsgBox::question(nullptr, QStringLiteral("T"), QStringLiteral("X"));
        QCOMPARE(eAnswer, QMessageBox::No);
        break;
    }
    QCOMPARE(trace.lines(), QStringList{line});
    QVERIFY(eAnswer != QMessageBox::NoButton);
}

void TestRecords::hookAnswersQuestions()
{
    // Cancel is the answer once the queue is empty. The queued Yes goes to the first question, and
    // the second question and the warning get Cancel.
    MsgBoxAnswers answers(QMessageBox::Cancel);
    answers.enqueue(QMessageBox::Yes);
    QCOMPARE(MsgBox::question(nullptr, QStringLiteral("Save?"), QStringLiteral("Project changed")),
             QMessageBox::Yes);
    QCOMPARE(MsgBox::question(nullptr, QStringLiteral("Save?"), QStringLiteral("Again")), QMessageBox::Cancel);
    QCOMPARE(MsgBox::warning(nullptr, QStringLiteral("W"), QStringLiteral("careful")), QMessageBox::Cancel);
    // Boxes are recorded in the order they were asked, whichever answer they got: two questions,
    // then the warning.
    const QList<MsgBoxAnswers::Box> boxes = answers.boxes();
    QCOMPARE(boxes.size(), 3);
    QCOMPARE(boxes.at(0).eKind, MsgBox::Question);
    QCOMPARE(boxes.at(1).strText, QStringLiteral("Again"));
    QCOMPARE(boxes.at(2).eKind, MsgBox::Warning);
    QCOMPARE(boxes.at(2).strTitle, QStringLiteral("W"));
}

// QtTest calls this after each test function and each data row, failed ones included.
void TestRecords::cleanup()
{
    g_bDaemon = false;
}

QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
