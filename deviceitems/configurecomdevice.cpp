/*
 * Fills, reacts to and stores the form that configures one communication device. The constructor
 * connects the widgets and then reads the settings; selecting the stored kind there emits the
 * signal that runs slotChangeDeviceType(), which builds the kind's panel and refills the open
 * modes. Writing stores the common keys first and then lets the panel write its own. These paths
 * share the settings file, the settings key and the panel pointer, which may be null, as before a
 * kind is chosen. Discarding edits resets the form first, so that the read that follows builds the
 * panel again.
 */
#include "deviceitems/configurecomdevice.h"
#include "deviceitems/deviceitemslog.h"

#include "configview/configitem.h"
#include "configview/itemidentity.h"
#include "configview/windowtitle.h"
#include "core/settings.h"
#include "deviceitems/devicepanel.h"
#include "devices/comobject.h"
#include "devices/devicekeys.h"

#include <QDebug>
#include <QRegularExpression>
#include <QSignalBlocker>

namespace {

// strText is both the list entry shown and the value stored under SET_CD_DEVICETYPE, so changing a
// text makes storedDeviceType() miss that kind in settings already written.
struct DeviceKindEntry
{
    QString strText;
    int iDeviceType;
};

// The kinds this dialog offers, in list order.
const QList<DeviceKindEntry> &deviceKinds()
{
    static const QList<DeviceKindEntry> lKinds = {
        {QStringLiteral("unknown"), ComObject::DT_NONE},   {QStringLiteral("RS232"), ComObject::DT_RS232},
        {QStringLiteral("File"), ComObject::DT_FILE},      {QStringLiteral("Can"), ComObject::DT_CAN},
        {QStringLiteral("Socket"), ComObject::DT_SOCKET},  {QStringLiteral("RawSocket"), ComObject::DT_RAWSOCKET},
        {QStringLiteral("Pipe"), ComObject::DT_PIPE},      {QStringLiteral("Process"), ComObject::DT_PROCESS},
    };
    return lKinds;
}

// Kinds that always work in binary mode: their framing widgets are hidden.
bool isBinaryOnly(int iDeviceType)
{
    return iDeviceType == ComObject::DT_CAN || iDeviceType == ComObject::DT_RAWSOCKET;
}

// A backslash and the letter n, two characters rather than a line feed. sendDelimiterToShown()
// passes it through unchanged because it holds no real CR or LF.
const QString kDefaultDelimiter = QStringLiteral("\\n");

} // namespace

ConfigureComDevice::ConfigureComDevice(QObject *pReceiver, QString strSettingsFile, QString strSettingsKey,
                                       ConfigItem *pConfigItem)
    : ConfigureDialog(strSettingsFile, strSettingsKey, pConfigItem)
    , m_pReceiver(pReceiver)
{
    ui.setupUi(this);
    ui.comboBoxDeviceType->addItems(deviceTypeTexts());
    ui.comboBoxDeviceType->setCurrentIndex(0);

    // Connected before readSettings() below: selecting the stored kind there must reach the slot,
    // or no panel and no open modes would be made. qOverload picks the text version, since an int
    // version has the same name.
    connect(ui.comboBoxDeviceType, &QComboBox::currentTextChanged, this,
            qOverload<QString>(&ConfigureComDevice::slotChangeDeviceType));
    connect(ui.pushButtonOk, &QPushButton::clicked, this, &ConfigureComDevice::slotOk);
    connect(ui.pushButtonCancel, &QPushButton::clicked, this, &ConfigureComDevice::slotCancel);
    // These three signals share one slot, which ignores the passed state and reads the widgets
    // itself, so it does not matter which of them changed.
    connect(ui.radioButtonBinaryMode, &QRadioButton::toggled, this, &ConfigureComDevice::modeChanged);
    connect(ui.checkBoxByteStuffingMode, &QCheckBox::toggled, this, &ConfigureComDevice::modeChanged);
    connect(ui.checkBoxRleMode, &QCheckBox::toggled, this, &ConfigureComDevice::modeChanged);

    readSettings();
}

ConfigureComDevice::~ConfigureComDevice()
{
    // The panel sits in the scroll area, inside this dialog. Deleting it here, before the base
    // destructor deletes the child widgets, takes it out of its parent, so it is not deleted
    // twice.
    delete m_pDevicePanel;
}

QStringList ConfigureComDevice::deviceTypeTexts()
{
    QStringList lTexts;
    for (const DeviceKindEntry &kind : deviceKinds())
        lTexts.append(kind.strText);
    return lTexts;
}

QStringList ConfigureComDevice::openModesOf(int iDeviceType)
{
    // A file is offered one direction at a time. readSettings() assumes ReadWrite when no mode is
    // stored; for a file the list lacks that text, so the first entry, ReadOnly, is chosen.
    if (iDeviceType == ComObject::DT_FILE)
        return {QStringLiteral("ReadOnly"), QStringLiteral("WriteOnly")};
    return {QStringLiteral("ReadOnly"), QStringLiteral("WriteOnly"), QStringLiteral("ReadWrite")};
}

