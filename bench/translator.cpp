// Translation throughput. A generated TolvanCom catalog of 100 FBlocks x 50 functions
// (Status of two parameters each) translating 100000 frames, beside a bare hash lookup of
// the same frame ids in the same run. A CAN database with one 8-signal message (Intel and
// Motorola, signed, scaled, a value table) decoding 100000 frames into the text the
// translator item writes (each signal's raw value bytes in hex), beside
// python3-canmatrix decoding the same frames into a text of each signal's raw value
// (translator_canmatrix.py; skipped when canmatrix is missing). The same
// for a catalogue of 50 messages of 4 to 8 signals each (frames of every message,
// in random order), in memory; and end to end: the built program run as a daemon
// with a TCP client device, a translator item holding that catalogue and a log
// viewer writing the text into a file, 200,000 frames in as hexadecimal lines, beside
// canmatrix reading the same lines from the same kind of sender and writing its
// decoded text into a file. The end-to-end figures are wall time from the first byte
// the sender sent to the last line in the file, for both.
#include "translator/translator.h"
#include "translator/translatormessage.h"
#include "translator/translatortext.h"

#include "common/norvexprocess.h"

#include "benchmain.h"
#include "filefollower.h"
#include "loopbacksender.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>

namespace {

constexpr int kFBlocks = 100;
constexpr int kFunctions = 50;
constexpr int kFrames = 100000;
constexpr int kCanmatrixRounds = 1;

QTemporaryDir &tempDir()
{
    static QTemporaryDir dir;
    return dir;
}

QString writeFile(const QString &strName, const QByteArray &aContent)
{
    const QString strPath = tempDir().filePath(strName);
    QFile file(strPath);
    if (file.open(QIODevice::WriteOnly))
        file.write(aContent);
    return strPath;
}

// FBlock ids 1..100, function ids 0x100.., each with a Status of a word and an enum.
QByteArray catalog()
{
    QByteArray aXml = "<?xml version=\"1.0\"?>\n<FunctionCatalog>\n";
    for (int f = 1; f <= kFBlocks; ++f) {
        aXml += QStringLiteral("<FBlock Id=\"%1\" Name=\"Block%1\">\n").arg(f).toLatin1();
        for (int k = 0; k < kFunctions; ++k) {
            aXml += QStringLiteral("<Function Id=\"%1\" Name=\"Func%2\"><Parameters>"
                                   "<Parameter Name=\"Level\"><DataType><TUWord/></DataType></Parameter>"
                                   "<Parameter Name=\"Mode\"><DataType><TEnum/></DataType></Parameter>"
                                   "</Parameters><Property><Status><ParameterReference Name=\"Level\"/>"
                                   "<ParameterReference Name=\"Mode\"/></Status></Property></Function>\n")
                        .arg(0x100 + k)
                        .arg(k)
                        .toLatin1();
        }
        aXml += "</FBlock>\n";
    }
    return aXml + "</FunctionCatalog>\n";
}

// Type-3 frames of catalog functions: header, FBlock, function, op type Status, payload.
const QList<QByteArray> &catalogFrames()
{
    static const QList<QByteArray> lFrames = []() {
        QRandomGenerator random(7);
        QList<QByteArray> l;
        l.reserve(kFrames);
        for (int i = 0; i < kFrames; ++i) {
            QByteArray aFrame = QByteArray::fromHex("00000300010002000001");
            aFrame[7] = char(1 + random.bounded(kFBlocks));
            const int iFunction = 0x100 + random.bounded(kFunctions);
            aFrame.append(char(iFunction >> 8)).append(char(iFunction)).append(char(12));
            aFrame.append(char(random.bounded(256))).append(char(random.bounded(256))).append(char(random.bounded(4)));
            l.append(aFrame);
        }
        return l;
    }();
    return lFrames;
}

void BM_TolvanComTranslate(benchmark::State &state)
{
    Translator translator;
    if (!translator.openTolvanComXmlFile(writeFile(QStringLiteral("catalog.xml"), catalog()))) {
        state.SkipWithError("catalog not loaded");
        return;
    }
    const QList<QByteArray> &lFrames = catalogFrames();
    qint64 nTranslated = 0;
    for (auto _ : state) {
        nTranslated = 0;
        for (const QByteArray &aFrame : lFrames) {
            QString strText;
            int iPosition = 0;
            if (translator.translate(aFrame, strText, iPosition) > 0)
                ++nTranslated;
            benchmark::DoNotOptimize(strText);
        }
    }
    state.counters["frames/s"] = benchmark::Counter(double(kFrames) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["translated"] = double(nTranslated);
}

// The floor: cut the same id text from each frame and look it up in a hash of the keys.
void BM_BareHashLookup(benchmark::State &state)
{
    QHash<QString, int> hKeys;
    for (int f = 1; f <= kFBlocks; ++f) {
        for (int k = 0; k < kFunctions; ++k)
            hKeys.insert(QStringLiteral("%1").arg((quint32(f) << 24) | (quint32(0x100 + k) << 8) | 12u, 8, 16,
                                                  QLatin1Char('0')),
                         k);
    }
    const QList<QByteArray> &lFrames = catalogFrames();
    qint64 nFound = 0;
    for (auto _ : state) {
        nFound = 0;
        for (const QByteArray &aFrame : lFrames) {
            QString strId;
            appendHex(strId, aFrame.constData() + 7, 1, false);
            appendHex(strId, aFrame.constData() + 10, 3, false);
            if (hKeys.contains(strId))
                ++nFound;
        }
        benchmark::DoNotOptimize(nFound);
    }
    state.counters["frames/s"] = benchmark::Counter(double(kFrames) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["translated"] = double(nFound);
}

const char s_szDatabase[] =
    "BO_ 500 Powertrain: 8 ECU\n"
    " SG_ Rpm : 0|16@1+ (0.25,0) [0|16383.75] \"rpm\" X\n"
    " SG_ Temp : 16|8@1- (1,-40) [-168|87] \"degC\" X\n"
    " SG_ Torque : 31|12@0- (0.5,0) [-1024|1023.5] \"Nm\" X\n"
    " SG_ Gear : 32|3@1+ (1,0) [0|7] \"\" X\n"
    " SG_ Brake : 35|1@1+ (1,0) [0|1] \"\" X\n"
    " SG_ Pedal : 40|8@1+ (0.4,0) [0|102] \"%\" X\n"
    " SG_ Voltage : 55|12@0+ (0.01,0) [0|40.95] \"V\" X\n"
    " SG_ Counter : 56|4@1+ (1,0) [0|15] \"\" X\n"
    "\n"
    "VAL_ 500 Gear 0 \"Park\" 1 \"Reverse\" 2 \"Neutral\" 3 \"Drive\" 4 \"Sport\" ;\n";

const QList<QByteArray> &canPayloads()
{
    static const QList<QByteArray> lPayloads = []() {
        QRandomGenerator random(11);
        QList<QByteArray> l;
        l.reserve(kFrames);
        for (int i = 0; i < kFrames; ++i) {
            QByteArray aPayload(8, '\0');
            for (char &c : aPayload)
                c = char(random.bounded(256));
            l.append(aPayload);
        }
        return l;
    }();
    return lPayloads;
}

double s_dNorvexCanFramesPerSecond = 0;

void BM_DbcDecode(benchmark::State &state)
{
    Translator translator;
    if (!translator.openCanDbcFile(writeFile(QStringLiteral("powertrain.dbc"), s_szDatabase))) {
        state.SkipWithError("database not loaded");
        return;
    }
    QList<QByteArray> lFrames;
    for (const QByteArray &aPayload : canPayloads())
        lFrames.append(QByteArray::fromHex("000001f408") + aPayload);
    qint64 nTranslated = 0;
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        nTranslated = 0;
        for (const QByteArray &aFrame : lFrames) {
            QString strText;
            int iPosition = 0;
            if (translator.translate(aFrame, strText, iPosition) > 0)
                ++nTranslated;
            benchmark::DoNotOptimize(strText);
        }
    }
    s_dNorvexCanFramesPerSecond = double(kFrames) * state.iterations() / (double(timer.nsecsElapsed()) / 1e9);
    state.counters["frames/s"] = benchmark::Counter(double(kFrames) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["translated"] = double(nTranslated);
}

// python3-canmatrix decoding the same frames; its own timing of the decode loop.
void BM_CanmatrixReference(benchmark::State &state)
{
    QByteArray aFrames;
    for (const QByteArray &aPayload : canPayloads())
        aFrames += "500 " + aPayload.toHex() + '\n';
    const QString strDatabase = writeFile(QStringLiteral("powertrain.dbc"), s_szDatabase);
    const QString strFrames = writeFile(QStringLiteral("frames.txt"), aFrames);
    const QString strScript = QStringLiteral(NORVEX_SOURCE_DIR "/bench/translator_canmatrix.py");
    double dFramesPerSecond = 0;
    for (auto _ : state) {
        QProcess process;
        process.start(QStringLiteral("/usr/bin/python3"),
                      {strScript, strDatabase, strFrames, QString::number(kCanmatrixRounds)});
        process.waitForFinished(-1);
        const QList<QByteArray> lOut = process.readAllStandardOutput().trimmed().split(' ');
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 || lOut.size() < 2 ||
            lOut.at(0) != "frames_per_second") {
            state.SkipWithError(process.exitCode() == 2 ? "python3-canmatrix not installed" : "reference failed");
            return;
        }
        dFramesPerSecond = lOut.at(1).toDouble();
        state.SetIterationTime(double(kFrames) * kCanmatrixRounds / dFramesPerSecond);
    }
    state.counters["frames/s"] = dFramesPerSecond;
    if (s_dNorvexCanFramesPerSecond > 0 && dFramesPerSecond > 0)
        state.counters["norvex_x_faster"] = s_dNorvexCanFramesPerSecond / dFramesPerSecond;
}

constexpr int kCatalogMessages = 50;
constexpr int kRoadFrames = 200000;

// 50 messages, ids 0x100 + 7 * i, of 4 to 8 signals: Intel and Motorola, signed and
// unsigned, scaled, some with value tables.
QByteArray catalogDatabase()
{
    QByteArray aDbc;
    for (int m = 0; m < kCatalogMessages; ++m) {
        const int iId = 0x100 + 7 * m;
        aDbc += QStringLiteral("BO_ %1 Msg%2: 8 ECU%3\n").arg(iId).arg(m).arg(m % 5).toLatin1();
        const int iSignals = 4 + m % 5;
        const int iBits = 64 / iSignals;
        for (int k = 0; k < iSignals; ++k) {
            const bool bMotorola = (m + k) % 3 == 0;
            const bool bSigned = (m + k) % 4 == 1;
            const int iLength = qMin(iBits, 16);
            // A Motorola signal is given by its most significant bit.
            const int iStart = bMotorola ? k * iBits + 7 - (k * iBits) % 8 : k * iBits;
            aDbc += QStringLiteral(" SG_ Sig%1_%2 : %3|%4@%5%6 (%7,%8) [0|0] \"u%2\" X\n")
                        .arg(m)
                        .arg(k)
                        .arg(iStart)
                        .arg(iLength)
                        .arg(bMotorola ? 0 : 1)
                        .arg(bSigned ? '-' : '+')
                        .arg(k % 2 == 0 ? QStringLiteral("0.5") : QStringLiteral("1"))
                        .arg(k % 3 == 0 ? -40 : 0)
                        .toLatin1();
        }
        aDbc += "\n";
    }
    for (int m = 0; m < kCatalogMessages; m += 3)
        aDbc += QStringLiteral("VAL_ %1 Sig%2_1 0 \"Off\" 1 \"On\" 2 \"Error\" 3 \"Init\" ;\n")
                    .arg(0x100 + 7 * m)
                    .arg(m)
                    .toLatin1();
    return aDbc;
}

// (id, 8 payload bytes) of frames of the catalogue's messages in random order.
const QList<std::pair<int, QByteArray>> &catalogCanFrames()
{
    static const QList<std::pair<int, QByteArray>> lFrames = []() {
        QRandomGenerator random(13);
        QList<std::pair<int, QByteArray>> l;
        l.reserve(kRoadFrames);
        for (int i = 0; i < kRoadFrames; ++i) {
            QByteArray aPayload(8, '\0');
            for (char &c : aPayload)
                c = char(random.bounded(256));
            l.append({0x100 + 7 * int(random.bounded(kCatalogMessages)), aPayload});
        }
        return l;
    }();
    return lFrames;
}

double s_dNorvexCatalogFramesPerSecond = 0;

void BM_DbcCatalogDecode(benchmark::State &state)
{
    Translator translator;
    if (!translator.openCanDbcFile(writeFile(QStringLiteral("catalog.dbc"), catalogDatabase()))) {
        state.SkipWithError("database not loaded");
        return;
    }
    QList<QByteArray> lFrames;
    for (const auto &[iId, aPayload] : catalogCanFrames()) {
        QByteArray aFrame(4, '\0');
        qToBigEndian<quint32>(quint32(iId), aFrame.data());
        lFrames.append(aFrame + char(8) + aPayload);
    }
    qint64 nTranslated = 0;
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        nTranslated = 0;
        for (const QByteArray &aFrame : lFrames) {
            QString strText;
            int iPosition = 0;
            if (translator.translate(aFrame, strText, iPosition) > 0)
                ++nTranslated;
            benchmark::DoNotOptimize(strText);
        }
    }
    s_dNorvexCatalogFramesPerSecond = double(kRoadFrames) * state.iterations() / (double(timer.nsecsElapsed()) / 1e9);
    // Per wall second, as the reference is timed.
    state.counters["frames/s"] = benchmark::Counter(s_dNorvexCatalogFramesPerSecond);
    state.counters["translated"] = double(nTranslated);
}

// The frames as the sender serves them: "<id hex 8><length hex 2><payload hex>\n".
const QByteArray &roadLines()
{
    static const QByteArray ba = [] {
        QByteArray baAll;
        for (const auto &[iId, aPayload] : catalogCanFrames())
            baAll +=
                QByteArray::number(iId, 16).rightJustified(8, '0').toUpper() + "08" + aPayload.toHex().toUpper() + '\n';
        return baAll;
    }();
    return ba;
}

// Runs the canmatrix script; its output split at blanks, empty when it failed
// (bMissing tells when canmatrix is not installed).
QList<QByteArray> runCanmatrix(const QStringList &lArguments, bool &bMissing)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"),
                  QStringList{QStringLiteral(NORVEX_SOURCE_DIR "/bench/translator_canmatrix.py")} + lArguments);
    process.waitForFinished(600000);
    const QList<QByteArray> lOut = process.readAllStandardOutput().trimmed().split(' ');
    bMissing = process.exitCode() == 2;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 || lOut.size() < 2
        || lOut.at(0) != "frames_per_second")
        return {};
    return lOut;
}

