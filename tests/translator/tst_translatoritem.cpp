// The translator item in a configuration view: Source -> Tr -> Sink, Source and Sink
// recording items. Catalogs loaded on start and forgotten on stop, the frames each
// kind translates or passes on, the script seeing an untranslated message once, the
// window's tree of the loaded catalog, and the configure dialog.

#include "translator/childwindowtranslatorobject.h"
#include "translator/configitemtranslatorobject.h"
#include "translator/configuretranslatorobject.h"
#include "translator/registertranslator.h"

#include "catalogfiles.h"
#include "common/chooseranswers.h"
#include "common/deadline.h"
#include "common/msgboxanswers.h"
#include "common/recordingitem.h"
#include "common/screenshots.h"
#include "common/tempappdir.h"
#include "common/urlrecorder.h"
#include "configview/subwindow.h"
#include "configview/windowtitle.h"
#include "core/settings.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// Messages 01 (A) and 02 (B, with a struct); the script's processMessage answers
// true for payloads beginning with "ee" and says each time it was asked.
const char s_szScript[] = R"(
var proto = tr.createProtocol("P", "0");
var a = tr.createMessage("A", 0x01);
a.append(tr.createUint8("id"));
proto.append(a);
var b = tr.createMessage("B", 0x02);
b.append(tr.createUint8("id"));
var s = tr.createStruct("s");
s.append(tr.createUint8("x"));
b.append(s);
proto.append(b);
function processMessage(t, source, payload, metadata) {
    so.sendMessage("seen " + payload);
    return payload.indexOf("ee") == 0;
}
)";

// Makes the project text for the three linked items. The translator's own group stands last, so
// baGroup is simply appended and must consist of whole "key=value" lines; an empty one means no
// catalog.
QByteArray chainProject(const QByteArray &baGroup)
{
    return "[ConfigItem1]\nItemType=TerminalObject\nTitle=Source\nItemName=Terminal1\nTargetItem=ConfigItem2\n"
           "[ConfigItem2]\nItemType=TranslatorObject\nTitle=Tr\nItemName=TranslatorObject1\nTargetItem=ConfigItem3\n"
           "[ConfigItem3]\nItemType=LogViewerObject\nTitle=Sink\nItemName=LogViewer1\n"
           "[TranslatorObject1]\n" +
           baGroup;
}

// Finds the first translator item of the view, or null when there is none; the test projects hold
// one each.
ConfigItemTranslatorObject *translatorItem(const ProjectFixture &fixture)
{
    for (ConfigItem *pItem : std::as_const(fixture.view()->m_lConfigItems)) {
        if (auto *pTr = qobject_cast<ConfigItemTranslatorObject *>(pItem))
            return pTr;
    }
    return nullptr;
}

bool writeFile(const QString &strPath, const QByteArray &baContent)
{
    QFile file(strPath);
    return file.open(QIODevice::WriteOnly) && file.write(baContent) == baContent.size();
}

// "payload | metadata" of what reached the sink, trace lines left out.
QStringList arrived(const ProjectFixture &fixture)
{
    // The list is built anew from the sink at each call, so it can be polled while messages are
    // still coming in. Order is kept, which lets a test compare the exact sequence.
    QStringList l;
    for (const Message &m : std::as_const(fixture.item(QStringLiteral("Sink"))->m_lMessages)) {
        if (!m.m_strMetadata.startsWith(QLatin1String("trace")))
            l << m.m_strPayload + QStringLiteral(" | ") + m.m_strMetadata;
    }
    return l;
}

// The tree as text: each entry's first column, children in parentheses.
QString treeText(QTreeWidgetItem *pItem)
{
    // An entry without children gives its bare text, others recurse: protocol P with message A(id)
    // and message B, whose struct s holds x, reads P(A(id),B(id,s(x))).
    QString str = pItem->text(0);
    if (pItem->childCount() == 0)
        return str;
    QStringList l;
    for (int i = 0; i < pItem->childCount(); ++i)
        l << treeText(pItem->child(i));
    return str + QLatin1Char('(') + l.join(QLatin1Char(',')) + QLatin1Char(')');
}

QString treeText(QTreeWidget *pTree)
{
    QStringList l;
    // Top-level entries are separated by semicolons, and an empty tree gives an empty string,
    // which is how the tests recognise a cleared one.
    for (int i = 0; i < pTree->topLevelItemCount(); ++i)
        l << treeText(pTree->topLevelItem(i));
    return l.join(QLatin1Char(';'));
}

Message textMessage(const QString &strPayload)
{
    // The metadata "old" is a marker: in the expected lists it tells a message that was passed on
    // from one the translator wrote itself.
    return Message(QStringLiteral("Dev"), QString(), QDateTime::currentDateTime(), strPayload, QStringLiteral("old"));
}

} // namespace

