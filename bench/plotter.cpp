// Redraw of the plotter window with 100,000 points per graph against its
// 333 ms refresh period; the same redraw with 1,000 points per graph is the
// reference.

#include "benchmain.h"

#include "configview/childwindowconfigviewer.h"
#include "configview/configitem.h"
#include "configview/project.h"
#include "configview/subwindow.h"
#include "core/settings.h"
#include "viewers/childwindowplotter.h"
#include "viewers/registerviewers.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cmath>

namespace {

constexpr int Graphs = 3;

// Writes a one-item project to a temporary file, loads it through Project, then adds the points
// straight to the graphs, so that only the redraw is timed and no message parsing takes part.
void BM_PlotterRedraw(benchmark::State &state)
{
    const int iPoints = int(state.range(0));
    QTemporaryDir dir;
    const QString strFile = dir.filePath(QStringLiteral("plot.nvp"));
    {
        // The enclosing block ends this object's life before Project opens the same path.
        Settings settings(strFile, QSettings::IniFormat);
        settings.setValue("ConfigItem1/ItemType", "PlotterObject");
        settings.setValue("ConfigItem1/Title", "Plot");
        settings.setValue("ConfigItem1/ItemName", "PlotterObject1");
        settings.beginGroup(QStringLiteral("PlotterObject1"));
        settings.setValue("XRangeMin", 0);
        // Points lie 0.01 apart, so the range spans them all: 1,000 points give 0 to 10 with the
        // last at 9.99, 100,000 give 0 to 1000.
        settings.setValue("XRangeMax", iPoints / 100);
        for (int i = 0; i < Graphs; ++i) {
            const QString strN = QString::number(i);
            settings.setValue("VariableName" + strN, QString("v" + strN));
            settings.setValue("VariableDelimiter" + strN, ";");
            settings.setValue("VariableExpression" + strN, QString("v" + strN + "=(\\S+)"));
            settings.setValue("VariableColor" + strN, QColor::fromHsv(i * 100, 255, 200));
            // The curves stay within -1.2 and 1.2, inside these limits.
            settings.setValue("VariableYRangeMin" + strN, -2);
            settings.setValue("VariableYRangeMax" + strN, 2);
            settings.setValue("VariableYRangeDyn" + strN, true);
        }
        settings.endGroup();
    }
    // Declared after dir, so it is destroyed first, while its file still exists.
    Project project(strFile, nullptr, nullptr);
    project.openConfigViewer(nullptr);
    project.readSettings();
    project.connectConfigViewer();
    project.startDevice();
    // The file defines a single item, so the first one is the plotter.
    auto *pWindow = qobject_cast<ChildWindowPlotter *>(
        project.getConfigViewer()->m_lConfigItems.first()->getChildWindow());
    // A fixed size gives both point counts the same area to paint.
    pWindow->getSubWindow()->resize(1280, 720);
    pWindow->getSubWindow()->show();
    // Noisy curves, so that every pixel column holds many distinct values.
    for (int iGraph = 0; iGraph < Graphs; ++iGraph) {
        QCPGraph *pGraph = pWindow->plot()->graph(iGraph);
        for (int i = 0; i < iPoints; ++i)
            pGraph->addData(i / 100.0, std::sin(i / (50.0 + 30 * iGraph)) + 0.2 * std::sin(i * 7.3));
    }
    double dWorstMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        pWindow->slotActualize();
        // An immediate refresh repaints before returning; a queued one would leave the painting
        // outside the timer.
        pWindow->plot()->replot(QCustomPlot::rpImmediateRefresh);
        const double dMs = timer.nsecsElapsed() / 1e6;
        dWorstMs = qMax(dWorstMs, dMs);
        // The library expects seconds: 12 ms is passed as 0.012.
        state.SetIterationTime(dMs / 1000.0);
    }
    state.counters["points per graph"] = benchmark::Counter(iPoints);
    state.counters["worst ms"] = benchmark::Counter(dWorstMs);
    state.counters["budget ms"] = benchmark::Counter(333);
    project.stopDevice();
    project.disconnectConfigViewer();
}

} // namespace

// With ten fixed iterations, "worst ms" is the slowest of ten redraws for each point count.
BENCHMARK(BM_PlotterRedraw)->Arg(1000)->Arg(100000)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // Must precede QApplication, which picks its platform plugin when constructed.
    offscreenUnlessSet();
    QApplication app(argc, argv);
    muteTraces();
    registerViewers();
    return runBenchmarks(argc, argv);
}
