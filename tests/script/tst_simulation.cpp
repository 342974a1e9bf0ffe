// The simulation object and its thread: settings, hand-shakes with the worker, the
// roads of messages, a device feeding a script slower than itself, and a script
// that never returns.

#include "script/simobject.h"
#include "script/simthread.h"
#include "script/simtypescript.h"

#include "common/deadline.h"
#include "common/messagespy.h"
#include "common/streamwriter.h"
#include "common/tracecapture.h"
#include "core/settings.h"
#include "devices/comdevice.h"
#include "devices/comobject.h"
#include "devices/comthread.h"
#include "scriptfixture.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <unistd.h>

namespace {

const QString Group = QStringLiteral("SimObject1");

// A project directory with one simulation group and its script.
class SimFixture
{
public:
    explicit SimFixture(const QString &strScript, const QVariantMap &keys = {})
    {
        m_strProject = m_dir.filePath(QStringLiteral("project.nvp"));
        Settings settings(m_strProject, QSettings::IniFormat);
        settings.beginGroup(Group);
        settings.setValue(QStringLiteral("Title"), QStringLiteral("Sim"));
        settings.setValue(QStringLiteral("SimObjectType"), QStringLiteral("Script"));
        settings.setValue(QStringLiteral("FileName"), QStringLiteral("sim.js"));
        for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
            if (it.value().isNull())
                settings.remove(it.key());
            else
                settings.setValue(it.key(), it.value());
        }
        settings.endGroup();
        settings.sync();
        writeTextFile(m_dir.filePath(QStringLiteral("sim.js")), strScript);
    }