// Each test builds a project of its own and drives the item through startDevice(),
// receiveMessage() and stopDevice(). Catalogs load on start, so a catalog file has to be written
// into the fixture's directory before that call.
class TestTranslatorItem : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void frames_data();
    void frames();
    void everyCombinationOfCatalogs_data();
    void everyCombinationOfCatalogs();
    void bytesFromCanDevice_data();
    void bytesFromCanDevice();
    void bytesToScript_data();
    void bytesToScript();
    void treeOfTheLoadedCatalog();
    void treeOfACatalogLoadedBeforeTheWindow();
    void catalogOfAnotherKindAfterStopIsRefused();
    void catalogWarningShowsTheTitleBounded();
    void dialog();
    void callbackTranslatingItsOwnFrame();

private:
    TempAppDir *m_pAppDir = nullptr;
};

// Runs once before the tests. The item types have to be registered before a fixture can create
// items from the ItemType names in a project.
void TestTranslatorItem::initTestCase()
{
    RecordingItem::registerAll();
    registerTranslator();
    m_pAppDir = new TempAppDir;
}

void TestTranslatorItem::cleanupTestCase()
{
    delete m_pAppDir;
}

void TestTranslatorItem::frames_data()
{
    QTest::addColumn<QString>("strKey");
    QTest::addColumn<QByteArray>("baCatalog");
    QTest::addColumn<QStringList>("lSent");
    QTest::addColumn<QStringList>("lExpected");

    QTest::newRow("no catalog: passed on once") << QString() << QByteArray() << QStringList{"0102"}
                                                << QStringList{"0102 | old"};
    // The first frame reads as id 00000100, length 03, data 34 12 01. The second has an id the
    // database lacks: its payload stays and its metadata gains the frame's parts in front of the
    // old text. The third claims three data bytes but has one, so it is not treated as a frame and
    // keeps its metadata unchanged.
    QTest::newRow("CAN: translated, unknown relabelled, bad length passed on once")
        << "CanFileName" << QByteArray(s_szCanDatabase) << QStringList{"0000010003341201", "0000080001aa", "0000010003ff"}
        << QStringList{"Speed,Value=3412,Flag=01 | CAN, canID=00000100, PayloadLength=0003, Payload=341201",
                       "0000080001aa | CAN, canID=00000800, PayloadLength=0001, Payload=aa, old",
                       "0000010003ff | old"};
    // The length byte is right in these four frames, so they count as CAN frames and are labelled.
    // Zero, one or two data bytes are too few for the signals, and 80000100 has bit 31 set, which
    // makes it another id than 00000100.
    QTest::newRow("CAN: frames shorter than the signals and 29-bit ids of standard messages passed on")
        << "CanFileName" << QByteArray(s_szCanDatabase)
        << QStringList{"0000010000", "000001000134", "00000100023412", "8000010003341201"}
        << QStringList{"0000010000 | CAN, canID=00000100, PayloadLength=0000, Payload=, old",
                       "000001000134 | CAN, canID=00000100, PayloadLength=0001, Payload=34, old",
                       "00000100023412 | CAN, canID=00000100, PayloadLength=0002, Payload=3412, old",
                       "8000010003341201 | CAN, canID=80000100, PayloadLength=0003, Payload=341201, old"};
    QTest::newRow("TolvanCom: dots inside values stay")
        << "ZemaComFileName" << QByteArray(s_szTolvanComStreamCatalog)
        << QStringList{"000003000100020a0001000e0c0200aabb"}
        << QStringList{"SrcAddr=0001,TgtAddr=0002,Amp,0001,Data,Status,Data={2.AABB} | zemaCom, MessageType=03, "
                       "Source=0001, Target=0002, FBlockID=0a, InstID=0001, FuncID=000e, OpType=0c, "
                       "PayloadLength=0004, Payload=0200aabb"};
    // The payload holds the same valid 15-byte frame three times. It is neither split nor
    // translated in part, but passed on as one message.
    QTest::newRow("TolvanCom: three frames are passed on, unknown type too")
        << "ZemaComFileName" << QByteArray(s_szTolvanComCatalog)
        << QStringList{"000003000100020a0001000c0c01f4000003000100020a0001000c0c01f4000003000100020a0001000c0c01f4",
                       "000001"}
        << QStringList{"000003000100020a0001000c0c01f4000003000100020a0001000c0c01f4000003000100020a0001000c0c01f4"
                       " | old",
                       "000001 | old"};
    // The bytes are consumed from the left: 01 is A, 01 is A again, 02 03 is B with x = 3, and 05
    // fits no message. The script then gets the whole payload, not just the remaining 05.
    QTest::newRow("script: three messages in one payload, the rest to the script")
        << "ScriptFileName" << QByteArray(s_szScript) << QStringList{"0101020305"}
        << QStringList{"A,id=1 | userMsg", "A,id=1 | userMsg", "B,id=2,s(x=3) | userMsg", "seen 0101020305 | "};
    // For 01ee the script sees a payload that begins with 01 and answers false, yet no passed-on
    // line is expected, since part of it has already been translated. For ee01 nothing is
    // translated, and the answer true keeps the message from going on.
    QTest::newRow("script: an untranslated rest asks the script once, true ends it")
        << "ScriptFileName" << QByteArray(s_szScript) << QStringList{"01ee", "ee01"}
        << QStringList{"A,id=1 | userMsg", "seen 01ee | ", "seen ee01 | "};
    // The script's own message comes last although it was asked first, because script messages
    // arrive a turn later. The empty payload is passed on without a question to the script.
    QTest::newRow("script: asked once, false passes the message on once")
        << "ScriptFileName" << QByteArray(s_szScript) << QStringList{"7701", ""}
        << QStringList{"7701 | old", " | old", "seen 7701 | "};
}

