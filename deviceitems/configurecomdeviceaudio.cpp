/*
 * Edits the audio input, sampling format and observed frequency of an item, and draws the blocks
 * handed to showData(). The constructor lists the inputs and reads the settings before it connects
 * signals; after that, choosing an input runs setAudioDevice(), which selects the format the input
 * prefers. readSettings() also rebuilds the plots, so their number and the frequency scale follow
 * the stored settings and not unsaved choices. showData() depends on these plots and on
 * m_iFrequency, which is set in the same place. Inputs are matched by their description, both when
 * settings are read and when a format is tested.
 */
#include "deviceitems/configurecomdeviceaudio.h"
#include "deviceitems/deviceitemslog.h"

#include "configview/configitem.h"
#include "configview/itemidentity.h"
#include "configview/windowtitle.h"
#include "core/msgbox.h"
#include "core/settings.h"
#include "devices/devicekeys.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QDebug>
#include <QMediaDevices>

#include <qcustomplot.h>

#include <algorithm>

namespace {

// Used as the prefix isDeviceGroup() tests for and as the base passed for new group names. The two
// uses have to agree, or a newly named group would not be recognised as a device group later.
const QString kDeviceGroupBase = QStringLiteral("ComDevice");
// More plots than the item has channel buffers are never fed.
constexpr int kMaxPlottedChannels = 16;

QList<QAudioDevice> audioInputs()
{
    return QMediaDevices::audioInputs();
}

// The first input whose description equals strDescription (case-sensitive).
bool findInput(const QString &strDescription, QAudioDevice *pDevice)
{
    // Asked anew on each call, so an input unplugged since the combo box was filled is not found.
    const QList<QAudioDevice> lInputs = audioInputs();
    for (const QAudioDevice &device : lInputs) {
        if (device.description() == strDescription) {
            *pDevice = device;
            return true;
        }
    }
    // *pDevice is left as the caller made it, so the result has to be checked before the device is
    // used.
    return false;
}

QCustomPlot *makePlot(QWidget *pParent, double dXUpper, const QString &strXLabel, double dYLower, int iChannel)
{
    // The parent widget owns the plot. One graph is added below because showData() writes to
    // graph(0) without testing for it.
    auto *pPlot = new QCustomPlot(pParent);
    pPlot->setMinimumHeight(100);
    pPlot->xAxis->setRange(0, dXUpper);
    pPlot->xAxis->setLabel(strXLabel);
    // The upper end is fixed at 1. Samples are drawn unscaled, while showData() scales a spectrum
    // to fit.
    pPlot->yAxis->setRange(dYLower, 1);
    pPlot->yAxis->setLabel(QStringLiteral("Channel %1").arg(iChannel));
    pPlot->addGraph();
    return pPlot;
}

} // namespace

ConfigureComDeviceAudio::ConfigureComDeviceAudio(QString strSettingsFile, QString strSettingsKey,
                                                 ConfigItem *pConfigItem)
    : ConfigureDialog(strSettingsFile, strSettingsKey, pConfigItem)
{
    qCDebug(lcDeviceItems).noquote() << QStringLiteral("ConfigureComDeviceAudio::ConfigureComDeviceAudio: m_strSettingsFile= ")
                              + m_strSettingsFile + QStringLiteral(", m_strSettingsKey=") + m_strSettingsKey;
    ui.setupUi(this);

    // The number is kept a second time as item data, because selectByData() searches the data and
    // not the text.
    for (int iFrequency : {48000, 44100, 32000, 22050, 16000, 11025, 8000})
        ui.comboBoxFrequency->addItem(QString::number(iFrequency), iFrequency);
    for (int iChannels : {1, 2, 4, 8, 16})
        ui.comboBoxChannels->addItem(QString::number(iChannels), iChannels);
    // Here text and data differ: the name is shown, the bit count is stored and compared.
    ui.comboBoxSampleSize->addItem(QStringLiteral("UInt8"), 8);
    ui.comboBoxSampleSize->addItem(QStringLiteral("Int16"), 16);
    ui.comboBoxSampleSize->addItem(QStringLiteral("Int32"), 32);

    // Listing and reading come before the connections, so filling the boxes here does not run
    // setAudioDevice() and the stored format is not disturbed by a preferred one.
    listAudioInputs();
    readSettings();

    connect(ui.pushButtonApply, &QPushButton::clicked, this, &ConfigureComDeviceAudio::slotApply);
    connect(ui.pushButtonOk, &QPushButton::clicked, this, &ConfigureComDeviceAudio::slotOk);
    connect(ui.pushButtonCancel, &QPushButton::clicked, this, &ConfigureComDeviceAudio::slotCancel);
    connect(ui.pushButtonRescan, &QPushButton::clicked, this, &ConfigureComDeviceAudio::slotRescan);
    connect(ui.pushButtonTest, &QPushButton::clicked, this, &ConfigureComDeviceAudio::slotTest);
    connect(ui.comboBoxAudioDevice, &QComboBox::currentIndexChanged, this, &ConfigureComDeviceAudio::setAudioDevice);
    connect(ui.comboBoxChannels, &QComboBox::currentIndexChanged, this, &ConfigureComDeviceAudio::setChannels);
}

