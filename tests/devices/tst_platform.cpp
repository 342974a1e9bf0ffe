/*
 * Tests serial port and local pipe code against real kernel objects instead of mocks:
 * pseudo-terminals stand in for serial lines and sockets in temporary directories for pipes. The
 * serial tests act through a SerialPort on the slave side and check the outcome from the master
 * side, so that the port is not judged by its own word alone. Calls expected to block run on a
 * Runner thread while the test thread sends data or cancels them. The pipe tests cover how names
 * map to sockets, which leftover files listening may replace, and the permissions of the socket
 * file.
 */
#include "common/deadline.h"
#include "common/ptypair.h"
#include "common/stalesocketfile.h"
#include "common/unqueuedtimer.h"
#include "devices/platform/localpipe.h"
#include "devices/platform/serialport.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <termios.h>
#include <unistd.h>
#include <sys/stat.h>

#include <atomic>

// Lets the struct travel through QVariant, which addColumn and QFETCH use. It has to stand at
// global scope, before the first table that uses the type.
Q_DECLARE_METATYPE(SerialLineSettings)

namespace {

// Fields without a parameter here, such as flow control, keep the struct's defaults; rows that
// need them change the returned copy.
SerialLineSettings lineSettings(quint32 uRate, int iDataBits, SerialLineSettings::Parity eParity,
                                SerialLineSettings::StopBits eStopBits)
{
    SerialLineSettings settings;
    settings.uBaudRate = uRate;
    settings.iDataBits = iDataBits;
    settings.eParity = eParity;
    settings.eStopBits = eStopBits;
    return settings;
}

// Opens the slave side of a new pseudo-terminal pair as a serial port.
bool openSlave(const PtyPair &pty, SerialPort &port)
{
    return pty.isValid() && port.open(pty.slavePath(), SerialPort::ACCESS_READWRITE);
}

// Runs a function on a thread of its own and keeps its result.
class Runner : public QThread
{
public:
    // The function usually captures locals of the test by reference, so these must outlive the
    // thread: wait for it before they go out of scope.
    explicit Runner(std::function<qint64()> fn) : m_fn(std::move(fn)) {}
    void run() override { m_iResult = m_fn(); }
    // Starts at -2, which differs both from a byte count and from the -1 of a failed call, so a
    // function that has not finished is not mistaken for either.
    std::atomic<qint64> m_iResult{-2};

private:
    std::function<qint64()> m_fn;
};

}  // namespace

// Qt Test runs each private slot as a test, after the slot of the same name ending in _data has
// filled its table. Ports and servers are locals of the tests, so no state passes from one test or
// row to the next.
class TestPlatform : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void termiosTranslation_data();
    void termiosTranslation();
    void lineSettingsOnPty_data();
    void lineSettingsOnPty();
    void openFailures_data();
    void openFailures();
    void exclusiveAccess();
    void dataBothWays();
    void readTimeouts();
    void writeReportsRealCount();
    void cancelWaitingIo_data();
    void cancelWaitingIo();
    void hangUpIsAnError();

    void pipeSocketName_data();
    void pipeSocketName();
    void pipeListenFileStates_data();
    void pipeListenFileStates();
    void pipeOwnerOnly();
};

