/*
 * Drives ComObject from outside, against real peers: cat, shell scripts, loopback and local
 * sockets, pipes and pseudo-terminals. A typical test writes a settings group to a project file in
 * a fresh folder, builds a ComObject from it, connects listeners, then opens and starts the
 * device. Bytes then go through the worker thread and its back-end and come back as framed
 * messages, which the test awaits while the event loop runs. Settings must be written before the
 * object is built, because the constructor already decides on the worker. Process-wide limits that
 * a test changes are put back in cleanup().
 */
#include "devices/comdevice.h"
#include "devices/comobject.h"
#include "devices/comthread.h"

#include "common/deadline.h"
#include "common/messagespy.h"
#include "common/ptypair.h"
#include "common/streamconnect.h"
#include "common/tracecapture.h"
#include "devices/platform/localpipe.h"
#include "testcomdevice.h"
#include "workertestutil.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include <termios.h>
#include <unistd.h>

namespace {

// Settings for a device that echoes: cat returns what it is sent, so a sent "hello" goes out with
// a line feed and comes back as the line "hello". The receive delimiter is the two characters
// backslash and n, read as an expression, while the send delimiter is a real line feed. The
// metadata text is a prefix that the stream name is appended to, as in "rx," giving "rx,stdout".
QVariantMap catGroup(const QString &strTitle, const QString &strMetadata)
{
    return {{"DeviceType", "Process"},
            {"DeviceName", "/bin/cat"},
            {"OpenMode", "ReadWrite"},
            {"Title", strTitle},
            {"LineMode", true},
            {"LineDelimiterReceive", "\\n"},
            {"LineDelimiterSend", "\n"},
            {"MetaDataReceive", strMetadata}};
}

// The title also serves as the device name, so a trace such as "Out has no peer" can be tied to
// its device. Both modes stay on the loopback address, and the port is the one to listen on for a
// server and the one to connect to for a client.
QVariantMap tcpGroup(const QString &strTitle, bool bServer, quint16 uPort)
{
    QVariantMap group{{"DeviceType", "Socket"},
                      {"DeviceName", strTitle},
                      {"OpenMode", "ReadWrite"},
                      {"Title", strTitle},
                      {"Protocol", "Tcp"},
                      {"LineMode", true},
                      {"LineDelimiterReceive", "\\n"},
                      {"LineDelimiterSend", "\n"}};
    // Inserting a whole map merges it into the group, and keys already present take the new value.
    if (bServer)
        group.insert({{"Mode", "Server"}, {"LocalAddress", "127.0.0.1"}, {"LocalPort", int(uPort)}});
    else
        group.insert({{"Mode", "Client"}, {"RemoteAddress", "127.0.0.1"}, {"RemotePort", int(uPort)}});
    return group;
}

// A peer of a TCP server device: connects to it and writes.
std::unique_ptr<QTcpSocket> connectedPeer(quint16 uPort)
{
    // The blocking wait drives the socket without the test's event loop. Success means the kernel
    // has accepted the connection; the device's worker may not have picked it up yet. The result
    // is null when no connection came about in time, so callers test it before writing.
    auto pPeer = std::make_unique<QTcpSocket>();
    pPeer->connectToHost(QHostAddress::LocalHost, uPort);
    if (!pPeer->waitForConnected(testDeadlineMs()))
        return nullptr;
    return pPeer;
}

// A road from In, a TCP server device, to Out, a TCP client device whose peer
// is the sink's first connection (receiver); sender is In's peer.
struct TcpRoad
{
    // The order of these members matters, since they are destroyed from last to first. The
    // receiver socket is a child of the listening server and also owned by pReceiver, so it has to
    // be deleted before sink, or both would delete it. The two devices likewise go before the
    // listener.
    QTcpServer sink;
    std::unique_ptr<ComObject> pIn;
    std::unique_ptr<ComObject> pOut;
    std::unique_ptr<QTcpSocket> pReceiver;
    std::unique_ptr<QTcpSocket> pSender;

    // Opens and starts both devices and connects both peers; the error when it fails.
    // With bBatches the messages go on as the item wiring takes them: a
    // batch per input; without, one call per message.
    QString open(const QString &strFile, const std::function<void(ComObject &in)> &fnBeforeOpen = {},
                 bool bBatches = false)
    {
        // Port 0 lets the system choose a port. Out's settings need the real number, so the
        // listener must be up before they are written.
        if (!sink.listen(QHostAddress::LocalHost, 0))
            return sink.errorString();
        // A server device refuses port 0, as failedOpenTellsWhy() checks, so a real port number is
        // looked up first. The test needs the number as well, to connect the sender to it.
        const quint16 uInPort = freeLoopbackTcpPort();
        writeGroup(strFile, QStringLiteral("In"), tcpGroup(QStringLiteral("In"), true, uInPort));
        writeGroup(strFile, QStringLiteral("Out"), tcpGroup(QStringLiteral("Out"), false, sink.serverPort()));
        pIn = std::make_unique<ComObject>(strFile, QStringLiteral("In"));
        pOut = std::make_unique<ComObject>(strFile, QStringLiteral("Out"));
        if (bBatches)
            QObject::connect(pIn.get(), &ComObject::signalVMessages, pOut.get(), &ComObject::sendMessages);
        else
            QObject::connect(pIn.get(), &ComObject::signalVMessage, pOut.get(), &ComObject::sendMessage);
        // Runs after In was connected to Out and before In is opened. A listener added here
        // therefore misses no message, and it is called after Out's slot for the same message,
        // since Qt calls slots in the order they were connected.
        if (fnBeforeOpen)
            fnBeforeOpen(*pIn);
        if (!pIn->open(QStringLiteral("In")))
            return pIn->errorString();
        if (!pOut->open(QStringLiteral("Out")))
            return pOut->errorString();
        pIn->startDevice();
        pOut->startDevice();
        // Both halves are needed. The event loop run by the wait may accept the connection by
        // itself, in which case it is already pending and a further wait for a new one would not
        // report it; otherwise the 10 ms wait accepts it.
        if (!QTest::qWaitFor([this] { return sink.hasPendingConnections() || sink.waitForNewConnection(10); },
                             testDeadlineMs()))
            return QStringLiteral("Out did not connect");
        // The first pending connection is Out's, as nobody else is told this port.
        pReceiver.reset(sink.nextPendingConnection());
        pSender = connectedPeer(uInPort);
        // An empty text stands for success, in this function as in LineInput::open().
        return pSender ? QString() : QStringLiteral("no connection to In");
    }
};

// A line-mode device "In" and its peer: a serial line whose other end the
// test writes (a pseudo-terminal), or a TCP or local-socket server the test
// connects to. Every message In frames goes to spy.
struct LineInput
{
    // Members are destroyed from last to first: the peer leaves, then the spy, then the device,
    // and the pseudo-terminal last, so the device never outlives the terminal it has opened.
    PtyPair pty;
    std::unique_ptr<ComObject> pIn;
    std::unique_ptr<QSignalSpy> pSpy;
    std::unique_ptr<QIODevice> pPeer;

    // Kind "serial" (9600 baud), "tcp" or "uds"; the error when it fails.
    QString open(const QString &strKind, const QString &strDelimiter, const QString &strFile, const QString &strDir)
    {
        // Looked up for all three kinds but used by "tcp" alone; the socket path below is likewise
        // used by "uds" alone.
        const quint16 uPort = freeLoopbackTcpPort();
        const QString strName = strDir + QStringLiteral("/server.sock");
        QVariantMap group{{"OpenMode", "ReadWrite"},
                          {"Title", "In"},
                          {"DeviceName", "in"},
                          {"LineMode", true},
                          {"LineDelimiterReceive", strDelimiter},
                          {"MetaDataReceive", "rx"}};
        // For a serial line pPeer stays null, and that is how write() and
        // wordDelimiterEndsItsLine() recognise this kind.
        if (strKind == QLatin1String("serial")) {
            if (!pty.isValid())
                return QStringLiteral("no pseudo-terminal");
            // The slave path replaces the placeholder name "in" set above, as inserting a map
            // overwrites keys that exist.
            group.insert({{"DeviceType", "RS232"},
                          {"DeviceName", pty.slavePath()},
                          {"BaudRate", "9600"},
                          {"DataBits", "8"},
                          {"Parity", "None"},
                          {"StopBits", "1"}});
        } else {
            group.insert({{"DeviceType", "Socket"}, {"Mode", "Server"}});
            group.insert(
                strKind == QLatin1String("tcp")
                    ? QVariantMap{{"Protocol", "Tcp"}, {"LocalAddress", "127.0.0.1"}, {"LocalPort", int(uPort)}}
                    : QVariantMap{{"Protocol", "Uds"}, {"LocalAddress", strName}});
        }
        writeGroup(strFile, QStringLiteral("In"), group);
        pIn = std::make_unique<ComObject>(strFile, QStringLiteral("In"));
        // The spy is attached before the open, so that a message framed right after the start is
        // not missed.
        pSpy = std::make_unique<QSignalSpy>(pIn.get(), &ComObject::signalVMessage);
        if (!pIn->open(QStringLiteral("In")))
            return pIn->errorString();
        pIn->startDevice();
        if (strKind == QLatin1String("tcp")) {
            std::unique_ptr<QTcpSocket> pTcp = connectedPeer(uPort);
            if (!pTcp)
                return QStringLiteral("no connection to In");
            // Each piece goes out as it is written.
            pTcp->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            pPeer = std::move(pTcp);
        } else if (strKind == QLatin1String("uds")) {
            auto pLocal = std::make_unique<QLocalSocket>();
            pLocal->connectToServer(strName);
            if (!pLocal->waitForConnected(testDeadlineMs()))
                return pLocal->errorString();
            pPeer = std::move(pLocal);
        }
        return QString();
    }

    // Returns once the bytes were handed on towards the device, not once they were framed, so a
    // test still has to wait for its rows. False means the write did not get through within the
    // deadline.
    bool write(const QByteArray &baPiece)
    {
        if (!pPeer)
            return pty.writeAll(baPiece);
        pPeer->write(baPiece);
        return pPeer->waitForBytesWritten(testDeadlineMs());
    }
};

} // namespace

// Qt Test runs each private slot as a test, feeds it the rows of the slot with the same name and
// "_data", and calls init() before and cleanup() after every row. Rows therefore share no project
// file. Listeners are mostly lambdas with this object as context, and they capture locals of the
// running test, so the sending device must be a local that dies with them.
class TestComObject : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void settingsDecideTheWorker_data();
    void settingsDecideTheWorker();
    void deviceTypeTexts_data();
    void deviceTypeTexts();
    void echoThroughCat();
    void batchOrEachMessage_data();
    void batchOrEachMessage();
    void keptTextsStayAsTheyWere_data();
    void keptTextsStayAsTheyWere();
    void sourceFollowsARename();
    void secondOpenFails();
    void sharedWorker();
    void listenerDeletesItsDevice();
    void ownerGoesFirst();
    void completeMessagePassesUnframed();
    void binaryModeCommand();
    void missingTitleGivesEmptySource();
    void failedOpenDropsTheWorker();
    void failedOpenTellsWhy_data();
    void failedOpenTellsWhy();
    void stuckBackEndDoesNotHangOpen();
    void linesOfTwoConnectionsNeverJoin_data();
    void linesOfTwoConnectionsNeverJoin();
    void endOfProgramHandsUpItsPartialLine();
    void childStreamsAreFramedApart();
    void childOutputKeepsItsStreams();
    void roadRelaysTheBytesItGot_data();
    void roadRelaysTheBytesItGot();
    void cutCharacterSurvivesTheFlush();
    void slowLineArrivesAsOneRow_data();
    void slowLineArrivesAsOneRow();
    void flushWaitsForUnreadInput_data();
    void flushWaitsForUnreadInput();
    void wordDelimiterEndsItsLine_data();
    void wordDelimiterEndsItsLine();
    void framingFollowsItsOrder_data();
    void framingFollowsItsOrder();
    void targetWithoutPeerHoldsNoSource_data();
    void targetWithoutPeerHoldsNoSource();
    void targetThatCannotSendHoldsNoSource_data();
    void targetThatCannotSendHoldsNoSource();
    void sendsAfterReopenWaitForTheConnection_data();
    void sendsAfterReopenWaitForTheConnection();

