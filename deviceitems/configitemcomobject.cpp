#include "deviceitems/configitemcomobject.h"

#include "configview/helppage.h"
#include "configview/project.h"
#include "core/settings.h"
#include "deviceitems/configurecomdevice.h"
#include "devices/comobject.h"
#include "devices/threadobjecthandle.h"

#include <QDebug>
#include <QGraphicsSceneMouseEvent>
#include <QMainWindow>
#include <QToolBar>

namespace {

const QString g_strUnspecifiedPicture = QStringLiteral("./images/unspecified-comdevice.png");
const QString g_strConfigurePicture = QStringLiteral("./images/configure.png");
const QString g_strHelpPicture = QStringLiteral("./images/help.png");

// Keys a script never gets through getConfiguration.
bool isSecretKey(const QString &strKey)
{
    return strKey == QLatin1String("Password");
}

} // namespace

ConfigItemComObject::ConfigItemComObject(ConfigScene *pScene, QList<ConfigItem *> *pItems, QString strSettingsFile,
                                         QString strSettingsKey)
    : ConfigItem(pScene, pItems, strSettingsFile, strSettingsKey)
{
    m_eItemType = IT_COMOBJECT;
    m_strDefaultPicture = g_strUnspecifiedPicture;
    setPixmap(m_strDefaultPicture);
    makeToolBar(QStringLiteral("Configure ComObject"), QStringLiteral("ComObject Help"));
    setItemScale(0.75);
    readSettings();
    if (m_strTitle.isEmpty())
        m_strTitle = getNextUnusedGroup(m_strSettingsFile, QStringLiteral("ComDevice"));
}

ConfigItemComObject::~ConfigItemComObject()
{
    delete m_pConfigureComDevice;
    m_pConfigureComDevice = nullptr;
    m_pConfigureDialog = nullptr;
    delete m_pOwnToolBar.data();
    m_pToolBar = nullptr;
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
    default:
        return g_strUnspecifiedPicture;
    }
}

void ConfigItemComObject::setDeviceType(QString strDeviceType)
{
    setDeviceType(deviceTypeOf(strDeviceType));
}

void ConfigItemComObject::setDeviceType(device_t eDeviceType)
{
    if (eDeviceType == m_eDeviceType)
        return;
    m_eDeviceType = eDeviceType;

    delete m_pOwnToolBar.data();
    m_pToolBar = nullptr;
    makeToolBar(QStringLiteral("Configure ComDevice"), QStringLiteral("ComDevice Help"));

    m_strDefaultPicture = pictureOf(eDeviceType);
    if (eDeviceType == ComObject::DT_FILE) {
        m_pToolBar->addSeparator();
        m_pToolBar->addAction(QIcon(QStringLiteral("./images/start.png")), m_strTitle + QStringLiteral(": play"), this,
                              &ConfigItemComObject::slotFilePlay);
        m_pToolBar->addAction(QIcon(QStringLiteral("./images/pause.png")), m_strTitle + QStringLiteral(": pause"),
                              this, &ConfigItemComObject::slotFilePause);
        m_pToolBar->addAction(QIcon(QStringLiteral("./images/stop.png")), m_strTitle + QStringLiteral(": stop"), this,
                              &ConfigItemComObject::slotFileStop);
    }
    setPixmap(m_strDefaultPicture);
}

void ConfigItemComObject::makeToolBar(const QString &strConfigureText, const QString &strHelpText)
{
    m_pToolBar = new QToolBar(this);
    m_pOwnToolBar = m_pToolBar;
    m_pToolBar->addAction(QIcon(makeIconPixmap(g_strConfigurePicture, m_strPicture)), strConfigureText, this,
                          &ConfigItemComObject::slotConfigure);
    m_pToolBar->addSeparator();
    m_pToolBar->addAction(QIcon(makeIconPixmap(g_strHelpPicture, m_strPicture)), strHelpText, this,
                          &ConfigItemComObject::slotHelp);
    m_pToolBar->hide();
    if (m_pProject && m_pProject->getMainWindow()) {
        m_pProject->getMainWindow()->addToolBar(m_pToolBar);
        m_pToolBar->hide();
    }
}

// --------------------------------------------------------------- settings

void ConfigItemComObject::readSettings()
{
    ConfigItem::readSettings();
    if (m_pConfigureComDevice)
        m_pConfigureComDevice->readSettings();
    QString strDeviceType;
    {
        Settings settings(m_strSettingsFile, QSettings::IniFormat);
        settings.beginGroup(m_strItemName);
        strDeviceType = settings.value(QStringLiteral("DeviceType"), QStringLiteral("unknown")).toString();
        settings.endGroup();
    }
    setDeviceType(strDeviceType);
}

void ConfigItemComObject::writeSettings()
{
    // The dialog may have named the device group since the item last read
    // its settings; the item writes into that group instead of making another.
    if (m_strItemName.isEmpty()) {
        Settings settings(m_strSettingsFile, QSettings::IniFormat);
        m_strItemName = settings.value(m_strSettingsKey + QStringLiteral("/ItemName")).toString();
    }
    ConfigItem::writeSettings();
    if (m_pConfigureComDevice)
        m_pConfigureComDevice->writeSettings(QString(), QString());
}

