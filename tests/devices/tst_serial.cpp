#include "devices/comdevice.h"
#include "devices/comobject.h"
#include "devices/comthread.h"
#include "devices/platform/serialport.h"

#include "common/deadline.h"
#include "common/messagespy.h"
#include "common/ptypair.h"
#include "common/tracecapture.h"
#include "workertestutil.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <termios.h>
#include <unistd.h>

namespace {

const QString s_strKey = QStringLiteral("Device1");

// A serial device group on the given port; an invalid value in extra removes the key.
QVariantMap serialGroup(const QString& strPort, const QVariantMap& extra = {})
{
    QVariantMap group{{"DeviceType", "RS232"}, {"DeviceName", strPort}, {"OpenMode", "ReadWrite"},
                      {"Title", "Serial"},     {"BaudRate", "115200"},  {"DataBits", "8"},
                      {"Parity", "None"},      {"StopBits", "1"}};
    for (auto it = extra.cbegin(); it != extra.cend(); ++it) {
        if (it.value().isValid())
            group.insert(it.key(), it.value());
        else
            group.remove(it.key());
    }
    return group;
}

QString joinedPayloads(const QSignalSpy& spy)
{
    return spiedPayloads(spy).join(QString());
}

// The descriptors of this process open on the terminal at strPath, also
// one whose name went with its pseudo-terminal ("/dev/pts/3 (deleted)").
QStringList descriptorsOn(const QString& strPath)
{
    QStringList l;
    const QDir dir(QStringLiteral("/proc/self/fd"));
    for (const QString& strFd : dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[4096];
        const ssize_t iSize = ::readlink(QFile::encodeName(dir.filePath(strFd)).constData(), target, sizeof target - 1);
        if (iSize <= 0)
            continue;
        const QString strTarget = QFile::decodeName(QByteArray(target, int(iSize)));
        if (strTarget == strPath || strTarget == strPath + QStringLiteral(" (deleted)"))
            l.append(strFd + QStringLiteral(" -> ") + strTarget);
    }
    return l;
}

} // namespace

class TestSerial : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void opensAtConfiguredSettings_data();
    void opensAtConfiguredSettings();
    void openFailures_data();
    void openFailures();
    void dataBothWays_data();
    void dataBothWays();
    void setBaudRate_data();
    void setBaudRate();
    void successiveBaudRateCommands();
    void fullLineLosesNothing_data();
    void fullLineLosesNothing();
    void hungUpLineKeepsWhatItCannotWrite();
    void hungUpLineThatComesBackIsFound();
    void hungUpTerminalsNumberIsLeftToItsNewOwner();
    void stopDeviceKeepsPolling();
    void readOnlyLineRefusesSends();

private:
    // Writes the serial group on the fixture's terminal (with the extra keys),
    // opens a communication object on it and starts its device.
    std::unique_ptr<ComObject> openDevice(const QVariantMap& extra = {}, bool bExpectOpen = true);

    std::unique_ptr<QTemporaryDir> m_pDir;
    QString m_strFile;
    std::unique_ptr<PtyPair> m_pPty;
};

void TestSerial::init()
{
    m_pDir = std::make_unique<QTemporaryDir>();
    m_strFile = m_pDir->filePath(QStringLiteral("project.nvp"));
    m_pPty = std::make_unique<PtyPair>();
    QVERIFY(m_pPty->isValid());
}

std::unique_ptr<ComObject> TestSerial::openDevice(const QVariantMap& extra, bool bExpectOpen)
{
    writeGroup(m_strFile, s_strKey, serialGroup(m_pPty->slavePath(), extra));
    auto pObject = std::make_unique<ComObject>(m_strFile, s_strKey);
    const bool bOpened = pObject->open(s_strKey);
    if (bOpened != bExpectOpen)
        return nullptr;
    if (bOpened)
        pObject->startDevice();
    return pObject;
}