    std::unique_ptr<SimObject> make() const
    {
        auto pObject = std::make_unique<SimObject>(nullptr, m_strProject, Group);
        return pObject;
    }
    QString path(const QString &strName) const { return m_dir.filePath(strName); }
    // What the script wrote into its log file.
    QString log() const
    {
        QFile file(path(QStringLiteral("log.txt")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    QTemporaryDir m_dir;
    QString m_strProject;
};

// A script that writes each hook it runs into log.txt (in the project directory) and
// answers every message with "echo:" and the payload.
QString loggingScript(const QString &strExtra = QString())
{
    return QStringLiteral("var h = so.fileOpen(so.projectDir() + '/log.txt', 'w');\n"
                          "function note(s) { so.fileWrite(h, s + ';'); }\n"
                          "function connect() { note('connect'); }\n"
                          "function disconnect() { note('disconnect'); }\n"
                          "function start() { note('start'); }\n"
                          "function stop() { note('stop'); }\n"
                          "function processMessage(t, src, payload, meta) {\n"
                          "  note('msg ' + payload); so.sendMessage('echo:' + payload); return true; }\n")
        + strExtra;
}

// Writes devices.nvp beside the fixture's project: "ComDevice1", a TCP client in
// line mode to iPort on the loopback, with the keys of extra on top.
QString writePeerDevice(const SimFixture &fixture, quint16 iPort, const QVariantMap &extra)
{
    const QString strDevices = fixture.path(QStringLiteral("devices.nvp"));
    Settings settings(strDevices, QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("ComDevice1"));
    QVariantMap values{{"DeviceType", "Socket"},
                       {"DeviceName", "socket"},
                       {"Protocol", "Tcp"},
                       {"Mode", "Client"},
                       {"RemoteAddress", "127.0.0.1"},
                       {"RemotePort", iPort},
                       {"OpenMode", "ReadWrite"},
                       {"LineMode", true},
                       {"Title", "Peer"}};
    values.insert(extra);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings.setValue(it.key(), it.value());
    return strDevices;
}

Message textMessage(const QString &strPayload)
{
    return Message(QStringLiteral("client"), QString(), QDateTime::currentDateTime(), strPayload, QString());
}

} // namespace

class TestSimulation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void openBySettings_data();
    void openBySettings();
    void secondOpenFails();
    void lifecycleHandshakes();
    void messagesOnlyWhileStarted();
    void responsesArriveAsMessages();
    void roadKeepsOrderAndErrors_data();
    void roadKeepsOrderAndErrors();
    void sentBeforeTheScriptWaits_data();
    void sentBeforeTheScriptWaits();
    void slowScriptHoldsItsDevice_data();
    void slowScriptHoldsItsDevice();
    void scriptWaitsForSlowDevice_data();
    void scriptWaitsForSlowDevice();
    void hangingConnectEndedByWatchdog();
    void hangingLoadOpensWithItsError();
    void deleteEndsBusyScript();
    void callbacksOnlyWhileStarted();
};

void TestSimulation::openBySettings_data()
{
    QTest::addColumn<QVariantMap>("keys");
    QTest::addColumn<bool>("hasThread");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("trace");

    QTest::newRow("Script opens") << QVariantMap() << true << true << "SimObject::open: SimObject1";
    QTest::newRow("lower-case script makes no type")
        << QVariantMap{{"SimObjectType", "script"}} << true << false << "SimObject::open: failure on open SimObject1";
    QTest::newRow("Plugin makes no type")
        << QVariantMap{{"SimObjectType", "Plugin"}} << true << false << "SimThread::run: m_pSimType is 0";
    QTest::newRow("no FileName, no thread")
        << QVariantMap{{"FileName", QVariant()}} << false << false << "SimObject1 already opened";
    QTest::newRow("no SimObjectType, no thread")
        << QVariantMap{{"SimObjectType", QVariant()}} << false << false << "SimObject1 already opened";
}

void TestSimulation::openBySettings()
{
    QFETCH(QVariantMap, keys);
    QFETCH(bool, hasThread);
    QFETCH(bool, opens);
    QFETCH(QString, trace);

    TraceCapture capture;
    SimFixture fixture(loggingScript(), keys);
    auto pObject = fixture.make();
    QCOMPARE(pObject->simThread() != nullptr, hasThread);
    QCOMPARE(pObject->open(Group), opens);
    QVERIFY2(capture.contains(trace), qPrintable(capture.lines().join('\n')));
    QCOMPARE(pObject->errorString().isEmpty(), opens);
    QCOMPARE(pObject->simulationScript() != nullptr, opens);
    // Nothing reaches a simulation that did not open.
    pObject->startDevice();
    QCOMPARE(fixture.log().contains(QLatin1String("connect")), opens);
}

void TestSimulation::secondOpenFails()
{
    SimFixture fixture(loggingScript());
    auto pObject = fixture.make();
    QVERIFY(pObject->open(Group));
    TraceCapture capture;
    QVERIFY(!pObject->open(Group));
    QVERIFY(capture.contains(QStringLiteral("SimObject::open: SimObject1 already opened")));
}

void TestSimulation::lifecycleHandshakes()
{
    SimFixture fixture(loggingScript());
    auto pObject = fixture.make();
    QVERIFY(pObject->open(Group));
    // Blocking steps: the hook has run when the call returns.
    pObject->startDevice();
    QCOMPARE(fixture.log(), QStringLiteral("connect;"));
    // Start and stop do not wait.
    pObject->startSimulation();
    pObject->stopSimulation();
    NORVEX_TRY_COMPARE(fixture.log(), QStringLiteral("connect;start;stop;"));
    pObject->stopDevice();
    QCOMPARE(fixture.log(), QStringLiteral("connect;start;stop;disconnect;"));
    pObject->close();
    QVERIFY(!pObject->isOpened());
    QVERIFY(!pObject->simulationScript()->isCallbackOpen());
    // After close nothing runs any more.
    pObject->startDevice();
    QCOMPARE(fixture.log(), QStringLiteral("connect;start;stop;disconnect;"));
}

void TestSimulation::messagesOnlyWhileStarted()
{
    SimFixture fixture(loggingScript());
    auto pObject = fixture.make();
    QSignalSpy messages(pObject.get(), &SimObject::signalVMessage);
    pObject->sendMessage(textMessage(QStringLiteral("before open")));
    QVERIFY(pObject->open(Group));
    pObject->sendMessage(textMessage(QStringLiteral("before connect")));
    pObject->startDevice();
    pObject->sendMessage(textMessage(QStringLiteral("one")));
    NORVEX_TRY_COMPARE(spiedPayloads(messages), QStringList{QStringLiteral("echo:one")});
    QCOMPARE(spiedMessage(messages, 0).m_strSource, QStringLiteral("Sim"));
    // The script ran in the worker, not in this thread.
    QVERIFY(pObject->simThread()->simType()->thread() == pObject->simThread());
    pObject->stopDevice();
    pObject->sendMessage(textMessage(QStringLiteral("after disconnect")));
    pObject->close();
    pObject->sendMessage(textMessage(QStringLiteral("after close")));
    // The worker has ended: whatever it sent is queued here already.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(fixture.log(), QStringLiteral("connect;msg one;disconnect;"));
    QCOMPARE(messages.size(), 1);
}

void TestSimulation::responsesArriveAsMessages()
{
    SimFixture fixture(loggingScript(QStringLiteral("function connect() { so.sendResponse('r'); so.sendCommand('c'); }\n")));
    auto pObject = fixture.make();
    QSignalSpy responses(pObject.get(), &SimObject::signalVResponse);
    QSignalSpy commands(pObject.get(), &SimObject::signalVCommand);
    QVERIFY(pObject->open(Group));
    pObject->startDevice();
    NORVEX_TRY_COMPARE(responses.size(), 1);
    NORVEX_TRY_COMPARE(commands.size(), 1);
    QCOMPARE(spiedMessage(responses, 0).m_strPayload, QStringLiteral("r"));
    // No command input: only messages reach the script.
    QVERIFY(pObject->metaObject()->indexOfSlot("sendCommand(Message)") < 0);
}

// Many messages through the simulation, sent faster than it answers: every answer
// and every error report comes back once, in the order of the messages, whether
// the messages arrive as one burst or as bursts split by run control, one by
// one or in batches, and whether the answers are taken one by one or as the
// batches the item gets.
void TestSimulation::roadKeepsOrderAndErrors_data()
{
    QTest::addColumn<int>("messages");
    // Every this many messages the script throws instead of answering (0: never).
    QTest::addColumn<int>("throwEvery");
    // Every this many messages a start of the simulation comes between (0: never).
    QTest::addColumn<int>("startEvery");
    // Messages sent and answers taken in batches of this many (0: one by one).
    QTest::addColumn<int>("batch");
    QTest::newRow("one message") << 1 << 0 << 0 << 0;
    QTest::newRow("several batches") << int(MessageRelay::BatchSize) * 4 + 3 << 0 << 0 << 0;
    QTest::newRow("errors among them") << int(MessageRelay::BatchSize) * 2 + 9 << 7 << 0 << 0;
    QTest::newRow("errors and run control among them") << 1500 << 11 << 101 << 0;
    QTest::newRow("a batch of one") << 1 << 0 << 0 << 1;
    QTest::newRow("batches both ways") << int(MessageRelay::BatchSize) * 4 + 3 << 0 << 0 << 37;
    QTest::newRow("batches, errors and run control") << 1500 << 11 << 101 << 10;
}

void TestSimulation::roadKeepsOrderAndErrors()
{
    QFETCH(int, messages);
    QFETCH(int, throwEvery);
    QFETCH(int, startEvery);
    QFETCH(int, batch);
    SimFixture fixture(QStringLiteral("var held = [];\n"
                                      "function start() { so.sendMessage('started'); }\n"
                                      "function processMessage(t, src, payload, meta) {\n"
                                      "    held.push(payload);\n"
                                      "    if (payload.indexOf('throw') === 0) throw new Error('failed ' + payload);\n"
                                      "    so.sendMessage(src + ':' + payload + ':' + held.length);\n"
                                      "    return true;\n"
                                      "}\n"));
    auto pObject = fixture.make();
    QStringList lSeen;
    if (batch > 0) {
        connect(pObject.get(), &SimObject::signalVMessages, this, [&lSeen](const MessageBatch &vMessages) {
            for (const Message &mMsg : vMessages)
                lSeen.append(mMsg.m_strPayload);
        });
    } else {
        connect(pObject.get(), &SimObject::signalVMessage, this,
                [&lSeen](const Message &mMsg) { lSeen.append(mMsg.m_strPayload); });
    }
    connect(pObject.get(), &SimObject::signalVCommand, this, [&lSeen](const Message &mMsg) {
        if (mMsg.m_strMetadata == QLatin1String("trace, donotcut"))
            lSeen.append(mMsg.m_strPayload.section(QLatin1Char('\n'), 1, 1));
    });
    QVERIFY(pObject->open(Group));
    pObject->startDevice();
    QStringList lExpected;
    MessageBatch vBatch;
    for (int i = 0; i < messages; ++i) {
        const bool bThrow = throwEvery > 0 && i % throwEvery == throwEvery - 1;
        const QString strPayload = (bThrow ? QStringLiteral("throw") : QStringLiteral("m")) + QString::number(i);
        if (batch > 0) {
            vBatch.push_back(textMessage(strPayload));
            // Run control comes after the batch that holds the message before it.
            if (int(vBatch.size()) == batch || i == messages - 1
                || (startEvery > 0 && i % startEvery == startEvery - 1)) {
                pObject->sendMessages(vBatch);
                vBatch.clear();
            }
        } else {
            pObject->sendMessage(textMessage(strPayload));
        }
        lExpected.append(bThrow ? QStringLiteral("Error: failed ") + strPayload
                                : QStringLiteral("client:%1:%2").arg(strPayload).arg(i + 1));
        if (startEvery > 0 && i % startEvery == startEvery - 1) {
            pObject->startSimulation();
            lExpected.append(QStringLiteral("started"));
        }
    }
    NORVEX_TRY_COMPARE(lSeen.size(), lExpected.size());
    QCOMPARE(lSeen, lExpected);
}

// What a simulation sends while it works through its messages goes before its
// code waits or acts outside its thread: a call into an object of this thread
// runs after the messages sent before it have arrived here, a sleep does not
// hold what was sent before it (here the script sleeps until this thread has
// seen it), and a handler the script connected to its own message signal runs
// at each send.
void TestSimulation::sentBeforeTheScriptWaits_data()
{
    // Top-level code, and what the script does between its two sends.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("between");
    QTest::addColumn<QStringList>("arrived");
    QTest::newRow("a call into this thread") << "" << "marker.mark();" << QStringList{"before", "call", "after"};
    QTest::newRow("a sleep") << "" << "while (!so.fileExists(so.projectDir() + '/go')) so.sleep(5);"
                             << QStringList{"before", "after"};
    QTest::newRow("its own handler") << "so.message.connect(function () { ++handled; });"
                                     << "so.sendMessage('handled ' + handled);"
                                     << QStringList{"before", "handled 1", "after"};
}

// Called by the script from its thread: runs in this one.
class CallMarker : public QObject
{
    Q_OBJECT

public:
    explicit CallMarker(QStringList *pArrived)
        : m_pArrived(pArrived)
    {
    }

public Q_SLOTS:
    void mark() { m_pArrived->append(QStringLiteral("call")); }

private:
    QStringList *m_pArrived;
};

void TestSimulation::sentBeforeTheScriptWaits()
{
    QFETCH(QString, setup);
    QFETCH(QString, between);
    SimFixture fixture(QStringLiteral("var handled = 0;\n"
                                      "%1\n"
                                      "function processMessage(t, src, payload, meta) {\n"
                                      "    so.sendMessage('before');\n"
                                      "    %2\n"
                                      "    so.sendMessage('after');\n"
                                      "    return true;\n"
                                      "}\n")
                           .arg(setup, between));
    auto pObject = fixture.make();
    QStringList lArrived;
    CallMarker marker(&lArrived);
    connect(pObject.get(), &SimObject::signalVMessage, this, [&](const Message &mMsg) {
        lArrived.append(mMsg.m_strPayload);
        if (mMsg.m_strPayload == QLatin1String("before"))
            writeTextFile(fixture.path(QStringLiteral("go")), QString());
    });
    QVERIFY(pObject->open(Group));
    auto *pType = qobject_cast<SimTypeScript *>(pObject->simThread()->simType());
    QVERIFY(pType);
    QMetaObject::invokeMethod(
        pType, [&]() { pType->script().registerObject(&marker, QStringLiteral("marker")); },
        Qt::BlockingQueuedConnection);
    pObject->startDevice();
    pObject->sendMessage(textMessage(QStringLiteral("go")));
    QFETCH(QStringList, arrived);
    NORVEX_TRY_COMPARE(lArrived.size(), arrived.size());
    QCOMPARE(lArrived, arrived);
}

// A TCP peer sends far more lines than a script that works on each one can take:
// the device stops reading while the queue to the script is at its mark, so that
// queue never holds much more than the mark and what the device had read already,
// and every line reaches the script once, in order. A script item that goes while
// it holds its device lets the device read on.
void TestSimulation::slowScriptHoldsItsDevice_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("deleteWhileHeld");
    // Rounds of work a line: the row that deletes needs the script the slower
    // side for sure, also where a loaded machine starves the thread feeding it.
    QTest::addColumn<int>("work");
    QTest::newRow("every line arrives in order") << 200000 << false << 300;
    QTest::newRow("script item deleted while it holds the device") << 200000 << true << 30000;
}

