// The DLT item in a configuration view: Source -> Dlt -> Sink, where Source and
// Sink are recording items. Lines downstream, requests upstream, the settings
// and the FIBEX catalogue it reads, its dialog and its help.

#include "dlt/configitemdltobject.h"
#include "dlt/configuredltobject.h"
#include "dlt/registerdlt.h"

#include "common/msgboxanswers.h"
#include "common/recordingitem.h"
#include "common/screenshots.h"
#include "common/tempappdir.h"
#include "common/tracecapture.h"
#include "common/urlrecorder.h"
#include "core/scriptcaller.h"
#include "core/settings.h"
#include "dltbytes.h"
#include "fibexdocs.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsSceneMouseEvent>
#include <QLineEdit>
#include <QMetaMethod>
#include <QPushButton>
#include <QTest>
#include <QToolBar>

namespace {

// Each item names the next one in TargetItem, which gives the chain its direction. The DLT group
// comes last, so the keys in baGroup fall into [Dlt1]; they need line ends of their own.
QByteArray chainProject(const QByteArray &baGroup, const QByteArray &baTitle = "Dlt")
{
    return "[ConfigItem1]\nItemType=TerminalObject\nTitle=Source\nItemName=Terminal1\nTargetItem=ConfigItem2\n"
           "[ConfigItem2]\nItemType=DltObject\nTitle=" + baTitle + "\nItemName=Dlt1\nTargetItem=ConfigItem3\n"
           "[ConfigItem3]\nItemType=LogViewerObject\nTitle=Sink\nItemName=LogViewer1\n"
           "[Dlt1]\n" + baGroup;
}

// Returns the first DLT item of the view, or null when the project has none.
ConfigItemDltObject *dltItem(const ProjectFixture &fixture)
{
    for (ConfigItem *pItem : std::as_const(fixture.view()->m_lConfigItems)) {
        if (auto *pDlt = qobject_cast<ConfigItemDltObject *>(pItem))
            return pDlt;
    }
    return nullptr;
}

Message bytesMessage(const QByteArray &ba)
{
    // The payload is handed over as a byte array, in contrast to the hex text that
    // linesDownstreamInStreamOrder also sends.
    return Message(QStringLiteral("Ecu"), QString(), QDateTime::currentDateTime(), ba, QStringLiteral("meta"));
}

QStringList payloads(const QList<Message> &l)
{
    QStringList lOut;
    for (const Message &m : l)
        lOut << m.m_strPayload;
    return lOut;
}

// The requests that reached the source: service id (payload offset 0) and the byte after it.
QStringList requestsOf(const QList<Message> &l, bool bSerialHeader)
{
    QStringList lOut;
    // The requests carry 4 bytes of standard header, 4 of ECU id, 4 of timestamp and 10 of
    // extended header, so the payload starts at 22. A serial header moves it to 26.
    const int iPayload = (bSerialHeader ? 4 : 0) + 22;
    for (const Message &m : l) {
        const QByteArray &ba = m.m_baPayload;
        // Anything too short for a service id is passed over, and then shows up as a missing entry
        // in the comparison.
        if (ba.size() < iPayload + 4)
            continue;
        QString str = QStringLiteral("%1").arg(uchar(ba.at(iPayload)), 2, 16, QLatin1Char('0'));
        // Service ids take four bytes with the low byte first, so the first parameter byte is at
        // offset 4. A log level request with level 4 becomes "11:4", while a request without
        // parameters stays "13".
        if (ba.size() > iPayload + 4)
            str += QStringLiteral(":%1").arg(uchar(ba.at(iPayload + 4)));
        lOut << str;
    }
    return lOut;
}

// A catalogue that gives the non-verbose message 10 the text "Speed: " and a number.
QString speedCatalogue()
{
    // The order of the references sets the order of the output: P_SPEED has length 0 and supplies
    // only its description, then P_U16 takes the two data bytes.
    return document(frame("ID_10", "LOG1", "CTX1", {"P_SPEED", "P_U16"}) + pdu("P_SPEED", "Speed:", "0", "S_STRG_ASCII")
                    + pdu("P_U16", "", "2", "S_UINT16"));
}

// The chain's project file in the folder, with the DLT group given.
QString writeChainProject(const QTemporaryDir &dir, const QByteArray &baGroup)
{
    const QString strProject = dir.filePath("project.nvp");
    QFile file(strProject);
    // A null string tells the caller that the file could not be opened or written. On success the
    // file is closed when this function returns, before a project opens it.
    if (!file.open(QIODevice::WriteOnly) || file.write(chainProject(baGroup)) < 0)
        return QString();
    return strProject;
}

// The items of the chain in a project opened on its own.
struct Chain
{
    // fibexCatalogue unpacks this struct by position, so the order of the three members must stay
    // as it is.
    ConfigItemDltObject *pItem = nullptr;
    RecordingItem *pSource = nullptr;
    RecordingItem *pSink = nullptr;
};

Chain chainOf(Project &project)
{
    Chain chain;
    // Source and Sink are found by title, so these titles must match those in chainProject. An
    // item that is missing, or that is not a RecordingItem, leaves its pointer null.
    for (ConfigItem *p : std::as_const(project.getConfigViewer()->m_lConfigItems)) {
        if (auto *pDlt = qobject_cast<ConfigItemDltObject *>(p))
            chain.pItem = pDlt;
        else if (p->getTitle() == QLatin1String("Source"))
            chain.pSource = qobject_cast<RecordingItem *>(p);
        else if (p->getTitle() == QLatin1String("Sink"))
            chain.pSink = qobject_cast<RecordingItem *>(p);
    }
    return chain;
}

// Whether message 10 with the number 300, sent down the connected chain, comes
// out decoded by the catalogue; the chain is disconnected again.
bool decodesSpeed(Project &project)
{
    const Chain chain = chainOf(project);
    if (!chain.pItem || !chain.pSource || !chain.pSink)
        return false;
    // The chain is connected just for this one message. Callers can go on reading settings or use
    // the dialog on an unconnected project.
    project.getConfigViewer()->connectConfigItems();
    // The bytes 2c 01 are 0x012c with the low byte first, which is 300.
    chain.pSource->sendMessage(bytesMessage(nonVerboseMessage(10, hexBytes("2c01"))));
    project.getConfigViewer()->disconnectConfigItems();
    // The sink must hold exactly one message in total. A second call on the same project would
    // find two and return false unless the sink is emptied in between.
    return chain.pSink->m_lMessages.size() == 1
        && chain.pSink->m_lMessages.constFirst().m_strPayload.endsWith(QLatin1String(" Speed: 300"));
}

// A chain project opened on its own, in a folder of its own.
struct OwnProject
{
    // The project is read from a file that has to exist first, so the file is written in the
    // initializer of strFile. If that fails, strFile is null.
    explicit OwnProject(const QByteArray &baGroup)
        : strFile(writeChainProject(dir, baGroup))
        , project(strFile, nullptr, nullptr)
    {
        // Opening the view creates the items, which read their settings at this point. A box about
        // a missing catalogue therefore already appears in the constructor, so MsgBoxAnswers has
        // to exist before this object.
        project.openConfigViewer(nullptr);
    }
    // The order of these members matters. The folder is made first because strFile is written into
    // it, and it is destroyed last, when the project no longer uses the file.
    QTemporaryDir dir;
    QString strFile;
    Project project;
};

} // namespace

