/*
 * Shows a communication object as an item whose picture and tool bar follow its device kind, and
 * turns script calls and replay buttons into commands. readSettings reads the kind's text from the
 * item's settings group and hands it to setDeviceType, which changes the picture and makes the
 * tool bar again only when the kind differs. Script commands all leave through emitCommand as a
 * signal carrying a Message, while the replay slots and processCommand go to the replay control.
 * Both forms of getConfiguration read through configurationEntries, which holds back the password.
 */
#include "deviceitems/configitemcomobject.h"

#include "core/settings.h"
#include "deviceitems/configurecomdevice.h"
#include "deviceitems/deviceitemkinds.h"
#include "deviceitems/replaycontrol.h"
#include "devices/comobject.h"
#include "devices/devicekeys.h"

#include <QDebug>
#include <QIcon>
#include <QToolBar>

namespace {


// Made with the picture of an unknown device kind; the tool bar says "ComObject"
// until the kind is known.
const FeatureItemKind kKind{comObjectKind(), QStringLiteral("ConfigItemComObject"), QStringLiteral("ComObject"),
                            QStringLiteral("pageComObjects.html"), 0.75};

// Keys a script never gets through getConfiguration.
bool isSecretKey(const QString &strKey)
{
    // The comparison is exact and case-sensitive. A further key that scripts must not see belongs
    // here, as configurationEntries asks nothing else.
    return strKey == SET_CD_PASSWORD;
}

} // namespace

QString ConfigItemComObject::unspecifiedPicture()
{
    return comObjectKind().strPicture;
}

ConfigItemComObject::ConfigItemComObject(ConfigScene *pScene, QList<ConfigItem *> *pItems, QString strSettingsFile,
                                         QString strSettingsKey)
    : ConfigItemWorkerFront(pScene, pItems, strSettingsFile, strSettingsKey, kKind)
{
    // The tool bar first: reading the settings makes it again for the device kind.
    setPixmap(m_strDefaultPicture);
    makeToolBar(m_kind.strKind);
    setItemScale(m_kind.dScale);
    // When the settings name no known kind, setDeviceType finds the kind unchanged and returns
    // early, so the picture and tool bar made above stay.
    readSettings();
    giveTitleIfNone();
}

ConfigItemComObject::~ConfigItemComObject() = default;

ConfigureComDevice *ConfigItemComObject::configureDialog() const
{
    // The cast relies on createConfigureDialog making a ConfigureComDevice and nothing else; a
    // change of the class there must be made here too.
    return static_cast<ConfigureComDevice *>(featureDialog());
}

ConfigureDialog *ConfigItemComObject::createConfigureDialog()
{
    return new ConfigureComDevice(this, m_strSettingsFile, m_strSettingsKey, this);
}

// ------------------------------------------------------------------ kinds

ConfigItemComObject::device_t ConfigItemComObject::deviceTypeOf(const QString &strDeviceType)
{
    static const QList<QPair<QString, device_t>> lKinds = {
        {QStringLiteral("RS232"), ComObject::DT_RS232},     {QStringLiteral("Can"), ComObject::DT_CAN},
        {QStringLiteral("File"), ComObject::DT_FILE},       {QStringLiteral("Process"), ComObject::DT_PROCESS},
        {QStringLiteral("Pipe"), ComObject::DT_PIPE},       {QStringLiteral("Socket"), ComObject::DT_SOCKET},
        {QStringLiteral("RawSocket"), ComObject::DT_RAWSOCKET},
    };
    // The text must match exactly: "Can" gives DT_CAN, while "can" or "CAN" falls through to
    // DT_NONE, as does a missing setting, which is read as "unknown".
    for (const auto &kind : lKinds) {
        if (kind.first == strDeviceType)
            return kind.second;
    }
    return ComObject::DT_NONE;
}

QString ConfigItemComObject::pictureOf(device_t eDeviceType)
{
    switch (eDeviceType) {
    case ComObject::DT_RS232:
        return QStringLiteral("./images/rs232.png");
    case ComObject::DT_CAN:
        return QStringLiteral("./images/canbus.png");
    case ComObject::DT_FILE:
        return QStringLiteral("./images/harddisk.png");
    case ComObject::DT_PROCESS:
        return QStringLiteral("./images/process.png");
    case ComObject::DT_PIPE:
        return QStringLiteral("./images/pipe.png");
    case ComObject::DT_SOCKET:
    case ComObject::DT_RAWSOCKET:
        return QStringLiteral("./images/network.png");
    // Reached for DT_NONE and for any number outside the table, since device_t is a plain int.
    default:
        return ConfigItemComObject::unspecifiedPicture();
    }
}

void ConfigItemComObject::setDeviceType(QString strDeviceType)
{
    setDeviceType(deviceTypeOf(strDeviceType));
}

void ConfigItemComObject::setDeviceType(device_t eDeviceType)
{
    // Every reading of the settings comes through here; without this test each would make the tool
    // bar again for nothing.
    if (eDeviceType == m_eDeviceType)
        return;
    // Set before the tool bar is made, because addToolBarActions decides by this field whether the
    // replay buttons belong on it.
    m_eDeviceType = eDeviceType;
    m_strDefaultPicture = pictureOf(eDeviceType);
    setPixmap(m_strDefaultPicture);
    // After the picture: the tool bar's icons show the kind the item shows.
    makeToolBar(QStringLiteral("ComDevice"));
}

