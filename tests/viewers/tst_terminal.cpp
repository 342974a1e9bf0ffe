// The terminal: received text with control sequences, bells and backspaces,
// typing in character and line mode, its item's routing and its dialog.

#include "common/recordingitem.h"
#include "viewers/childwindowterminalobject.h"
#include "viewers/configitemterminalobject.h"
#include "viewers/configureterminalobject.h"
#include "viewers/plaintextedit.h"
#include "viewers/registerviewers.h"
#include "viewerproject.h"

#include "common/deadline.h"
#include "common/screenshots.h"
#include "common/tempappdir.h"
#include "common/tracecapture.h"
#include "configview/subwindow.h"

#include <QSettings>
#include <QTest>

namespace {

// Kept as separate characters and joined to the text at run time, because a hex escape inside a
// literal swallows the hex digits after it: "\x08c" would be one character, 0x8C, not a backspace
// followed by c.
const QChar g_cEsc(0x1B);
const QChar g_cBell(0x07);
const QChar g_cBs(0x08);

// A terminal whose messages go to a recording item.
QByteArray project(const QByteArray &baTerminalKeys = QByteArray())
{
    // ConfigItem1 finds its peer through TargetItem and its own keys through ItemName, which names
    // the last section. That section has to stay last: baTerminalKeys is appended as plain text
    // and so lands in [TerminalObject1]. With the default argument the terminal runs on its
    // defaults.
    return "[ConfigItem1]\nItemType=TerminalObject\nTitle=Term\nItemName=TerminalObject1\nTargetItem=ConfigItem2\n"
           "[ConfigItem2]\nItemType=ComObject\nTitle=Peer\nItemName=ComDevice1\n"
           "[TerminalObject1]\nTitle=Term\n"
        + baTerminalKeys;
}

Message text(const QString &strPayload)
{
    return Message(QStringLiteral("Dev"), QString(), QDateTime::currentDateTime(), strPayload, QString());
}

} // namespace

// Each test builds its own project from settings text and drives the terminal through its window,
// its item or its dialog. Qt Test runs a slot once for each row of the slot with the same name
// plus _data, so the column names and types there must match the QFETCH calls.
class TestTerminal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void received_data();
    void received();
    void loneBackspaceErasesOneCharacter();
    void oldestLinesGo();
    void itemConvertsPayload_data();
    void itemConvertsPayload();

    void typing_data();
    void typing();
    void typedTextIsNotTraced();

    void dialogReadsDefaults();
    void dialogNamesNewItem();
    void dialogCancelWritesNothing();
    void screenshot();

private:
    // The one state the tests share: created in initTestCase() and kept until the test object
    // goes.
    std::unique_ptr<TempAppDir> m_pAppDir;
};

void TestTerminal::initTestCase()
{
    m_pAppDir = std::make_unique<TempAppDir>();
    // A failure here stops the whole run, since Qt Test skips the test functions when
    // initTestCase() fails.
    QVERIFY(m_pAppDir->isValid());
    // The project's ComObject has to come out as a RecordingItem; typing() casts the peer to it to
    // read the messages it got.
    RecordingItem::registerAll();
    registerViewers();
}

