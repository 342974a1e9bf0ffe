// Compute-heavy script code in a Norvex Script beside a plain QJSEngine of the same Qt:
// a table-driven CRC-32 over 2 MiB and a tight arithmetic loop of 1.2e7 steps. The
// Script runs them as a script message naming the function (an entry under its
// watchdog, as any call of the host); the plain engine calls the same function of the
// same text. Each round makes both anew and times, on each side, the first call (the
// engine's interpreter) and then the median of a few passes after the engine had the
// calls it wants before it compiles a function; which side goes first alternates from
// round to round. Printed: medians over the rounds of the wall time and of the
// process's CPU time per pass, and the ratios ours / plain of both (median of the
// rounds' ratios, their range; on a loaded machine the CPU time is the steadier). A
// pass the watchdog ended is counted as "Runtime timeout".
//
// Usage: bench_scriptcompute. NORVEX_BENCH_ROUNDS rounds, 5 when unset.
#include "script/script.h"
#include "script/scriptkeys.h"

#include "benchmain.h"
#include "rounds.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJSEngine>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sys/resource.h>

namespace {

constexpr int kWarmCalls = 3;
constexpr int kPasses = 5;

// Globals are looked up by name on every use: the loops work on locals.
const char *s_pszScript = "var crcTable = (function () {\n"
                          "    var t = new Int32Array(256);\n"
                          "    for (var n = 0; n < 256; n++) {\n"
                          "        var c = n;\n"
                          "        for (var k = 0; k < 8; k++)\n"
                          "            c = (c & 1) ? (0xEDB88320 ^ (c >>> 1)) : (c >>> 1);\n"
                          "        t[n] = c;\n"
                          "    }\n"
                          "    return t;\n"
                          "})();\n"
                          "var data = null;\n"
                          "function useData(buffer) {\n"
                          "    data = new Uint8Array(buffer);\n"
                          "}\n"
                          "var result = 0;\n"
                          "function crc32() {\n"
                          "    var t = crcTable, d = data, n = d.length, c = -1;\n"
                          "    for (var i = 0; i < n; i++)\n"
                          "        c = t[(c ^ d[i]) & 0xff] ^ (c >>> 8);\n"
                          "    result = (c ^ -1) >>> 0;\n"
                          "}\n"
                          "function arithmetic() {\n"
                          "    var s = 0;\n"
                          "    for (var i = 0; i < 12000000; i++)\n"
                          "        s = (s + i * 7) % 1000003;\n"
                          "    result = s;\n"
                          "}\n";

// The 2 MiB the CRC runs over, handed to both engines before they are timed.
QByteArray crcData()
{
    QByteArray ba(2 * 1024 * 1024, Qt::Uninitialized);
    for (int i = 0; i < ba.size(); ++i)
        ba[i] = char((i * 31 + (i >> 8)) & 0xff);
    return ba;
}

// Hands the data to the script's useData, outside any timed entry.
void useData(QJSEngine &engine)
{
    engine.globalObject().property(QStringLiteral("useData")).call({engine.toScriptValue(crcData())});
}

struct Work
{
    const char *pszName;
    const char *pszFunction;
    double dExpected;
};

quint32 crc32Of(const QByteArray &ba)
{
    quint32 table[256];
    for (quint32 n = 0; n < 256; ++n) {
        quint32 c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        table[n] = c;
    }
    quint32 c = 0xffffffffu;
    for (const char ch : ba)
        c = table[(c ^ quint8(ch)) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

double expectedCrc()
{
    return double(crc32Of(crcData()));
}

double expectedSum()
{
    qint64 iSum = 0;
    for (qint64 i = 0; i < 12000000; ++i)
        iSum = (iSum + i * 7) % 1000003;
    return double(iSum);
}

double cpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// One timed pass: wall and CPU milliseconds, and whether it gave the right result.
struct Pass
{
    double dWallMs = 0;
    double dCpuMs = 0;
    bool bRight = false;
};

// One side: runs a function of the script text by name and reads its result.
class Side
{
public:
    virtual ~Side() = default;
    virtual bool run(const char *pszFunction) = 0;
    virtual double result() = 0;

    Pass pass(const Work &work)
    {
        QElapsedTimer clock;
        const double dCpu = cpuMs();
        clock.start();
        const bool bRan = run(work.pszFunction);
        Pass p;
        p.dWallMs = clock.nsecsElapsed() / 1e6;
        p.dCpuMs = cpuMs() - dCpu;
        p.bRight = bRan && result() == work.dExpected;
        return p;
    }
};

class PlainSide final : public Side
{
public:
    PlainSide()
    {
        m_engine.evaluate(QString::fromUtf8(s_pszScript));
        useData(m_engine);
    }
    bool run(const char *pszFunction) override
    {
        return !m_engine.globalObject().property(QLatin1String(pszFunction)).call().isError();
    }
    double result() override { return m_engine.globalObject().property(QStringLiteral("result")).toNumber(); }

private:
    QJSEngine m_engine;
};

class ScriptSide final : public Side
{
public:
    explicit ScriptSide(const QTemporaryDir &dir)
        : m_script(nullptr, nullptr)
    {
        const QString strProject = dir.filePath(QStringLiteral("bench.nvp"));
        {
            QSettings settings(strProject, QSettings::IniFormat);
            settings.setValue(QStringLiteral("SimObject1/FileName"), QStringLiteral("bench.js"));
        }
        QFile file(dir.filePath(QStringLiteral("bench.js")));
        if (file.open(QIODevice::WriteOnly))
            file.write(s_pszScript);
        file.close();
        QObject::connect(&m_script, &Script::command, [this](const Message &m) {
            if (m.m_strMetadata == ScriptKeys::MetaTraceDoNotCut)
                ++m_nErrors;
        });
        m_script.readSettings(strProject, QStringLiteral("SimObject1"), dir.path());
        m_bLoaded = m_script.load(nullptr, QString());
        if (m_bLoaded)
            useData(*m_script.engine());
    }
    bool loaded() const { return m_bLoaded; }
    QString loadError() const { return m_script.loadError(); }
    bool run(const char *pszFunction) override
    {
        const int nErrors = m_nErrors;
        m_script.processMessage(Message(QStringLiteral("bench"), QString(), QDateTime::currentDateTime(),
                                        QLatin1String(pszFunction), QStringLiteral("script")));
        return m_nErrors == nErrors;
    }
    double result() override { return m_script.engine()->globalObject().property(QStringLiteral("result")).toNumber(); }

private:
    Script m_script;
    int m_nErrors = 0;
    bool m_bLoaded = false;
};

struct Figures
{
    QList<double> lWall;
    QList<double> lCpu;
    int nWrong = 0;
};

// The first call and the median of the warm passes of one work on one side.
void measure(Side &side, const Work &work, Figures &first, Figures &warm)
{
    const Pass p = side.pass(work);
    first.lWall.append(p.dWallMs);
    first.lCpu.append(p.dCpuMs);
    first.nWrong += p.bRight ? 0 : 1;
    for (int i = 1; i < kWarmCalls; ++i)
        side.pass(work);
    QList<double> lWall;
    QList<double> lCpu;
    for (int i = 0; i < kPasses; ++i) {
        const Pass w = side.pass(work);
        lWall.append(w.dWallMs);
        lCpu.append(w.dCpuMs);
        warm.nWrong += w.bRight ? 0 : 1;
    }
    warm.lWall.append(median(lWall));
    warm.lCpu.append(median(lCpu));
}

QString figure(double d)
{
    return QString::number(d, 'f', 1);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    muteTraces();
    const int iRounds = benchRounds();
    const QList<Work> lWork{{"CRC-32 over 2 MiB", "crc32", expectedCrc()},
                            {"arithmetic loop, 1.2e7 steps", "arithmetic", expectedSum()}};
    // Per work: first call and warm, ours and plain.
    QList<Figures> lOursFirst(lWork.size()), lOursWarm(lWork.size()), lPlainFirst(lWork.size()),
        lPlainWarm(lWork.size());
    const double dLoadStart = loadNow();
    for (int iRound = 0; iRound < iRounds; ++iRound) {
        QTemporaryDir dir;
        ScriptSide ours(dir);
        PlainSide plain;
        if (!ours.loaded()) {
            std::fprintf(stderr, "the script does not load: %s\n", qPrintable(ours.loadError()));
            return 1;
        }
        for (qsizetype i = 0; i < lWork.size(); ++i) {
            const std::function<void()> fnOurs = [&]() { measure(ours, lWork.at(i), lOursFirst[i], lOursWarm[i]); };
            const std::function<void()> fnPlain = [&]() { measure(plain, lWork.at(i), lPlainFirst[i], lPlainWarm[i]); };
            if ((iRound + i) % 2 == 0) {
                fnOurs();
                fnPlain();
            } else {
                fnPlain();
                fnOurs();
            }
            std::fprintf(stderr, "round %d %s: ours first %.1f warm %.1f ms, plain first %.1f warm %.1f ms\n",
                         iRound + 1, lWork.at(i).pszName, lOursFirst[i].lWall.last(), lOursWarm[i].lWall.last(),
                         lPlainFirst[i].lWall.last(), lPlainWarm[i].lWall.last());
        }
    }
    QTextStream out(stdout);
    out << "Medians of " << iRounds << " interleaved rounds; per pass, wall ms and process CPU ms. "
        << "Qt " << qVersion() << ", " << QThread::idealThreadCount() << " CPUs, load average " << figure(dLoadStart)
        << " to " << figure(loadNow()) << ".\n\n";
    out << "| work | Norvex Script ms (CPU) | plain QJSEngine ms (CPU) | ours / plain, wall (min-max) | ours / plain, "
           "CPU (min-max) |\n";
    out << "| --- | --- | --- | --- | --- |\n";
    // The median of the rounds' ratios, and their range.
    const auto ratio = [](const QList<double> &lOurs, const QList<double> &lPlain) -> QString {
        QList<double> lRatio;
        for (qsizetype i = 0; i < lOurs.size() && i < lPlain.size(); ++i)
            lRatio.append(lOurs.at(i) / lPlain.at(i));
        return QString::number(median(lRatio), 'f', 2) + " ("
            + QString::number(*std::min_element(lRatio.cbegin(), lRatio.cend()), 'f', 2) + "-"
            + QString::number(*std::max_element(lRatio.cbegin(), lRatio.cend()), 'f', 2) + ")";
    };
    const auto row = [&out, &ratio](const QString &strName, const Figures &ours, const Figures &plain) {
        const auto side = [](const Figures &f) {
            QString str = figure(median(f.lWall)) + " (" + figure(median(f.lCpu)) + ")";
            if (f.nWrong > 0)
                str += QStringLiteral(", %1 ended by \"Runtime timeout\" or wrong").arg(f.nWrong);
            return str;
        };
        out << "| " << strName << " | " << side(ours) << " | " << side(plain) << " | " << ratio(ours.lWall, plain.lWall)
            << " | " << ratio(ours.lCpu, plain.lCpu) << " |\n";
    };
    for (qsizetype i = 0; i < lWork.size(); ++i) {
        row(QString::fromUtf8(lWork.at(i).pszName) + ", first call", lOursFirst.at(i), lPlainFirst.at(i));
        row(QString::fromUtf8(lWork.at(i).pszName) + ", warm", lOursWarm.at(i), lPlainWarm.at(i));
    }
    return 0;
}
