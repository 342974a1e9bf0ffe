/*
 * Exercises a raw-socket device through ComObject, from a group in a project file to frames on a
 * virtual Ethernet link. The failure tests need no link: they open with a missing library, a bad
 * device name or a bad filter and compare the error string and the trace. The link tests open one
 * end as the device and hold the other with EthernetPeer, then check capture, injection, sends
 * queued before the start, closing and the "reopen" command. Frames travel as raw bytes at the
 * peer and as hexadecimal text on the ComObject side. The device works on a thread of its own, so
 * the tests poll up to a deadline or call syncWith before they look at its state.
 */
#include "devices/comdevice.h"
#include "devices/comdevicerawsocket.h"
#include "devices/comobject.h"
#include "devices/comthread.h"
#include "devices/pcap.h"

#include "common/deadline.h"
#include "common/messagespy.h"
#include "common/privatenetwork.h"
#include "common/tracecapture.h"
#include "core/msgbox.h"
#include "ethernetpeer.h"
#include "workertestutil.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

namespace {

// The device under test opens this end of the link and EthernetPeer the other, so a frame sent at
// one end can be read at the other.
const char CaptureSide[] = "nvx1";
const char PeerSide[] = "nvx0";

// Records every message box with the thread that showed it.
class BoxRecorder
{
public:
    struct Box
    {
        QString strTitle;
        QString strText;
        QThread *pThread;
    };
    BoxRecorder()
    {
        // The hook captures this, so the recorder has to stay at its address while installed. The
        // destructor puts the previous hook back, which keeps recorders correct when they are
        // nested and destroyed in reverse order.
        m_previous = MsgBox::setHook([this](MsgBox::Kind, const QString &strTitle, const QString &strText,
                                            QMessageBox::StandardButtons) {
            m_lBoxes.append({strTitle, strText, QThread::currentThread()});
            return QMessageBox::Ok;
        });
    }
    ~BoxRecorder() { MsgBox::setHook(m_previous); }
    QList<Box> m_lBoxes;

private:
    MsgBox::Hook m_previous;
};

// Upper case matters, because captured payloads are compared with this text as strings: the bytes
// 0x88 0xb5 must read "88B5", and "88b5" would not match.
QString hex(const QByteArray &ba)
{
    return QString::fromLatin1(ba.toHex().toUpper());
}

} // namespace

class tst_ComDeviceRawSocket : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void libraryMissing();
    void openFailures_data();
    void openFailures();
    void captureAndInject();
    void sendsWaitForStart();
    void oversizedFrameGoesOutWhole();
    void closeOnQuietLinkIsPrompt();
    void reopenCommand();

private:
    std::unique_ptr<ComObject> openLink(const QVariantMap &extra = {}, bool bStart = true);
    // Sends the frame from the peer until the object reports it; its payload.
    QString captureThrough(ComObject *pObject, EthernetPeer &peer, const QByteArray &baFrame);
    QByteArray receiveAtPeer(EthernetPeer &peer, const QByteArray &baMarker);

    // Held by pointer so that init can give each test a fresh directory and cleanup can remove it.
    // m_strFile lies inside and is of use only as long as the directory exists.
    std::unique_ptr<QTemporaryDir> m_pDir;
    QString m_strFile;
};

// Sets the library name and loads again before each test, because libraryMissing leaves the loader
// pointed at a path that does not exist. Without this the tests that run after it would have no
// pcap.
void tst_ComDeviceRawSocket::init()
{
    setLibPcapFileName(QStringLiteral("wpcap"));
    loadOptionalLibraries();
    QVERIFY(isLibPcapLoaded());
    m_pDir = std::make_unique<QTemporaryDir>();
    m_strFile = m_pDir->filePath(QStringLiteral("project.nvp"));
}

void tst_ComDeviceRawSocket::cleanup()
{
    // closeOnQuietLinkIsPrompt raises this timeout. Resetting it here rather than at the end of
    // that test also covers the case where one of its checks fails and returns early.
    ComThread::setHandshakeTimeout(45000);
    m_pDir.reset();
}