void TestTranslatorItem::frames()
{
    QFETCH(QString, strKey);
    QFETCH(QByteArray, baCatalog);
    QFETCH(QStringList, lSent);
    QFETCH(QStringList, lExpected);
    QByteArray baGroup;
    // The fixture's project names the catalog by a bare file name, which is looked up in the
    // project's directory.
    if (!strKey.isEmpty())
        baGroup = strKey.toLatin1() + "=catalog.txt\n";
    ProjectFixture fixture(chainProject(baGroup));
    if (!strKey.isEmpty())
        QVERIFY(writeFile(fixture.dirPath() + QStringLiteral("/catalog.txt"), baCatalog));
    // Without the links from TargetItem nothing the translator sends would reach the sink.
    fixture.view()->connectConfigItems();
    ConfigItemTranslatorObject *pItem = translatorItem(fixture);
    QVERIFY(pItem);
    QVERIFY(pItem->window());
    pItem->startDevice();
    for (const QString &strSent : std::as_const(lSent))
        pItem->receiveMessage(textMessage(strSent));
    // Script messages arrive one event-loop turn later, all in the same turn.
    NORVEX_TRY_VERIFY(arrived(fixture).size() >= lExpected.size());
    // The wait above ends as soon as enough messages are there. This extra turn lets surplus ones
    // arrive too, so that a message sent twice makes the exact comparison fail.
    QCoreApplication::processEvents();
    QVERIFY2(arrived(fixture) == lExpected, qPrintable(arrived(fixture).join(QLatin1Char('\n'))));
    pItem->stopDevice();
}

void TestTranslatorItem::everyCombinationOfCatalogs_data()
{
    QTest::addColumn<QString>("strSet"); // Z TolvanCom, C CAN, M MOST, S script
    QTest::addColumn<int>("iMode");
    QTest::addColumn<QStringList>("lExpected");

    // A TolvanCom frame, a CAN frame and a frame of the script's protocol, each sent once.
    const QString z = QStringLiteral("000003000100020a0001000c0c01f4");
    const QString c = QStringLiteral("0000010003341201");
    const QString s = QStringLiteral("0107");
    const QString zTranslated = QStringLiteral("SrcAddr=0001,TgtAddr=0002,Amp,0001,Vol,Status,Level=01f4 | zemaCom, "
                                               "MessageType=03, Source=0001, Target=0002, FBlockID=0a, InstID=0001, "
                                               "FuncID=000c, OpType=0c, PayloadLength=0002, Payload=01f4");
    const QString cTranslated =
        QStringLiteral("Speed,Value=3412,Flag=01 | CAN, canID=00000100, PayloadLength=0003, Payload=341201");
    // Both helpers build the text in the form arrived() gives: a passed-on frame keeps "old",
    // while a report of the script has empty metadata and so ends in a blank.
    auto passed = [](const QString &strFrame) -> QString { return strFrame + QStringLiteral(" | old"); };
    auto seen = [](const QString &strFrame) -> QString {
        return QStringLiteral("seen ") + strFrame + QStringLiteral(" | ");
    };
    // Translated TolvanCom frames only; the script, when set, is loaded but asked nothing.
    const QStringList lTolvanCom{zTranslated, passed(c), passed(s)};
    // The frames in the order they are sent, each unchanged.
    const QStringList lNone{passed(z), passed(c), passed(s)};
    // As a CAN frame z would have id 00000300 and length 01 with ten bytes behind it, so it does
    // not fit and is passed on unlabelled. 0107 is shorter than an id; its digits are shown as the
    // id, with no data.
    const QStringList lCan{passed(z), cTranslated,
                           QStringLiteral("0107 | CAN, canID=0107, PayloadLength=0000, Payload=, old")};
    // The script is asked about every frame; its protocol translates only in a script translator.
    const QStringList lScriptAsked{passed(z), passed(c), passed(s), seen(z), seen(c), seen(s)};
    const QStringList lScript{passed(z), passed(c), QStringLiteral("A,id=1 | userMsg"), seen(z), seen(c), seen(s)};

    // The expected modes show which catalog wins when several are set: TolvanCom before CAN, CAN
    // before MOST, MOST before the script. With a script next to a CAN catalog the CAN frame is
    // neither translated nor labelled, as the script is asked instead.
    QTest::newRow("none") << "" << int(Translator::MODE_NONE) << lNone;
    QTest::newRow("S") << "S" << int(Translator::MODE_SCRIPT) << lScript;
    QTest::newRow("M") << "M" << int(Translator::MODE_MOST) << lNone;
    QTest::newRow("MS") << "MS" << int(Translator::MODE_MOST) << lScriptAsked;
    QTest::newRow("C") << "C" << int(Translator::MODE_CAN) << lCan;
    QTest::newRow("CS") << "CS" << int(Translator::MODE_CAN) << lScriptAsked;
    QTest::newRow("CM") << "CM" << int(Translator::MODE_CAN) << lCan;
    QTest::newRow("CMS") << "CMS" << int(Translator::MODE_CAN) << lScriptAsked;
    // TolvanCom outranks the rest, so the eight combinations share one expectation, including
    // those with a script.
    for (const char *pszOthers : {"", "S", "M", "MS", "C", "CS", "CM", "CMS"}) {
        const QString strSet = QStringLiteral("Z") + QLatin1String(pszOthers);
        QTest::newRow(qPrintable(strSet)) << strSet << int(Translator::MODE_ZEMACOM) << lTolvanCom;
    }
}