// canmatrix decoding the same frames of the catalogue in memory; its own timing.
void BM_CanmatrixCatalogReference(benchmark::State &state)
{
    const QString strDatabase = writeFile(QStringLiteral("catalog.dbc"), catalogDatabase());
    QByteArray aFrames;
    for (const auto &[iId, aPayload] : catalogCanFrames())
        aFrames += QByteArray::number(iId) + ' ' + aPayload.toHex() + '\n';
    const QString strFrames = writeFile(QStringLiteral("catalogframes.txt"), aFrames);
    double dFramesPerSecond = 0;
    for (auto _ : state) {
        bool bMissing = false;
        const QList<QByteArray> lOut = runCanmatrix({strDatabase, strFrames, QStringLiteral("1")}, bMissing);
        if (lOut.isEmpty()) {
            state.SkipWithError(bMissing ? "python3-canmatrix not installed" : "reference failed");
            return;
        }
        dFramesPerSecond = lOut.at(1).toDouble();
        state.SetIterationTime(double(kRoadFrames) / dFramesPerSecond);
    }
    state.counters["frames/s"] = dFramesPerSecond;
    if (s_dNorvexCatalogFramesPerSecond > 0 && dFramesPerSecond > 0)
        state.counters["norvex_x_faster"] = s_dNorvexCatalogFramesPerSecond / dFramesPerSecond;
}

