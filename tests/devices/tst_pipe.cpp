/*
 * Drives the pipe device from outside, through ComObject: settings are written to a temporary
 * project file, the object is opened from it and started, and real local sockets or a socat
 * process act as peers. What the device receives is seen as signalVMessage in a spy; what it sends
 * enters through sendMessage(), and commands through sendCommand(). Results arrive asynchronously,
 * so tests poll up to a deadline, and use syncWith() after a command. The tests cover server and
 * client mode, which connection is written to, waiting and leaving peers, reopening, and opens
 * that fail or do nothing.
 */
#include "devices/comdevice.h"
#include "devices/comobject.h"
#include "devices/comthread.h"

#include "common/deadline.h"
#include "common/messagespy.h"
#include "common/stalesocketfile.h"
#include "common/tracecapture.h"
#include "workertestutil.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Serves both as the group written to the project file and as the key the object is opened with,
// so the two have to agree.
const QString s_strKey = QStringLiteral("Device1");

// An empty argument leaves its key out of the group, so a test can show what the device does when
// Mode or a pipe is not set at all.
QVariantMap pipeGroup(const QString& strMode, const QString& strRx, const QString& strTx)
{
    QVariantMap group{{"DeviceType", "Pipe"}, {"DeviceName", "pipe"}, {"OpenMode", "ReadWrite"}, {"Title", "Pipe"}};
    if (!strMode.isEmpty())
        group.insert("Mode", strMode);
    if (!strRx.isEmpty())
        group.insert("RxPipe", strRx);
    if (!strTx.isEmpty())
        group.insert("TxPipe", strTx);
    return group;
}

// Null when no connection comes about, which tests also use to show that nobody listens. A
// connected client is not yet a served one: a local connect completes while it still waits to be
// accepted. Tests that need a served peer therefore exchange data first.
std::unique_ptr<QLocalSocket> connectedClient(const QString& strPath)
{
    auto pClient = std::make_unique<QLocalSocket>();
    pClient->connectToServer(strPath);
    if (!pClient->waitForConnected(testDeadlineMs()))
        return nullptr;
    return pClient;
}

// Reads from the socket until it holds the text; processes events meanwhile.
bool receives(QLocalSocket* pSocket, const QByteArray& baExpected, QByteArray* pbaBuffer)
{
    const QDeadlineTimer deadline(testDeadlineMs());
    // The search covers all that has arrived so far, because a local socket is a byte stream and
    // the text may come in pieces. What else arrives stays in the caller's buffer, which allows an
    // exact comparison afterwards.
    while (!pbaBuffer->contains(baExpected) && !deadline.hasExpired()) {
        // Waits at most 10 ms at a time, so events of this thread are still handled while nothing
        // arrives.
        if (pSocket->bytesAvailable() == 0 && !pSocket->waitForReadyRead(10))
            QCoreApplication::processEvents();
        *pbaBuffer += pSocket->readAll();
    }
    return pbaBuffer->contains(baExpected);
}

bool receives(QLocalSocket* pSocket, const QByteArray& baExpected)
{
    QByteArray baBuffer;
    return receives(pSocket, baExpected, &baBuffer);
}

} // namespace

class TestPipe : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void server_data();
    void server();
    void client_data();
    void client();
    void peerProcess();
    void secondClientServedWhenFirstLeaves();
    void transmitPeerLeavingDropsReceiveConnection();
    void closeAndReopenKeepServedConnection();
    void clientReopenAfterServerLeft();
    void clientWithoutServerFails();
    void noModeOpensNothing_data();
    void noModeOpensNothing();
    void openWithNothingToServeFails_data();
    void openWithNothingToServeFails();

private:
    std::unique_ptr<ComObject> openDevice(const QVariantMap& group);
    QString path(const QString& strName) const { return m_pDir->filePath(strName); }

    // Replaced before each test and each data row, which removes the old directory. No socket file
    // of an earlier run can then be in the way.
    std::unique_ptr<QTemporaryDir> m_pDir;
    QString m_strFile;
};

void TestPipe::init()
{
    m_pDir = std::make_unique<QTemporaryDir>();
    m_strFile = m_pDir->filePath(QStringLiteral("project.nvp"));
}

// The group is written first, as the object is given the file and the key. Null means the open
// failed. Callers attach their spy to the returned object before a peer writes, so no message is
// missed.
std::unique_ptr<ComObject> TestPipe::openDevice(const QVariantMap& group)
{
    writeGroup(m_strFile, s_strKey, group);
    auto pObject = std::make_unique<ComObject>(m_strFile, s_strKey);
    if (!pObject->open(s_strKey))
        return nullptr;
    pObject->startDevice();
    return pObject;
}