// strShown is put into the window first, then each entry of lPayloads arrives as a message of its
// own, and strExpected is the whole text afterwards.
void TestTerminal::received_data()
{
    QTest::addColumn<QString>("strShown");
    QTest::addColumn<QStringList>("lPayloads");
    QTest::addColumn<QString>("strExpected");

    // A run of CR and LF becomes a single line feed, so the blank line between abc and def is
    // lost, while the break at the end is kept.
    QTest::newRow("line breaks collapse") << "" << QStringList{"abc\r\n\r\ndef\r\n"} << "abc\ndef\n";
    QTest::newRow("colours removed") << "" << QStringList{QString(g_cEsc) + "[1;31mred" + g_cEsc + "[0m"} << "red";
    QTest::newRow("erase and home removed, nothing cleared")
        << "old\n" << QStringList{QString(g_cEsc) + "[2J" + g_cEsc + "[Hready"} << "old\nready";
    // The last sequence ends at its final letter: "[=7lok" loses "[=7l" and leaves ok.
    QTest::newRow("cursor moves removed")
        << "" << QStringList{QString(g_cEsc) + "[12;4H" + g_cEsc + "[3A" + g_cEsc + "[2C" + g_cEsc + "[s" + g_cEsc
                             + "[u" + g_cEsc + "[K" + g_cEsc + "[=7h" + g_cEsc + "[=7lok"}
        << "ok";
    // Unlike "[3A" in the row above, this sequence has no number, so it stays in the text, escape
    // character included.
    QTest::newRow("cursor up without number stays")
        << "" << QStringList{QString(g_cEsc) + "[A"} << QString(g_cEsc) + "[A";
    QTest::newRow("backspace after character") << "" << QStringList{"ab" + QString(g_cBs) + "c"} << "ac";
    QTest::newRow("two backspaces") << "" << QStringList{"abc" + QString(g_cBs) + g_cBs} << "a";
    // A backspace at the front of a longer payload does not reach back into the text already
    // shown. A payload that is nothing but a backspace does, see
    // loneBackspaceErasesOneCharacter().
    QTest::newRow("leading backspace erases nothing shown")
        << "xyz" << QStringList{QString(g_cBs) + "q"} << "xyzq";
    QTest::newRow("backspace erases line feed") << "" << QStringList{"x\n" + QString(g_cBs)} << "x";
    QTest::newRow("bells removed") << "" << QStringList{QString(g_cBell) + g_cBell + "ok"} << "ok";
    QTest::newRow("empty adds nothing") << "abc" << QStringList{QString()} << "abc";
    // Messages are joined without a break between them; only a line feed in the payload starts a
    // new line.
    QTest::newRow("appended to the last line") << "" << QStringList{"ab", "cd\n", "ef"} << "abcd\nef";
}

void TestTerminal::received()
{
    QFETCH(QString, strShown);
    QFETCH(QStringList, lPayloads);
    QFETCH(QString, strExpected);

    ViewerProject fixture(project());
    auto *pWindow = fixture.window<ChildWindowTerminalObject>(QStringLiteral("Term"));
    QVERIFY(pWindow);
    pWindow->processMessage(text(strShown));
    // The starting text goes through the same filter as the payloads, so a row's strShown must be
    // text that the filter leaves alone.
    QCOMPARE(pWindow->outputArea()->toPlainText(), strShown);
    for (const QString &strPayload : lPayloads)
        pWindow->processMessage(text(strPayload));
    QCOMPARE(pWindow->outputArea()->toPlainText(), strExpected);
}

void TestTerminal::loneBackspaceErasesOneCharacter()
{
    ViewerProject fixture(project());
    auto *pWindow = fixture.window<ChildWindowTerminalObject>(QStringLiteral("Term"));
    pWindow->processMessage(text(QStringLiteral("line1\nxyz")));
    pWindow->processMessage(text(QString(g_cBs)));
    QCOMPARE(pWindow->outputArea()->toPlainText(), QStringLiteral("line1\nxy"));
    // The document is edited in place, not replaced: the first line's block stays.
    pWindow->processMessage(text(QString(g_cBell) + g_cBs));
    // The bell is dropped before the payload is judged, so bell plus backspace still counts as a
    // lone backspace: xy becomes x.
    QCOMPARE(pWindow->outputArea()->toPlainText(), QStringLiteral("line1\nx"));
    // The edits leave no undo history behind, so erased text cannot be brought back by undo.
    QCOMPARE(pWindow->outputArea()->document()->availableUndoSteps(), 0);

    pWindow->slotDelete();
    // With nothing shown there is nothing to erase, and the area has to stay empty.
    pWindow->processMessage(text(QString(g_cBs)));
    QCOMPARE(pWindow->outputArea()->toPlainText(), QString());
}

void TestTerminal::oldestLinesGo()
{
    ViewerProject fixture(project());
    auto *pWindow = fixture.window<ChildWindowTerminalObject>(QStringLiteral("Term"));
    QString strText;
    for (int i = 1; i <= 10001; ++i)
        strText += QStringLiteral("line%1\n").arg(i);
    pWindow->processMessage(text(strText));
    const QTextDocument *pDocument = pWindow->outputArea()->document();
    // Each of the 10001 lines ends in a line feed, which makes 10002 blocks with the empty one at
    // the end. The limit of 10000 thus drops two, line1 and line2.
    QCOMPARE(pDocument->blockCount(), 10000);
    // The line feed belongs to the check: without it, line10 or line1000 would match as well.
    QVERIFY(!pWindow->outputArea()->toPlainText().startsWith(QStringLiteral("line1\n")));
    QVERIFY(pWindow->outputArea()->toPlainText().endsWith(QStringLiteral("line10001\n")));
}