void TestTranslatorItem::everyCombinationOfCatalogs()
{
    QFETCH(QString, strSet);
    QFETCH(int, iMode);
    QFETCH(QStringList, lExpected);

    struct Catalog
    {
        QChar cLetter;
        const char *pszKey;
        const char *pszFile;
        const char *pszContent;
    };
    // The letters match those in strSet. A new kind of catalog needs an entry here as well as rows
    // in the data function.
    const Catalog aCatalogs[] = {{'Z', "ZemaComFileName", "amp.xml", s_szTolvanComCatalog},
                                 {'C', "CanFileName", "car.dbc", s_szCanDatabase},
                                 {'M', "MostFileName", "most.xml", s_szMostVolumeCatalog},
                                 {'S', "ScriptFileName", "catalog.js", s_szScript}};
    QByteArray baGroup;
    for (const Catalog &catalog : aCatalogs) {
        // The settings key alone decides whether a catalog takes part; the four files are written
        // in any case.
        if (strSet.contains(catalog.cLetter))
            baGroup += QByteArray(catalog.pszKey) + '=' + catalog.pszFile + '\n';
    }
    ProjectFixture fixture(chainProject(baGroup));
    for (const Catalog &catalog : aCatalogs)
        QVERIFY(writeFile(fixture.dirPath() + QLatin1Char('/') + catalog.pszFile, catalog.pszContent));
    fixture.view()->connectConfigItems();
    ConfigItemTranslatorObject *pItem = translatorItem(fixture);
    pItem->startDevice();
    QCOMPARE(int(pItem->getTranslator()->getMode()), iMode);
    // The engine exists whenever a script is set, also next to a TolvanCom catalog, where the
    // script is loaded but not asked.
    QCOMPARE(pItem->window()->script().engine() != nullptr, strSet.contains(QLatin1Char('S')));
    // All three frames go out before the first wait, which is why the script's reports gather
    // behind the passed-on frames in the expected lists.
    for (const char *pszFrame : {"000003000100020a0001000c0c01f4", "0000010003341201", "0107"})
        pItem->receiveMessage(textMessage(QLatin1String(pszFrame)));
    NORVEX_TRY_VERIFY(arrived(fixture).size() >= lExpected.size());
    QCoreApplication::processEvents();
    QVERIFY2(arrived(fixture) == lExpected, qPrintable(arrived(fixture).join(QLatin1Char('\n'))));
    pItem->stopDevice();
}