void TestPipe::server_data()
{
    QTest::addColumn<QString>("rx");
    QTest::addColumn<QString>("tx");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("staleFile");

    const QString strWindows = QStringLiteral("\\\\.\\pipe\\");
    QTest::newRow("receive pipe only: writes go to its connection") << "rx" << "" << "" << false;
    QTest::newRow("transmit pipe only") << "" << "tx" << "" << false;
    QTest::newRow("both pipes: writes go to the transmit connection") << "rx" << "tx" << "" << false;
    QTest::newRow("both pipes named with the pipe prefix") << "rx" << "tx" << strWindows << false;
    // With one name there is one connection for both directions, and what is sent has to come out
    // of the one that was read from.
    QTest::newRow("one name for both pipes") << "duplex" << "duplex" << "" << false;
    QTest::newRow("socket file left by a server that is gone") << "rx" << "tx" << "" << true;
}

void TestPipe::server()
{
    QFETCH(QString, rx);
    QFETCH(QString, tx);
    QFETCH(QString, prefix);
    QFETCH(bool, staleFile);

    // A socket file whose server is gone still occupies its path: binding to it fails until the
    // file is removed. It is made before the open, for the receive pipe only.
    if (staleFile)
        QVERIFY(createStaleSocketFile(path(rx)));
    auto pObject = openDevice(pipeGroup("Server", rx.isEmpty() ? QString() : prefix + path(rx),
                                        tx.isEmpty() ? QString() : prefix + path(tx)));
    QVERIFY(pObject);
    QSignalSpy spy(pObject.get(), &ComObject::signalVMessage);

    // Each peer says hello, so each connection is known to be served.
    std::unique_ptr<QLocalSocket> pTx;
    std::unique_ptr<QLocalSocket> pRx;
    QStringList lExpected;
    // With the same name for both pipes this step is left out, and the single connection is made
    // in the next one. pTx then stays null and the output is expected at pRx.
    if (!tx.isEmpty() && tx != rx) {
        pTx = connectedClient(path(tx));
        QVERIFY(pTx);
        pTx->write("hello from tx");
        lExpected << "hello from tx";
        // Waiting here before the other peer speaks fixes the order of the two greetings in the
        // list.
        NORVEX_TRY_COMPARE(spiedPayloads(spy), lExpected);
    }
    if (!rx.isEmpty()) {
        pRx = connectedClient(path(rx));
        QVERIFY(pRx);
        pRx->write("hello from rx");
        lExpected << "hello from rx";
        NORVEX_TRY_COMPARE(spiedPayloads(spy), lExpected);
    }

    pObject->sendMessage(textMessage("out"));
    // Output belongs to the transmit connection if there is one and otherwise to the receive
    // connection. For "rx" and "tx" this is pTx; for "rx" alone or "duplex" it is pRx.
    QLocalSocket* pOut = pTx ? pTx.get() : pRx.get();
    QVERIFY(receives(pOut, "out"));
    // With two connections the receive side must stay silent. By now the text has arrived at the
    // other one, so a copy sent here would likely be readable too.
    if (pRx && pOut != pRx.get()) {
        QCoreApplication::processEvents();
        QCOMPARE(pRx->readAll(), QByteArray());
    }
}

void TestPipe::client_data()
{
    QTest::addColumn<bool>("rx");
    QTest::addColumn<bool>("tx");

    QTest::newRow("both pipes: writes go to the transmit pipe") << true << true;
    QTest::newRow("receive pipe only") << true << false;
    QTest::newRow("transmit pipe only") << false << true;
}

void TestPipe::client()
{
    QFETCH(bool, rx);
    QFETCH(bool, tx);

    QLocalServer serverRx;
    QLocalServer serverTx;
    // Both servers listen in each row, even for a pipe the device is not given. Only so can the
    // check further down show that it made no connection beyond those configured.
    QVERIFY(serverRx.listen(path("rx")));
    QVERIFY(serverTx.listen(path("tx")));
    auto pObject = openDevice(pipeGroup("Client", rx ? path("rx") : QString(), tx ? path("tx") : QString()));
    QVERIFY(pObject);
    QSignalSpy spy(pObject.get(), &ComObject::signalVMessage);

    QLocalSocket* pRx = nullptr;
    QLocalSocket* pTx = nullptr;
    if (rx) {
        NORVEX_TRY_VERIFY(serverRx.hasPendingConnections());
        pRx = serverRx.nextPendingConnection();
        pRx->write("from rx");
        NORVEX_TRY_COMPARE(spiedPayloads(spy), QStringList{"from rx"});
    }
    if (tx) {
        NORVEX_TRY_VERIFY(serverTx.hasPendingConnections());
        pTx = serverTx.nextPendingConnection();
    }
    // The expected connections have been taken off by now, so one still pending would be a second
    // connection or one to a pipe that was not set.
    QVERIFY(!serverRx.hasPendingConnections() && !serverTx.hasPendingConnections());

    pObject->sendMessage(textMessage("to the device"));
    // As in server mode, the transmit pipe is preferred and the receive pipe takes its place when
    // there is none.
    QVERIFY(receives(pTx ? pTx : pRx, "to the device"));
    if (pRx && pTx) {
        QCoreApplication::processEvents();
        QCOMPARE(pRx->readAll(), QByteArray());
    }
}