void TestPlatform::termiosTranslation_data()
{
    QTest::addColumn<SerialLineSettings>("settings");
    QTest::addColumn<bool>("accepted");
    // The mask selects the bits a row judges, and cflag gives their expected value. Bits outside
    // the mask are not compared.
    QTest::addColumn<tcflag_t>("cflagMask");
    QTest::addColumn<tcflag_t>("cflag");
    QTest::addColumn<speed_t>("speed");

    // Holds the whole CSIZE field and not just the expected size bits. Otherwise a wrong size or a
    // leftover flag would go unnoticed: CS5 is zero on Linux and can only be told from other sizes
    // through the mask.
    const tcflag_t frame = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
    using S = SerialLineSettings;
    QTest::newRow("9600 8N1") << lineSettings(9600, 8, S::PARITY_NONE, S::STOPBITS_ONE) << true << frame << tcflag_t(CS8) << speed_t(B9600);
    QTest::newRow("300 7E1") << lineSettings(300, 7, S::PARITY_EVEN, S::STOPBITS_ONE) << true << frame << tcflag_t(CS7 | PARENB) << speed_t(B300);
    QTest::newRow("921600 8O2") << lineSettings(921600, 8, S::PARITY_ODD, S::STOPBITS_TWO) << true << frame
                                << tcflag_t(CS8 | PARENB | PARODD | CSTOPB) << speed_t(B921600);
    // Mark and space parity both use CMSPAR; PARODD then selects mark, and its absence selects
    // space, as in the next row.
    QTest::newRow("5 data bits, mark parity") << lineSettings(1200, 5, S::PARITY_MARK, S::STOPBITS_ONE) << true << frame
                                              << tcflag_t(CS5 | PARENB | PARODD | CMSPAR) << speed_t(B1200);
    QTest::newRow("6 data bits, space parity") << lineSettings(2400, 6, S::PARITY_SPACE, S::STOPBITS_ONE) << true << frame
                                               << tcflag_t(CS6 | PARENB | CMSPAR) << speed_t(B2400);
    // This row and the next each ask for one half of hardware flow control. Either request alone
    // must set CRTSCTS, since termios has one flag for both directions.
    S rtsHandshake = lineSettings(115200, 8, S::PARITY_NONE, S::STOPBITS_ONE);
    rtsHandshake.eRtsControl = S::LINE_HANDSHAKE;
    QTest::newRow("RTS handshake is CRTSCTS") << rtsHandshake << true << frame << tcflag_t(CS8 | CRTSCTS) << speed_t(B115200);
    S ctsFlow = lineSettings(57600, 8, S::PARITY_NONE, S::STOPBITS_ONE);
    ctsFlow.bOutxCtsFlow = true;
    QTest::newRow("CTS output flow is CRTSCTS") << ctsFlow << true << frame << tcflag_t(CS8 | CRTSCTS) << speed_t(B57600);

    // Rejected rows carry zeros in the last three columns because the test returns before it looks
    // at them.
    QTest::newRow("rate outside the table") << lineSettings(12345, 8, S::PARITY_NONE, S::STOPBITS_ONE) << false << tcflag_t(0) << tcflag_t(0) << speed_t(0);
    QTest::newRow("rate above 921600") << lineSettings(1000000, 8, S::PARITY_NONE, S::STOPBITS_ONE) << false << tcflag_t(0) << tcflag_t(0) << speed_t(0);
    QTest::newRow("rate 0") << lineSettings(0, 8, S::PARITY_NONE, S::STOPBITS_ONE) << false << tcflag_t(0) << tcflag_t(0) << speed_t(0);
    QTest::newRow("4 data bits") << lineSettings(9600, 4, S::PARITY_NONE, S::STOPBITS_ONE) << false << tcflag_t(0) << tcflag_t(0) << speed_t(0);
    QTest::newRow("9 data bits") << lineSettings(9600, 9, S::PARITY_NONE, S::STOPBITS_ONE) << false << tcflag_t(0) << tcflag_t(0) << speed_t(0);
    // CSTOPB can only tell one stop bit from two, so 1.5 has to be refused rather than rounded.
    QTest::newRow("1.5 stop bits") << lineSettings(9600, 8, S::PARITY_NONE, S::STOPBITS_ONE_HALF) << false << tcflag_t(0) << tcflag_t(0) << speed_t(0);
    S dsrFlow = lineSettings(9600, 8, S::PARITY_NONE, S::STOPBITS_ONE);
    dsrFlow.bOutxDsrFlow = true;
    QTest::newRow("DSR output flow") << dsrFlow << false << tcflag_t(0) << tcflag_t(0) << speed_t(0);
}

