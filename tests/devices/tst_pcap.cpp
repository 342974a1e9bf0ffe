/*
 * Checks loading of the capture library at run time and the Pcap class on top of it. The library
 * name and the device list are shared by the whole process, so tests set the name, call
 * loadOptionalLibraries() and only then use Pcap; cleanup() puts the name back. The loading and
 * failure tests use the system library, stubs or wrong names. The frame tests enter a private
 * network with a veth pair: an EthernetPeer works on one end, Pcap on the other, and read() hands
 * captured frames on through signalDataReceived.
 */
#include "common/deadline.h"
#include "common/privatenetwork.h"
#include "common/tracecapture.h"
#include "devices/ethernetpeer.h"
#include "devices/pcap.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <dlfcn.h>
#include <link.h>

#include <thread>

namespace {

// The two ends of a veth pair: a frame sent into one comes out of the other. Pcap opens the first,
// the EthernetPeer uses the second.
const char CaptureSide[] = "nvx1";
const char PeerSide[] = "nvx0";

// The file the system's capture library was loaded from, as a full path.
QString systemLibraryPath()
{
    // The library has to be loaded first, because the lookup below finds only what the process
    // already holds.
    setLibPcapFileName(QStringLiteral("wpcap"));
    loadOptionalLibraries();
    const QByteArray baName = getLibPcapLoadedPath().toLocal8Bit();
    // RTLD_NOLOAD yields a handle only if the library is already loaded and loads nothing itself.
    // The name used for loading may lack a directory, so the full path is taken from the link map.
    void *pHandle = dlopen(baName.constData(), RTLD_LAZY | RTLD_NOLOAD);
    if (!pHandle)
        return QString();
    link_map *pMap = nullptr;
    QString strPath;
    if (dlinfo(pHandle, RTLD_DI_LINKMAP, &pMap) == 0 && pMap)
        strPath = QString::fromLocal8Bit(pMap->l_name);
    // The dlopen() above added a reference, and this gives it back; the library stays loaded
    // through the first one. The path has been copied into the QString by then.
    dlclose(pHandle);
    return strPath;
}

// Inside the private network: the library and the veth pair the capture tests use.
#define PREPARE_LINK()                                                                          \
    do {                                                                                       \
        setLibPcapFileName(QStringLiteral("wpcap"));                                           \
        loadOptionalLibraries();                                                               \
        QVERIFY(isLibPcapLoaded());                                                            \
        NORVEX_REQUIRE_LINK(PeerSide, CaptureSide);                                            \
    } while (false)

// Sends the frame from the peer until the capture delivers a message that holds
// the marker (a fresh link may drop the first frames); the message's payload.
QByteArray captureFrame(Pcap &pcap, EthernetPeer &peer, const QByteArray &baFrame, const QByteArray &baMarker)
{
    QSignalSpy spy(&pcap, &Pcap::signalDataReceived);
    QElapsedTimer timer;
    timer.start();
    // Lies far enough back for the first pass to send at once: 0 - (-1000) is 1000, which is at
    // least 100. After that a frame goes out about every 100 ms.
    qint64 iLastSend = -1000;
    while (timer.elapsed() < testDeadlineMs()) {
        if (timer.elapsed() - iLastSend >= 100) {
            peer.send(baFrame);
            iLastSend = timer.elapsed();
        }
        pcap.read(1);
        // The spy is filled while read() runs and is never emptied, so each pass looks through all
        // messages so far. Other traffic on the link lacks the marker and is passed over.
        for (const QList<QVariant> &args : std::as_const(spy)) {
            const QByteArray ba = args.at(0).value<Message>().m_baPayload;
            if (ba.contains(baMarker))
                return ba;
        }
    }
    // Reached at the deadline. Callers see the empty array as a failure, since the frames they
    // wait for are not empty.
    return QByteArray();
}

} // namespace

class tst_Pcap : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void loading_data();
    void loading();
    void failedListingKeepsDevices();
    void openFailures_data();
    void openFailures();
    void withoutHandle();
    void capturedFrames_data();
    void capturedFrames();
    void filterOnLinkWithoutAddress();
    void injectedFramesReachTheWire();
    void closeBreaksDispatchOfAnotherThread();
};