void TestTerminal::itemConvertsPayload_data()
{
    QTest::addColumn<QString>("strPayload");
    QTest::addColumn<QByteArray>("baPayload");
    QTest::addColumn<QString>("strShown");

    QTest::newRow("text wins over bytes") << "abc" << QByteArray("xyz") << "abc";
    // The length is given because the array would otherwise end at the zero byte. Byte E4 becomes
    // the character U+00E4 and the zero stays as a character.
    QTest::newRow("bytes as Latin-1, zero kept")
        << QString() << QByteArray("A\xE4\0", 3) << QStringLiteral("A\u00E4") + QChar(0);
    QTest::newRow("both empty show nothing") << QString() << QByteArray() << QString();
}

void TestTerminal::itemConvertsPayload()
{
    QFETCH(QString, strPayload);
    QFETCH(QByteArray, baPayload);
    QFETCH(QString, strShown);

    ViewerProject fixture(project());
    auto *pItem = qobject_cast<ConfigItemTerminalObject *>(fixture.item(QStringLiteral("Term")));
    QVERIFY(pItem);
    auto *pWindow = fixture.window<ChildWindowTerminalObject>(QStringLiteral("Term"));
    Message mMsg(QStringLiteral("Dev"), QStringLiteral("T"), QDateTime::currentDateTime(), baPayload,
                 QStringLiteral("meta"));
    // Set after construction so that the message carries both forms of payload, which the first
    // row needs to show that text is preferred.
    mMsg.m_strPayload = strPayload;
    pItem->receiveMessage(mMsg);
    QCOMPARE(pWindow->outputArea()->toPlainText(), strShown);

    // Responses go to the window as they are; commands show nothing.
    pWindow->slotDelete();
    // Had the command been shown, the final text would be "cmdresp".
    pItem->receiveCommand(text(QStringLiteral("cmd")));
    pItem->receiveResponse(text(QStringLiteral("resp")));
    QCOMPARE(pWindow->outputArea()->toPlainText(), QStringLiteral("resp"));
}

void TestTerminal::typing_data()
{
    QTest::addColumn<QByteArray>("baKeys");
    QTest::addColumn<bool>("bInputField");
    QTest::addColumn<QString>("strTyped");
    QTest::addColumn<QStringList>("lSent");

    // The delimiter is unescaped twice: the literal puts two backslashes and r into the file,
    // QSettings reads them as backslash and r, and the terminal turns that into one carriage
    // return. Return then sends it as its own message.
    QTest::newRow("character mode, one message per key")
        << QByteArray("LineDelimiterSend=\\\\r\n") << false << "ab\n" << QStringList{"a", "b", "\r"};
    // The typed text is A, T, backslash, r. On Return the escape becomes a carriage return and the
    // delimiter a line feed is added, giving one message of four characters.
    QTest::newRow("line mode, escapes converted, delimiter appended")
        << QByteArray("InputField=true\nLineDelimiterSend=\\\\n\n") << true << "AT\\r\n" << QStringList{"AT\r\n"};
    QTest::newRow("no delimiter: Return sends nothing")
        << QByteArray() << false << "x\n" << QStringList{"x"};
    QTest::newRow("no delimiter: lines go bare") << QByteArray("InputField=true\n") << true << "AT\n"
                                                 << QStringList{"AT"};
}

