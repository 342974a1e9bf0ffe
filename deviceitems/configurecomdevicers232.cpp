/*
 * Edits the parameters of a serial port in a form and keeps them in an item's settings group under
 * keys that may carry a suffix. The baud rate has two widgets, a combo box with standard rates and
 * a line edit for free input; setDisplayMode() decides which one is seen, readSettings() fills the
 * one in use, and writeSettings() prefers the line edit if it has text. showConfiguration() fills
 * the form from numbers instead of settings, and nothing is stored until writeSettings() runs.
 */
#include "deviceitems/configurecomdevicers232.h"

#include "core/settings.h"
#include "deviceitems/dialogchoosers232device.h"
#include "devices/devicekeys.h"


namespace {

// Has to be one of the texts in baudRates(), as the constructor looks up its index there.
const QString kDefaultBaudRate = QStringLiteral("115200");

} // namespace

ConfigureComDeviceRs232::ConfigureComDeviceRs232(QString strSettingsFile, QString strSettingsKey,
                                                 QString strKeySuffix, QWidget *parent)
    : DevicePanel(strSettingsFile, strSettingsKey, parent, strKeySuffix)
{
    traceSettings("ConfigureComDeviceRs232::ConfigureComDeviceRs232");
    ui.setupUi(this);
    connect(ui.pushButtonDeviceName, &QPushButton::clicked, this, &ConfigureComDeviceRs232::slotOpenDeviceDialog);
    // The list must be filled before readSettings() selects a rate in it. The default stands at
    // index 9.
    ui.comboBoxBaudrate->addItems(baudRates());
    ui.comboBoxBaudrate->setCurrentIndex(int(baudRates().indexOf(kDefaultBaudRate)));
    // These widgets are hidden, not removed: reading and writing still use them, so a stored
    // "Software" handshake survives a save although its button cannot be seen.
    ui.radioButtonHandshakeSoftware->hide();
    ui.labelDelayTime->hide();
    ui.spinBoxDelayTime->hide();
    ui.lineEditBaudrate->hide();
    readSettings();
}

const QStringList &ConfigureComDeviceRs232::baudRates()
{
    static const QStringList lRates = {
        QStringLiteral("300"),   QStringLiteral("600"),    QStringLiteral("1200"),   QStringLiteral("2400"),
        QStringLiteral("4800"),  QStringLiteral("9600"),   QStringLiteral("19200"),  QStringLiteral("38400"),
        QStringLiteral("57600"), QStringLiteral("115200"), QStringLiteral("230400"), QStringLiteral("460800"),
        QStringLiteral("921600")};
    return lRates;
}

void ConfigureComDeviceRs232::readSettings()
{
    const ItemGroup item = readItemGroup();
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(item.strItemName);
    ui.lineEditDeviceName->setText(settings.value(key(SET_CD_DEVICENAME)).toString());

    // value() fills in the default for a missing key, so only contains() can tell a stored rate
    // from an assumed one.
    const bool bStoredRate = settings.contains(key(SET_CD_BAUDRATE));
    const QString strBaudRate = settings.value(key(SET_CD_BAUDRATE), kDefaultBaudRate).toString();
    // isHidden() is true only after an explicit hide(), as in display mode 1. isVisible() would
    // not do here, since it is also false while the panel itself is not yet on screen. In the free
    // field a missing rate shows as empty rather than as the default.
    if (ui.comboBoxBaudrate->isHidden())
        ui.lineEditBaudrate->setText(bStoredRate ? strBaudRate : QString());
    else
        selectKeepingStored(ui.comboBoxBaudrate, int(baudRates().size()), strBaudRate, bStoredRate);

    // Here and below, a missing or unknown word falls back to 8 data bits, no parity, 1 stop bit
    // and no handshake.
    const QString strDataBits = settings.value(key(SET_CD_DATABITS)).toString();
    (strDataBits == QLatin1String("7") ? ui.radioButtonDataBits7 : ui.radioButtonDataBits8)->setChecked(true);

    const QString strParity = settings.value(key(SET_CD_PARITY)).toString();
    if (strParity == QLatin1String("Even"))
        ui.radioButtonParityEven->setChecked(true);
    else if (strParity == QLatin1String("Odd"))
        ui.radioButtonParityOdd->setChecked(true);
    else
        ui.radioButtonParityNone->setChecked(true);

    const QString strStopBits = settings.value(key(SET_CD_STOPBITS)).toString();
    (strStopBits == QLatin1String("2") ? ui.radioButtonStopBits2 : ui.radioButtonStopBits1)->setChecked(true);

    const QString strHandshake = settings.value(key(SET_CD_HANDSHAKE)).toString();
    if (strHandshake == QLatin1String("Hardware"))
        ui.radioButtonHandshakeHardware->setChecked(true);
    else if (strHandshake == QLatin1String("Software"))
        ui.radioButtonHandshakeSoftware->setChecked(true);
    else
        ui.radioButtonHandshakeNone->setChecked(true);

    // A missing or unreadable delay becomes 0.
    ui.spinBoxDelayTime->setValue(settings.value(key(SET_CD_DELAYTIME)).toInt());
    settings.endGroup();
}