void TestSimulation::slowScriptHoldsItsDevice()
{
    QFETCH(int, lines);
    QFETCH(bool, deleteWhileHeld);
    QFETCH(int, work);
    constexpr int LineLength = 60; // line feed included
    constexpr int MarkEntries = 2000;
    constexpr qsizetype QueueBytes = 64 * 1024;
    // Low bounds for the objects made here; the defaults come back at the end.
    SimThread::setInputMark(SimThread::kInputMarkBytes, MarkEntries);
    ComThread::setQueueBounds(QueueBytes, 64);
    struct Restore
    {
        ~Restore()
        {
            SimThread::setInputMark(SimThread::kInputMarkBytes, SimThread::kInputMarkEntries);
            ComThread::setQueueBounds(ComThread::kQueueHighBytes, ComThread::kQueueHighEntries);
        }
    } restore;
    SimFixture fixture(
        QStringLiteral("var next = 0, wrong = 0, first = '';\n"
                       "function processMessage(t, src, payload, meta) {\n"
                       "    var work = 0;\n"
                       "    for (var i = 0; i < %3; ++i) work += i % 7;\n"
                       "    if (parseInt(payload, 10) !== next || payload.length !== %1) {\n"
                       "        if (wrong++ === 0) first = payload;\n"
                       "    }\n"
                       "    if (++next === %2) so.sendMessage('done ' + next + ' ' + wrong + ' ' + first);\n"
                       "    return true;\n"
                       "}\n")
            .arg(LineLength - 1)
            .arg(lines)
            .arg(work));
    quint16 uPort = 0;
    const int fdListen = listenLoopbackTcp(&uPort);
    QVERIFY(fdListen >= 0);
    const auto closeListen = qScopeGuard([fdListen] { ::close(fdListen); });
    const QString strDevices = writePeerDevice(fixture, uPort, {{"LineDelimiterReceive", "\\n"}});
    auto pObject = fixture.make();
    QSignalSpy messages(pObject.get(), &SimObject::signalVMessage);
    QVERIFY(pObject->open(Group));
    pObject->startDevice();
    const MessageRelay *pRelay = pObject->simThread()->inputRelay();
    QVERIFY(pRelay);
    ComObject device(strDevices, QStringLiteral("ComDevice1"));
    SimObject *pSim = pObject.get();
    connect(&device, &ComObject::signalVMessage, pSim, [pSim](const Message &mMsg) { pSim->sendMessage(mMsg); });
    QVERIFY(device.open(QStringLiteral("ComDevice1")));
    device.startDevice();
    QByteArray baLines;
    baLines.reserve(qsizetype(lines) * LineLength);
    for (int i = 0; i < lines; ++i) {
        QByteArray baLine = QByteArray::number(i).rightJustified(8, '0') + ' ';
        baLine += QByteArray(LineLength - 1 - baLine.size(), 'x') + '\n';
        baLines += baLine;
    }
    // The peer writes from a thread of its own: this thread delivers the
    // device's lines, and a pause here must not look like a pause of the peer
    // (the device would flush the line it has begun).
    StreamWriter peer(acceptStream(fdListen, testDeadlineMs()), baLines.size(),
                      [&baLines](qint64 iOffset) { return baLines.mid(iOffset, 64 * 1024); });
    QVERIFY(peer.connected());
    ComThread *pWorker = device.comThread();
    QVERIFY(pWorker);
    if (deleteWhileHeld) {
        NORVEX_TRY_VERIFY(pRelay->heldFeeders() > 0);
        pObject.reset();
        NORVEX_TRY_VERIFY(pWorker->sinkHolds() == 0 && !pWorker->inputHeld());
        // Nothing holds the device now: it reads the peer's lines to the end.
        NORVEX_TRY_COMPARE(peer.written(), baLines.size());
    } else {
        NORVEX_TRY_COMPARE(messages.size(), 1);
        QCOMPARE(spiedMessage(messages, 0).m_strPayload, QStringLiteral("done %1 0 ").arg(lines));
        // Above the mark the device reads no more: beyond it come only the lines
        // it had read already, in its worker's queue (up to its bound, one read
        // past it, one read under way) and in the delivery under way.
        const qsizetype iReadAlready =
            QueueBytes + 2 * ComDevice::kReadChunk + ComThread::kDeliveryBytes + ComDevice::kReadChunk;
        const int iBound = MarkEntries + int(iReadAlready / LineLength);
        QVERIFY2(pRelay->peakEntries() <= iBound,
                 qPrintable(QStringLiteral("peak %1, bound %2").arg(pRelay->peakEntries()).arg(iBound)));
        QCOMPARE(pRelay->heldFeeders(), 0);
        QCOMPARE(pWorker->droppedMessages(), quint64(0));
    }
    device.close();
}