void TestTerminal::typing()
{
    QFETCH(QByteArray, baKeys);
    QFETCH(bool, bInputField);
    QFETCH(QString, strTyped);
    QFETCH(QStringList, lSent);

    ViewerProject fixture(project(baKeys));
    fixture.connect();
    auto *pWindow = fixture.window<ChildWindowTerminalObject>(QStringLiteral("Term"));
    auto *pPeer = qobject_cast<RecordingItem *>(fixture.item(QStringLiteral("Peer")));
    QVERIFY(pWindow && pPeer);
    // isHidden() tells whether the field itself was hidden, so the check holds even when the
    // window is not on screen.
    QCOMPARE(pWindow->inputField()->isHidden(), !bInputField);

    // In character mode the keys go to the output area itself, in line mode to the separate input
    // field.
    PlainTextEdit *pEdit = bInputField ? pWindow->inputField() : pWindow->outputArea();
    for (const QChar c : strTyped) {
        // A line feed in strTyped stands for pressing Return.
        if (c == u'\n')
            QTest::keyClick(pEdit, Qt::Key_Return);
        else
            QTest::keyClicks(pEdit, QString(c));
    }
    QStringList lPayloads;
    for (const Message &mMsg : std::as_const(pPeer->m_lMessages)) {
        lPayloads.append(mMsg.m_strPayload);
        QVERIFY(mMsg.m_strSource.isEmpty() && mMsg.m_strTarget.isEmpty() && mMsg.m_strMetadata.isEmpty());
    }
    QCOMPARE(lPayloads, lSent);
    // In line mode this shows that Return empties the input field after sending.
    QCOMPARE(pWindow->inputField()->toPlainText(), QString());
    // What is typed is not shown until the peer answers.
    QCOMPARE(pWindow->outputArea()->toPlainText(), QString());
    fixture.disconnect();
}

void TestTerminal::typedTextIsNotTraced()
{
    ViewerProject fixture(project("InputField=true\nLineDelimiterSend=\\\\n\n"));
    auto *pWindow = fixture.window<ChildWindowTerminalObject>(QStringLiteral("Term"));
    // Capturing has to begin before the first key, or a trace of the typed text could be missed.
    TraceCapture trace;
    QTest::keyClicks(pWindow->inputField(), QStringLiteral("s3cret"));
    QTest::keyClick(pWindow->inputField(), Qt::Key_Return);
    // The six typed characters plus the delimiter as configured, backslash and n, make 8. Once the
    // escape is converted to one line feed, 7 are sent.
    QVERIFY(trace.contains(QStringLiteral("ChildWindowTerminalObject::keyPressed: 8 characters")));
    QVERIFY(trace.contains(QStringLiteral("ChildWindowTerminalObject::keyPressed: send 7 characters")));
    QVERIFY(!trace.contains(QStringLiteral("s3cret")));
    // The same word as the hex codes of its characters, so a hex dump in the trace would be caught
    // too.
    QVERIFY(!trace.contains(QStringLiteral("733363726574")));
}

