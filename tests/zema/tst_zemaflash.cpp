// Firmware flashing of the I/O board: the Intel HEX loader on files made by
// objcopy and srec_cat, the version and serial-number descriptors, and whole
// runs against the board stand-in on a pty, which checks every byte arrived
// at its address in order; failures part way and the run after them.

#include "boardfixture.h"
#include "hexfiles.h"

#include "common/boardstandin.h"
#include "common/deadline.h"
#include "common/msgboxanswers.h"
#include "common/ptypair.h"
#include "common/testfiles.h"
#include "zema/configitemzemacan.h"
#include "zema/registerzema.h"
#include "zema/zemaflash.h"

#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A string descriptor: length, type 03, the characters in UTF-16LE, a terminating zero.
QByteArray stringDescriptor(const QString &strText)
{
    // The append order is the layout in the image, and the tests compare these bytes directly with
    // what the loader holds.
    QByteArray ba;
    ba += char(2 * strText.size() + 4);
    ba += char(3);
    for (QChar c : strText) {
        // Low byte first: "A" (U+0041) becomes 41 00.
        ba += char(c.unicode() & 0xFF);
        ba += char(c.unicode() >> 8);
    }
    return ba + QByteArray(2, '\0');
}

// A firmware image's string descriptors with the version slot holding strSlot.
QByteArray descriptorBlock(const QString &strSlot)
{
    // The version slot sits between the two fixed descriptors. A serial number is later written
    // into that same slot, so the tests locate it by the sizes of its neighbours.
    return ZemaFlash::s_baManufacturer + stringDescriptor(strSlot) + ZemaFlash::s_baProduct;
}

} // namespace

class TestZemaFlash : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void loaderRefuses_data();
    void loaderRefuses();
    void loaderRefusesFile_data();
    void loaderRefusesFile();
    void versionAndSerialDescriptor_data();
    void versionAndSerialDescriptor();
    void serialThatDoesNotFitIsRefused_data();
    void serialThatDoesNotFitIsRefused();
    void flashTelegramsLeaveAsMessages();
    void serialNumberReport();
    void piecesAndFlags();
    void wrongAnswersBounded();

    void flashesToBoard_data();
    void flashesToBoard();
    void failureReportedAndNextRunRecovers_data();
    void failureReportedAndNextRunRecovers();
    void newLoadReplacesHeldImage();

private:
    // A board item on the stand-in's pty, connected.
    struct Rig
    {
        Rig()
            : board(pty)
            , fixture(boardProject(serialBoard(pty)))
        {
        }
        PtyPair pty;
        BoardStandIn board;
        ProjectFixture fixture;
        // Declared after the fixture, so it is destroyed before the project it was opened for.
        std::unique_ptr<ComObject> pWorker;
        // Borrowed from the fixture's view and null until setUp() has found it; never deleted
        // here.
        ConfigItemZemaCan *pItem = nullptr;
    };
    bool setUp(Rig &rig);
    void tearDown(Rig &rig);
};

void TestZemaFlash::initTestCase()
{
    // Registration comes before any project is built, as the later tests look up their board item
    // in a view made from settings text.
    RecordingItem::registerAll();
    registerZema();
    // A failure in initTestCase() makes QtTest skip all tests, so a missing tool gives one clear
    // message instead of a failure in each row that needs srec_cat.
    if (QStandardPaths::findExecutable(QStringLiteral("srec_cat")).isEmpty())
        QFAIL("srec_cat (Debian srecord) is needed");
}

void TestZemaFlash::cleanup()
{
    // QtTest calls cleanup() after each row, also after a failed one, so handles left in this
    // global list do not reach the next run.
    g_lThreadObjectHandles.clear();
}

bool TestZemaFlash::setUp(Rig &rig)
{
    if (!rig.pty.isValid())
        return false;
    // value(0) yields a null pointer on an empty list and the cast yields null for another item
    // type; both are caught by the check below, before the pointer is used.
    rig.pItem = qobject_cast<ConfigItemZemaCan *>(rig.fixture.view()->m_lConfigItems.value(0));
    rig.pWorker = openBoardWorker(rig.fixture);
    if (!rig.pItem || !rig.pWorker)
        return false;
    // The items are connected only once the worker is open and both pointers are known to be good.
    rig.fixture.view()->connectConfigItems();
    retryOnlyWhenSilent(rig.pItem);
    return true;
}

