/*
 * Tests how CAN frames are turned into messages and back, first in the codec alone and then
 * through a whole communication object on Qt's virtual CAN bus. The codec tests call CanFrameCodec
 * directly and need no bus. The bus tests start a peer interface in this thread, write a device
 * group to a temporary project, open a ComObject from it and compare what each side hears.
 * Messages carry a frame as four identifier bytes, most significant first, one length byte (dlc)
 * and the payload. The remaining tests cover names that do not open, a bus that cannot be reached
 * and how the open waits.
 */
#include "devices/canframecodec.h"
#include "devices/comdevice.h"
#include "devices/comobject.h"
#include "devices/comthread.h"

#include "common/deadline.h"
#include "common/messagespy.h"
#include "common/privatenetwork.h"
#include "common/tracecapture.h"
#include "workertestutil.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QMutex>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Lets QTest columns and QFETCH carry whole frames.
Q_DECLARE_METATYPE(QCanBusFrame)

namespace {

// An identifier above 0x7FF does not fit the 11 bits of a standard frame, so it forces the
// extended format whatever the caller passes. Thus 0x123 stays standard by default, while 0x800
// becomes extended.
QCanBusFrame dataFrame(quint32 uId, const QByteArray &baPayload, bool bExtended = false)
{
    QCanBusFrame frame(uId, baPayload);
    frame.setExtendedFrameFormat(bExtended || uId > 0x7FF);
    return frame;
}

// The frame has to be of the error type before setError, which does nothing on other frame types.
QCanBusFrame errorFrame(QCanBusFrame::FrameErrors eErrors)
{
    QCanBusFrame frame(QCanBusFrame::ErrorFrame);
    frame.setError(eErrors);
    return frame;
}

const QString g_strDeviceName = QStringLiteral("/virtualcan/can0");
// Sent by every interface the test opens.
constexpr quint32 g_uHelloId = 0x7AA;

QByteArray hex(const char *pszHex)
{
    return QByteArray::fromHex(pszHex);
}

} // namespace

// The virtual bus has one server per machine on a fixed port: each bus test runs in
// a private network of its own where that is allowed, otherwise here (CTest keeps
// such tests apart with a resource lock).
#define ON_PRIVATE_BUS()                                                                     \
    do {                                                                                     \
        NORVEX_IN_PRIVATE_NETWORK_IF_ALLOWED();                                              \
        QVERIFY(startPeer());                                                                \
    } while (false)

// Qt Test runs each slot once per row of its _data partner, with init and cleanup around every
// row. The project directory and the list of heard frames are therefore new for each row, while
// the peer, once created, is kept.
class TestCan : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void receivedFrameBecomesMessage_data();
    void receivedFrameBecomesMessage();
    void outgoingBytesBecomeFrame_data();
    void outgoingBytesBecomeFrame();

    void receivesFromTheBus_data();
    void receivesFromTheBus();
    void sendsToTheBus_data();
    void sendsToTheBus();
    void refusesMessagesOnce_data();
    void refusesMessagesOnce();
    void commandsAreIgnored();
    void openFailures_data();
    void openFailures();
    void opensWhateverTheFirstPart_data();
    void opensWhateverTheFirstPart();
    void twoNamesOnOneBusHearEachOther();
    void unreachableBusTellsWhy();
    void openWaitsWithoutNestedLoop();

private:
    // The test's own interface on the virtual bus.
    bool startPeer();
    // A communication object on the virtual bus, opened and started; binary mode
    // carries frames as hexadecimal text.
    std::unique_ptr<ComObject> openCan(const QVariantMap &extra = {});
    // The peer's frames with this identifier.
    QList<QCanBusFrame> peerFrames(quint32 uId) const;

    // Null until the first startPeer; afterwards owned by this object as its QObject parent.
    QCanBusDevice *m_pPeer = nullptr;
    // Filled by the framesReceived handler while the event loop runs, and emptied by init. A test
    // sees new frames only after it has waited in a way that processes events.
    QList<QCanBusFrame> m_lPeerFrames;
    std::unique_ptr<QTemporaryDir> m_pDir;
    // Path inside m_pDir, so it is usable only between init and cleanup.
    QString m_strFile;
};