void ConfigItemComObject::setFileName(QString strFileName)
{
    ConfigItem::setFileName(strFileName);
    if (m_pConfigureComDevice)
        m_pConfigureComDevice->setFileName(strFileName);
}

// ------------------------------------------------------- dialog and help

void ConfigItemComObject::slotConfigure()
{
    if (!m_pConfigureComDevice) {
        m_pConfigureComDevice = new ConfigureComDevice(this, m_strSettingsFile, m_strSettingsKey, this);
        m_pConfigureDialog = m_pConfigureComDevice;
    }
    m_pConfigureComDevice->setTitle(m_strTitle);
    m_pConfigureComDevice->show();
    m_pConfigureComDevice->raise();
    m_pConfigureComDevice->activateWindow();
    if (m_pConfigureComDevice->result() == QDialog::Accepted)
        readSettings();
}

void ConfigItemComObject::mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event)
{
    event->accept();
    slotConfigure();
}

void ConfigItemComObject::slotHelp()
{
    openHelpPage(QStringLiteral("ConfigItemComObject::slotHelp:"), QStringLiteral("pageComObjects.html"));
}

// ---------------------------------------------------------- message paths

void ConfigItemComObject::receiveCommand(Message mMsg)
{
    Q_EMIT signalVCommand(mMsg);
}

void ConfigItemComObject::receiveMessage(Message mMsg)
{
    Q_EMIT signalVMessage(mMsg);
}

void ConfigItemComObject::receiveResponse(Message mMsg)
{
    Q_EMIT signalVResponse(mMsg);
}

void ConfigItemComObject::processCommand(Message mMsg)
{
    const QString &strCommand = mMsg.m_strMetadata;
    if (strCommand == QLatin1String("play"))
        slotFilePlay();
    else if (strCommand == QLatin1String("pause"))
        slotFilePause();
    else if (strCommand == QLatin1String("record"))
        slotFileRecord();
    else if (strCommand == QLatin1String("stop"))
        slotFileStop();
    else if (strCommand == QLatin1String("clear"))
        slotFileClear();
}

void ConfigItemComObject::processMessage(Message mMsg)
{
    sendMessage(mMsg);
}

void ConfigItemComObject::processResponse(Message mMsg)
{
    sendResponse(mMsg);
}

// ---------------------------------------------------------------- replay

ComObject *ConfigItemComObject::worker() const
{
    return qobject_cast<ComObject *>(ThreadObjectHandle::getObject(m_pProject, m_strItemName));
}

void ConfigItemComObject::slotFileRecord()
{
    qDebug() << "ConfigItemComObject::slotFileRecord";
}

void ConfigItemComObject::slotFilePlay()
{
    qDebug() << "ConfigItemComObject::slotFilePlay";
    if (ComObject *pWorker = worker())
        pWorker->startRead();
}

void ConfigItemComObject::slotFilePause()
{
    qDebug() << "ConfigItemComObject::slotFilePause";
    if (ComObject *pWorker = worker())
        pWorker->pause();
}

void ConfigItemComObject::slotFileStop()
{
    qDebug() << "ConfigItemComObject::slotFileStop";
    if (ComObject *pWorker = worker())
        pWorker->stopRead();
}

void ConfigItemComObject::slotFileClear()
{
    qDebug() << "ConfigItemComObject::slotFileClear";
}

// ------------------------------------------------------- script commands

void ConfigItemComObject::emitCommand(const QString &strSource, const QString &strPayload,
                                      const QString &strMetadata)
{
    Q_EMIT signalVCommand(Message(strSource, QString(), QDateTime::currentDateTime(), strPayload, strMetadata));
}

void ConfigItemComObject::handleCommand(QString strCommand)
{
    emitCommand(QString(), strCommand, QString());
}

void ConfigItemComObject::setBinMode(bool bBinMode)
{
    emitCommand(m_strTitle, QString(), QStringLiteral("setBinMode=%1").arg(bBinMode ? 1 : 0));
}

void ConfigItemComObject::RS232_setBaudRate(int BaudRate)
{
    emitCommand(m_strTitle, QString(), QStringLiteral("RS232_setBaudRate=%1").arg(BaudRate));
}

// --------------------------------------------------- configuration read-out

QStringList ConfigItemComObject::configurationEntries() const
{
    QStringList lEntries;
    if (m_strItemName.isEmpty())
        return lEntries;
    const QStringList lAll = getGroupEntries(m_strSettingsFile, m_strItemName);
    for (const QString &strEntry : lAll) {
        if (!isSecretKey(strEntry.section(QLatin1Char('='), 0, 0)))
            lEntries.append(strEntry);
    }
    return lEntries;
}

QString ConfigItemComObject::getConfiguration()
{
    return configurationEntries().join(QLatin1Char(','));
}

QJSValue ConfigItemComObject::getConfiguration(QString strKey)
{
    const QStringList lEntries = configurationEntries();
    for (const QString &strEntry : lEntries) {
        const qsizetype iSplit = strEntry.indexOf(QLatin1Char('='));
        if (strEntry.left(iSplit) == strKey)
            return QJSValue(strEntry.mid(iSplit + 1));
    }
    return QJSValue(QString());
}