void TestPlatform::termiosTranslation()
{
    QFETCH(SerialLineSettings, settings);
    QFETCH(bool, accepted);
    QFETCH(tcflag_t, cflagMask);
    QFETCH(tcflag_t, cflag);
    QFETCH(speed_t, speed);

    // cfmakeraw sets CS8, whose bits fill the whole CSIZE field on Linux. A translation that only
    // added CS7 without clearing the field would still yield CS8, and the 5, 6 and 7 bit rows
    // would fail.
    struct termios t = {};
    ::cfmakeraw(&t);
    t.c_cflag |= CRTSCTS | CSTOPB;  // stale bits a translation must clear
    QCOMPARE(SerialPort::applyToTermios(settings, &t), accepted);
    if (!accepted)
        return;
    QCOMPARE(t.c_cflag & cflagMask, cflag);
    // CLOCAL makes the line ignore the carrier signal and CREAD turns the receiver on. Without
    // them a port with no modem signals could hang up or receive nothing.
    QVERIFY(t.c_cflag & CLOCAL);
    QVERIFY(t.c_cflag & CREAD);
    QCOMPARE(::cfgetospeed(&t), speed);
    QCOMPARE(::cfgetispeed(&t), speed);

    SerialLineSettings back;
    SerialPort::readFromTermios(t, &back);
    QCOMPARE(back.uBaudRate, settings.uBaudRate);
    QCOMPARE(back.iDataBits, settings.iDataBits);
    QCOMPARE(back.eParity, settings.eParity);
    QCOMPARE(back.eStopBits, settings.eStopBits);
    // Both requests end in the one CRTSCTS bit, so the way back cannot tell them apart. Settings
    // that asked only for the RTS handshake therefore read back with CTS output flow on.
    QCOMPARE(back.bOutxCtsFlow, settings.bOutxCtsFlow || settings.eRtsControl == SerialLineSettings::LINE_HANDSHAKE);
}

void TestPlatform::lineSettingsOnPty_data()
{
    QTest::addColumn<quint32>("rate");
    QTest::addColumn<speed_t>("speed");
    QTest::addColumn<bool>("twoStopBits");
    QTest::addColumn<bool>("hardwareHandshake");
    QTest::addColumn<bool>("xonXoff");

    QTest::newRow("300, one stop bit, no handshake") << 300u << speed_t(B300) << false << false << false;
    QTest::newRow("9600, two stop bits") << 9600u << speed_t(B9600) << true << false << false;
    QTest::newRow("115200, hardware handshake") << 115200u << speed_t(B115200) << false << true << false;
    QTest::newRow("460800, XON/XOFF") << 460800u << speed_t(B460800) << false << false << true;
    QTest::newRow("921600, all") << 921600u << speed_t(B921600) << true << true << true;
}

// Each row goes through the port and is then read from the terminal itself with pty.attributes(),
// so a setting that was remembered but not applied is caught.
void TestPlatform::lineSettingsOnPty()
{
    QFETCH(quint32, rate);
    QFETCH(speed_t, speed);
    QFETCH(bool, twoStopBits);
    QFETCH(bool, hardwareHandshake);
    QFETCH(bool, xonXoff);

    PtyPair pty;
    SerialPort port;
    QVERIFY(openSlave(pty, port));

    // Opened raw: the line passes bytes unchanged.
    struct termios t;
    QVERIFY(pty.attributes(&t));
    QVERIFY(!(t.c_lflag & (ICANON | ECHO | ISIG)));
    QVERIFY(!(t.c_oflag & OPOST));
    QVERIFY(!(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP)));

    SerialLineSettings settings;
    // Starts from what the port reports, so that only the fields assigned below differ from the
    // line's present state.
    QVERIFY(port.getLineSettings(&settings));
    settings.uBaudRate = rate;
    settings.eStopBits = twoStopBits ? SerialLineSettings::STOPBITS_TWO : SerialLineSettings::STOPBITS_ONE;
    // One column drives both signals, and both modes must read back below. In termios only CRTSCTS
    // is checked for them.
    settings.eRtsControl = hardwareHandshake ? SerialLineSettings::LINE_HANDSHAKE : SerialLineSettings::LINE_DISABLE;
    settings.eDtrControl = hardwareHandshake ? SerialLineSettings::LINE_HANDSHAKE : SerialLineSettings::LINE_DISABLE;
    settings.bOutX = settings.bInX = xonXoff;
    QVERIFY(port.setLineSettings(settings));

    QVERIFY(pty.attributes(&t));
    QCOMPARE(::cfgetospeed(&t), speed);
    QCOMPARE(::cfgetispeed(&t), speed);
    QCOMPARE(bool(t.c_cflag & CSTOPB), twoStopBits);
    QCOMPARE(bool(t.c_cflag & CRTSCTS), hardwareHandshake);
    QCOMPARE(bool(t.c_iflag & IXON), xonXoff);
    QCOMPARE(bool(t.c_iflag & IXOFF), xonXoff);
    // Applying settings must not undo the raw mode from the opening: in canonical mode reads would
    // wait for a whole line.
    QVERIFY(!(t.c_lflag & ICANON));

    SerialLineSettings back;
    QVERIFY(port.getLineSettings(&back));
    QCOMPARE(back.uBaudRate, rate);
    QCOMPARE(back.eRtsControl, settings.eRtsControl);
    QCOMPARE(back.eDtrControl, settings.eDtrControl);

    // A rate the line cannot take is refused and leaves the line as it was.
    settings.uBaudRate = 14400;
    // Linux has no speed constant for 14400, so the rate cannot be expressed. Stop bits and
    // handshake are still those of the row, which leaves the rate as the only reason to refuse.
    QVERIFY(!port.setLineSettings(settings));
    QCOMPARE(port.lastError(), int(SerialPort::ERROR_INVALID_PARAMETER));
    QVERIFY(pty.attributes(&t));
    QCOMPARE(::cfgetospeed(&t), speed);
}