void ConfigureComDeviceRs232::writeSettings()
{
    traceSettings("ConfigureComDeviceRs232::writeSettings");
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    beginWriteGroup(settings);
    settings.setValue(key(SET_CD_DEVICENAME), ui.lineEditDeviceName->text());
    // An empty line edit falls back to the combo box, so a rate is stored even if the user left
    // the free field blank.
    settings.setValue(key(SET_CD_BAUDRATE), ui.lineEditBaudrate->text().isEmpty() ? ui.comboBoxBaudrate->currentText()
                                                                                   : ui.lineEditBaudrate->text());
    settings.setValue(key(SET_CD_DATABITS), ui.radioButtonDataBits7->isChecked() ? QStringLiteral("7")
                                                                                 : QStringLiteral("8"));
    settings.setValue(key(SET_CD_PARITY), ui.radioButtonParityEven->isChecked() ? QStringLiteral("Even")
                                          : ui.radioButtonParityOdd->isChecked() ? QStringLiteral("Odd")
                                                                                 : QStringLiteral("None"));
    settings.setValue(key(SET_CD_STOPBITS), ui.radioButtonStopBits2->isChecked() ? QStringLiteral("2")
                                                                                 : QStringLiteral("1"));
    settings.setValue(key(SET_CD_HANDSHAKE), ui.radioButtonHandshakeHardware->isChecked() ? QStringLiteral("Hardware")
                                             : ui.radioButtonHandshakeSoftware->isChecked() ? QStringLiteral("Software")
                                                                                            : QStringLiteral("None"));
    settings.setValue(key(SET_CD_DELAYTIME), ui.spinBoxDelayTime->value());
    settings.endGroup();
}

// Mode 1 leaves out port name and handshake and offers a free baud rate and the delay. Mode 2
// hides the same widgets as the constructor; any other number changes nothing. Neither branch
// shows what the other one hid.
void ConfigureComDeviceRs232::setDisplayMode(int iMode)
{
    if (iMode == 1) {
        // The casts give the braced list a single element type; from mixed widget pointers the
        // loop could not deduce one.
        for (QWidget *pWidget : {static_cast<QWidget *>(ui.labelDeviceName), static_cast<QWidget *>(ui.lineEditDeviceName),
                                 static_cast<QWidget *>(ui.pushButtonDeviceName), static_cast<QWidget *>(ui.groupBoxHandshake),
                                 static_cast<QWidget *>(ui.comboBoxBaudrate)})
            pWidget->hide();
        for (QWidget *pWidget : {static_cast<QWidget *>(ui.labelDelayTime), static_cast<QWidget *>(ui.spinBoxDelayTime),
                                 static_cast<QWidget *>(ui.lineEditBaudrate)})
            pWidget->show();
    } else if (iMode == 2) {
        for (QWidget *pWidget : {static_cast<QWidget *>(ui.radioButtonHandshakeSoftware), static_cast<QWidget *>(ui.labelDelayTime),
                                 static_cast<QWidget *>(ui.spinBoxDelayTime), static_cast<QWidget *>(ui.lineEditBaudrate)})
            pWidget->hide();
    }
}

// Fills the form from numbers, with parity 1 for odd, 2 for even and anything else for none. For
// example 9600, 8, 2, 1, 20 shows "9600", 8 data bits, even parity, 1 stop bit and a delay of 20.
// The rate goes into the line edit and the combo box keeps its selection.
void ConfigureComDeviceRs232::showConfiguration(quint32 BaudRate, quint8 Databits, quint8 Parity, quint8 Stopbits,
                                                quint16 DelayTime)
{
    ui.lineEditBaudrate->setText(QString::number(BaudRate));
    // Other data bit counts leave the current choice as it is, whereas unknown stop bits select 1.
    if (Databits == 7)
        ui.radioButtonDataBits7->setChecked(true);
    else if (Databits == 8)
        ui.radioButtonDataBits8->setChecked(true);
    if (Parity == 1)
        ui.radioButtonParityOdd->setChecked(true);
    else if (Parity == 2)
        ui.radioButtonParityEven->setChecked(true);
    else
        ui.radioButtonParityNone->setChecked(true);
    (Stopbits == 2 ? ui.radioButtonStopBits2 : ui.radioButtonStopBits1)->setChecked(true);
    ui.spinBoxDelayTime->setValue(DelayTime);
}

void ConfigureComDeviceRs232::slotOpenDeviceDialog()
{
    DialogChooseRs232Device dialog(ui.lineEditDeviceName->text(), nullptr);
    // Accepting the dialog without a chosen port must not wipe the name already entered.
    if (dialog.exec() == QDialog::Accepted && !dialog.m_strSystemLocation.isEmpty())
        ui.lineEditDeviceName->setText(dialog.m_strSystemLocation);
}

void ConfigureComDeviceRs232::showDefaultDeviceName()
{
    ui.lineEditDeviceName->clear();
}
