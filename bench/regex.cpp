// Filter and editor throughput over 1M synthetic lines: a filter with 10 expressions
// (OR-wired pass-through) and an editor with 10 search-and-replace pairs, each line
// carried as a Message the way the items receive it. Beside them, in the same run,
// grep -E -c with the same 10 expressions and sed -E with the same 10 pairs on the
// same lines written to a file.
#include "core/message.h"
#include "regex/regexpfilter.h"
#include "regex/regexprewriter.h"

#include "benchmain.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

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

QList<Message> messages()
{
    QList<Message> l;
    l.reserve(kLines);
    const QDateTime t = QDateTime::currentDateTime();
    for (const QString &strLine : lines())
        l.append(Message(QStringLiteral("dev"), QString(), t, strLine, QString()));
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

void BM_Filter(benchmark::State &state)
{
    const QList<Message> lMessages = messages();
    const RegExpFilter filter = makeFilter();
    qint64 nPassed = 0;
    for (auto _ : state) {
        nPassed = 0;
        for (const Message &m : lMessages) {
            const Message copy(m);
            if (filter.accepts(copy.m_strPayload, copy.m_strMetadata))
                ++nPassed;
        }
    }
    state.counters["msgs/s"] = benchmark::Counter(double(kLines) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["passed"] = double(nPassed);
}

void BM_Editor(benchmark::State &state)
{
    const QList<Message> lMessages = messages();
    const RegExpRewriter rewriter = makeRewriter();
    for (auto _ : state) {
        for (const Message &m : lMessages) {
            Message copy(m);
            copy.m_strPayload = rewriter.apply(copy.m_strPayload);
            benchmark::DoNotOptimize(copy.m_strPayload);
        }
    }
    state.counters["msgs/s"] = benchmark::Counter(double(kLines) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_FilterThenEditor(benchmark::State &state)
{
    const QList<Message> lMessages = messages();
    const RegExpFilter filter = makeFilter();
    const RegExpRewriter rewriter = makeRewriter();
    for (auto _ : state) {
        for (const Message &m : lMessages) {
            Message copy(m);
            if (!filter.accepts(copy.m_strPayload, copy.m_strMetadata))
                continue;
            copy.m_strPayload = rewriter.apply(copy.m_strPayload);
            benchmark::DoNotOptimize(copy.m_strPayload);
        }
    }
    state.counters["msgs/s"] = benchmark::Counter(double(kLines) * state.iterations(), benchmark::Counter::kIsRate);
}

// Runs a program over the lines file; the time is the program's wall time.
void runTool(benchmark::State &state, const QString &strProgram, const QStringList &lArguments)
{
    const QString strFile = linesFile();
    QByteArray baOut;
    for (auto _ : state) {
        QProcess process;
        process.setStandardOutputFile(strProgram == QLatin1String("sed") ? QStringLiteral("/dev/null") : QString());
        QElapsedTimer timer;
        timer.start();
        process.start(strProgram, lArguments + QStringList{strFile});
        process.waitForFinished(-1);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (process.exitStatus() != QProcess::NormalExit) {
            state.SkipWithError("tool failed");
            return;
        }
        baOut = process.readAllStandardOutput().trimmed();
    }
    state.counters["msgs/s"] = benchmark::Counter(double(kLines) * state.iterations(), benchmark::Counter::kIsRate);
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

BENCHMARK(BM_Filter)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrepReference)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Editor)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SedReference)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterThenEditor)->Iterations(2)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
