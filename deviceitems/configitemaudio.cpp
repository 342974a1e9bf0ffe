/*
 * Decodes blocks of interleaved PCM samples, transforms each channel into a spectrum and reports
 * whether the observed frequency is present. readSettings fills the format fields and
 * checkSettings turns them into a fault text; while that text is not empty, detectTones drops
 * every block, so its arithmetic may rely on the checked ranges. processMessages runs detectTones
 * for each message of a batch and sends the reports together. The sample buffers and transform
 * work areas are members reused by every block, so one block must be finished before the next
 * begins.
 */
#include "deviceitems/configitemaudio.h"
#include "deviceitems/deviceitemslog.h"

#include "configview/itemkeys.h"
#include "core/settings.h"
#include "deviceitems/configurecomdeviceaudio.h"
#include "deviceitems/deviceitemkinds.h"
#include "deviceitems/fft.h"
#include "devices/devicekeys.h"

#include <QDebug>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace {

const FeatureItemKind kKind{audioObjectKind(), QStringLiteral("ConfigItemAudio"), QStringLiteral("AudioDevice"),
                            QStringLiteral("pageAudioObject.html"), 0.75};

// n & (n - 1) clears the lowest set bit, so only a power of two leaves 0: 8 & 7 is 0, but 6 & 5 is
// 4. Zero would pass that test and is excluded first.
bool isPowerOfTwo(qsizetype n)
{
    return n > 0 && (n & (n - 1)) == 0;
}

} // namespace

ConfigItemAudio::ConfigItemAudio(ConfigScene *pScene, QList<ConfigItem *> *pItems, QString strSettingsFile,
                                 QString strSettingsKey)
    : ConfigItemWorkerFront(pScene, pItems, strSettingsFile, strSettingsKey, kKind)
    , m_dSamples(size_t(s_iMaxChannels) * s_iMaxFrames, 0.0)
    , m_iFftIndex(s_iMaxFrames, 0)
    , m_dFftTable(s_iMaxFrames, 0.0)
{
    setUp();
    clearWorkAreas();
    // Until the settings are read again (every connect does), one 8-bit channel.
    m_iChannels = 1;
    m_iSampleSize = 8;
    // The fields were just set by hand, so the fault text has to be worked out again to match
    // them.
    checkSettings();
}

ConfigItemAudio::~ConfigItemAudio() = default;

ConfigureComDeviceAudio *ConfigItemAudio::configureDialog() const
{
    return static_cast<ConfigureComDeviceAudio *>(featureDialog());
}

ConfigureDialog *ConfigItemAudio::createConfigureDialog()
{
    return new ConfigureComDeviceAudio(m_strSettingsFile, m_strSettingsKey, this);
}

void ConfigItemAudio::clearWorkAreas()
{
    std::fill(m_dSamples.begin(), m_dSamples.end(), 0.0);
    std::fill(m_iFftIndex.begin(), m_iFftIndex.end(), 0);
    std::fill(m_dFftTable.begin(), m_dFftTable.end(), 0.0);
}

void ConfigItemAudio::readSettings()
{
    qCDebug(lcDeviceItems).noquote() << QStringLiteral("ConfigItemAudio::readSettings: m_strItemName:") << m_strItemName;
    // A started device keeps the format it was started with; new settings are only taken over
    // while it is stopped.
    if (m_bDeviceStarted) {
        qCDebug(lcDeviceItems).noquote() << QStringLiteral("ConfigItemAudio::readSettings: device already started:")
                           << m_strItemName;
        return;
    }
    ConfigItem::readSettings();
    setDefaultPixmap();
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(m_strItemName);
    m_strDeviceName = settings.value(SET_CD_DEVICENAME).toString();
    m_iFrequency = settings.value(SET_CD_AUDIO_FREQUENCY).toInt();
    m_iChannels = settings.value(SET_CD_AUDIO_CHANNELS).toInt();
    m_iSampleSize = settings.value(SET_CD_AUDIO_SAMPLESIZE).toInt();
    m_iObservedFrequency = settings.value(SET_CD_AUDIO_OBSERVEDFREQUENCY, 1000).toInt();
    settings.endGroup();
    checkSettings();
}