// A script sending far more than its peer reads: above the device's send queue
// mark the script's next send waits in its thread, so the queue never holds
// much more than the mark and what the relay from the script had on its way,
// and every line reaches the peer once, in order. A stop while the script
// waits ends that send with an error at once; what it sent before stays whole.
void TestSimulation::scriptWaitsForSlowDevice_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("stopWhileWaiting");
    QTest::newRow("every line arrives in order") << 200000 << false;
    QTest::newRow("stopped while it waits") << 200000 << true;
}

void TestSimulation::scriptWaitsForSlowDevice()
{
    QFETCH(int, lines);
    QFETCH(bool, stopWhileWaiting);
    constexpr int LineLength = 60; // line feed included
    constexpr qsizetype MarkBytes = 256 * 1024;
    constexpr int MarkEntries = 8192;
    // A low mark for the device made here; the default comes back at the end.
    ComDevice::setSendQueueMark(MarkBytes, MarkEntries);
    struct Restore
    {
        ~Restore() { ComDevice::setSendQueueMark(ComDevice::kSendQueueMarkBytes, ComDevice::kSendQueueMarkEntries); }
    } restore;
    // The lines go in chunks of 100 from a timer: one call sending many more
    // would outrun the script's runtime watchdog (one second) on a loaded
    // runner once the device keeps up.
    SimFixture fixture(QStringLiteral("var sent = 0, running = false, timer = -1;\n"
                                      "var pad = 'x'.repeat(%1);\n"
                                      "function start() {\n"
                                      "    running = true;\n"
                                      "    timer = so.timerCreate('more', '');\n"
                                      "    so.timerStartSingle(timer, 0);\n"
                                      "}\n"
                                      "function more(p) {\n"
                                      "    var end = Math.min(sent + 100, %2);\n"
                                      "    while (running && sent < end) {\n"
                                      "        so.sendMessage(('0000000' + sent).slice(-8) + ' ' + pad);\n"
                                      "        ++sent;\n"
                                      "    }\n"
                                      "    if (running && sent < %2)\n"
                                      "        so.timerStartSingle(timer, 0);\n"
                                      "}\n"
                                      "function stop() { running = false; so.sendMessage('stopped ' + sent); }\n")
                           .arg(LineLength - 10)
                           .arg(lines));
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    const QString strDevices = writePeerDevice(fixture, server.serverPort(), {{"LineDelimiterSend", "\n"}});
    ComObject device(strDevices, QStringLiteral("ComDevice1"));
    QVERIFY(device.open(QStringLiteral("ComDevice1")));
    device.startDevice();
    QVERIFY(server.waitForNewConnection(testDeadlineMs()));
    QTcpSocket *pPeer = server.nextPendingConnection();
    // The peer takes a few KB into its buffer and reads nothing until the
    // script waits.
    pPeer->setReadBufferSize(4096);
    ComThread *pWorker = device.comThread();
    QVERIFY(pWorker && pWorker->comDevice());

    auto pObject = fixture.make();
    QSignalSpy commands(pObject.get(), &SimObject::signalVCommand);
    connect(pObject.get(), &SimObject::signalVMessage, &device, &ComObject::sendMessage);
    QVERIFY(pObject->open(Group));
    pObject->startDevice();
    const SendGate &gate = pObject->simThread()->sendGate();
    pObject->startSimulation();
    const MessageRelay &relay = pObject->simThread()->outputRelay();
    // Without this thread's events the relay from the script fills and holds
    // it, and nothing lets it go.
    const auto waitWithoutEvents = [](const std::function<bool()> &fnDone) {
        QDeadlineTimer deadline(testDeadlineMs());
        while (!fnDone() && !deadline.hasExpired())
            QThread::msleep(1);
        return fnDone();
    };
    if (stopWhileWaiting) {
        QVERIFY(waitWithoutEvents([&]() { return gate.isWaiting(); }));
    } else {
        NORVEX_TRY_VERIFY(gate.isWaiting());
    }

    // From now on the peer reads all it gets.
    pPeer->setReadBufferSize(0);
    QByteArray baRead;
    const auto readPeer = [&]() {
        baRead += pPeer->readAll();
        return baRead;
    };
    int iSent = lines;
    if (stopWhileWaiting) {
        const int iQueued = relay.queuedEntries();
        pObject->stopSimulation();
        // The waiting send gives up, and its error is on its way, before the
        // relay goes on and lets the script go.
        QVERIFY(waitWithoutEvents([&]() { return relay.queuedEntries() > iQueued; }));
        NORVEX_TRY_VERIFY(spiedPayloads(commands)
                              .join(QLatin1Char('\n'))
                              .contains(QLatin1String("so.sendMessage: not sent, the simulation is stopping")));
        // The stop hook's line comes last, after every line sent before.
        NORVEX_TRY_VERIFY(readPeer().endsWith('\n') && baRead.contains("stopped "));
        const qsizetype iStopped = baRead.lastIndexOf("stopped ");
        iSent = baRead.mid(iStopped + 8).trimmed().toInt();
        QVERIFY(iSent > 0 && iSent < lines);
        baRead.truncate(iStopped);
    } else {
        NORVEX_TRY_COMPARE(readPeer().size(), qsizetype(lines) * LineLength);
    }
    QCOMPARE(baRead.size(), qsizetype(iSent) * LineLength);
    for (int i = 0; i < iSent; ++i) {
        const QByteArray baLine = baRead.mid(qsizetype(i) * LineLength, LineLength);
        if (baLine.left(8).toInt() != i || !baLine.endsWith('\n'))
            QFAIL(qPrintable(QStringLiteral("line %1: %2").arg(i).arg(QString::fromLatin1(baLine))));
    }
    // Beyond the mark the queue took only the batch under way and what the
    // relay from the script held (at most its own mark).
    const qsizetype iBound =
        MarkBytes + qsizetype(MessageRelay::BatchSize + SimThread::kOutputMarkEntries) * LineLength;
    const qsizetype iPeak = pWorker->comDevice()->queuedSendPeakBytes();
    QVERIFY2(iPeak <= iBound, qPrintable(QStringLiteral("peak %1, bound %2").arg(iPeak).arg(iBound)));
    // The relay from the script stays at its mark; the trace of the error
    // (no send to wait for) may come on top.
    QVERIFY2(relay.peakEntries() <= SimThread::kOutputMarkEntries + (stopWhileWaiting ? 1 : 0),
             qPrintable(QStringLiteral("peak %1 entries").arg(relay.peakEntries())));
    QCOMPARE(gate.holds(), 0);
    QCOMPARE(pWorker->droppedMessages(), quint64(0));
    pObject->stopDevice();
    device.close();
}

