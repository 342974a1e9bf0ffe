// The log viewer in the program's window: the round trip of a ping through two
// device items while a device floods a log viewer in the program's main window
// at 100,000 lines/s, with the GUI thread's worst stall, also with the log
// viewer writing its file (the window road); how fast a menu opens while a log
// viewer takes 100,000 lines/s; the time of one refresh of a log viewer with
// 10,000 collected lines and 10 highlighting rules; and, in a tree that counts
// them, the copies of Message per line on the road device -> [filter ->] log
// viewer writing its file. How fast that road runs is the road table's
// (bench_roadtable), beside socat.

#include "app/mainwindow.h"
#include "configview/childwindowconfigviewer.h"
#include "configview/configitem.h"
#include "configview/project.h"
#include "configview/projectmanager.h"
#include "core/msgbox.h"
#include "core/settings.h"
#include "deviceitems/registerdeviceitems.h"
#include "devices/comthread.h"
#include "devices/threadobjecthandle.h"
#include "regex/registerregex.h"
#include "viewers/childwindowlogviewer.h"
#include "viewers/plaintextedit.h"
#include "viewers/registerviewers.h"

#include "benchmain.h"
#include "loopbacksender.h"
#include "projectroad.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QQueue>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <poll.h>

namespace {

constexpr qint64 Lines = 1000 * 1000;
constexpr int LineLength = 40; // line feed included

// Lines "0000042 seq=0000042 node3 temp=21.5 xx\n", LineLength bytes each.
const QByteArray &payload()
{
    static const QByteArray ba = [] {
        QByteArray baAll;
        baAll.reserve(Lines * LineLength);
        for (qint64 i = 0; i < Lines; ++i) {
            QByteArray baLine = QByteArray::number(i).rightJustified(7, '0') + " seq="
                + QByteArray::number(i).rightJustified(7, '0') + " node" + QByteArray::number(i % 4)
                + " temp=21.5";
            baLine = baLine.leftJustified(LineLength - 1, 'x') + '\n';
            baAll += baLine;
        }
        return baAll;
    }();
    return ba;
}

qint64 lineCount(const QString &strFile)
{
    QFile file(strFile);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    qint64 iLines = 0;
    char szBuffer[1 << 16];
    for (qint64 n; (n = file.read(szBuffer, sizeof szBuffer)) > 0;)
        iLines += std::count(szBuffer, szBuffer + n, '\n');
    return iLines;
}

// Ten rules of the kind a user keeps: words, fields, numbers.
void writeRules(Settings &settings, const QString &strGroup)
{
    const QStringList lExpressions{"ERROR", "WARN(ING)?", "seq=[0-9]+", "node[0-3]", "temp=[0-9.]+",
                                   "timeout", "0000[0-9]{3}", "x{5,}", "CRC", "reset"};
    for (int i = 0; i < lExpressions.size(); ++i) {
        const QString n = QString::number(i + 1);
        settings.setValue(strGroup + "/Expression" + n, lExpressions.at(i));
        settings.setValue(strGroup + "/Font" + n, QFont(QStringLiteral("Courier New"), 10));
        settings.setValue(strGroup + "/FGColor" + n, QBrush(QColor::fromHsv(i * 36, 200, 120)));
        settings.setValue(strGroup + "/BGColor" + n, QBrush(QColor::fromHsv(i * 36, 40, 250)));
    }
}

// A project of one log viewer with the ten rules, writing a file when strLogFile is given.
void writeLogViewerProject(const QString &strFile, const QString &strLogFile = QString())
{
    Settings settings(strFile, QSettings::IniFormat);
    settings.setValue("ConfigItem1/ItemType", "LogViewerObject");
    settings.setValue("ConfigItem1/Title", "Log");
    settings.setValue("ConfigItem1/ItemName", "LogViewer1");
    if (!strLogFile.isEmpty()) {
        settings.setValue("LogViewer1/WriteSynchronousToFile", true);
        settings.setValue("LogViewer1/FileName", strLogFile);
    }
    writeRules(settings, QStringLiteral("LogViewer1"));
}

// Opens and starts the project; its log viewer window.
ChildWindowLogViewer *startLogViewerProject(Project &project)
{
    project.openConfigViewer(nullptr);
    project.readSettings();
    project.connectConfigViewer();
    project.startDevice();
    return qobject_cast<ChildWindowLogViewer *>(project.getConfigViewer()->m_lConfigItems.first()->getChildWindow());
}

// Line i of the payload as the device hands it to a viewer.
Message lineMessage(qint64 i)
{
    const QString strLine = QString::fromLatin1(payload().mid(i * LineLength, LineLength - 1));
    return Message(QStringLiteral("Tcp"), QString(), QDateTime::currentDateTime(), strLine, QString());
}

// Copies of Message made so far; -1 unless the tree counts them
// (-DNORVEX_COUNT_MESSAGE_COPIES=ON, e.g. in build-count).
qint64 messageCopies()
{
#ifdef NORVEX_COUNT_MESSAGE_COPIES
    return MessageCopyCounter::s_iCopies.load();
#else
    return -1;
#endif
}

// The copies of Message per line on the road device -> [filter ->] log viewer
// writing its file, 1M lines: printed by a tree that counts them
// (-DNORVEX_COUNT_MESSAGE_COPIES=ON, e.g. in build-count); other trees skip it.
void runCopiesDeviceLogViewerFile(benchmark::State &state, bool bFilter)
{
    if (messageCopies() < 0) {
        state.SkipWithError("copies are counted in a tree built with -DNORVEX_COUNT_MESSAGE_COPIES=ON");
        return;
    }
    payload();
    for (auto _ : state) {
        QTemporaryDir dir;
        LoopbackSender sender(payload());
        const QString strFile = dir.filePath(QStringLiteral("bench.nvp"));
        {
            Settings settings(strFile, QSettings::IniFormat);
            settings.setValue("ConfigItem1/ItemType", "ComObject");
            settings.setValue("ConfigItem1/Title", "Tcp");
            settings.setValue("ConfigItem1/ItemName", "ComDevice1");
            settings.setValue("ConfigItem1/TargetItem", bFilter ? "ConfigItem2" : "ConfigItem3");
            settings.setValue("ComDevice1/Active", true);
            writeLoopbackClient(settings, QStringLiteral("ComDevice1"), QStringLiteral("Tcp"), sender.port());
            if (bFilter) {
                settings.setValue("ConfigItem2/ItemType", "FilterObject");
                settings.setValue("ConfigItem2/Title", "Filter");
                settings.setValue("ConfigItem2/ItemName", "Filter1");
                settings.setValue("ConfigItem2/TargetItem", "ConfigItem3");
                settings.setValue("Filter1/ModePassThrough", true);
                settings.setValue("Filter1/Expression1", "seq=[0-9]+");
            }
            settings.setValue("ConfigItem3/ItemType", "LogViewerObject");
            settings.setValue("ConfigItem3/Title", "Log");
            settings.setValue("ConfigItem3/ItemName", "LogViewer1");
            settings.setValue("LogViewer1/WriteSynchronousToFile", true);
            settings.setValue("LogViewer1/FileName", "bench.log");
        }
        const QString strLog = dir.filePath(QStringLiteral("bench.log"));
        // Every line in the file: time, ":  Tcp:  ", the line without its line feed.
        const qint64 iExpectedSize = Lines * (23 + 9 + LineLength);
        const qint64 iCopiesBefore = messageCopies();
        const double dSeconds = runProjectRoad(strFile, [&] { return QFileInfo(strLog).size() >= iExpectedSize; });
        state.SetIterationTime(dSeconds);
        state.counters["copies/line"] = benchmark::Counter(double(messageCopies() - iCopiesBefore) / double(Lines));
        if (lineCount(strLog) != Lines)
            state.SkipWithError("not every line arrived");
    }
}

void BM_CopiesDeviceLogViewerFile(benchmark::State &state)
{
    runCopiesDeviceLogViewerFile(state, false);
}

void BM_CopiesDeviceFilterLogViewerFile(benchmark::State &state)
{
    runCopiesDeviceLogViewerFile(state, true);
}

// One refresh of a log viewer holding 10,000 collected lines, highlighted by 10 rules:
// the time until every line is in the view, and the longest single step the event
// loop was held for (the refresh itself or one of the slices after it).
void BM_RefreshTenThousandLines(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString strFile = dir.filePath(QStringLiteral("refresh.nvp"));
    writeLogViewerProject(strFile);
    Project project(strFile, nullptr, nullptr);
    ChildWindowLogViewer *pWindow = startLogViewerProject(project);
    double dWorstMs = 0;
    double dWorstStepMs = 0;
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i)
            pWindow->processMessage(lineMessage(i));
        QElapsedTimer timer;
        timer.start();
        QElapsedTimer step;
        step.start();
        pWindow->slotActualize();
        dWorstStepMs = qMax(dWorstStepMs, step.nsecsElapsed() / 1e6);
        while (pWindow->textEdit()->pendingLines() > 0) {
            step.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            dWorstStepMs = qMax(dWorstStepMs, step.nsecsElapsed() / 1e6);
        }
        const double dMs = timer.nsecsElapsed() / 1e6;
        dWorstMs = qMax(dWorstMs, dMs);
        state.SetIterationTime(dMs / 1000.0);
    }
    state.counters["worst ms"] = benchmark::Counter(dWorstMs);
    state.counters["worst step ms"] = benchmark::Counter(dWorstStepMs);
    state.counters["budget ms"] = benchmark::Counter(333);
    project.stopDevice();
    project.disconnectConfigViewer();
}