void ConfigItemAudio::checkSettings()
{
    m_strLastDropReason.clear();
    // The first fault found wins. These limits carry detectTones: the frequency is a divisor in
    // toneValue, the sample size gives 1, 2 or 4 bytes per sample and so never a zero frame size,
    // and the channel limit keeps channelBuffer inside m_dSamples. The observed frequency is not
    // checked here, as toneValue answers 0 for one outside the spectrum.
    if (m_iFrequency <= 0)
        m_strSettingsFault = QStringLiteral("Frequency=%1 is not a sampling frequency").arg(m_iFrequency);
    else if (m_iSampleSize != 8 && m_iSampleSize != 16 && m_iSampleSize != 32)
        m_strSettingsFault = QStringLiteral("SampleSize=%1 is none of 8, 16, 32").arg(m_iSampleSize);
    else if (m_iChannels < 1 || m_iChannels > s_iMaxChannels)
        m_strSettingsFault = QStringLiteral("Channels=%1 is outside 1..%2").arg(m_iChannels).arg(s_iMaxChannels);
    else
        m_strSettingsFault.clear();
    if (!m_strSettingsFault.isEmpty())
        qCDebug(lcDeviceItems).noquote() << QStringLiteral("ConfigItemAudio::readSettings: invalid settings:") << m_strSettingsFault;
}

void ConfigItemAudio::writeSettings()
{
    // The communication object of the project only serves device groups named
    // "ComDevice..."; an item name of another form (the kind's name base) gets a
    // worker never, so the item moves to a device group of that form.
    if (!ConfigureComDeviceAudio::isDeviceGroup(m_strItemName) && !m_strSettingsKey.isEmpty()) {
        QString strStored;
        {
            // The inner scope ends this Settings object before the base class writes the same
            // file.
            Settings settings(m_strSettingsFile, QSettings::IniFormat);
            strStored = settings.value(m_strSettingsKey + QLatin1Char('/') + ItemKeys::ItemName).toString();
        }
        m_strItemName = ConfigureComDeviceAudio::deviceGroupFor(m_strSettingsFile, strStored);
    }
    ConfigItemFeature::writeSettings();
}

void ConfigItemAudio::startDevice()
{
    qCDebug(lcDeviceItems) << "ConfigItemAudio::startDevice";
}

void ConfigItemAudio::stopDevice()
{
    qCDebug(lcDeviceItems) << "ConfigItemAudio::stopDevice";
}

void ConfigItemAudio::startSimulation()
{
    qCDebug(lcDeviceItems) << "ConfigItemAudio::startSimulation";
}

void ConfigItemAudio::stopSimulation()
{
    qCDebug(lcDeviceItems) << "ConfigItemAudio::stopSimulation";
}

void ConfigItemAudio::processResponse(const Message &mMsg)
{
    Q_UNUSED(mMsg)
}

bool ConfigItemAudio::processMessageAudio(const Message &mMsg)
{
    Q_UNUSED(mMsg)
    return false;
}

bool ConfigItemAudio::processResponseAudio(const Message &mMsg)
{
    Q_UNUSED(mMsg)
    return false;
}

void ConfigItemAudio::dropBlock(const QString &strReason)
{
    // A stream of unusable blocks would otherwise fill the trace with one line per block.
    if (strReason == m_strLastDropReason)
        return;
    m_strLastDropReason = strReason;
    qCDebug(lcDeviceItems).noquote() << QStringLiteral("ConfigItemAudio::processMessage: block dropped:") << strReason;
}

double ConfigItemAudio::toneValue(const double *pSpectrum, int n) const
{
    if (n <= 0)
        return 0.0;
    // The real part of bin k stands at 2k; bin k lies at k * Frequency / n Hz.
    const qint64 idx = qint64(m_iObservedFrequency) * n * 2 / m_iFrequency;
    // The sum below reads from idx - 2 to idx + 4. This test lets idx run from 2 to n - 8, so the
    // last index read is n - 4. Index n would stand for half the sampling frequency, so an
    // observed frequency at or above that gives 0, as does a negative one.
    if (idx < 2 || idx + 1 >= n - 6)
        return 0.0;
    double dSum = 0.0;
    // Seven neighbouring values are averaged, so a tone between two bins still counts. With 1000
    // Hz observed, 8000 Hz sampling and n = 1024, idx is 256 (bin 128) and the values 254 to 260
    // are taken.
    for (qint64 i = idx - 2; i <= idx + 4; ++i)
        dSum += pSpectrum[i];
    return dSum / 7.0;
}