void TestTranslatorItem::bytesFromCanDevice_data()
{
    QTest::addColumn<QByteArray>("baPayload");
    QTest::addColumn<QString>("strExpected");
    // The message carries bytes instead of hex text. They are the same eight bytes as in the text
    // tests and give the same translation.
    QTest::newRow("a CAN device's frame") << QByteArray::fromHex("0000010003341201")
                                          << "Speed,Value=3412,Flag=01 | CAN, canID=00000100, PayloadLength=0003, "
                                             "Payload=341201";
    // The frame's id lacks bit 31 here, and 18FEF1FE is still found as an extended one. For a byte
    // payload the metadata is written in upper-case hex.
    QTest::newRow("an extended identifier") << QByteArray::fromHex("18fef1fe0107")
                                            << "Ext,Counter=07 | CAN, canID=18FEF1FE, PayloadLength=0001, Payload=07";
    // Such a message has no text payload, so the expected text begins with the separator; the
    // bytes themselves travel on.
    QTest::newRow("an unknown identifier keeps its bytes")
        << QByteArray::fromHex("0000020001aa") << " | CAN, canID=00000200, PayloadLength=0001, Payload=AA, old";
    // Without a frame the message reads as identifier 0 without data bytes.
    QTest::newRow("bytes that are no CAN frame")
        << QByteArray("hello") << " | CAN, canID=, PayloadLength=0000, Payload=, old";
    QTest::newRow("no payload at all") << QByteArray() << " | CAN, canID=, PayloadLength=0000, Payload=, old";
    // The length byte says 05, but three bytes follow.
    QTest::newRow("a frame whose length byte lies")
        << QByteArray::fromHex("0000010005341201") << " | CAN, canID=, PayloadLength=0000, Payload=, old";
}

void TestTranslatorItem::bytesFromCanDevice()
{
    QFETCH(QByteArray, baPayload);
    QFETCH(QString, strExpected);
    ProjectFixture fixture(chainProject("CanFileName=car.dbc\n"));
    QVERIFY(writeFile(fixture.dirPath() + QStringLiteral("/car.dbc"), s_szCanDatabase));
    fixture.view()->connectConfigItems();
    ConfigItemTranslatorObject *pItem = translatorItem(fixture);
    pItem->startDevice();
    pItem->receiveMessage(Message(QStringLiteral("Can"), QString(), QDateTime::currentDateTime(), baPayload,
                                  QStringLiteral("old")));
    // No waiting is needed: without a script the translated message reaches the sink during
    // receiveMessage().
    QCOMPARE(arrived(fixture), QStringList{strExpected});
    // An expected text that begins with the separator stands for an untranslated message, and its
    // bytes have to arrive unaltered.
    if (strExpected.startsWith(QLatin1String(" |")))
        QCOMPARE(fixture.item(QStringLiteral("Sink"))->m_lMessages.constFirst().m_baPayload, baPayload);
}

void TestTranslatorItem::bytesToScript_data()
{
    QTest::addColumn<QByteArray>("baPayload");
    QTest::addColumn<QStringList>("lExpected");
    // Byte 01 is message A; 02 03 is message B with x = 3. No byte is left over, so the script is
    // not asked.
    QTest::newRow("a binary device's bytes are translated")
        << QByteArray::fromHex("010203") << QStringList{"A,id=1 | userMsg", "B,id=2,s(x=3) | userMsg"};
    // The script is given the text payload, which is empty for a byte message; hence the two
    // blanks after "seen". An empty text does not begin with "ee", so the answer is false and the
    // message goes on.
    QTest::newRow("untranslated bytes ask the script once, then go on unchanged")
        << QByteArray::fromHex("77") << QStringList{" | old", "seen  | "};
}

void TestTranslatorItem::bytesToScript()
{
    QFETCH(QByteArray, baPayload);
    QFETCH(QStringList, lExpected);
    ProjectFixture fixture(chainProject("ScriptFileName=catalog.js\n"));
    QVERIFY(writeFile(fixture.dirPath() + QStringLiteral("/catalog.js"), s_szScript));
    fixture.view()->connectConfigItems();
    ConfigItemTranslatorObject *pItem = translatorItem(fixture);
    QVERIFY(pItem);
    pItem->startDevice();
    pItem->receiveMessage(Message(QStringLiteral("Can"), QString(), QDateTime::currentDateTime(), baPayload,
                                  QStringLiteral("old")));
    // The script's report comes one turn late, so the count is awaited first and a further turn
    // then brings in anything surplus before the exact comparison.
    NORVEX_TRY_VERIFY(arrived(fixture).size() >= lExpected.size());
    QCoreApplication::processEvents();
    QVERIFY2(arrived(fixture) == lExpected, qPrintable(arrived(fixture).join(QLatin1Char('\n'))));
    pItem->stopDevice();
}