// Worst, 95th percentile and median of a list of latencies in milliseconds.
void reportLatencies(benchmark::State &state, QList<double> lMs, const char *pszWhat)
{
    std::sort(lMs.begin(), lMs.end());
    const auto at = [&lMs](double dQuantile) {
        return lMs.isEmpty() ? 0.0 : lMs.at(qMin(lMs.size() - 1, qsizetype(dQuantile * double(lMs.size()))));
    };
    state.counters[std::string("worst ") + pszWhat + " ms"] = benchmark::Counter(lMs.isEmpty() ? 0.0 : lMs.last());
    state.counters[std::string("p95 ") + pszWhat + " ms"] = benchmark::Counter(at(0.95));
    state.counters[std::string("median ") + pszWhat + " ms"] = benchmark::Counter(at(0.5));
    state.counters["probes"] = benchmark::Counter(double(lMs.size()));
    state.counters["budget ms"] = benchmark::Counter(100);
}

// Asks for a context menu from a thread of its own every iPeriodMs, as a user's
// click would: the event is posted to this widget at once, whatever the GUI thread
// is doing, and its latency runs from that moment until the menu is shown.
class MenuProbe : public QWidget
{
public:
    explicit MenuProbe(QMenu *pMenu)
        : m_pMenu(pMenu)
    {
    }
    ~MenuProbe() override { stop(); }