bool TestCan::startPeer()
{
    // Later bus tests reuse the device, which also keeps the handler below from being connected
    // twice and listing each frame double.
    if (m_pPeer)
        return true;
    // The peer opens first: the virtual bus server then lives in this thread for
    // the whole run.
    QString strError;
    m_pPeer = QCanBus::instance()->createDevice(QStringLiteral("virtualcan"), QStringLiteral("can0"), &strError);
    if (!m_pPeer) {
        qWarning().noquote() << strError;
        return false;
    }
    m_pPeer->setParent(this);
    // One signal may stand for several frames, so the handler reads until none is left.
    connect(m_pPeer, &QCanBusDevice::framesReceived, this, [this] {
        while (m_pPeer->framesAvailable() > 0)
            m_lPeerFrames.append(m_pPeer->readFrame());
    });
    // connectDevice only begins the connection, so its success is not enough. The wait also runs
    // this thread's event loop, which the bus server living here needs to accept anyone.
    return m_pPeer->connectDevice()
        && QTest::qWaitFor([this] { return m_pPeer->state() == QCanBusDevice::ConnectedState; }, testDeadlineMs());
}

// Dropping the frames of earlier rows lets tests compare absolute counts, such as exactly one
// frame with a given identifier.
void TestCan::init()
{
    m_pDir = std::make_unique<QTemporaryDir>();
    m_strFile = m_pDir->filePath(QStringLiteral("project.nvp"));
    m_lPeerFrames.clear();
}

void TestCan::cleanup()
{
    m_pDir.reset();
}

// Returns null if the open fails or if the peer does not hear the hello in time. A caller that
// expects success must have started the peer first, since the hello is recognised in the peer's
// list.
std::unique_ptr<ComObject> TestCan::openCan(const QVariantMap &extra)
{
    QVariantMap group{{"DeviceType", "Can"},
                      {"DeviceName", g_strDeviceName},
                      {"OpenMode", "ReadWrite"},
                      {"Title", "Can"},
                      {"BinaryMode", true},
                      {"BaudRate", 500000}};
    writeGroup(m_strFile, QStringLiteral("Can1"), group);
    // Written after the defaults so that a key in extra, such as DeviceName or BinaryMode, takes
    // the place of the default one.
    writeGroup(m_strFile, QStringLiteral("Can1"), extra);
    auto pObject = std::make_unique<ComObject>(m_strFile, QStringLiteral("Can1"));
    if (!pObject->open(QStringLiteral("Can1")))
        return nullptr;
    pObject->startDevice();
    // Once the peer hears the new interface, the bus server knows it too.
    const qsizetype iHeard = peerFrames(g_uHelloId).size();
    // The hello is handed over as bytes, not as text, so it also goes out when extra turns
    // BinaryMode off. 000007AA00 is identifier 0x7AA with a dlc of 0.
    pObject->sendMessage(Message(QString(), QString(), QDateTime::currentDateTime(),
                                 hex("000007AA00"), QString()));
    // Compared with the count taken before sending, so a hello left by an earlier open in the same
    // test does not end the wait too soon.
    if (!QTest::qWaitFor([&] { return peerFrames(g_uHelloId).size() > iHeard; }, testDeadlineMs()))
        return nullptr;
    return pObject;
}

// Matches the identifier's number alone. Standard and extended frames with the same number are
// both returned, so a test that cares about the format has to check it itself.
QList<QCanBusFrame> TestCan::peerFrames(quint32 uId) const
{
    QList<QCanBusFrame> l;
    for (const QCanBusFrame &frame : m_lPeerFrames) {
        if (frame.frameId() == uId)
            l.append(frame);
    }
    return l;
}