void TestTranslatorItem::treeOfTheLoadedCatalog()
{
    ProjectFixture fixture(chainProject("ScriptFileName=catalog.js\n"));
    QVERIFY(writeFile(fixture.dirPath() + QStringLiteral("/catalog.js"), s_szScript));
    ConfigItemTranslatorObject *pItem = translatorItem(fixture);
    ChildWindowTranslatorObject *pWindow = pItem->window();
    QVERIFY(pWindow && pWindow->tree());
    QCOMPARE(pWindow->tree()->headerItem()->text(2), QStringLiteral("Result"));
    // No widths stored: the columns show their header texts whole.
    for (int iColumn = 0; iColumn < 2; ++iColumn) {
        // The header text's own width is the lower limit, so the check holds for any font.
        QVERIFY(pWindow->tree()->columnWidth(iColumn)
                >= pWindow->tree()->fontMetrics().horizontalAdvance(pWindow->tree()->headerItem()->text(iColumn)));
    }
    const QString strTree = QStringLiteral("P(A(id),B(id,s(x)))");
    // The second round shows that stopping really empties the tree and starting fills it again:
    // leftovers of the first load would appear as a second P entry.
    for (int iStart = 0; iStart < 2; ++iStart) {
        pItem->startDevice();
        NORVEX_TRY_COMPARE(treeText(pWindow->tree()), strTree);
        // A message translated after a restart: the tree refers to the live objects.
        pItem->receiveMessage(textMessage(QStringLiteral("020307")));
        pItem->stopDevice();
        // Checked right after the stop, without waiting, so the tree has to be cleared within
        // stopDevice().
        QCOMPARE(treeText(pWindow->tree()), QString());
    }
}

void TestTranslatorItem::treeOfACatalogLoadedBeforeTheWindow()
{
    // A catalog loaded before the window starts is shown by the new tree.
    ProjectFixture fixture(chainProject("ZemaComFileName=amp.xml\n"));
    QVERIFY(writeFile(fixture.dirPath() + QStringLiteral("/amp.xml"), s_szTolvanComCatalog));
    ConfigItemTranslatorObject *pItem = translatorItem(fixture);
    ChildWindowTranslatorObject *pWindow = pItem->window();
    QVERIFY(pWindow && pWindow->tree());
    pItem->startDevice();
    // The tree is read directly after the start; this catalog needs no event-loop turn to appear.
    QTreeWidgetItem *pProtocol = pWindow->tree()->topLevelItem(0);
    QVERIFY(pProtocol);
    QCOMPARE(pProtocol->text(0), QStringLiteral("tolvanCom"));
    QVERIFY(treeText(pWindow->tree()).contains(QLatin1String("Amp.Vol.Status(Level)")));
    // A fixed size and column width keep the saved picture from depending on the window's own
    // layout.
    pWindow->tree()->setFixedSize(420, 300);
    pWindow->tree()->setColumnWidth(0, 200);
    pProtocol->setExpanded(true);
    QVERIFY(pWindow->tree()->grab().save(screenshotFile(QStringLiteral("translator-window.png"))));
    pItem->stopDevice();
}