class TestDltItem : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void factoryMakesTheItem_data();
    void factoryMakesTheItem();
    void linesDownstreamInStreamOrder();
    void syncToSerialHeaderIsApplied_data();
    void syncToSerialHeaderIsApplied();
    void startRequests_data();
    void startRequests();
    void requestSlotsByName();
    void requestArgumentOutOfRangeIsAScriptError_data();
    void requestArgumentOutOfRangeIsAScriptError();
    void commandsEndResponsesPassUp();
    void fibexCatalogue_data();
    void fibexCatalogue();
    void fibexReadOncePerState();
    void dialogOkReloadsFibex();
    void numbersOutOfRangeGiveDefaults_data();
    void numbersOutOfRangeGiveDefaults();
    void dialogThroughTheItem();
    void help();

private:
    UrlRecorder *m_pUrls = nullptr;
    TempAppDir *m_pAppDir = nullptr;
};

void TestDltItem::initTestCase()
{
    // The item types must be registered before a project is opened, because items are made from
    // the ItemType text. The tests rely on Source and Sink coming out as RecordingItem.
    RecordingItem::registerAll();
    registerDlt();
    m_pAppDir = new TempAppDir;
    m_pUrls = new UrlRecorder;
}

void TestDltItem::cleanupTestCase()
{
    delete m_pUrls;
    delete m_pAppDir;
}

void TestDltItem::init()
{
    // Addresses recorded by an earlier test must not count in help, which expects exactly one.
    m_pUrls->clear();
}

void TestDltItem::factoryMakesTheItem_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("title");
    QTest::newRow("title kept") << QByteArray("[ConfigItem1]\nItemType=DltObject\nTitle=Ecu log\n") << "Ecu log";
    // An empty title is replaced by the first free item name. As in the dialog, an existing [Dlt1]
    // section makes that name taken, which gives Dlt2 in the next row.
    QTest::newRow("empty title becomes Dlt1") << QByteArray("[ConfigItem1]\nItemType=DltObject\nTitle=\n") << "Dlt1";
    QTest::newRow("empty title, Dlt1 taken")
        << QByteArray("[ConfigItem1]\nItemType=DltObject\nTitle=\n[Dlt1]\nVerboseMode=1\n") << "Dlt2";
}

void TestDltItem::factoryMakesTheItem()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, title);
    ProjectFixture fixture(ini);
    ConfigItemDltObject *pItem = dltItem(fixture);
    QVERIFY(pItem);
    QCOMPARE(pItem->getItemType(), ConfigItem::IT_DLTOBJECT);
    QCOMPARE(pItem->getTitle(), title);
    QCOMPARE(pItem->getItemScale(), 0.75);
    QCOMPARE(pItem->m_strDefaultPicture, QStringLiteral("./images/dltsg.png"));
    QVERIFY(!pItem->pixmap().isNull());
    QStringList lActions;
    // Separators are noted as "|", so the comparison covers the grouping of the tool bar as well
    // as its texts.
    for (QAction *pAction : pItem->toolBar()->actions())
        lActions << (pAction->isSeparator() ? QStringLiteral("|") : pAction->text());
    QCOMPARE(lActions, (QStringList{"Configure DltObject", "|", "DltObject Help"}));
    QVERIFY(pItem->toolBar()->isHidden());
    // The dialog is made on first use; until then there is none to ask for.
    QVERIFY(!pItem->configureDialog());
}