// The plots are children of the form's scroll contents and are deleted with them, so the two lists
// need no clean-up.
ConfigureComDeviceAudio::~ConfigureComDeviceAudio() = default;

void ConfigureComDeviceAudio::setTitle(QString strTitle)
{
    m_strTitle = strTitle;
    ui.lineEditAliasName->setText(strTitle);
}

bool ConfigureComDeviceAudio::isDeviceGroup(const QString &strItemName)
{
    // A case-sensitive prefix test: ComDevice, ComDevice2 and also ComDeviceX count as device
    // groups.
    return strItemName.startsWith(kDeviceGroupBase);
}

QString ConfigureComDeviceAudio::deviceGroupFor(const QString &strSettingsFile, const QString &strItemName)
{
    if (isDeviceGroup(strItemName))
        return strItemName;
    return getNextUnusedGroup(strSettingsFile, kDeviceGroupBase);
}

void ConfigureComDeviceAudio::selectByData(QComboBox *pComboBox, int iValue)
{
    // findData() gives -1 for a value the list lacks, and index -1 clears the selection. A rate of
    // 96000 or a count of 6 channels therefore leaves its box blank.
    pComboBox->setCurrentIndex(pComboBox->findData(iValue));
}

void ConfigureComDeviceAudio::listAudioInputs()
{
    const QList<QAudioDevice> lInputs = audioInputs();
    for (int i = 0; i < lInputs.size(); ++i) {
        const QAudioDevice &device = lInputs.at(i);
        const QAudioFormat format = device.preferredFormat();
        qCDebug(lcDeviceItems).noquote() << QStringLiteral("onfigureComDeviceAudio::ConfigureComDeviceAudio: found:")
                           << device.description();
        qCDebug(lcDeviceItems).noquote() << QStringLiteral("onfigureComDeviceAudio::ConfigureComDeviceAudio: preferredFormat.frequency:")
                           << format.sampleRate();
        qCDebug(lcDeviceItems).noquote() << QStringLiteral("onfigureComDeviceAudio::ConfigureComDeviceAudio: preferredFormat.channels:")
                           << format.channelCount();
        qCDebug(lcDeviceItems).noquote() << QStringLiteral("onfigureComDeviceAudio::ConfigureComDeviceAudio: preferredFormat.sampleSize:")
                           << format.sampleFormat();
        // Only appends, so a caller listing again has to clear the box first, as slotRescan()
        // does. The data is the position in this listing, which can shift when inputs come and go.
        ui.comboBoxAudioDevice->addItem(device.description(), i);
    }
}