double s_dNorvexRoadFramesPerSecond = 0;

// The daemon: TCP client device (lines) -> translator item (the catalogue) -> log
// viewer writing the text into a file. From the first byte sent to the last line in
// the file.
void BM_DaemonTranslatorRoad(benchmark::State &state)
{
    const QByteArray &baLines = roadLines();
    for (auto _ : state) {
        NorvexProcess norvex;
        // The first byte goes 50 ms after the connection, on both sides.
        LoopbackSender sender(baLines, [] { return true; });
        const QMap<QString, QVariantMap> project{
            {"Project", {{"ProjectName", "translator"}}},
            {"ConfigItem1",
             {{"ItemType", "ComObject"}, {"Title", "Can"}, {"ItemName", "ComDevice1"}, {"TargetItem", "ConfigItem2"}}},
            {"ComDevice1",
             {{"DeviceType", "Socket"},
              {"DeviceName", "tcp-client"},
              {"Title", "Can"},
              {"Protocol", "Tcp"},
              {"Mode", "Client"},
              {"RemoteAddress", "127.0.0.1"},
              {"RemotePort", int(sender.port())},
              {"OpenMode", "ReadWrite"},
              {"Active", true},
              {"LineMode", true},
              {"LineDelimiterReceive", "\\n"}}},
            {"ConfigItem2",
             {{"ItemType", "TranslatorObject"},
              {"Title", "Translator"},
              {"ItemName", "TranslatorObject1"},
              {"TargetItem", "ConfigItem3"}}},
            {"TranslatorObject1", {{"CanFileName", "catalog.dbc"}}},
            {"ConfigItem3", {{"ItemType", "LogViewerObject"}, {"Title", "Log"}, {"ItemName", "LogViewer1"}}},
            {"LogViewer1", {{"WriteSynchronousToFile", true}, {"FileName", "out.log"}}}};
        // The echo of every line goes to a file, as a daemon's output usually does.
        norvex.process().setStandardOutputFile(norvex.filePath(QStringLiteral("echo.txt")));
        if (!norvex.isValid() || !norvex.writeFile(QStringLiteral("project/catalog.dbc"), catalogDatabase())
            || !norvex.writeIni(QStringLiteral("project/translator.nvp"), project)
            || !norvex.startProject(QStringLiteral("project/translator.nvp"))) {
            state.SkipWithError("norvex did not start");
            break;
        }
        FileFollower follower(norvex.filePath(QStringLiteral("project/out.log")));
        runEventsUntil([&] { return follower.lines() >= kRoadFrames || !norvex.isRunning(); }, 120000);
        const double dSeconds = follower.secondsSince(sender.firstSentNs());
        const qint64 iLines = follower.lines();
        norvex.stop();
        state.SetIterationTime(dSeconds > 0 ? dSeconds : 1e-9);
        s_dNorvexRoadFramesPerSecond = double(iLines) / dSeconds;
        state.counters["frames/s"] = benchmark::Counter(s_dNorvexRoadFramesPerSecond);
        // Every frame of the catalogue is translated: no line keeps the raw frame's annotation.
        const QByteArray baOut = norvex.fileContent(QStringLiteral("project/out.log"));
        if (iLines != kRoadFrames)
            state.SkipWithError("not every frame came out");
        else if (baOut.contains("canID="))
            state.SkipWithError("a frame was not translated");
    }
}