void TestSerial::opensAtConfiguredSettings_data()
{
    QTest::addColumn<QVariantMap>("extra");
    QTest::addColumn<uint>("speed");
    QTest::addColumn<bool>("twoStopBits");
    QTest::addColumn<bool>("rtsCts");

    QTest::newRow("115200 8N1, no handshake key") << QVariantMap() << uint(B115200) << false << false;
    QTest::newRow("300 baud, two stop bits") << QVariantMap{{"BaudRate", "300"}, {"StopBits", "2"}} << uint(B300) << true << false;
    QTest::newRow("921600, hardware handshake")
        << QVariantMap{{"BaudRate", "921600"}, {"Handshake", "Hardware"}} << uint(B921600) << false << true;
    QTest::newRow("9600 7E1, handshake None")
        << QVariantMap{{"BaudRate", "9600"}, {"DataBits", "7"}, {"Parity", "Even"}, {"Handshake", "None"}} << uint(B9600) << false << false;
    QTest::newRow("kind OptolyzerV2 is a serial port") << QVariantMap{{"DeviceType", "OptolyzerV2"}, {"BaudRate", "57600"}}
                                                       << uint(B57600) << false << false;
    QTest::newRow("kind zemaCanV2 is a serial port") << QVariantMap{{"DeviceType", "zemaCanV2"}, {"BaudRate", "460800"}}
                                                     << uint(B460800) << false << false;
}

void TestSerial::opensAtConfiguredSettings()
{
    QFETCH(QVariantMap, extra);
    QFETCH(uint, speed);
    QFETCH(bool, twoStopBits);
    QFETCH(bool, rtsCts);

    PtyPair& pty = *m_pPty;
    auto pObject = openDevice(extra);
    QVERIFY(pObject);

    struct termios t;
    QVERIFY(pty.attributes(&t));
    QCOMPARE(uint(::cfgetospeed(&t)), speed);
    QCOMPARE(uint(::cfgetispeed(&t)), speed);
    QCOMPARE(bool(t.c_cflag & CSTOPB), twoStopBits);
    QCOMPARE(bool(t.c_cflag & CRTSCTS), rtsCts);
    QVERIFY(!(t.c_iflag & (IXON | IXOFF)));
    QVERIFY(!(t.c_lflag & (ICANON | ECHO)));

    // Held exclusively while open, released by close.
    SerialPort probe;
    QVERIFY(!probe.open(pty.slavePath(), SerialPort::ACCESS_READWRITE));
    pObject->close();
    QVERIFY(probe.open(pty.slavePath(), SerialPort::ACCESS_READWRITE));
}

void TestSerial::openFailures_data()
{
    QTest::addColumn<QVariantMap>("extra");
    QTest::addColumn<bool>("portHeldElsewhere");
    QTest::addColumn<QString>("trace");
    QTest::addColumn<QString>("reason"); // the error text after "<port>: " (all of it without a port)

    // Each refusal names the value refused, or the key left empty.
    const auto refused = [](const char *pszKey, const QVariant &value, const QString &strReason) {
        QTest::addRow("%s %s", pszKey, value.isValid() ? qPrintable(value.toString()) : "missing")
            << QVariantMap{{QString::fromLatin1(pszKey), value}} << false
            << QStringLiteral("ComDeviceRs232::open: ") + strReason << strReason;
    };
    refused("BaudRate", "14400", "not supported baud rate 14400");
    refused("BaudRate", "fast", "not supported baud rate fast");
    refused("BaudRate", QVariant(), "not supported baud rate (BaudRate is empty)");
    refused("Parity", "Mark", "not supported parity Mark");
    refused("Parity", QVariant(), "not supported parity (Parity is empty)");
    refused("StopBits", "1.5", "not supported stop bits 1.5");
    refused("StopBits", QVariant(), "not supported stop bits (StopBits is empty)");
    refused("DataBits", "5", "not supported data bits 5");
    refused("DataBits", "99", "not supported data bits 99");
    refused("DataBits", QVariant(), "not supported data bits (DataBits is empty)");
    refused("Handshake", "Software", "not supported RTS (request-to-send) flow control");
    refused("Handshake", "hardware", "not supported handshake hardware");
    refused("Handshake", "Xon", "not supported handshake Xon");
    refused("OpenMode", "Append", "not supported open mode Append");
    refused("OpenMode", QVariant(), "not supported open mode (OpenMode is empty)");
    QTest::newRow("no port") << QVariantMap{{"DeviceName", ""}} << false << "ComDeviceRs232::open: m_strDevice is empty"
                             << "No serial port is set (DeviceName is empty).";
    QTest::newRow("missing port") << QVariantMap{{"DeviceName", "/dev/norvex-no-such-port"}} << false
                                  << "unable to open comport ErrorNumber: 2 (unknown Error)"
                                  << "No such file or directory";
    QTest::newRow("port held by another") << QVariantMap() << true
                                          << "unable to open comport ErrorNumber: 5 (Access is denied.)"
                                          << "Device or resource busy";
}

