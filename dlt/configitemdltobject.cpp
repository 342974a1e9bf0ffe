/*
 * Joins a DLT stream decoder and a builder of DLT control requests to the message flow of a
 * project. Downstream, a batch goes through m_decoder and the text lines it completes are sent on
 * as one batch. Upstream, a slot has DltControlRequest build a request, which sendRequest passes
 * to controlMessage_SendControlMessage and from there to sendResponse. Both directions are steered
 * by m_settings, so readSettings has to run before startDevice chooses its requests or a request
 * is given its serial header.
 */
#include "dlt/configitemdltobject.h"
#include "dlt/dltlog.h"

#include "core/msgbox.h"
#include "core/scriptcaller.h"
#include "core/settings.h"
#include "dlt/configuredltobject.h"
#include "dlt/dltcontrolrequest.h"
#include "dlt/dltkinds.h"

#include <QDebug>

namespace {
const FeatureItemKind kKind{dltObjectKind(), QStringLiteral("ConfigItemDltObject"), QStringLiteral("DltObject"),
                            QStringLiteral("pageDltObject.html"), 0.75};
} // namespace

ConfigItemDltObject::ConfigItemDltObject(ConfigScene *pScene, QList<ConfigItem *> *pItems, QString strSettingsFile,
                                         QString strSettingsKey)
    : ConfigItemFeature(pScene, pItems, strSettingsFile, strSettingsKey, kKind)
{
    // Called from this body, when m_decoder and m_settings exist and virtual calls reach the
    // overrides of this class; during the base constructor they would not.
    setUp();
}

ConfigItemDltObject::~ConfigItemDltObject() = default;

ConfigureDltObject *ConfigItemDltObject::configureDialog() const
{
    // The cast is unchecked: it holds as long as createConfigureDialog makes a ConfigureDltObject.
    return static_cast<ConfigureDltObject *>(featureDialog());
}

ConfigureDialog *ConfigItemDltObject::createConfigureDialog()
{
    // The item passes itself along so that the dialog's Ok can call readFibexAgain on it.
    return new ConfigureDltObject(m_strSettingsFile, m_strSettingsKey, this);
}

void ConfigItemDltObject::readSettings()
{
    // The base keys are read first; the DLT keys are then looked up under m_strItemName.
    ConfigItemFeature::readSettings();
    m_settings = DltItemSettings::read(m_strSettingsFile, m_strItemName);
    // Set ahead of the early returns below, so the decoder follows the setting even when no FIBEX
    // file is named.
    m_decoder.setSyncToSerialHeader(m_settings.bSyncToSerialHeader);
    if (m_settings.strFibexFile.isEmpty())
        return;
    // The project reads its items' settings when it opens and again when it
    // connects: an unchanged catalogue is read, and a failure told, once.
    const QString strPath = QDir(QFileInfo(m_strSettingsFile).absolutePath()).absoluteFilePath(m_settings.strFibexFile);
    // A relative name counts from the folder of the settings file: "fibex/a.xml" beside "/p/x.ini"
    // becomes "/p/fibex/a.xml". An absolute name stays as it is.
    if (m_decoder.loadFibexIfChanged(strPath) != DltLineDecoder::FibexFailed)
        return;
    qCDebug(lcDlt).noquote() << "ConfigItemDltObject::readSettings: " + m_decoder.fibexError();
    MsgBox::warning(nullptr, kKind.strKind, QStringLiteral("Error on reading Fibex File:\n%1\n").arg(m_settings.strFibexFile),
                    QMessageBox::Ok);
}

void ConfigItemDltObject::writeSettings()
{
    // Just the base keys are written here; the DLT keys are written by
    // ConfigureDltObject::writeSettings.
    qCDebug(lcDlt).noquote() << "ConfigItemDltObject::writeSettings: m_strFileName " + m_strSettingsFile;
    ConfigItemFeature::writeSettings();
}

// Sends the configured requests in a fixed order. The timing packet request goes out whether the
// setting is on or off, so the device is told either way. With the three other flags off it is the
// sole request; with them on, six are sent.
void ConfigItemDltObject::startDevice()
{
    traceOperation("startDevice");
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
    // Nothing is sent here to undo the requests of startDevice.
    traceOperation("stopDevice");
}

void ConfigItemDltObject::startSimulation()
{
    // None of the requests of startDevice are sent in a simulation.
    traceOperation("startSimulation");
}

void ConfigItemDltObject::stopSimulation()
{
    traceOperation("stopSimulation");
}

void ConfigItemDltObject::receiveCommand(const Message &mMsg)
{
    // Commands end here: unlike responses and messages they are not handed to their process
    // method.
    Q_UNUSED(mMsg)
}

void ConfigItemDltObject::receiveResponse(const Message &mMsg)
{
    processResponse(mMsg);
}

void ConfigItemDltObject::receiveMessages(const MessageBatch &vMessages)
{
    processMessages(vMessages);
}

void ConfigItemDltObject::processCommand(const Message &mMsg)
{
    qCDebug(lcDlt).noquote() << "ConfigItemDltObject::processCommand: " + mMsg.m_strPayload;
}