private:
    // Path of the project file inside m_pDir; init() only forms the name, and the tests write
    // groups to it.
    QString m_strFile;
    // Replaced by each init(), which removes the previous row's folder together with its scripts
    // and sockets. Tests put their socket names here too, so a name left over from one row cannot
    // disturb the next.
    std::unique_ptr<QTemporaryDir> m_pDir;
};

void TestComObject::init()
{
    m_pDir = std::make_unique<QTemporaryDir>();
    m_strFile = m_pDir->filePath(QStringLiteral("project.nvp"));
}

// Runs after a failed row as well, so limits lowered in a test that stopped half-way do not leak
// into later ones. The handshake timeout goes back from the 200 ms of
// stuckBackEndDoesNotHangOpen() to 45000 ms, the send queue mark from 64 KiB and 1024 entries to
// the device's constants. The last call is the counterpart of that test's install().
void TestComObject::cleanup()
{
    ComThread::setHandshakeTimeout(45000);
    ComDevice::setSendQueueMark(ComDevice::kSendQueueMarkBytes, ComDevice::kSendQueueMarkEntries);
    TestComDevice::install(ComObject::DT_USB, false);
}

// Two results are tabled apart, because they do not follow from each other. A process or socket
// gets its worker without a device name, a CAN device does not although its type is known, and a
// type in the wrong letter case gets a worker while its kind is still none.
void TestComObject::settingsDecideTheWorker_data()
{
    QTest::addColumn<QVariantMap>("group");
    QTest::addColumn<bool>("worker");
    QTest::addColumn<int>("kind");
    QTest::newRow("process without device name") << QVariantMap{{"DeviceType", "Process"}} << true
                                                 << int(ComObject::DT_PROCESS);
    QTest::newRow("socket without device name") << QVariantMap{{"DeviceType", "Socket"}} << true
                                                << int(ComObject::DT_SOCKET);
    QTest::newRow("CAN without device name") << QVariantMap{{"DeviceType", "Can"}} << false << int(ComObject::DT_CAN);
    QTest::newRow("no device type") << QVariantMap{{"DeviceName", "x"}} << false << int(ComObject::DT_NONE);
    QTest::newRow("device type in other letter case")
        << QVariantMap{{"DeviceType", "rs232"}, {"DeviceName", "/dev/null"}} << true << int(ComObject::DT_NONE);
}

// The worker is checked before any open: it comes from the constructor, from the settings alone. A
// group must therefore be complete before its object is built.
void TestComObject::settingsDecideTheWorker()
{
    QFETCH(QVariantMap, group);
    QFETCH(bool, worker);
    QFETCH(int, kind);
    writeGroup(m_strFile, QStringLiteral("Dev"), group);
    ComObject object(m_strFile, QStringLiteral("Dev"));
    QCOMPARE(object.comThread() != nullptr, worker);
    QCOMPARE(int(object.deviceType()), kind);
    if (kind == ComObject::DT_NONE && worker) {
        // A worker without a back-end: the open fails with its reason and
        // nothing is left behind.
        QVERIFY(!object.open(QStringLiteral("Dev")));
        // The failed open has removed the worker the constructor made, so the reason below has to
        // be held by the object itself.
        QVERIFY(object.comThread() == nullptr);
        QCOMPARE(object.errorString(), QStringLiteral("Unknown device type \"rs232\"."));
    }
}

// The kinds are written as plain numbers rather than enum names, so a renumbered enum shows up
// here instead of changing along with the test. The sequence has a gap at 10, and 0 stands for a
// text that is not known, which includes a known one in other letter case.
void TestComObject::deviceTypeTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kind");
    QTest::newRow("RS232") << "RS232" << 1;
    QTest::newRow("Can") << "Can" << 2;
    QTest::newRow("Audio") << "Audio" << 3;
    QTest::newRow("File") << "File" << 4;
    QTest::newRow("Process") << "Process" << 5;
    QTest::newRow("Pipe") << "Pipe" << 6;
    QTest::newRow("Socket") << "Socket" << 7;
    QTest::newRow("RawSocket") << "RawSocket" << 8;
    QTest::newRow("USB") << "USB" << 9;
    QTest::newRow("OptolyzerV2") << "OptolyzerV2" << 11;
    QTest::newRow("OptolyzerG2") << "OptolyzerG2" << 12;
    QTest::newRow("zemaCanV1") << "zemaCanV1" << 13;
    QTest::newRow("zemaCanV2") << "zemaCanV2" << 14;
    QTest::newRow("Quadrel") << "Quadrel" << 15;
    QTest::newRow("unknown") << "Serial" << 0;
    QTest::newRow("case matters") << "usb" << 0;
}

void TestComObject::deviceTypeTexts()
{
    QFETCH(QString, text);
    QFETCH(int, kind);
    QCOMPARE(int(ComObject::deviceTypeFromText(text)), kind);
    // The way back is checked for known kinds only: two different unknown texts share the number
    // 0, so 0 cannot give either of them back.
    if (kind != 0)
        QCOMPARE(ComObject::deviceTypeText(kind), text);
}

// The whole round trip in its simplest form. Two sends reach cat as "hello" and "world", each
// closed by the send delimiter, and come back as two rows however the reads cut them. The title
// "Echo" becomes the source, and the prefix "rx," is joined with the stream the text came from.
void TestComObject::echoThroughCat()
{
    writeGroup(m_strFile, QStringLiteral("Cat"), catGroup(QStringLiteral("Echo"), QStringLiteral("rx,")));
    ComObject object(m_strFile, QStringLiteral("Cat"));
    QSignalSpy spy(&object, &ComObject::signalVMessage);
    QVERIFY(object.open(QStringLiteral("Cat")));
    object.startDevice();
    object.sendMessage(textMessage(QStringLiteral("hello")));
    object.sendMessage(textMessage(QStringLiteral("world")));
    NORVEX_TRY_COMPARE(spiedPayloads(spy), (QStringList{"hello", "world"}));
    const Message m = spiedMessage(spy, 0);
    QCOMPARE(m.m_strSource, QStringLiteral("Echo"));
    QCOMPARE(m.m_strMetadata, QStringLiteral("rx,stdout"));
}

void TestComObject::batchOrEachMessage_data()
{
    QTest::addColumn<int>("singleListeners");
    QTest::newRow("a receiver of batches only") << 0;
    QTest::newRow("a receiver of batches and one of messages") << 1;
    QTest::newRow("a receiver of batches and two of messages") << 2;
}

// What one input gave goes up in one call to a receiver of batches, and each
// message to every listener of the message signal, whoever else listens.
// Every message has its source and outside metadata.
void TestComObject::batchOrEachMessage()
{
    // The batch receiver is connected in every row, and the row only adds listeners to the
    // single-message signal. That shows neither signal takes messages away from the other, whether
    // none, one or two single listeners exist.
    QFETCH(int, singleListeners);
    writeGroup(m_strFile, QStringLiteral("Cat"), catGroup(QStringLiteral("Echo"), QStringLiteral("script,")));
    ComObject object(m_strFile, QStringLiteral("Cat"));
    // Folds payload, source and metadata into one text, so that a single list comparison checks
    // all three for each message and their order too, for example "one|Echo|device:script,stdout".
    const auto describe = [](const Message &m) -> QString {
        return m.m_strPayload + QLatin1Char('|') + m.m_strSource + QLatin1Char('|') + m.m_strMetadata;
    };
    QStringList lBatched;
    QStringList lSingle;
    QStringList lOther;
    connect(&object, &ComObject::signalVMessages, this, [&](const MessageBatch &vMessages) {
        for (const Message &m : vMessages)
            lBatched.append(describe(m));
    });
    if (singleListeners > 0)
        connect(&object, &ComObject::signalVMessage, this, [&](const Message &m) { lSingle.append(describe(m)); });
    if (singleListeners > 1)
        connect(&object, &ComObject::signalVMessage, this, [&](const Message &m) { lOther.append(describe(m)); });
    QVERIFY(object.open(QStringLiteral("Cat")));
    object.startDevice();
    // One send holding two line feeds gives three lines, since the send delimiter closes "three".
    // This makes it likely that one input yields several messages, which is what a batch is for.
    object.sendMessage(textMessage(QStringLiteral("one\ntwo\nthree")));
    // The settings say "script,", yet "device:script," is expected: metadata that comes from
    // outside and begins with "script" is marked with "device:" in front. Prefixes like "rx," in
    // other tests pass unchanged.
    const QStringList lExpected{"one|Echo|device:script,stdout", "two|Echo|device:script,stdout",
                                "three|Echo|device:script,stdout"};
    NORVEX_TRY_COMPARE(lBatched, lExpected);
    // There is no further waiting here: once the batches are complete, the single messages of the
    // same input must have been delivered as well. With no single listener the list must still be
    // empty.
    QCOMPARE(lSingle, singleListeners > 0 ? lExpected : QStringList{});
    QCOMPARE(lOther, singleListeners > 1 ? lExpected : QStringList{});
}

void TestComObject::keptTextsStayAsTheyWere_data()
{
    QTest::addColumn<bool>("keep");
    QTest::newRow("the receiver keeps every text") << true;
    QTest::newRow("the receiver keeps none") << false;
}

// The worker makes new lines in the room of texts it freed: only of texts no
// one holds, and every line comes out as it was written, whatever its length
// and characters after the line before it.
void TestComObject::keptTextsStayAsTheyWere()
{
    // Appending a QString shares its data, so with keep set the receiver holds on to the very
    // texts the worker made and none of them may be reused. Without it only a UTF-8 copy is kept
    // and the text is let go when the handler returns, which gives the worker room to reuse.
    QFETCH(bool, keep);
    writeGroup(m_strFile, QStringLiteral("Cat"), catGroup(QStringLiteral("Echo"), QString()));
    ComObject object(m_strFile, QStringLiteral("Cat"));
    QStringList lKept;
    QList<QByteArray> lCopied;
    connect(&object, &ComObject::signalVMessages, this, [&](const MessageBatch &vMessages) {
        for (const Message &m : vMessages) {
            if (keep)
                lKept.append(m.m_strPayload);
            else
                lCopied.append(m.m_strPayload.toUtf8());
        }
    });
    QVERIFY(object.open(QStringLiteral("Cat")));
    object.startDevice();
    const auto line = [](int i) -> QString {
        switch (i % 6) {
        case 0:
            return QString(i % 90 + 1, QLatin1Char('a' + i % 26)) + QString::number(i);
        case 1:
            return QStringLiteral("Zeile mit Umlauten \u00E4\u00F6\u00FC %1").arg(i);
        case 2:
            return QString(300 + i % 50, QLatin1Char('x')) + QString::number(i);
        case 3:
            return QStringLiteral("\u65E5\u672C\u8A9E %1 \U0001F600").arg(i);
        case 4:
            return QString::number(i);
        default:
            return QStringLiteral("tail ascii then \u00E9 %1").arg(i);
        }
    };
    QStringList lExpected;
    const int nRounds = 8;
    const int nPerRound = 600;
    for (int iRound = 0; iRound < nRounds; ++iRound) {
        QString strChunk;
        for (int i = iRound * nPerRound; i < (iRound + 1) * nPerRound; ++i) {
            lExpected.append(line(i));
            strChunk += lExpected.last() + QLatin1Char('\n');
        }
        object.sendMessage(textMessage(strChunk));
        // Each round arrives before the next is written: the worker then
        // frames it while it frees the round before.
        const qsizetype nWanted = lExpected.size();
        // Waits for at least the wanted count rather than exactly that count, so that surplus rows
        // do not end in a timeout but show up in the final comparison.
        QVERIFY(QTest::qWaitFor([&] { return (keep ? lKept.size() : lCopied.size()) >= nWanted; }, testDeadlineMs()));
    }
    // The kept texts are compared only after the last round. A text from round 0 that a later
    // round had overwritten would look right when it arrived and wrong now.
    if (keep) {
        QCOMPARE(lKept, lExpected);
        return;
    }
    QStringList lGot;
    for (const QByteArray &ba : lCopied)
        lGot.append(QString::fromUtf8(ba));
    QCOMPARE(lGot, lExpected);
}