void TestPlatform::openFailures_data()
{
    // Error numbers and texts are written out literally, so a changed number or wording fails here
    // even if the port's own constants change with it.
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("access");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("text");

    const QString strUnknown = QStringLiteral("unknown Error");
    QTest::newRow("missing path") << QStringLiteral("/dev/norvex-no-such-port") << 3 << 2 << strUnknown;
    // A name without a slash must fail just like the full path in the row above.
    QTest::newRow("missing bare name looked up in /dev") << QStringLiteral("norvex-no-such-port") << 3 << 2 << strUnknown;
    QTest::newRow("empty name") << QString() << 3 << 123 << QStringLiteral("The filename, directory name, or volume label syntax is incorrect.");
    // With 5005 characters the path is beyond Linux's limits of 255 for one name and 4096 for a
    // path. It must give the same error as an empty name, not that of a missing file.
    QTest::newRow("name too long") << (QStringLiteral("/dev/") + QString(5000, QLatin1Char('x'))) << 3 << 123
                                   << QStringLiteral("The filename, directory name, or volume label syntax is incorrect.");
    QTest::newRow("a directory") << QStringLiteral("/dev") << 3 << 5 << QStringLiteral("Access is denied.");
    // The device exists and can be opened, as exclusiveAccess shows, so the failure is down to the
    // access mode alone.
    QTest::newRow("access mode 0") << QStringLiteral("/dev/null") << 0 << 87 << strUnknown;
}

void TestPlatform::openFailures()
{
    QFETCH(QString, name);
    QFETCH(int, access);
    QFETCH(int, error);
    QFETCH(QString, text);

    SerialPort port;
    QVERIFY(!port.open(name, access));
    // A failed open must leave the port closed, yet keep its error for lastError() afterwards.
    QVERIFY(!port.isOpen());
    QCOMPARE(port.lastError(), error);
    QCOMPARE(SerialPort::errorText(port.lastError()), text);
}

void TestPlatform::exclusiveAccess()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    SerialPort first;
    QVERIFY(first.open(pty.slavePath(), SerialPort::ACCESS_READWRITE));

    SerialPort second;
    // Asks only for reading and is still refused: the first port's hold does not depend on the
    // access mode.
    QVERIFY(!second.open(pty.slavePath(), SerialPort::ACCESS_READ));
    QCOMPARE(second.lastError(), int(SerialPort::ERROR_ACCESS_DENIED));
    QCOMPARE(SerialPort::errorText(second.lastError()), QStringLiteral("Access is denied."));

    // Closing gives up the hold. The port that was refused before can then be opened without
    // making a new object.
    first.close();
    QVERIFY(second.open(pty.slavePath(), SerialPort::ACCESS_READ));

    // A path that is no serial line opens, but has no line settings.
    SerialPort notALine;
    QVERIFY(notALine.open(QStringLiteral("null"), SerialPort::ACCESS_READWRITE));
    QCOMPARE(notALine.systemPath(), QStringLiteral("/dev/null"));
    SerialLineSettings settings;
    QVERIFY(!notALine.getLineSettings(&settings));
    QCOMPARE(notALine.lastError(), int(SerialPort::ERROR_INVALID_FUNCTION));
}

