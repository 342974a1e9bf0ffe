// 100 MB of text lines over loopback TCP: into a ComObject in line mode (socket
// back-end, worker thread, framing), and into a plain QTcpSocket reader that
// splits lines with memchr, measured in the same run.

#include "core/message.h"
#include "devices/comobject.h"

#include "benchmain.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QSettings>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <cstring>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr qint64 TotalBytes = 100LL * 1000 * 1000;
constexpr int LineLength = 100;   // line feed included
constexpr qint64 Lines = TotalBytes / LineLength;

// Lines "000000042 xxxx...\n", LineLength bytes each.
const QByteArray &payload()
{
    static const QByteArray ba = [] {
        QByteArray baAll;
        baAll.reserve(TotalBytes);
        QByteArray baLine(LineLength, 'x');
        baLine[LineLength - 1] = '\n';
        for (qint64 i = 0; i < Lines; ++i) {
            const QByteArray baNumber = QByteArray::number(i).rightJustified(9, '0');
            std::memcpy(baLine.data(), baNumber.constData(), 9);
            baAll += baLine;
        }
        return baAll;
    }();
    return ba;
}

// Serves the payload once on a loopback port from a thread of its own, with
// plain blocking writes, then closes.
class Sender
{
public:
    Sender()
    {
        m_fdListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fdListen, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
        ::listen(m_fdListen, 1);
        socklen_t len = sizeof sa;
        ::getsockname(m_fdListen, reinterpret_cast<sockaddr *>(&sa), &len);
        m_uPort = ntohs(sa.sin_port);
        m_thread = std::thread([this] {
            const int fd = ::accept(m_fdListen, nullptr, nullptr);
            const QByteArray &ba = payload();
            qint64 iDone = 0;
            while (fd >= 0 && iDone < ba.size()) {
                const ssize_t n = ::write(fd, ba.constData() + iDone, size_t(ba.size() - iDone));
                if (n <= 0)
                    break;
                iDone += n;
            }
            if (fd >= 0)
                ::close(fd);
        });
    }
    ~Sender()
    {
        m_thread.join();
        ::close(m_fdListen);
    }
    quint16 port() const { return m_uPort; }

private:
    int m_fdListen = -1;
    quint16 m_uPort = 0;
    std::thread m_thread;
};

// Runs the event loop until bDone is set (or a minute has passed).
void runUntil(const bool &bDone)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (bDone)
            loop.quit();
    });
    poll.start(1);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
}

void report(benchmark::State &state, qint64 iLines, double dSeconds)
{
    state.SetIterationTime(dSeconds);
    state.counters["MB/s"] = benchmark::Counter(double(TotalBytes) / 1e6 / dSeconds);
    state.counters["lines/s"] = benchmark::Counter(double(iLines) / dSeconds);
    if (iLines != Lines)
        state.SkipWithError("not every line arrived");
}

void BM_ComObjectLineMode(benchmark::State &state)
{
    payload();
    for (auto _ : state) {
        QTemporaryDir dir;
        Sender sender;
        const QString strFile = dir.filePath(QStringLiteral("bench.nvp"));
        {
            QSettings settings(strFile, QSettings::IniFormat);
            settings.beginGroup(QStringLiteral("Device1"));
            settings.setValue(QStringLiteral("DeviceType"), QStringLiteral("Socket"));
            settings.setValue(QStringLiteral("DeviceName"), QStringLiteral("bench"));
            settings.setValue(QStringLiteral("Title"), QStringLiteral("bench"));
            settings.setValue(QStringLiteral("OpenMode"), QStringLiteral("ReadWrite"));
            settings.setValue(QStringLiteral("Protocol"), QStringLiteral("Tcp"));
            settings.setValue(QStringLiteral("Mode"), QStringLiteral("Client"));
            settings.setValue(QStringLiteral("RemoteAddress"), QStringLiteral("127.0.0.1"));
            settings.setValue(QStringLiteral("RemotePort"), sender.port());
            settings.setValue(QStringLiteral("LineMode"), true);
            settings.setValue(QStringLiteral("LineDelimiterReceive"), QStringLiteral("\\n"));
        }
        ComObject object(strFile, QStringLiteral("Device1"));
        qint64 iLines = 0;
        bool bDone = false;
        QObject::connect(&object, &ComObject::signalVMessage, [&](const Message &) {
            if (++iLines == Lines)
                bDone = true;
        });
        QElapsedTimer timer;
        timer.start();
        if (!object.open(QStringLiteral("Device1"))) {
            state.SkipWithError("open failed");
            break;
        }
        object.startDevice();
        runUntil(bDone);
        report(state, iLines, timer.nsecsElapsed() / 1e9);
        object.close();
    }
}

void BM_PlainQTcpSocketMemchr(benchmark::State &state)
{
    payload();
    for (auto _ : state) {
        Sender sender;
        QTcpSocket socket;
        qint64 iLines = 0;
        bool bDone = false;
        QByteArray baRest;
        QObject::connect(&socket, &QTcpSocket::readyRead, [&] {
            baRest += socket.readAll();
            const char *p = baRest.constData();
            const char *pEnd = p + baRest.size();
            while (const char *pLf = static_cast<const char *>(std::memchr(p, '\n', size_t(pEnd - p)))) {
                ++iLines;
                p = pLf + 1;
            }
            baRest.remove(0, p - baRest.constData());
            if (iLines == Lines)
                bDone = true;
        });
        QElapsedTimer timer;
        timer.start();
        socket.connectToHost(QHostAddress::LocalHost, sender.port());
        runUntil(bDone);
        report(state, iLines, timer.nsecsElapsed() / 1e9);
    }
}

} // namespace

BENCHMARK(BM_ComObjectLineMode)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainQTcpSocketMemchr)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

NORVEX_BENCHMARK_MAIN()