void TestDltItem::linesDownstreamInStreamOrder()
{
    ProjectFixture fixture(chainProject(""));
    fixture.view()->connectConfigItems();
    RecordingItem *pSource = fixture.item("Source");
    RecordingItem *pSink = fixture.item("Sink");
    // The first two messages take 26 + 4 + 2 + 3 = 35 bytes each. The third takes 39, as its text
    // has seven characters with the CR and LF.
    const QByteArray baStream = verboseMessage(1, {stringArgument("one")}) + verboseMessage(2, {stringArgument("two")})
                                + verboseMessage(3, {stringArgument("three\r\n")});
    // Seven bytes from the end is exactly where the text of the third message begins: of 109
    // bytes, 102 go first. That message then has its header and string length but no text, so it
    // has to wait for the next part.
    const int iCut = int(baStream.size()) - 7;

    // As the hex text a binary device sends: two lines and half of the third.
    Message mText(QStringLiteral("Ecu"), QString(), QDateTime::currentDateTime(),
                  QString::fromLatin1(baStream.left(iCut).toHex().toUpper()), QStringLiteral("meta"));
    pSource->sendMessage(mText);
    // The third message is incomplete and must not come out yet.
    QCOMPARE(payloads(pSink->m_lMessages).size(), 2);
    pSource->sendMessage(bytesMessage(baStream.mid(iCut)));
    const QStringList lLines = payloads(pSink->m_lMessages);
    QCOMPARE(lLines.size(), 3);
    QVERIFY2(lLines.at(0).endsWith(QLatin1String(" APP1 CON1 0 log info verbose 1 one")), qPrintable(lLines.at(0)));
    QVERIFY2(lLines.at(1).endsWith(QLatin1String(" two")), qPrintable(lLines.at(1)));
    // The CR and LF at the end of the text are gone from the line.
    QVERIFY2(lLines.at(2).endsWith(QLatin1String(" three")), qPrintable(lLines.at(2)));
    for (const Message &m : std::as_const(pSink->m_lMessages)) {
        QCOMPARE(m.m_strSource, QStringLiteral("Ecu"));
        QCOMPARE(m.m_strMetadata, QStringLiteral("meta"));
    }
    // A line takes the time of the message whose bytes completed it.
    QCOMPARE(pSink->m_lMessages.at(0).m_tTimestamp, mText.m_tTimestamp);
    // The raw payload of the third line is the chunk that completed it, not the whole DLT message
    // put together again.
    QCOMPARE(pSink->m_lMessages.at(2).m_baPayload, baStream.mid(iCut));

    // An inactive item passes nothing on.
    dltItem(fixture)->setActive(false);
    pSource->sendMessage(bytesMessage(verboseMessage(4, {stringArgument("four")})));
    QCOMPARE(pSink->m_lMessages.size(), 3);
}

void TestDltItem::syncToSerialHeaderIsApplied_data()
{
    QTest::addColumn<QByteArray>("group");
    QTest::addColumn<int>("lines");
    // Three bytes lost between two messages with serial headers: read as the start of
    // a message, they claim a length no stream completes.
    QTest::newRow("without sync the stream stalls") << QByteArray("SyncToSerialHeader=false\n") << 1;
    QTest::newRow("with sync the next header resumes") << QByteArray("SyncToSerialHeader=true\n") << 2;
}

void TestDltItem::syncToSerialHeaderIsApplied()
{
    QFETCH(QByteArray, group);
    QFETCH(int, lines);
    ProjectFixture fixture(chainProject(group));
    fixture.view()->connectConfigItems();
    // Without sync the stray bytes 00 02 44 are read as a header. The third one and the "D" of the
    // next serial header form the length 0x4444 = 17476, but only 45 bytes are left from there.
    // The splitter keeps waiting, and "second" does not come out.
    const QByteArray baStream = hexBytes("'DLS' 01") + verboseMessage(1, {stringArgument("first")}) + hexBytes("00 02 44")
                                + hexBytes("'DLS' 01") + verboseMessage(2, {stringArgument("second")});
    fixture.item("Source")->sendMessage(bytesMessage(baStream));
    QCOMPARE(fixture.item("Sink")->m_lMessages.size(), lines);
    // The message before the damage comes out in both modes.
    QVERIFY(fixture.item("Sink")->m_lMessages.at(0).m_strPayload.endsWith(QLatin1String(" first")));
    if (lines == 2)
        QVERIFY(fixture.item("Sink")->m_lMessages.at(1).m_strPayload.endsWith(QLatin1String(" second")));
}

void TestDltItem::startRequests_data()
{
    QTest::addColumn<QByteArray>("group");
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<bool>("serialHeader");

    // Each text is the service id in hexadecimal and, where the request has parameters, the first
    // parameter byte in decimal. The order is part of the expectation: version, log level, trace
    // status, verbose mode, timing packets.
    QTest::newRow("defaults: five requests") << QByteArray() << QStringList{"13", "11:4", "12:0", "09:1", "0b:0"}
                                            << false;
    QTest::newRow("values from the file, with serial headers")
        << QByteArray("DefaultLogLevel=6\nDefaultTraceStatus=1\nVerboseMode=0\nTimingPakets=true\nSendSerialHeader=true\n")
        << QStringList{"13", "11:6", "12:1", "09:0", "0b:1"} << true;
    // SetLogLevel=false drops three requests together, those for level, trace status and verbose
    // mode. The one for timing packets has no switch of its own here and is still sent.
    QTest::newRow("no version, no levels: timing packets only")
        << QByteArray("GetSwVersion=false\nSetLogLevel=false\n") << QStringList{"0b:0"} << false;
    QTest::newRow("log info last") << QByteArray("GetSwVersion=false\nSetLogLevel=false\nGetLogInfo=true\n")
                                   << QStringList{"0b:0", "03:7"} << false;
    QTest::newRow("a level beyond the list gives the default")
        << QByteArray("DefaultLogLevel=260\n") << QStringList{"13", "11:4", "12:0", "09:1", "0b:0"} << false;
}