void TestPlatform::dataBothWays()
{
    PtyPair pty;
    SerialPort port;
    QVERIFY(openSlave(pty, port));

    // Every byte value twice, 512 bytes in all. This includes Ctrl-C, CR, LF, XON and XOFF, which
    // a line that is not raw would swallow, change or act on.
    QByteArray baAll;
    for (int i = 0; i < 256; ++i)
        baAll.append(char(i));
    baAll += baAll;

    QCOMPARE(port.write(baAll.constData(), baAll.size()), qint64(baAll.size()));
    QCOMPARE(pty.readExactly(baAll.size()), baAll);

    QVERIFY(pty.writeAll(baAll));
    QByteArray baReceived;
    char buffer[100];
    // The condition reads as a side effect: each try appends up to 100 bytes, so 512 bytes take at
    // least six reads. The qMax turns a failed read's -1 into 0, because QByteArray takes a
    // negative length to mean a zero-terminated string and would run through the buffer looking
    // for its end.
    NORVEX_TRY_VERIFY((baReceived += QByteArray(buffer, int(qMax<qint64>(0, port.read(buffer, sizeof buffer))))).size()
                      >= baAll.size());
    QCOMPARE(baReceived, baAll);
    QCOMPARE(port.lastError(), int(SerialPort::ERROR_NONE));

    // Nothing there: the read returns at once with nothing.
    const UnqueuedTimer timer;
    // No time-outs were set on this port, and that means not waiting at all.
    QCOMPARE(port.read(buffer, sizeof buffer), qint64(0));
    QVERIFY2(timer.elapsed() < scaledMs(100), qPrintable(QString::number(timer.elapsed())));

    port.close();
    // After close() both directions report -1, which keeps a closed port apart from the 0 of a
    // quiet line.
    QCOMPARE(port.read(buffer, sizeof buffer), qint64(-1));
    QCOMPARE(port.lastError(), int(SerialPort::ERROR_INVALID_HANDLE));
    QCOMPARE(port.write("x", 1), qint64(-1));
}

void TestPlatform::readTimeouts()
{
    PtyPair pty;
    SerialPort port;
    QVERIFY(openSlave(pty, port));
    SerialTimeouts timeouts;
    timeouts.uReadTotalConstant = 150;
    QVERIFY(port.setTimeouts(timeouts));

    // Quiet line: the read waits its time-out, then returns nothing.
    char buffer[16];
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(port.read(buffer, sizeof buffer), qint64(0));
    // The bound lies 10 ms below the 150 ms set above, to allow for coarse clocks and rounding.
    // There is no upper bound, as a busy machine may wake the thread late.
    QVERIFY2(timer.elapsed() >= 140, qPrintable(QString::number(timer.elapsed())));

    // Data arriving while it waits ends the wait at once, long before its time-out.
    timeouts.uReadTotalConstant = quint32(2 * testDeadlineMs());
    QVERIFY(port.setTimeouts(timeouts));
    // The reader uses the port and buffer by reference, so the test leaves both alone until wait()
    // has returned. It does not matter whether the bytes are written before or after the read
    // begins to wait.
    Runner reader([&port, &buffer] { return port.read(buffer, sizeof buffer); });
    timer.restart();
    reader.start();
    QVERIFY(pty.writeAll("ping"));
    QVERIFY(reader.wait(testDeadlineMs()));
    QVERIFY2(timer.elapsed() < testDeadlineMs(), qPrintable(QString::number(timer.elapsed())));
    // Has to come before the comparison below: an empty result would pass startsWith, and a
    // negative one is no valid length. The read may return just the first bytes, for instance "pi"
    // of "ping".
    QVERIFY(reader.m_iResult > 0);
    QVERIFY(QByteArray("ping").startsWith(QByteArray(buffer, int(reader.m_iResult))));
}