    void start(int iPeriodMs)
    {
        m_bStop = false;
        m_thread = std::thread([this, iPeriodMs] {
            auto tNext = std::chrono::steady_clock::now();
            std::unique_lock<std::mutex> lock(m_mutex);
            while (!m_bStop) {
                m_lPosted.enqueue(steadyNs());
                QCoreApplication::postEvent(
                    this, new QContextMenuEvent(QContextMenuEvent::Mouse, QPoint(5, 5), QPoint(5, 5)));
                tNext += std::chrono::milliseconds(iPeriodMs);
                m_wake.wait_until(lock, tNext, [this] { return m_bStop; });
            }
        });
    }
    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bStop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    const QList<double> &latenciesMs() const { return m_lLatenciesMs; }

protected:
    void contextMenuEvent(QContextMenuEvent *pEvent) override
    {
        qint64 iPosted = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_lPosted.isEmpty())
                return;
            iPosted = m_lPosted.dequeue();
        }
        m_pMenu->popup(pEvent->globalPos());
        m_lLatenciesMs.append(double(steadyNs() - iPosted) / 1e6);
        m_pMenu->hide();
    }

private:
    QMenu *m_pMenu;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_bStop = false;
    QQueue<qint64> m_lPosted;
    QList<double> m_lLatenciesMs;
};

// A log viewer window fed 100,000 lines/s for three seconds (what is due, at most
// one batch of the road per pass of the event loop, as the road hands them over)
// while a menu is asked for every 50 ms: the latency from posting the request until
// the menu is shown, beside the 100 ms budget; and the rate the window took.
void BM_MenuLatencyAt100kLinesPerSecond(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString strFile = dir.filePath(QStringLiteral("menu.nvp"));
    writeLogViewerProject(strFile, QStringLiteral("menu.log"));
    Project project(strFile, nullptr, nullptr);
    ChildWindowLogViewer *pWindow = startLogViewerProject(project);
    pWindow->show();
    QMenu menu;
    for (const char *pszText : {"Start", "Stop", "Clear", "Settings"})
        menu.addAction(QString::fromLatin1(pszText));
    MenuProbe probe(&menu);
    // Made beforehand, as the device's worker makes them.
    QList<Message> lMessages;
    for (int i = 0; i < 100000; ++i)
        lMessages.append(lineMessage(i));
    qint64 iFed = 0;
    for (auto _ : state) {
        QTimer feeder;
        QElapsedTimer run;
        QObject::connect(&feeder, &QTimer::timeout, [&] {
            // What is due at 100 lines per millisecond, at most one batch of the
            // road per pass of the event loop.
            const qint64 iDue = qMin(run.elapsed() * 100, iFed + ComThread::kDeliveryBatch);
            for (; iFed < iDue; ++iFed)
                pWindow->processMessage(lMessages.at(iFed % lMessages.size()));
        });
        run.start();
        feeder.start(0);
        probe.start(50);
        runEventsUntil([&] { return run.elapsed() >= 3000; });
        feeder.stop();
        state.counters["lines/s"] = benchmark::Counter(double(iFed) * 1000.0 / double(run.elapsed()));
        probe.stop();
        // The probes still queued are answered.
        QCoreApplication::processEvents();
        state.SetIterationTime(run.nsecsElapsed() / 1e9);
    }
    reportLatencies(state, probe.latenciesMs(), "menu");
    project.stopDevice();
    project.disconnectConfigViewer();
}