void TestDltItem::startRequests()
{
    QFETCH(QByteArray, group);
    QFETCH(QStringList, requests);
    QFETCH(bool, serialHeader);
    ProjectFixture fixture(chainProject(group));
    fixture.view()->connectConfigItems();
    RecordingItem *pSource = fixture.item("Source");
    TraceCapture traces;
    // The requests leave towards Source, so the chain has to be connected before the device is
    // started.
    dltItem(fixture)->startDevice();
    QVERIFY(traces.contains(QStringLiteral("ConfigItemDltObject::startDevice")));
    for (const Message &m : std::as_const(pSource->m_lMessages)) {
        // A request travels as bytes alone; text, source and metadata stay empty.
        QVERIFY(m.m_strPayload.isEmpty() && m.m_strSource.isEmpty() && m.m_strMetadata.isEmpty());
        QCOMPARE(m.m_baPayload.startsWith("DLS\x01"), serialHeader);
        // 0x35 is the header type of a request. With a serial header it follows the four bytes
        // "DLS" and 01.
        QCOMPARE(uchar(m.m_baPayload.at(serialHeader ? 4 : 0)), uchar(0x35));
    }
    QCOMPARE(requestsOf(pSource->m_lMessages, serialHeader), requests);
    // Requests go upstream only.
    QCOMPARE(fixture.item("Sink")->m_lMessages.size(), 0);

    // Stopping and simulation leave a trace line only.
    pSource->m_lMessages.clear();
    dltItem(fixture)->stopDevice();
    dltItem(fixture)->startSimulation();
    dltItem(fixture)->stopSimulation();
    // The list was emptied after startDevice, so a single request from one of these three calls
    // would show.
    QVERIFY(pSource->m_lMessages.isEmpty());
    QVERIFY(traces.contains(QStringLiteral("ConfigItemDltObject::stopDevice")));
    QVERIFY(traces.contains(QStringLiteral("ConfigItemDltObject::startSimulation")));
    QVERIFY(traces.contains(QStringLiteral("ConfigItemDltObject::stopSimulation")));
}

void TestDltItem::requestSlotsByName()
{
    ProjectFixture fixture(chainProject(""));
    fixture.view()->connectConfigItems();
    ConfigItemDltObject *pItem = dltItem(fixture);
    RecordingItem *pSource = fixture.item("Source");

    // Scripts reach the requests by name: the slots in their order.
    QStringList lSlots;
    const QMetaObject *pMeta = pItem->metaObject();
    // Starting at methodOffset leaves out inherited methods. The class may have further slots;
    // only the presence of the named ones is checked.
    for (int i = pMeta->methodOffset(); i < pMeta->methodCount(); ++i) {
        if (pMeta->method(i).methodType() == QMetaMethod::Slot && pMeta->method(i).access() == QMetaMethod::Public)
            lSlots << QString::fromLatin1(pMeta->method(i).name());
    }
    const QStringList lRequestSlots{"controlMessage_SetLogLevel", "controlMessage_SetDefaultLogLevel",
                                    "controlMessage_SetTraceStatus", "controlMessage_SetDefaultTraceStatus",
                                    "controlMessage_SetVerboseMode", "controlMessage_SetTimingPackets",
                                    "controlMessage_StoreConfig", "controlMessage_ResetToFactoryDefault",
                                    "controlMessage_GetLogInfo", "controlMessage_GetSoftwareVersion",
                                    "SendInjection"};
    for (const QString &strSlot : lRequestSlots)
        QVERIFY2(lSlots.contains(strSlot), qPrintable(strSlot));

    // invokeMethod reports whether a slot with this name and these argument types was called, not
    // whether a request was sent. That is why the refused calls below return true as well, and the
    // number of messages decides.
    QVERIFY(QMetaObject::invokeMethod(pItem, "controlMessage_SetLogLevel", Q_ARG(QString, "LONGAPP"),
                                      Q_ARG(QString, "C"), Q_ARG(int, 5)));
    QVERIFY(QMetaObject::invokeMethod(pItem, "controlMessage_StoreConfig"));
    QVERIFY(QMetaObject::invokeMethod(pItem, "SendInjection", Q_ARG(QString, "INJA"), Q_ARG(QString, "INJC"),
                                      Q_ARG(QString, "4095"), Q_ARG(bool, false), Q_ARG(QString, "abc")));
    // Refused: nothing leaves.
    QVERIFY(QMetaObject::invokeMethod(pItem, "SendInjection", Q_ARG(QString, "INJA"), Q_ARG(QString, "INJC"),
                                      Q_ARG(QString, "4094"), Q_ARG(bool, false), Q_ARG(QString, "abc")));
    // 256 does not fit into the single byte of the request. It is refused and not cut down to 0.
    QVERIFY(QMetaObject::invokeMethod(pItem, "controlMessage_SetVerboseMode", Q_ARG(int, 256)));
    // Two of the five calls were refused: the injection with service id 4094, just below the
    // lowest accepted 4095, and the verbose mode 256.
    QCOMPARE(pSource->m_lMessages.size(), 3);

    const QByteArray baLevel = pSource->m_lMessages.at(0).m_baPayload;
    // The request's own application and context ids stand at offset 14, in the extended header.
    // They are not the ids whose level is to be set.
    QCOMPARE(baLevel.mid(14, 8), QByteArray("APP\0CON\0", 8));
    // After the service id come the two target ids in four bytes each: "LONGAPP" is cut to "LONG"
    // and "C" is filled up with zeros. Then follow level 5 and the text "remo".
    QCOMPARE(baLevel.mid(22).toHex(' '), QByteArray("01 00 00 00 4c 4f 4e 47 43 00 00 00 05 72 65 6d 6f"));
    QCOMPARE(pSource->m_lMessages.at(1).m_baPayload.mid(22).toHex(' '), QByteArray("05 00 00 00"));
    const QByteArray baInjection = pSource->m_lMessages.at(2).m_baPayload;
    QCOMPARE(baInjection.mid(14, 8), QByteArray("INJAINJC"));
    // 4095 is 0x0fff, sent as ff 0f 00 00. The length 4 counts the three letters and the zero byte
    // that ends the text.
    QCOMPARE(baInjection.mid(22).toHex(' '), QByteArray("ff 0f 00 00 04 00 00 00 61 62 63 00"));
}