void TestCan::receivedFrameBecomesMessage_data()
{
    QTest::addColumn<QCanBusFrame>("frame");
    QTest::addColumn<bool>("hasMessage");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("metadata");

    // Read the expected bytes as 00000123 for the identifier, 03 for the length and 112233 for the
    // payload. For data frames the text and the metadata stay empty.
    QTest::newRow("standard id 0x123 with three bytes")
        << dataFrame(0x123, QByteArray::fromHex("112233")) << true
        << QByteArray::fromHex("0000012303112233") << "" << "";
    // 0x800 is the first identifier beyond the standard range. The bytes hold no separate mark for
    // the extended format.
    QTest::newRow("extended id 0x800 without payload")
        << dataFrame(0x800, QByteArray()) << true << QByteArray::fromHex("0000080000") << "" << "";
    QTest::newRow("largest extended id")
        << dataFrame(0x1FFFFFFF, QByteArray::fromHex("01")) << true
        << QByteArray::fromHex("1FFFFFFF0101") << "" << "";
    // The fifth byte is the plain byte count, 0x0C for 12, and not the code 9 that CAN FD uses on
    // the wire for that length.
    QCanBusFrame fd = dataFrame(0x10, QByteArray(12, '\x5A'));
    fd.setFlexibleDataRateFormat(true);
    QTest::newRow("FD frame gives its byte count")
        << fd << true << QByteArray::fromHex("000000100C") + QByteArray(12, '\x5A') << "" << "";
    // Error frames give no bytes, only a fixed hexadecimal text, and name their error classes in
    // the metadata.
    QTest::newRow("error frame bus off")
        << errorFrame(QCanBusFrame::BusOffError) << true << QByteArray()
        << "43616E4572726F724672616D65" << "BusOffError, AnyError";
    // The flags are combined in another order than the one expected in the metadata, which shows
    // that the order of the names does not follow the caller. AnyError closes the list.
    QTest::newRow("error frame, classes in fixed order")
        << errorFrame(QCanBusFrame::UnknownError | QCanBusFrame::TransmissionTimeoutError
                      | QCanBusFrame::MissingAcknowledgmentError)
        << true << QByteArray() << "43616E4572726F724672616D65"
        << "TransmissionTimeoutError, MissingAcknowledgmentError, UnknownError, AnyError";
    // Without any class the frame still makes a message, but the metadata is empty and does not
    // even name AnyError.
    QTest::newRow("error frame without class")
        << errorFrame(QCanBusFrame::NoError) << true << QByteArray()
        << "43616E4572726F724672616D65" << "";
    // The identifier 0x55 is set only to show that it appears nowhere in the result.
    QCanBusFrame remote(QCanBusFrame::RemoteRequestFrame);
    remote.setFrameId(0x55);
    QTest::newRow("remote request carries no id")
        << remote << true << QByteArray() << "43616E52656D6F7465526571756573744672616D65" << "";
    QTest::newRow("unknown frame type")
        << QCanBusFrame(QCanBusFrame::UnknownFrame) << false << QByteArray() << "" << "";
}

void TestCan::receivedFrameBecomesMessage()
{
    QFETCH(QCanBusFrame, frame);
    const QDateTime tNow = QDateTime::currentDateTime();
    Message msg;
    QTEST(CanFrameCodec::toMessage(frame, tNow, &msg), "hasMessage");
    QTEST(msg.m_baPayload, "bytes");
    QTEST(msg.m_strPayload, "text");
    QTEST(msg.m_strMetadata, "metadata");
    QVERIFY(msg.m_strSource.isEmpty());
    QVERIFY(msg.m_strTarget.isEmpty());
    // The row without a message may leave the timestamp unset. Where there is one, it must be the
    // time handed in, not a second reading of the clock.
    if (msg.m_tTimestamp.isValid())
        QCOMPARE(msg.m_tTimestamp, tNow);
}

