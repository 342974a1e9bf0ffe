// Opening and stopping the built program as a daemon on large hand-written
// projects: 1,000 and 10,000 items, 10,000 items without positions (all at
// one point), and a 50 MB file. Opening is timed from the start to the
// project running, stopping from SIGTERM to the end of the process; between
// them the CPU the idle program takes and its peak memory are read. Nothing
// changed, so the file must come back byte for byte. Beside
// them, in the same run: the stop of a one-item project (what ending costs
// anyway), Python's configparser reading the same bytes (an INI reader doing
// the reading work of an open), and for the save of one change into the 50 MB
// file the atomic write of the same bytes (the floor of any save).

#include "common/norvexprocess.h"
#include "core/settings.h"
#include "core/settingsstore.h"

#include "benchmain.h"
#include "procstatus.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>
#include <unistd.h>

namespace {

const QString kProject = QStringLiteral("project/big.nvp");
// How long the program is watched idle after the open.
const int IdleMs = 3000;
const int SettleMs = 1000;

// A project as people write it: comments, no window groups, no title
// positions. Filters, editors, inactive devices and every 50th item a log
// viewer, each item feeding the next; iFillerBytes of notes make it large.
// Items without a position all stand at one point.
QByteArray handWrittenProject(int iItems, qint64 iFillerBytes, bool bPositions = true)
{
    QByteArray ba = "; generated for the stop benchmark\n[Project]\nProjectName=big\n\n";
    for (int i = 1; i <= iItems; ++i) {
        const QByteArray n = QByteArray::number(i);
        const char *pszType = "EditorObject";
        QByteArray baName = "Editor";
        if (i % 50 == 0) {
            pszType = "LogViewerObject";
            baName = "LogViewer";
        } else if (i % 3 == 0) {
            pszType = "ComObject";
            baName = "ComDevice";
        } else if (i % 3 == 1) {
            pszType = "FilterObject";
            baName = "Filter";
        }
        baName += n;
        ba += "[ConfigItem" + n + "]\nItemType=" + pszType + "\nItemName=" + baName + "\nTitle=Item " + n + "\n";
        if (bPositions)
            ba +=
                "Position=@Point(" + QByteArray::number(i % 100 * 80) + " " + QByteArray::number(i / 100 * 80) + ")\n";
        if (i < iItems)
            ba += "TargetItem=ConfigItem" + QByteArray::number(i + 1) + "\n";
        ba += "\n[" + baName + "]\n";
        if (i % 50 == 0)
            ba += "WriteSynchronousToFile=false\n";
        else if (i % 3 == 0)
            ba += "DeviceType=Process\nDeviceName=/bin/cat\nActive=false\nLineMode=true\n";
        else if (i % 3 == 1)
            ba += "ModePassThrough=true\nExpression1=^item \\\\d+\n";
        else
            ba += "RowCount=1\nExpression1=a\nReplacement1=b\n";
        ba += "\n";
    }
    if (iFillerBytes > 0) {
        ba += "; notes kept with the project\n[Notes]\n";
        for (qint64 i = 0; ba.size() < iFillerBytes; ++i)
            ba += "note" + QByteArray::number(i)
                + "=a line of notes about the bench set-up, the wiring and the peers, number " + QByteArray::number(i)
                + "\n";
    }
    return ba;
}

struct Run
{
    double dOpenSeconds = 0;
    double dIdleCpuPercent = 0;
    double dPeakMb = 0;
    double dStopSeconds = 0;
    QString strError;
};

Run openAndStop(const QByteArray &baProject)
{
    Run run;
    NorvexProcess norvex;
    if (!norvex.isValid() || !norvex.writeFile(kProject, baProject)) {
        run.strError = QStringLiteral("no application directory");
        return run;
    }
    QElapsedTimer timer;
    timer.start();
    if (!norvex.start(
            {QStringLiteral("-d"), QStringLiteral("-l"), QStringLiteral("norvex.log"), QStringLiteral("-s"), kProject})
        || !norvex.waitForLog(QStringLiteral("ProjectExplorer::openProject: m_lProjects.size=1"), 1800 * 1000)) {
        run.strError = QStringLiteral("the project did not open: ") + norvex.errorString();
        return run;
    }
    run.dOpenSeconds = double(timer.nsecsElapsed()) / 1e9;
    // The idle program, past the work the open posted for its end: what
    // keeps running (timers, deferred work).
    const qint64 iPid = norvex.processId();
    ::usleep(SettleMs * 1000);
    const double dCpu0 = cpuSeconds(iPid);
    timer.restart();
    ::usleep(IdleMs * 1000);
    run.dIdleCpuPercent = 100.0 * (cpuSeconds(iPid) - dCpu0) / (double(timer.nsecsElapsed()) / 1e9);
    run.dPeakMb = peakRssMb(iPid);
    timer.restart();
    norvex.signal(SIGTERM);
    if (!norvex.waitForFinished(600 * 1000)) {
        run.strError = QStringLiteral("still running 600 s after SIGTERM");
        return run;
    }
    run.dStopSeconds = double(timer.nsecsElapsed()) / 1e9;
    if (norvex.exitCode() != 0)
        run.strError = QStringLiteral("exit code %1").arg(norvex.exitCode());
    else if (norvex.fileContent(kProject) != baProject)
        run.strError = QStringLiteral("the unchanged project was written");
    return run;
}

void daemon(benchmark::State &state, int iItems, qint64 iFillerBytes, bool bPositions = true)
{
    const QByteArray baProject = handWrittenProject(iItems, iFillerBytes, bPositions);
    for (auto _ : state) {
        const Run run = openAndStop(baProject);
        if (!run.strError.isEmpty()) {
            state.SkipWithError(qPrintable(run.strError));
            break;
        }
        state.SetIterationTime(run.dStopSeconds);
        state.counters["open_s"] = run.dOpenSeconds;
        state.counters["idle_cpu_pct"] = run.dIdleCpuPercent;
        state.counters["stop_s"] = run.dStopSeconds;
        state.counters["peak_MB"] = run.dPeakMb;
        state.counters["MB"] = double(baProject.size()) / 1e6;
    }
}

void BM_DaemonStop1000Items(benchmark::State &state)
{
    daemon(state, 1000, 0);
}

void BM_DaemonStop10000Items(benchmark::State &state)
{
    daemon(state, 10000, 0);
}

void BM_DaemonStop10000ItemsAtOnePoint(benchmark::State &state)
{
    daemon(state, 10000, 0, false);
}

void BM_DaemonStop50MB(benchmark::State &state)
{
    daemon(state, 1000, 50 * 1000 * 1000);
}

void BM_DaemonStopOneItemReference(benchmark::State &state)
{
    daemon(state, 1, 0);
}

// configparser reading the same bytes: the reading work of an open, in Python.
void configParser(benchmark::State &state, int iItems, qint64 iFillerBytes)
{
    const QString strPython = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    if (strPython.isEmpty()) {
        state.SkipWithError("python3 not installed");
        return;
    }
    QTemporaryDir dir;
    const QString strFile = dir.filePath(QStringLiteral("big.nvp"));
    QFile file(strFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(handWrittenProject(iItems, iFillerBytes)) < 0) {
        state.SkipWithError("cannot write the project");
        return;
    }
    file.close();
    for (auto _ : state) {
        QProcess python;
        QElapsedTimer timer;
        timer.start();
        python.start(strPython,
                     {QStringLiteral("-c"),
                      QStringLiteral("import configparser,sys\n"
                                     "p=configparser.RawConfigParser(strict=False,interpolation=None)\n"
                                     "p.optionxform=str\np.read(sys.argv[1])\n"
                                     "print(sum(len(p[s]) for s in p.sections()))"),
                      strFile});
        python.waitForFinished(600 * 1000);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (python.exitCode() != 0)
            state.SkipWithError("configparser failed");
    }
}

void BM_ConfigParserRead10000ItemsReference(benchmark::State &state)
{
    configParser(state, 10000, 0);
}

void BM_ConfigParserRead50MBReference(benchmark::State &state)
{
    configParser(state, 1000, 50 * 1000 * 1000);
}

// The save a stop does after one change of the 50 MB project.
void BM_SaveOneChange50MB(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString strFile = dir.filePath(QStringLiteral("big.nvp"));
    const QByteArray baProject = handWrittenProject(1000, 50 * 1000 * 1000);
    for (auto _ : state) {
        QFile file(strFile);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(baProject) < 0) {
            state.SkipWithError("cannot write the project");
            break;
        }
        file.close();
        QString strError;
        std::unique_ptr<SettingsStore> pStore = SettingsStore::open(strFile, false, &strError);
        if (!pStore) {
            state.SkipWithError(qPrintable(strError));
            break;
        }
        Settings(strFile, QSettings::IniFormat)
            .setValue(QStringLiteral("ConfigItem500/Title"), QStringLiteral("Renamed"));
        QElapsedTimer timer;
        timer.start();
        const bool bSaved = pStore->save(&strError);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (!bSaved)
            state.SkipWithError(qPrintable(strError));
    }
}

// Writing the same bytes atomically: the floor of a save of that file.
void BM_AtomicWrite50MBReference(benchmark::State &state)
{
    QTemporaryDir dir;
    const QByteArray baProject = handWrittenProject(1000, 50 * 1000 * 1000);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QSaveFile file(dir.filePath(QStringLiteral("big.nvp")));
        const bool bWritten = file.open(QIODevice::WriteOnly) && file.write(baProject) == baProject.size()
            && file.flush() && ::fsync(file.handle()) == 0 && file.commit();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (!bWritten)
            state.SkipWithError("cannot write the file");
    }
}

} // namespace

BENCHMARK(BM_DaemonStopOneItemReference)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DaemonStop1000Items)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DaemonStop10000Items)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DaemonStop10000ItemsAtOnePoint)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DaemonStop50MB)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConfigParserRead10000ItemsReference)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConfigParserRead50MBReference)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveOneChange50MB)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AtomicWrite50MBReference)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

NORVEX_BENCHMARK_MAIN()