void TestZemaFlash::tearDown(Rig &rig)
{
    // The reverse of setUp(): the items let go of the connection first, then the worker closes.
    rig.fixture.view()->disconnectConfigItems();
    rig.pWorker->close();
}

// ----------------------------------------------------------------- loader

void TestZemaFlash::loaderRefuses_data()
{
    QTest::addColumn<QByteArray>("baText");
    QTest::addColumn<QString>("strError");

    // The end-of-file record is appended to nearly all rows, so that each text has just the one
    // fault named in its row.
    const QByteArray baEnd = ":00000001FF\n";
    // The second line announces 4 data bytes, which takes 1 + 2 + 1 + 4 + 1 = 9 bytes with the
    // checksum, but holds only 8.
    QTest::newRow("line shorter than its length")
        << QByteArray(":0400000001020304F2\n:0400040001020304\n") + baEnd << "line 2: record length";
    // The checksum brings the sum of a record's bytes to zero modulo 256. Here 04 + 01 + 02 + 03 +
    // 04 = 0x0E, so F2 would be right and F3 is one too many.
    QTest::newRow("bad checksum") << QByteArray(":0400000001020304F3\n") + baEnd << "line 1: bad checksum";
    // The error carries the number of the line after the last one, since the lack shows only when
    // the text has ended.
    QTest::newRow("no end-of-file record") << QByteArray(":0400000001020304F2\n:0400040001020304EE\n")
                                           << "line 3: no end-of-file record";
    QTest::newRow("no colon") << QByteArray("0400000001020304F2\n") + baEnd << "line 1: no record";
    QTest::newRow("blank line") << QByteArray(":0400000001020304F2\n\n") + baEnd << "line 2: no record";
    QTest::newRow("not hexadecimal") << QByteArray(":04000000010203G4F2\n") + baEnd << "line 1: not pairs";
    QTest::newRow("odd digit count") << QByteArray(":0400000001020304F2F\n") + baEnd << "line 1: not pairs";
    // The checksum EC is right for type 06, so the type alone is what gets refused.
    QTest::newRow("unknown record type") << QByteArray(":0400000601020304EC\n") + baEnd
                                         << "line 1: unknown record type 6";
    // The first record fills addresses 0 to 3 and the second starts at 2, so bytes 2 and 3 would
    // be given twice.
    QTest::newRow("overlapping data") << QByteArray(":0400000001020304F2\n:0400020001020304F0\n") + baEnd
                                      << "line 2: data overlaps";
    // The type 04 record sets the upper address half to 0x0100. The second data byte thus lies at
    // 0x01000000, and the image would span 0x01000001 bytes from address 0.
    QTest::newRow("wider than the telegrams reach")
        << QByteArray(":0100000001FE\n:020000040100F9\n:0100000001FE\n") + baEnd << "line 3: image larger";
    // The same span in the other order: the low byte comes last and moves the start of the image
    // down, so the width has to be checked against both ends.
    QTest::newRow("wider, the high part first")
        << QByteArray(":020000040100F9\n:0100000001FE\n:020000040000FA\n:0100000001FE\n") + baEnd
        << "line 4: image larger";
    QTest::newRow("text after the end") << QByteArray(":0100000001FE\n") + baEnd + ":0100010002FC\n"
                                        << "line 3: text after";
}

void TestZemaFlash::loaderRefuses()
{
    QFETCH(QByteArray, baText);
    QFETCH(QString, strError);

    ZemaFlash flash;
    QString strWhy;
    // A good image is loaded first, so that the checks at the end can tell a refused load from one
    // that emptied or half replaced the image.
    QVERIFY(flash.loadText(":020010001122BB\n:00000001FF\n", &strWhy));
    QVERIFY(!flash.loadText(baText, &strWhy));
    // Only the beginning is compared, as the table holds shortened messages.
    QVERIFY2(strWhy.startsWith(strError), qPrintable(strWhy));
    // The image held before stays; it starts at its lowest address.
    QCOMPARE(flash.image(), QByteArray::fromHex("1122"));
    QCOMPARE(flash.baseAddress(), 0x10);
}