void TestCan::outgoingBytesBecomeFrame_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("dlc");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<quint32>("id");
    QTest::addColumn<bool>("extended");
    QTest::addColumn<QByteArray>("payload");

    QTest::newRow("standard 0x7FF with two bytes")
        << QByteArray::fromHex("000007FF02AABB") << int(CanFrameCodec::FrameBuilt) << 2 << true
        << 0x7FFu << false << QByteArray::fromHex("AABB");
    QTest::newRow("extended 0x800 without payload")
        << QByteArray::fromHex("0000080000") << int(CanFrameCodec::FrameBuilt) << 0 << true
        << 0x800u << true << QByteArray();
    // Only the low 29 bits are kept: FFFFFFFF becomes 1FFFFFFF.
    QTest::newRow("id above 29 bits is cut")
        << QByteArray::fromHex("FFFFFFFF0101") << int(CanFrameCodec::FrameBuilt) << 1 << true
        << 0x1FFFFFFFu << true << QByteArray::fromHex("01");
    // The dlc says 1 but two bytes follow. The codec reports the dlc as given and keeps both
    // bytes; it does not trim the payload to the dlc.
    QTest::newRow("longer than 5 + dlc keeps every byte")
        << QByteArray::fromHex("0000010001AABB") << int(CanFrameCodec::FrameBuilt) << 1 << true
        << 0x100u << false << QByteArray::fromHex("AABB");
    QTest::newRow("FD length 12 is valid")
        << QByteArray::fromHex("000000100C") + QByteArray(12, '\1') << int(CanFrameCodec::FrameBuilt)
        << 12 << true << 0x10u << false << QByteArray(12, '\1');
    // FrameBuilt does not mean that the frame can be sent. CAN FD has no length between 8 and 12,
    // so ten bytes build a frame whose isValid is false, and the caller has to ask.
    QTest::newRow("ten payload bytes are no valid frame")
        << QByteArray::fromHex("000000100A") + QByteArray(10, '\1') << int(CanFrameCodec::FrameBuilt)
        << 10 << false << 0x10u << false << QByteArray(10, '\1');
    // The dlc of 3 is reported even though only two bytes follow, which lets the caller name both
    // numbers. No frame is built, so the last three columns are not compared.
    QTest::newRow("dlc beyond payload")
        << QByteArray::fromHex("0000010003AABB") << int(CanFrameCodec::DlcBeyondPayload) << 3
        << false << 0u << false << QByteArray();
    // The fifth byte, the dlc, is missing, so the dlc output keeps the -1 it was given.
    QTest::newRow("four bytes are too short")
        << QByteArray::fromHex("00000100") << int(CanFrameCodec::TooShort) << -1 << false << 0u
        << false << QByteArray();
}

void TestCan::outgoingBytesBecomeFrame()
{
    QFETCH(QByteArray, bytes);
    // Starting from an invalid frame shows whether the codec filled it in: a refused input leaves
    // it invalid, and the block for data frames below is skipped.
    QCanBusFrame frame(QCanBusFrame::InvalidFrame);
    int iDlc = -1;
    QTEST(int(CanFrameCodec::fromBytes(bytes, &frame, &iDlc)), "result");
    QTEST(iDlc, "dlc");
    QTEST(frame.isValid(), "valid");
    if (frame.frameType() == QCanBusFrame::DataFrame) {
        QTEST(frame.frameId(), "id");
        QTEST(frame.hasExtendedFrameFormat(), "extended");
        QTEST(frame.payload(), "payload");
        // Each frame built from bytes has to ask for local echo.
        QVERIFY(frame.hasLocalEcho());
        // Classic CAN ends at 8 payload bytes. The FD flag must be set above that and only there,
        // so 12 bytes set it and 2 do not.
        QCOMPARE(frame.hasFlexibleDataRateFormat(), frame.payload().size() > 8);
    }
}

