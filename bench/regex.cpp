// Filter and editor throughput over 1M synthetic lines: a filter with 10 expressions
// (OR-wired pass-through) and an editor with 10 search-and-replace pairs. Both sides
// read the same file and are timed on the wall clock from the first byte read to
// the last result: ours reads it, cuts it into lines, carries each as a Message the
// way the items receive it and counts (filter) or writes the rewritten lines to
// /dev/null (editor); beside them, in the same run, grep -E -c with the same 10
// expressions and sed -E with the same 10 pairs, each counted from its process
// start to its end.
#include "core/message.h"
#include "regex/regexpfilter.h"
#include "regex/regexprewriter.h"

#include "benchmain.h"
#include "linefile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringView>
#include <QTemporaryDir>

#include <cstring>

namespace {

constexpr int kLines = 1000000;

// Written so that PCRE (ours) and POSIX ERE (grep, sed) read them alike.
const QStringList s_lExpressions{
    "ERROR",        "WARN[0-9]",       "timeout after [0-9]+ ms", "id=0x[0-9A-F]{3}", "(door|window) open",
    "speed=1[0-9]{2}", "^[0-9]+ CAN",  "crc=BAD",                  "node(7|8|9)",      "temp=-[0-9]+"};
const QStringList s_lPairs{
    "ERROR",           "E",      "WARN([0-9])",     "W\\1",        "id=0x([0-9A-F]+)", "ID:\\1",
    "(door|window) open", "\\1+", "speed=([0-9]+)",  "v=\\1",       "node([0-9])",       "N\\1",
    "  +",             " ",      "temp=(-?[0-9]+)", "t=\\1",       "crc=BAD",           "crc!",
    "ok$",             "OK"};

const QStringList &lines()
{
    static const QStringList l = []() {
        const char *words[] = {"door open", "window closed", "speed=120", "temp=-4", "ok", "node8 up",
                               "id=0x1A3", "WARN3 low", "crc=BAD", "idle"};
        QStringList lLines;
        lLines.reserve(kLines);
        for (int i = 0; i < kLines; ++i) {
            lLines.append(QStringLiteral("%1 %2 frame %3 %4  %5")
                              .arg(i)
                              .arg(i % 7 == 0 ? "CAN" : "LIN")
                              .arg(i % 1000)
                              .arg(words[i % 10])
                              .arg(i % 13 == 0 ? "ERROR timeout after 50 ms" : "ok"));
        }
        return lLines;
    }();
    return l;
}

RegExpFilter makeFilter()
{
    RegExpFilter filter;
    filter.setExpressions(s_lExpressions);
    return filter;
}

RegExpRewriter makeRewriter()
{
    RegExpRewriter rewriter;
    for (int i = 0; i + 1 < s_lPairs.size(); i += 2)
        rewriter.appendPair(s_lPairs.at(i), s_lPairs.at(i + 1));
    return rewriter;
}

const QString &linesFile()
{
    static QTemporaryDir dir;
    static const QString strPath = [&]() {
        const QString p = dir.filePath(QStringLiteral("lines.txt"));
        QFile file(p);
        if (file.open(QIODevice::WriteOnly))
            file.write(lines().join(QLatin1Char('\n')).toLatin1() + '\n');
        return p;
    }();
    return strPath;
}

// Reads the lines file and hands fnLine each line as a Message the way a device
// item delivers it (text payload without its line feed); the wall time of the
// whole pass is the iteration's time, added to dSeconds.
template <class F>
void readLines(benchmark::State &state, double &dSeconds, F fnLine)
{
    QElapsedTimer timer;
    timer.start();
    QFile file(linesFile());
    if (!file.open(QIODevice::ReadOnly)) {
        state.SkipWithError("lines file not readable");
        return;
    }
    const QByteArray baAll = file.readAll();
    const QDateTime t = QDateTime::currentDateTime();
    const char *p = baAll.constData();
    const char *pEnd = p + baAll.size();
    while (p < pEnd) {
        const char *pLf = static_cast<const char *>(std::memchr(p, '\n', size_t(pEnd - p)));
        const char *pLineEnd = pLf ? pLf : pEnd;
        const Message m(QStringLiteral("dev"), QString(), t, QString::fromUtf8(p, pLineEnd - p), QString());
        fnLine(m);
        p = pLineEnd + 1;
    }
    const double dPass = double(timer.nsecsElapsed()) / 1e9;
    state.SetIterationTime(dPass);
    dSeconds += dPass;
}

// Lines per wall second over the timed passes.
void reportRate(benchmark::State &state, double dSeconds)
{
    state.counters["msgs/s"] = benchmark::Counter(dSeconds > 0 ? double(kLines) * state.iterations() / dSeconds : 0.0);
}

void BM_Filter(benchmark::State &state)
{
    linesFile();
    const RegExpFilter filter = makeFilter();
    qint64 nPassed = 0;
    double dSeconds = 0;
    for (auto _ : state) {
        nPassed = 0;
        readLines(state, dSeconds, [&](const Message &m) {
            if (filter.accepts(m.m_strPayload, m.m_strMetadata))
                ++nPassed;
        });
    }
    reportRate(state, dSeconds);
    state.counters["passed"] = double(nPassed);
}

void BM_Editor(benchmark::State &state)
{
    linesFile();
    const RegExpRewriter rewriter = makeRewriter();
    double dSeconds = 0;
    for (auto _ : state) {
        LineFile sink(QStringLiteral("/dev/null"));
        readLines(state, dSeconds, [&](const Message &m) {
            Message copy(m);
            copy.m_strPayload = rewriter.apply(copy.m_strPayload);
            sink.write(copy.m_strPayload);
        });
        sink.flush();
    }
    reportRate(state, dSeconds);
}

void BM_FilterThenEditor(benchmark::State &state)
{
    linesFile();
    const RegExpFilter filter = makeFilter();
    const RegExpRewriter rewriter = makeRewriter();
    double dSeconds = 0;
    for (auto _ : state) {
        LineFile sink(QStringLiteral("/dev/null"));
        readLines(state, dSeconds, [&](const Message &m) {
            if (!filter.accepts(m.m_strPayload, m.m_strMetadata))
                return;
            Message copy(m);
            copy.m_strPayload = rewriter.apply(copy.m_strPayload);
            sink.write(copy.m_strPayload);
        });
        sink.flush();
    }
    reportRate(state, dSeconds);
}

// Runs a program over the lines file; the time is the program's wall time from
// its start to its end.
void runTool(benchmark::State &state, const QString &strProgram, const QStringList &lArguments)
{
    const QString strFile = linesFile();
    QByteArray baOut;
    double dSeconds = 0;
    for (auto _ : state) {
        QProcess process;
        process.setStandardOutputFile(strProgram == QLatin1String("sed") ? QStringLiteral("/dev/null") : QString());
        QElapsedTimer timer;
        timer.start();
        process.start(strProgram, lArguments + QStringList{strFile});
        process.waitForFinished(-1);
        const double dRun = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(dRun);
        dSeconds += dRun;
        if (process.exitStatus() != QProcess::NormalExit) {
            state.SkipWithError("tool failed");
            return;
        }
        baOut = process.readAllStandardOutput().trimmed();
    }
    reportRate(state, dSeconds);
    if (!baOut.isEmpty())
        state.counters["passed"] = baOut.toDouble();
}

void BM_GrepReference(benchmark::State &state)
{
    QStringList lArguments{QStringLiteral("-E"), QStringLiteral("-c")};
    for (const QString &strExpression : s_lExpressions)
        lArguments << QStringLiteral("-e") << strExpression;
    runTool(state, QStringLiteral("grep"), lArguments);
}

void BM_SedReference(benchmark::State &state)
{
    QStringList lArguments{QStringLiteral("-E")};
    for (int i = 0; i + 1 < s_lPairs.size(); i += 2) {
        QString strFrom = s_lPairs.at(i);
        QString strTo = s_lPairs.at(i + 1);
        lArguments << QStringLiteral("-e")
                   << QStringLiteral("s/%1/%2/g").arg(strFrom.replace('/', "\\/"), strTo.replace('/', "\\/"));
    }
    runTool(state, QStringLiteral("sed"), lArguments);
}

} // namespace

BENCHMARK(BM_Filter)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrepReference)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Editor)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SedReference)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterThenEditor)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