void TestZemaFlash::loaderRefusesFile_data()
{
    QTest::addColumn<QString>("strFile"); // in a temporary folder, or absolute
    QTest::addColumn<QString>("strError");
    QTest::newRow("a named pipe nobody writes") << "image.fifo"
                                                << " is a named pipe, not a regular file";
    QTest::newRow("an endless device") << "/dev/zero"
                                       << " is a character device, not a regular file";
    QTest::newRow("a folder") << "image.d"
                              << " is a directory, not a regular file";
}

// Only a regular file is read: nothing waits for a writer or reads without end.
void TestZemaFlash::loaderRefusesFile()
{
    QFETCH(QString, strFile);
    QFETCH(QString, strError);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // An absolute path such as /dev/zero is used as it stands; the other names are created in the
    // temporary folder, the ending choosing what kind of entry is made.
    const QString strPath = strFile.startsWith(QLatin1Char('/')) ? strFile : dir.filePath(strFile);
    if (strFile.endsWith(QLatin1String(".fifo")))
        QVERIFY(makeNamedPipe(strPath));
    else if (strFile.endsWith(QLatin1String(".d")))
        QVERIFY(QDir().mkdir(strPath));

    ZemaFlash flash;
    QString strWhy;
    QVERIFY(flash.loadText(":020010001122BB\n:00000001FF\n", &strWhy));
    QVERIFY(!flash.load(strPath, &strWhy));
    // The whole message is compared here: the path followed directly by the kind of file found.
    QCOMPARE(strWhy, strPath + strError);
    QCOMPARE(flash.image(), QByteArray::fromHex("1122"));
}

void TestZemaFlash::versionAndSerialDescriptor_data()
{
    QTest::addColumn<QByteArray>("baBlock");
    QTest::addColumn<QString>("strVersion");
    QTest::addColumn<QString>("strSerial");
    QTest::addColumn<QByteArray>("baSerialDescriptor");

    // The version fields are read as hexadecimal and shown in decimal. An empty serial number is
    // written as thirteen "0" characters, whose descriptor is 2 * 13 + 4 = 30 bytes (0x1E) and
    // fills the slot exactly.
    QTest::newRow("decimal digits, placeholder serial")
        << descriptorBlock(QStringLiteral("01.02.0003.04")) << "1.2.3.4" << ""
        << QByteArray::fromHex("1E0330003000300030003000300030003000300030003000300030000000");
    QTest::newRow("hex digits, serial ABC")
        << descriptorBlock(QStringLiteral("0A.10.00FF.01")) << "10.16.255.1"
        << "ABC" << QByteArray::fromHex("0A034100420043000000");
    QTest::newRow("product descriptor first")
        << ZemaFlash::s_baProduct + stringDescriptor(QStringLiteral("00.00.0000.00")) + ZemaFlash::s_baManufacturer
        << "0.0.0.0"
        << "Z" << QByteArray::fromHex("06035A000000");
    QTest::newRow("thirteen characters fill the slot")
        << descriptorBlock(QStringLiteral("01.02.0003.04")) << "1.2.3.4"
        << "SN-0123456789" << stringDescriptor(QStringLiteral("SN-0123456789"));
    // The limit follows from the slot, not from a fixed thirteen. The 19 characters here make a
    // slot of 42 bytes, and the 16-character serial needs 36. The text after the version number is
    // ignored.
    QTest::newRow("a wider slot takes a longer serial")
        << descriptorBlock(QStringLiteral("01.02.0003.04 extra")) << "1.2.3.4"
        << "0123456789ABCDEF" << stringDescriptor(QStringLiteral("0123456789ABCDEF"));
    // Without descriptors there is no version and nowhere to put the serial; the run still starts
    // and the image goes out unchanged.
    QTest::newRow("no descriptors") << QByteArray("plain image") << "" << "ABC" << QByteArray();
}