// Serves the payload's lines on a loopback port at iRate lines per second (in
// slices of 10 ms) from a thread of its own until stopped.
class PacedSender
{
public:
    explicit PacedSender(qint64 iRate)
        : m_listen(listenLoopback())
    {
        m_thread = std::thread([this, iRate] {
            const int fd = ::accept(m_listen.first, nullptr, nullptr);
            const auto tStart = std::chrono::steady_clock::now();
            qint64 iSent = 0;
            while (fd >= 0 && !m_bStop) {
                const qint64 iElapsedMs =
                    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - tStart)
                        .count();
                const qint64 iDue = qMin<qint64>(iElapsedMs * iRate / 1000, iSent + Lines);
                while (iSent < iDue && !m_bStop) {
                    const qint64 iFrom = iSent % Lines;
                    const qint64 iCount = qMin(iDue - iSent, Lines - iFrom);
                    if (!writeAll(fd, payload().constData() + iFrom * LineLength, iCount * LineLength))
                        m_bStop = true;
                    iSent += iCount;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (fd >= 0)
                ::close(fd);
        });
    }
    ~PacedSender()
    {
        m_bStop = true;
        ::shutdown(m_listen.first, SHUT_RDWR);
        m_thread.join();
        ::close(m_listen.first);
    }
    quint16 port() const { return m_listen.second; }

    static bool writeAll(int fd, const char *p, qint64 iSize)
    {
        while (iSize > 0) {
            const ssize_t n = ::write(fd, p, size_t(iSize));
            if (n <= 0)
                return false;
            p += n;
            iSize -= n;
        }
        return true;
    }

private:
    std::pair<int, quint16> m_listen;
    std::thread m_thread;
    std::atomic<bool> m_bStop{false};
};

// The two peers of the ping road: a ping goes out on the first connection, through
// the device items of the project, and comes back on the second. A thread of its
// own sends one every 50 ms for iSeconds and times each from its write until it is
// read back, so any time the GUI thread spends blocked is in the figure.
class PingPeers
{
public:
    explicit PingPeers(int iSeconds)
        : m_in(listenLoopback())
        , m_out(listenLoopback())
    {
        m_thread = std::thread([this, iSeconds] { run(iSeconds); });
    }
    ~PingPeers()
    {
        m_bGo = true;
        m_bDone = true;
        ::shutdown(m_in.first, SHUT_RDWR);
        ::shutdown(m_out.first, SHUT_RDWR);
        m_thread.join();
        ::close(m_in.first);
        ::close(m_out.first);
    }
    quint16 inPort() const { return m_in.second; }
    quint16 outPort() const { return m_out.second; }
    void go() { m_bGo = true; }
    bool done() const { return m_bDone; }
    // Complete once done() holds.
    const QList<double> &latenciesMs() const { return m_lLatenciesMs; }
    int lost() const { return m_iLost; }

private:
    void run(int iSeconds)
    {
        const int fdIn = ::accept(m_in.first, nullptr, nullptr);
        const int fdOut = ::accept(m_out.first, nullptr, nullptr);
        while (!m_bGo)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        QByteArray baBack;
        const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(iSeconds);
        for (int i = 0; fdIn >= 0 && fdOut >= 0 && std::chrono::steady_clock::now() < tEnd && !m_bDone; ++i) {
            const auto tNext = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
            const QByteArray baPing = "ping " + QByteArray::number(i) + ";\n";
            const qint64 iSent = steadyNs();
            if (!PacedSender::writeAll(fdIn, baPing.constData(), baPing.size()))
                break;
            // Waits up to 5 s for it to come back.
            bool bBack = false;
            while (!bBack && steadyNs() - iSent < 5000000000LL) {
                pollfd pfd{fdOut, POLLIN, 0};
                if (::poll(&pfd, 1, 100) <= 0)
                    continue;
                char szBuffer[4096];
                const ssize_t n = ::read(fdOut, szBuffer, sizeof szBuffer);
                if (n <= 0)
                    break;
                baBack.append(szBuffer, n);
                const qsizetype iAt = baBack.indexOf(baPing.chopped(1));
                if (iAt >= 0) {
                    bBack = true;
                    baBack.remove(0, iAt + baPing.size() - 1);
                }
            }
            if (bBack)
                m_lLatenciesMs.append(double(steadyNs() - iSent) / 1e6);
            else
                ++m_iLost;
            std::this_thread::sleep_until(tNext);
        }
        if (fdIn >= 0)
            ::close(fdIn);
        if (fdOut >= 0)
            ::close(fdOut);
        m_bDone = true;
    }