// Runs after each test function and each data row, so a stub or a missing file does not stay
// configured for the next. Only the name is reset; tests load the library again themselves.
void tst_Pcap::cleanup()
{
    setLibPcapFileName(QStringLiteral("wpcap"));
}

void tst_Pcap::loading_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QString>("trace");

    const QString strLoaded = QStringLiteral("loadOptionalLibraries: libpcap successfully loaded");
    QTest::newRow("default name stands for the system library") << "wpcap" << true << strLoaded;
    QTest::newRow("Windows file name") << "wpcap.dll" << true << strLoaded;
    QTest::newRow("bare library name") << "pcap" << true << strLoaded;
    QTest::newRow("full path") << systemLibraryPath() << true << strLoaded;
    QTest::newRow("missing file") << "/nonexistent/libpcap.so.0.8" << false
                                  << "loadOptionalLibraries: failed to load /nonexistent/libpcap.so.0.8";
    QTest::newRow("unknown bare name") << "nvxnosuchpcap" << false
                                       << "loadOptionalLibraries: failed to load nvxnosuchpcap";
    // The file itself can be opened here, but one entry point is missing. That counts as not
    // loaded and has a trace of its own, unlike the two rows above, where no library is found.
    QTest::newRow("library without pcap_inject")
        << PCAP_STUB_NO_INJECT << false << "loadOptionalLibraries: error: libpcap symbols not loaded";
    QTest::newRow("library with every entry point") << PCAP_STUB << true << strLoaded;
}

void tst_Pcap::loading()
{
    QFETCH(QString, name);
    QFETCH(bool, loaded);
    QFETCH(QString, trace);
    // systemLibraryPath() gives an empty string when it cannot find the file; the "full path" row
    // then fails here and not with a misleading trace.
    QVERIFY(!name.isEmpty());

    const QStringList lDevicesBefore = Pcap::getDevices();
    // Has to exist before the load, or the traces checked below would be missed.
    TraceCapture capture;
    setLibPcapFileName(name);
    loadOptionalLibraries();
    QCOMPARE(isLibPcapLoaded(), loaded);
    QVERIFY2(capture.contains(QStringLiteral("loadOptionalLibraries: try to load libpcap: ") + name),
             qPrintable(capture.lines().join('\n')));
    QVERIFY2(capture.contains(trace), qPrintable(capture.lines().join('\n')));
    // The name stays the one configured, so that it is written back unchanged.
    QCOMPARE(getLibPcapFileName(), name);
    if (!loaded) {
        // Without a library both calls fail, and the device list keeps what an earlier load found.
        // "lo" is an existing interface, so the open fails for want of the library and not of the
        // device.
        QVERIFY(!Pcap::loadDevices());
        QCOMPARE(Pcap::getDevices(), lDevicesBefore);
        Pcap pcap;
        QVERIFY(!pcap.open(QStringLiteral("lo"), QString(), 1));
    }
}

void tst_Pcap::failedListingKeepsDevices()
{
    setLibPcapFileName(QStringLiteral("wpcap"));
    loadOptionalLibraries();
    QVERIFY(isLibPcapLoaded());
    TraceCapture capture;
    QVERIFY(Pcap::loadDevices());
    const QStringList lDevices = Pcap::getDevices();
    QVERIFY2(lDevices.contains(QStringLiteral("lo")), qPrintable(lDevices.join(' ')));
    QVERIFY(capture.contains(QStringLiteral("Pcap::loadDevices: found: lo")));

    // A library whose listing fails leaves the list as it was and still says loaded.
    setLibPcapFileName(QStringLiteral(PCAP_STUB));
    loadOptionalLibraries();
    QVERIFY(isLibPcapLoaded());
    // True although the listing fails: the return value tells that the library is loaded, not that
    // devices were found.
    QVERIFY(Pcap::loadDevices());
    QCOMPARE(Pcap::getDevices(), lDevices);
}

