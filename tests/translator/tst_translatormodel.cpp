// Translator model: id positions and frame ids, lookup, RX text and TX bytes, cloning,
// callbacks, traces, release of every object, and the objects as a script sees them.
#include "translatorfixture.h"

#include "common/tracecapture.h"
#include "core/globals.h"

#include "translator/translatormessage.h"
#include "translator/translatorprotocol.h"
#include "translator/translatorsignalcan.h"

#include <QJSEngine>
#include <QPointer>
#include <QScopeGuard>
#include <QtTest>

#include <cstdio>
#include <utility>

using Positions = QList<TranslatorProtocol::Position>;

// Drives the translator through its public calls and compares the text, bytes, traces and recorded
// calls that come back. Tests that need objects build a local Translator, create protocols in it,
// append messages to those and ByteSignal objects to the messages, then pass a hex frame to
// translate(). A protocol cuts the id out of the frame, finds the message by it, and the message
// lets its signals read on from a shared position. Where traces, callbacks or sends matter, a
// RecordingOwner collects them; it is declared before the translator and so outlives it. The log
// globals in the flood test are the one piece of process-wide state changed, and they are put
// back.
class TestTranslatorModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs a slot with the one of the same name plus _data: the data slot fills a table,
    // then the test slot runs once per row and fetches the columns by name. The column types and
    // names in both must therefore agree. A slot without a data partner runs once.
    void parsePositions_data();
    void parsePositions();
    void frameId_data();
    void frameId();
    void lookup_data();
    void lookup();
    void translateWalksProtocols();
    void translateRefusals_data();
    void translateRefusals();
    void translateErrorTraces_data();
    void translateErrorTraces();
    void floodWritesNoLinePerFrame_data();
    void floodWritesNoLinePerFrame();
    void signalOffsetBehindFrame();
    void callbackAtPositionZero();
    void callbacks_data();
    void callbacks();
    void appendToSecondProtocolFilesClone();
    void appendRefusals();
    void signalAppendAndClone();
    void byteOrderOfPresentSignals();
    void txAndSend();
    void protocolNames();
    void clearReleasesEveryObject();
    void objectsInScriptStayOwnedByProgram();
    void tolvanComItemText_data();
    void tolvanComItemText();
};

void TestTranslatorModel::parsePositions_data()
{
    QTest::addColumn<QString>("strPositions");
    QTest::addColumn<Positions>("lExpected");
    // A Position is a start and a byte count, not a start and an end: 7-9 becomes 9 - 7 + 1 = 3
    // bytes from 7.
    QTest::newRow("single and range") << "4,7-9" << Positions{{4, 1}, {7, 3}};
    QTest::newRow("empty part kept out") << "1,,3" << Positions{{1, 1}, {3, 1}};
    QTest::newRow("range of one byte") << "5-5" << Positions{{5, 1}};
    // A bad part is dropped by itself. The parse goes on with the next one, so the 2 after it
    // still counts, and the order of the text is kept.
    QTest::newRow("end below start ignored") << "4,9-7,2" << Positions{{4, 1}, {2, 1}};
    QTest::newRow("not a number") << "x,2" << Positions{{2, 1}};
    QTest::newRow("range end not a number") << "1-x,3" << Positions{{3, 1}};
    // Neither a single number nor a proper range: the first number is taken as the start, the rest
    // is ignored and the count stays 1.
    QTest::newRow("three pieces keep count 1") << "1-2-3" << Positions{{1, 1}};
    // 4294967296 is 2^32, one more than an unsigned 32-bit start can hold. The part is dropped;
    // cut to 32 bits it would turn into position 0 and read a wrong byte.
    QTest::newRow("start beyond 32 bits") << "4294967296" << Positions{};
    // Both ends belong to the range, so the count is 4294967295 - 0 + 1 = 4294967296. It needs a
    // 64-bit field, since in 32 bits it would become 0.
    QTest::newRow("count of 2^32 does not wrap") << "0-4294967295" << Positions{{0, Q_UINT64_C(4294967296)}};
    QTest::newRow("empty text") << "" << Positions{};
}

void TestTranslatorModel::parsePositions()
{
    QFETCH(QString, strPositions);
    QFETCH(Positions, lExpected);
    QCOMPARE(TranslatorProtocol::parsePositions(strPositions), lExpected);
}

void TestTranslatorModel::frameId_data()
{
    QTest::addColumn<uint>("uOffset");
    QTest::addColumn<QString>("strPositions");
    QTest::addColumn<QByteArray>("aFrame");
    QTest::addColumn<QString>("strId");
    // Bytes 7, 10, 11 and 12 hold 01 02 03 0A.
    QByteArray aFrame13(13, '\0');
    // With offset 3, position 4 is byte 3 + 4 = 7 and the range 7-9 covers bytes 10 to 12. The
    // other bytes stay zero, so a wrong index shows up as 00 in the id.
    aFrame13[7] = 0x01;
    aFrame13[10] = 0x02;
    aFrame13[11] = 0x03;
    aFrame13[12] = 0x0a;
    QTest::newRow("13-byte frame") << 3u << "4,7-9" << aFrame13 << "0102030a";
    // The last index is 11 here, but the range needs byte 12. It adds nothing at all, not even 02
    // and 03 that are present, and the id keeps what the earlier position gave.
    QTest::newRow("12-byte frame stops at the range that does not fit")
        << 3u << "4,7-9" << aFrame13.left(12) << "01";
    // Seven bytes end at index 6, one short of byte 7, so no position can be read and the id stays
    // empty.
    QTest::newRow("frame too short for the first range") << 3u << "4,7-9" << aFrame13.left(7) << "";
    QTest::newRow("upper-case bytes give lower-case id") << 0u << "0-1" << fromHex("ABCD") << "abcd";
    // Position 0 gives 01. The range behind it asks for 4294967296 bytes of a two-byte frame, so
    // it must be refused by its length before anything is read or reserved for it.
    QTest::newRow("range of 2^32 bytes never read") << 0u << "0,0-4294967295" << fromHex("0102") << "01";
    // The sum of offset and start is 8589934590, which does not fit into 32 bits. It has to be
    // compared with the frame size in a wider type, and as it lies behind the five bytes, the id
    // is empty.
    QTest::newRow("offset and start near 2^32 do not wrap")
        << 4294967295u << "4294967295" << fromHex("0102030405") << "";
}

