// Round trip through a communication object: 100k lines of 80 bytes sent to /bin/cat
// and framed back in line mode, beside a plain QProcess echo loop over the same lines.
#include "core/settings.h"
#include "devices/comobject.h"

#include "benchmain.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>


namespace {

constexpr int kLines = 100000;
constexpr int kTimeoutMs = 120000;

// Pads the number to 8 digits and fills up to 79 characters, so a line feed makes 80 bytes: 42
// gives "00000042" followed by 71 times x.
QString line(int i)
{
    QString str = QString::number(i).rightJustified(8, QLatin1Char('0'));
    return str + QString(79 - str.size(), QLatin1Char('x'));
}

void BM_ComObjectCat(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString strFile = dir.filePath(QStringLiteral("bench.nvp"));
    {
        // The inner block ends this settings object before a ComObject opens the same file.
        Settings settings(strFile, QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("Cat"));
        settings.setValue(QStringLiteral("DeviceType"), QStringLiteral("Process"));
        settings.setValue(QStringLiteral("DeviceName"), QStringLiteral("/bin/cat"));
        settings.setValue(QStringLiteral("OpenMode"), QStringLiteral("ReadWrite"));
        settings.setValue(QStringLiteral("LineMode"), true);
        // The receive delimiter is stored as the two characters backslash and n, the send
        // delimiter as one real line feed.
        settings.setValue(QStringLiteral("LineDelimiterReceive"), QStringLiteral("\\n"));
        settings.setValue(QStringLiteral("LineDelimiterSend"), QStringLiteral("\n"));
        settings.setValue(QStringLiteral("AppendMessages"), state.range(0) != 0);
        settings.endGroup();
    }
    // Built ahead of the measured loop, so making the messages does not count.
    QList<Message> lMessages;
    for (int i = 0; i < kLines; ++i)
        lMessages.append(Message(QString(), QString(), QDateTime(), line(i), QString()));
    qint64 nTotal = 0;
    for (auto _ : state) {
        // A new object for each iteration: starting and ending the process is part of the measured
        // time.
        ComObject object(strFile, QStringLiteral("Cat"));
        if (!object.open(QStringLiteral("Cat"))) {
            state.SkipWithError("cannot start /bin/cat");
            return;
        }
        object.startDevice();
        int nReceived = 0;
        QObject::connect(&object, &ComObject::signalVMessage, [&nReceived](const Message &) { ++nReceived; });
        for (const Message &m : std::as_const(lMessages))
            object.sendMessage(m);
        QDeadlineTimer deadline(kTimeoutMs);
        // Replies are delivered through the event loop, so the wait has to process events; the
        // deadline ends it when lines go missing.
        while (nReceived < kLines && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (nReceived < kLines) {
            state.SkipWithError("lines lost or too slow");
            return;
        }
        nTotal += nReceived;
    }
    state.counters["messages"] = benchmark::Counter(double(nTotal), benchmark::Counter::kIsRate);
}

// Reference: the same lines through a QProcess, counting line feeds read back.
void BM_QProcessEchoReference(benchmark::State &state)
{
    // All lines in one buffer: 100000 lines of 80 bytes are 8000000 bytes.
    QByteArray baAll;
    for (int i = 0; i < kLines; ++i)
        baAll += line(i).toLatin1() + '\n';
    qint64 nTotal = 0;
    for (auto _ : state) {
        QProcess process;
        int nReceived = 0;
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [&] {
            // Counting line feeds makes the chunk borders irrelevant: a line split over two reads
            // counts once.
            nReceived += int(process.readAllStandardOutput().count('\n'));
        });
        process.start(QStringLiteral("/bin/cat"), {});
        if (!process.waitForStarted()) {
            state.SkipWithError("cannot start /bin/cat");
            return;
        }
        // Only queued here; QProcess sends it while the loop below runs events, so writing and
        // reading back alternate.
        process.write(baAll);
        QDeadlineTimer deadline(kTimeoutMs);
        while (nReceived < kLines && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        // The input of cat is still open, so it would not end by itself; it is waited for before
        // the QProcess goes out of scope.
        process.kill();
        process.waitForFinished();
        nTotal += nReceived;
    }
    // Divided by the elapsed time: two full iterations give 200000 messages over their total
    // seconds.
    state.counters["messages"] = benchmark::Counter(double(nTotal), benchmark::Counter::kIsRate);
}

} // namespace

// Runs once with AppendMessages off and once with it on. Real time is used because part of the
// work is done in the child process, which this process's CPU time leaves out.
BENCHMARK(BM_ComObjectCat)->ArgName("AppendMessages")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Iterations(2);
BENCHMARK(BM_QProcessEchoReference)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

NORVEX_BENCHMARK_MAIN()