void TestPipe::peerProcess()
{
    const QString strSocat = QStandardPaths::findExecutable(QStringLiteral("socat"));
    // A missing socat fails the test and does not skip it.
    QVERIFY2(!strSocat.isEmpty(), "socat is one of the project's packages");
    auto pObject = openDevice(pipeGroup("Server", path("rx"), QString()));
    QVERIFY(pObject);
    QSignalSpy spy(pObject.get(), &ComObject::signalVMessage);

    QProcess peer;
    // The "-" ties standard input and output of the process to the socket: what is written to the
    // process reaches the device, and what the device sends appears on its standard output.
    peer.start(strSocat, {QStringLiteral("-"), QStringLiteral("UNIX-CONNECT:") + path("rx")});
    QVERIFY(peer.waitForStarted(testDeadlineMs()));
    peer.write("from a process\n");
    // The payloads are joined before the comparison, since a stream may be delivered as several
    // messages.
    NORVEX_TRY_COMPARE(spiedPayloads(spy).join(QString()), QStringLiteral("from a process\n"));

    pObject->sendMessage(textMessage("to a process\n"));
    QByteArray baOut;
    const QDeadlineTimer deadline(testDeadlineMs());
    while (!baOut.contains("to a process\n") && !deadline.hasExpired()) {
        peer.waitForReadyRead(10);
        baOut += peer.readAllStandardOutput();
    }
    QCOMPARE(baOut, QByteArray("to a process\n"));

    // The process leaves; the next peer is served.
    peer.closeWriteChannel();
    // The closed write channel is the end of input for socat, which makes it finish and so drop
    // its connection.
    QVERIFY(peer.waitForFinished(testDeadlineMs()));
    auto pNext = connectedClient(path("rx"));
    QVERIFY(pNext);
    pNext->write("next");
    NORVEX_TRY_VERIFY(spiedPayloads(spy).contains("next"));
}

void TestPipe::secondClientServedWhenFirstLeaves()
{
    auto pObject = openDevice(pipeGroup("Server", path("rx"), QString()));
    QVERIFY(pObject);
    QSignalSpy spy(pObject.get(), &ComObject::signalVMessage);

    auto pFirst = connectedClient(path("rx"));
    QVERIFY(pFirst);
    pFirst->write("A1");
    NORVEX_TRY_COMPARE(spiedPayloads(spy), QStringList{"A1"});

    // The second waits while the first is served.
    auto pSecond = connectedClient(path("rx"));
    QVERIFY(pSecond);
    pSecond->write("B early");
    // Makes sure the bytes have left the client before "A2" is sent. If the device read from the
    // waiting peer, "B early" could then turn up in the list below.
    QVERIFY(pSecond->waitForBytesWritten(testDeadlineMs()));
    pFirst->write("A2");
    // The exact list also proves what is absent: nothing from the second peer while the first is
    // served.
    NORVEX_TRY_COMPARE(spiedPayloads(spy), (QStringList{"A1", "A2"}));
    pObject->sendMessage(textMessage("to A"));
    QVERIFY(receives(pFirst.get(), "to A"));
    QCOMPARE(pSecond->bytesAvailable(), qint64(0));

    // The first leaves: the second is taken at once, with what it sent while waiting.
    pFirst->disconnectFromServer();
    // The bytes waited in the socket while nobody read them, so nothing sent early is lost.
    NORVEX_TRY_COMPARE(spiedPayloads(spy), (QStringList{"A1", "A2", "B early"}));
    pObject->sendMessage(textMessage("to B"));
    QVERIFY(receives(pSecond.get(), "to B"));
    pSecond->write("B2");
    NORVEX_TRY_COMPARE(spiedPayloads(spy).last(), QStringLiteral("B2"));
}