// ------------------------------------------------------------- device kind

void ConfigureComDevice::slotChangeDeviceType(QString strDeviceType)
{
    for (const DeviceKindEntry &kind : deviceKinds()) {
        // "unknown" and texts outside the list change nothing: panel, framing and open modes of
        // the previous kind stay as they are.
        if (kind.strText == strDeviceType && kind.iDeviceType != ComObject::DT_NONE) {
            slotChangeDeviceType(kind.iDeviceType);
            return;
        }
    }
}

// Rebuilds what depends on the kind. It does not move the type list, whose text writeSettings()
// stores, so a caller passing a number directly has to keep the two in step.
void ConfigureComDevice::slotChangeDeviceType(int iDeviceType)
{
    qCDebug(lcDeviceItems) << "ConfigureComDevice::slotChangeDeviceType: " << iDeviceType;
    // Cleared together with the deletion, so that code reached before the new assignment cannot
    // get a dangling pointer from devicePanel().
    delete m_pDevicePanel;
    m_pDevicePanel = nullptr;
    ui.comboBoxOpenMode->clear();

    const bool bBinaryOnly = isBinaryOnly(iDeviceType);
    setFramingVisible(!bBinaryOnly);
    if (bBinaryOnly) {
        // Saved before the next line forces the button on, otherwise true would be saved each
        // time. Example: from RS232 in line mode, switching to CAN saves false and checks binary;
        // switching back to RS232 ends in line mode again.
        m_bBinaryMode = ui.radioButtonBinaryMode->isChecked();
        ui.radioButtonBinaryMode->setChecked(true);
    } else {
        ui.radioButtonBinaryMode->setChecked(m_bBinaryMode);
        ui.radioButtonLineMode->setChecked(!m_bBinaryMode);
    }

    const DevicePanelArgs args{m_pReceiver, m_strSettingsFile, m_strSettingsKey, QString()};
    m_pDevicePanel = createDevicePanel(iDeviceType, args, ui.scrollAreaDeviceSpecific);
    // The stored device name is another kind's: a port is no program.
    if (m_pDevicePanel && iDeviceType != storedDeviceType())
        m_pDevicePanel->showDefaultDeviceName();

    const QStringList lOpenModes = openModesOf(iDeviceType);
    ui.comboBoxOpenMode->addItems(lOpenModes);
    // Lets readSettings() tell the kind's own modes from a stored mode appended later: 2 for a
    // file, 3 for the other kinds.
    m_iKindOpenModes = int(lOpenModes.size());
    ui.comboBoxOpenMode->setCurrentIndex(0);

    if (m_pDevicePanel) {
        // setWidget() makes the scroll area the owner of the panel. Without a new panel the area
        // stays empty, as the old one was deleted above.
        ui.scrollAreaDeviceSpecific->setWidget(m_pDevicePanel);
        m_pDevicePanel->show();
    }
    ui.scrollAreaDeviceSpecific->show();
}

int ConfigureComDevice::storedDeviceType() const
{
    // Read from the file, because the type list already shows the new choice when
    // slotChangeDeviceType() asks. A missing key or an unlisted text gives DT_NONE, so a real kind
    // then counts as different and its panel shows the default device name.
    const ItemIdentity identity = ItemIdentity::read(m_strSettingsFile, m_strSettingsKey, m_strSettingsKey);
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(identity.strItemName);
    const QString strStored = settings.value(SET_CD_DEVICETYPE).toString();
    settings.endGroup();
    for (const DeviceKindEntry &kind : deviceKinds()) {
        if (kind.strText == strStored)
            return kind.iDeviceType;
    }
    return ComObject::DT_NONE;
}

void ConfigureComDevice::setFramingVisible(bool bVisible)
{
    // The binary radio button is not in this list and stays visible, so the mode in force can
    // still be seen for CAN and raw sockets.
    const QList<QWidget *> lWidgets = {ui.radioButtonLineMode,           ui.checkBoxByteStuffingMode,
                                       ui.checkBoxRleMode,               ui.lineEditReceiveLineDelimiter,
                                       ui.lineEditSendLineDelimiter,     ui.labelReceiveLineDelimiter,
                                       ui.labelSendLineDelimiter};
    for (QWidget *pWidget : lWidgets)
        pWidget->setVisible(bVisible);
}