void TestComObject::sourceFollowsARename()
{
    // What was read before a new title keeps the old one; what is read after gets the new.
    writeGroup(m_strFile, QStringLiteral("Cat"), catGroup(QStringLiteral("Echo"), QString()));
    // The source is given when the text is framed, not when the device is opened, so a new title
    // takes effect without a reopen.
    ComObject object(m_strFile, QStringLiteral("Cat"));
    QSignalSpy spy(&object, &ComObject::signalVMessage);
    QVERIFY(object.open(QStringLiteral("Cat")));
    object.startDevice();
    object.sendMessage(textMessage(QStringLiteral("before")));
    // The first echo must have arrived before the title changes. Otherwise it might be read after
    // the change and rightly carry the new title, and the test would fail by chance.
    NORVEX_TRY_COMPARE(spiedPayloads(spy), QStringList{"before"});
    writeGroup(m_strFile, QStringLiteral("Cat"), catGroup(QStringLiteral("Renamed"), QString()));
    // Reads the group again while the device stays open. Rewriting the file alone is not what
    // changes the title.
    QVERIFY(object.readSettings());
    object.sendMessage(textMessage(QStringLiteral("after")));
    NORVEX_TRY_COMPARE(spiedPayloads(spy), (QStringList{"before", "after"}));
    QCOMPARE(spiedMessage(spy, 0).m_strSource, QStringLiteral("Echo"));
    QCOMPARE(spiedMessage(spy, 1).m_strSource, QStringLiteral("Renamed"));
}

void TestComObject::secondOpenFails()
{
    writeGroup(m_strFile, QStringLiteral("Cat"), catGroup(QStringLiteral("Echo"), QString()));
    ComObject object(m_strFile, QStringLiteral("Cat"));
    QVERIFY(object.open(QStringLiteral("Cat")));
    // The capture starts after the first open, so the trace it finds can only stem from the
    // second. The refusal leaves the first open in place, as the last check shows. The text is
    // matched exactly as traced, with no blank after the name.
    TraceCapture trace;
    QVERIFY(!object.open(QStringLiteral("Cat")));
    QVERIFY(trace.contains(QStringLiteral("ComObject::open: Catalready opened")));
    QVERIFY(object.isOpened());
}

void TestComObject::sharedWorker()
{
    writeGroup(m_strFile, QStringLiteral("Cat"), catGroup(QStringLiteral("A"), QStringLiteral("a,")));
    writeGroup(m_strFile, QStringLiteral("CatB"), catGroup(QStringLiteral("B"), QStringLiteral("b,")));
    ComObject owner(m_strFile, QStringLiteral("Cat"));
    QSignalSpy ownerSpy(&owner, &ComObject::signalVMessage);
    QVERIFY(owner.open(QStringLiteral("Cat")));
    owner.startDevice();
    // A QPointer turns null when the thread object is deleted, which lets the end of the test tell
    // a living worker from a deleted one.
    QPointer<ComThread> pThread = owner.comThread();
    // The owner's start must be through before the capture below begins, or its trace would be
    // counted as if the sharer had caused it.
    syncWith(pThread->comDevice());

    TraceCapture trace;
    // With a thread as third argument the object takes part in that worker instead of making its
    // own. The owner and the sharer are then its two users, and the worker lives as long as one of
    // them does.
    auto pSharer = std::make_unique<ComObject>(m_strFile, QStringLiteral("CatB"), owner.comThread());
    QVERIFY(pSharer->isSharedThread());
    QCOMPARE(pThread->users(), 2);
    QSignalSpy sharerSpy(pSharer.get(), &ComObject::signalVMessage);
    QVERIFY(pSharer->open(QStringLiteral("CatB")));
    pSharer->startDevice();
    pSharer->stopDevice();
    // Calls that would reach the device through its queue need time to show up. Without this wait,
    // counts of zero could simply mean that the worker had not got there yet.
    syncWith(pThread->comDevice());
    // The sharer touched neither the device's open nor its start or stop.
    QCOMPARE(trace.count(QStringLiteral("ComDeviceProcess::open:")), 0);
    QCOMPARE(trace.count(QStringLiteral("ComDeviceProcess::slotStartDevice")), 0);
    QCOMPARE(trace.count(QStringLiteral("ComDeviceProcess::slotStopDevice")), 0);

    // The sharer's send reaches the device; both objects frame the echo their own way.
    pSharer->sendMessage(textMessage(QStringLiteral("from sharer")));
    // What the device reads goes to both users, and each applies its own settings: the same echo
    // arrives as "a,stdout" at the owner and as "b,stdout" with source "B" at the sharer.
    NORVEX_TRY_COMPARE(spiedPayloads(ownerSpy), QStringList{"from sharer"});
    NORVEX_TRY_COMPARE(spiedPayloads(sharerSpy), QStringList{"from sharer"});
    QCOMPARE(spiedMessage(ownerSpy, 0).m_strMetadata, QStringLiteral("a,stdout"));
    QCOMPARE(spiedMessage(sharerSpy, 0).m_strMetadata, QStringLiteral("b,stdout"));
    QCOMPARE(spiedMessage(sharerSpy, 0).m_strSource, QStringLiteral("B"));

    // Destroying the sharer leaves the device running.
    pSharer.reset();
    QVERIFY(pThread);
    QCOMPARE(pThread->users(), 1);
    owner.sendMessage(textMessage(QStringLiteral("still there")));
    NORVEX_TRY_COMPARE(spiedPayloads(ownerSpy), (QStringList{"from sharer", "still there"}));
}

// A listener that deletes its device in the middle of what one input gave:
// the rest goes to nobody, and the worker goes on for its other user.
void TestComObject::listenerDeletesItsDevice()
{
    writeGroup(m_strFile, QStringLiteral("Cat"), catGroup(QStringLiteral("A"), QString()));
    writeGroup(m_strFile, QStringLiteral("CatB"), catGroup(QStringLiteral("B"), QStringLiteral("script,")));
    ComObject owner(m_strFile, QStringLiteral("Cat"));
    QSignalSpy ownerSpy(&owner, &ComObject::signalVMessage);
    QVERIFY(owner.open(QStringLiteral("Cat")));
    owner.startDevice();
    // Made with new, because a listener deletes it during the test; a QPointer then shows that it
    // is gone.
    QPointer<ComObject> pSharer = new ComObject(m_strFile, QStringLiteral("CatB"), owner.comThread());
    QVERIFY(pSharer->open(QStringLiteral("CatB")));
    QStringList lSeen;
    // Two listeners: the messages go one by one, each through the device's
    // own state (its "script" metadata is made outside metadata).
    connect(pSharer.data(), &ComObject::signalVMessage, this, [&](const Message &m) {
        lSeen.append(m.m_strPayload);
        delete pSharer.data();
    });
    // This second listener must see nothing at all. The first one deletes the sender while "one"
    // is being delivered, which ends that emission before this slot's turn, and "two" and "three"
    // are not emitted any more. So "one" stands in the list once.
    connect(pSharer.data(), &ComObject::signalVMessage, this, [&](const Message &m) { lSeen.append(m.m_strPayload); });
    owner.sendMessage(textMessage(QStringLiteral("one\ntwo\nthree")));
    // The owner's three rows prove that the worker survived the deletion and kept framing the same
    // input for its other user.
    NORVEX_TRY_COMPARE(spiedPayloads(ownerSpy), (QStringList{"one", "two", "three"}));
    QVERIFY(pSharer.isNull());
    QCOMPARE(lSeen, QStringList{"one"});
}

void TestComObject::ownerGoesFirst()
{
    writeGroup(m_strFile, QStringLiteral("Cat"), catGroup(QStringLiteral("A"), QString()));
    writeGroup(m_strFile, QStringLiteral("CatB"), catGroup(QStringLiteral("B"), QString()));
    auto pOwner = std::make_unique<ComObject>(m_strFile, QStringLiteral("Cat"));
    QVERIFY(pOwner->open(QStringLiteral("Cat")));
    QPointer<ComThread> pThread = pOwner->comThread();
    // Handed the owner's thread, this object becomes the second user and is the last one left
    // after the reset below.
    auto pSharer = std::make_unique<ComObject>(m_strFile, QStringLiteral("CatB"), pThread.data());
    QVERIFY(pSharer->open(QStringLiteral("CatB")));

    // The owner closes the device but the worker stays for its last user.
    pOwner.reset();
    QVERIFY(pThread);
    QVERIFY(pThread->isRunning());
    // Both calls go to a device that its owner has closed. Nothing is expected back; the point is
    // that the worker takes them without trouble, and waiting for it makes sure they were handled
    // before the sharer goes.
    pSharer->sendMessage(textMessage(QStringLiteral("nobody listens")));
    pSharer->sendCommand(textMessage(QStringLiteral("reopen")));
    syncWith(pThread->comDevice());
    // The last user takes the worker with it. The pointer is checked right away, without waiting,
    // so the thread must be ended and deleted by the time the destructor returns.
    pSharer.reset();
    QVERIFY(!pThread);
}

// The message is handed to receiveMessage() directly, so no device needs to be opened. The
// complete flag takes it past the framer: its payload has no line end and yet is not held back,
// and source "audio" and metadata "tone" stay instead of becoming "Echo" and "rx,". Zero pending
// characters confirm that nothing stayed in the framer.
void TestComObject::completeMessagePassesUnframed()
{
    writeGroup(m_strFile, QStringLiteral("Cat"), catGroup(QStringLiteral("Echo"), QStringLiteral("rx,")));
    ComObject object(m_strFile, QStringLiteral("Cat"));
    QSignalSpy spy(&object, &ComObject::signalVMessage);
    Message m(QStringLiteral("audio"), QString(), QDateTime::currentDateTime(), QStringLiteral("no line end"),
              QStringLiteral("tone"));
    m.m_bComplete = true;
    object.receiveMessage(m);
    NORVEX_TRY_COMPARE(spy.size(), 1);
    const Message out = spiedMessage(spy, 0);
    QCOMPARE(out.m_strSource, QStringLiteral("audio"));
    QCOMPARE(out.m_strPayload, QStringLiteral("no line end"));
    QCOMPARE(out.m_strMetadata, QStringLiteral("tone"));
    QVERIFY(out.m_bComplete);
    QCOMPARE(object.pendingChars(), qsizetype(0));
}

// In binary mode text stands for bytes in both directions. "4F4B" is sent as the two bytes 4F and
// 4B with no delimiter added, cat returns them, and they are shown as "4F4B" again. Were the text
// sent as it stands, the echo would read "34463442". The mode is checked right after the command,
// so it has to change at once and not when the worker gets there.
void TestComObject::binaryModeCommand()
{
    writeGroup(m_strFile, QStringLiteral("Cat"), catGroup(QStringLiteral("Echo"), QString()));
    ComObject object(m_strFile, QStringLiteral("Cat"));
    QSignalSpy spy(&object, &ComObject::signalVMessage);
    QVERIFY(object.open(QStringLiteral("Cat")));
    object.startDevice();
    // The back-end ignores the payload: its commands are whole payloads.
    object.sendCommand(textMessage(QStringLiteral("setBinMode=1,close")));
    QVERIFY(object.binaryMode());
    object.sendMessage(textMessage(QStringLiteral("4F4B")));
    // No line feed in hex text: the flush delivers it.
    NORVEX_TRY_COMPARE(spiedPayloads(spy), QStringList{"4F4B"});
    // The setting is found at any place in the comma-separated list and accepts "no" as well as a
    // number. The text sent afterwards gets its delimiter and line framing back.
    object.sendCommand(textMessage(QStringLiteral("x=1,setBinMode=no")));
    QVERIFY(!object.binaryMode());
    object.sendMessage(textMessage(QStringLiteral("text again")));
    NORVEX_TRY_COMPARE(spiedPayloads(spy), (QStringList{"4F4B", "text again"}));
}

// Without a title the source stays empty; neither the group name "Cat" nor the device name steps
// in for it.
void TestComObject::missingTitleGivesEmptySource()
{
    QVariantMap group = catGroup(QString(), QString());
    group.remove(QStringLiteral("Title"));
    writeGroup(m_strFile, QStringLiteral("Cat"), group);
    ComObject object(m_strFile, QStringLiteral("Cat"));
    QCOMPARE(object.title(), QString());
    QSignalSpy spy(&object, &ComObject::signalVMessage);
    QVERIFY(object.open(QStringLiteral("Cat")));
    object.startDevice();
    object.sendMessage(textMessage(QStringLiteral("x")));
    NORVEX_TRY_COMPARE(spy.size(), 1);
    QCOMPARE(spiedMessage(spy, 0).m_strSource, QString());
}

