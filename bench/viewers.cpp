// The main road into a log viewer: 1M text lines over loopback TCP through a
// device item (socket back-end, framing), a filter and a log viewer writing a log
// file, beside socat and a plain QTcpSocket reader writing the same lines to a
// file, measured in the same run; with the copies of Message per line where the
// tree counts them. Also the time of one refresh of a log viewer
// with 10,000 collected lines and 10 highlighting rules, and how fast a menu opens
// while a log viewer takes 100,000 lines/s.

#include "configview/childwindowconfigviewer.h"
#include "configview/configitem.h"
#include "configview/project.h"
#include "core/settings.h"
#include "deviceitems/registerdeviceitems.h"
#include "devices/threadobjecthandle.h"
#include "regex/registerregex.h"
#include "viewers/childwindowlogviewer.h"
#include "viewers/registerviewers.h"

#include "benchmain.h"
#include "loopbacksender.h"
#include "projectroad.h"

#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>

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

void report(benchmark::State &state, qint64 iLines, double dSeconds)
{
    state.SetIterationTime(dSeconds);
    state.counters["lines/s"] = benchmark::Counter(double(iLines) / dSeconds);
    state.counters["MB/s"] = benchmark::Counter(double(iLines) * LineLength / 1e6 / dSeconds);
    if (iLines != Lines)
        state.SkipWithError("not every line arrived");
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

// device -> [filter ->] log viewer with a plain log file; the viewer with its
// rate graph and ten highlighting rules when bRules.
void runDeviceLogViewerFile(benchmark::State &state, bool bFilter, bool bRules)
{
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
            if (bRules) {
                settings.setValue("LogViewer1/ShowGraph", true);
                writeRules(settings, QStringLiteral("LogViewer1"));
            }
        }
        const QString strLog = dir.filePath(QStringLiteral("bench.log"));
        // Every line in the file: time, ":  Tcp:  ", the line without its line feed.
        const qint64 iExpectedSize = Lines * (23 + 9 + LineLength);

        const qint64 iCopiesBefore = messageCopies();
        const double dSeconds = runProjectRoad(strFile, [&] { return QFileInfo(strLog).size() >= iExpectedSize; });
        if (iCopiesBefore >= 0)
            state.counters["copies/line"] = benchmark::Counter(double(messageCopies() - iCopiesBefore) / double(Lines));
        report(state, lineCount(strLog), dSeconds);
    }
}

void BM_DeviceFilterLogViewerFile(benchmark::State &state)
{
    runDeviceLogViewerFile(state, true, true);
}

// The copies of Message per line, straight and through a filter (printed by a
// counting tree only), beside the rate.
void BM_CopiesDeviceLogViewerFile(benchmark::State &state)
{
    runDeviceLogViewerFile(state, false, false);
}

void BM_CopiesDeviceFilterLogViewerFile(benchmark::State &state)
{
    runDeviceLogViewerFile(state, true, false);
}

void BM_SocatToFile(benchmark::State &state)
{
    payload();
    for (auto _ : state) {
        QTemporaryDir dir;
        LoopbackSender sender(payload());
        const QString strLog = dir.filePath(QStringLiteral("socat.log"));
        QElapsedTimer timer;
        timer.start();
        QProcess socat;
        if (!startSocatCopy(socat, sender.port(), strLog)) {
            state.SkipWithError("socat not installed");
            break;
        }
        socat.waitForFinished(120000);
        report(state, lineCount(strLog), timer.nsecsElapsed() / 1e9);
    }
}

// A plain reader: QTcpSocket, memchr line splitting, one write per line.
void BM_PlainReaderToFile(benchmark::State &state)
{
    payload();
    for (auto _ : state) {
        QTemporaryDir dir;
        LoopbackSender sender(payload());
        QFile file(dir.filePath(QStringLiteral("plain.log")));
        file.open(QIODevice::WriteOnly);
        PlainLineReader reader([&file](const char *pLine, qint64 iLength) { file.write(pLine, iLength); });
        QElapsedTimer timer;
        timer.start();
        reader.connectTo(sender.port());
        runEventsUntil([&] { return reader.lines() == Lines; });
        file.flush();
        report(state, reader.lines(), timer.nsecsElapsed() / 1e9);
    }
}

// One refresh of a log viewer holding 10,000 collected lines, highlighted by 10 rules.
void BM_RefreshTenThousandLines(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString strFile = dir.filePath(QStringLiteral("refresh.nvp"));
    writeLogViewerProject(strFile);
    Project project(strFile, nullptr, nullptr);
    ChildWindowLogViewer *pWindow = startLogViewerProject(project);
    double dWorstMs = 0;
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i)
            pWindow->processMessage(lineMessage(i));
        QElapsedTimer timer;
        timer.start();
        pWindow->slotActualize();
        const double dMs = timer.nsecsElapsed() / 1e6;
        dWorstMs = qMax(dWorstMs, dMs);
        state.SetIterationTime(dMs / 1000.0);
    }
    state.counters["worst ms"] = benchmark::Counter(dWorstMs);
    state.counters["budget ms"] = benchmark::Counter(333);
    project.stopDevice();
    project.disconnectConfigViewer();
}

// A log viewer window fed 100,000 lines/s for three seconds (in batches every 10 ms,
// as the road hands them over) while a menu is opened every 50 ms: the worst time
// from asking for the menu until it is shown, beside the 100 ms budget.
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
    double dWorstMs = 0;
    qint64 iFed = 0;
    for (auto _ : state) {
        QTimer feeder;
        QElapsedTimer run;
        QObject::connect(&feeder, &QTimer::timeout, [&] {
            // Catches up with 100 lines per millisecond when a tick comes late.
            for (const qint64 iDue = run.elapsed() * 100; iFed < iDue; ++iFed)
                pWindow->processMessage(lineMessage(iFed % Lines));
        });
        QTimer prober;
        QElapsedTimer asked;
        QObject::connect(&prober, &QTimer::timeout, [&] {
            asked.start();
            QMetaObject::invokeMethod(
                &menu,
                [&] {
                    menu.popup(QPoint(10, 10));
                    dWorstMs = qMax(dWorstMs, asked.nsecsElapsed() / 1e6);
                    menu.hide();
                },
                Qt::QueuedConnection);
        });
        run.start();
        feeder.start(10);
        prober.start(50);
        runEventsUntil([&] { return run.elapsed() >= 3000; });
        state.SetIterationTime(run.nsecsElapsed() / 1e9);
    }
    state.counters["lines/s"] = benchmark::Counter(double(iFed) / 3.0);
    state.counters["worst menu ms"] = benchmark::Counter(dWorstMs);
    state.counters["budget ms"] = benchmark::Counter(100);
    project.stopDevice();
    project.disconnectConfigViewer();
}

} // namespace

BENCHMARK(BM_MenuLatencyAt100kLinesPerSecond)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeviceFilterLogViewerFile)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopiesDeviceLogViewerFile)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopiesDeviceFilterLogViewerFile)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SocatToFile)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainReaderToFile)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshTenThousandLines)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    offscreenUnlessSet();
    QApplication app(argc, argv);
    muteTraces();
    registerDeviceItems();
    registerRegex();
    registerViewers();
    return runBenchmarks(argc, argv);
}