void TestDltItem::requestArgumentOutOfRangeIsAScriptError_data()
{
    QTest::addColumn<QString>("strSlot");
    QTest::addColumn<int>("iValue");
    // The rows lie on both sides of the range 0 to 255, including 256 as the first value above it.
    QTest::newRow("default log level 260") << "controlMessage_SetDefaultLogLevel" << 260;
    QTest::newRow("log level -1") << "controlMessage_SetLogLevel" << -1;
    QTest::newRow("trace status 256") << "controlMessage_SetTraceStatus" << 256;
    QTest::newRow("verbose mode 300") << "controlMessage_SetVerboseMode" << 300;
    QTest::newRow("default trace status -5") << "controlMessage_SetDefaultTraceStatus" << -5;
}

void TestDltItem::requestArgumentOutOfRangeIsAScriptError()
{
    QFETCH(QString, strSlot);
    QFETCH(int, iValue);
    ProjectFixture fixture(chainProject(""));
    fixture.view()->connectConfigItems();
    ConfigItemDltObject *pItem = dltItem(fixture);
    RecordingItem *pSource = fixture.item("Source");
    auto call = [&](int i) {
        const QByteArray baSlot = strSlot.toLatin1();
        // These two slots also take an application and a context id. The "Set" in the comparison
        // matters: controlMessage_SetDefaultLogLevel ends with "DefaultLogLevel" and so takes the
        // short call. With the wrong argument list invokeMethod would find no slot and return
        // false.
        if (strSlot.endsWith(QLatin1String("SetLogLevel")) || strSlot.endsWith(QLatin1String("SetTraceStatus")))
            return QMetaObject::invokeMethod(pItem, baSlot.constData(), Q_ARG(QString, "APP1"), Q_ARG(QString, "CTX1"),
                                             Q_ARG(int, i));
        return QMetaObject::invokeMethod(pItem, baSlot.constData(), Q_ARG(int, i));
    };

    // Called by a script: nothing leaves, and the script hears the value and the range.
    QStringList lErrors;
    {
        const ScriptCaller caller([&lErrors](const QString &strText) { lErrors.append(strText); });
        QVERIFY(call(iValue));
        // A valid value in the same scope adds no error and sends the one request counted below,
        // which shows that the refusal leaves the slot usable.
        QVERIFY(call(1));
    }
    QCOMPARE(lErrors, QStringList{strSlot + QStringLiteral(": invalid value %1 (allowed 0 to 255)").arg(iValue)});
    QCOMPARE(pSource->m_lMessages.size(), 1);
    // Called from elsewhere: refused with a trace line only.
    TraceCapture traces;
    // The ScriptCaller is gone by now, so the slot has no script to report to.
    QVERIFY(call(iValue));
    QCOMPARE(pSource->m_lMessages.size(), 1);
    QVERIFY(traces.contains(QStringLiteral("ConfigItemDltObject::%1: invalid value %2").arg(strSlot).arg(iValue)));
}

void TestDltItem::commandsEndResponsesPassUp()
{
    ProjectFixture fixture(chainProject(""));
    fixture.view()->connectConfigItems();
    ConfigItemDltObject *pItem = dltItem(fixture);
    TraceCapture traces;
    pItem->receiveCommand(Message(QStringLiteral("Source"), QString(), QDateTime(), "open", QString()));
    pItem->processCommand(Message(QStringLiteral("Source"), QString(), QDateTime(), "reopen", QString()));
    // Neither neighbour gets the commands: they are not passed down to Sink and not sent back to
    // Source.
    QVERIFY(fixture.item("Sink")->m_lMessages.isEmpty());
    QVERIFY(fixture.item("Source")->m_lMessages.isEmpty());
    QVERIFY(traces.contains(QStringLiteral("ConfigItemDltObject::processCommand: reopen")));

    const Message mResponse(QStringLiteral("Sink"), QString(), QDateTime::currentDateTime(), "answer", "m");
    // A response takes the opposite way to the lines, from Sink through the DLT item up to Source,
    // and keeps "Sink" as its source.
    fixture.item("Sink")->sendResponse(mResponse);
    QCOMPARE(fixture.item("Source")->m_lReceived, QStringList{"receiveResponse:answer"});
    QCOMPARE(fixture.item("Source")->m_lMessages.at(0).m_strSource, QStringLiteral("Sink"));
    QVERIFY(traces.contains(QStringLiteral("ConfigItemDltObject::processResponse: answer")));
}