// canmatrix reading the same lines from the same kind of sender, decoding each and
// writing its signals as a line of text into a file; timed as the daemon is, from
// the first byte sent to the last line in the file.
void BM_CanmatrixRoadReference(benchmark::State &state)
{
    const QString strDatabase = writeFile(QStringLiteral("catalog.dbc"), catalogDatabase());
    const QByteArray &baLines = roadLines();
    double dFramesPerSecond = 0;
    for (auto _ : state) {
        // canmatrix connects once its database is loaded.
        LoopbackSender sender(baLines, [] { return true; });
        const QString strOut = tempDir().filePath(QStringLiteral("canmatrix.txt"));
        QFile::remove(strOut);
        QProcess process;
        process.start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral(NORVEX_SOURCE_DIR "/bench/translator_canmatrix.py"), QStringLiteral("--stream"),
                       strDatabase, QString::number(sender.port()), strOut});
        FileFollower follower(strOut);
        runEventsUntil([&] { return follower.lines() >= kRoadFrames || process.state() == QProcess::NotRunning; },
                       600000);
        process.waitForFinished(600000);
        follower.lines();
        const double dSeconds = follower.secondsSince(sender.firstSentNs());
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            state.SkipWithError(process.exitCode() == 2 ? "python3-canmatrix not installed" : "reference failed");
            return;
        }
        dFramesPerSecond = dSeconds > 0 ? double(follower.lines()) / dSeconds : 0;
        state.SetIterationTime(dSeconds > 0 ? dSeconds : 1e-9);
        if (follower.lines() != kRoadFrames)
            state.SkipWithError("not every frame came out");
    }
    state.counters["frames/s"] = dFramesPerSecond;
    if (s_dNorvexRoadFramesPerSecond > 0 && dFramesPerSecond > 0)
        state.counters["norvex_x_faster"] = s_dNorvexRoadFramesPerSecond / dFramesPerSecond;
}

} // namespace

BENCHMARK(BM_TolvanComTranslate)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareHashLookup)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DbcDecode)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CanmatrixReference)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DbcCatalogDecode)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CanmatrixCatalogReference)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DaemonTranslatorRoad)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CanmatrixRoadReference)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

NORVEX_BENCHMARK_MAIN()
