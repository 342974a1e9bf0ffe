/*
 * Records from one audio input and turns its sample stream into fixed-size binary messages.
 * Opening checks the input's name and the chunk size before a QAudioSource is made, then starts
 * the source and listens to the device it hands back. New samples, announced by that device or
 * looked for by a poll, go through read(), where the chunker cuts them up and each piece leaves as
 * one message. The device belongs to the source, so the two are given up together and the pointer
 * to it is cleared whenever the source goes.
 */
#include "devices/comdeviceaudio.h"
#include "devices/deviceslog.h"

#include "core/settings.h"
#include "devices/devicekeys.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QDateTime>
#include <QDebug>
#include <QMediaDevices>

#include <algorithm>

ComDeviceAudio::ComDeviceAudio(ComThread *pThread, const QString &strSettingsFile, const QString &strKey)
    : ComDevice(pThread, strSettingsFile, strKey)
{
    m_iReadTimer = -1;
    // Called from a constructor, this runs the version of this class even where a subclass
    // overrides it.
    readSettings();
}

ComDeviceAudio::~ComDeviceAudio()
{
    // A subclass is already destroyed at this point, so the closeInput() reached from here is the
    // one of this class. A subclass with an input of its own has to release it in its own
    // destructor.
    close();
}

QAudioFormat::SampleFormat ComDeviceAudio::sampleFormat(int iSampleSize, bool *pbValid)
{
    *pbValid = true;
    switch (iSampleSize) {
    case 8:
        // Qt has 8-bit samples only as unsigned values, so silence lies at 128 here, while the 16
        // and 32-bit formats are signed around 0.
        return QAudioFormat::UInt8;
    case 16:
        return QAudioFormat::Int16;
    case 32:
        return QAudioFormat::Int32;
    default:
        *pbValid = false;
        return QAudioFormat::Int16;
    }
}

void ComDeviceAudio::readSettings()
{
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(m_strKey);
    // For all three values 0 stands for not set. With a sample size or channel count of 0 there is
    // no chunk size, and open() refuses with a reason that names both keys.
    m_iFrequency = int(readInteger(settings, SET_CD_AUDIO_FREQUENCY, 0, 0, 1000000));
    m_iChannels = int(readInteger(settings, SET_CD_AUDIO_CHANNELS, 0, 0, 64));
    m_iSampleSize = int(readInteger(settings, SET_CD_AUDIO_SAMPLESIZE, 0, 0, 64));
    settings.endGroup();
}

bool ComDeviceAudio::open(QIODevice::OpenMode)
{
    qCDebug(lcDevices).noquote() << "ComDeviceAudio::open:" << m_strDevice;
    // Every open starts from nothing. Without this, openInput() would overwrite the pointer to a
    // source that is still recording.
    close();

    // An input that is not there is the first reason, whatever else is set.
    if (!hasInput()) {
        qCDebug(lcDevices).noquote() << "ComDeviceAudio::open: no audio input named" << m_strDevice;
        setErrorString(m_strDevice.isEmpty() ? QStringLiteral("No audio input is chosen (DeviceName is empty).")
                                             : QStringLiteral("No audio input is named \"%1\".").arg(m_strDevice));
        return false;
    }
    // Without a chunk size the samples could never be handed on: the values
    // that give none are named.
    const int iChunkSize = AudioChunker::chunkSize(m_iSampleSize, m_iChannels);
    if (iChunkSize <= 0) {
        const QString strReason = QStringLiteral("no chunk size for SampleSize=%1 and Channels=%2 (%3)")
                                      .arg(m_iSampleSize)
                                      .arg(m_iChannels)
                                      .arg(m_iSampleSize <= 0 || m_iChannels <= 0
                                               ? QStringLiteral("SampleSize and Channels must be set above 0")
                                               : QStringLiteral("no whole sample in a chunk"));
        qCDebug(lcDevices).noquote() << "ComDeviceAudio::open:" << strReason;
        setErrorString(QStringLiteral("%1: %2").arg(m_strDevice, strReason));
        return false;
    }
    m_chunker.setChunkSize(iChunkSize);

    bool bValid = true;
    const QAudioFormat::SampleFormat eFormat = sampleFormat(m_iSampleSize, &bValid);
    if (!bValid)
        qCDebug(lcDevices).noquote() << QStringLiteral("ConfigItemAudio::readSettings: !QT5: m_iSampleSize=%1 is invalid!").arg(m_iSampleSize);
    m_audioFormat = QAudioFormat();
    m_audioFormat.setSampleRate(m_iFrequency);
    m_audioFormat.setChannelCount(m_iChannels);
    // No speaker positions are claimed for the channels. The channel count set above stays, since
    // only a known configuration brings a count of its own.
    m_audioFormat.setChannelConfig(QAudioFormat::ChannelConfigUnknown);
    m_audioFormat.setSampleFormat(eFormat);
    qCDebug(lcDevices) << "ComDeviceAudio::open: frequency:" << m_iFrequency;
    qCDebug(lcDevices) << "ComDeviceAudio::open: channels:" << m_iChannels;
    qCDebug(lcDevices) << "ComDeviceAudio::open: sampleFormat:" << eFormat;

    m_pInputDevice = openInput(m_audioFormat);
    if (!m_pInputDevice || !m_pInputDevice->isReadable()) {
        // Two failures meet here. If the input went away after the check above, openInput() made
        // no source and has set the reason itself. If a source exists but did not start, its error
        // picks the wording, so it has to be asked before closeInput() deletes it.
        if (m_pAudioSource)
            setErrorString(
                QStringLiteral("%1: the audio input did not start (%2)")
                    .arg(m_strDevice,
                         m_pAudioSource->error() == QAudio::OpenError     ? QStringLiteral("it could not be opened")
                             : m_pAudioSource->error() == QAudio::IOError ? QStringLiteral("it could not be read")
                                                                          : QStringLiteral("a fatal error")));
        closeInput();
        m_pInputDevice = nullptr;
        return false;
    }
    // close() cuts this connection again, so repeated opens never lead to two reads for one
    // signal.
    connect(m_pInputDevice, &QIODevice::readyRead, this, &ComDeviceAudio::slotRead);
    m_bOpened = true;
    return true;
}