void TestSerial::openFailures()
{
    QFETCH(QVariantMap, extra);
    QFETCH(bool, portHeldElsewhere);
    QFETCH(QString, trace);
    QFETCH(QString, reason);

    PtyPair& pty = *m_pPty;
    SerialPort holder;
    if (portHeldElsewhere)
        QVERIFY(holder.open(pty.slavePath(), SerialPort::ACCESS_READWRITE));

    TraceCapture capture;
    auto pObject = openDevice(extra, false);
    QVERIFY(pObject);
    QVERIFY2(capture.contains(trace), qPrintable(capture.linesContaining("ComDeviceRs232").join('\n')));
    // The user is told which port failed and why.
    const QString strPort = extra.value(QStringLiteral("DeviceName"), pty.slavePath()).toString();
    QCOMPARE(pObject->errorString(), strPort.isEmpty() ? reason : strPort + QStringLiteral(": ") + reason);
    if (trace.contains("data bits")) {
        // Rate, parity and stop bits were accepted before.
        QVERIFY(!capture.contains("not supported baud rate"));
        QVERIFY(!capture.contains("not supported parity"));
        QVERIFY(!capture.contains("not supported stop bits"));
    }

    // A port opened before the failing step is closed again.
    holder.close();
    SerialPort probe;
    QVERIFY(probe.open(pty.slavePath(), SerialPort::ACCESS_READWRITE));
}

void TestSerial::dataBothWays_data()
{
    QTest::addColumn<QVariantMap>("extra");
    QTest::addColumn<QString>("send");
    QTest::addColumn<QByteArray>("onLine");
    QTest::addColumn<QByteArray>("fromLine");
    QTest::addColumn<QString>("received");

    QTest::newRow("line mode")
        << QVariantMap{{"LineMode", true}, {"LineDelimiterReceive", "\\n"}, {"LineDelimiterSend", "\n"}}
        << "hello" << QByteArray("hello\n") << QByteArray("wor") + QByteArray("ld\r\nsecond\n") << "worldsecond";
    QTest::newRow("binary mode") << QVariantMap{{"BinaryMode", true}} << "00FF7F0A" << QByteArray("\x00\xff\x7f\x0a", 4)
                                 << QByteArray("\x01\xfe\x00", 3) << "01FE00";
    QTest::newRow("no framing, text both ways in UTF-8") << QVariantMap() << QString::fromUtf8("gr\u00fc\u00df")
                                                         << QByteArray("gr\xc3\xbc\xc3\x9f") << QByteArray("caf\xc3\xa9")
                                                         << QString::fromUtf8("caf\u00e9");
}

void TestSerial::dataBothWays()
{
    QFETCH(QVariantMap, extra);
    QFETCH(QString, send);
    QFETCH(QByteArray, onLine);
    QFETCH(QByteArray, fromLine);
    QFETCH(QString, received);

    PtyPair& pty = *m_pPty;
    auto pObject = openDevice(extra);
    QVERIFY(pObject);
    QSignalSpy spy(pObject.get(), &ComObject::signalVMessage);

    pObject->sendMessage(textMessage(send));
    QCOMPARE(pty.readExactly(onLine.size()), onLine);

    QVERIFY(pty.writeAll(fromLine));
    NORVEX_TRY_COMPARE(joinedPayloads(spy), received);
    QCOMPARE(spiedMessage(spy, 0).m_strSource, QStringLiteral("Serial"));
}

