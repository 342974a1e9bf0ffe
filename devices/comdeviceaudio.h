#pragma once

#include "devices/audiochunker.h"
#include "devices/comdevice.h"

#include <QAudioFormat>

class QAudioSource;

// Records from an audio input ("DeviceName" is its description) and hands the
// samples on in fixed-size chunks, each one binary message flagged complete, so
// that it bypasses framing. Receives only: sent messages are discarded.
//
// Threads: lives in its worker thread like every back-end; the audio source and the
// device it pushes into are made and read there.
class ComDeviceAudio : public ComDevice
{
    Q_OBJECT
public:
    ComDeviceAudio(ComThread *pThread, const QString &strSettingsFile, const QString &strKey);
    ~ComDeviceAudio() override;

    // The sample format of a sample size in bits; *pbValid false (and 16-bit) for
    // sizes other than 8, 16 and 32.
    static QAudioFormat::SampleFormat sampleFormat(int iSampleSize, bool *pbValid);

    void readSettings() override;
    bool open(QIODevice::OpenMode eOpenMode) override;
    void close() override;
    void read() override;
    // Sound that finds the queue to the GUI thread full is dropped.
    bool holdsInput() const override { return false; }
    qint64 write(QByteArray baData, QString strMetadata) override;

public Q_SLOTS:
    void slotClose() override;
    void slotStartDevice() override;
    void slotStopDevice() override;
    void slotStartSimulation() override;
    void slotStopSimulation() override;
    void slotStartRead(int iStartRetarding) override;
    void slotStartRead() override;
    // Any thread: nothing is ever written to an audio input.
    void slotSendMessage(Message mMsg) override;
    bool writesFromQueue() const override { return false; }
    void slotRead();

protected:
    // Starts recording from the input named m_strDevice in the format; returns the
    // device the samples are pushed into, null when there is none.
    virtual QIODevice *openInput(const QAudioFormat &format);
    virtual void closeInput();
    // Whether an input named m_strDevice is there now.
    virtual bool hasInput() const;

private:
    QAudioSource *m_pAudioSource = nullptr;
    QIODevice *m_pInputDevice = nullptr;
    AudioChunker m_chunker;
    QAudioFormat m_audioFormat;
    int m_iFrequency = 0;
    int m_iChannels = 0;
    int m_iSampleSize = 0;
};