// Asks for the present list each time, as inputs come and go while the program runs. The
// description must match exactly; of two inputs with the same description openInput() takes the
// first.
bool ComDeviceAudio::hasInput() const
{
    const QList<QAudioDevice> lInputs = QMediaDevices::audioInputs();
    return std::any_of(lInputs.cbegin(), lInputs.cend(),
                       [this](const QAudioDevice &input) { return input.description() == m_strDevice; });
}

QIODevice *ComDeviceAudio::openInput(const QAudioFormat &format)
{
    const QList<QAudioDevice> lInputs = QMediaDevices::audioInputs();
    for (const QAudioDevice &input : lInputs) {
        if (input.description() != m_strDevice)
            continue;
        // Stored before it is started, so that open() can ask the source for its error when
        // start() fails.
        m_pAudioSource = new QAudioSource(input, format, this);
        return m_pAudioSource->start();
    }
    qCDebug(lcDevices).noquote() << "ComDeviceAudio::open: no audio input named" << m_strDevice;
    setErrorString(QStringLiteral("No audio input is named \"%1\".").arg(m_strDevice));
    return nullptr;
}

// Leaves m_pInputDevice pointing at a device that went with the source, so whoever calls this
// clears that pointer straight afterwards, as open() and close() do.
void ComDeviceAudio::closeInput()
{
    if (m_pAudioSource) {
        m_pAudioSource->stop();
        delete m_pAudioSource;
        m_pAudioSource = nullptr;
    }
}

void ComDeviceAudio::close()
{
    // Disconnected before the source stops, so that samples arriving during the stop cannot start
    // a read in the middle of closing.
    if (m_pInputDevice)
        disconnect(m_pInputDevice, nullptr, this, nullptr);
    closeInput();
    m_pInputDevice = nullptr;
    m_bOpened = false;
}

void ComDeviceAudio::read()
{
    // A poll may come before there is an input.
    if (!m_pInputDevice)
        return;
    const QList<QByteArray> lChunks = m_chunker.readFrom(m_pInputDevice);
    for (const QByteArray &baChunk : lChunks) {
        // The time is that of handing on, not of recording: chunks cut from one read bear nearly
        // the same time, however much sound each holds.
        Message msg(m_strKey, QString(), QDateTime::currentDateTime(), baChunk, QString());
        msg.m_bComplete = true;
        Q_EMIT signalMessageReceived(msg);
    }
}

qint64 ComDeviceAudio::write(QByteArray, QString)
{
    return 0;
}

void ComDeviceAudio::slotRead()
{
    read();
}

void ComDeviceAudio::slotSendMessage(Message)
{
}

void ComDeviceAudio::slotClose()
{
    qCDebug(lcDevices) << "ComDeviceAudio::slotClose";
    close();
    qCDebug(lcDevices) << "ComDeviceAudio::slotClose: finished";
    // Answered last, so that whoever waits for the hand-shake finds the source already stopped.
    answerHandshake();
}

void ComDeviceAudio::slotStartDevice()
{
    qCDebug(lcDevices) << "ComDeviceAudio::slotStartDevice";
    // The qualified call keeps the 1: slotStartRead(int) of this class would pass 0 on instead.
    ComDevice::slotStartRead(1);
}

void ComDeviceAudio::slotStopDevice()
{
    qCDebug(lcDevices) << "ComDeviceAudio::slotStopDevice";
    requestStop();
    qCDebug(lcDevices) << "ComDeviceAudio::slotStopDevice: finished";
}

void ComDeviceAudio::slotStartSimulation()
{
    qCDebug(lcDevices) << "ComDeviceAudio::slotStartSimulation";
}

void ComDeviceAudio::slotStopSimulation()
{
    qCDebug(lcDevices) << "ComDeviceAudio::slotStopSimulation";
}

void ComDeviceAudio::slotStartRead(int)
{
    ComDevice::slotStartRead(0);
}

void ComDeviceAudio::slotStartRead()
{
    ComDevice::slotStartRead(0);
}