void TestZemaFlash::versionAndSerialDescriptor()
{
    QFETCH(QByteArray, baBlock);
    QFETCH(QString, strVersion);
    QFETCH(QString, strSerial);
    QFETCH(QByteArray, baSerialDescriptor);

    QTemporaryDir dir;
    const QByteArray baHead = pattern(100, 1);
    // The block is placed between two patterns, so that a descriptor written too far forward or
    // back would damage bytes the final comparison covers.
    const QString strHex = makeHex(dir, QStringLiteral("objcopy"), {{0x40, baHead + baBlock + pattern(40, 2)}});
    QVERIFY(!strHex.isEmpty());
    ZemaFlash flash;
    QString strWhy;
    QVERIFY2(flash.load(strHex, &strWhy), qPrintable(strWhy));
    QCOMPARE(flash.version(), strVersion);
    // start() returns the first telegram and writes the serial number into the held image, which
    // is why the image is compared after it.
    QVERIFY(!flash.start(strSerial).isEmpty());
    if (baSerialDescriptor.isEmpty()) {
        QCOMPARE(flash.image(), baHead + baBlock + pattern(40, 2));
        return;
    }
    const bool bProductFirst = baBlock.startsWith(ZemaFlash::s_baProduct);
    const QByteArray baFirst = bProductFirst ? ZemaFlash::s_baProduct : ZemaFlash::s_baManufacturer;
    const QByteArray baLast = bProductFirst ? ZemaFlash::s_baManufacturer : ZemaFlash::s_baProduct;
    // The serial descriptor keeps the version descriptor's slot, padded with zero
    // bytes: every byte after it stays at its address.
    const qsizetype iSlot = baBlock.size() - baFirst.size() - baLast.size();
    QVERIFY(baSerialDescriptor.size() <= iSlot);
    const QByteArray baPadded = baSerialDescriptor + QByteArray(iSlot - baSerialDescriptor.size(), '\0');
    QCOMPARE(flash.image(), baHead + baFirst + baPadded + baLast + pattern(40, 2));
}

void TestZemaFlash::serialThatDoesNotFitIsRefused_data()
{
    QTest::addColumn<QString>("strSerial");
    QTest::addColumn<QString>("strWhy");

    // Fourteen characters take 2 * 14 + 4 = 32 bytes, the smallest size beyond the 30-byte slot.
    QTest::newRow("fourteen characters") << "SN-01234567890"
                                         << "its descriptor takes 32 bytes, the image holds 30";
    // 264 does not fit the descriptor's one length byte, where it would become 8. The row makes
    // sure the full size is compared with the slot, not the shortened one.
    QTest::newRow("130 characters from a script")
        << QString(130, u'7') << "its descriptor takes 264 bytes, the image holds 30";
}

void TestZemaFlash::serialThatDoesNotFitIsRefused()
{
    QFETCH(QString, strSerial);
    QFETCH(QString, strWhy);

    QTemporaryDir dir;
    const QByteArray baImage = pattern(100, 1) + descriptorBlock(QStringLiteral("01.02.0003.04")) + pattern(140, 2);
    QCOMPARE(baImage.size(), 300);
    const QString strHex = makeHex(dir, QStringLiteral("objcopy"), {{0x40, baImage}});
    ZemaFlash flash;
    QString strError;
    QVERIFY2(flash.load(strHex, &strError), qPrintable(strError));
    // An empty return value means no telegram and no run; the reason is in strError.
    QVERIFY(flash.start(strSerial, &strError).isEmpty());
    QVERIFY2(strError.contains(strWhy), qPrintable(strError));
    QVERIFY(strError.contains(QStringLiteral("at most 13 characters")));
    QVERIFY(!flash.isFlashing());
    QCOMPARE(flash.image(), baImage);
    // The image stays for a serial that fits; it goes out at its full size.
    strError.clear();
    QCOMPARE(flash.start(QStringLiteral("ABC"), &strError).left(8), QStringLiteral("00010400"));
    QVERIFY(strError.isEmpty());
    QCOMPARE(flash.image().size(), 300);
    // The manufacturer descriptor ends at 100 + 12 = 112 and the 30-byte slot at 142. The product
    // descriptor and the pattern from there on must not have moved.
    QCOMPARE(flash.image().mid(142), baImage.mid(142));
    QCOMPARE(flash.image().mid(112, 30), QByteArray::fromHex("0A034100420043000000") + QByteArray(20, '\0'));
}