void ConfigItemComObject::addToolBarActions(QToolBar *pToolBar, const QString &strTitle)
{
    // Only a file can be replayed, so the other kinds keep the plain tool bar. Recording and
    // clearing have slots but no button here.
    if (m_eDeviceType != ComObject::DT_FILE)
        return;
    pToolBar->addSeparator();
    pToolBar->addAction(QIcon(QStringLiteral("./images/start.png")), strTitle + QStringLiteral(": play"), this,
                        &ConfigItemComObject::slotFilePlay);
    pToolBar->addAction(QIcon(QStringLiteral("./images/pause.png")), strTitle + QStringLiteral(": pause"), this,
                        &ConfigItemComObject::slotFilePause);
    pToolBar->addAction(QIcon(QStringLiteral("./images/stop.png")), strTitle + QStringLiteral(": stop"), this,
                        &ConfigItemComObject::slotFileStop);
}

// --------------------------------------------------------------- settings

void ConfigItemComObject::readSettings()
{
    ConfigItemFeature::readSettings();
    QString strDeviceType;
    {
        // The inner scope closes the settings before setDeviceType starts to change the item.
        Settings settings(m_strSettingsFile, QSettings::IniFormat);
        settings.beginGroup(m_strItemName);
        strDeviceType = settings.value(SET_CD_DEVICETYPE, QStringLiteral("unknown")).toString();
        settings.endGroup();
    }
    setDeviceType(strDeviceType);
}

// ---------------------------------------------------------- message paths

void ConfigItemComObject::processCommand(const Message &mMsg)
{
    // Only the metadata decides which replay command is run; the payload is not looked at.
    runReplayCommand(this, replayCommandOf(mMsg.m_strMetadata));
}

// ---------------------------------------------------------------- replay

void ConfigItemComObject::slotFileRecord()
{
    controlReplay(this, ReplayCommand::Record);
}

void ConfigItemComObject::slotFilePlay()
{
    controlReplay(this, ReplayCommand::Play);
}

void ConfigItemComObject::slotFilePause()
{
    controlReplay(this, ReplayCommand::Pause);
}

void ConfigItemComObject::slotFileStop()
{
    controlReplay(this, ReplayCommand::Stop);
}

void ConfigItemComObject::slotFileClear()
{
    controlReplay(this, ReplayCommand::Clear);
}

// ------------------------------------------------------- script commands

void ConfigItemComObject::emitCommand(const QString &strSource, const QString &strPayload,
                                      const QString &strMetadata)
{
    // Stamped with the moment of the call. The order of the arguments matters: the payload comes
    // before the metadata, and both are strings, so a swap would compile unnoticed.
    Q_EMIT signalVCommand(Message(strSource, QString(), QDateTime::currentDateTime(), strPayload, strMetadata));
}

void ConfigItemComObject::handleCommand(QString strCommand)
{
    // The script's text travels as the payload, with neither source nor metadata. The setters
    // below do the opposite: they name the item's title as the source, leave the payload empty and
    // put the command into the metadata.
    emitCommand(QString(), strCommand, QString());
}

void ConfigItemComObject::setBinMode(bool bBinMode)
{
    // The flag is written as a number, so true gives "setBinMode=1" and false "setBinMode=0".
    emitCommand(m_strTitle, QString(), QStringLiteral("setBinMode=%1").arg(bBinMode ? 1 : 0));
}

void ConfigItemComObject::RS232_setBaudRate(int BaudRate)
{
    // A rate of 9600 gives "RS232_setBaudRate=9600". Neither the number nor the item's device kind
    // is checked before the command is sent.
    emitCommand(m_strTitle, QString(), QStringLiteral("RS232_setBaudRate=%1").arg(BaudRate));
}

// --------------------------------------------------- configuration read-out

QStringList ConfigItemComObject::configurationEntries() const
{
    QStringList lEntries;
    // Without an item name there is no group to read, so the result is empty.
    if (m_strItemName.isEmpty())
        return lEntries;
    const QStringList lAll = getGroupEntries(m_strSettingsFile, m_strItemName);
    for (const QString &strEntry : lAll) {
        // The key is the text before the first '='. Filtering here covers both forms of
        // getConfiguration; a new way for scripts to read settings should start from this list as
        // well.
        if (!isSecretKey(strEntry.section(QLatin1Char('='), 0, 0)))
            lEntries.append(strEntry);
    }
    return lEntries;
}

QString ConfigItemComObject::getConfiguration()
{
    // The entries are joined as they stand, without quoting, so a comma inside a value looks like
    // a separator; the form with a key returns one value whole.
    return configurationEntries().join(QLatin1Char(','));
}

QJSValue ConfigItemComObject::getConfiguration(QString strKey)
{
    const QStringList lEntries = configurationEntries();
    for (const QString &strEntry : lEntries) {
        // Splitting at the first '=' keeps any later one in the value: "a=b=c" asked for "a" gives
        // "b=c". An entry without '=' gives -1, so it is compared as a whole and returned as its
        // own value.
        const qsizetype iSplit = strEntry.indexOf(QLatin1Char('='));
        if (strEntry.left(iSplit) == strKey)
            return QJSValue(strEntry.mid(iSplit + 1));
    }
    // A missing key and a held-back one look the same to the script: both give an empty string,
    // not undefined.
    return QJSValue(QString());
}