void TestComObject::failedOpenDropsTheWorker()
{
    QVariantMap group = catGroup(QStringLiteral("Gone"), QString());
    // A path in the test's own empty folder, so the program is sure to be missing.
    group.insert(QStringLiteral("DeviceName"), m_pDir->filePath(QStringLiteral("no-such-program")));
    writeGroup(m_strFile, QStringLiteral("Gone"), group);
    ComObject object(m_strFile, QStringLiteral("Gone"));
    QPointer<ComThread> pThread = object.comThread();
    QVERIFY(pThread);
    TraceCapture trace;
    QVERIFY(!object.open(QStringLiteral("Gone")));
    QVERIFY(trace.contains(QStringLiteral("ComObject::open: failure on open Gone")));
    QVERIFY(!pThread);
    QVERIFY(object.comThread() == nullptr);
    // The worker is gone, its reason stays.
    QVERIFY(object.errorString().contains(QStringLiteral("no-such-program")));
    // After a failed open the object has no worker, and these calls must cope with that. The
    // message is dropped, and opening again fails rather than bringing a new worker to life.
    object.startDevice();
    object.sendMessage(textMessage(QStringLiteral("ignored")));
    QVERIFY(!object.open(QStringLiteral("Gone")));
}

// Rows name their peers by placeholders the test fills in: %BUSY% a port a
// live listener holds, %FREE% a port nobody listens on, %DIR% the test's
// folder, %HELD% a local server name a live server holds.
void TestComObject::failedOpenTellsWhy_data()
{
    QTest::addColumn<QVariantMap>("group");
    // Pieces of text that must each occur in the object's error after the placeholders are filled
    // in. Pieces are used because the wording between them may come from the system or from Qt.
    QTest::addColumn<QStringList>("reason");

    const QVariantMap tcpServer{{"DeviceType", "Socket"}, {"DeviceName", "srv"}, {"Protocol", "Tcp"},
                                {"Mode", "Server"}, {"LocalAddress", "127.0.0.1"}, {"LocalPort", "%BUSY%"}};
    QVariantMap foreignAddress = tcpServer;
    // TEST-NET-1 is never an address of this host.
    foreignAddress["LocalAddress"] = "192.0.2.1";
    foreignAddress["LocalPort"] = "%FREE%";
    const QVariantMap tcpClient{{"DeviceType", "Socket"}, {"DeviceName", "cli"}, {"Protocol", "Tcp"},
                                {"Mode", "Client"}, {"RemoteAddress", "127.0.0.1"}, {"RemotePort", "%FREE%"}};
    const QVariantMap pipeServer{{"DeviceType", "Pipe"}, {"DeviceName", "p"}, {"Mode", "Server"},
                                 {"RxPipe", "%HELD%"}};
    const QVariantMap pipeClient{{"DeviceType", "Pipe"}, {"DeviceName", "p"}, {"Mode", "Client"},
                                 {"RxPipe", "%DIR%/nobody-serves"}};
    // Takes the group by value and returns the changed copy, so a row can spoil one setting and
    // leave the shared group as it is. Among the spoilt ports, 4295014419 is 2 to the power of 32
    // plus 47123: cut down to 16 bits it would become the valid port 47123 and open the wrong one,
    // so the number must be refused.
    const auto with = [](QVariantMap group, const QString &strKey, const QString &strValue) {
        group.insert(strKey, strValue);
        return group;
    };

    QTest::newRow("TCP server on a port in use") << tcpServer << QStringList{"127.0.0.1 port %BUSY%", "in use"};
    QTest::newRow("TCP server on an address of another host")
        << foreignAddress << QStringList{"192.0.2.1 port %FREE%", "not available"};
    QTest::newRow("TCP client refused") << tcpClient << QStringList{"127.0.0.1 port %FREE%", "refused"};
    QTest::newRow("missing program")
        << QVariantMap{{"DeviceType", "Process"}, {"DeviceName", "%DIR%/no-such-program"}}
        << QStringList{"%DIR%/no-such-program", "No such file"};
    QTest::newRow("missing serial line")
        << QVariantMap{{"DeviceType", "RS232"}, {"DeviceName", "%DIR%/ttyGone"}, {"BaudRate", "9600"},
                       {"DataBits", "8"}, {"Parity", "None"}, {"StopBits", "1"}, {"Handshake", "None"}}
        << QStringList{"%DIR%/ttyGone", "No such file"};
    QTest::newRow("pipe name held by a live server") << pipeServer << QStringList{"Pipe %HELD%", "running server"};
    QTest::newRow("pipe without a server") << pipeClient << QStringList{"Pipe %DIR%/nobody-serves", "no server offers"};
    // Numbers of the project file are checked, never wrapped or guessed.
    QTest::newRow("port beyond 16 bits is not wrapped")
        << with(tcpServer, "LocalPort", "4295014419") << QStringList{"LocalPort: invalid value 4295014419", "0 to 65535"};
    QTest::newRow("port that is no number")
        << with(tcpServer, "LocalPort", "abc") << QStringList{"LocalPort: invalid value abc", "0 to 65535"};
    QTest::newRow("negative port") << with(tcpClient, "RemotePort", "-1") << QStringList{"RemotePort: invalid value -1"};
    QTest::newRow("server on port 0 would listen on a random port")
        << with(tcpServer, "LocalPort", "0") << QStringList{"LocalPort: a port from 1 to 65535 is needed to listen on"};
    QTest::newRow("client to port 0")
        << with(tcpClient, "RemotePort", "0") << QStringList{"RemotePort: a port from 1 to 65535 is needed to connect to"};
    // An expression that can match nothing would end a line at any position without consuming a
    // character, so it cannot serve as a delimiter. ".*" and "(;)?" match real text too, and are
    // refused because they may also match the empty string.
    QVariantMap emptyDelimiter{{"DeviceType", "Process"}, {"DeviceName", "/bin/cat"}, {"LineMode", "true"}};
    QTest::newRow("delimiter matching the empty string")
        << with(emptyDelimiter, "LineDelimiterReceive", ".*")
        << QStringList{"LineDelimiterReceive: the expression .* matches the empty string"};
    QTest::newRow("delimiter that may be absent")
        << with(emptyDelimiter, "LineDelimiterReceive", "(;)?")
        << QStringList{"LineDelimiterReceive: the expression (;)? matches the empty string"};
    QTest::newRow("no device type") << QVariantMap{{"DeviceName", "x"}}
                                    << QStringList{"No device type is set (DeviceType is empty)."};
    QTest::newRow("empty device type") << QVariantMap{{"DeviceType", ""}, {"DeviceName", "x"}}
                                       << QStringList{"No device type is set (DeviceType is empty)."};
    QTest::newRow("unknown device type") << QVariantMap{{"DeviceType", "Serial"}, {"DeviceName", "x"}}
                                         << QStringList{"Unknown device type \"Serial\"."};
    QTest::newRow("no device name") << QVariantMap{{"DeviceType", "RS232"}}
                                    << QStringList{"No device name is set (DeviceName is empty)."};
    QTest::newRow("program without a name") << QVariantMap{{"DeviceType", "Process"}, {"DeviceName", ""}}
                                            << QStringList{"No program is set (DeviceName is empty)."};
    QTest::newRow("program whose working folder is missing")
        << QVariantMap{{"DeviceType", "Process"}, {"DeviceName", "/bin/cat"}, {"WorkingDir", "%DIR%/gone"}}
        << QStringList{"Working directory %DIR%/gone: No such file"};
    QTest::newRow("replay of a missing file")
        << QVariantMap{{"DeviceType", "File"}, {"DeviceName", "%DIR%/gone.nvl"}, {"OpenMode", "ReadOnly"}}
        << QStringList{"%DIR%/gone.nvl: No such file"};
    QTest::newRow("file that is a folder")
        << QVariantMap{{"DeviceType", "File"}, {"DeviceName", "%DIR%"}} << QStringList{"%DIR%: Is a directory"};
    QTest::newRow("file without a name") << QVariantMap{{"DeviceType", "File"}, {"DeviceName", ""}}
                                         << QStringList{"No file is set (DeviceName is empty)."};
    QTest::newRow("CAN name without its interface")
        << QVariantMap{{"DeviceType", "Can"}, {"DeviceName", "/socketcan"}}
        << QStringList{"/socketcan: a CAN interface is named /plug-in/interface"};
    QTest::newRow("CAN without a name") << QVariantMap{{"DeviceType", "Can"}, {"DeviceName", ""}}
                                        << QStringList{"No CAN interface is set (DeviceName is empty)."};
    // This machine's audio inputs, if any, have other names.
    QTest::newRow("audio input that does not exist") << QVariantMap{{"DeviceType", "Audio"},
                                                                    {"DeviceName", "no such audio input"},
                                                                    {"SampleSize", "16"},
                                                                    {"Channels", "1"}}
                                                     << QStringList{"No audio input is named \"no such audio input\"."};
}

void TestComObject::failedOpenTellsWhy()
{
    QFETCH(QVariantMap, group);
    QFETCH(QStringList, reason);

    // Both listeners live to the end of the test, so the port and the local name stay taken while
    // the device tries to open.
    QTcpServer busy;
    QVERIFY(busy.listen(QHostAddress::LocalHost));
    const quint16 uFree = freeLoopbackTcpPort();
    QLocalServer held;
    const QString strHeld = m_pDir->filePath(QStringLiteral("held"));
    QVERIFY(held.listen(strHeld));

    const auto fill = [&](QString strText) {
        return strText.replace(QLatin1String("%BUSY%"), QString::number(busy.serverPort()))
            .replace(QLatin1String("%FREE%"), QString::number(uFree))
            .replace(QLatin1String("%HELD%"), strHeld)
            .replace(QLatin1String("%DIR%"), m_pDir->path());
    };
    // Every value is turned into text on the way, so a row has to write its values in a form that
    // survives this, such as "true" for a flag.
    for (auto it = group.begin(); it != group.end(); ++it)
        it.value() = fill(it.value().toString());
    // Added only where a row has not chosen a mode; the replay row keeps its "ReadOnly".
    if (!group.contains(QStringLiteral("OpenMode")))
        group.insert(QStringLiteral("OpenMode"), QStringLiteral("ReadWrite"));
    writeGroup(m_strFile, QStringLiteral("Broken"), group);

    ComObject object(m_strFile, QStringLiteral("Broken"));
    TraceCapture trace;
    QVERIFY(!object.open(QStringLiteral("Broken")));
    for (const QString &strPart : std::as_const(reason))
        QVERIFY2(object.errorString().contains(fill(strPart)), qPrintable(object.errorString()));
    // A failed open must not take the name away from the server that holds it, which matters for
    // the row with the pipe name in use.
    QVERIFY(held.isListening());
    // Errors in the delimiter are traced by the open as well as kept in the object; the other rows
    // are not checked for a trace.
    if (reason.first().contains(QLatin1String("LineDelimiterReceive")))
        QVERIFY(trace.contains(QStringLiteral("ComObject::open: ") + reason.first()));
}

void TestComObject::linesOfTwoConnectionsNeverJoin_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("TCP server") << QStringLiteral("tcp");
    QTest::newRow("local socket server") << QStringLiteral("uds");
    QTest::newRow("pipe server") << QStringLiteral("pipe");
}