void ConfigureComDevice::resetToInitialState()
{
    delete m_pDevicePanel;
    m_pDevicePanel = nullptr;
    ui.comboBoxOpenMode->clear();
    m_iKindOpenModes = 0;
    m_bBinaryMode = false;
    ui.radioButtonLineMode->setChecked(true);
    setFramingVisible(true);
    // Blocked so that returning to entry 0 sends no kind change of its own.
    const QSignalBlocker blocker(ui.comboBoxDeviceType);
    ui.comboBoxDeviceType->setCurrentIndex(0);
}

void ConfigureComDevice::modeChanged(bool)
{
    const bool bBinary = ui.radioButtonBinaryMode->isChecked();
    ui.checkBoxByteStuffingMode->setEnabled(bBinary);
    ui.checkBoxRleMode->setEnabled(bBinary);
    // Both boxes keep their check marks while disabled, so each test also asks for binary mode.
    // Byte stuffing wins when both are checked. The two edit fields thus carry three meanings, and
    // only the labels tell which applies.
    if (bBinary && ui.checkBoxByteStuffingMode->isChecked()) {
        ui.labelReceiveLineDelimiter->setText(QStringLiteral("Stuffing Byte (Escape)"));
        ui.labelSendLineDelimiter->setText(QStringLiteral("FrameStart,FrameEnd"));
    } else if (bBinary && ui.checkBoxRleMode->isChecked()) {
        ui.labelReceiveLineDelimiter->setText(QStringLiteral("Offset for RL"));
        ui.labelSendLineDelimiter->setText(QStringLiteral("Length for RL"));
    } else {
        ui.labelReceiveLineDelimiter->setText(QStringLiteral("Receive Line-Delimiter (RegExp)"));
        ui.labelSendLineDelimiter->setText(QStringLiteral("Send Line-Delimiter"));
    }
}

// ------------------------------------------------------- send delimiter

QString ConfigureComDevice::sendDelimiterToShown(const QString &strStored)
{
    QString strShown;
    // Room for the worst case, where each character becomes two: CR LF, 2 characters, turns into
    // 4.
    strShown.reserve(strStored.size() * 2);
    for (const QChar c : strStored) {
        if (c == QLatin1Char('\r'))
            strShown += QStringLiteral("\\r");
        else if (c == QLatin1Char('\n'))
            strShown += QStringLiteral("\\n");
        else
            strShown += c;
    }
    return strShown;
}

QString ConfigureComDevice::sendDelimiterToStored(const QString &strTyped)
{
    QString strStored = strTyped;
    strStored.replace(QStringLiteral("\\r"), QStringLiteral("\r"));
    strStored.replace(QStringLiteral("\\n"), QStringLiteral("\n"));

    // Needs four hex digits: \x0041 matches, while \x41 stays as typed. Four digits reach at most
    // FFFF, so the conversion to ushort below cannot overflow.
    static const QRegularExpression reUnicode(QStringLiteral("\\\\x[0-9a-fA-F]{4,4}"));
    if (!reUnicode.match(strStored).hasMatch())
        return strStored;
    qCDebug(lcDeviceItems) << "ConfigureComDevice::writeSettings: A unicode character was found";
    // Each sequence becomes the character of its own four digits.
    QString strResult;
    // End of the last match copied from strStored. In A\x0042C the match covers positions 1 up to
    // 7: A is copied, B appended, iDone becomes 7, and C follows after the loop, giving ABC.
    // Matches come from strStored and not from strResult, so a character just produced is never
    // read as part of another escape.
    qsizetype iDone = 0;
    QRegularExpressionMatchIterator it = reUnicode.globalMatch(strStored);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QString strDigits = match.captured().mid(2);
        const ushort uCode = strDigits.toUShort(nullptr, 16);
        qCDebug(lcDeviceItems).noquote() << "ConfigureComDevice::writeSettings: l[i]" << strDigits;
        qCDebug(lcDeviceItems) << "ConfigureComDevice::writeSettings: c=" << uCode;
        strResult += QStringView(strStored).mid(iDone, match.capturedStart() - iDone);
        strResult += QChar(uCode);
        iDone = match.capturedEnd();
    }
    strResult += QStringView(strStored).mid(iDone);
    return strResult;
}

// --------------------------------------------------------------- settings