void TestTranslatorModel::frameId()
{
    QFETCH(uint, uOffset);
    QFETCH(QString, strPositions);
    QFETCH(QByteArray, aFrame);
    QFETCH(QString, strId);
    Translator translator;
    // The offset is added to the positions when the frame is read. A fresh translator per row lets
    // the protocol name be used again, as a second protocol of the same name in one translator is
    // refused.
    TranslatorProtocol *pProtocol = translator.createProtocol(QStringLiteral("p"), uOffset, strPositions);
    QVERIFY(pProtocol);
    QCOMPARE(pProtocol->getMessageId(aFrame), strId);
}

void TestTranslatorModel::lookup_data()
{
    QTest::addColumn<QString>("strFrameId");
    QTest::addColumn<QString>("strExpected");
    QTest::newRow("exact id text given in upper case") << "0a1b" << "Exact";
    QTest::newRow("exact lookup ignores case") << "0A1B" << "Exact";
    // The message is registered with the number 0x1a3 and found by its hex digits. Other tests
    // find the number 1 by the two-digit text 01, so leading zeros do not matter.
    QTest::newRow("numeric id text") << "1a3" << "Numeric";
    QTest::newRow("pattern searched anywhere, case-insensitive") << "ffc0de" << "Pattern";
    // Both patterns fit beefc0de: ^BEEF at its start and C0DE from the fifth digit. The one
    // appended first decides, so the order of the append calls is part of the result.
    QTest::newRow("first pattern in insertion order wins") << "beefc0de" << "First";
    QTest::newRow("unknown id") << "1234" << "";
}

void TestTranslatorModel::lookup()
{
    QFETCH(QString, strFrameId);
    QFETCH(QString, strExpected);
    Translator translator(Translator::MODE_SCRIPT);
    TranslatorProtocol *pProtocol = translator.createProtocol(QStringLiteral("p"), QStringLiteral("0"));
    QVERIFY(pProtocol->append(translator.createMessage(QStringLiteral("Exact"), QStringLiteral("0A1B"))));
    QVERIFY(pProtocol->append(translator.createMessage(QStringLiteral("Numeric"), qulonglong(0x1a3))));
    // The second argument of append files the message under a pattern. The id texts x and y are no
    // frame ids of this table, so these two messages are found by their patterns alone.
    QVERIFY(pProtocol->append(translator.createMessage(QStringLiteral("First"), QStringLiteral("x")),
                              QStringLiteral("^BEEF")));
    QVERIFY(pProtocol->append(translator.createMessage(QStringLiteral("Pattern"), QStringLiteral("y")),
                              QStringLiteral("C0DE")));
    // An id that nothing fits gives a null pointer, not a placeholder message; the comparison
    // below turns it into an empty name.
    TranslatorMessage *pMessage = pProtocol->getMessageById(strFrameId);
    QCOMPARE(pMessage ? pMessage->getName() : QString(), strExpected);
    // By name as well: exact entries first, then the patterns.
    if (!strExpected.isEmpty())
        QCOMPARE(pProtocol->getMessage(strExpected), pMessage);
}

// Follows one frame through the protocols in the order of their creation, and checks the three
// things translate() hands back: the end position in the frame as result, text added behind what
// was there, and the caller's position moved on.
void TestTranslatorModel::translateWalksProtocols()
{
    RecordingOwner owner;
    Translator translator(Translator::MODE_SCRIPT);
    translator.setOwner(&owner);
    // The first protocol knows no id of the frame, the second one does.
    TranslatorProtocol *pOther = translator.createProtocol(QStringLiteral("other"), QStringLiteral("0"));
    // This protocol reads its id from byte 0, which is 00 in the frames below and not ee, so the
    // search has to go on to the next protocol.
    QVERIFY(pOther->append(translator.createMessage(QStringLiteral("Never"), QStringLiteral("ee"))));
    TranslatorProtocol *pProtocol = translator.createProtocol(QStringLiteral("p"), 1, QStringLiteral("0"));
    TranslatorMessage *pMessage = translator.createMessage(QStringLiteral("Msg"), qulonglong(0x42));
    QVERIFY(pMessage->append(new ByteSignal(&translator, QStringLiteral("a"))));
    QVERIFY(pMessage->append(new ByteSignal(&translator, QStringLiteral("b"), 1)));
    // A signal reached at the end of the frame is skipped, without a separator.
    QVERIFY(pMessage->append(new ByteSignal(&translator, QStringLiteral("c"))));
    QVERIFY(pProtocol->append(pMessage));
    QCOMPARE(owner.m_lProtocolItems, (QList<TranslatorProtocol *>{pOther, pProtocol}));

    QString strText = QStringLiteral("before;");
    int iPosition = 7;
    // Frame: 00 42 11 ff 22; the id is byte 1, signals read from byte 1 (offset 1).
    QCOMPARE(translator.translate(fromHex("004211ff22"), strText, iPosition), 5);
    QCOMPARE(strText, QStringLiteral("before;Msg,a=42,b=ff,c=22"));
    // The result is added to the caller's position, not stored in it: 7 + 5 = 12.
    QCOMPARE(iPosition, 12);

    strText.clear();
    // One byte less: after b the position is 4, the size of the frame, so c has nothing to read.
    // That is no error; the text simply ends with b.
    QCOMPARE(translator.translate(fromHex("004211ff"), strText, iPosition), 4);
    QCOMPARE(strText, QStringLiteral("Msg,a=42,b=ff"));

    // TolvanCom catalogs read signals from byte 10 after the protocol's offset.
    Translator zemaCom(Translator::MODE_ZEMACOM);
    TranslatorProtocol *pZ = zemaCom.createProtocol(QStringLiteral("z"), 3, QStringLiteral("0"));
    TranslatorMessage *pZMessage = zemaCom.createMessage(QStringLiteral("Z"), qulonglong(0x07));
    QVERIFY(pZMessage->append(new ByteSignal(&zemaCom, QStringLiteral("first"))));
    QVERIFY(pZ->append(pZMessage));
    // Offset 3 puts the id at byte 3 and the first signal at 3 + 10 = 13. That is the last of 14
    // bytes, so the signal just fits and the result is 14.
    QByteArray aFrame(14, '\0');
    aFrame[3] = 0x07;
    aFrame[13] = char(0x99);
    strText.clear();
    iPosition = 0;
    QCOMPARE(zemaCom.translate(aFrame, strText, iPosition), 14);
    QCOMPARE(strText, QStringLiteral("Z,first=99"));
}