void TestZemaFlash::flashTelegramsLeaveAsMessages()
{
    // Flash telegrams go out on signalVMessage, the other requests on
    // signalVResponse; a refused serial sends nothing and says why.
    ProjectFixture fixture(boardProject("DeviceType=zemaCanV2\n" + linkKeys()));
    // No worker is opened in this test: the item's signals are watched directly and the board's
    // answer is handed in by hand.
    auto *pItem = qobject_cast<ConfigItemZemaCan *>(fixture.view()->m_lConfigItems.value(0));
    QVERIFY(pItem);
    QTemporaryDir dir;
    const QString strHex = makeHex(dir, QStringLiteral("objcopy"),
                                   {{0, pattern(40, 3) + descriptorBlock(QStringLiteral("01.02.0003.04"))}});
    QSignalSpy spyMessages(pItem, &ConfigItemZemaCan::signalVMessage);
    QSignalSpy spyResponses(pItem, &ConfigItemZemaCan::signalVResponse);
    // The first ten digits are enough: the telegram's header and the flag byte after it.
    auto payloads = [](const QSignalSpy &spy) {
        QStringList l;
        for (const QList<QVariant> &args : spy)
            l.append(args.at(0).value<Message>().m_strPayload.left(10));
        return l;
    };

    MsgBoxAnswers boxes;
    pItem->slotLoadFile(strHex);
    // Fourteen characters are one more than the slot takes, so this must end in a message box and
    // leave both the line and the flash state untouched.
    pItem->slotFlashFile(QString(14, u'9'));
    QCOMPARE(boxes.boxes().size(), 1);
    QCOMPARE(boxes.boxes().first().strTitle, QStringLiteral("Error in Serial Number"));
    QVERIFY(boxes.boxes().first().strText.contains(QString(14, u'9')));
    QVERIFY(spyMessages.isEmpty());
    QVERIFY(!pItem->flash().isFlashing());

    pItem->slotFlashFile(QStringLiteral("ABC"));
    QCOMPARE(payloads(spyMessages), QStringList{"0001040000"});
    // A good answer is the telegram itself with the header's 00010400 turned into 0001040C, so it
    // is made from the one just sent.
    QString strAnswer = pItem->flash().telegramToSend();
    pItem->processMessageFBControlFlashing(Message(QString(), QString(), QDateTime::currentDateTime(),
                                                   strAnswer.replace(0, 8, QStringLiteral("0001040C")), QString()));
    // The image is 40 + 60 = 100 bytes, four pieces. The second is not the last, so its flag is 00
    // like the first one's.
    QCOMPARE(payloads(spyMessages), (QStringList{"0001040000", "0001040000"}));
    pItem->slotRestartFlashing();
    QCOMPARE(spyMessages.size(), 3);
    QVERIFY(spyResponses.isEmpty());
    // Stopping sends no flash telegram of its own: the count of messages is still 3 after the
    // version request.
    pItem->slotStopFlashing();
    pItem->FBControl_GetVersion();
    QVERIFY(!spyResponses.isEmpty());
    QCOMPARE(spyMessages.size(), 3);
    QCOMPARE(boxes.boxes().size(), 1);
}

void TestZemaFlash::serialNumberReport()
{
    // "A1" in UTF-16LE, then a character beyond Latin-1.
    QCOMPARE(ZemaFlash::decodeSerialNumber(QStringLiteral("410031003A04")), QStringLiteral("A1\u043A"));
    // Never more than thirteen characters; a broken last pair is left out.
    QCOMPARE(ZemaFlash::decodeSerialNumber(QString(60, u'3') + QStringLiteral("00")).size(), 13);
    // The first four digits give "A"; the three left over are not a full character.
    QCOMPARE(ZemaFlash::decodeSerialNumber(QStringLiteral("4100310")), QStringLiteral("A"));
}