void TestComObject::linesOfTwoConnectionsNeverJoin()
{
    QFETCH(QString, kind);
    // Needed by the TCP row only; the local socket and the pipe use the name formed next.
    const quint16 uPort = freeLoopbackTcpPort();
    const QString strName = m_pDir->filePath(QStringLiteral("server.sock"));
    QVariantMap group{{"OpenMode", "ReadWrite"}, {"Title", "Server"}, {"LineMode", true},
                      {"LineDelimiterReceive", "\\n"}};
    if (kind == QLatin1String("pipe")) {
        group.insert({{"DeviceType", "Pipe"}, {"DeviceName", "p"}, {"Mode", "Server"}, {"RxPipe", strName}});
    } else {
        group.insert({{"DeviceType", "Socket"}, {"DeviceName", "srv"}, {"Mode", "Server"}});
        group.insert(kind == QLatin1String("tcp")
                         ? QVariantMap{{"Protocol", "Tcp"}, {"LocalAddress", "127.0.0.1"}, {"LocalPort", int(uPort)}}
                         : QVariantMap{{"Protocol", "Uds"}, {"LocalAddress", strName}});
    }
    writeGroup(m_strFile, QStringLiteral("Server"), group);
    ComObject object(m_strFile, QStringLiteral("Server"));
    QSignalSpy spy(&object, &ComObject::signalVMessage);
    QVERIFY2(object.open(QStringLiteral("Server")), qPrintable(object.errorString()));
    object.startDevice();

    // One peer leaves in the middle of a line; the next one follows at once,
    // well before the flush of an unterminated line would come.
    const auto send = [&](const QByteArray &baData) {
        std::unique_ptr<QIODevice> pPeer;
        if (kind == QLatin1String("tcp")) {
            auto *pSocket = new QTcpSocket;
            pPeer.reset(pSocket);
            pSocket->connectToHost(QHostAddress::LocalHost, uPort);
            QVERIFY(pSocket->waitForConnected(testDeadlineMs()));
        } else {
            auto *pSocket = new QLocalSocket;
            pPeer.reset(pSocket);
            pSocket->connectToServer(strName);
            QVERIFY(pSocket->waitForConnected(testDeadlineMs()));
        }
        pPeer->write(baData);
        QVERIFY(pPeer->waitForBytesWritten(testDeadlineMs()));
        // The state is looked at first because the socket may be disconnected as soon as the call
        // returns, and waiting for that on an unconnected socket would report failure.
        if (auto *pTcp = qobject_cast<QTcpSocket *>(pPeer.get())) {
            pTcp->disconnectFromHost();
            QVERIFY(pTcp->state() == QAbstractSocket::UnconnectedState || pTcp->waitForDisconnected(testDeadlineMs()));
        } else {
            auto *pLocal = qobject_cast<QLocalSocket *>(pPeer.get());
            pLocal->disconnectFromServer();
            QVERIFY(pLocal->state() == QLocalSocket::UnconnectedState || pLocal->waitForDisconnected(testDeadlineMs()));
        }
    };
    // The first visit ends inside a line. If its rest were kept for the next connection, the
    // result would be the single row "half-lihalf-line-of-next"; instead the end of the connection
    // hands up "half-li" as a row of its own.
    send("half-li");
    send("half-line-of-next\n");
    NORVEX_TRY_COMPARE(spiedPayloads(spy), (QStringList{"half-li", "half-line-of-next"}));
}

void TestComObject::endOfProgramHandsUpItsPartialLine()
{
    // The program's last, unterminated line is handed up when it ends, not
    // after the flush time: the end of a stream is the end of its line.
    QFile script(m_pDir->filePath(QStringLiteral("print.sh")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The program writes one full line and a partial one, then sleeps for 0.1 s before it ends.
    // That pause gives the text time to be read on its own, yet it stays below the flush time of
    // 333 ms, so the end of the program is what closes the second row.
    script.write("#!/bin/sh\nprintf 'first\\nhalf-li'\nsleep 0.1\n");
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVariantMap group = catGroup(QStringLiteral("Printer"), QString());
    group.insert("DeviceName", script.fileName());
    writeGroup(m_strFile, QStringLiteral("Printer"), group);

    ComObject object(m_strFile, QStringLiteral("Printer"));
    QSignalSpy spy(&object, &ComObject::signalVMessage);
    // The thread's signal can be connected before the open, because the constructor has already
    // made the worker.
    QSignalSpy ended(object.comThread(), &ComThread::signalConnectionEnded);
    QStringList lOrder;
    connect(&object, &ComObject::signalVMessage, this, [&](const Message &msg) { lOrder << msg.m_strPayload; });
    connect(object.comThread(), &ComThread::signalConnectionEnded, this, [&] { lOrder << QStringLiteral("(end)"); });
    QVERIFY(object.open(QStringLiteral("Printer")));
    object.startDevice();
    // Once the end is signalled, the rows are compared without any more waiting. That is what
    // tells a row handed up at the end from one the flush would bring later, and lOrder shows that
    // both rows came before the end signal.
    NORVEX_TRY_COMPARE(ended.size(), 1);
    // Handed up in the same pass as the end, the flush timer never ran.
    QCOMPARE(spiedPayloads(spy), (QStringList{"first", "half-li"}));
    QCOMPARE(lOrder, (QStringList{"first", "half-li", "(end)"}));
    QCOMPARE(object.pendingChars(), qsizetype(0));
}

// A child's stdout and stderr are framed apart: text of one never waits for
// the line end of the other, nor takes its tag.
void TestComObject::childStreamsAreFramedApart()
{
    writeGroup(m_strFile, QStringLiteral("Cat"), catGroup(QStringLiteral("Child"), QStringLiteral("pfx-")));
    ComObject object(m_strFile, QStringLiteral("Cat"));
    QSignalSpy spy(&object, &ComObject::signalVMessage);
    // Feeds bytes as if a back-end had read them, with the stream name in the metadata place. The
    // test so fixes where the reads are cut, which a real child process would not allow.
    const auto feed = [&](const QByteArray &baBytes, const QString &strStream) {
        object.receiveMessage(Message(QString(), QString(), QDateTime::currentDateTime(), baBytes, strStream));
    };
    // "tail-" stays in the framer of stdout while a whole line of stderr passes. It neither joins
    // "err-line" nor is completed by its line feed; it waits for "no-newline" from its own stream,
    // and the flush then delivers "tail-no-newline".
    feed("out-line\ntail-", QStringLiteral("stdout"));
    feed("err-line\n", QStringLiteral("stderr"));
    feed("no-newline", QStringLiteral("stdout"));
    NORVEX_TRY_COMPARE(spiedPayloads(spy), (QStringList{"out-line", "err-line"}));
    QCOMPARE(spiedMessage(spy, 0).m_strMetadata, QStringLiteral("pfx-stdout"));
    QCOMPARE(spiedMessage(spy, 1).m_strMetadata, QStringLiteral("pfx-stderr"));
    NORVEX_TRY_COMPARE(spiedPayloads(spy), (QStringList{"out-line", "err-line", "tail-no-newline"}));
    QCOMPARE(object.pendingChars(), qsizetype(0));
}

void TestComObject::childOutputKeepsItsStreams()
{
    QFile script(m_pDir->filePath(QStringLiteral("streams.sh")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The last text has no line feed, and the program then sleeps for a second, well past the 333
    // ms flush time. The flush therefore delivers it while the program still runs, not the end of
    // the program.
    script.write("#!/bin/sh\necho out-line; echo err-line >&2; printf 'tail-no-newline'; sleep 1\n");
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVariantMap group = catGroup(QStringLiteral("Child"), QStringLiteral("pfx-"));
    group.insert("DeviceName", script.fileName());
    writeGroup(m_strFile, QStringLiteral("Child"), group);
    ComObject object(m_strFile, QStringLiteral("Child"));
    QSignalSpy spy(&object, &ComObject::signalVMessage);
    QVERIFY(object.open(QStringLiteral("Child")));
    object.startDevice();
    NORVEX_TRY_COMPARE(spy.size(), 3);
    QStringList lGot;
    for (qsizetype i = 0; i < spy.size(); ++i)
        lGot << spiedMessage(spy, i).m_strPayload + QLatin1Char('|') + spiedMessage(spy, i).m_strMetadata;
    // Stdout and stderr are separate pipes, so the order in which their rows arrive is not fixed.
    // Sorting makes the comparison independent of it.
    lGot.sort();
    // The flushed rest carries no metadata.
    QCOMPARE(lGot, (QStringList{"err-line|pfx-stderr", "out-line|pfx-stdout", "tail-no-newline|"}));
}

void TestComObject::roadRelaysTheBytesItGot_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("batches");
    // A line of 3158073 bytes, with a letter from a changing alphabet at every 97th byte. Pieces
    // that were lost, doubled or swapped then show in the content and not just in the length.
    QByteArray baLong(3 * 1024 * 1024 + 12345, 'x');
    for (qsizetype i = 0; i < baLong.size(); i += 97)
        baLong[i] = char('a' + (i / 97) % 26);
    // 716800 characters of four bytes, 2867200 bytes in all. The "x" put before them in the row
    // shifts them off multiples of four, so a read that ends at a round size cuts a character in
    // two.
    QByteArray baWide = QByteArray("\xf0\x9f\x98\x80").repeated(700 * 1024);
    QByteArray baLines;
    for (int i = 0; i < 200000; ++i)
        baLines += QByteArray::number(i) + (i % 3 == 0 ? "\r\n" : "\n");
    for (const bool bBatches : {false, true}) {
        const char *pszHow = bBatches ? "in batches" : "one by one";
        QTest::addRow("3 MiB without a line end, then its end, %s", pszHow) << baLong + "\n" << bBatches;
        QTest::addRow("lines around a long one, %s", pszHow) << QByteArray("first\n") + baLong + "\nlast\n" << bBatches;
        QTest::addRow("long line of characters of four bytes, %s", pszHow) << "x" + baWide + "\n" << bBatches;
        // The send delimiter ends every line; empty lines are not sent.
        QTest::addRow("200000 short lines, %s", pszHow) << baLines << bBatches;
    }
}

// TCP server device into TCP client device, both in line mode: a line longer
// than any kept goes on in pieces, and the peer gets exactly the bytes sent.
void TestComObject::roadRelaysTheBytesItGot()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, batches);
    TcpRoad road;
    const QString strError = road.open(m_strFile, {}, batches);
    QVERIFY2(strError.isEmpty(), qPrintable(strError));
    QByteArray baReceived;
    // Collects whatever arrives whenever the event loop runs. The same loop also writes out the
    // sender's data, since the write below only queues it.
    connect(road.pReceiver.get(), &QTcpSocket::readyRead, this, [&] { baReceived += road.pReceiver->readAll(); });
    road.pSender->write(data);
    // The receiving device takes the line end off and the sending one adds its own, so a CR LF
    // arrives as a bare line feed. Everything else must match byte for byte.
    QByteArray baExpected = data;
    baExpected.replace("\r\n", "\n");
    // Waits for at least the expected size. The two checks after it then catch surplus bytes and
    // changed ones separately.
    NORVEX_TRY_VERIFY(baReceived.size() >= baExpected.size());
    QCOMPARE(baReceived.size(), baExpected.size());
    QVERIFY(baReceived == baExpected);
}

void TestComObject::slowLineArrivesAsOneRow_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<int>("gapMs");
    // Cuts a line into pieces of ten characters, each piece with its own letter, and puts the line
    // feed on the last one. For 1002 characters that gives 100 full pieces and one of two
    // characters. The count must be above zero, as the last piece is taken without a check.
    const auto baudPace = [](int nChars) {
        // 9600 baud carry 960 characters a second: ten every 10 ms or so.
        QByteArrayList l;
        for (int i = 0; i < nChars; i += 10)
            l << QByteArray(qMin(10, nChars - i), char('a' + (i / 10) % 26));
        l.last() += '\n';
        return l;
    };
    for (const char *pszKind : {"tcp", "uds", "serial"}) {
        // The gaps of 200 ms stay below the flush time of 333 ms, but the two together take 400
        // ms. A timer that ran from the first piece instead of the latest would cut this line.
        QTest::addRow("%s: three pieces 200 ms apart", pszKind)
            << QString::fromLatin1(pszKind) << QByteArrayList{"L1-ab", "cd", "ef\n"} << 200;
        // At ten characters every 10 ms these lines take about one and two seconds, several times
        // the flush time, while no single gap comes near it.
        const int nChars = qstrcmp(pszKind, "serial") == 0 ? 1002 : 2000;
        QTest::addRow("%s: %d characters at 9600 baud", pszKind, nChars)
            << QString::fromLatin1(pszKind) << baudPace(nChars) << 10;
    }
}