void TestTranslatorModel::translateRefusals_data()
{
    // The mode travels as int and is cast back in the test, so the enum needs no metatype of its
    // own.
    QTest::addColumn<int>("iMode");
    QTest::addColumn<bool>("bProtocol");
    QTest::addColumn<uint>("uOffset");
    QTest::newRow("no protocol") << int(Translator::MODE_SCRIPT) << false << 0u;
    QTest::newRow("no catalog") << int(Translator::MODE_NONE) << false << 0u;
    // Offset 100 lies far behind the two bytes of the frame.
    QTest::newRow("reading would start behind the frame") << int(Translator::MODE_SCRIPT) << true << 100u;
}

void TestTranslatorModel::translateRefusals()
{
    QFETCH(int, iMode);
    QFETCH(bool, bProtocol);
    QFETCH(uint, uOffset);
    Translator translator(static_cast<Translator::mode_e>(iMode));
    if (bProtocol) {
        // No id positions: the id is empty, and so is the message's id text.
        TranslatorProtocol *pProtocol = translator.createProtocol(QStringLiteral("p"), uOffset, QString());
        TranslatorMessage *pMessage = translator.createMessage(QStringLiteral("Any"), QString());
        QVERIFY(pMessage->append(new ByteSignal(&translator, QStringLiteral("v"))));
        QVERIFY(pProtocol->append(pMessage));
    }
    QString strText = QStringLiteral("kept");
    int iPosition = 3;
    // A refused frame must leave no mark: result 0, the caller's text unchanged and the position
    // not moved. A caller can therefore go on with both after a failure.
    QCOMPARE(translator.translate(fromHex("0102"), strText, iPosition), 0);
    QCOMPARE(strText, QStringLiteral("kept"));
    QCOMPARE(iPosition, 3);
}

void TestTranslatorModel::translateErrorTraces_data()
{
    QTest::addColumn<int>("iVerbose");
    QTest::addColumn<QStringList>("lTraces");
    const QString strSignal = QStringLiteral("TranslatorSignal::translate: Signal s: Offset is behind the end of the message!");
    // The text ends in a comma because the separator is written before the signal is tried. The
    // failure then leaves the name and the separator behind, and this partial text goes into the
    // trace.
    const QString strPartial = QStringLiteral("Error on translate: already translated: Bad,");
    QTest::newRow("level 0: the signal's own trace only") << 0 << QStringList{strSignal};
    QTest::newRow("level 1: partial text") << 1 << QStringList{strSignal, strPartial};
    QTest::newRow("level 2: frame first, then partial text")
        << 2 << QStringList{strSignal, QStringLiteral("Error on translate: original message: 05AB"), strPartial};
    // The levels do not add up: the partial text comes at 1 and 2, the frame only at 2, and 3 has
    // neither. The signal's own trace does not depend on the level.
    QTest::newRow("level 3: none of the translate traces") << 3 << QStringList{strSignal};
}

void TestTranslatorModel::translateErrorTraces()
{
    QFETCH(int, iVerbose);
    QFETCH(QStringList, lTraces);
    RecordingOwner owner;
    Translator translator(Translator::MODE_SCRIPT);
    translator.setOwner(&owner);
    translator.setVerbose(iVerbose);
    TranslatorProtocol *pFirst = translator.createProtocol(QStringLiteral("first"), QStringLiteral("0"));
    TranslatorMessage *pBad = translator.createMessage(QStringLiteral("Bad"), qulonglong(5));
    // Offset 9 from position 0 lies behind the two-byte frame, so this signal must fail after its
    // message has been found.
    QVERIFY(pBad->append(new ByteSignal(&translator, QStringLiteral("s"), 9)));
    QVERIFY(pFirst->append(pBad));
    // The next protocol still gets its turn.
    TranslatorProtocol *pSecond = translator.createProtocol(QStringLiteral("second"), QStringLiteral("0"));
    QVERIFY(pSecond->append(translator.createMessage(QStringLiteral("Good"), qulonglong(5))));
    QString strText;
    int iPosition = 0;
    QCOMPARE(translator.translate(fromHex("05ab"), strText, iPosition), 0);
    // The lists are compared as a whole, so the order of the traces and the exact wording count,
    // and one additional trace fails the row. The frame is traced in upper case although it is
    // given as 05ab.
    QCOMPARE(owner.m_lTraces, lTraces);
}