void TestPipe::transmitPeerLeavingDropsReceiveConnection()
{
    auto pObject = openDevice(pipeGroup("Server", path("rx"), path("tx")));
    QVERIFY(pObject);
    QSignalSpy spy(pObject.get(), &ComObject::signalVMessage);

    auto pRx = connectedClient(path("rx"));
    auto pTx = connectedClient(path("tx"));
    QVERIFY(pRx && pTx);
    pRx->write("rx");
    pTx->write("tx");
    // Only the number is checked, as the two connections are independent and either greeting may
    // come first. It shows that both are served before one leaves.
    NORVEX_TRY_COMPARE(spy.count(), 2);

    pTx->disconnectFromServer();
    // The receive peer did nothing to end its connection; it is dropped because the transmit peer
    // left.
    NORVEX_TRY_COMPARE(pRx->state(), QLocalSocket::UnconnectedState);

    // Both pipes serve the next peers.
    auto pRx2 = connectedClient(path("rx"));
    auto pTx2 = connectedClient(path("tx"));
    QVERIFY(pRx2 && pTx2);
    pRx2->write("rx2");
    pTx2->write("tx2");
    // Two greetings from the first pair and two from the second: both pipes must have accepted
    // again.
    NORVEX_TRY_COMPARE(spy.count(), 4);
    pObject->sendMessage(textMessage("to tx2"));
    QVERIFY(receives(pTx2.get(), "to tx2"));
}

void TestPipe::closeAndReopenKeepServedConnection()
{
    auto pObject = openDevice(pipeGroup("Server", path("rx"), QString()));
    QVERIFY(pObject);
    QSignalSpy spy(pObject.get(), &ComObject::signalVMessage);
    ComDevice* pDevice = pObject->comThread()->comDevice();

    auto pPeer = connectedClient(path("rx"));
    QVERIFY(pPeer);
    pPeer->write("hello");
    NORVEX_TRY_COMPARE(spiedPayloads(spy), QStringList{"hello"});

    // Other case: no command.
    pObject->sendCommand(textMessage("Close"));
    // Waits for the device to deal with the command; otherwise the connect below might be tried
    // before that and prove nothing.
    syncWith(pDevice);
    // This client is destroyed at the end of the statement. It counts only that it got in, so the
    // device was still listening.
    QVERIFY(connectedClient(path("rx")));

    // Closed: nobody new gets in, the served peer carries on both ways.
    pObject->sendCommand(textMessage("close"));
    syncWith(pDevice);
    // close stops the listening and not the connection being served, so a new client is refused
    // while pPeer goes on.
    QVERIFY(!connectedClient(path("rx")));
    pPeer->write("after close");
    NORVEX_TRY_COMPARE(spiedPayloads(spy).last(), QStringLiteral("after close"));
    pObject->sendMessage(textMessage("still here"));
    QVERIFY(receives(pPeer.get(), "still here"));

    // Opened and reopened: listening again, the same peer still served.
    pObject->sendCommand(textMessage("open"));
    syncWith(pDevice);
    QVERIFY(connectedClient(path("rx")));
    pObject->sendCommand(textMessage("reopen"));
    syncWith(pDevice);
    // Kept alive to the end, unlike the clients above. It waits in line, so the exchange that
    // follows shows that the reopen did not hand the device over to it.
    auto pWaiting = connectedClient(path("rx"));
    QVERIFY(pWaiting);
    pPeer->write("after reopen");
    NORVEX_TRY_COMPARE(spiedPayloads(spy).last(), QStringLiteral("after reopen"));
    pObject->sendMessage(textMessage("again"));
    QVERIFY(receives(pPeer.get(), "again"));
}