void TestSerial::setBaudRate_data()
{
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("metadata");
    QTest::addColumn<uint>("speed");
    QTest::addColumn<bool>("refused");

    QTest::newRow("item among other items") << "RS232_setBaudRate=9600,foo" << "" << uint(B9600) << false;
    QTest::newRow("item in the metadata") << "x" << "bar,RS232_setBaudRate=9600" << uint(B9600) << false;
    QTest::newRow("item without a rate") << "RS232_setBaudRate=" << "" << uint(B115200) << false;
    QTest::newRow("rate outside the table") << "RS232_setBaudRate=12345" << "" << uint(B115200) << true;
    QTest::newRow("close is no serial command") << "close" << "" << uint(B115200) << false;
}

void TestSerial::setBaudRate()
{
    QFETCH(QString, payload);
    QFETCH(QString, metadata);
    QFETCH(uint, speed);
    QFETCH(bool, refused);

    PtyPair& pty = *m_pPty;
    auto pObject = openDevice();
    QVERIFY(pObject);
    QCOMPARE(pty.speed(), uint(B115200));
    QSignalSpy spy(pObject.get(), &ComObject::signalVMessage);

    TraceCapture capture;
    pObject->sendCommand(textMessage(payload, metadata));
    syncWith(pObject->comThread()->comDevice());
    QCOMPARE(pty.speed(), speed);
    QCOMPARE(capture.contains("ComDeviceRs232::slotCommand: not supported baud rate 12345"), refused);

    // The port is open at its rate and carries data both ways.
    QVERIFY(pty.writeAll("ping"));
    NORVEX_TRY_COMPARE(joinedPayloads(spy), QStringLiteral("ping"));
    pObject->sendMessage(textMessage("pong"));
    QCOMPARE(pty.readExactly(4), QByteArray("pong"));
}

void TestSerial::successiveBaudRateCommands()
{
    PtyPair& pty = *m_pPty;
    auto pObject = openDevice();
    QVERIFY(pObject);
    ComDevice* pDevice = pObject->comThread()->comDevice();

    pObject->sendCommand(textMessage("RS232_setBaudRate=9600"));
    syncWith(pDevice);
    QCOMPARE(pty.speed(), uint(B9600));
    pObject->sendCommand(textMessage("RS232_setBaudRate=57600"));
    syncWith(pDevice);
    QCOMPARE(pty.speed(), uint(B57600));

    // Not lasting: the next open reads "BaudRate" again.
    pObject->close();
    QVERIFY(pObject->open(s_strKey));
    QCOMPARE(pty.speed(), uint(B115200));

    // On a closed port the command changes nothing that lasts either.
    pObject->close();
    pObject->sendCommand(textMessage("RS232_setBaudRate=300"));
    syncWith(pDevice);
    QVERIFY(pObject->open(s_strKey));
    QCOMPARE(pty.speed(), uint(B115200));
}

void TestSerial::fullLineLosesNothing_data()
{
    QTest::addColumn<QVariantMap>("extra");
    QTest::newRow("no handshake") << QVariantMap{{"Handshake", "None"}};
    // A pseudo-terminal has no lines that hold it: its full buffer stalls it.
    QTest::newRow("hardware handshake") << QVariantMap{{"Handshake", "Hardware"}};
}

void TestSerial::fullLineLosesNothing()
{
    QFETCH(QVariantMap, extra);
    PtyPair& pty = *m_pPty;
    auto pObject = openDevice(extra);
    QVERIFY(pObject);

    // Far more than the line holds while nobody reads: writes go out in part,
    // and what did not go out is written later.
    QByteArray baExpected;
    for (int i = 0; i < 64; ++i) {
        const QString strChunk(16 * 1024, QLatin1Char('A' + i % 26));
        baExpected += strChunk.toLatin1();
        pObject->sendMessage(textMessage(strChunk));
    }
    ComDevice* pDevice = pObject->comThread()->comDevice();
    NORVEX_TRY_VERIFY(pDevice->pendingBytes() > 0);
    const QByteArray baOnLine = pty.readExactly(baExpected.size());
    QCOMPARE(baOnLine.size(), baExpected.size());
    QVERIFY(baOnLine == baExpected);
}