void TestTranslatorModel::floodWritesNoLinePerFrame_data()
{
    QTest::addColumn<bool>("bLogged"); // a log file takes debug lines
    QTest::addColumn<QStringList>("lSaid");

    const QString strCount = QStringLiteral("Translator::translate: m_lProtocols.size = %1");
    // The count is written when a frame arrives, not when a protocol is created. Two protocols are
    // added between the first and the second flood, so the log goes from 0 straight to 2, and to 0
    // again after clear().
    QTest::newRow("logged: the count once per change")
        << true << QStringList{strCount.arg(0), strCount.arg(2), strCount.arg(0)};
    QTest::newRow("not logged") << false << QStringList();
}

// A flood of frames into a translator without protocols, then with two that
// know none of them, then cleared: the log takes the number of protocols when
// it changed, and no line per frame.
void TestTranslatorModel::floodWritesNoLinePerFrame()
{
    QFETCH(bool, bLogged);
    QFETCH(QStringList, lSaid);

    // Opened and checked before the globals are touched: if it fails, the test returns with the
    // log as it was. The system removes the file when it is closed.
    FILE *pLog = std::tmpfile();
    QVERIFY(pLog);
    FILE *pPreviousLog = std::exchange(g_pLogFile, bLogged ? pLog : nullptr);
    const bool bPreviousQuiet = std::exchange(g_bLogQuiet, !bLogged);
    // QVERIFY and QCOMPARE return from the function on failure, so the globals are put back by a
    // guard. It is declared before the translator and runs after that is gone. The pointer is
    // restored before fclose, so g_pLogFile never points to a closed file.
    const auto restore = qScopeGuard([&] {
        g_pLogFile = pPreviousLog;
        g_bLogQuiet = bPreviousQuiet;
        std::fclose(pLog);
    });
    TraceCapture trace;
    RecordingOwner owner;
    Translator translator(Translator::MODE_SCRIPT);
    translator.setOwner(&owner);
    const auto flood = [&translator] {
        for (int i = 0; i < 20000; ++i) {
            QString strText;
            int iPosition = 0;
            translator.translate(fromHex("0142"), strText, iPosition);
        }
    };
    flood();
    QVERIFY(translator.createProtocol(QStringLiteral("a"), QStringLiteral("0")));
    QVERIFY(translator.createProtocol(QStringLiteral("b"), QStringLiteral("1")));
    flood();
    translator.clear();
    flood();
    // The filter takes in lines of other Translator methods as well. The three floods pass 60000
    // frames, and even one line too many fails the comparison.
    QCOMPARE(trace.linesContaining(QStringLiteral("Translator::")), lSaid);
    QVERIFY(owner.m_lTraces.isEmpty());
}

void TestTranslatorModel::signalOffsetBehindFrame()
{
    RecordingOwner owner;
    Translator translator;
    translator.setOwner(&owner);
    ByteSignal *pSignal = new ByteSignal(&translator, QStringLiteral("s"), 2);
    const QByteArray aFrame(10, '\0');
    QString strText;
    int iPos = 8;
    // The qualified name calls the base class directly and goes round an override in ByteSignal,
    // so only the handling of the offset runs. 8 + 2 = 10 equals the size of the frame: the end
    // itself is still a valid position.
    QVERIFY(pSignal->TranslatorSignal::translate(aFrame, strText, iPos));
    QCOMPARE(iPos, 10);
    iPos = 9;
    // 9 + 2 = 11 is behind the ten bytes. The call fails, writes one trace and leaves the position
    // at 9 instead of half moved.
    QVERIFY(!pSignal->TranslatorSignal::translate(aFrame, strText, iPos));
    QCOMPARE(iPos, 9);
    QCOMPARE(owner.m_lTraces.size(), 1);
    // TX of the base: the offset's zero bytes.
    ByteSignal *pSpace = new ByteSignal(&translator, QStringLiteral("space"), 3);
    QByteArray aBytes;
    QVERIFY(pSpace->TranslatorSignal::translate(aBytes));
    QCOMPARE(aBytes, QByteArray(3, '\0'));
}

void TestTranslatorModel::callbackAtPositionZero()
{
    RecordingOwner owner;
    Translator translator(Translator::MODE_SCRIPT);
    translator.setOwner(&owner);
    TranslatorProtocol *pProtocol = translator.createProtocol(QStringLiteral("p"), QStringLiteral("0"));
    TranslatorMessage *pMessage = translator.createMessage(QStringLiteral("Empty"), qulonglong(1));
    pMessage->setCallback(QStringLiteral("onEmpty"));
    QVERIFY(pProtocol->append(pMessage));
    QString strText;
    int iPosition = 0;
    // Nothing read: no text, result 0, but the callback has run.
    QCOMPARE(translator.translate(fromHex("01"), strText, iPosition), 0);
    QVERIFY(strText.isEmpty());
    // Result 0 is also what a refused frame returns, so the recorded callback is what shows that
    // the message was found and handled.
    QCOMPARE(owner.m_lCallbacks.size(), 1);
}

void TestTranslatorModel::callbacks_data()
{
    QTest::addColumn<QStringList>("lCallback");
    QTest::addColumn<bool>("bMessage");
    QTest::addColumn<QString>("strTargetProject");
    // The length of the list picks the overload of setCallback: function alone, item and function,
    // or project, item and function. Without an item the owner is asked to run the function; with
    // one it gets a Message for that item.
    QTest::newRow("own script") << QStringList{QStringLiteral("onMsg")} << false << QString();
    QTest::newRow("target item") << QStringList{QStringLiteral("Other"), QStringLiteral("onMsg")} << true << QString();
    QTest::newRow("target item of a project")
        << QStringList{QStringLiteral("Proj"), QStringLiteral("Other"), QStringLiteral("onMsg")} << true << "Proj";
}