void TestPipe::clientReopenAfterServerLeft()
{
    auto pServer = std::make_unique<QLocalServer>();
    QVERIFY(pServer->listen(path("rx")));
    auto pObject = openDevice(pipeGroup("Client", path("rx"), QString()));
    QVERIFY(pObject);
    NORVEX_TRY_VERIFY(pServer->hasPendingConnections());
    // The socket is a child of the server and is deleted with it, so it is disconnected first and
    // not touched after the reset.
    QLocalSocket* pConnection = pServer->nextPendingConnection();
    ComDevice* pDevice = pObject->comThread()->comDevice();

    // The server goes: the connection stays, closed. What is sent has nowhere
    // to go until a reopen: it waits in the queue, holding no source.
    pConnection->disconnectFromServer();
    // Also removes the socket file, so the new server can listen on the same path later on.
    pServer.reset();
    syncWith(pDevice);
    pObject->sendMessage(textMessage("waited "));
    // One message in the queue and none dropped: a client without a server holds back what it is
    // given and does not discard it.
    NORVEX_TRY_VERIFY(pDevice->waitsForPeer() && pDevice->queuedSendMessages() == 1);
    QCOMPARE(pDevice->droppedSends(), quint64(0));

    // A new server, "reopen": connected again; what waited goes out first,
    // then what is sent from then on.
    pServer = std::make_unique<QLocalServer>();
    QVERIFY(pServer->listen(path("rx")));
    // The next message is sent without waiting for the reopen to finish, so it must line up behind
    // the one already queued, whether or not the connection stands by then.
    pObject->sendCommand(textMessage("reopen"));
    pObject->sendMessage(textMessage("kept"));
    NORVEX_TRY_VERIFY(pServer->hasPendingConnections());
    QLocalSocket *pNext = pServer->nextPendingConnection();
    QByteArray baArrived;
    // The trailing space of the first text makes the order visible: "waited " and "kept" give
    // "waited kept". The comparison below also rules out anything doubled or added.
    QVERIFY(receives(pNext, "waited kept", &baArrived));
    QCOMPARE(baArrived, QByteArray("waited kept"));
    QCOMPARE(pDevice->droppedSends(), quint64(0));
}

void TestPipe::clientWithoutServerFails()
{
    TraceCapture capture;
    writeGroup(m_strFile, s_strKey, pipeGroup("Client", path("nobody"), QString()));
    ComObject object(m_strFile, s_strKey);
    QVERIFY(!object.open(s_strKey));
    QVERIFY(capture.contains("ComDevicePipe::open: m_strRxPipe: " + path("nobody")));
    const QStringList lOpen = capture.linesContaining("ComDevicePipe::open:");
    // The last trace of the open must name the call that failed. The list cannot be empty here,
    // because the check before it has already found one such line.
    QVERIFY2(lOpen.last().contains("connectToServer"), qPrintable(lOpen.join(QLatin1Char(0x0a))));
}

void TestPipe::noModeOpensNothing_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("no mode") << QString();
    // The mode is compared with its case, so "server" counts as no mode, just like a missing key.
    QTest::newRow("mode in other case") << QStringLiteral("server");
}

// Without a mode the open succeeds and opens nothing; what is sent waits for
// a peer.
void TestPipe::noModeOpensNothing()
{
    QFETCH(QString, mode);
    auto pObject = openDevice(pipeGroup(mode, path("rx"), path("tx")));
    QVERIFY(pObject);
    // The name is set, yet neither a socket file nor a listener may appear, since both would mean
    // the device had acted as a server.
    QVERIFY(!QFileInfo::exists(path("rx")));
    QVERIFY(!connectedClient(path("rx")));

    // Nowhere to write: the bytes wait in the queue for a peer, holding nobody.
    pObject->sendMessage(textMessage("nowhere"));
    ComDevice* pDevice = pObject->comThread()->comDevice();
    // 7 is the length of "nowhere". The bytes may still be queued or already be pending in the
    // device, so the test takes the sum and not one of the two.
    NORVEX_TRY_VERIFY(pDevice->waitsForPeer() && pDevice->queuedSendBytes() + pDevice->pendingBytes() == 7);
    QCOMPARE(pDevice->droppedSends(), quint64(0));
}

void TestPipe::openWithNothingToServeFails_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("named"); // RxPipe and TxPipe are set
    QTest::addColumn<QString>("reason");
    // Each mode has its own text, and both name the two keys a user would have to fill in.
    QTest::newRow("server without pipes") << "Server" << false << "RxPipe and TxPipe: no pipe is set to listen on";
    QTest::newRow("client without pipes") << "Client" << false << "RxPipe and TxPipe: no pipe is set to connect to";
}

// A device that would listen on nothing, or connect to nothing, is not told
// opened: its open fails naming the key, and nothing is made.
void TestPipe::openWithNothingToServeFails()
{
    QFETCH(QString, mode);
    QFETCH(bool, named);
    QFETCH(QString, reason);
    writeGroup(m_strFile, s_strKey, pipeGroup(mode, named ? path("rx") : QString(), named ? path("tx") : QString()));
    // Built directly and not with openDevice(), which discards the object when the open fails;
    // here its error text is still needed.
    ComObject object(m_strFile, s_strKey);
    QVERIFY(!object.open(s_strKey));
    QCOMPARE(object.errorString(), reason);
    // QDir::System is what makes sockets show up in the listing. With the project file as the sole
    // entry, no pipe was created before the open failed.
    QCOMPARE(QDir(m_pDir->path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("project.nvp")});
}

QTEST_GUILESS_MAIN(TestPipe)
#include "tst_pipe.moc"
