#include "dlt/configitemdltobject.h"

#include "configview/helppage.h"
#include "configview/project.h"
#include "core/msgbox.h"
#include "core/settings.h"
#include "dlt/configuredltobject.h"
#include "dlt/dltcontrolrequest.h"

#include <QDebug>
#include <QGraphicsSceneMouseEvent>
#include <QIcon>
#include <QMainWindow>
#include <QToolBar>

namespace {
const QString s_strKind = QStringLiteral("DltObject");
const QString s_strPicture = QStringLiteral("./images/dltsg.png");
const QString s_strHelpPage = QStringLiteral("pageDltObject.html");
} // namespace

ConfigItemDltObject::ConfigItemDltObject(ConfigScene *pScene, QList<ConfigItem *> *pItems, QString strSettingsFile,
                                         QString strSettingsKey)
    : ConfigItem(pScene, pItems, strSettingsFile, strSettingsKey)
{
    m_eItemType = IT_DLTOBJECT;
    m_strDefaultPicture = s_strPicture;
    setPixmap(m_strDefaultPicture);
    readSettings();
    if (m_strTitle.isEmpty())
        m_strTitle = getNextUnusedGroup(m_strSettingsFile, DltKeys::NameBase);

    auto *pToolBar = new QToolBar(this);
    QAction *pConfigure = pToolBar->addAction(
        QIcon(makeIconPixmap(QStringLiteral("./images/configure.png"), m_strPicture)),
        QStringLiteral("Configure %1").arg(s_strKind));
    connect(pConfigure, &QAction::triggered, this, &ConfigItemDltObject::slotConfigure);
    pToolBar->addSeparator();
    QAction *pHelp = pToolBar->addAction(QIcon(makeIconPixmap(QStringLiteral("./images/help.png"), m_strPicture)),
                                         QStringLiteral("%1 Help").arg(s_strKind));
    connect(pHelp, &QAction::triggered, this, &ConfigItemDltObject::slotHelp);
    pToolBar->hide();
    if (m_pProject && m_pProject->getMainWindow()) {
        m_pProject->getMainWindow()->addToolBar(pToolBar);
        pToolBar->hide();
    }
    m_pToolBar = m_pItemToolBar = pToolBar;
    setItemScale(0.75);
}

ConfigItemDltObject::~ConfigItemDltObject()
{
    m_pConfigureDialog = nullptr;
    delete m_pDialog;
    delete m_pItemToolBar.data();
    m_pToolBar = nullptr;
}

void ConfigItemDltObject::setDefaultPixmap()
{
    if (m_strPicture.isEmpty() || m_strPicture == m_strDefaultPicture)
        setPixmap(m_strDefaultPicture);
}

void ConfigItemDltObject::setFileName(QString strFileName)
{
    ConfigItem::setFileName(strFileName);
    if (m_pDialog)
        m_pDialog->setFileName(strFileName);
}

void ConfigItemDltObject::readSettings()
{
    ConfigItem::readSettings();
    setDefaultPixmap();
    m_settings = DltItemSettings::read(m_strSettingsFile, m_strItemName);
    m_decoder.setSyncToSerialHeader(m_settings.bSyncToSerialHeader);
    if (m_settings.strFibexFile.isEmpty())
        return;
    const QString strPath = QDir(QFileInfo(m_strSettingsFile).absolutePath()).absoluteFilePath(m_settings.strFibexFile);
    if (m_decoder.loadFibex(strPath))
        return;
    qDebug().noquote() << "ConfigItemDltObject::readSettings: " + m_decoder.fibexError();
    MsgBox::warning(nullptr, s_strKind, QStringLiteral("Error on reading Fibex File:\n%1\n").arg(m_settings.strFibexFile),
                    QMessageBox::Ok);
}

void ConfigItemDltObject::writeSettings()
{
    qDebug().noquote() << "ConfigItemDltObject::writeSettings: m_strFileName " + m_strSettingsFile;
    ConfigItem::writeSettings();
    if (m_pDialog)
        m_pDialog->writeSettings(QString(), QString());
}

void ConfigItemDltObject::startDevice()
{
    qDebug() << "ConfigItemDltObject::startDevice";
    if (m_settings.bGetSwVersion)
        controlMessage_GetSoftwareVersion();
    if (m_settings.bSetLogLevel) {
        controlMessage_SetDefaultLogLevel(m_settings.iDefaultLogLevel);
        controlMessage_SetDefaultTraceStatus(m_settings.iDefaultTraceStatus);
        controlMessage_SetVerboseMode(m_settings.iVerboseMode);
    }
    controlMessage_SetTimingPackets(m_settings.bTimingPackets);
    if (m_settings.bGetLogInfo)
        controlMessage_GetLogInfo();
}

void ConfigItemDltObject::stopDevice()
{
    qDebug() << "ConfigItemDltObject::stopDevice";
}