void ConfigureComDeviceAudio::readSettings()
{
    qCDebug(lcDeviceItems).noquote() << QStringLiteral("ConfigureComDeviceAudio::readSettings: m_strSettingsFile=") + m_strSettingsFile
                              + QStringLiteral(", m_strSettingsKey=") + m_strSettingsKey;
    const ItemIdentity identity = ItemIdentity::read(m_strSettingsFile, m_strSettingsKey, m_strSettingsKey);
    m_strTitle = identity.strTitle;
    ui.lineEditAliasName->setText(m_strTitle);
    setShownTitle(this, m_strTitle);

    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(identity.strItemName);
    // If no listed input has this description, the box below is left without a selection.
    m_strDeviceName = settings.value(SET_CD_DEVICENAME).toString();
    // The input first: choosing it selects its preferred format, which the
    // stored values then replace.
    ui.comboBoxAudioDevice->setCurrentIndex(ui.comboBoxAudioDevice->findText(m_strDeviceName));
    // A missing key reads as 0. The lists have no entry 0, so the boxes stay blank, and zero
    // channels means no plots. These lines also replace what setAudioDevice() may just have put
    // into m_iChannels and m_iSampleSize.
    m_iFrequency = settings.value(SET_CD_AUDIO_FREQUENCY).toInt();
    m_iChannels = settings.value(SET_CD_AUDIO_CHANNELS).toInt();
    m_iSampleSize = settings.value(SET_CD_AUDIO_SAMPLESIZE).toInt();
    selectByData(ui.comboBoxFrequency, m_iFrequency);
    selectByData(ui.comboBoxChannels, m_iChannels);
    selectByData(ui.comboBoxSampleSize, m_iSampleSize);
    ui.spinBoxFrequency->setValue(settings.value(SET_CD_AUDIO_OBSERVEDFREQUENCY, 1000).toInt());
    settings.endGroup();

    // Comes last because it needs the channel count and frequency just read.
    rebuildPlots();
}

void ConfigureComDeviceAudio::writeSettings(QString strFile, QString strKey)
{
    if (!beginWrite(strFile, strKey, "ConfigureComDeviceAudio"))
        return;
    const QString strItemName = ItemIdentity::write(m_strSettingsFile, m_strSettingsKey, ui.lineEditAliasName->text(),
                                                    kDeviceGroupBase, &ConfigureComDeviceAudio::isDeviceGroup);
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    qCDebug(lcDeviceItems).noquote() << QStringLiteral("ConfigureComDeviceAudio::writeSettings: beginGroup =") << strItemName;
    settings.beginGroup(strItemName);
    settings.setValue(SET_CD_DEVICETYPE, QStringLiteral("Audio"));
    settings.setValue(SET_CD_AUDIO_DEVICEINDEX, ui.comboBoxAudioDevice->currentData().toInt());
    settings.setValue(SET_CD_DEVICENAME, ui.comboBoxAudioDevice->currentText());
    // Frequency and channels can be stored as text because the text is the number. The sample size
    // box shows names such as Int16, so its data, 16, is stored instead.
    settings.setValue(SET_CD_AUDIO_FREQUENCY, ui.comboBoxFrequency->currentText());
    settings.setValue(SET_CD_AUDIO_CHANNELS, ui.comboBoxChannels->currentText());
    settings.setValue(SET_CD_AUDIO_SAMPLESIZE, ui.comboBoxSampleSize->currentData().toInt());
    settings.setValue(SET_CD_AUDIO_OBSERVEDFREQUENCY, ui.spinBoxFrequency->value());
    settings.endGroup();
}

