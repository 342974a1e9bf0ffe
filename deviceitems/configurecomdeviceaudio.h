#pragma once

#include "configview/configuredialog.h"
#include "ui_configurecomdeviceaudio.h"

#include <QList>
#include <QString>

class ConfigItem;
class QCustomPlot;

// The configure dialog of the audio tone detector: alias name, audio input,
// sampling frequency, channels, sample size and the frequency to observe, a
// format test against the input, and per channel a live plot of the samples
// ("Time") and of the spectrum ("Frequency") of every block the item processes.
// Made by the item on first use, shown without blocking, owned by the item.
// GUI thread only.
class ConfigureComDeviceAudio : public ConfigureDialog
{
    Q_OBJECT

public:
    ConfigureComDeviceAudio(QString strSettingsFile, QString strSettingsKey, ConfigItem *pConfigItem);
    ~ConfigureComDeviceAudio() override;

    void setTitle(QString strTitle) override;
    void readSettings() override;
    // A non-empty argument first replaces the settings file or key.
    void writeSettings(QString strFile, QString strKey) override;

    // Kind 0: iCount samples of channel iChannel; kind 1: its spectrum, two
    // values (real and imaginary magnitude) per bin. A channel without plot, a
    // negative count or an unknown kind is ignored.
    void showData(int iKind, int iChannel, const double *pData, int iCount);

    // Whether a project opens a communication object for a device group of this name.
    static bool isDeviceGroup(const QString &strItemName);
    // strItemName when it names a device group, otherwise the first free one.
    static QString deviceGroupFor(const QString &strSettingsFile, const QString &strItemName);

    Ui::ConfigureComDeviceAudioClass &form() { return ui; }
    const QList<QCustomPlot *> &timePlots() const { return m_listTimePlots; }
    const QList<QCustomPlot *> &frequencyPlots() const { return m_listFrequencyPlots; }

public Q_SLOTS:
    void slotApply();
    void slotOk();
    void slotCancel();
    void slotRescan();
    void slotTest();
    void setAudioDevice(int index);
    void setChannels(int index);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void listAudioInputs();
    void rebuildPlots();
    static void selectByData(QComboBox *pComboBox, int iValue);

    Ui::ConfigureComDeviceAudioClass ui;
    QList<QCustomPlot *> m_listTimePlots;
    QList<QCustomPlot *> m_listFrequencyPlots;
    QString m_strDeviceName;
    int m_iFrequency = 0;
    int m_iChannels = 0;
    int m_iSampleSize = 0;
};