void TestDltItem::fibexCatalogue_data()
{
    QTest::addColumn<QString>("fibexFile");
    QTest::addColumn<bool>("catalogueWritten");
    QTest::addColumn<QStringList>("warnings");
    QTest::addColumn<bool>("decoded");

    // The catalogue lies in the folder but is not named, so it must not be picked up by itself.
    QTest::newRow("no file: no load, no warning") << QString() << true << QStringList{} << false;
    QTest::newRow("relative file") << "cat/ecu.xml" << true << QStringList{} << true;
    QTest::newRow("relative folder") << "cat" << true << QStringList{} << true;
    // The text is the box title, a bar and the box text. The path appears as stored in the
    // project, not in its absolute form.
    QTest::newRow("missing file named as stored")
        << "ecu.xml" << false << QStringList{"DltObject|Error on reading Fibex File:\necu.xml\n"} << false;
}

void TestDltItem::fibexCatalogue()
{
    QFETCH(QString, fibexFile);
    QFETCH(bool, catalogueWritten);
    QFETCH(QStringList, warnings);
    QFETCH(bool, decoded);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath("cat"));
    if (catalogueWritten)
        writeFile(dir.filePath("cat/ecu.xml"), speedCatalogue());
    const QString strProject = writeChainProject(dir, "FibexFile=" + fibexFile.toUtf8() + "\n");
    QVERIFY(!strProject.isEmpty());
    // Has to be in place before the project is opened, because a missing catalogue is reported
    // during opening.
    MsgBoxAnswers answers;
    Project project(strProject, nullptr, nullptr);
    project.openConfigViewer(nullptr);
    QStringList lWarnings;
    for (const MsgBoxAnswers::Box &box : answers.boxes())
        lWarnings << box.strTitle + QLatin1Char('|') + box.strText;
    QCOMPARE(lWarnings, warnings);

    const auto [pItem, pSource, pSink] = chainOf(project);
    QVERIFY(pItem && pSource && pSink);
    project.getConfigViewer()->connectConfigItems();
    pSource->sendMessage(bytesMessage(nonVerboseMessage(10, hexBytes("2c01"))));
    // The message comes out as one line with or without a catalogue; only its text differs.
    QCOMPARE(pSink->m_lMessages.size(), 1);
    QCOMPARE(pSink->m_lMessages.at(0).m_strPayload.endsWith(QLatin1String(" Speed: 300")), decoded);

    if (decoded) {
        // Cleared later: the catalogue loaded before stays in use.
        Settings(strProject, QSettings::IniFormat).setValue("Dlt1/FibexFile", QString());
        // The empty name is read as "nothing to load" and not as an order to drop the catalogue.
        // The second message is therefore still decoded, and no box appears.
        pItem->readSettings();
        pSource->sendMessage(bytesMessage(nonVerboseMessage(10, hexBytes("2c01"))));
        QVERIFY(pSink->m_lMessages.at(1).m_strPayload.endsWith(QLatin1String(" Speed: 300")));
        QCOMPARE(answers.boxes().size(), 0);
    }
}

// The project reads its items' settings when it opens and when it connects:
// a catalogue is read, and its failure told, once until the file changes.
void TestDltItem::fibexReadOncePerState()
{
    MsgBoxAnswers answers;
    TraceCapture traces;
    OwnProject own("FibexFile=ecu.xml\n");
    Project &project = own.project;
    // Opening has already reported the missing file. These two reads find the same state, so the
    // count of one box and one trace line must not grow.
    project.readSettings();
    project.readSettings();
    QCOMPARE(answers.boxes().size(), 1);
    QCOMPARE(answers.boxes().first().strText, QStringLiteral("Error on reading Fibex File:\necu.xml\n"));
    QCOMPARE(traces.count(QStringLiteral("ConfigItemDltObject::readSettings: Could not open File")), 1);

    // The file appears: the next read loads it, without a warning.
    writeFile(own.dir.filePath("ecu.xml"), speedCatalogue());
    // A file that has appeared counts as a change, so this read tries again after the earlier
    // failure.
    project.readSettings();
    QCOMPARE(answers.boxes().size(), 1);
    QVERIFY(decodesSpeed(project));

    // Broken again, with other content: told once more.
    writeFile(own.dir.filePath("ecu.xml"), "<not fibex");
    // The first of these reads meets the new content and reports it; the second finds it unchanged
    // and stays silent. That brings the total from one box to two.
    project.readSettings();
    project.readSettings();
    QCOMPARE(answers.boxes().size(), 2);
}