// The line hangs up: what was not written and what is sent while it is
// down wait in the queue for the line to come back instead of holding their
// source; each failure is traced once, however often the line is tried. A
// pseudo-terminal never comes back: what waited is discarded, counted, when
// the device closes.
void TestSerial::hungUpLineKeepsWhatItCannotWrite()
{
    PtyPair& pty = *m_pPty;
    auto pObject = openDevice();
    QVERIFY(pObject);
    ComDevice* pDevice = pObject->comThread()->comDevice();

    TraceCapture capture;
    pty.closeSlave();
    pty.closeMaster();
    pObject->sendMessage(textMessage("kept?"));
    QVERIFY(capture.waitFor("ComDeviceRs232::read: " + pty.slavePath() + " hung up"));
    pObject->sendMessage(textMessage("kept too"));
    // "open" is no command of a serial line: what is sent after it waits as well.
    pObject->sendCommand(textMessage("open"));
    pObject->sendMessage(textMessage("after open"));
    NORVEX_TRY_COMPARE(pDevice->queuedSendMessages(), qsizetype(3));
    QVERIFY2(pDevice->waitsForPeer(), qPrintable(capture.linesContaining(QStringLiteral("ComDevice")).join(u'\n')));
    QCOMPARE(pDevice->droppedSends(), quint64(0));
    // Tried again a few times meanwhile: every failure shows once.
    QVERIFY(capture.waitFor("ComDeviceRs232::read: not back yet:"));
    QTest::qWait(300);
    syncWith(pDevice);
    QVERIFY(capture.count("ComDeviceRs232::writeData: error on writing to") <= 1);
    QCOMPARE(capture.count("ComDeviceRs232::readData: error on reading from"), 1);
    QCOMPARE(capture.count("Serial (" + s_strKey + ") has no peer"), 1);
    // A reason is told when it changes: the name gone, then another's
    // terminal at it (tests beside this one open terminals), and so on.
    const QStringList lNotBack = capture.linesContaining("ComDeviceRs232::read: not back yet:");
    for (qsizetype i = 1; i < lNotBack.size(); ++i)
        QVERIFY2(lNotBack[i] != lNotBack[i - 1], qPrintable(lNotBack.join(QLatin1Char('\n'))));
    QCOMPARE(capture.count("ComDeviceRs232::open: unable to open comport"), 0);

    pObject->close();
    QCOMPARE(pDevice->droppedSends(), quint64(3));
    const QStringList lClosed = capture.linesContaining("Serial (" + s_strKey + ") closes:");
    QCOMPARE(lClosed.size(), 1);
    QVERIFY2(lClosed.first().contains("3 messages to send are discarded from its queue"), qPrintable(lClosed.first()));
}

// The port is a link to a pseudo-terminal (as a line made by socat is). Its
// other side closes, then a new terminal takes the name: the device finds
// it, reads from it and writes to it.
void TestSerial::hungUpLineThatComesBackIsFound()
{
    const QString strLink = m_pDir->filePath(QStringLiteral("ttyLink"));
    QVERIFY(QFile::link(m_pPty->slavePath(), strLink));
    writeGroup(m_strFile, s_strKey, serialGroup(strLink));
    ComObject object(m_strFile, s_strKey);
    QVERIFY(object.open(s_strKey));
    object.startDevice();
    QSignalSpy spy(&object, &ComObject::signalVMessage);
    QVERIFY(m_pPty->writeAll("first"));
    NORVEX_TRY_COMPARE(joinedPayloads(spy), QStringLiteral("first"));

    TraceCapture capture;
    m_pPty->closeSlave();
    m_pPty->closeMaster();
    QVERIFY(capture.waitFor("hung up"));
    PtyPair next;
    QVERIFY(next.isValid());
    QVERIFY(QFile::remove(strLink));
    // Sent while the line is down: it waits for the line to come back.
    object.sendMessage(textMessage("waited "));
    QVERIFY(QFile::link(next.slavePath(), strLink));
    QVERIFY(capture.waitFor("ComDeviceRs232::read: " + strLink + " is back"));
    QVERIFY(next.writeAll("second"));
    NORVEX_TRY_COMPARE(joinedPayloads(spy), QStringLiteral("firstsecond"));
    object.sendMessage(textMessage("answer"));
    QCOMPARE(next.readExactly(13), QByteArray("waited answer"));
    // At the speed the device set.
    QCOMPARE(next.speed(), uint(B115200));
}