void TestPlatform::writeReportsRealCount()
{
    PtyPair pty;
    SerialPort port;
    QVERIFY(openSlave(pty, port));

    // Nobody reads the master: the line fills up, and each write says how
    // much went out, down to nothing, without an error.
    const QByteArray baBig(1 << 20, 'x');
    qint64 iTotal = 0;
    bool bPartial = false;
    // Normally ends at the first write that returns 0. The limit of 1000 only keeps a line that
    // never fills from looping forever.
    for (int i = 0; i < 1000; ++i) {
        const qint64 iWritten = port.write(baBig.constData(), baBig.size());
        QVERIFY(iWritten >= 0);
        QCOMPARE(port.lastError(), int(SerialPort::ERROR_NONE));
        // One call offers 1 MiB, more than the terminal buffers, so a short count must turn up. As
        // a count of 0 is short as well, the check on iTotal below makes sure that something did
        // go out.
        bPartial = bPartial || iWritten < baBig.size();
        iTotal += iWritten;
        if (iWritten == 0)
            break;
    }
    QVERIFY(bPartial);
    QVERIFY(iTotal > 0);

    // Every byte reported as written arrives, and no more.
    QCOMPARE(pty.readExactly(iTotal).size(), int(iTotal));
    // Bytes left over here would mean that a write sent more than it reported.
    QCOMPARE(pty.readAvailable().size(), 0);
}

void TestPlatform::cancelWaitingIo_data()
{
    QTest::addColumn<bool>("reading");
    QTest::newRow("read waiting for data") << true;
    QTest::newRow("write waiting for room") << false;
}

void TestPlatform::cancelWaitingIo()
{
    QFETCH(bool, reading);

    PtyPair pty;
    SerialPort port;
    QVERIFY(openSlave(pty, port));
    SerialTimeouts timeouts;
    // Far beyond the deadline: only the cancel ends the wait in time.
    timeouts.uReadTotalConstant = quint32(2 * testDeadlineMs());
    timeouts.uWriteTotalConstant = quint32(2 * testDeadlineMs());
    QVERIFY(port.setTimeouts(timeouts));

    // A cancel with nothing waiting is not kept for later I/O.
    port.cancel();

    const QByteArray baBig(1 << 20, 'y');
    // A write only waits when the line is full. So it is filled first without time-outs, until a
    // write moves nothing, and then the long time-outs are put back for the write under test.
    if (!reading) {
        SerialTimeouts noWait;
        QVERIFY(port.setTimeouts(noWait));
        while (port.write(baBig.constData(), baBig.size()) > 0) {
        }
        QVERIFY(port.setTimeouts(timeouts));
    }
    char buffer[64];
    Runner runner([&] { return reading ? port.read(buffer, sizeof buffer) : port.write(baBig.constData(), baBig.size()); });
    runner.start();
    // Cancels again on each try, because a cancel that comes before the runner has begun to wait
    // is lost. A single call could miss it and leave the runner waiting for its full time-out.
    NORVEX_TRY_VERIFY((port.cancel(), runner.isFinished()));
    QVERIFY(runner.wait(testDeadlineMs()));
    // A write may have moved some bytes before it had to wait.
    if (reading)
        QCOMPARE(qint64(runner.m_iResult), qint64(-1));
    else
        QVERIFY(runner.m_iResult == -1 || (runner.m_iResult > 0 && runner.m_iResult < baBig.size()));
    // Holds for a partial write too: one that moved 4096 bytes before the cancel returns 4096, and
    // only the error tells that it was cut short. The error is read after the runner has ended.
    QCOMPARE(port.lastError(), int(SerialPort::ERROR_OPERATION_ABORTED));
}

void TestPlatform::hangUpIsAnError()
{
    PtyPair pty;
    SerialPort port;
    QVERIFY(openSlave(pty, port));
    // The pair holds the slave open as well, so both its sides are closed and the port is left
    // with the only descriptor. A read must then give -1, since 0 would look like a line that is
    // merely quiet.
    pty.closeSlave();
    pty.closeMaster();
    char buffer[16];
    QCOMPARE(port.read(buffer, sizeof buffer), qint64(-1));
    QCOMPARE(port.lastError(), int(SerialPort::ERROR_GEN_FAILURE));
}