void TestTranslatorModel::callbacks()
{
    QFETCH(QStringList, lCallback);
    QFETCH(bool, bMessage);
    QFETCH(QString, strTargetProject);
    RecordingOwner owner;
    Translator translator(Translator::MODE_SCRIPT);
    translator.setOwner(&owner);
    TranslatorProtocol *pProtocol = translator.createProtocol(QStringLiteral("p"), QStringLiteral("0"));
    TranslatorMessage *pMessage = translator.createMessage(QStringLiteral("Msg"), qulonglong(1));
    QVERIFY(pMessage->append(new ByteSignal(&translator, QStringLiteral("v"))));
    if (lCallback.size() == 1)
        pMessage->setCallback(lCallback.at(0));
    else if (lCallback.size() == 2)
        pMessage->setCallback(lCallback.at(0), lCallback.at(1));
    else
        pMessage->setCallback(lCallback.at(0), lCallback.at(1), lCallback.at(2));
    QVERIFY(pProtocol->append(pMessage));
    QString strText;
    int iPosition = 0;
    // With offset 0 the signal reads byte 0, the same byte that holds the id. Reading ends at 1
    // and byte 07 is left alone.
    QCOMPARE(translator.translate(fromHex("0107"), strText, iPosition), 1);
    QCOMPARE(strText, QStringLiteral("Msg,v=01"));

    // The handle is how the receiver learns which message was meant: as the argument hMessage in a
    // direct callback, or behind pMessage= in the metadata of a Message.
    const QString strHandle = Translator::getMessageHandle(pMessage);
    if (bMessage) {
        QCOMPARE(owner.m_lCallbacks.size(), 0);
        QCOMPARE(owner.m_lMessages.size(), 1);
        const Message &mMsg = owner.m_lMessages.at(0);
        QCOMPARE(mMsg.m_strSource, QStringLiteral("Translator1"));
        QCOMPARE(mMsg.m_strTarget, QStringLiteral("Other"));
        QCOMPARE(mMsg.m_strTargetProject, strTargetProject);
        QCOMPARE(mMsg.m_strPayload, QStringLiteral("onMsg"));
        QCOMPARE(mMsg.m_strMetadata, QStringLiteral("script,translatorcallback,pMessage=") + strHandle);
        QVERIFY(mMsg.m_tTimestamp.isValid());
    } else {
        QCOMPARE(owner.m_lMessages.size(), 0);
        QCOMPARE(owner.m_lCallbacks.size(), 1);
        const RecordingOwner::Callback &callback = owner.m_lCallbacks.at(0);
        QCOMPARE(callback.strCaller, QStringLiteral("Translator1"));
        QCOMPARE(callback.strCallback, QStringLiteral("onMsg"));
        QCOMPARE(callback.lArgs, QStringList{strHandle});
        QCOMPARE(callback.lArgNames, QStringList{QStringLiteral("hMessage")});
        QVERIFY(callback.bTrace);
    }
    // Without an owner the callback goes nowhere.
    translator.setOwner(nullptr);
    // The translation itself must not depend on an owner; only the report is dropped.
    QVERIFY(translator.translate(fromHex("0107"), strText, iPosition) > 0);
}

// A message belongs to one protocol at most. The second append succeeds but files a copy, so
// changes made to the original afterwards through pMessage are not made to the object the second
// protocol holds.
void TestTranslatorModel::appendToSecondProtocolFilesClone()
{
    Translator translator(Translator::MODE_SCRIPT);
    TranslatorProtocol *pFirst = translator.createProtocol(QStringLiteral("first"), QStringLiteral("0"));
    TranslatorProtocol *pSecond = translator.createProtocol(QStringLiteral("second"), QStringLiteral("1"));
    TranslatorMessage *pMessage = translator.createMessage(QStringLiteral("Msg"), QStringLiteral("0A"));
    QVERIFY(pMessage->append(new ByteSignal(&translator, QStringLiteral("v"))));
    pMessage->setCallback(QStringLiteral("Proj"), QStringLiteral("Item"), QStringLiteral("onMsg"));
    pMessage->setLittleEndian();
    QVERIFY(pFirst->append(pMessage));
    QVERIFY(pSecond->append(pMessage));

    TranslatorMessage *pClone = pSecond->getMessageById(QStringLiteral("0a"));
    QVERIFY(pClone);
    QVERIFY(pClone != pMessage);
    QCOMPARE(pClone->getProtocol(), pSecond);
    QCOMPARE(pMessage->getProtocol(), pFirst);
    QCOMPARE(pClone->getName(), QStringLiteral("Msg"));
    // The copy takes the callback's function name along, but not the item and the project.
    QCOMPARE(pClone->getCallback(), QStringLiteral("onMsg"));
    QVERIFY(pClone->getCallbackTarget().isEmpty());
    QVERIFY(pClone->getCallbackProject().isEmpty());
    QVERIFY(pClone->isLittleEndian());
    // Its signals are clones too, and it is not one of the messages scripts made.
    QVERIFY(pClone->getSignal(0u) && pClone->getSignal(0u) != pMessage->getSignal(0u));
    QCOMPARE(pClone->getSignal(0u)->getMessage(), pClone);
    QVERIFY(!translator.getMessages().contains(pClone));
}