void TestCan::receivesFromTheBus_data()
{
    QTest::addColumn<QCanBusFrame>("frame");
    QTest::addColumn<QString>("text");

    QTest::newRow("standard id 0x123 with three bytes")
        << dataFrame(0x123, hex("112233")) << "0000012303112233";
    QTest::newRow("extended id 0x800 without payload") << dataFrame(0x800, QByteArray()) << "0000080000";
    QTest::newRow("extended id with eight bytes")
        << dataFrame(0x1ABCDEF, hex("0102030405060708")) << "01ABCDEF080102030405060708";
    // As in the codec test, the identifier is lost: 0x321 does not show in the expected text.
    QCanBusFrame remote(QCanBusFrame::RemoteRequestFrame);
    remote.setFrameId(0x321);
    // Binary framing reads the hexadecimal text back into its letters.
    QTest::newRow("remote request") << remote << "CanRemoteRequestFrame";
}

void TestCan::receivesFromTheBus()
{
    ON_PRIVATE_BUS();
    QFETCH(QCanBusFrame, frame);
    QFETCH(QString, text);

    auto pCan = openCan({{"Loopback", false}});
    QVERIFY(pCan);
    // The spy is attached before the peer writes, so the message cannot slip past it.
    QSignalSpy spy(pCan.get(), &ComObject::signalVMessage);
    QVERIFY(m_pPeer->writeFrame(frame));
    NORVEX_TRY_VERIFY2(spiedPayloads(spy).contains(text), qPrintable(spiedPayloads(spy).join(' ')));
    // The source is the name Can and not the group's key, Can1.
    QCOMPARE(spiedMessage(spy, spiedPayloads(spy).indexOf(text)).m_strSource, QStringLiteral("Can"));
}

void TestCan::sendsToTheBus_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint32>("id");
    QTest::addColumn<bool>("extended");
    QTest::addColumn<QByteArray>("payload");

    QTest::newRow("standard 0x7FF with two bytes") << "000007FF02AABB" << 0x7FFu << false << hex("AABB");
    QTest::newRow("extended 0x800 without payload") << "0000080000" << 0x800u << true << QByteArray();
    QTest::newRow("largest extended id") << "1FFFFFFF0111" << 0x1FFFFFFFu << true << hex("11");
    // The identifier 0000012a and the byte ff are read in either case.
    QTest::newRow("lower-case hex") << "0000012a01ff" << 0x12Au << false << hex("FF");
}

void TestCan::sendsToTheBus()
{
    ON_PRIVATE_BUS();
    QFETCH(QString, text);
    QFETCH(quint32, id);
    QFETCH(bool, extended);
    QFETCH(QByteArray, payload);

    // With loopback the interface hears its own frames too.
    auto pCan = openCan({{"Loopback", true}});
    QVERIFY(pCan);
    QSignalSpy spy(pCan.get(), &ComObject::signalVMessage);
    pCan->sendMessage(textMessage(text));
    // Waits for exactly one frame, so a message sent twice would not match once both copies are
    // in.
    NORVEX_TRY_COMPARE(peerFrames(id).size(), 1);
    const QCanBusFrame frame = peerFrames(id).constFirst();
    QCOMPARE(frame.frameType(), QCanBusFrame::DataFrame);
    QCOMPARE(frame.hasExtendedFrameFormat(), extended);
    QCOMPARE(frame.payload(), payload);
    // The echo is written from the frame's bytes in upper-case digits, so 0000012a01ff comes back
    // as 0000012A01FF.
    NORVEX_TRY_VERIFY(spiedPayloads(spy).contains(text.toUpper()));
}