    std::pair<int, quint16> m_in;
    std::pair<int, quint16> m_out;
    std::thread m_thread;
    std::atomic<bool> m_bGo{false};
    std::atomic<bool> m_bDone{false};
    QList<double> m_lLatenciesMs;
    int m_iLost = 0;
};

// The group ConfigItem<iItem> of an item, its arrow to ConfigItem<iTarget> unless 0.
void writeItem(Settings &settings, int iItem, const char *pszType, const char *pszTitle, const char *pszName,
               int iTarget)
{
    const QString strGroup = QStringLiteral("ConfigItem%1/").arg(iItem);
    settings.setValue(strGroup + "ItemType", pszType);
    settings.setValue(strGroup + "Title", pszTitle);
    settings.setValue(strGroup + "ItemName", pszName);
    if (iTarget > 0)
        settings.setValue(strGroup + "TargetItem", QStringLiteral("ConfigItem%1").arg(iTarget));
}

// A TCP client device group named strGroup, in line mode, reading from uPort.
void writeClientDevice(Settings &settings, const QString &strGroup, const QString &strTitle, quint16 uPort)
{
    writeLoopbackClient(settings, strGroup, strTitle, uPort);
    settings.setValue(strGroup + "/DeviceName", strTitle);
    settings.setValue(strGroup + "/Active", true);
}

// The longest the GUI thread went without a pass of its event loop: a precise
// 1 ms timer notes the gaps between its firings.
class StallProbe
{
public:
    StallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 iNow = steadyNs();
            if (m_iLastNs > 0)
                m_dWorstMs = qMax(m_dWorstMs, double(iNow - m_iLastNs) / 1e6);
            m_iLastNs = iNow;
        });
    }
    void start()
    {
        if (!m_timer.isActive())
            m_timer.start(1);
    }
    double worstMs() const { return m_dWorstMs; }

private:
    QTimer m_timer;
    qint64 m_iLastNs = 0;
    double m_dWorstMs = 0;
};

// Answers every question of the program's message boxes with Discard or No while it lives.
class QuietMessageBoxes
{
public:
    QuietMessageBoxes()
        : m_previous(
            MsgBox::setHook([](MsgBox::Kind, const QString &, const QString &, QMessageBox::StandardButtons buttons) {
                for (QMessageBox::StandardButton eAnswer : {QMessageBox::Discard, QMessageBox::No, QMessageBox::Ok})
                    if (buttons.testFlag(eAnswer))
                        return eAnswer;
                return QMessageBox::NoButton;
            }))
    {
    }
    ~QuietMessageBoxes() { MsgBox::setHook(m_previous); }
    QuietMessageBoxes(const QuietMessageBoxes &) = delete;
    QuietMessageBoxes &operator=(const QuietMessageBoxes &) = delete;

private:
    MsgBox::Hook m_previous;
};