void TestTranslatorModel::appendRefusals()
{
    RecordingOwner owner;
    Translator translator(Translator::MODE_SCRIPT);
    translator.setOwner(&owner);
    TranslatorProtocol *pProtocol = translator.createProtocol(QStringLiteral("p"), QStringLiteral("0"));
    QVERIFY(!pProtocol->append(nullptr));
    // A null message is traced even at level 0, unlike the duplicates below.
    QCOMPARE(owner.m_lTraces, QStringList{QStringLiteral("TranslatorProtocol::append: Protocol p: Invalid message!")});

    QVERIFY(pProtocol->append(translator.createMessage(QStringLiteral("A"), QStringLiteral("0a"))));
    QVERIFY(pProtocol->append(translator.createMessage(QStringLiteral("P"), QStringLiteral("x")), QStringLiteral("f")));
    // Duplicates: silent at level 0, traced above it.
    QVERIFY(!pProtocol->append(translator.createMessage(QStringLiteral("B"), QStringLiteral("0A"))));
    // An append with a pattern is checked twice over: here the id and the pattern are new but the
    // name P is taken, and in the next line the name is new but the id 0a is taken. Both are
    // refused.
    QVERIFY(!pProtocol->append(translator.createMessage(QStringLiteral("P"), QStringLiteral("y")), QStringLiteral("e")));
    QVERIFY(!pProtocol->append(translator.createMessage(QStringLiteral("C"), QStringLiteral("0a")), QStringLiteral("d")));
    QCOMPARE(owner.m_lTraces.size(), 1);
    translator.setVerbose(1);
    QVERIFY(!pProtocol->append(translator.createMessage(QStringLiteral("B"), QStringLiteral("0A"))));
    // The trace quotes the id as the caller wrote it, 0A, not as it was stored first.
    QCOMPARE(owner.m_lTraces.last(), QStringLiteral("TranslatorProtocol::append: Protocol p already contains messageId 0A!"));
}

void TestTranslatorModel::signalAppendAndClone()
{
    RecordingOwner owner;
    Translator translator(Translator::MODE_SCRIPT);
    translator.setOwner(&owner);
    translator.setVerbose(1);
    TranslatorMessage *pFirst = translator.createMessage(QStringLiteral("First"), qulonglong(1));
    TranslatorMessage *pSecond = translator.createMessage(QStringLiteral("Second"), qulonglong(2));
    ByteSignal *pSignal = new ByteSignal(&translator, QStringLiteral("v"), 2);
    pSignal->setLittleEndian()->suppress();

    QVERIFY(!pFirst->append(nullptr));
    // append returns the message itself, so calls can be chained, and null when it refuses. Taking
    // the signal in also sets the signal's message.
    QCOMPARE(pFirst->append(pSignal), pFirst);
    QCOMPARE(pSignal->getMessage(), pFirst);
    QVERIFY(!pFirst->append(new ByteSignal(&translator, QStringLiteral("v"))));
    QCOMPARE(owner.m_lTraces.last(),
             QStringLiteral("TranslatorMessage::append: A signal with that name is already part of Message First: v"));

    // A signal of another message goes in as a clone with the same settings.
    QCOMPARE(pSecond->append(pSignal), pSecond);
    TranslatorSignal *pClone = pSecond->getSignal(QStringLiteral("v"));
    QVERIFY(pClone && pClone != pSignal);
    QCOMPARE(pClone->getMessage(), pSecond);
    QCOMPARE(pClone->getOffset(), 2u);
    QVERIFY(pClone->isLittleEndian());
    QVERIFY(pClone->isSuppressed());
    // The index is one behind the single signal: the lookup gives null and does not read past the
    // list.
    QVERIFY(!pSecond->getSignal(1u));

    // CAN signals cannot be cloned: the second append fails.
    auto *pCan = new TranslatorSignalCan(&translator, QStringLiteral("can"), false, 0, 8);
    QVERIFY(pFirst->append(pCan));
    QVERIFY(!pSecond->append(pCan));
    // The failed append leaves the message as it was, with the clone of v as its only signal.
    QCOMPARE(pSecond->getSignals().size(), 1);
}

void TestTranslatorModel::byteOrderOfPresentSignals()
{
    Translator translator;
    TranslatorMessage *pMessage = translator.createMessage(QStringLiteral("M"), qulonglong(1));
    ByteSignal *pBefore = new ByteSignal(&translator, QStringLiteral("before"));
    QVERIFY(pMessage->append(pBefore));
    // The call passes the byte order on to the signals present now and does not act on later ones.
    // Code that wants the whole message little-endian has to append its signals first or set the
    // order on the later ones itself.
    QCOMPARE(pMessage->setLittleEndian(), pMessage);
    ByteSignal *pAfter = new ByteSignal(&translator, QStringLiteral("after"));
    QVERIFY(pMessage->append(pAfter));
    QVERIFY(pMessage->isLittleEndian());
    QVERIFY(pBefore->isLittleEndian());
    QVERIFY(pAfter->isBigEndian());
}