// A binary-mode group on the capture side of the link (NORVEX_REQUIRE_LINK made
// it), opened (and started).
std::unique_ptr<ComObject> tst_ComDeviceRawSocket::openLink(const QVariantMap &extra, bool bStart)
{
    // The filter lets only EtherType 0x88b5 through, so other traffic that the system puts on the
    // link does not reach the object.
    QVariantMap group{{"DeviceType", "RawSocket"},
                      {"DeviceName", CaptureSide},
                      {"Title", "Eth"},
                      {"OpenMode", "ReadWrite"},
                      {"BinaryMode", true},
                      {"FilterExpression", "ether proto 0x88b5"}};
    // The extra keys go in last, and insert replaces a value already there, so a test can add a
    // key or override one of the defaults above.
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        group.insert(it.key(), it.value());
    writeGroup(m_strFile, QStringLiteral("Dev"), group);
    auto pObject = std::make_unique<ComObject>(m_strFile, QStringLiteral("Dev"));
    // Callers get null and check it with QVERIFY; the reason is only in the warning, as the object
    // and its error string are gone after the return.
    if (!pObject->open(QStringLiteral("Dev"))) {
        qWarning("open failed: %s", qPrintable(pObject->errorString()));
        return nullptr;
    }
    if (bStart)
        pObject->startDevice();
    return pObject;
}

// Sends the frame again in each round and gives the object up to 100 ms to report it, so a frame
// sent before the capture runs costs one round and not the test. The object may therefore report
// the same frame more than once. On a timeout the result is empty, which fails the callers'
// comparison.
QString tst_ComDeviceRawSocket::captureThrough(ComObject *pObject, EthernetPeer &peer, const QByteArray &baFrame)
{
    QSignalSpy spy(pObject, &ComObject::signalVMessage);
    const QString strWanted = hex(baFrame);
    QString strSeen;
    (void)QTest::qWaitFor(
        [&] {
            peer.send(baFrame);
            if (spy.wait(100)) {
                for (const QString &str : spiedPayloads(spy)) {
                    if (str == strWanted)
                        strSeen = str;
                }
            }
            return !strSeen.isEmpty();
        },
        testDeadlineMs());
    return strSeen;
}

// Waits in slices of 50 ms, so that qWaitFor can process events and check the deadline in between.
// The marker picks the wanted frame out of whatever else arrives; an empty result means that it
// did not come in time.
QByteArray tst_ComDeviceRawSocket::receiveAtPeer(EthernetPeer &peer, const QByteArray &baMarker)
{
    QByteArray ba;
    // The worker sends while this thread waits in the peer's receive.
    (void)QTest::qWaitFor(
        [&] {
            ba = peer.receive(50, [&](const QByteArray &f) { return f.contains(baMarker); });
            return !ba.isEmpty();
        },
        testDeadlineMs());
    return ba;
}

void tst_ComDeviceRawSocket::libraryMissing()
{
    setLibPcapFileName(QStringLiteral("/nonexistent/libpcap.so"));
    loadOptionalLibraries();
    QVERIFY(!isLibPcapLoaded());
    // The interface named here is the loopback, so the failure comes from the library and not from
    // a bad device name.
    writeGroup(m_strFile, QStringLiteral("Dev"),
               {{"DeviceType", "RawSocket"}, {"DeviceName", "lo"}, {"OpenMode", "ReadWrite"}});
    const QString strText = QStringLiteral(
        "Cannot find /nonexistent/libpcap.so.\nPlease check if the version is usable and is proper installed.\n"
        "Try to configure the full qualified path of it.\nUse the dialog in the menu "
        "\"Settings->Optional Libraries->libpcap");

    BoxRecorder boxes;
    for (int i = 1; i <= 2; ++i) {
        ComObject object(m_strFile, QStringLiteral("Dev"));
        QVERIFY(!object.open(QStringLiteral("Dev")));
        // Every open tells it again, through the error string only: the
        // project's open shows it (the worker shows nothing).
        QCOMPARE(object.errorString(), strText);
        // A box requested through a queued call would appear only now, so the check for no boxes
        // has to come after the events are processed.
        QCoreApplication::processEvents();
        QVERIFY(boxes.m_lBoxes.isEmpty());
    }
}