void ConfigureComDeviceAudio::rebuildPlots()
{
    // Deleting a plot also takes it out of its layout. Plot pointers obtained earlier through
    // timePlots() or frequencyPlots() are invalid afterwards.
    for (int i = m_listFrequencyPlots.size() - 1; i >= 0; --i)
        delete m_listFrequencyPlots.at(i);
    m_listFrequencyPlots.clear();
    for (int i = m_listTimePlots.size() - 1; i >= 0; --i)
        delete m_listTimePlots.at(i);
    m_listTimePlots.clear();

    // The count comes from the settings file and may be out of range: -3 gives no plots, 64 gives
    // 16.
    const int iChannels = std::clamp(m_iChannels, 0, kMaxPlottedChannels);
    for (int c = 0; c < iChannels; ++c) {
        // 65536 is only the starting range; showData() fits the axis to the block it gets.
        QCustomPlot *pTime = makePlot(ui.scrollAreaContentsTime, 65536, QStringLiteral("t [samples]"), -1, c);
        m_listTimePlots.append(pTime);
        ui.verticalLayoutTime->addWidget(pTime);
        // The axis ends a little below half the sampling rate, the highest frequency the samples
        // can carry: 48000 * 0.45 = 21600 Hz, against 24000 Hz.
        QCustomPlot *pSpectrum =
            makePlot(ui.scrollAreaContentsFrequency, m_iFrequency * 0.45, QStringLiteral("f [Hz]"), 0, c);
        m_listFrequencyPlots.append(pSpectrum);
        ui.verticalLayoutFrequency->addWidget(pSpectrum);
    }
}

void ConfigureComDeviceAudio::showData(int iKind, int iChannel, const double *pData, int iCount)
{
    const QList<QCustomPlot *> &lPlots = iKind == 0 ? m_listTimePlots : m_listFrequencyPlots;
    // This test has to precede lPlots.at(), which requires a valid index. A block of zero values
    // passes, even with a null pointer, and empties the graph.
    if ((iKind != 0 && iKind != 1) || iChannel < 0 || iChannel >= lPlots.size() || iCount < 0
        || (iCount > 0 && !pData))
        return;
    QCustomPlot *pPlot = lPlots.at(iChannel);

    QVector<double> x(iCount);
    QVector<double> y(iCount);
    double dMax = 0.0;
    for (int i = 0; i < iCount; ++i) {
        y[i] = pData[i];
        // Samples use their index as x. For a spectrum, i / 2 is the bin: with 1024 values at
        // 48000 Hz, i = 2 and i = 3 both give 1 * 48000 / 1023 = 46, as the division drops the
        // fraction. The product is formed in 64 bits because 44740 * 48000 already exceeds a
        // 32-bit int. A single value gets 0, since its divisor would be 0.
        if (iKind == 0)
            x[i] = i;
        else if (iCount > 1) // real and imaginary part of one bin share its frequency
            x[i] = double((qint64(i / 2) * m_iFrequency) / (iCount - 1));
        else
            x[i] = 0;
        dMax = std::max(dMax, y[i]);
    }

    if (iKind == 0) {
        // Shows at most one second: at 48000 Hz, 65536 samples end the axis at 48000 and 4096
        // samples end it at 4096. Without a known frequency the block length alone decides.
        const int iUpper = m_iFrequency > 0 ? std::min(iCount, m_iFrequency) : iCount;
        if (pPlot->xAxis->range().upper != iUpper)
            pPlot->xAxis->setRange(0, iUpper);
    } else if (dMax > 0.0) {
        // Brings the highest value to 1, the top of the axis, so heights of different blocks
        // cannot be compared. An all-zero block skips this, which avoids a division by zero.
        for (double &dValue : y)
            dValue /= dMax;
    }
    // Replaces the previous block. The last argument tells QCustomPlot that x is already sorted,
    // so it must not fall as i grows; equal neighbours are fine.
    pPlot->graph(0)->setData(x, y, true);
    // Blocks come faster than a screen needs them: one replot per event-loop pass.
    if (isVisible())
        pPlot->replot(QCustomPlot::rpQueuedReplot);
}

void ConfigureComDeviceAudio::showEvent(QShowEvent *event)
{
    ConfigureDialog::showEvent(event);
    // While the dialog is hidden, showData() stores blocks without drawing them, so the latest
    // ones are drawn here.
    for (QCustomPlot *pPlot : std::as_const(m_listTimePlots))
        pPlot->replot(QCustomPlot::rpQueuedReplot);
    for (QCustomPlot *pPlot : std::as_const(m_listFrequencyPlots))
        pPlot->replot(QCustomPlot::rpQueuedReplot);
}