// The messages meant to be refused, and the one sent once, use identifier 0x100, which is what
// framesSent counts. Each trace ends with the message it is about.
void TestCan::refusesMessagesOnce_data()
{
    QTest::addColumn<bool>("binary");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("trace");
    QTest::addColumn<int>("framesSent");

    QTest::newRow("dlc beyond the payload")
        << true << "0000010003AABB" << "ComDeviceCan::write: payload length 2 != dlc 3 0000010003AABB" << 0;
    QTest::newRow("four bytes")
        << true << "00000100" << "ComDeviceCan::write: message is shorter than 5 bytes (id + dlc)! 00000100" << 0;
    QTest::newRow("ten payload bytes make no valid frame")
        << true << "000001000A00112233445566778899"
        << "ComDeviceCan::write: Frame isn't valid! 000001000A00112233445566778899" << 0;
    QTest::newRow("longer than 5 + dlc goes out once")
        << true << "0000010001AABB"
        << "ComDeviceCan::slotSendMessages: message longer than 5 + dlc dropped: 0000010001AABB" << 1;
    // Twelve bytes are a valid FD length, so this frame passes the validity check that stops the
    // ten-byte one. It is held back because the group written by openCan does not switch FD on.
    QTest::newRow("FD frame on a classic bus")
        << true << "000001000C00112233445566778899AABB"
        << "ComDeviceCan::write: CAN FD is off, frame not sent: 000001000C00112233445566778899AABB"
        << 0;
    QTest::newRow("text without bytes")
        << false << "hello" << "ComDeviceCan::slotSendMessages: message without bytes not sent: hello" << 0;
}

void TestCan::refusesMessagesOnce()
{
    ON_PRIVATE_BUS();
    QFETCH(bool, binary);
    QFETCH(QString, text);
    QFETCH(QString, trace);
    QFETCH(int, framesSent);

    TraceCapture capture;
    auto pCan = openCan({{"BinaryMode", binary}, {"Loopback", false}});
    QVERIFY(pCan);
    pCan->sendMessage(textMessage(text));
    // A good frame behind it is not held up.
    Message mSentinel(QString(), QString(), QDateTime::currentDateTime(), hex("000001FF0199"), QString());
    // Sent as bytes, so it works in the text row as well. Its arrival at the peer shows that the
    // refused message ahead of it did not block the queue.
    pCan->sendMessage(mSentinel);
    NORVEX_TRY_COMPARE(peerFrames(0x1FF).size(), 1);
    QVERIFY(capture.waitFor(trace));
    // Lets the worker finish what is already queued before counting, so that a repeated attempt
    // would show up as a second trace or another frame.
    syncWith(pCan->comThread()->comDevice());
    QCOMPARE(capture.count(trace), 1);
    QCOMPARE(peerFrames(0x100).size(), framesSent);
    // A refused message has to leave the queue too; otherwise it would be tried again.
    QCOMPARE(pCan->comThread()->comDevice()->pendingMessages(), 0);
}

void TestCan::commandsAreIgnored()
{
    ON_PRIVATE_BUS();
    auto pCan = openCan();
    QVERIFY(pCan);
    // The frame sent afterwards still reaches the peer, which it could not do if close had taken
    // effect without a reopen.
    for (const char *pszCommand : {"close", "open", "reopen"})
        pCan->sendCommand(textMessage(QString::fromLatin1(pszCommand)));
    pCan->sendMessage(textMessage(QStringLiteral("0000020001EE")));
    NORVEX_TRY_COMPARE(peerFrames(0x200).size(), 1);
}

// The traces are searched for within the captured output, so an entry may be just the beginning of
// a line.
void TestCan::openFailures_data()
{
    QTest::addColumn<QString>("deviceName");
    QTest::addColumn<QString>("trace");
    QTest::addColumn<bool>("errorText");

    QTest::newRow("empty name") << ""
                                << "ComDeviceCan::open: m_strDevice is empty" << true;
    // Splitting at the slash gives two parts here, whereas /virtualcan/can0 gives three with an
    // empty first one. The next row, /socketcan, also has only two.
    QTest::newRow("plug-in and interface without leading slash") << "virtualcan/can0"
                                                                 << "ComDeviceCan::open: lDevice =" << true;
    QTest::newRow("plug-in without interface") << "/socketcan"
                                               << "ComDeviceCan::open: lDevice =" << true;
    QTest::newRow("unknown plug-in")
        << "/nosuchplugin/can0" << "ComDeviceCan::open: !m_pDevice || !strError.isEmpty()" << true;
}