void TestSimulation::hangingConnectEndedByWatchdog()
{
    SimFixture fixture(QStringLiteral("function connect() { while (true) {} }\n"
                                      "function processMessage(t, s, p, m) { so.sendMessage('alive'); }\n"));
    auto pObject = fixture.make();
    QSignalSpy commands(pObject.get(), &SimObject::signalVCommand);
    QSignalSpy messages(pObject.get(), &SimObject::signalVMessage);
    QVERIFY(pObject->open(Group));
    pObject->startDevice();
    NORVEX_TRY_VERIFY(!commands.isEmpty());
    QVERIFY(spiedMessage(commands, 0).m_strPayload.contains(QLatin1String("Runtime timeout")));
    // The worker is free again.
    pObject->sendMessage(textMessage(QStringLiteral("x")));
    NORVEX_TRY_COMPARE(spiedPayloads(messages), QStringList{QStringLiteral("alive")});
}

void TestSimulation::hangingLoadOpensWithItsError()
{
    SimFixture fixture(QStringLiteral("while (true) {}\n"));
    auto pObject = fixture.make();
    TraceCapture capture;
    // Opened all the same, with the error that ended the top level to tell.
    QVERIFY(pObject->open(Group));
    QVERIFY(capture.contains(QStringLiteral("SimObject::open: SimObject1")));
    QVERIFY2(pObject->errorString().startsWith(QLatin1String("Error: Runtime timeout")),
             qPrintable(pObject->errorString()));
    // The thread takes a later open, which has nothing to tell.
    pObject->close();
    writeTextFile(fixture.path(QStringLiteral("sim.js")), loggingScript());
    QVERIFY(pObject->open(Group));
    QCOMPARE(pObject->errorString(), QString());
}

