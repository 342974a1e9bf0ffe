#pragma once

#include "configview/configitemworkerfront.h"

#include <QString>

#include <vector>

class ConfigureComDeviceAudio;

// The audio tone detector: for every block of PCM frames its communication
// object delivers, it decodes each channel, transforms it into a spectrum and
// sends "signal(<channel>, <frequency>)=<0|1>" along its lines, one message per
// channel. While its configure dialog exists, the samples and spectra are also
// plotted there. GUI thread only; the sample buffers and transform work areas
// are allocated once with the item and reused for every block.
class ConfigItemAudio : public ConfigItemWorkerFront
{
    Q_OBJECT

public:
    static constexpr int s_iMaxChannels = 16;
    static constexpr int s_iMaxFrames = 65536;

    ConfigItemAudio(ConfigScene *pScene, QList<ConfigItem *> *pItems, QString strSettingsFile,
                    QString strSettingsKey);
    ~ConfigItemAudio() override;

    // The placement group and the item's own keys; the dialog keeps its fields.
    void readSettings() override;
    void writeSettings() override;
    void startDevice() override;
    void stopDevice() override;
    void startSimulation() override;
    void stopSimulation() override;

    ConfigureComDeviceAudio *configureDialog() const;
    int frequency() const { return m_iFrequency; }
    int channels() const { return m_iChannels; }
    int sampleSize() const { return m_iSampleSize; }
    int observedFrequency() const { return m_iObservedFrequency; }
    // Empty while the settings allow processing; otherwise why blocks are dropped.
    QString settingsFault() const { return m_strSettingsFault; }

public Q_SLOTS:
    void processMessages(const MessageBatch &vMessages) override;
    void processResponse(const Message &mMsg) override;
    bool processMessageAudio(const Message &mMsg);
    bool processResponseAudio(const Message &mMsg);

protected:
    ConfigureDialog *createConfigureDialog() override;

private:
    void checkSettings();
    // The tone detector: a block of samples gives one report per channel.
    void detectTones(const Message &mMsg, MessageBatch &vReports);
    // Traces why a block is dropped, once per reason in a row.
    void dropBlock(const QString &strReason);
    // The mean spectrum magnitude around the observed frequency, 0 outside the block.
    double toneValue(const double *pSpectrum, int n) const;
    double *channelBuffer(int iChannel) { return m_dSamples.data() + qsizetype(iChannel) * s_iMaxFrames; }
    void clearWorkAreas();

    std::vector<double> m_dSamples; // s_iMaxChannels buffers of s_iMaxFrames
    std::vector<int> m_iFftIndex;
    std::vector<double> m_dFftTable;
    int m_iFrequency = 0;
    int m_iChannels = 0;
    int m_iSampleSize = 0;
    int m_iObservedFrequency = 0;
    QString m_strSettingsFault;
    QString m_strLastDropReason;
    BatchRoom m_reports;
};
