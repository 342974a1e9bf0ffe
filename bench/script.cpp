// Messages per second through a script's "processMessage" as the host dispatches them
// (watchdog bracketing, callback search, argument texts, error check), with 0, 10 and
// 100 callback registrations whose patterns do not match, so that every message is
// searched against all of them and then reaches "processMessage". Beside it, in the
// same run, the bare reference: QJSValue::call of the same function with the same
// four arguments in a plain loop, formatting each message's time as the host does.
// The messages are one millisecond apart, so neither side reuses a time text.
// Rates are per wall-clock second, so the work the watchdog thread does for every
// entry counts.
//
// The echo pair: a "processMessage" that hands every payload on with so.sendMessage,
// through the host (each sent message is a Message with its time stamp, counted as
// it leaves), beside the same function called bare with an "so" whose sendMessage
// only counts.
#include "script/script.h"
#include "script/scriptkeys.h"

#include "benchmain.h"

#include <QFile>
#include <QJSEngine>
#include <QSettings>
#include <QTemporaryDir>

namespace {

constexpr int kMessages = 100000;

const char *s_pszScript = "var count = 0;\n"
                          "function processMessage(time, source, payload, metadata) {\n"
                          "    count += payload.length > 0 ? 1 : 0;\n"
                          "    return true;\n"
                          "}\n";

const char *s_pszEcho = "function processMessage(time, source, payload, metadata) {\n"
                        "    so.sendMessage(payload + \"\\n\");\n"
                        "    return true;\n"
                        "}\n";

// One message per millisecond, as real traffic: every message has its own time
// stamp, so no time text is the one before.
QList<Message> messages()
{
    QList<Message> l;
    l.reserve(kMessages);
    const QDateTime t = QDateTime::currentDateTime();
    for (int i = 0; i < kMessages; ++i)
        l.append(Message(QStringLiteral("dev"), QString(), t.addMSecs(i),
                         QStringLiteral("%1 CAN frame speed=120").arg(i), QStringLiteral("rx")));
    return l;
}

// The time argument as the host writes it.
QString timeText(const Message &msg)
{
    return msg.m_tTimestamp.toString(ScriptKeys::TimestampFormat);
}

// Writes the script beside a project naming it and loads it into the host.
bool loadScript(Script &script, const QTemporaryDir &dir, const char *pszScript, benchmark::State &state)
{
    const QString strProject = dir.filePath(QStringLiteral("bench.nvp"));
    {
        QSettings settings(strProject, QSettings::IniFormat);
        settings.setValue(QStringLiteral("SimObject1/FileName"), QStringLiteral("bench.js"));
    }
    QFile file(dir.filePath(QStringLiteral("bench.js")));
    if (!file.open(QIODevice::WriteOnly) || file.write(pszScript) < 0) {
        state.SkipWithError("cannot write the script");
        return false;
    }
    file.close();
    script.readSettings(strProject, QStringLiteral("SimObject1"), dir.path());
    if (!script.load(nullptr, QString())) {
        state.SkipWithError("script does not load");
        return false;
    }
    return true;
}

void BM_ProcessMessage(benchmark::State &state)
{
    QTemporaryDir dir;
    Script script(nullptr, nullptr);
    if (!loadScript(script, dir, s_pszScript, state))
        return;
    for (int i = 0; i < state.range(0); ++i)
        script.setCallback(QStringLiteral("nomatch%1").arg(i), QStringLiteral("rx"), QStringLiteral("never"));
    const QList<Message> lMessages = messages();
    qint64 nHandled = 0;
    for (auto _ : state) {
        for (const Message &msg : lMessages)
            nHandled += script.processMessage(msg) ? 1 : 0;
    }
    state.counters["msgs/s"] = benchmark::Counter(double(kMessages) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["handled"] = double(nHandled) / double(state.iterations());
}

void BM_BareCallReference(benchmark::State &state)
{
    QJSEngine engine;
    engine.evaluate(QString::fromUtf8(s_pszScript));
    const QJSValue fn = engine.globalObject().property(QStringLiteral("processMessage"));
    const QList<Message> lMessages = messages();
    qint64 nHandled = 0;
    for (auto _ : state) {
        for (const Message &msg : lMessages) {
            const QJSValue result = fn.call({timeText(msg), msg.m_strSource, msg.m_strPayload, msg.m_strMetadata});
            nHandled += result.toBool() ? 1 : 0;
        }
    }
    state.counters["msgs/s"] = benchmark::Counter(double(kMessages) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["handled"] = double(nHandled) / double(state.iterations());
}

void BM_EchoMessage(benchmark::State &state)
{
    QTemporaryDir dir;
    Script script(nullptr, nullptr);
    if (!loadScript(script, dir, s_pszEcho, state))
        return;
    qint64 nSent = 0;
    QObject::connect(&script, &Script::message, [&nSent](const Message &) { ++nSent; });
    const QList<Message> lMessages = messages();
    for (auto _ : state) {
        for (const Message &msg : lMessages)
            script.processMessage(msg);
    }
    state.counters["msgs/s"] = benchmark::Counter(double(kMessages) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["sent"] = double(nSent) / double(state.iterations());
}

// The "so" of the bare echo: counts what the script sends.
class CountingSender : public QObject
{
    Q_OBJECT
public:
    qint64 m_nSent = 0;
public Q_SLOTS:
    void sendMessage(QString strPayload) { m_nSent += strPayload.isEmpty() ? 0 : 1; }
};

void BM_BareEchoReference(benchmark::State &state)
{
    QJSEngine engine;
    CountingSender sender;
    engine.globalObject().setProperty(QStringLiteral("so"), engine.newQObject(&sender));
    engine.evaluate(QString::fromUtf8(s_pszEcho));
    const QJSValue fn = engine.globalObject().property(QStringLiteral("processMessage"));
    const QList<Message> lMessages = messages();
    for (auto _ : state) {
        for (const Message &msg : lMessages)
            fn.call({timeText(msg), msg.m_strSource, msg.m_strPayload, msg.m_strMetadata});
    }
    state.counters["msgs/s"] = benchmark::Counter(double(kMessages) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["sent"] = double(sender.m_nSent) / double(state.iterations());
}

} // namespace

BENCHMARK(BM_BareEchoReference)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EchoMessage)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareCallReference)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessMessage)->Arg(0)->Arg(10)->Arg(100)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

NORVEX_BENCHMARK_MAIN()

#include "script.moc"