// A line that takes its time to arrive from a peer (a TCP or local-socket
// client, a serial line), its pieces less than 333 ms apart, is one row; a
// line that then stops goes up 333 ms after its last piece, without the
// receive prefix, and its rest is the next row.
void TestComObject::slowLineArrivesAsOneRow()
{
    QFETCH(QString, kind);
    QFETCH(QByteArrayList, pieces);
    QFETCH(int, gapMs);
    LineInput input;
    const QString strError = input.open(kind, QStringLiteral("\\n"), m_strFile, m_pDir->path());
    QVERIFY2(strError.isEmpty(), qPrintable(strError));
    QSignalSpy &spy = *input.pSpy;
    const auto write = [&input](const QByteArray &baPiece) { return input.write(baPiece); };

    QElapsedTimer clock;
    clock.start();
    qint64 iLastWrite = 0;
    qint64 iLongestGap = 0;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0) {
            // The pause is counted from the previous write, so the time spent in writing does not
            // add to it; when the moment has already passed, the wait is zero rather than
            // negative.
            QTest::qWait(int(qMax<qint64>(0, iLastWrite + gapMs - clock.elapsed())));
            // Records the gap that really occurred. On a busy machine it can exceed the planned
            // one, and the strict check below depends on it.
            iLongestGap = qMax(iLongestGap, clock.elapsed() - iLastWrite);
        }
        iLastWrite = clock.elapsed();
        QVERIFY(write(pieces.at(i)));
    }
    // The line feed is part of the last piece but not of the row, so one character is taken off.
    const QString strLine = QString::fromLatin1(pieces.join().chopped(1));
    // Joining the rows checks the content without regard to where it was cut. This must hold on a
    // slow machine too, where a flush may rightly have split the line.
    NORVEX_TRY_COMPARE(spiedPayloads(spy).join(QString()), strLine);
    // A pace the machine kept is one row; one it could not keep may be more.
    // The margin is for the kernel, which may hand a piece on late when busy.
    if (iLongestGap < 250)
        QCOMPARE(spiedPayloads(spy), QStringList{strLine});

    // A line that stops is flushed once it had no input for 333 ms.
    spy.clear();
    QElapsedTimer sinceStop;
    // Started before the write, so the measured time includes everything up to the row. A flush
    // that keeps to its 333 ms can therefore not appear too early.
    sinceStop.start();
    QVERIFY(write("stop-"));
    NORVEX_TRY_VERIFY(!spy.isEmpty());
    QVERIFY2(sinceStop.elapsed() >= 333, qPrintable(QStringLiteral("flushed after %1 ms").arg(sinceStop.elapsed())));
    QCOMPARE(spiedPayloads(spy), QStringList{"stop-"});
    // A row that comes from the flush has no metadata, while the row ended by its delimiter
    // carries the prefix "rx". This tells the two apart.
    QCOMPARE(spiedMessage(spy, 0).m_strMetadata, QString());
    QVERIFY(write("rest\n"));
    NORVEX_TRY_COMPARE(spiedPayloads(spy), (QStringList{"stop-", "rest"}));
    QCOMPARE(spiedMessage(spy, 1).m_strMetadata, QStringLiteral("rx"));
}

void TestComObject::wordDelimiterEndsItsLine_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("lines");
    // Fixes the random lines and cuts, so a failing row can be run again with the same bytes.
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("longestPiece");
    QTest::newRow("serial at 9600 baud, 20 lines at the line's pace") << "serial" << 20 << 1u << 4;
    QTest::newRow("tcp, 2,000 lines in pieces of 1 to 7 bytes, seed 1") << "tcp" << 2000 << 1u << 7;
    QTest::newRow("tcp, 2,000 lines in pieces of 1 to 7 bytes, seed 2") << "tcp" << 2000 << 2u << 7;
    QTest::newRow("local socket, 2,000 lines in pieces of 1 to 7 bytes") << "uds" << 2000 << 3u << 7;
}

// Lines ended by a word ("END"), the word cut by the reads wherever the
// peer's pieces and the kernel cut it: every line is one row, none holds the
// word or a part of it, each with the receive prefix.
void TestComObject::wordDelimiterEndsItsLine()
{
    QFETCH(QString, kind);
    QFETCH(int, lines);
    QFETCH(quint32, seed);
    QFETCH(int, longestPiece);
    LineInput input;
    const QString strError = input.open(kind, QStringLiteral("END"), m_strFile, m_pDir->path());
    QVERIFY2(strError.isEmpty(), qPrintable(strError));
    QSignalSpy &spy = *input.pSpy;
    // The device must have set the line to 9600 baud before the first byte is written; the wait
    // covers the time until it has.
    if (kind == QLatin1String("serial"))
        NORVEX_TRY_COMPARE(input.pty.speed(), uint(B9600));

    // Lines of the word's letters that hold no "END" and end in none of its starts.
    QRandomGenerator random(seed);
    const QByteArray baLetters("ENDx-");
    QStringList lSent;
    QByteArray baStream;
    while (lSent.size() < lines) {
        // A line looks like "P0001-data" followed by up to nine letters drawn from E, N, D, x and
        // a dash. These make near misses of the delimiter frequent, and the running number tells
        // which line went wrong.
        QByteArray baLine = QByteArray("P") + QByteArray::number(lSent.size() + 1).rightJustified(4, '0') + "-data";
        const int nLetters = int(random.bounded(0, 10));
        for (int i = 0; i < nLetters; ++i)
            baLine += baLetters.at(random.bounded(int(baLetters.size())));
        // The first "END" in the line with its delimiter must be the delimiter itself. A candidate
        // that holds the word earlier would rightly be cut there, so it is dropped and another is
        // drawn; the count of lines does not advance.
        if (QByteArray(baLine + "END").indexOf("END") != baLine.size())
            continue;
        lSent << QString::fromLatin1(baLine);
        baStream += baLine + "END";
    }
    QElapsedTimer clock;
    clock.start();
    qint64 iLastWrite = 0;
    qint64 iLongestGap = 0;
    for (qsizetype i = 0; i < baStream.size();) {
        // The upper bound is exclusive, hence the plus one: a longest piece of 7 gives 1 to 7
        // bytes, less at the end of the stream. On the serial line, a piece of 4 bytes is then
        // written no sooner than 5 ms after the one before, which is close to what 9600 baud can
        // carry.
        const qsizetype n = qMin<qsizetype>(random.bounded(1, longestPiece + 1), baStream.size() - i);
        const QByteArray baPiece = baStream.mid(i, n);
        i += n;
        // A serial line's piece takes its bytes' time (about 1 ms each at 9600 baud).
        if (!input.pPeer)
            QTest::qWait(int(qMax<qint64>(0, iLastWrite + 1 + n - clock.elapsed())));
        iLongestGap = qMax(iLongestGap, clock.elapsed() - iLastWrite);
        iLastWrite = clock.elapsed();
        QVERIFY(input.write(baPiece));
    }
    // Holds even if a pause of the machine made a flush cut a line, because only the delimiters
    // may be missing from the joined text. Whether each line is a row of its own is checked
    // further down, when the pace was kept.
    NORVEX_TRY_COMPARE(spiedPayloads(spy).join(QString()), lSent.join(QString()));
    const QStringList lRows = spiedPayloads(spy);
    for (const QString &strRow : lRows)
        QVERIFY2(!strRow.contains(QLatin1String("END")), qPrintable(strRow));
    // A pace the machine kept: no row was flushed in the middle of its line.
    if (iLongestGap < 250) {
        // With gaps below 250 ms no flush can be due, so a row that is split or lacks the prefix
        // is an error of the framing and not of the timing.
        QCOMPARE(lRows, lSent);
        for (qsizetype i = 0; i < spy.size(); ++i)
            QCOMPARE(spiedMessage(spy, i).m_strMetadata, QStringLiteral("rx"));
    }
}

// A character cut by a pause longer than the flush time arrives whole: the
// flush hands up the text before it.
void TestComObject::cutCharacterSurvivesTheFlush()
{
    const quint16 uPort = freeLoopbackTcpPort();
    writeGroup(m_strFile, QStringLiteral("In"), tcpGroup(QStringLiteral("In"), true, uPort));
    ComObject in(m_strFile, QStringLiteral("In"));
    QSignalSpy spy(&in, &ComObject::signalVMessage);
    QVERIFY2(in.open(QStringLiteral("In")), qPrintable(in.errorString()));
    in.startDevice();
    const std::unique_ptr<QTcpSocket> pPeer = connectedPeer(uPort);
    QVERIFY(pPeer);
    const QString strLine = QStringLiteral("Gr\u00fc\u00dfe aus K\u00f6ln, \u65e5\u672c\u8a9e \U0001F600");
    const QByteArray baLine = strLine.toUtf8() + '\n';
    // Cut inside the first byte pair of ü, after the first byte of 日 and
    // after three bytes of the emoji; each pause ends with a flush.
    const qsizetype iU = baLine.indexOf("\xc3\xbc") + 1;
    // The offsets count bytes, not characters, and point behind the first byte of the character,
    // so the part sent up to here ends in an incomplete sequence.
    const qsizetype iJ = baLine.indexOf("\xe6\x97\xa5") + 1;
    const qsizetype iE = baLine.indexOf("\xf0\x9f\x98\x80") + 3;
    qsizetype iFrom = 0;
    // Waiting for a new row is the pause: only a flush can bring one, as no line feed has been
    // sent. The first part gives "Gr" and leaves one byte of the umlaut behind; that byte and the
    // next part then give the text up to the Japanese characters, and so on. The emoji is
    // completed by the last write.
    for (const qsizetype iCut : {iU, iJ, iE}) {
        const qsizetype nBefore = spy.size();
        pPeer->write(baLine.mid(iFrom, iCut - iFrom));
        iFrom = iCut;
        NORVEX_TRY_VERIFY(spy.size() > nBefore);
    }
    pPeer->write(baLine.mid(iFrom));
    NORVEX_TRY_COMPARE(spiedPayloads(spy).join(QString()), strLine);
    // U+FFFD is what a decoder puts in place of broken UTF-8, so its absence shows that no cut
    // character was decoded in halves.
    QVERIFY(!spiedPayloads(spy).join(QString()).contains(QChar(0xFFFD)));
}

void TestComObject::flushWaitsForUnreadInput_data()
{
    QTest::addColumn<QString>("source");
    QTest::newRow("TCP peer") << "tcp";
    QTest::newRow("program's output pipe") << "process";
}