void TestTranslatorModel::txAndSend()
{
    RecordingOwner owner;
    Translator translator(Translator::MODE_SCRIPT);
    translator.setOwner(&owner);
    translator.setVerbose(1);
    TranslatorProtocol *pProtocol = translator.createProtocol(QStringLiteral("p"), QStringLiteral("0"));
    TranslatorMessage *pMessage = translator.createMessage(QStringLiteral("Msg"), qulonglong(1));
    ByteSignal *pA = new ByteSignal(&translator, QStringLiteral("a"));
    ByteSignal *pB = new ByteSignal(&translator, QStringLiteral("b"), 1);
    QVERIFY(pMessage->append(pA));
    QVERIFY(pMessage->append(pB));

    // Not in a protocol: nothing is sent.
    pA->setValue(QJSValue(0xab));
    pB->setValue(QJSValue(0x0c));
    pMessage->send(QStringLiteral("Dev"));
    QVERIFY(owner.m_lSends.isEmpty());
    // Encoding needs no protocol, only sending does. The three bytes are AB for a, a zero for the
    // offset of b, and 0C for b.
    QCOMPARE(pMessage->translate(), 3);

    QVERIFY(pProtocol->append(pMessage));
    pMessage->send(QStringLiteral("Dev"));
    pMessage->send(QStringLiteral("Dev"), QStringLiteral("meta"));
    pMessage->send(QStringLiteral("Proj"), QStringLiteral("Dev"), QStringLiteral("meta"));
    QCOMPARE(owner.m_lSends.size(), 3);
    // The owner receives the bytes as upper-case hex text. The project is given only in the form
    // with three arguments, where it comes before the target.
    QCOMPARE(owner.m_lSends.at(0).strPayload, QStringLiteral("AB000C"));
    QCOMPARE(owner.m_lSends.at(0).strTarget, QStringLiteral("Dev"));
    QCOMPARE(owner.m_lSends.at(1).strMetadata, QStringLiteral("meta"));
    QCOMPARE(owner.m_lSends.at(2).strProject, QStringLiteral("Proj"));

    // A signal without a value to send stops TX: nothing goes out.
    QVERIFY(pMessage->append(new ByteSignal(&translator, QStringLiteral("unset"))));
    pMessage->send(QStringLiteral("Dev"));
    QCOMPARE(owner.m_lSends.size(), 3);
    // Signals a and b could still be encoded, but one failing signal makes the whole result 0, so
    // no partial frame is sent.
    QCOMPARE(pMessage->translate(), 0);
    QCOMPARE(owner.m_lTraces.last(),
             QStringLiteral("TranslatorMessage::translate: Message Msg, translation of signal failed: unset"));

    // copyValues takes the received values over.
    QByteArray aFrame = fromHex("01112233");
    QString strText;
    int iPosition = 0;
    QVERIFY(translator.translate(aFrame, strText, iPosition) > 0);
    QCOMPARE(strText, QStringLiteral("Msg,a=01,b=22,unset=33"));
    // Until here the received values are kept apart from those to be sent. The copy also gives
    // unset a value, which lets the encoding succeed again.
    pMessage->copyValues();
    QByteArray aBytes;
    QCOMPARE(pMessage->translate(aBytes), 4);
    // Byte 11 was skipped by the offset of b and belongs to no signal. It is not remembered, so
    // the frame goes out with 00 in its place: 01 00 22 33.
    QCOMPARE(aBytes, fromHex("01002233"));
}

void TestTranslatorModel::protocolNames()
{
    RecordingOwner owner;
    Translator translator;
    translator.setOwner(&owner);
    QVERIFY(translator.createProtocol(QStringLiteral("P"), QStringLiteral("0")));
    // The name alone decides; another offset and other positions do not make it a new protocol. P
    // and p are two names, as the next line shows.
    QVERIFY(!translator.createProtocol(QStringLiteral("P"), 2, QStringLiteral("1")));
    QVERIFY(translator.createProtocol(QStringLiteral("p"), QStringLiteral("0")));
    QCOMPARE(owner.m_lTraces, QStringList{QStringLiteral("A protocol \"P\" already exists!")});
    // A missing protocol gives null and no trace at level 0, while the duplicate above was traced
    // there. At level 2 the same lookup is traced.
    QVERIFY(!translator.getProtocol(QStringLiteral("q")));
    QCOMPARE(owner.m_lTraces.size(), 1);
    translator.setVerbose(2);
    QVERIFY(!translator.getProtocol(QStringLiteral("q")));
    QCOMPARE(owner.m_lTraces.last(), QStringLiteral("Protocol \"q\" could not be found!"));
    QCOMPARE(translator.getProtocol(QStringLiteral("p"))->getName(), QStringLiteral("p"));
    // The kind: a script claims an empty translator only.
    QVERIFY(translator.openScriptFile(QString()));
    QCOMPARE(translator.getMode(), Translator::MODE_SCRIPT);
    Translator can(Translator::MODE_CAN);
    QVERIFY(!can.openScriptFile(QStringLiteral("x.js")));
    QCOMPARE(can.getMode(), Translator::MODE_CAN);
}

void TestTranslatorModel::clearReleasesEveryObject()
{
    QTemporaryDir dir;
    // The file is opened a second time after clear(), so the directory has to live until the end
    // of the test. The number behind BO_ is the decimal id that the lookup by 100 uses.
    const QString strDbc = writeTextFile(dir, QStringLiteral("a.dbc"),
                                         "BO_ 100 Engine: 8 ECU\n SG_ Speed : 0|16@1+ (1,0) [0|0] \"\" X\n");
    RecordingOwner owner;
    Translator translator(Translator::MODE_CAN);
    QVERIFY(translator.openCanDbcFile(strDbc));
    // A QPointer becomes null when its object is destroyed, which lets the test ask about deleted
    // objects without touching their memory.
    QPointer<TranslatorMessage> pCatalog = translator.getMessageByNumericId(100);
    QVERIFY(pCatalog);
    QPointer<TranslatorSignal> pCatalogSignal = pCatalog->getSignal(0u);
    QPointer<TranslatorProtocol> pFirst = translator.createProtocol(QStringLiteral("a"), QStringLiteral("0"));
    QPointer<TranslatorProtocol> pSecond = translator.createProtocol(QStringLiteral("b"), QStringLiteral("0"));
    QPointer<TranslatorMessage> pMessage = translator.createMessage(QStringLiteral("M"), qulonglong(1));
    QPointer<TranslatorSignal> pSignal = new ByteSignal(&translator, QStringLiteral("s"));
    QVERIFY(pMessage->append(pSignal));
    QVERIFY(pFirst->append(pMessage));
    QVERIFY(pSecond->append(pMessage));
    // The message is already in the first protocol, so the second one holds a clone with signals
    // of its own. These have to be released too.
    QPointer<TranslatorMessage> pClone = pSecond->getMessageById(QStringLiteral("01"));
    QPointer<TranslatorSignal> pClonedSignal = pClone->getSignal(0u);
    // This clone is in no protocol, so it cannot be released by way of one; the translator itself
    // has to know about it.
    QPointer<TranslatorMessage> pScriptClone = pMessage->clone();
    translator.setVerbose(1);
    translator.setOwner(&owner);

    // No events are processed between this call and the checks, so the objects must be deleted at
    // once and not by deleteLater().
    translator.clear();
    for (QObject *pObject : std::initializer_list<QObject *>{pCatalog, pCatalogSignal, pFirst, pSecond, pMessage,
                                                              pSignal, pClone, pClonedSignal, pScriptClone})
        QVERIFY(!pObject);
    QVERIFY(translator.getProtocols().isEmpty());
    QVERIFY(translator.getNumericIdTable().isEmpty());
    QVERIFY(translator.getSignals().isEmpty());
    // Kind, verbose level and owner stay: the translator is refilled with its kind only.
    QCOMPARE(translator.getMode(), Translator::MODE_CAN);
    QCOMPARE(translator.getVerboseLevel(), 1);
    QCOMPARE(translator.getOwner(), &owner);
    QVERIFY(!translator.openScriptFile(QString()));
    QVERIFY(translator.openCanDbcFile(strDbc));
    QVERIFY(translator.getMessageByNumericId(100));

    Translator script;
    QVERIFY(script.openScriptFile(QString()));
    script.clear();
    QCOMPARE(script.getMode(), Translator::MODE_SCRIPT);
    // Even with nothing loaded, a cleared script translator refuses a CAN catalog, because its
    // kind has survived clear().
    QVERIFY(!script.openCanDbcFile(strDbc));
    QCOMPARE(script.getMode(), Translator::MODE_SCRIPT);
}

