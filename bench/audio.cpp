// Tone detector load: time to decode, transform and report one block of 1024
// 16-bit frames at 48000 Hz, for 2 and 16 channels, beside the time such a block
// lasts (1024 / 48000 s, the "BlockPeriod" row): the detector keeps up while its
// time per block stays well below that period. The transform of one channel
// alone is shown too.
#include "configview/configscene.h"
#include "core/settings.h"
#include "deviceitems/configitemaudio.h"
#include "deviceitems/fft.h"

#include "benchmain.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QtEndian>

#include <cmath>
#include <vector>

namespace {

constexpr int kFrames = 1024;
constexpr int kRate = 48000;

QByteArray sineBlock(int iChannels)
{
    QByteArray ba(kFrames * iChannels * 2, Qt::Uninitialized);
    char *p = ba.data();
    for (int f = 0; f < kFrames; ++f) {
        for (int c = 0; c < iChannels; ++c, p += 2)
            qToLittleEndian<qint16>(qint16(16000 * std::sin(2.0 * M_PI * (1000 + 100 * c) * f / kRate)), p);
    }
    return ba;
}

void BM_ToneDetectorBlock(benchmark::State &state)
{
    const int iChannels = int(state.range(0));
    QTemporaryDir dir;
    const QString strFile = dir.filePath(QStringLiteral("bench.nvp"));
    {
        Settings settings(strFile, QSettings::IniFormat);
        settings.setValue(QStringLiteral("ConfigItem1/ItemName"), QStringLiteral("ComDevice1"));
        settings.setValue(QStringLiteral("ComDevice1/Frequency"), QString::number(kRate));
        settings.setValue(QStringLiteral("ComDevice1/Channels"), QString::number(iChannels));
        settings.setValue(QStringLiteral("ComDevice1/SampleSize"), 16);
    }
    ConfigScene scene;
    QList<ConfigItem *> lItems;
    auto *pItem = new ConfigItemAudio(&scene, &lItems, strFile, QStringLiteral("ConfigItem1"));
    scene.addItem(pItem);
    pItem->readSettings();
    int iReports = 0;
    QObject::connect(pItem, &ConfigItem::signalHMessage, [&iReports](const Message &) { ++iReports; });

    Message msg(QStringLiteral("Mic"), QString(), QDateTime::currentDateTime(), sineBlock(iChannels), QString());
    msg.m_bComplete = true;
    for (auto _ : state)
        pItem->processMessage(msg);
    if (iReports != int(state.iterations()) * iChannels)
        state.SkipWithError("the detector did not report every channel");
    state.counters["channels"] = iChannels;
}
BENCHMARK(BM_ToneDetectorBlock)->Arg(2)->Arg(16)->Unit(benchmark::kMicrosecond);

void BM_FftOneChannel(benchmark::State &state)
{
    std::vector<double> dInput(kFrames);
    for (int i = 0; i < kFrames; ++i)
        dInput[i] = std::sin(2.0 * M_PI * 1000 * i / kRate);
    std::vector<double> dData(kFrames);
    std::vector<int> iIndex(kFrames, 0);
    std::vector<double> dTable(kFrames, 0.0);
    for (auto _ : state) {
        dData = dInput;
        iIndex[0] = 0; // the detector rebuilds the table for every channel
        fftComplex(kFrames, 0, dData.data(), iIndex.data(), dTable.data());
        benchmark::DoNotOptimize(dData.data());
    }
}
BENCHMARK(BM_FftOneChannel)->Unit(benchmark::kMicrosecond);

// The reference: how long one block of 1024 frames lasts at 48000 Hz.
void BM_BlockPeriod(benchmark::State &state)
{
    for (auto _ : state)
        state.SetIterationTime(double(kFrames) / kRate);
}
BENCHMARK(BM_BlockPeriod)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    offscreenUnlessSet();
    QApplication app(argc, argv);
    muteTraces();
    return runBenchmarks(argc, argv);
}