// The window road: the program's main window (offscreen unless a platform is
// named) opens and connects a project as its Connect button does; a log viewer in
// its tool-window area is fed state.range(0) lines/s through a TCP device for
// state.range(1) seconds, rules and rate graph on, while a ping goes through two
// other device items every 50 ms. The round trip from the ping's write to its
// return, the GUI thread's worst stall, and the same without the flood (rate 0).
// With state.range(2) the log viewer writes its file too, as a user runs it.
void BM_PingRoundTripWhileFlooded(benchmark::State &state)
{
    const qint64 iRate = state.range(0);
    const int iSeconds = int(state.range(1));
    const bool bLogFile = state.range(2) != 0;
    payload();
    for (auto _ : state) {
        QTemporaryDir dir;
        PacedSender flood(iRate);
        PingPeers ping(iSeconds);
        StallProbe stalls;
        const QString strFile = dir.filePath(QStringLiteral("ping.nvp"));
        const QString strLog = dir.filePath(QStringLiteral("window.log"));
        {
            Settings settings(strFile, QSettings::IniFormat);
            settings.setValue("Project/ProjectName", "window road");
            writeItem(settings, 1, "ComObject", "Flood", "ComDevice1", 2);
            writeClientDevice(settings, QStringLiteral("ComDevice1"), QStringLiteral("Flood"), flood.port());
            writeItem(settings, 2, "LogViewerObject", "Log", "LogViewer1", 0);
            settings.setValue("LogViewer1/ShowGraph", true);
            if (bLogFile) {
                settings.setValue("LogViewer1/WriteSynchronousToFile", true);
                settings.setValue("LogViewer1/FileName", QStringLiteral("window.log"));
            }
            writeRules(settings, QStringLiteral("LogViewer1"));
            writeItem(settings, 3, "ComObject", "PingIn", "ComDevice2", 4);
            writeClientDevice(settings, QStringLiteral("ComDevice2"), QStringLiteral("PingIn"), ping.inPort());
            writeItem(settings, 4, "ComObject", "PingOut", "ComDevice3", 0);
            writeClientDevice(settings, QStringLiteral("ComDevice3"), QStringLiteral("PingOut"), ping.outPort());
        }
        QuietMessageBoxes answers;
        MainWindow window({});
        window.resize(1280, 800);
        window.show();
        ProjectManager *pManager = window.getProjectManager();
        Project *pProject = pManager->openProject(strFile);
        if (!pProject) {
            state.SkipWithError("the project did not open");
            return;
        }
        pManager->connectProject(pProject);
        pProject->showChildWindows();
        ChildWindow *pChild = pProject->getConfigViewer()->m_lConfigItems.at(1)->getChildWindow();
        auto *pLog = qobject_cast<ChildWindowLogViewer *>(pChild);
        if (!pLog) {
            state.SkipWithError("no log viewer window");
            return;
        }
        if (QWidget *pSub = pLog->parentWidget())
            pSub->resize(900, 600);
        // The window's first layout and paint are done before the probes start.
        QElapsedTimer settle;
        settle.start();
        runEventsUntil([&] { return settle.elapsed() >= 200; });
        QElapsedTimer run;
        run.start();
        stalls.start();
        ping.go();
        runEventsUntil([&] { return ping.done(); });
        const double dSeconds = run.nsecsElapsed() / 1e9;
        const qint64 iShown = pLog->textEdit()->document()->blockCount();
        const double dWorstStallMs = stalls.worstMs();
        pManager->disconnectProject(pProject);
        pManager->closeProjects();

        state.SetIterationTime(dSeconds);
        state.counters["offered lines/s"] = benchmark::Counter(double(iRate));
        state.counters["lost pings"] = benchmark::Counter(double(ping.lost()));
        state.counters["shown lines"] = benchmark::Counter(double(iShown));
        state.counters["worst stall ms"] = benchmark::Counter(dWorstStallMs);
        if (bLogFile) {
            const qint64 iFileLines = lineCount(strLog);
            state.counters["file lines/s"] = benchmark::Counter(double(iFileLines) / dSeconds);
            if (iFileLines == 0 && iRate > 0)
                state.SkipWithError("the log viewer wrote no file");
        }
        reportLatencies(state, ping.latenciesMs(), "ping");
    }
}

} // namespace

BENCHMARK(BM_MenuLatencyAt100kLinesPerSecond)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PingRoundTripWhileFlooded)
    ->Args({0, 10, 0})
    ->Args({100000, 10, 0})
    ->Args({0, 10, 1})
    ->Args({100000, 10, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopiesDeviceLogViewerFile)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopiesDeviceFilterLogViewerFile)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshTenThousandLines)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    offscreenUnlessSet();
    QApplication app(argc, argv);
    muteTraces();
    // The main window keeps its settings in a folder of this run, not the user's.
    QTemporaryDir settingsDir;
    QCoreApplication::setOrganizationName(QStringLiteral("Velmorik"));
    QCoreApplication::setApplicationName(QStringLiteral("Norvex bench"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    registerDeviceItems();
    registerRegex();
    registerViewers();
    return runBenchmarks(argc, argv);
}