// Ok in the dialog reads the catalogue again, unchanged or not, and tells a failure.
void TestDltItem::dialogOkReloadsFibex()
{
    MsgBoxAnswers answers;
    TraceCapture traces;
    OwnProject own("FibexFile=ecu.xml\n");
    Project &project = own.project;
    // This first box comes from opening the project; the counts below build on it.
    QCOMPARE(answers.boxes().size(), 1);
    ConfigItemDltObject *pItem = chainOf(project).pItem;
    QVERIFY(pItem);
    pItem->slotConfigure();
    ConfigureDltObject *pDialog = pItem->configureDialog();
    QVERIFY(pDialog);
    QCOMPARE(pDialog->findChild<QLineEdit *>("lineEditFibexFile")->text(), QStringLiteral("ecu.xml"));
    QVERIFY(QTest::qWaitForWindowExposed(pDialog));
    QVERIFY(pDialog->grab().save(screenshotFile(QStringLiteral("configuredltobject-missing-fibex.png"))));
    // The same missing file at every Ok: read and told each time.
    for (int iOk = 1; iOk <= 2; ++iOk) {
        QTest::mouseClick(pDialog->findChild<QPushButton *>("pushButtonOk"), Qt::LeftButton);
        QCOMPARE(pDialog->result(), int(QDialog::Accepted));
        // In contrast to the project's reads, each Ok adds a box although nothing has changed: 2
        // after the first, 3 after the second.
        QCOMPARE(answers.boxes().size(), 1 + iOk);
        QCOMPARE(answers.boxes().last().strTitle, QStringLiteral("DltObject"));
        QCOMPARE(answers.boxes().last().strText, QStringLiteral("Error on reading Fibex File:\necu.xml\n"));
        QCOMPARE(traces.count(QStringLiteral("ConfigItemDltObject::readSettings: Could not open File")), 1 + iOk);
        // Ok hides the dialog, so it is opened again for the next click. Opening must not report
        // the failure itself, or the count in the next round would be one too high.
        pItem->slotConfigure();
    }
    // The project's own reads still tell an unchanged failure once.
    project.readSettings();
    QCOMPARE(answers.boxes().size(), 3);

    // The file appears: Ok loads it, without a warning.
    writeFile(own.dir.filePath("ecu.xml"), speedCatalogue());
    // The last round of the loop has left the dialog open, so Ok can be called at once.
    pDialog->slotOk();
    QCOMPARE(answers.boxes().size(), 3);
    QVERIFY(decodesSpeed(project));
}

void TestDltItem::numbersOutOfRangeGiveDefaults_data()
{
    QTest::addColumn<QByteArray>("baGroup");
    QTest::addColumn<QList<int>>("lUsed");
    QTest::addColumn<QStringList>("lReported");

    // Log level, trace status, verbose mode, reconnect time-out, FIBEX mode: the
    // values the dialog offers; anything else gives the default, told with its
    // key, its text and the value used.
    QTest::newRow("in range") << QByteArray("DefaultLogLevel=6\nDefaultTraceStatus=1\nVerboseMode=0\n"
                                            "AutoReconnectTimeout=99\nFibexMode=1\n")
                              << QList<int>{6, 1, 0, 99, 1} << QStringList();
    // Most of the values lie just outside their range: 2 for a status of 0 or 1, and 0 for a
    // time-out that starts at 1. 4294967297 is 2^32 + 1, which cut to 32 bits would be the valid
    // mode 1. The expected 0 shows that the full number is judged.
    QTest::newRow("beyond") << QByteArray("DefaultLogLevel=260\nDefaultTraceStatus=2\nVerboseMode=-1\n"
                                          "AutoReconnectTimeout=0\nFibexMode=4294967297\n")
                            << QList<int>{4, 0, 1, 5, 0}
                            << QStringList{"DefaultLogLevel: invalid value 260, using 4",
                                           "DefaultTraceStatus: invalid value 2, using 0",
                                           "VerboseMode: invalid value -1, using 1",
                                           "AutoReconnectTimeout: invalid value 0, using 5",
                                           "FibexMode: invalid value 4294967297, using 0"};
    // "5s" is refused as a whole and not read up to its digits; the 5 in use is the default. The
    // keys missing from this group get their defaults without a report.
    QTest::newRow("no numbers") << QByteArray("DefaultLogLevel=info\nAutoReconnectTimeout=5s\n")
                                << QList<int>{4, 0, 1, 5, 0}
                                << QStringList{"DefaultLogLevel: invalid value info, using 4",
                                               "AutoReconnectTimeout: invalid value 5s, using 5"};
}

void TestDltItem::numbersOutOfRangeGiveDefaults()
{
    QFETCH(QByteArray, baGroup);
    QFETCH(QList<int>, lUsed);
    QFETCH(QStringList, lReported);
    // The values are read and reported while the project opens, so the capture has to start before
    // the fixture is made.
    TraceCapture traces;
    ProjectFixture fixture(chainProject(baGroup));
    ConfigItemDltObject *pItem = dltItem(fixture);
    QVERIFY(pItem);
    const DltItemSettings &settings = pItem->settings();
    // The order must match the columns of lUsed: log level, trace status, verbose mode, time-out,
    // FIBEX mode.
    QCOMPARE((QList<int>{settings.iDefaultLogLevel, settings.iDefaultTraceStatus, settings.iVerboseMode,
                         settings.iAutoReconnectTimeout, settings.iFibexMode}),
             lUsed);
    // Each bad value is told once when the project opens, and nothing else is.
    for (const QString &strLine : std::as_const(lReported))
        QCOMPARE(traces.countBadValue(strLine), 1);
    // The total also catches a report for a key that the row does not name, and makes the "in
    // range" row expect none.
    QCOMPARE(traces.count(QStringLiteral(": invalid value ")), int(lReported.size()));
}