void ConfigItemAudio::processMessages(const MessageBatch &vMessages)
{
    MessageBatch vReports = m_reports.take();
    for (const Message &mMsg : vMessages)
        detectTones(mMsg, vReports);
    sendMessages(vReports);
    // The batch goes back for the next call to take; vReports must not be used after the move.
    m_reports.giveBack(std::move(vReports));
}

void ConfigItemAudio::detectTones(const Message &mMsg, MessageBatch &vReports)
{
    if (!m_strSettingsFault.isEmpty()) {
        dropBlock(m_strSettingsFault);
        return;
    }
    const QByteArray &baBlock = mMsg.m_baPayload;
    const int iSampleBytes = m_iSampleSize / 8;
    const int iFrameBytes = iSampleBytes * m_iChannels;
    // The division drops an incomplete frame at the end: with 16-bit stereo a frame has 4 bytes,
    // so 4098 bytes give 1024 frames and the last 2 bytes are ignored.
    const qsizetype iFrames = baBlock.size() / iFrameBytes;
    if (iFrames > s_iMaxFrames) {
        dropBlock(QStringLiteral("%1 frames, more than %2").arg(iFrames).arg(s_iMaxFrames));
        return;
    }
    // An empty block is let through; toneValue gives 0 for it, so each channel still reports.
    if (iFrames > 0 && !isPowerOfTwo(iFrames)) {
        dropBlock(QStringLiteral("%1 frames, not a power of two").arg(iFrames));
        return;
    }
    // A usable block ends the run of drops, so the same reason is traced again if it returns
    // later.
    m_strLastDropReason.clear();
    const int n = int(iFrames);

    const uchar *pFrame = reinterpret_cast<const uchar *>(baBlock.constData());
    for (int f = 0; f < n; ++f) {
        // The samples of one frame lie side by side, one per channel; pFrame moves on by one
        // sample each time, which sorts them into a separate buffer per channel.
        for (int c = 0; c < m_iChannels; ++c, pFrame += iSampleBytes) {
            double dValue;
            switch (m_iSampleSize) {
            case 8:
                // Unsigned bytes: 0 becomes -1, 127 becomes 0, 254 becomes 1, and 255 lies
                // slightly above 1.
                dValue = (double(*pFrame) - 127.0) / 127.0;
                break;
            case 16:
                dValue = qFromLittleEndian<qint16>(pFrame) / 32767.0;
                break;
            default:
                dValue = qFromLittleEndian<qint32>(pFrame) / 2147483647.0;
                break;
            }
            channelBuffer(c)[f] = dValue;
        }
    }

    ConfigureComDeviceAudio *pDialog = configureDialog();
    // The samples must be plotted before the transform, which overwrites the same buffers with the
    // spectrum.
    if (pDialog) {
        for (int c = 0; c < m_iChannels; ++c)
            pDialog->showData(0, c, channelBuffer(c), n);
    }

    for (int c = 0; c < m_iChannels; ++c) {
        double *pBuffer = channelBuffer(c);
        // Set again for every channel, so that no transform starts with what the one before left
        // in this entry.
        m_iFftIndex[0] = 0;
        fftComplex(n, 0, pBuffer, m_iFftIndex.data(), m_dFftTable.data());
        for (int i = 0; i < n; ++i)
            pBuffer[i] = std::fabs(pBuffer[i]);
        // The mean of the seven values must exceed 1.0; exactly 1.0 still reports 0. Channel 0
        // with a tone at 1000 Hz gives "signal(0, 1000)=1", stamped with the time of the block,
        // not of the report.
        const bool bPresent = toneValue(pBuffer, n) > 1.0;

        vReports.emplace_back(
            m_strTitle, QString(), mMsg.m_tTimestamp,
            QStringLiteral("signal(%1, %2)=%3").arg(c).arg(m_iObservedFrequency).arg(bPresent ? 1 : 0), QString());

        if (pDialog)
            pDialog->showData(1, c, pBuffer, n);
    }
}