void ConfigItemDltObject::startSimulation()
{
    qDebug() << "ConfigItemDltObject::startSimulation";
}

void ConfigItemDltObject::stopSimulation()
{
    qDebug() << "ConfigItemDltObject::stopSimulation";
}

void ConfigItemDltObject::mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event)
{
    event->accept();
    slotConfigure();
}

void ConfigItemDltObject::receiveCommand(Message mMsg)
{
    Q_UNUSED(mMsg)
}

void ConfigItemDltObject::receiveResponse(Message mMsg)
{
    processResponse(mMsg);
}

void ConfigItemDltObject::receiveMessage(Message mMsg)
{
    processMessage(mMsg);
}

void ConfigItemDltObject::processCommand(Message mMsg)
{
    qDebug().noquote() << "ConfigItemDltObject::processCommand: " + mMsg.m_strPayload;
}

void ConfigItemDltObject::processMessage(Message mMsg)
{
    m_decoder.decode(mMsg, [this](const Message &mLine) { sendMessage(mLine); });
}

void ConfigItemDltObject::processResponse(Message mMsg)
{
    qDebug().noquote() << "ConfigItemDltObject::processResponse: " + mMsg.m_strPayload;
    sendResponse(mMsg);
}

void ConfigItemDltObject::slotConfigure()
{
    if (!m_pDialog) {
        m_pDialog = new ConfigureDltObject(m_strSettingsFile, m_strSettingsKey, this);
        m_pConfigureDialog = m_pDialog;
    }
    m_pDialog->setTitle(m_strTitle);
    m_pDialog->show();
    m_pDialog->raise();
    m_pDialog->activateWindow();
    if (m_pDialog->result() == QDialog::Accepted)
        readSettings();
}

void ConfigItemDltObject::slotHelp()
{
    openHelpPage(QStringLiteral("ConfigItemDltObject::slotHelp:"), s_strHelpPage);
}

template <class Fn>
void ConfigItemDltObject::sendRequest(Fn fnBuild, const QString &strApplicationId, const QString &strContextId)
{
    DltControlRequest request;
    if (fnBuild(request))
        controlMessage_SendControlMessage(request.record(), strApplicationId, strContextId);
}

void ConfigItemDltObject::controlMessage_SendControlMessage(DltMessage &msg, QString appid, QString contid)
{
    const QByteArray baRequest =
        DltControlRequest::completeRequest(msg, appid, contid, m_settings.bSendSerialHeader);
    if (baRequest.isEmpty())
        return;
    Message mRequest;
    mRequest.m_baPayload = baRequest;
    sendResponse(mRequest);
}

void ConfigItemDltObject::controlMessage_SetLogLevel(QString app, QString con, int log_level)
{
    sendRequest([&](DltControlRequest &r) { return r.setLogLevel(app, con, log_level); });
}

void ConfigItemDltObject::controlMessage_SetDefaultLogLevel(int status)
{
    sendRequest([&](DltControlRequest &r) { return r.setDefaultLogLevel(status); });
}

void ConfigItemDltObject::controlMessage_SetTraceStatus(QString app, QString con, int active)
{
    sendRequest([&](DltControlRequest &r) { return r.setTraceStatus(app, con, active); });
}

void ConfigItemDltObject::controlMessage_SetDefaultTraceStatus(int active)
{
    sendRequest([&](DltControlRequest &r) { return r.setDefaultTraceStatus(active); });
}

void ConfigItemDltObject::controlMessage_SetVerboseMode(int verbosemode)
{
    sendRequest([&](DltControlRequest &r) { return r.setVerboseMode(verbosemode); });
}

void ConfigItemDltObject::controlMessage_SetTimingPackets(bool enable)
{
    sendRequest([&](DltControlRequest &r) { return r.setTimingPackets(enable); });
}

void ConfigItemDltObject::controlMessage_StoreConfig()
{
    sendRequest([](DltControlRequest &r) { return r.storeConfig(); });
}

void ConfigItemDltObject::controlMessage_ResetToFactoryDefault()
{
    sendRequest([](DltControlRequest &r) { return r.resetToFactoryDefault(); });
}

void ConfigItemDltObject::controlMessage_GetLogInfo()
{
    sendRequest([](DltControlRequest &r) { return r.getLogInfo(); });
}

void ConfigItemDltObject::controlMessage_GetSoftwareVersion()
{
    sendRequest([](DltControlRequest &r) { return r.getSoftwareVersion(); });
}

void ConfigItemDltObject::SendInjection(QString injectionAplicationId, QString injectionContextId,
                                        QString injectionServiceId, bool injectionDataBinary, QString injectionData)
{
    sendRequest(
        [&](DltControlRequest &r) {
            return r.injection(injectionAplicationId, injectionContextId, injectionServiceId, injectionDataBinary,
                               injectionData);
        },
        injectionAplicationId, injectionContextId);
}