void tst_Pcap::openFailures_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("trace");
    QTest::addColumn<bool>("permissionHint");

    // The hint about capabilities is expected when the device cannot be opened. A filter is
    // compiled after a successful open, so rights are no longer in question there and the hint
    // must be absent.
    QTest::newRow("no such interface") << "nvxnosuch0" << "" << "Pcap::open: pcap_open_live failed:" << true;
    QTest::newRow("filter that does not compile")
        << "lo" << "no such filter words" << "Pcap::open: pcap_compile failed:" << false;
}

void tst_Pcap::openFailures()
{
    QFETCH(QString, device);
    QFETCH(QString, filter);
    QFETCH(QString, trace);
    QFETCH(bool, permissionHint);

    setLibPcapFileName(QStringLiteral("wpcap"));
    loadOptionalLibraries();
    QVERIFY(isLibPcapLoaded());
    // The filter row gets as far as compiling only if "lo" can be opened, which takes capture
    // rights; without them it is skipped. The missing interface fails with or without such rights.
    if (!permissionHint) {
        const QString strReason = EthernetPeer::captureUnavailable(QStringLiteral("lo"));
        if (!strReason.isEmpty())
            QSKIP(qPrintable(strReason));
    }

    TraceCapture capture;
    Pcap pcap;
    QSignalSpy spy(&pcap, &Pcap::signalDataReceived);
    QVERIFY(!pcap.open(device, filter, 1));
    QVERIFY(!pcap.isOpen());
    QVERIFY2(capture.contains(trace), qPrintable(capture.lines().join('\n')));
    QVERIFY(!pcap.errorString().isEmpty());
    const bool bHint = pcap.errorString().endsWith(
        QStringLiteral("\nIn case of of permission problems on Linux,\n"
                       "try this: sudo setcap cap_net_raw,cap_net_admin=ep ./Norvex"));
    QCOMPARE(bHint, permissionHint);
    // The hint begins with a line break, so this shows that a reason stands before it.
    QVERIFY(!pcap.errorString().startsWith('\n'));
    // After a failed open, reading is harmless: it returns 0 and emits no message.
    QCOMPARE(pcap.read(1), 0);
    QCOMPARE(spy.count(), 0);
}

// An object that was never opened must bear every call: read() gives 0, write() a negative result,
// close() does nothing, and no error text appears.
void tst_Pcap::withoutHandle()
{
    Pcap pcap(QStringLiteral("Device1"));
    QSignalSpy spy(&pcap, &Pcap::signalDataReceived);
    QCOMPARE(pcap.device(), QStringLiteral("Device1"));
    QVERIFY(pcap.errorString().isEmpty());
    QCOMPARE(pcap.read(1), 0);
    QCOMPARE(spy.count(), 0);
    const QByteArray baFrame = EthernetPeer::frame("x");
    QVERIFY(pcap.write(baFrame.constData(), baFrame.size()) < 0);
    pcap.close();   // nothing to break
}

// The payload is the smaller of the frame size and 512. 60 bytes is the shortest Ethernet frame
// without its checksum; 1514 is the longest usual one, a 14-byte header and 1500 bytes of data, of
// which 512 arrive.
void tst_Pcap::capturedFrames_data()
{
    QTest::addColumn<int>("frameSize");
    QTest::addColumn<int>("payloadSize");

    QTest::newRow("short frame arrives whole") << 60 << 60;
    QTest::newRow("frame of 512 bytes arrives whole") << 512 << 512;
    QTest::newRow("full-size frame is cut to 512 bytes") << 1514 << 512;
}

void tst_Pcap::capturedFrames()
{
    NORVEX_IN_PRIVATE_NETWORK();
    QFETCH(int, frameSize);
    QFETCH(int, payloadSize);
    // A macro and not a function, because the QVERIFY inside has to return from this test function
    // when it fails.
    PREPARE_LINK();

    Pcap pcap(QStringLiteral("RawSocket1"));
    QVERIFY2(pcap.open(QString::fromLatin1(CaptureSide), QString(), 1), qPrintable(pcap.errorString()));
    EthernetPeer peer(QString::fromLatin1(PeerSide));
    QVERIFY(peer.isValid());

    const QByteArray baFrame = EthernetPeer::frame("marker-captured", frameSize);
    const QByteArray baPayload = captureFrame(pcap, peer, baFrame, "marker-captured");
    QCOMPARE(baPayload.size(), payloadSize);
    QCOMPARE(baPayload, baFrame.left(payloadSize));
}