// Plays the board by echoing each telegram until the run is finished, recording the heads and the
// progress on the way.
void TestZemaFlash::piecesAndFlags()
{
    // 300 bytes from address 0x40: pieces 0 to 7 of block 0, 0 and 1 of block 1,
    // counted from the image's first byte.
    QTemporaryDir dir;
    ZemaFlash flash;
    QString strWhy;
    // A piece carries up to 32 bytes and a block eight pieces, 256 bytes. The 44 bytes left for
    // block 1 make one piece of 32 and one of 12 (0x0C).
    QVERIFY(flash.load(makeHex(dir, QStringLiteral("objcopy"), {{0x40, pattern(300, 3)}}), &strWhy));
    QStringList lHeads{flash.start(QString()).left(20)};
    QList<int> lProgress;
    for (;;) {
        QString strAnswer = flash.telegramToSend();
        const ZemaFlash::Answer answer = flash.answer(strAnswer.replace(0, 8, QStringLiteral("0001040C")));
        // Read after the answer was taken in, so with ten pieces each confirmed one adds 10
        // percent.
        lProgress.append(flash.progress());
        if (answer == ZemaFlash::AnswerFinished)
            break;
        QCOMPARE(answer, ZemaFlash::AnswerNext);
        lHeads.append(flash.telegramToSend().left(20));
    }
    // After the 8-digit header come the flag, the block, the piece and the length. The flag is 01
    // on the last piece of a block and on the last piece of the image.
    QCOMPARE(
        lHeads,
        QStringList({"00010400000000000020", "00010400000000000120", "00010400000000000220", "00010400000000000320",
                     "00010400000000000420", "00010400000000000520", "00010400000000000620", "00010400010000000720",
                     "00010400000001000020", "0001040001000100010C"}));
    QCOMPARE(lProgress, QList<int>({10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
    // Once finished, the closing telegram is what remains to be sent, and the image is given up:
    // another run needs a new load.
    QCOMPARE(flash.telegramToSend(), ZemaFlash::s_strClosing);
    QVERIFY(!flash.hasImage());
}

void TestZemaFlash::wrongAnswersBounded()
{
    ZemaFlash flash;
    QString strWhy;
    QVERIFY(flash.loadText(":020000001122CB\n:00000001FF\n", &strWhy));
    const QString strFirst = flash.start(QString());
    QCOMPARE(strFirst, QStringLiteral("00010400010000000002" "1122"));
    // An answer to another piece, then one with other data: the piece again.
    for (int i = 0; i < ZemaFlash::s_iMaxRetries; ++i) {
        QCOMPARE(flash.answer(i % 2 ? QStringLiteral("0001040C010000000002" "1123")
                                    : QStringLiteral("0001040C010000000102" "1122")),
                 ZemaFlash::AnswerWrong);
        QCOMPARE(flash.telegramToSend(), strFirst);
    }
    // One wrong answer more than s_iMaxRetries ends the run; this one is also cut short, so
    // incomplete answers have to be handled too.
    QCOMPARE(flash.answer(QStringLiteral("0001040C01")), ZemaFlash::AnswerFailed);
    QVERIFY(!flash.isFlashing());
    // The image stays for another run, which starts from the first piece.
    QCOMPARE(flash.start(QString()), strFirst);
    QCOMPARE(flash.answer(QStringLiteral("0001040C010000000002" "1122")), ZemaFlash::AnswerFinished);
}

// ------------------------------------------------------------- on a board

void TestZemaFlash::flashesToBoard_data()
{
    QTest::addColumn<QString>("strTool");
    QTest::addColumn<QList<Chunk>>("lChunks");

    QTest::newRow("data records from address 0") << "objcopy" << QList<Chunk>{{0, pattern(1000, 4)}};
    // 0x2000A is above 64 KiB and no multiple of 32, yet the pieces are still cut from the image's
    // first byte.
    QTest::newRow("extended linear address, unaligned")
        << "objcopy" << QList<Chunk>{{0x2000A, pattern(333, 5)}};
    QTest::newRow("extended segment addresses")
        << "srec_cat-segment" << QList<Chunk>{{0x12340, pattern(400, 6)}};
    // The parts span 0x100 to 0x473, 883 bytes, though only 139 are in the file; expectedImage()
    // supplies what the gaps must hold.
    QTest::newRow("gaps between parts")
        << "srec_cat" << QList<Chunk>{{0x100, pattern(70, 7)}, {0x400, pattern(5, 8)}, {0x433, pattern(64, 9)}};
    // 70000 bytes from 0xF000 end at 0x20170, past two 64 KiB boundaries. They also need 274
    // blocks, more than one byte can number.
    QTest::newRow("over 64 KiB across a segment boundary")
        << "objcopy" << QList<Chunk>{{0xF000, pattern(70000, 10)}};
    // The address itself lies far above the widest image accepted; only the span from the lowest
    // address counts.
    QTest::newRow("linked at 0x08000000") << "objcopy" << QList<Chunk>{{0x08000000, pattern(1200, 14)}};
    QTest::newRow("linked high, with a gap")
        << "srec_cat" << QList<Chunk>{{0x08004000, pattern(100, 15)}, {0x08004100, pattern(50, 16)}};
}

void TestZemaFlash::flashesToBoard()
{
    QFETCH(QString, strTool);
    QFETCH(QList<Chunk>, lChunks);

    QTemporaryDir dir;
    const QString strHex = makeHex(dir, strTool, lChunks);
    QVERIFY(!strHex.isEmpty());
    qint64 iBase = 0;
    const QByteArray baExpected = expectedImage(lChunks, &iBase);

    Rig rig;
    QVERIFY(setUp(rig));
    // The spies are made before the run starts, so no early progress signal is missed.
    QSignalSpy spyProgress(rig.pItem, &ConfigItemZemaCan::signalFlashProgress);
    QSignalSpy spyFinished(rig.pItem, &ConfigItemZemaCan::signalFlashFinished);
    QSignalSpy spyFailed(rig.pItem, &ConfigItemZemaCan::signalFlashFailed);

    rig.pItem->slotLoadFile(strHex);
    QCOMPARE(rig.pItem->flash().image(), baExpected);
    rig.pItem->slotFlashFile(QString());
    QVERIFY(waitForRunEnd(spyProgress, spyFinished, spyFailed));
    QVERIFY(rig.board.waitFor(ZemaFlash::s_strClosing));

    QVERIFY2(rig.board.errors().isEmpty(), qPrintable(rig.board.errors().mid(0, 5).join(u'\n')));
    // Piece 0 of block 0 carries the lowest address of the file.
    QCOMPARE(rig.pItem->flash().baseAddress(), iBase);
    // The board counts from the image's first byte, so it sees base 0 wherever the file was
    // linked.
    QCOMPARE(rig.board.flashBase(), 0);
    // The size is compared first, so that a difference is printed as two numbers instead of a bare
    // failure on the content.
    QCOMPARE(rig.board.flashed().size(), baExpected.size());
    QVERIFY(rig.board.flashed() == baExpected);
    QCOMPARE(rig.board.flashClosings(), 1);
    QCOMPARE(spyFailed.count(), 0);
    // Progress rises from 0 to 100 and never falls.
    QVERIFY(spyProgress.count() >= 2);
    // Starts below 0, so that a first value of 0 passes.
    int iLast = -1;
    for (const QList<QVariant> &args : std::as_const(spyProgress)) {
        QVERIFY(args.at(0).toInt() >= iLast);
        iLast = args.at(0).toInt();
    }
    QCOMPARE(spyProgress.first().at(0).toInt(), 0);
    QCOMPARE(iLast, 100);
    QVERIFY(!rig.pItem->flash().hasImage());
    tearDown(rig);
}

void TestZemaFlash::failureReportedAndNextRunRecovers_data()
{
    QTest::addColumn<int>("iAnswered");

    QTest::newRow("first telegram unanswered") << 0;
    // Pieces 0 to 10 are answered and piece 11 is not, which is piece 3 of block 1. The 900 bytes
    // make 29 pieces, so the run stops well inside the image.
    QTest::newRow("silent part way") << 11;
}

void TestZemaFlash::failureReportedAndNextRunRecovers()
{
    QFETCH(int, iAnswered);

    QTemporaryDir dir;
    const QList<Chunk> lChunks{{0x200, pattern(900, 11)}};
    const QString strHex = makeHex(dir, QStringLiteral("objcopy"), lChunks);
    qint64 iBase = 0;
    const QByteArray baExpected = expectedImage(lChunks, &iBase);

    Rig rig;
    QVERIFY(setUp(rig));
    QSignalSpy spyFinished(rig.pItem, &ConfigItemZemaCan::signalFlashFinished);
    QSignalSpy spyFailed(rig.pItem, &ConfigItemZemaCan::signalFlashFailed);

    rig.board.setFlashAnswers(iAnswered);
    rig.pItem->slotLoadFile(strHex);
    rig.pItem->slotFlashFile(QString());
    // Pieces count from 0, so after n answers the silent one is number n.
    const int iSilent = iAnswered;
    QVERIFY(retryQuicklyOnceSilent(rig.pItem, rig.board, iSilent));
    // wait() sees only signals that arrive while it runs; the count covers a failure that was
    // reported before it was called.
    QVERIFY(spyFailed.wait(testDeadlineMs()) || spyFailed.count() == 1);
    QCOMPARE(spyFinished.count(), 0);
    QVERIFY(!rig.pItem->flash().isFlashing());
    // The silent piece was sent once and then retried the bounded number of
    // times. The failure is told as the last retry's wait ends, which on a busy
    // machine may come before the device thread has written that retry to the
    // line: wait for the stand-in to have it.
    QTRY_COMPARE_WITH_TIMEOUT(flashSends(rig.board, iSilent), 1 + ZemaFlash::s_iMaxRetries, testDeadlineMs());
    QCOMPARE(rig.board.flashed().size(), (iAnswered + 1) * 32);
    QCOMPARE(rig.board.flashClosings(), 0);

    // The board answers again: the next run starts over and completes.
    rig.board.setFlashAnswers(-1);
    retryOnlyWhenSilent(rig.pItem);
    // No file is loaded again, so this also proves that a failed run keeps its image. The image
    // has no descriptors, and the serial number therefore changes nothing in it.
    rig.pItem->slotFlashFile(QStringLiteral("SN1"));
    QVERIFY(spyFinished.wait(testDeadlineMs()) || spyFinished.count() == 1);
    QVERIFY(rig.board.waitFor(ZemaFlash::s_strClosing));
    QVERIFY2(rig.board.errors().isEmpty(), qPrintable(rig.board.errors().join(u'\n')));
    QCOMPARE(rig.board.flashBase(), 0);
    QVERIFY(rig.board.flashed() == baExpected);
    // Still the one failure of the first run.
    QCOMPARE(spyFailed.count(), 1);
    tearDown(rig);
}

void TestZemaFlash::newLoadReplacesHeldImage()
{
    QTemporaryDir dirA;
    QTemporaryDir dirB;
    // The first image is longer and starts lower than the second, so anything left of it would
    // show in the base address or the size.
    const QString strA = makeHex(dirA, QStringLiteral("objcopy"), {{0, pattern(96, 12)}});
    const QString strB = makeHex(dirB, QStringLiteral("srec_cat"), {{0x80, pattern(40, 13)}});

    Rig rig;
    QVERIFY(setUp(rig));
    QSignalSpy spyFinished(rig.pItem, &ConfigItemZemaCan::signalFlashFinished);
    QSignalSpy spyCleared(rig.pItem, &ConfigItemZemaCan::signalFlashClearFile);
    MsgBoxAnswers answers;

    rig.pItem->slotLoadFile(strA);
    rig.pItem->slotLoadFile(strB);
    // A broken file keeps the held one and clears the console's file field.
    QFile broken(dirA.filePath(QStringLiteral("broken.hex")));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write(":0400000001020304F3\n:00000001FF\n");
    // Closing writes out QFile's buffer, so the loader finds the text in the file.
    broken.close();
    rig.pItem->slotLoadFile(broken.fileName());
    // Exactly one, so neither of the two good loads cleared the field.
    QCOMPARE(spyCleared.count(), 1);
    QCOMPARE(answers.boxes().size(), 1);
    QCOMPARE(answers.boxes().first().strTitle, QStringLiteral("Error in Hex-File"));
    QVERIFY(answers.boxes().first().strText.contains(QStringLiteral("is not valid!\nline 1: bad checksum")));

    // What goes out now is the second file, held since before the broken one.
    rig.pItem->slotFlashFile(QString());
    QVERIFY(spyFinished.wait(testDeadlineMs()) || spyFinished.count() == 1);
    QVERIFY(rig.board.waitFor(ZemaFlash::s_strClosing));
    QCOMPARE(rig.pItem->flash().baseAddress(), 0x80);
    QCOMPARE(rig.board.flashBase(), 0);
    QVERIFY(rig.board.flashed() == pattern(40, 13));
    tearDown(rig);
}

QTEST_MAIN(TestZemaFlash)
#include "tst_zemaflash.moc"