void tst_ComDeviceRawSocket::openFailures_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("errorStart");
    QTest::addColumn<QString>("errorEnd");

    // Start and end are the same full text here, so the error has to both begin and end with it.
    QTest::newRow("empty device name") << "" << "" << "ComDeviceRawSocket::open: m_strDevice is empty"
                                       << "ComDeviceRawSocket::open: m_strDevice is empty";
    QTest::newRow("no such interface") << "nvxnosuch0" << "" << "nvxnosuch0"
                                       << "try this: sudo setcap cap_net_raw,cap_net_admin=ep ./Norvex";
    // Empty strings match the start and end of anything. This row only asks that opening fails
    // with some error and that the trace quotes it, which leaves the wording to the library.
    QTest::newRow("filter that does not compile") << "lo" << "no such words" << "" << "";
}

void tst_ComDeviceRawSocket::openFailures()
{
    QFETCH(QString, device);
    QFETCH(QString, filter);
    QFETCH(QString, errorStart);
    QFETCH(QString, errorEnd);

    // The filter row needs a working capture on the loopback, which may need rights the test user
    // lacks. Only that row is skipped then; the others still run.
    if (!filter.isEmpty()) {
        const QString strReason = EthernetPeer::captureUnavailable(QStringLiteral("lo"));
        if (!strReason.isEmpty())
            QSKIP(qPrintable(strReason));
    }
    writeGroup(m_strFile, QStringLiteral("Dev"),
               {{"DeviceType", "RawSocket"}, {"DeviceName", device}, {"OpenMode", "ReadWrite"},
                {"FilterExpression", filter}});
    TraceCapture capture;
    ComObject object(m_strFile, QStringLiteral("Dev"));
    QVERIFY(!object.open(QStringLiteral("Dev")));
    const QString strError = object.errorString();
    QVERIFY(!strError.isEmpty());
    QVERIFY2(strError.startsWith(errorStart), qPrintable(strError));
    QVERIFY2(strError.endsWith(errorEnd), qPrintable(strError));
    // The row without a device name is left out, as its message is about the empty name and not a
    // result of m_pPcap.open.
    if (!device.isEmpty())
        QVERIFY(capture.contains(QStringLiteral("ComDeviceRawSocket::open: m_pPcap.open returned: ") + strError));
}

void tst_ComDeviceRawSocket::captureAndInject()
{
    NORVEX_IN_PRIVATE_NETWORK();
    NORVEX_REQUIRE_LINK(PeerSide, CaptureSide);
    // The link has no IPv4 address: the filter works without a netmask.
    std::unique_ptr<ComObject> pObject = openLink();
    QVERIFY(pObject);
    EthernetPeer peer(QString::fromLatin1(PeerSide));
    QVERIFY(peer.isValid());

    const QByteArray baIn = EthernetPeer::frame("marker-in");
    QCOMPARE(captureThrough(pObject.get(), peer, baIn), hex(baIn));

    const QByteArray baOut = EthernetPeer::frame("marker-out", 80);
    // The frame goes in as hexadecimal text, because the group is in binary mode; the peer must
    // see the decoded bytes.
    pObject->sendMessage(textMessage(hex(baOut)));
    QCOMPARE(receiveAtPeer(peer, "marker-out"), baOut);
}

void tst_ComDeviceRawSocket::sendsWaitForStart()
{
    NORVEX_IN_PRIVATE_NETWORK();
    NORVEX_REQUIRE_LINK(PeerSide, CaptureSide);
    std::unique_ptr<ComObject> pObject = openLink({}, false);
    QVERIFY(pObject);
    ComDevice *pDevice = pObject->comThread()->comDevice();
    EthernetPeer peer(QString::fromLatin1(PeerSide));

    const QByteArray baFirst = EthernetPeer::frame("marker-first");
    const QByteArray baSecond = EthernetPeer::frame("marker-second", 70);
    pObject->sendMessage(textMessage(hex(baFirst)));
    pObject->sendMessage(textMessage(hex(baSecond)));
    // The device works on its own thread, so the counters are read only after syncWith. The first
    // frame then counts as pending bytes and the second as the one pending message. The bytes are
    // those of the decoded frame; the hexadecimal text would be twice as long.
    syncWith(pDevice);
    // Nothing counted as sent before the start.
    QCOMPARE(pDevice->pendingBytes(), baFirst.size());
    QCOMPARE(pDevice->pendingMessages(), 1);

    pObject->startDevice();
    // Each goes out as a frame of its own.
    QCOMPARE(receiveAtPeer(peer, "marker-first"), baFirst);
    QCOMPARE(receiveAtPeer(peer, "marker-second"), baSecond);
}