void tst_Pcap::filterOnLinkWithoutAddress()
{
    NORVEX_IN_PRIVATE_NETWORK();
    PREPARE_LINK();

    // The link has no IPv4 address, so the netmask lookup fails; the filter
    // works all the same.
    TraceCapture capture;
    Pcap pcap;
    QVERIFY2(pcap.open(QString::fromLatin1(CaptureSide), QStringLiteral("ether proto 0x88b5"), 1),
             qPrintable(pcap.errorString()));
    QVERIFY(capture.contains(QStringLiteral("Pcap::open: pcap_lookupnet failed")));

    EthernetPeer peer(QString::fromLatin1(PeerSide));
    QByteArray baOther = EthernetPeer::frame("marker-other");
    // Bytes 12 and 13 of an Ethernet frame hold its type. With 0xB6 in the last one the type is no
    // longer 0x88B5, so the filter must hold these frames back.
    baOther[13] = char(0xB6);
    QVERIFY(peer.send(baOther));
    QVERIFY(peer.send(baOther));
    // A second spy beside the one in captureFrame(), which looks only for its marker. This one
    // keeps all messages, so a frame that slipped through the filter shows up. The frames sent
    // above are not missed, as they are delivered only once read() is called.
    QSignalSpy spy(&pcap, &Pcap::signalDataReceived);
    QVERIFY(!captureFrame(pcap, peer, EthernetPeer::frame("marker-pass"), "marker-pass").isEmpty());
    for (const QList<QVariant> &args : std::as_const(spy))
        QVERIFY(EthernetPeer::isTestFrame(args.at(0).value<Message>().m_baPayload));
}

void tst_Pcap::injectedFramesReachTheWire()
{
    NORVEX_IN_PRIVATE_NETWORK();
    PREPARE_LINK();

    Pcap pcap;
    QVERIFY2(pcap.open(QString::fromLatin1(CaptureSide), QString(), 1), qPrintable(pcap.errorString()));
    EthernetPeer peer(QString::fromLatin1(PeerSide));
    const QByteArray baFrame = EthernetPeer::frame("marker-injected", 100);
    QByteArray baSeen;
    qint64 iWritten = 0;
    QVERIFY(QTest::qWaitFor(
        [&] {
            // A short or failed write ends the wait at once, and the comparison below then reports
            // the count. Otherwise the frame is written again until the peer sees it, as a fresh
            // link may lose the first ones.
            iWritten = pcap.write(baFrame.constData(), baFrame.size());
            if (iWritten != baFrame.size())
                return true;
            baSeen = peer.receive(100, [](const QByteArray &ba) { return ba.contains("marker-injected"); });
            return !baSeen.isEmpty();
        },
        testDeadlineMs()));
    QCOMPARE(iWritten, qint64(baFrame.size()));
    // Nothing is added to the frame.
    QCOMPARE(baSeen, baFrame);
}

void tst_Pcap::closeBreaksDispatchOfAnotherThread()
{
    NORVEX_IN_PRIVATE_NETWORK();
    PREPARE_LINK();

    Pcap pcap;
    // A quiet link and a read time-out beyond the deadline: only the break ends the dispatch in time.
    QVERIFY2(pcap.open(QString::fromLatin1(CaptureSide), QStringLiteral("ether proto 0x88b5"), 2 * testDeadlineMs()),
             qPrintable(pcap.errorString()));
    QElapsedTimer timer;
    timer.start();
    // Nothing orders this read against the close() below, so the break has to work even if it
    // comes before the dispatch has begun.
    std::thread reader([&pcap] { pcap.read(1); });
    pcap.close();
    // Joined before the next check: a failing QVERIFY2 returns from the function, and destroying a
    // std::thread that is still joinable ends the program.
    reader.join();
    QVERIFY2(timer.elapsed() < testDeadlineMs(), qPrintable(QString::number(timer.elapsed())));
    // close() breaks the dispatch but leaves the handle open.
    QVERIFY(pcap.isOpen());
}

QTEST_GUILESS_MAIN(tst_Pcap)
#include "tst_pcap.moc"