void ConfigItemDltObject::processMessages(const MessageBatch &vMessages)
{
    // The lines of the batch go on together.
    MessageBatch vLines = m_lines.take();
    // The order of the batch matters, as each piece continues the byte stream where the one before
    // it stopped. A piece may add no line or several.
    for (const Message &mMsg : vMessages)
        m_decoder.decode(mMsg, [&vLines](Message &mLine) { vLines.push_back(std::move(mLine)); });
    sendMessages(vLines);
    // Given back after sendMessages is done with it, because the move leaves vLines without
    // dependable content.
    m_lines.giveBack(std::move(vLines));
}

void ConfigItemDltObject::processResponse(const Message &mMsg)
{
    qCDebug(lcDlt).noquote() << "ConfigItemDltObject::processResponse: " + mMsg.m_strPayload;
    // The response goes on unchanged.
    sendResponse(mMsg);
}

template <class Fn>
void ConfigItemDltObject::sendRequest(const char *pszSlot, Fn fnBuild, const QString &strApplicationId,
                                      const QString &strContextId)
{
    // There are three outcomes: a built request is sent, a false result without a reason is
    // dropped silently, and a false result with a reason is logged and raised. Being defined here,
    // the template can be used by the slots of this source file alone.
    DltControlRequest request;
    if (fnBuild(request)) {
        controlMessage_SendControlMessage(request.record(), strApplicationId, strContextId);
        return;
    }
    if (request.refusal().isEmpty())
        return;
    // Sent nothing: a script that asked learns why.
    const QString strError = QLatin1String(pszSlot) + QStringLiteral(": ") + request.refusal();
    // The text starts with the slot's name, as in "controlMessage_SetLogLevel: " followed by the
    // reason.
    qCDebug(lcDlt).noquote() << "ConfigItemDltObject::" + strError;
    ScriptCaller::raise(strError);
}

void ConfigItemDltObject::controlMessage_SendControlMessage(DltMessage &msg, QString appid, QString contid)
{
    const QByteArray baRequest =
        DltControlRequest::completeRequest(msg, appid, contid, m_settings.bSendSerialHeader);
    // Empty bytes mean there is no request to send.
    if (baRequest.isEmpty())
        return;
    Message mRequest;
    mRequest.m_baPayload = baRequest;
    // The request travels as bytes in m_baPayload and takes the same way upstream as a response
    // passed on by processResponse.
    sendResponse(mRequest);
}

void ConfigItemDltObject::controlMessage_SetLogLevel(QString app, QString con, int log_level)
{
    // app and con go to the builder alone; the ids sendRequest passes on for the headers keep
    // their empty defaults. Capturing by reference is fine because the lambda runs before
    // sendRequest returns.
    sendRequest("controlMessage_SetLogLevel", [&](DltControlRequest &r) { return r.setLogLevel(app, con, log_level); });
}

void ConfigItemDltObject::controlMessage_SetDefaultLogLevel(int status)
{
    sendRequest("controlMessage_SetDefaultLogLevel",
                [&](DltControlRequest &r) { return r.setDefaultLogLevel(status); });
}

void ConfigItemDltObject::controlMessage_SetTraceStatus(QString app, QString con, int active)
{
    sendRequest("controlMessage_SetTraceStatus",
                [&](DltControlRequest &r) { return r.setTraceStatus(app, con, active); });
}

void ConfigItemDltObject::controlMessage_SetDefaultTraceStatus(int active)
{
    sendRequest("controlMessage_SetDefaultTraceStatus",
                [&](DltControlRequest &r) { return r.setDefaultTraceStatus(active); });
}

void ConfigItemDltObject::controlMessage_SetVerboseMode(int verbosemode)
{
    sendRequest("controlMessage_SetVerboseMode", [&](DltControlRequest &r) { return r.setVerboseMode(verbosemode); });
}

void ConfigItemDltObject::controlMessage_SetTimingPackets(bool enable)
{
    sendRequest("controlMessage_SetTimingPackets", [&](DltControlRequest &r) { return r.setTimingPackets(enable); });
}

void ConfigItemDltObject::controlMessage_StoreConfig()
{
    sendRequest("controlMessage_StoreConfig", [](DltControlRequest &r) { return r.storeConfig(); });
}

void ConfigItemDltObject::controlMessage_ResetToFactoryDefault()
{
    sendRequest("controlMessage_ResetToFactoryDefault", [](DltControlRequest &r) { return r.resetToFactoryDefault(); });
}

void ConfigItemDltObject::controlMessage_GetLogInfo()
{
    sendRequest("controlMessage_GetLogInfo", [](DltControlRequest &r) { return r.getLogInfo(); });
}

void ConfigItemDltObject::controlMessage_GetSoftwareVersion()
{
    sendRequest("controlMessage_GetSoftwareVersion", [](DltControlRequest &r) { return r.getSoftwareVersion(); });
}

void ConfigItemDltObject::SendInjection(QString injectionAplicationId, QString injectionContextId,
                                        QString injectionServiceId, bool injectionDataBinary, QString injectionData)
{
    // The two ids are used twice: by the builder and, unlike in the other slots, as the ids with
    // which completeRequest fills in the headers.
    sendRequest(
        "SendInjection",
        [&](DltControlRequest &r) {
            return r.injection(injectionAplicationId, injectionContextId, injectionServiceId, injectionDataBinary,
                               injectionData);
        },
        injectionAplicationId, injectionContextId);
}