void TestTerminal::dialogReadsDefaults()
{
    ViewerProject fixture(project());
    ConfigureTerminalObject dialog(fixture.file(), QStringLiteral("ConfigItem1"), nullptr);
    QCOMPARE(dialog.ui.lineEditAliasName->text(), QStringLiteral("Term"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Term"));
    QVERIFY(!dialog.ui.checkBoxInputField->isChecked());
    QVERIFY(!dialog.ui.checkBoxEchoMode->isChecked());
    // The two defaults differ in form: backslash and r as two characters for receiving, a single
    // carriage return character for sending.
    QCOMPARE(dialog.ui.lineEditReceiveLineDelimiter->text(), QStringLiteral("\\r"));
    QCOMPARE(dialog.ui.lineEditSendLineDelimiter->text(), QStringLiteral("\r"));
}

void TestTerminal::dialogNamesNewItem()
{
    // A new item without a name: Ok names it and the window takes the keys at
    // the next read.
    ViewerProject fixture("[ConfigItem1]\nItemType=TerminalObject\nTitle=Fresh\n");
    auto *pItem = qobject_cast<ConfigItemTerminalObject *>(fixture.item(QStringLiteral("Fresh")));
    QVERIFY(pItem);
    // The call returns with the dialog still open, which lets the test fill it in through
    // configureDialog().
    pItem->slotConfigure();
    ConfigureTerminalObject *pDialog = pItem->configureDialog();
    QVERIFY(pDialog);
    pDialog->ui.checkBoxInputField->setChecked(true);
    pDialog->ui.checkBoxEchoMode->setChecked(true);
    pDialog->ui.lineEditReceiveLineDelimiter->setText(QStringLiteral("\\n"));
    pDialog->ui.lineEditSendLineDelimiter->setText(QStringLiteral("\\r\\n"));
    QTest::mouseClick(pDialog->ui.pushButtonOk, Qt::LeftButton);
    QCOMPARE(pDialog->result(), 1);

    // Opened only after Ok, so the values come from what the dialog stored.
    QSettings settings(fixture.file(), QSettings::IniFormat);
    QCOMPARE(settings.value(QStringLiteral("ConfigItem1/ItemName")).toString(), QStringLiteral("TerminalObject1"));
    QCOMPARE(settings.value(QStringLiteral("TerminalObject1/InputField")).toBool(), true);
    QCOMPARE(settings.value(QStringLiteral("TerminalObject1/EchoMode")).toBool(), true);
    // Delimiters are stored as typed, with their escapes unconverted; the conversion belongs to
    // sending.
    QCOMPARE(settings.value(QStringLiteral("TerminalObject1/LineDelimiterReceive")).toString(), QStringLiteral("\\n"));
    QCOMPARE(settings.value(QStringLiteral("TerminalObject1/LineDelimiterSend")).toString(), QStringLiteral("\\r\\n"));
    // The item writes its own settings after the dialog has; the dialog's keys must survive this
    // and reach the window.
    pItem->writeSettings();
    fixture.connect();
    auto *pWindow = fixture.window<ChildWindowTerminalObject>(QStringLiteral("Fresh"));
    QVERIFY(!pWindow->inputField()->isHidden());
    QVERIFY(pWindow->outputArea()->m_bEchoMode);
    QCOMPARE(pWindow->outputArea()->m_strLineDelimiterSend, QStringLiteral("\\r\\n"));
    fixture.disconnect();
}

void TestTerminal::dialogCancelWritesNothing()
{
    ViewerProject fixture(project());
    QFile file(fixture.file());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray baBefore = file.readAll();
    file.close();
    ConfigureTerminalObject dialog(fixture.file(), QStringLiteral("ConfigItem1"), nullptr);
    // Both edits differ from the stored state, so a dialog that wrote on Cancel would change the
    // file.
    dialog.ui.checkBoxEchoMode->setChecked(true);
    dialog.ui.lineEditAliasName->setText(QStringLiteral("Other"));
    QTest::mouseClick(dialog.ui.pushButtonCancel, Qt::LeftButton);
    QCOMPARE(dialog.result(), 0);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Compares the raw bytes, so even a rewrite with equal values but another order or layout
    // would fail.
    QCOMPARE(file.readAll(), baBefore);
}

void TestTerminal::screenshot()
{
    ViewerProject fixture(project("InputField=true\n"));
    auto *pWindow = fixture.window<ChildWindowTerminalObject>(QStringLiteral("Term"));
    // Mixes what the other tests check singly: "lsx" and a backspace leave ls, the bell after
    // Welcome vanishes, and each CR LF becomes one line feed.
    pWindow->processMessage(text(QString(g_cEsc) + "[2J" + g_cEsc + "[H" + g_cEsc
                                 + "[1;32mlogin:" + g_cEsc + "[0m root\r\nWelcome" + g_cBell + "\r\n$ lsx" + g_cBs
                                 + "\r\nbin  etc  usr\r\n$ "));
    // Return is not pressed, so the command stays visible in the input field and the output text
    // is unaffected.
    QTest::keyClicks(pWindow->inputField(), QStringLiteral("uname -a"));
    // Takes the surrounding sub-window when there is one, so that its frame is in the picture. The
    // cast gives both branches a common pointer type.
    QWidget *pShown = pWindow->getSubWindow() ? static_cast<QWidget *>(pWindow->getSubWindow()) : pWindow;
    pShown->resize(480, 300);
    pShown->show();
    QVERIFY(QTest::qWaitForWindowExposed(pShown, testDeadlineMs()));
    QVERIFY(pShown->grab().save(screenshotFile(QStringLiteral("norvex-terminal.png"))));
    QCOMPARE(pWindow->outputArea()->toPlainText(), QStringLiteral("login: root\nWelcome\n$ ls\nbin  etc  usr\n$ "));

    ConfigureTerminalObject dialog(fixture.file(), QStringLiteral("ConfigItem1"), nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, testDeadlineMs()));
    QVERIFY(dialog.grab().save(screenshotFile(QStringLiteral("norvex-terminal-dialog.png"))));
}

// The test class is defined in this source file, so the moc file has to be included after it to
// supply its meta-object code.
QTEST_MAIN(TestTerminal)
#include "tst_terminal.moc"