// A pseudo-terminal never comes back: the next terminal that gets its number
// belongs to another program (a login, say). The device leaves it alone,
// reads nothing typed there and keeps no hold on it.
void TestSerial::hungUpTerminalsNumberIsLeftToItsNewOwner()
{
    const QString strPath = m_pPty->slavePath();
    auto pObject = openDevice();
    QVERIFY(pObject);
    QSignalSpy spy(pObject.get(), &ComObject::signalVMessage);
    // The device's descriptor and the pair's own.
    QVERIFY2(descriptorsOn(strPath).size() >= 2, qPrintable(descriptorsOn(strPath).join(QStringLiteral(", "))));
    TraceCapture capture;
    m_pPty->closeSlave();
    m_pPty->closeMaster();
    QVERIFY(capture.waitFor("ComDeviceRs232::read: " + strPath + " hung up"));
    // The device lets its descriptor go at its first try to open the line
    // again; one it keeps holds the number, and that is a fault.
    NORVEX_TRY_VERIFY2(descriptorsOn(strPath).isEmpty(),
                       qPrintable("kept: " + descriptorsOn(strPath).join(QStringLiteral(", "))));
    // The number is free now; the kernel hands out the lowest free one, unless
    // another program takes it first.
    std::unique_ptr<PtyPair> pOther;
    QDeadlineTimer deadline(testDeadlineMs());
    while (!deadline.hasExpired()) {
        pOther = std::make_unique<PtyPair>();
        QVERIFY(pOther->isValid());
        if (pOther->slavePath() == strPath)
            break;
        pOther.reset();
        QTest::qWait(10);
    }
    if (!pOther)
        QSKIP("another program took the terminal's number");
    QVERIFY(capture.waitFor("ComDeviceRs232::read: not back yet: " + strPath
                            + ": the pseudo-terminal that hung up is gone; the one now at its name is another's"));
    QVERIFY(pOther->writeAll("typed by someone else\n"));
    // Its owner can open it: the device holds it neither locked nor exclusive.
    SerialPort port;
    QVERIFY2(port.open(strPath, SerialPort::ACCESS_READWRITE), qPrintable(port.lastErrorText()));
    syncWith(pObject->comThread()->comDevice());
    QCOMPARE(capture.count("ComDeviceRs232::read: " + strPath + " is back"), 0);
    QCOMPARE(spy.count(), 0);
}

void TestSerial::stopDeviceKeepsPolling()
{
    PtyPair& pty = *m_pPty;
    auto pObject = openDevice();
    QVERIFY(pObject);
    QSignalSpy spy(pObject.get(), &ComObject::signalVMessage);

    pObject->stopDevice();
    syncWith(pObject->comThread()->comDevice());
    QVERIFY(pty.writeAll("still read"));
    NORVEX_TRY_COMPARE(joinedPayloads(spy), QStringLiteral("still read"));
}

// A line opened for reading only writes nothing: what it is sent is refused
// at once, counted, with one trace that says why; it waits for no peer and
// fills no queue. The line is read as ever.
void TestSerial::readOnlyLineRefusesSends()
{
    TraceCapture capture;
    auto pObject = openDevice({{"OpenMode", "ReadOnly"}});
    QVERIFY(pObject);
    ComDevice* pDevice = pObject->comThread()->comDevice();
    QSignalSpy spy(pObject.get(), &ComObject::signalVMessage);
    for (int i = 0; i < 3; ++i)
        pObject->sendMessage(textMessage(QStringLiteral("refused %1").arg(i)));
    NORVEX_TRY_COMPARE(pDevice->droppedSends(), quint64(3));
    syncWith(pDevice);
    QCOMPARE(pDevice->pendingMessages(), 0);
    QCOMPARE(pDevice->pendingBytes(), qsizetype(0));
    QCOMPARE(capture.count("Serial (" + s_strKey + ") is open for reading only: what it is sent is refused"), 1);
    QCOMPARE(capture.count("has no peer"), 0);
    QVERIFY(m_pPty->writeAll("read as ever"));
    NORVEX_TRY_COMPARE(joinedPayloads(spy), QStringLiteral("read as ever"));
    QCOMPARE(m_pPty->readAvailable(), QByteArray());
}

QTEST_GUILESS_MAIN(TestSerial)
#include "tst_serial.moc"