void ConfigureComDeviceAudio::slotApply()
{
    applySettings();
    // Marks the dialog as accepted but leaves it open.
    setResult(QDialog::Accepted);
}

void ConfigureComDeviceAudio::slotOk()
{
    applySettings();
    accept();
}

void ConfigureComDeviceAudio::slotCancel()
{
    reject();
}

void ConfigureComDeviceAudio::slotRescan()
{
    qCDebug(lcDeviceItems) << "ConfigureComDeviceAudio::slotRescan";
    // Clearing and refilling can move the current index, and each move runs setAudioDevice(), so
    // the format boxes may change too.
    ui.comboBoxAudioDevice->clear();
    listAudioInputs();
}

void ConfigureComDeviceAudio::setAudioDevice(int index)
{
    Q_UNUSED(index)
    const QString strDescription = ui.comboBoxAudioDevice->currentText();
    qCDebug(lcDeviceItems).noquote() << QStringLiteral("ConfigureComDeviceAudio::setAudioDevice:") << strDescription;
    QAudioDevice device;
    // When the input shown is no longer present, the format boxes keep their values.
    if (!findInput(strDescription, &device))
        return;
    const QAudioFormat format = device.preferredFormat();
    selectByData(ui.comboBoxFrequency, format.sampleRate());
    selectByData(ui.comboBoxChannels, format.channelCount());
    // Also the fallback for formats without a list entry: an input that prefers Float samples gets
    // Int16.
    int iSampleSize = 16;
    switch (format.sampleFormat()) {
    case QAudioFormat::UInt8:
        iSampleSize = 8;
        break;
    case QAudioFormat::Int16:
        iSampleSize = 16;
        break;
    case QAudioFormat::Int32:
        iSampleSize = 32;
        break;
    default:
        qCDebug(lcDeviceItems).noquote() << QStringLiteral("ConfigItemAudio::setAudioDevice: !QT5: sampleFormat=%1 is invalid!")
                                  .arg(int(format.sampleFormat()));
        break;
    }
    selectByData(ui.comboBoxSampleSize, iSampleSize);
    m_iChannels = format.channelCount();
    m_iSampleSize = iSampleSize;
}

void ConfigureComDeviceAudio::setChannels(int index)
{
    // The plots follow the channel count when the settings are read again.
    Q_UNUSED(index)
}

void ConfigureComDeviceAudio::slotTest()
{
    qCDebug(lcDeviceItems) << "ConfigureComDeviceAudio::slotTest";
    QAudioFormat format;
    // Taken from the boxes and not from the members, so a choice can be tested before it is
    // applied.
    format.setSampleRate(ui.comboBoxFrequency->currentData().toInt());
    format.setChannelCount(ui.comboBoxChannels->currentData().toInt());
    switch (ui.comboBoxSampleSize->currentData().toInt()) {
    case 8:
        format.setSampleFormat(QAudioFormat::UInt8);
        break;
    case 16:
        format.setSampleFormat(QAudioFormat::Int16);
        break;
    case 32:
        format.setSampleFormat(QAudioFormat::Int32);
        break;
    default:
        qCDebug(lcDeviceItems).noquote() << QStringLiteral("ConfigItemAudio::readSettings: !QT5: m_iSampleSize=%1 is invalid!")
                                  .arg(m_iSampleSize);
        // Reached when no sample size is selected, as the data then reads as 0; the test goes on
        // with Int16.
        format.setSampleFormat(QAudioFormat::Int16);
        break;
    }
    QAudioDevice device;
    // Without a matching input there is nothing to ask, so the test ends with no message.
    if (!findInput(ui.comboBoxAudioDevice->currentText(), &device))
        return;
    MsgBox::warning(this, device.description(),
                    device.isFormatSupported(format)
                        ? QStringLiteral("OK: This audio format IS supported by the device!")
                        : QStringLiteral("Error: This audio format IS NOT supported by the device!"),
                    QMessageBox::Ok, QMessageBox::NoButton);
}