void TestPlatform::pipeSocketName_data()
{
    QTest::addColumn<QString>("pipeName");
    QTest::addColumn<QString>("socketName");

    // Without the C++ escapes the name reads \\.\pipe\norvex.
    QTest::newRow("prefix removed") << QStringLiteral("\\\\.\\pipe\\norvex") << QStringLiteral("norvex");
    QTest::newRow("prefix in other case removed") << QStringLiteral("\\\\.\\PIPE\\norvex") << QStringLiteral("norvex");
    QTest::newRow("plain name kept") << QStringLiteral("norvex") << QStringLiteral("norvex");
    QTest::newRow("absolute path kept") << QStringLiteral("/run/user/norvex") << QStringLiteral("/run/user/norvex");
    // The prefix counts only at the very start; a name that contains it further on passes through
    // whole.
    QTest::newRow("prefix only inside the name kept") << QStringLiteral("a\\\\.\\pipe\\b") << QStringLiteral("a\\\\.\\pipe\\b");
}

void TestPlatform::pipeSocketName()
{
    QFETCH(QString, pipeName);
    QFETCH(QString, socketName);
    QCOMPARE(LocalPipe::socketName(pipeName), socketName);
}

void TestPlatform::pipeListenFileStates_data()
{
    // Names what lies at the path before listening; an empty string stands for no file.
    QTest::addColumn<QString>("existing");
    QTest::addColumn<bool>("listens");

    QTest::newRow("no file") << QString() << true;
    QTest::newRow("socket file of a server that is gone") << QStringLiteral("stale") << true;
    // This and the stale row both have a socket file at the path, so the file's type cannot
    // decide: only the dead server's file may be replaced.
    QTest::newRow("socket of a live server") << QStringLiteral("live") << false;
    QTest::newRow("regular file") << QStringLiteral("file") << false;
}

void TestPlatform::pipeListenFileStates()
{
    QFETCH(QString, existing);
    QFETCH(bool, listens);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString strPath = dir.filePath(QStringLiteral("pipe"));
    // Declared outside the branches so that it keeps listening until the end of the test.
    QLocalServer live;
    if (existing == QLatin1String("stale")) {
        QVERIFY(createStaleSocketFile(strPath));
    } else if (existing == QLatin1String("live")) {
        QVERIFY(live.listen(strPath));
    } else if (existing == QLatin1String("file")) {
        QFile file(strPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep");
    }
    // Confirms that the setup worked; without the file, the rows that expect a refusal would test
    // nothing.
    QVERIFY(QFileInfo::exists(strPath) == !existing.isEmpty());

    QLocalServer server;
    QString strError;
    // The prefix is put before an absolute path, so this also needs the name mapping: what remains
    // after it is strPath, where the client connects later.
    QCOMPARE(LocalPipe::listen(&server, QStringLiteral("\\\\.\\pipe\\") + strPath, &strError), listens);
    QCOMPARE(strError.isEmpty(), listens);
    // A refusal is not enough here: the content must survive, which shows that the file was
    // neither removed nor emptied.
    if (existing == QLatin1String("file")) {
        QFile file(strPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("keep"));
    }

    // Whoever listens is the one a client reaches.
    QLocalServer* pListening = listens ? &server : &live;
    // With a regular file neither server listens, so there is nobody to connect to. In the live
    // row the check goes on and shows that the refused attempt left the first server reachable.
    if (!pListening->isListening())
        return;
    QSignalSpy spy(pListening, &QLocalServer::newConnection);
    QLocalSocket client;
    client.connectToServer(strPath);
    QVERIFY(client.waitForConnected(testDeadlineMs()));
    // The signal may already have come during waitForConnected(). The count is looked at first, as
    // waiting for a second signal would run into the deadline.
    QVERIFY(spy.count() > 0 || spy.wait(testDeadlineMs()));
}

void TestPlatform::pipeOwnerOnly()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString strPath = dir.filePath(QStringLiteral("owner"));
    QLocalServer server;
    QVERIFY(LocalPipe::listen(&server, strPath));
    struct stat st;
    // lstat does not follow links, so the type and mode are those of the path itself.
    QCOMPARE(::lstat(QFile::encodeName(strPath).constData(), &st), 0);
    QVERIFY(S_ISSOCK(st.st_mode));
    // The mask covers all rights of group and others: 0700 gives 0 and passes, while 0755 leaves
    // 055 and fails.
    QCOMPARE(st.st_mode & 077, mode_t(0));
}

// Runs with a QCoreApplication and so needs no display. The moc file is included after it because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