void TestTranslatorModel::objectsInScriptStayOwnedByProgram()
{
    Translator translator;
    QJSEngine engine;
    // The engine takes over an object without a parent unless its ownership was set before. The
    // translator is a local variable here, so a delete by the garbage collector would hit the
    // stack. It is declared before the engine and thus destroyed after it.
    engine.globalObject().setProperty(QStringLiteral("tr"), engine.newQObject(&translator));
    // The script returns one text that proves several steps at once. The message has the number
    // 0x2a13, and the append of Dup with the text 2A13 has to give null, so a number and a text
    // can collide as ids.
    const QJSValue result = engine.evaluate(QStringLiteral(
        "tr.openScriptFile('');"
        "var p = tr.createProtocol('P', 1, '0-1');"
        "var m = tr.createMessage('Speed', 0x2a13);"
        "m.setCallback('other', 'onSpeed').setLittleEndian();"
        "var clone = m.clone();"
        "p.append(m) !== null && p.append(tr.createMessage('Dup', '2A13')) === null"
        "  ? p.getMessageById('2A13').getName() + ',' + tr.getProtocol('P').getName() + ','"
        "    + m.isLittleEndian() + ',' + clone.getName() : 'append failed';"));
    QVERIFY2(!result.isError(), qPrintable(result.toString()));
    QCOMPARE(result.toString(), QStringLiteral("Speed,P,true,Speed"));
    // With the script's references gone, only the ownership keeps the objects alive. The engine
    // deletes collected objects through deleteLater(), and no event loop runs here, so the
    // deferred deletes are sent by hand to make a wrong ownership visible.
    engine.evaluate(QStringLiteral("p = null; m = null; clone = null;"));
    engine.collectGarbage();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(translator.getProtocols().size(), 1);
    TranslatorMessage *pMessage = translator.getProtocols().at(0)->getMessageById(QStringLiteral("2a13"));
    QVERIFY(pMessage);
    QCOMPARE(QJSEngine::objectOwnership(pMessage), QJSEngine::CppOwnership);
    QCOMPARE(QJSEngine::objectOwnership(translator.getProtocols().at(0)), QJSEngine::CppOwnership);
    QCOMPARE(QJSEngine::objectOwnership(&translator), QJSEngine::CppOwnership);
    QString strText;
    int iPosition = 0;
    // With offset 1 the positions 0-1 are bytes 1 and 2, giving 2a13. The message has no signals,
    // so the position stays at the offset and the result is 1, not 0.
    QCOMPARE(translator.translate(fromHex("002a13"), strText, iPosition), 1);
    QCOMPARE(strText, QStringLiteral("Speed"));
}

void TestTranslatorModel::tolvanComItemText_data()
{
    QTest::addColumn<QString>("strTranslated");
    QTest::addColumn<QString>("strExpected");
    // Only the name, up to the first comma, is taken apart: Blk.Fkt.Status becomes Blk, then the
    // given 01, then Fkt and Status. Dots behind that comma belong to values and must stay.
    QTest::newRow("decimal point of a value kept")
        << "Blk.Fkt.Status,Speed=1.5" << "Blk,01,Fkt,Status,Speed=1.5";
    QTest::newRow("stream texts keep their dots")
        << "Amp.Data.Status,S={3.0A0B0C},C={7.\"abc\".010203}"
        << "Amp,01,Data,Status,S={3.0A0B0C},C={7.\"abc\".010203}";
    QTest::newRow("name without signals") << "Amp.FktIDs.Get" << "Amp,01,FktIDs,Get";
    QTest::newRow("name of four pieces") << "A.B.C.D,x=1" << "A,01,B,C,D,x=1";
    // Two pieces are too few for the split, so the text comes back as it was, without the 01.
    QTest::newRow("name of two pieces unchanged") << "A.B,x=1.5" << "A.B,x=1.5";
}

void TestTranslatorModel::tolvanComItemText()
{
    QFETCH(QString, strTranslated);
    QFETCH(QString, strExpected);
    QCOMPARE(Translator::tolvanComItemText(strTranslated, QStringLiteral("01")), strExpected);
}

// Creates a QCoreApplication without a GUI, which the posted events in the script test need. The
// moc file is included behind it because a class with Q_OBJECT is defined in this source file and
// not in a header.
QTEST_GUILESS_MAIN(TestTranslatorModel)
#include "tst_translatormodel.moc"