// The rest of a line waits unread at the socket or pipe while the worker was
// kept away past the flush time: the flush leaves the line whole.
void TestComObject::flushWaitsForUnreadInput()
{
    QFETCH(QString, source);
    const bool bProcess = source == QLatin1String("process");
    // The process row needs no port, so none is looked up for it.
    const quint16 uPort = bProcess ? 0 : freeLoopbackTcpPort();
    const QString strGo = m_pDir->filePath(QStringLiteral("go"));
    if (bProcess) {
        // The program writes the rest of its line once the file "go" is there.
        QFile script(m_pDir->filePath(QStringLiteral("halves.sh")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The script writes "abc", polls every 10 ms for the file and then writes "def" with a
        // line feed. The long sleep at the end keeps the program and its pipe open, so the line
        // cannot be closed by the end of the program instead.
        script.write("#!/bin/sh\nprintf abc\nwhile [ ! -e '" + strGo.toUtf8()
                     + "' ]; do sleep 0.01; done\nprintf 'def\\n'\nexec sleep 600\n");
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVariantMap group = catGroup(QStringLiteral("In"), QString());
        group.insert("DeviceName", script.fileName());
        writeGroup(m_strFile, QStringLiteral("In"), group);
    } else {
        writeGroup(m_strFile, QStringLiteral("In"), tcpGroup(QStringLiteral("In"), true, uPort));
    }
    // A worker whose loop can run its timers alone from inside a call (the
    // plain dispatcher; glib's runs nothing new while it dispatches).
    qputenv("QT_NO_GLIB", "1");
    // Built while the variable is set, because the worker and its event loop come into being here.
    // The variable is taken back right afterwards, so threads started later are not affected.
    ComObject in(m_strFile, QStringLiteral("In"));
    qunsetenv("QT_NO_GLIB");
    QSignalSpy spy(&in, &ComObject::signalVMessage);
    QVERIFY2(in.open(QStringLiteral("In")), qPrintable(in.errorString()));
    in.startDevice();
    std::unique_ptr<QTcpSocket> pPeer;
    if (!bProcess) {
        pPeer = connectedPeer(uPort);
        QVERIFY(pPeer);
        pPeer->write("abc");
        QVERIFY(pPeer->waitForBytesWritten(testDeadlineMs()));
    }
    // "abc" must have reached the framer before the worker is held up. The clock starts after
    // that, so the flush time runs out no later than 333 ms on this clock.
    NORVEX_TRY_COMPARE(in.pendingChars(), qsizetype(3));
    QElapsedTimer sinceFramed;
    sinceFramed.start();

    // The worker waits for the rest to arrive, then for the flush time to
    // pass, and then runs its timers alone: the socket or pipe stays unread.
    ComDevice *pDevice = in.comThread()->comDevice();
    // The test thread and the worker take turns through these. semHeld says that the worker is
    // inside the call and reads nothing any more, semRestSent that the rest of the line was
    // written. The two flags are atomic because the worker sets them and the test reads them. The
    // call refers to these locals, so the test waits for bDone.
    QSemaphore semHeld;
    QSemaphore semRestSent;
    std::atomic<bool> bUnread{false};
    std::atomic<bool> bDone{false};
    QMetaObject::invokeMethod(
        pDevice,
        [&] {
            semHeld.release();
            // Bounded by the deadline, so the worker is not blocked for good if the test stops
            // before it sends the rest.
            if (semRestSent.tryAcquire(1, testDeadlineMs())) {
                // The kernel may take a moment to queue the bytes sent.
                QElapsedTimer waited;
                waited.start();
                // The assignment is intended: the flag keeps the last answer, and the loop ends as
                // soon as there is unread input or the deadline has passed.
                while (!(bUnread = pDevice->hasUnreadInput()) && waited.elapsed() < testDeadlineMs())
                    QThread::msleep(1);
                // 700 ms after the framing is more than twice the flush time, so the timer is
                // overdue when the loop runs next.
                QThread::msleep(ulong(qMax<qint64>(0, 700 - sinceFramed.elapsed())));
                // Leaving out the socket notifiers lets the overdue flush timer fire while nothing
                // announces the waiting bytes. The flush has to find out by itself that input is
                // unread.
                QAbstractEventDispatcher::instance()->processEvents(QEventLoop::ExcludeSocketNotifiers);
            }
            bDone = true;
        },
        Qt::QueuedConnection);
    // The rest may be sent only once the worker is held; before that it could be read in the
    // normal way and the situation under test would not arise.
    QVERIFY(semHeld.tryAcquire(1, testDeadlineMs()));
    if (bProcess) {
        QFile go(strGo);
        // Creating the file is the signal for the script; its content does not matter.
        QVERIFY(go.open(QIODevice::WriteOnly));
    } else {
        pPeer->write("def\n");
        QVERIFY(pPeer->waitForBytesWritten(testDeadlineMs()));
    }
    semRestSent.release();
    NORVEX_TRY_VERIFY(bDone);
    QVERIFY(bUnread);
    // A flush that went by the time alone would have handed up "abc" and later "def" as two rows.
    NORVEX_TRY_COMPARE(spiedPayloads(spy), QStringList{"abcdef"});
    QCOMPARE(in.pendingChars(), qsizetype(0));
}

void TestComObject::framingFollowsItsOrder_data()
{
    // Steps: "feed:<bytes>" as received, "cmd:<command>", "open", "start", "stop".
    QTest::addColumn<QStringList>("steps");
    // In the first row "hi" appears as "6869", the hex form of its two bytes 68 and 69, while
    // "ab", received before the command, stays text. In the last row "abc" is missing because a
    // stop came between it and the next start; the two rows before it show that a start alone
    // drops nothing.
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("binary mode from the next bytes on")
        << QStringList{"feed:ab\n", "cmd:setBinMode=1", "feed:hi"} << QStringList{"ab", "6869"};
    QTest::newRow("a start keeps what came since the open")
        << QStringList{"open", "feed:abc", "start", "feed:def\n"} << QStringList{"abcdef"};
    QTest::newRow("a start of a running device keeps it")
        << QStringList{"open", "start", "feed:abc", "start", "feed:def\n"} << QStringList{"abcdef"};
    QTest::newRow("a start after a stop drops what waited from before")
        << QStringList{"open", "start", "feed:abc", "stop", "start", "feed:def\n"} << QStringList{"def"};
}

// Settings, starts and received bytes reach the worker's framers in the
// order they were given.
void TestComObject::framingFollowsItsOrder()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);
    writeGroup(m_strFile, QStringLiteral("Cat"), catGroup(QStringLiteral("Echo"), QString()));
    ComObject object(m_strFile, QStringLiteral("Cat"));
    QSignalSpy spy(&object, &ComObject::signalVMessage);
    // The steps run without a pause between them, so commands and bytes pile up and must keep
    // their order on the way to the worker. The numbers 5 and 4 are the lengths of "feed:" and
    // "cmd:", and a step that matches no other name counts as a start.
    for (const QString &strStep : std::as_const(steps)) {
        if (strStep.startsWith(QLatin1String("feed:")))
            object.receiveMessage(
                Message(QString(), QString(), QDateTime::currentDateTime(), strStep.mid(5).toUtf8(), QString()));
        else if (strStep.startsWith(QLatin1String("cmd:")))
            object.sendCommand(textMessage(strStep.mid(4)));
        else if (strStep == QLatin1String("open"))
            QVERIFY(object.open(QStringLiteral("Cat")));
        else if (strStep == QLatin1String("stop"))
            object.stopDevice();
        else
            object.startDevice();
    }
    NORVEX_TRY_COMPARE(spiedPayloads(spy), expected);
}

void TestComObject::targetWithoutPeerHoldsNoSource_data()
{
    QTest::addColumn<QString>("target");
    QTest::newRow("TCP client whose peer leaves") << "tcp";
    QTest::newRow("pipe server whose client reads 1 MiB and leaves") << "pipe";
    QTest::newRow("process whose program reads 1 MiB and ends") << "process";
    QTest::newRow("process whose program reads 1 MiB and closes its input") << "closing";
}