// Needs no peer, because each of these names fails in the open, before openCan gets to its hello.
void TestCan::openFailures()
{
    QFETCH(QString, deviceName);
    QFETCH(QString, trace);
    QFETCH(bool, errorText);

    TraceCapture capture;
    // A null result alone could also mean an unheard hello. The traces below pin it to the open
    // itself.
    QVERIFY(!openCan({{"DeviceName", deviceName}}));
    QVERIFY(capture.contains(trace));
    QVERIFY(capture.contains(QStringLiteral("ComObject::open: failure on open Can1")));
    writeGroup(m_strFile, QStringLiteral("Can1"), {{"DeviceName", deviceName}});
    // openCan destroys its object on failure and the error text goes with it, so the same name is
    // opened once more on an object that stays at hand.
    ComObject object(m_strFile, QStringLiteral("Can1"));
    QVERIFY(!object.open(QStringLiteral("Can1")));
    QCOMPARE(!object.errorString().isEmpty(), errorText);
}

void TestCan::opensWhateverTheFirstPart_data()
{
    QTest::addColumn<QString>("deviceName");
    QTest::newRow("empty first part") << "/virtualcan/can0";
    QTest::newRow("a word") << "x/virtualcan/can0";
    QTest::newRow("words with a space") << "bench one/virtualcan/can0";
}

// Only the second and third parts of the name choose the plug-in and the interface. A real frame
// is passed through, since a successful open would not prove that the right bus was reached.
void TestCan::opensWhateverTheFirstPart()
{
    ON_PRIVATE_BUS();
    QFETCH(QString, deviceName);
    auto pCan = openCan({{"DeviceName", deviceName}, {"Loopback", false}});
    QVERIFY(pCan);
    QSignalSpy spy(pCan.get(), &ComObject::signalVMessage);
    QVERIFY(m_pPeer->writeFrame(dataFrame(0x123, hex("112233"))));
    NORVEX_TRY_VERIFY(spiedPayloads(spy).contains(QStringLiteral("0000012303112233")));
}

// Two devices on one bus, told apart by the first part of their names, each
// hear what the other sends.
void TestCan::twoNamesOnOneBusHearEachOther()
{
    ON_PRIVATE_BUS();
    std::unique_ptr<ComObject> apCan[2];
    std::unique_ptr<QSignalSpy> apSpy[2];
    const QString astrName[2] = {QStringLiteral("a/virtualcan/can0"), QStringLiteral("b/virtualcan/can0")};
    // openCan always writes the group Can1, so the two devices are set up by hand under the keys
    // Can1 and Can2.
    for (int i = 0; i < 2; ++i) {
        const QString strKey = QStringLiteral("Can%1").arg(i + 1);
        writeGroup(m_strFile, strKey,
                   {{"DeviceType", "Can"}, {"DeviceName", astrName[i]}, {"OpenMode", "ReadWrite"},
                    {"Title", strKey}, {"BinaryMode", true}, {"BaudRate", 500000}, {"Loopback", false}});
        apCan[i] = std::make_unique<ComObject>(m_strFile, strKey);
        QVERIFY2(apCan[i]->open(strKey), qPrintable(apCan[i]->errorString()));
        apCan[i]->startDevice();
        apSpy[i] = std::make_unique<QSignalSpy>(apCan[i].get(), &ComObject::signalVMessage);
    }
    // The bus server may learn of an interface a moment after its open: sent
    // again until heard.
    const auto hears = [&](int iFrom, int iTo, const QString &strFrame) {
        // The condition has a side effect: each poll that finds nothing sends the frame again. The
        // receiver may thus get several copies, which is why the checks look for presence and not
        // for a count.
        return QTest::qWaitFor(
            [&] {
                if (spiedPayloads(*apSpy[iTo]).contains(strFrame))
                    return true;
                apCan[iFrom]->sendMessage(textMessage(strFrame));
                return false;
            },
            testDeadlineMs());
    };
    QVERIFY(hears(0, 1, QStringLiteral("0000011101AA")));
    QVERIFY(hears(1, 0, QStringLiteral("0000022201BB")));
    // Neither hears itself.
    QVERIFY(!spiedPayloads(*apSpy[0]).contains(QStringLiteral("0000011101AA")));
    QVERIFY(!spiedPayloads(*apSpy[1]).contains(QStringLiteral("0000022201BB")));
}