void TestSimulation::deleteEndsBusyScript()
{
    // A script that keeps its watchdog quiet: only the interruption of the engine
    // ends it.
    SimFixture fixture(
        QStringLiteral("function start() { so.sendMessage('busy'); while (true) { so.triggerWatchdog(); } }\n"));
    auto pObject = fixture.make();
    QSignalSpy messages(pObject.get(), &SimObject::signalVMessage);
    QVERIFY(pObject->open(Group));
    pObject->startDevice();
    pObject->startSimulation();
    QVERIFY(messages.wait(testDeadlineMs()) || !messages.isEmpty());
    TraceCapture capture;
    pObject.reset();
    QVERIFY(capture.contains(QStringLiteral("SimObject::~SimObject: try delete m_pThread")));
    QVERIFY(capture.contains(QStringLiteral("SimThread::~SimThread: finished")));
}

void TestSimulation::callbacksOnlyWhileStarted()
{
    SimFixture fixture(loggingScript(QStringLiteral("function onPing(a) { note('ping ' + a); }\n")));
    auto pObject = fixture.make();
    QVERIFY(pObject->open(Group));
    CallbackTarget *pScript = pObject->simulationScript();
    QVERIFY(pScript && pScript->isCallbackOpen());
    pScript->callCallback(QStringLiteral("item"), QStringLiteral("onPing"), {QJSValue(1)}, {"a"}, false);
    pObject->startDevice();
    pScript->callCallback(QStringLiteral("item"), QStringLiteral("onPing"), {QJSValue(2)}, {"a"}, false);
    NORVEX_TRY_COMPARE(fixture.log(), QStringLiteral("connect;ping 2;"));
}

QTEST_GUILESS_MAIN(TestSimulation)
#include "tst_simulation.moc"