void tst_ComDeviceRawSocket::oversizedFrameGoesOutWhole()
{
    NORVEX_IN_PRIVATE_NETWORK();
    NORVEX_REQUIRE_LINK(PeerSide, CaptureSide);
    // The limit of 20 bytes is smaller than the frame. A frame cut at the limit would no longer
    // equal baFrame at the peer, so the comparison below shows that the limit does not split it.
    std::unique_ptr<ComObject> pObject = openLink({{"MaxMessagesSizeTx", 20}});
    QVERIFY(pObject);
    EthernetPeer peer(QString::fromLatin1(PeerSide));
    const QByteArray baFrame = EthernetPeer::frame("marker-big", 100);
    pObject->sendMessage(textMessage(hex(baFrame)));
    QCOMPARE(receiveAtPeer(peer, "marker-big"), baFrame);
}

void tst_ComDeviceRawSocket::closeOnQuietLinkIsPrompt()
{
    NORVEX_IN_PRIVATE_NETWORK();
    NORVEX_REQUIRE_LINK(PeerSide, CaptureSide);
    // Beyond the deadline: a close that waited for the hand-shake to give up would take longer.
    ComThread::setHandshakeTimeout(2 * testDeadlineMs());
    // The filter keeps the link quiet, so the capture never has a frame to return.
    std::unique_ptr<ComObject> pObject = openLink();
    QVERIFY(pObject);
    // Lets the worker handle the start first, so that the close meets a running capture and not
    // one still on its way.
    syncWith(pObject->comThread()->comDevice());
    TraceCapture capture;
    QElapsedTimer timer;
    timer.start();
    pObject->close();
    // With a deadline of 10000 ms the hand-shake timeout is 20000 ms: a close that ran into it
    // would take at least 20000 ms and miss this limit clearly.
    QVERIFY2(timer.elapsed() < testDeadlineMs(), qPrintable(QString::number(timer.elapsed())));
    QVERIFY(capture.contains(QStringLiteral("ComDeviceRawSocket::slotClose: finished")));
    QVERIFY(!capture.contains(QStringLiteral("no answer from the device")));
    QVERIFY(!pObject->comThread()->comDevice()->isOpened());
}

void tst_ComDeviceRawSocket::reopenCommand()
{
    NORVEX_IN_PRIVATE_NETWORK();
    NORVEX_REQUIRE_LINK(PeerSide, CaptureSide);
    std::unique_ptr<ComObject> pObject = openLink();
    QVERIFY(pObject);
    EthernetPeer peer(QString::fromLatin1(PeerSide));
    // A frame that came through proves the capture is running, so the "reopen" below has a live
    // one to interrupt.
    QVERIFY(!captureThrough(pObject.get(), peer, EthernetPeer::frame("marker-before")).isEmpty());

    // Recording starts only after the first open and capture, so the break-loop line looked for
    // below belongs to the reopen.
    TraceCapture capture;
    pObject->sendCommand(textMessage(QStringLiteral("reopen")));
    syncWith(pObject->comThread()->comDevice());
    QVERIFY(capture.contains(QStringLiteral("Pcap::close: fp_pcap_breakloop")));
    QVERIFY(pObject->comThread()->errorString().isEmpty());
    const QByteArray baAfter = EthernetPeer::frame("marker-after");
    QCOMPARE(captureThrough(pObject.get(), peer, baAfter), hex(baAfter));
}

// Runs with a core application and no windows. The moc include below is needed because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_ComDeviceRawSocket)
#include "tst_comdevicerawsocket.moc"