// The virtual bus's port is held by a socket that does not listen: the
// interface never connects, and the open says so instead of failing without
// a word.
void TestCan::unreachableBusTellsWhy()
{
    // Asks for a private network outright, unlike the other bus tests, because the bind below
    // needs the bus's fixed port to itself.
    NORVEX_IN_PRIVATE_NETWORK();
    constexpr quint16 kVirtualBusPort = 35468;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(fd >= 0);
    // A failing QVERIFY returns from the function at once; the guard closes the socket on that
    // path too.
    const auto closeSocket = qScopeGuard([fd] { ::close(fd); });
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(kVirtualBusPort);
    // Bound but never put into listening: a connection to the port is refused, and a bus server
    // cannot take the port either.
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
    writeGroup(m_strFile, QStringLiteral("Can1"),
               {{"DeviceType", "Can"}, {"DeviceName", g_strDeviceName}, {"OpenMode", "ReadWrite"}});
    ComObject object(m_strFile, QStringLiteral("Can1"));
    QVERIFY(!object.open(QStringLiteral("Can1")));
    // Only the device name and the separator are compared. The reason after them is left open and
    // printed if the check fails.
    QVERIFY2(object.errorString().startsWith(g_strDeviceName + QStringLiteral(": ")), qPrintable(object.errorString()));
}

// The virtual bus connects in the background: the open waits for it without
// a loop nested in the worker's open, so what is queued to the worker
// meanwhile runs in the worker's own event loop, not inside the open.
void TestCan::openWaitsWithoutNestedLoop()
{
    ON_PRIVATE_BUS();
    writeGroup(m_strFile, QStringLiteral("Can1"),
               {{"DeviceType", "Can"}, {"DeviceName", g_strDeviceName}, {"OpenMode", "ReadWrite"}});
    ComObject object(m_strFile, QStringLiteral("Can1"));
    QVERIFY(object.comThread());
    ComDevice *pDevice = object.comThread()->comDevice();
    // A request queued to the worker again and again while the open runs.
    // It queues itself again under the lock, so once probing is off no copy
    // can be queued behind the sync below and outlive this function.
    QMutex mutex;
    // Shared between this thread and the worker, and therefore touched only under the mutex once
    // the first probe is queued.
    bool bProbing = true;
    std::atomic<int> nRuns{0};
    std::atomic<int> iDeepest{0};
    std::function<void()> probe;
    // Runs in the worker's thread and captures this function's locals by reference, so no call may
    // come after the function has returned.
    probe = [&] {
        ++nRuns;
        // loopLevel is 1 in the thread's own event loop and 2 or more inside a nested one. Loading
        // and then storing is enough here, as only the worker writes the value.
        iDeepest = qMax(iDeepest.load(), QThread::currentThread()->loopLevel());
        const QMutexLocker locker(&mutex);
        if (bProbing)
            QMetaObject::invokeMethod(pDevice, probe, Qt::QueuedConnection);
    };
    // Queued before the open starts, so at least one probe is already waiting for the worker.
    QMetaObject::invokeMethod(pDevice, probe, Qt::QueuedConnection);
    const bool bOpened = object.open(QStringLiteral("Can1"));
    {
        const QMutexLocker locker(&mutex);
        bProbing = false;
    }
    // Waits until the last queued probe has run. This has to come before the checks: a failing one
    // returns at once, and a probe still queued would then use destroyed locals. That is why the
    // result of the open is only stored above.
    syncWith(pDevice);
    QVERIFY2(bOpened, qPrintable(object.errorString()));
    // Without a single run the depth would still be 0 and say nothing about nesting.
    QVERIFY(nRuns > 0);
    QCOMPARE(iDeepest.load(), 1);
}

// Builds a main with a QCoreApplication, which gives the signals and waits their event loop
// without needing a display.
QTEST_GUILESS_MAIN(TestCan)
#include "tst_can.moc"
