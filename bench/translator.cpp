// Translation throughput. A generated TolvanCom catalog of 100 FBlocks x 50 functions
// (Status of two parameters each) translating 100000 frames, beside a bare hash lookup of
// the same frame ids in the same run. A CAN database with one 8-signal message (Intel and
// Motorola, signed, scaled, a value table) decoding 100000 frames (the translation text of
// value bytes, then each signal's physical value), beside python3-canmatrix decoding the
// same frames (translator_canmatrix.py; skipped when canmatrix is missing).
#include "translator/translator.h"
#include "translator/translatormessage.h"
#include "translator/translatorsignalcan.h"
#include "translator/translatortext.h"

#include "benchmain.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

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
            if (translator.translate(aFrame, strText, Translator::MODE_ZEMACOM, iPosition) > 0)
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
    QList<TranslatorSignalCan *> lSignals;
    for (TranslatorSignal *pSignal : translator.getMessageByNumericId(500)->getSignals())
        lSignals.append(qobject_cast<TranslatorSignalCan *>(pSignal));
    qint64 nTranslated = 0;
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        nTranslated = 0;
        for (const QByteArray &aFrame : lFrames) {
            QString strText;
            int iPosition = 0;
            if (translator.translate(aFrame, strText, Translator::MODE_CAN, iPosition) > 0)
                ++nTranslated;
            QString strValues;
            for (TranslatorSignalCan *pSignal : lSignals) {
                qint64 iRaw = 0;
                if (pSignal->readRaw(aFrame, iRaw))
                    pSignal->appendValueText(strValues, iRaw);
            }
            benchmark::DoNotOptimize(strText);
            benchmark::DoNotOptimize(strValues);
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

} // namespace

BENCHMARK(BM_TolvanComTranslate)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareHashLookup)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DbcDecode)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CanmatrixReference)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

NORVEX_BENCHMARK_MAIN()