void TestTranslatorItem::catalogOfAnotherKindAfterStopIsRefused()
{
    // The translator keeps its kind when it is emptied at stop: a catalog of another
    // kind is refused with the warning of that kind, and messages pass on.
    ProjectFixture fixture(chainProject("CanFileName=car.dbc\n"));
    QVERIFY(writeFile(fixture.dirPath() + QStringLiteral("/car.dbc"), s_szCanDatabase));
    QVERIFY(writeFile(fixture.dirPath() + QStringLiteral("/amp.xml"), s_szTolvanComCatalog));
    fixture.view()->connectConfigItems();
    ConfigItemTranslatorObject *pItem = translatorItem(fixture);
    pItem->startDevice();
    QCOMPARE(pItem->getTranslator()->getMode(), Translator::MODE_CAN);
    pItem->stopDevice();
    // Stopping forgets the catalog but not the kind, which is what makes the second start fail.
    QCOMPARE(pItem->getTranslator()->getMode(), Translator::MODE_CAN);
    // The change goes through the project file: sync() writes it out, and readSettings() then
    // makes the item read it again. Without both steps the item would start with the old catalog
    // name.
    Settings settings(fixture.file(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("TranslatorObject1/CanFileName"), QString());
    settings.setValue(QStringLiteral("TranslatorObject1/ZemaComFileName"), QStringLiteral("amp.xml"));
    settings.sync();
    pItem->readSettings();
    // Has to exist before startDevice(), because the warning box is raised during that call.
    MsgBoxAnswers boxes;
    pItem->startDevice();
    QCOMPARE(pItem->getTranslator()->getMode(), Translator::MODE_CAN);
    QCOMPARE(boxes.boxes().size(), 1);
    QCOMPARE(boxes.boxes().first().strText,
             QStringLiteral("Error on reading ZemaCom FCAT file contend:\n") + fixture.dirPath()
                 + QStringLiteral("/amp.xml"));
    pItem->receiveMessage(textMessage(QStringLiteral("000003000100020a0001000c0c01f4")));
    // The frame comes out with its old metadata and without a translation, so the refused catalog
    // had no effect.
    QCOMPARE(arrived(fixture), QStringList{"000003000100020a0001000c0c01f4 | old"});
    pItem->stopDevice();
}

void TestTranslatorItem::catalogWarningShowsTheTitleBounded()
{
    // A title of any length reaches the warning's box bounded, as every title bar.
    const QString strLong(400000, QLatin1Char('t'));
    QByteArray baProject = chainProject("CanFileName=missing.dbc\n");
    // The line end belongs to the search text, so the title of the translator alone is replaced.
    baProject.replace("Title=Tr\n", QByteArray("Title=" + strLong.toLatin1() + '\n'));
    ProjectFixture fixture(baProject);
    fixture.view()->connectConfigItems();
    ConfigItemTranslatorObject *pItem = translatorItem(fixture);
    QVERIFY(pItem);
    MsgBoxAnswers boxes;
    pItem->startDevice();
    QCOMPARE(boxes.boxes().size(), 1);
    // The expected title uses shownName(), the same shortening as window titles, so the test needs
    // no limit of its own.
    QCOMPARE(boxes.boxes().first().strTitle, shownName(strLong) + QStringLiteral(": FCAT Warning"));
    QVERIFY(boxes.boxes().first().strText.endsWith(QStringLiteral("/missing.dbc")));
    pItem->stopDevice();
}

void TestTranslatorItem::dialog()
{
    // The project gives the item no ItemName; the check after OK relies on that.
    ProjectFixture fixture("[ConfigItem1]\nItemType=TranslatorObject\nTitle=Tr\n");
    ConfigItemTranslatorObject *pItem = translatorItem(fixture);
    QVERIFY(pItem);
    pItem->slotConfigure();
    ConfigureTranslatorObject *pDialog = pItem->configureDialog();
    QVERIFY(pDialog && pDialog->isVisible());
    auto edit = [pDialog](const char *pszName) { return pDialog->findChild<QLineEdit *>(pszName); };
    QCOMPARE(edit("lineEditAliasName")->text(), QStringLiteral("Tr"));
    for (const char *pszName : {"lineEditScriptFile", "lineEditZemaComFile", "lineEditCanFile", "lineEditMostFile"})
        QVERIFY(edit(pszName)->text().isEmpty());
    auto *pEdit = pDialog->findChild<QPushButton *>("pushButtonEditScript");
    auto *pIntermediate = pDialog->findChild<QCheckBox *>("checkBoxIntermediateFiles");
    // Without a script file there is nothing to edit, so the button starts disabled.
    QVERIFY(!pEdit->isEnabled());
    QVERIFY(!pIntermediate->isEnabled());
    // isHidden() tells that the box itself was hidden, which a look at visibility alone would mix
    // up with a hidden parent.
    QVERIFY(pDialog->findChild<QCheckBox *>("checkBoxDebug")->isHidden());

    const QString strDir = fixture.dirPath();
    QVERIFY(writeFile(strDir + QStringLiteral("/own.js"), "// own\n"));
    QVERIFY(writeFile(strDir + QStringLiteral("/car.dbc"), s_szCanDatabase));
    {
        // The answers are queued in order, one for each chooser that opens. A chooser that finds
        // the queue empty counts as cancelled, which the second call below relies on. The object
        // must live as long as choosers may open, hence the block.
        ChooserAnswers answers;
        answers.enqueueFile(strDir + QStringLiteral("/own.js"));
        pDialog->slotScriptFile();
        // A file inside the project's directory is shown relative to it, as the bare name.
        QCOMPARE(edit("lineEditScriptFile")->text(), QStringLiteral("own.js"));
        QVERIFY(pEdit->isEnabled());
        QVERIFY(!pIntermediate->isEnabled());
        // Cancelled: nothing changes.
        pDialog->slotCanFile();
        QCOMPARE(edit("lineEditScriptFile")->text(), QStringLiteral("own.js"));
        answers.enqueueFile(strDir + QStringLiteral("/car.dbc"));
        pDialog->slotCanFile();
        // Three captions for two answers: the cancelled chooser had been opened as well.
        QCOMPARE(answers.captions(), (QStringList{"Open script file", "Open canDb file", "Open canDb file"}));
        // A script may be given a name that does not exist yet, as one is then created, while a
        // CAN database has to be there already.
        QCOMPARE(answers.fileRequests().first().eMode, FileChooser::NewOrExistingFile);
        QCOMPARE(answers.fileRequests().last().eMode, FileChooser::OpenFile);
    }
    QCOMPARE(edit("lineEditCanFile")->text(), QStringLiteral("car.dbc"));
    // Choosing a CAN database clears the script, and the edit button goes back to disabled with
    // it.
    QVERIFY(edit("lineEditScriptFile")->text().isEmpty());
    QVERIFY(!pEdit->isEnabled());
    QVERIFY(pDialog->grab().save(screenshotFile(QStringLiteral("translator-dialog.png"))));
    {
        // The item's help page is shipped.
        UrlRecorder urls;
        pItem->slotHelp();
        QCOMPARE(urls.urls().size(), 1);
        QCOMPARE(urls.urls().first().toLocalFile(), m_pAppDir->filePath(QStringLiteral("doc/html/pageTranslatorObject.html")));
        QVERIFY(QFile::exists(urls.urls().first().toLocalFile()));
    }

    pDialog->findChild<QPushButton *>("pushButtonOk")->click();
    QVERIFY(!pDialog->isVisible());
    Settings settings(fixture.file(), QSettings::IniFormat);
    // OK has given the item a name and stored it under ConfigItem1. The settings are then read
    // from the group of that name, so the checks follow the same path as the item.
    const QString strItemName = settings.value(QStringLiteral("ConfigItem1/ItemName")).toString();
    QCOMPARE(strItemName, QStringLiteral("TranslatorObject1"));
    QCOMPARE(settings.value(strItemName + QStringLiteral("/CanFileName")).toString(), QStringLiteral("car.dbc"));
    // The cleared script name has to be empty in the file too, or the next load would bring the
    // script back.
    QCOMPARE(settings.value(strItemName + QStringLiteral("/ScriptFileName")).toString(), QString());
    QCOMPARE(pItem->canFileName(), QStringLiteral("car.dbc"));

    // A script name that does not exist yet gets the translator template, which loads.
    {
        ChooserAnswers answers(strDir + QStringLiteral("/fresh.js"));
        pDialog->slotScriptFile();
    }
    QCOMPARE(edit("lineEditScriptFile")->text(), QStringLiteral("fresh.js"));
    QVERIFY(QFileInfo::exists(strDir + QStringLiteral("/fresh.js")));
    // The dialog object is still usable after it was closed by the first OK, so its slots are
    // called directly.
    pDialog->slotOk();
    QCOMPARE(pItem->scriptFileName(), QStringLiteral("fresh.js"));
    pItem->startDevice();
    QCOMPARE(pItem->getTranslator()->getMode(), Translator::MODE_SCRIPT);
    // The tree comes from the protocol that the new script's template defines, so this shows that
    // the template runs without any edit.
    NORVEX_TRY_COMPARE(treeText(pItem->window()->tree()), QStringLiteral("Protocol(Status(id,value))"));
    pItem->stopDevice();
}

void TestTranslatorItem::callbackTranslatingItsOwnFrame()
{
    ProjectFixture fixture(chainProject("ScriptFileName=own.js\n"));
    QVERIFY(writeFile(fixture.dirPath() + QStringLiteral("/own.js"), s_szOwnFrameScript));
    fixture.view()->connectConfigItems();
    ConfigItemTranslatorObject *pItem = translatorItem(fixture);
    pItem->startDevice();
    // 01 is the id and 05 the value of n, so the message reads M,id=1,n=5.
    pItem->receiveMessage(textMessage(QStringLiteral("0105")));
    // Collects the trace messages at the sink that mention the callback, the ones arrived() leaves
    // out. It is evaluated anew at each poll.
    auto reports = [&] {
        QStringList l;
        for (const Message &m : std::as_const(fixture.item(QStringLiteral("Sink"))->m_lMessages)) {
            if (m.m_strMetadata.startsWith(QLatin1String("trace")) && m.m_strPayload.contains(QLatin1String("onM")))
                l << m.m_strPayload;
        }
        return l;
    };
    NORVEX_TRY_COMPARE(reports().size(), 1);
    // Two messages are the full expectation; the extra turn after the wait would reveal a third
    // one, such as from a callback that runs again.
    NORVEX_TRY_VERIFY(arrived(fixture).size() >= 2);
    QCoreApplication::processEvents();
    // Once: the inner translation gives its text, its callback is not run again.
    QCOMPARE(arrived(fixture), (QStringList{"M,id=1,n=5 | userMsg", "again M,id=1,n=5 | dup"}));
    QVERIFY2(reports().at(0).contains(QLatin1String("Message M translated inside its own callback onM")),
             qPrintable(reports().at(0)));
    pItem->stopDevice();
}

// The tests open real windows and dialogs, so a full widget application is needed. The moc include
// below belongs to the Q_OBJECT class defined in this source file.
QTEST_MAIN(TestTranslatorItem)
#include "tst_translatoritem.moc"