void TestDltItem::dialogThroughTheItem()
{
    ProjectFixture fixture(chainProject(""));
    fixture.view()->connectConfigItems();
    ConfigItemDltObject *pItem = dltItem(fixture);

    QGraphicsSceneMouseEvent event(QEvent::GraphicsSceneMouseDoubleClick);
    // The handler is called directly, so the test needs neither a scene position nor a real mouse.
    pItem->mouseDoubleClickEvent(&event);
    QVERIFY(event.isAccepted());
    ConfigureDltObject *pDialog = pItem->configureDialog();
    QVERIFY(pDialog && pDialog->isVisible());
    QCOMPARE(pItem->m_pConfigureDialog, pDialog);
    QCOMPARE(pDialog->findChild<QLineEdit *>("lineEditAliasName")->text(), QStringLiteral("Dlt"));
    // A title set on the item reaches the alias field.
    pItem->setTitle(QStringLiteral("Renamed"));
    QCOMPARE(pDialog->findChild<QLineEdit *>("lineEditAliasName")->text(), QStringLiteral("Renamed"));

    // Ok with serial headers asked for: the item sends them at once, and syncs.
    pDialog->findChild<QLineEdit *>("lineEditAliasName")->setText(QStringLiteral("Ecu log"));
    pDialog->findChild<QCheckBox *>("checkBoxSendSerialHeader")->setChecked(true);
    pDialog->findChild<QCheckBox *>("checkBoxSyncToSerialHeader")->setChecked(true);
    pDialog->slotOk();
    // Ok closes the dialog, and the item takes over the new values without the project being
    // opened again.
    QVERIFY(!pDialog->isVisible());
    QCOMPARE(pItem->getTitle(), QStringLiteral("Ecu log"));
    // The title is stored in the item's own section [ConfigItem2], while the DLT keys go to
    // [Dlt1].
    QCOMPARE(Settings(fixture.file(), QSettings::IniFormat).value("ConfigItem2/Title").toString(),
             QStringLiteral("Ecu log"));
    QVERIFY(pItem->settings().bSendSerialHeader);
    QVERIFY(pItem->decoder().syncToSerialHeader());
    pItem->controlMessage_GetSoftwareVersion();
    // 0x35 directly after the four header bytes shows that the request itself is unchanged and
    // only has the serial header put before it.
    QVERIFY(fixture.item("Source")->m_lMessages.constLast().m_baPayload.startsWith("DLS\x01\x35"));

    // Changed in the file while the dialog is closed with Ok: opening re-reads.
    Settings(fixture.file(), QSettings::IniFormat).setValue("Dlt1/SendSerialHeader", false);
    pItem->slotConfigure();
    // The dialog is made once and used again. Opening it must therefore refresh it from the file,
    // or Ok would write old values back.
    QCOMPARE(pItem->configureDialog(), pDialog);
    QVERIFY(!pItem->settings().bSendSerialHeader);
    QCOMPARE(pDialog->findChild<QLineEdit *>("lineEditAliasName")->text(), QStringLiteral("Ecu log"));

    // The item writes its own keys; a new project file name reaches the dialog.
    TraceCapture traces;
    pItem->writeSettings();
    QVERIFY(traces.contains(QStringLiteral("ConfigItemDltObject::writeSettings: m_strFileName ") + fixture.file()));
    const QString strNew = fixture.dirPath() + "/renamed.nvp";
    // The new file has to hold the project already, because the item's keys are looked up there
    // after the change of name.
    QVERIFY(QFile::copy(fixture.file(), strNew));
    pItem->setFileName(strNew);
    QCOMPARE(pDialog->getSettingsFile(), strNew);
    pDialog->findChild<QComboBox *>("comboBoxVerboseMode")->setCurrentIndex(0);
    pDialog->slotOk();
    QCOMPARE(Settings(strNew, QSettings::IniFormat).value("Dlt1/VerboseMode").toInt(), 0);
    // The old file keeps verbose mode 1, which proves that the write went to the new file alone.
    QCOMPARE(Settings(fixture.file(), QSettings::IniFormat).value("Dlt1/VerboseMode").toInt(), 1);
    QCOMPARE(pItem->settings().iVerboseMode, 0);
}

void TestDltItem::help()
{
    ProjectFixture fixture(chainProject(""));
    ConfigItemDltObject *pItem = dltItem(fixture);
    TraceCapture traces;
    // The help entry is the last action of the tool bar, as factoryMakesTheItem checks. An action
    // added after it would be triggered here in its place.
    pItem->toolBar()->actions().constLast()->trigger();
    QCOMPARE(m_pUrls->urls().size(), 1);
    // The page is looked up below the application folder, for which m_pAppDir supplies the
    // expected path.
    QCOMPARE(m_pUrls->urls().constFirst().toLocalFile(), m_pAppDir->filePath("doc/html/pageDltObject.html"));
    QVERIFY(traces.contains(QStringLiteral("ConfigItemDltObject::slotHelp: file:///")));
}

// The item is a graphics item with a tool bar and a dialog, so a full QApplication is needed.
QTEST_MAIN(TestDltItem)
#include "tst_dltitem.moc"