void ConfigureComDevice::readSettings()
{
    qCDebug(lcDeviceItems).noquote() << QStringLiteral("ConfigureComDevice::readSettings: m_strSettingsFile=") + m_strSettingsFile
            + QStringLiteral(", m_strSettingsKey=") + m_strSettingsKey;
    const ItemIdentity identity = ItemIdentity::read(m_strSettingsFile, m_strSettingsKey, m_strSettingsKey);
    ui.lineEditAliasName->setText(identity.strTitle);
    setShownTitle(this, identity.strTitle);

    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(identity.strItemName);
    // The kind goes first: its slot sets the radio buttons and refills the open modes, which would
    // overwrite the stored values if they were applied earlier.
    DevicePanel::selectKeepingStored(ui.comboBoxDeviceType, int(deviceKinds().size()),
                                     settings.value(SET_CD_DEVICETYPE, QStringLiteral("unknown")).toString(),
                                     settings.contains(SET_CD_DEVICETYPE));

    ui.radioButtonLineMode->setChecked(readBool(settings, SET_CD_LINEMODE, true));
    ui.radioButtonBinaryMode->setChecked(readBool(settings, SET_CD_BINARYMODE, false));
    ui.checkBoxRleMode->setChecked(readBool(settings, SET_CD_RUNLENGTHENCODEDMODE, false));
    ui.checkBoxByteStuffingMode->setChecked(readBool(settings, SET_CD_BYTESTUFFINGMODE, false));

    ui.lineEditMetaDataReceive->setText(settings.value(SET_CD_METADATARECEIVE, QString()).toString());
    ui.lineEditReceiveLineDelimiter->setText(settings.value(SET_CD_LINEDELIMITERRECEIVE, kDefaultDelimiter).toString());
    ui.lineEditSendLineDelimiter->setText(
        sendDelimiterToShown(settings.value(SET_CD_LINEDELIMITERSEND, kDefaultDelimiter).toString()));

    // The open-mode list holds the modes of the last kind change (none before
    // the first) and, appended, a stored mode it lacks. Without a stored mode
    // a mode the list lacks leaves the first entry, as a kind change does.
    if (!DevicePanel::selectKeepingStored(ui.comboBoxOpenMode, m_iKindOpenModes,
                                          settings.value(SET_CD_OPENMODE, QStringLiteral("ReadWrite")).toString(),
                                          settings.contains(SET_CD_OPENMODE))
        && ui.comboBoxOpenMode->count() > 0)
        ui.comboBoxOpenMode->setCurrentIndex(0);
    settings.endGroup();
    // Called directly because toggled is sent only on a change; when the stored values equal those
    // shown, labels and enabled states would otherwise not be set.
    modeChanged(true);
}

void ConfigureComDevice::writeSettings(QString strSettingsFile, QString strSettingsKey)
{
    if (!beginWrite(strSettingsFile, strSettingsKey, "ConfigureComDevice"))
        return;
    {
        // Gives the name of the group for the keys below, so it has to come before beginGroup().
        const QString strItemName = ItemIdentity::write(m_strSettingsFile, m_strSettingsKey,
                                                        ui.lineEditAliasName->text(), QStringLiteral("ComDevice"));
        Settings settings(m_strSettingsFile, QSettings::IniFormat);
        settings.beginGroup(strItemName);
        settings.setValue(SET_CD_TITLE, ui.lineEditAliasName->text());
        settings.setValue(SET_CD_DEVICETYPE, ui.comboBoxDeviceType->currentText());
        settings.setValue(SET_CD_LINEMODE, ui.radioButtonLineMode->isChecked());
        settings.setValue(SET_CD_BINARYMODE, ui.radioButtonBinaryMode->isChecked());
        settings.setValue(SET_CD_RUNLENGTHENCODEDMODE, ui.checkBoxRleMode->isChecked());
        settings.setValue(SET_CD_BYTESTUFFINGMODE, ui.checkBoxByteStuffingMode->isChecked());
        settings.setValue(SET_CD_METADATARECEIVE, ui.lineEditMetaDataReceive->text());
        settings.setValue(SET_CD_LINEDELIMITERRECEIVE, ui.lineEditReceiveLineDelimiter->text());
        // Stored as real characters, unlike the receive delimiter, a regular expression that keeps
        // its escapes as text. A typed \x0041 is stored as A and also shown as A at the next read.
        settings.setValue(SET_CD_LINEDELIMITERSEND, sendDelimiterToStored(ui.lineEditSendLineDelimiter->text()));
        settings.setValue(SET_CD_OPENMODE, ui.comboBoxOpenMode->currentText());
        settings.endGroup();
    }
    // The block above has ended, so its Settings object is gone before the panel writes.
    if (m_pDevicePanel)
        m_pDevicePanel->writeSettings();
}

void ConfigureComDevice::setTitle(QString strTitle)
{
    m_strTitle = strTitle;
    ui.lineEditAliasName->setText(strTitle);
}

void ConfigureComDevice::setFileName(QString strFileName)
{
    ConfigureDialog::setFileName(strFileName);
    // The panel received the file name when it was made, so a new name has to be passed on.
    if (m_pDevicePanel)
        m_pDevicePanel->setFileName(strFileName);
}

// ---------------------------------------------------------------- buttons

void ConfigureComDevice::slotOk()
{
    applySettings();
    accept();
}

void ConfigureComDevice::slotCancel()
{
    reject();
}

void ConfigureComDevice::discardEdits()
{
    // Without the reset, reading back the kind already shown would send no signal, and the panel
    // would keep its edits.
    resetToInitialState();
    readSettings();
}