// TCP server device In feeds device Out and a log. Out's peer takes a part
// of the flood, or nothing until Out's queue holds In, and then leaves. Out,
// without a peer, holds In no longer: the log gets every line, what Out
// could not send waits in its queue up to the mark, and beyond it is dropped
// with a count and one trace.
void TestComObject::targetWithoutPeerHoldsNoSource()
{
    QFETCH(QString, target);
    // Lowers the limits from their usual values, so the flood is sure to reach them.
    ComDevice::setSendQueueMark(64 * 1024, 1024);
    int nLogged = 0;
    TraceCapture trace;
    // Counts the rows In gives, which stands for a log as a second listener. In both branches it
    // is connected after Out, so a line is counted only once Out's slot has been called with it.
    const auto countLines = [&](ComObject &in) {
        connect(&in, &ComObject::signalVMessage, this, [&nLogged] { ++nLogged; });
    };
    // The flood, more than the kernel's buffers of both ends hold.
    const auto lines = [](int n) {
        QByteArray baLines;
        for (int i = 0; i < n; ++i)
            baLines += "line " + QByteArray::number(i).rightJustified(7, '0') + '\n';
        return baLines;
    };
    if (target == QLatin1String("tcp")) {
        TcpRoad road;
        const QString strError = road.open(m_strFile, countLines);
        QVERIFY2(strError.isEmpty(), qPrintable(strError));
        // The peer takes no more than this off the kernel's buffers.
        road.pReceiver->setReadBufferSize(64 * 1024);
        constexpr int kLines = 1500000;
        road.pSender->write(lines(kLines));
        // The peer must leave only once the jam is complete: Out's queue is full and In has
        // stopped reading because of it. An earlier end would not show that a source already held
        // is let go again.
        NORVEX_TRY_VERIFY(road.pIn->comThread()->inputHeld() && road.pOut->comThread()->comDevice()->sendQueueFull());
        // Aborting ends the connection at once with data still under way. The listener is closed
        // too, so no new peer can take what is waiting.
        road.pReceiver->abort();
        road.sink.close();
        // This count is reached only if In reads on after Out has lost its peer; a source still
        // held would stop short and run into the deadline.
        NORVEX_TRY_COMPARE(nLogged, kLines);
        QVERIFY(road.pOut->comThread()->comDevice()->droppedSends() > 0);
        QCOMPARE(trace.count(QStringLiteral("Out has no peer and its send queue is full")), 1);
        return;
    }

    // The peer's share of 1 MiB is about 80000 of the 300000 lines, so it leaves with most of the
    // flood still to come.
    constexpr qint64 kPeerTakes = 1024 * 1024;
    const quint16 uInPort = freeLoopbackTcpPort();
    writeGroup(m_strFile, QStringLiteral("In"), tcpGroup(QStringLiteral("In"), true, uInPort));
    QVariantMap out{{"DeviceName", "Out"}, {"OpenMode", "ReadWrite"},       {"Title", "Out"},
                    {"LineMode", true},    {"LineDelimiterReceive", "\\n"}, {"LineDelimiterSend", "\n"}};
    const QString strPipe = m_pDir->filePath(QStringLiteral("out.pipe"));
    if (target == QLatin1String("pipe")) {
        // Only the transmitting side is named, as this device just writes.
        out.insert({{"DeviceType", "Pipe"}, {"Mode", "Server"}, {"TxPipe", strPipe}});
    } else {
        QFile script(m_pDir->filePath(QStringLiteral("reader.sh")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // "closing" runs on without its input until the device closes.
        const QByteArray baThen = target == QLatin1String("closing") ? "exec sleep 600 <&-\n" : "";
        // Head reads exactly the given number of bytes and ends. In the "closing" row the shell
        // then turns into a sleep whose input is closed, so the process lives on while its pipe
        // has no reader any more.
        script.write(QStringLiteral("#!/bin/sh\nhead -c %1 > /dev/null\n").arg(kPeerTakes).toUtf8() + baThen);
        script.close();
        QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
        out.insert({{"DeviceType", "Process"}, {"DeviceName", script.fileName()}});
    }
    writeGroup(m_strFile, QStringLiteral("Out"), out);
    ComObject in(m_strFile, QStringLiteral("In"));
    ComObject outObject(m_strFile, QStringLiteral("Out"));
    connect(&in, &ComObject::signalVMessage, &outObject, &ComObject::sendMessage);
    countLines(in);
    QVERIFY2(in.open(QStringLiteral("In")), qPrintable(in.errorString()));
    QVERIFY2(outObject.open(QStringLiteral("Out")), qPrintable(outObject.errorString()));
    in.startDevice();
    outObject.startDevice();
    // The pipe's client reads its share in a thread of its own, then leaves.
    std::atomic<qint64> iPeerRead{-1};
    // Stays without a running thread in the process rows, where the script does the reading.
    std::thread peer;
    if (target == QLatin1String("pipe")) {
        const int fd = connectLocalStream(LocalPipe::socketPath(strPipe));
        QVERIFY(fd >= 0);
        peer = std::thread([fd, &iPeerRead] {
            QByteArray baBuffer(64 * 1024, Qt::Uninitialized);
            qint64 iRead = 0;
            // Asks for no more than what is left of the share, so exactly 1 MiB is taken unless
            // the pipe ends early. The amount is stored after the descriptor is closed; until then
            // it stays at -1.
            while (iRead < kPeerTakes) {
                const ssize_t n =
                    ::read(fd, baBuffer.data(), size_t(qMin<qint64>(baBuffer.size(), kPeerTakes - iRead)));
                if (n <= 0)
                    break;
                iRead += n;
            }
            ::close(fd);
            iPeerRead = iRead;
        });
    }
    // A failed check returns from the test at once, and destroying a std::thread that was not
    // joined ends the whole program. The guard is declared after the thread and the counter, so it
    // joins before either of them goes.
    const auto joinPeer = qScopeGuard([&peer] {
        if (peer.joinable())
            peer.join();
    });
    const std::unique_ptr<QTcpSocket> pSender = connectedPeer(uInPort);
    QVERIFY(pSender);
    constexpr int kLines = 300000;
    pSender->write(lines(kLines));
    NORVEX_TRY_COMPARE(nLogged, kLines);
    if (target == QLatin1String("pipe"))
        QCOMPARE(iPeerRead.load(), kPeerTakes);
    // Once nobody reads any more, the queue fills up to its mark and later lines are dropped. The
    // count may be large, but the trace is written only once.
    QVERIFY(outObject.comThread()->comDevice()->droppedSends() > 0);
    QCOMPARE(trace.count(QStringLiteral("Out has no peer and its send queue is full")), 1);
}

void TestComObject::targetThatCannotSendHoldsNoSource_data()
{
    QTest::addColumn<QString>("target");
    QTest::newRow("TCP server nobody connected to") << "tcp server";
    QTest::newRow("local-socket server without client") << "local server";
    QTest::newRow("pipe server without client") << "pipe server";
    QTest::newRow("TCP client after a close command") << "tcp client closed";
    QTest::newRow("pipe server after a close command") << "pipe server closed";
    QTest::newRow("UDP towards a port where nothing listens") << "udp refused";
}

// TCP server device In feeds device X and a log (a count of In's messages).
// X cannot send (no peer yet, closed by a command) or its datagrams are
// refused: it holds In at no time, so the log gets every line. What X cannot
// send waits in its queue up to the mark for a later peer, which gets it in
// order; beyond the mark it is dropped with a count and one trace.
void TestComObject::targetThatCannotSendHoldsNoSource()
{
    QFETCH(QString, target);
    ComDevice::setSendQueueMark(64 * 1024, 1024);
    TraceCapture trace;
    const quint16 uInPort = freeLoopbackTcpPort();
    writeGroup(m_strFile, QStringLiteral("In"), tcpGroup(QStringLiteral("In"), true, uInPort));
    QVariantMap x{{"DeviceName", "X"}, {"OpenMode", "ReadWrite"},       {"Title", "X"},
                  {"LineMode", true},  {"LineDelimiterReceive", "\\n"}, {"LineDelimiterSend", "\n"}};
    // Declared ahead of the sockets taken from it, which are its children and owned by unique
    // pointers, so they are deleted first.
    QTcpServer sink;
    const quint16 uXPort = freeLoopbackTcpPort();
    const QString strLocal = m_pDir->filePath(QStringLiteral("x.sock"));
    const QString strPipe = m_pDir->filePath(QStringLiteral("x.pipe"));
    if (target == QLatin1String("tcp server")) {
        x.insert({{"DeviceType", "Socket"},
                  {"Protocol", "Tcp"},
                  {"Mode", "Server"},
                  {"LocalAddress", "127.0.0.1"},
                  {"LocalPort", int(uXPort)}});
    } else if (target == QLatin1String("local server")) {
        x.insert({{"DeviceType", "Socket"}, {"Protocol", "Uds"}, {"Mode", "Server"}, {"LocalAddress", strLocal}});
    } else if (target.startsWith(QLatin1String("pipe server"))) {
        x.insert({{"DeviceType", "Pipe"}, {"Mode", "Server"}, {"TxPipe", strPipe}});
    } else if (target == QLatin1String("tcp client closed")) {
        QVERIFY(sink.listen(QHostAddress::LocalHost, 0));
        x.insert({{"DeviceType", "Socket"},
                  {"Protocol", "Tcp"},
                  {"Mode", "Client"},
                  {"RemoteAddress", "127.0.0.1"},
                  {"RemotePort", int(sink.serverPort())}});
    } else {
        // Two ports looked up as free and nobody listening on the remote one, so the datagrams may
        // be answered with a refusal from the system.
        x.insert({{"DeviceType", "Socket"},
                  {"Protocol", "Udp"},
                  {"Mode", "Client"},
                  {"LocalAddress", "127.0.0.1"},
                  {"LocalPort", int(freeUdpPort())},
                  {"RemoteAddress", "127.0.0.1"},
                  {"RemotePort", int(freeUdpPort())}});
    }
    writeGroup(m_strFile, QStringLiteral("X"), x);
    ComObject in(m_strFile, QStringLiteral("In"));
    ComObject xObject(m_strFile, QStringLiteral("X"));
    // Connected before the counter below, so when the counter has reached the last line, X has
    // been given every one of them.
    connect(&in, &ComObject::signalVMessage, &xObject, &ComObject::sendMessage);
    int nLogged = 0;
    connect(&in, &ComObject::signalVMessage, this, [&nLogged] { ++nLogged; });
    QVERIFY2(in.open(QStringLiteral("In")), qPrintable(in.errorString()));
    QVERIFY2(xObject.open(QStringLiteral("X")), qPrintable(xObject.errorString()));
    in.startDevice();
    xObject.startDevice();
    ComDevice *pX = xObject.comThread()->comDevice();
    if (target.endsWith(QLatin1String("closed"))) {
        std::unique_ptr<QTcpSocket> pFirst;
        if (target.startsWith(QLatin1String("tcp"))) {
            // The first connection is taken off the listener, so that a later pending one must be
            // the connection made by the "open" command.
            NORVEX_TRY_VERIFY(sink.hasPendingConnections() || sink.waitForNewConnection(10));
            pFirst.reset(sink.nextPendingConnection());
        }
        xObject.sendCommand(textMessage(QStringLiteral("close")));
        // The close has to be done before the flood starts, or X would still send some of the
        // lines to its first peer.
        syncWith(pX);
    }

    constexpr int kLines = 200000;
    QByteArray baLines;
    for (int i = 0; i < kLines; ++i)
        baLines += "line " + QByteArray::number(i).rightJustified(7, '0') + '\n';
    const std::unique_ptr<QTcpSocket> pSender = connectedPeer(uInPort);
    QVERIFY(pSender);
    pSender->write(baLines);
    // Reaching the full count is the main claim here: In was not held back for good by a target
    // that cannot send.
    NORVEX_TRY_COMPARE(nLogged, kLines);

    const QString strDropped = QStringLiteral("X has no peer and its send queue is full");
    if (target == QLatin1String("udp refused")) {
        // Every datagram went out: a refusal of an earlier one stops none.
        NORVEX_TRY_VERIFY(pX->pendingMessages() == 0);
        // A datagram socket has no peer to wait for, so nothing stays queued and nothing counts as
        // dropped, in contrast to the targets below.
        QCOMPARE(pX->droppedSends(), quint64(0));
        QCOMPARE(trace.count(strDropped), 0);
        return;
    }
    QVERIFY(pX->waitsForPeer());
    // Read after X was given the last line and before a peer connects. The expected content below
    // is worked out from this number.
    const quint64 nDropped = pX->droppedSends();
    QVERIFY(nDropped > 0);
    QCOMPARE(trace.count(strDropped), 1);

    // A peer that comes later gets what waited, from the first line on.
    std::unique_ptr<QIODevice> pPeer;
    if (target == QLatin1String("tcp server")) {
        pPeer = connectedPeer(uXPort);
    } else if (target == QLatin1String("local server")) {
        auto pLocal = std::make_unique<QLocalSocket>();
        pLocal->connectToServer(strLocal);
        QVERIFY(pLocal->waitForConnected(testDeadlineMs()));
        pPeer = std::move(pLocal);
    } else if (target.startsWith(QLatin1String("pipe server"))) {
        if (target.endsWith(QLatin1String("closed")))
            xObject.sendCommand(textMessage(QStringLiteral("open")));
        // Listening again after the "open" command once the worker got to it.
        auto pLocal = std::make_unique<QLocalSocket>();
        // Tries for up to 100 ms at a time and is repeated until the deadline, because the name
        // may not be served yet when the first attempt is made.
        const auto tryConnect = [&pLocal, &strPipe] {
            pLocal->connectToServer(LocalPipe::socketPath(strPipe));
            return pLocal->waitForConnected(100);
        };
        NORVEX_TRY_VERIFY(tryConnect());
        pPeer = std::move(pLocal);
    } else {
        // The client does not look for its peer again by itself in this test; the command makes it
        // connect to the listener, which stayed open all the while.
        xObject.sendCommand(textMessage(QStringLiteral("open")));
        NORVEX_TRY_VERIFY(sink.hasPendingConnections() || sink.waitForNewConnection(10));
        pPeer.reset(sink.nextPendingConnection());
    }
    QVERIFY(pPeer);
    const QByteArray baFirstDropped = "line " + QByteArray::number(kLines - qint64(nDropped)).rightJustified(7, '0');
    const qsizetype iKept = baLines.indexOf(baFirstDropped);
    QVERIFY(iKept > 0);
    QByteArray baArrived;
    // Each check first adds what has arrived since the last one, so the data grows while the event
    // loop runs. Equal size afterwards shows that no dropped line slipped in.
    NORVEX_TRY_VERIFY((baArrived += pPeer->readAll()).size() >= iKept);
    QCOMPARE(baArrived.size(), iKept);
    QVERIFY(baArrived == baLines.left(iKept));
}

void TestComObject::sendsAfterReopenWaitForTheConnection_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("open") << "open";
    QTest::newRow("reopen") << "reopen";
}

// A TCP client device whose peer left is opened again, and sent to at once,
// before its worker got to the command: what is sent goes to the new peer,
// nothing of it is dropped.
void TestComObject::sendsAfterReopenWaitForTheConnection()
{
    QFETCH(QString, command);
    QTcpServer sink;
    QVERIFY(sink.listen(QHostAddress::LocalHost, 0));
    writeGroup(m_strFile, QStringLiteral("Out"), tcpGroup(QStringLiteral("Out"), false, sink.serverPort()));
    ComObject out(m_strFile, QStringLiteral("Out"));
    TraceCapture trace;
    QVERIFY2(out.open(QStringLiteral("Out")), qPrintable(out.errorString()));
    out.startDevice();
    NORVEX_TRY_VERIFY(sink.hasPendingConnections() || sink.waitForNewConnection(10));
    std::unique_ptr<QTcpSocket> pFirst(sink.nextPendingConnection());
    pFirst->abort();
    // The device must have noticed the loss before the command is given. Otherwise the command
    // would meet a device that still thinks itself connected, which is another case.
    QVERIFY(trace.waitFor(QStringLiteral("Out has no peer")));

    // The command is only queued for the worker here, and the five sends follow without waiting.
    // They may find the device still without a peer and have to wait in its queue, in order, until
    // the connection stands.
    out.sendCommand(textMessage(command));
    QByteArray baExpected;
    for (int i = 0; i < 5; ++i) {
        out.sendMessage(textMessage(QStringLiteral("line %1").arg(i)));
        baExpected += "line " + QByteArray::number(i) + '\n';
    }
    NORVEX_TRY_VERIFY(sink.hasPendingConnections() || sink.waitForNewConnection(10));
    // The first connection was taken above, so this one can only come from the command. Five lines
    // in their order, and no drop counted, show that nothing was lost in between.
    std::unique_ptr<QTcpSocket> pSecond(sink.nextPendingConnection());
    QByteArray baArrived;
    NORVEX_TRY_VERIFY((baArrived += pSecond->readAll()).size() >= baExpected.size());
    QCOMPARE(baArrived, baExpected);
    QCOMPARE(out.comThread()->comDevice()->droppedSends(), quint64(0));
}

void TestComObject::stuckBackEndDoesNotHangOpen()
{
    // Puts the test back-end in place for this type, and it has to happen before the object is
    // built, since the constructor makes the worker with its device.
    TestComDevice::install(ComObject::DT_USB);
    writeGroup(m_strFile, QStringLiteral("Usb"), {{"DeviceType", "USB"}, {"DeviceName", "1234:5678"}});
    ComObject object(m_strFile, QStringLiteral("Usb"));
    QPointer<ComThread> pThread = object.comThread();
    // The cast gives null if another back-end was made for this type, so the check below also
    // shows that the installation took effect.
    auto *pDevice = qobject_cast<TestComDevice *>(pThread->comDevice());
    QVERIFY(pDevice);
    // Set before the open, while the worker has not yet been asked to do anything with the device.
    pDevice->m_bBlockOpen = true;
    // How long the open waits for its worker. 200 ms keeps the test short and far below the time
    // the stuck call would last.
    ComThread::setHandshakeTimeout(200);
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!object.open(QStringLiteral("Usb")));
    // The stuck call lasts a whole test deadline: an open that waited for it would take as long.
    QVERIFY2(timer.elapsed() < testDeadlineMs(), qPrintable(QString::number(timer.elapsed())));
    // The object gives up its worker although the thread is still busy; the thread then belongs to
    // nobody and has to see to its own end.
    QVERIFY(object.comThread() == nullptr);
    // The worker ends once the stuck call returns, and is deleted then.
    QVERIFY(pThread);
    // The device can still be reached, because its thread, just seen to be alive, deletes itself
    // only after the stuck call returns.
    pDevice->unblock();
    NORVEX_TRY_VERIFY(!pThread);
}

// Runs the tests with a core application, so there is an event loop but no display is needed. The
// generated file is included below because the class with Q_OBJECT is defined in this source file
// and not in a header.
QTEST_GUILESS_MAIN(TestComObject)
#include "tst_comobject.moc"
