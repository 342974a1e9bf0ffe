/*
 * Stands between a board link and the project: requests leave as hexadecimal telegrams, and
 * arriving frames are routed by FBlock id to a handler. The helper members build and decode
 * telegrams and keep the last known state; this class sends, passes on the effects a helper
 * returns and refreshes the configure dialog if there is one. A start is driven by answers: a
 * Control telegram of function 01 triggers the requests for versions and FBlock list, and a list
 * with every block off triggers the stored setup. Flashing is a separate exchange, paced by
 * answers and a retry timer.
 */
#include "zema/configitemzemacan.h"
#include "zema/configurecomdevicezemacan.h"
#include "zema/zemakeys.h"
#include "zema/zemakinds.h"
#include "zema/zemalog.h"

#include "configview/project.h"
#include "core/fblock.h"
#include "core/msgbox.h"
#include "core/settings.h"
#include "deviceitems/configitemcomobject.h"
#include "deviceitems/replaycontrol.h"
#include "devices/comobject.h"

#include <QDebug>
#include <QRegularExpression>

#include <limits>

namespace {


// The tool bar says "ZemaCan" until a device type makes it "zemaCan".
const FeatureItemKind kKind{zemaCanObjectKind(),
                            QStringLiteral("ConfigItemZemaCan"),
                            QStringLiteral("ZemaCan"),
                            QStringLiteral("pageZemaCanObject.html"),
                            0.75,
                            ConfigItemComObject::unspecifiedPicture()};

// Reports the Control block takes begin with their whole header: instance 01, op type 0C.
bool begins(const QString &strText, const char *pszHeader)
{
    // The comparison is case-sensitive, so the hex digits must be upper case. In "0001030C" the
    // pairs are FBlock 00, instance 01, function 03 and op type 0C; the data begins at character
    // 8, which is why callers use mid(8).
    return strText.startsWith(QLatin1String(pszHeader));
}

} // namespace

ConfigItemZemaCan::ConfigItemZemaCan(ConfigScene *pScene, QList<ConfigItem *> *pItems, QString strSettingsFile,
                                     QString strSettingsKey)
    : ConfigItemWorkerFront(pScene, pItems, strSettingsFile, strSettingsKey, kKind)
{
    setPixmap(m_strDefaultPicture);
    setUp();
    // Single shot: each flash telegram that expects an answer arms the timer anew, so one silence
    // leads to one call of slotRestartFlashing.
    m_timerFlashRetry.setSingleShot(true);
    m_timerFlashRetry.setInterval(ZemaFlash::s_iRetryMs);
    connect(&m_timerFlashRetry, &QTimer::timeout, this, &ConfigItemZemaCan::slotRestartFlashing);
    // What the two RS232 collectors put out leaves the item as its own messages.
    // createConfigureDialog connects the dialog to the same signals, so it sees the text next to
    // the project, not instead of it.
    for (MessageCollector *pCollector : {&m_rs232.m_channel1.collector, &m_rs232.m_channel2.collector})
        connect(pCollector, &MessageCollector::signalMessage, this, &ConfigItem::sendMessage);
    updateToolTip();
}

ConfigItemZemaCan::~ConfigItemZemaCan() = default;

ConfigureDialog *ConfigItemZemaCan::createConfigureDialog()
{
    auto *pDialog = new ConfigureComDeviceZemaCan(m_strSettingsFile, m_strSettingsKey, this);
    connect(&m_rs232.m_channel1.collector, &MessageCollector::signalMessage, pDialog,
            &ConfigureComDeviceZemaCan::slotRs232_1MessageReceived);
    connect(&m_rs232.m_channel2.collector, &MessageCollector::signalMessage, pDialog,
            &ConfigureComDeviceZemaCan::slotRs232_2MessageReceived);
    connect(this, &ConfigItemZemaCan::signalFlashClearFile, pDialog, &ConfigureComDeviceZemaCan::slotFlashClearFile);
    connect(this, &ConfigItemZemaCan::signalFlashFileVersion, pDialog,
            &ConfigureComDeviceZemaCan::slotFlashShowFileVersion);
    connect(this, &ConfigItemZemaCan::signalFlashProgress, pDialog, &ConfigureComDeviceZemaCan::slotFlashProgress);
    connect(this, &ConfigItemZemaCan::signalFlashFinished, pDialog, &ConfigureComDeviceZemaCan::slotFlashFinished);
    connect(this, &ConfigItemZemaCan::signalFlashFailed, pDialog, &ConfigureComDeviceZemaCan::showFlashFailure);
    return pDialog;
}

ConfigureComDeviceZemaCan *ConfigItemZemaCan::console() const
{
    // Gives null while there is no dialog or when it is of another class, so callers test the
    // result before they use it. Message boxes take it as their parent.
    return qobject_cast<ConfigureComDeviceZemaCan *>(featureDialog());
}

// ------------------------------------------------------------ device types

void ConfigItemZemaCan::setDeviceType(QString strDeviceType)
{
    // Names are compared with case. Any other text, such as the "unknown" readSettings uses when
    // the key is missing, ends as DT_NONE.
    device_t eDeviceType = ComObject::DT_NONE;
    if (strDeviceType == QLatin1String("Quadrel"))
        eDeviceType = ComObject::DT_QUADREL;
    else if (strDeviceType == QLatin1String("zemaCanV1"))
        eDeviceType = ComObject::DT_ZEMACANV1;
    else if (strDeviceType == QLatin1String("zemaCanV2"))
        eDeviceType = ComObject::DT_ZEMACANV2;
    setDeviceType(eDeviceType);
}

void ConfigItemZemaCan::setDeviceType(device_t eDeviceType)
{
    // readSettings comes here on each read; an unchanged type must not build the tool bar again.
    if (eDeviceType == m_eDeviceType)
        return;
    m_eDeviceType = eDeviceType;
    switch (eDeviceType) {
    case ComObject::DT_ZEMACANV1:
        m_strDefaultPicture = m_kind.row.strPicture;
        break;
    case ComObject::DT_ZEMACANV2:
        m_strDefaultPicture = QStringLiteral("./images/stk500.png");
        break;
    case ComObject::DT_QUADREL:
        m_strDefaultPicture = QStringLiteral("./images/quadrel.png");
        break;
    default:
        m_strDefaultPicture = m_kind.defaultPicture();
        break;
    }
    setPixmap(m_strDefaultPicture);
    // After the picture: the tool bar's icons show the kind the item shows.
    makeToolBar(QStringLiteral("zemaCan"));
    m_control.setDeviceType(eDeviceType);
    updateToolTip();
}

void ConfigItemZemaCan::updateToolTip()
{
    // Built anew from m_control each time, so it has to be called after m_control changes: on a
    // new device type, a firmware version or an FBlock list. The first line is the firmware, the
    // lines of describeFBlocks follow.
    QStringList lLines;
    lLines.append(QStringLiteral("Firmware: ")
                  + (m_control.m_strFirmwareVersion.isEmpty() ? QStringLiteral("unknown")
                                                              : m_control.m_strFirmwareVersion));
    lLines += m_control.describeFBlocks();
    QGraphicsPixmapItem::setToolTip(lLines.join(QLatin1Char('\n')));
}

// ---------------------------------------------------------------- settings

void ConfigItemZemaCan::readSettings()
{
    ConfigItemFeature::readSettings();
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(m_strItemName);
    const QString strDeviceType = settings.value(QStringLiteral("DeviceType"), QStringLiteral("unknown")).toString();
    // Done on the first read only. Later reads, such as the one after an Ok in the dialog, would
    // otherwise put the file's values over the FBlock activity, GPIO and I2C values held in
    // memory; handleFBlockList, for one, replaces the activity while the board runs. The values
    // below this block are read each time.
    if (m_bReadFBlockSettings) {
        m_bReadFBlockSettings = false;
        m_control.m_strFBlockActivity = settings.value(QStringLiteral("FBlockActivity")).toString();
        m_gpio.m_strGpioFunctions = settings.value(QStringLiteral("FBGpioFunctions")).toString();
        m_gpio.m_strGpioStates = settings.value(QStringLiteral("FBGpioStates")).toString();
        m_i2c.m_uI2cAddress = quint8(readZemaNumber(settings, ZemaNumber::I2cAddress));
        m_i2c.m_uI2cMask = quint8(readZemaNumber(settings, ZemaNumber::I2cMask));
        m_i2c.m_uI2cBitRate = quint32(readZemaNumber(settings, ZemaNumber::I2cBitRate));
        m_i2c.m_uI2cPollInterval = quint32(readZemaNumber(settings, ZemaNumber::I2cPollInterval));
        m_i2c.m_bI2cDataModeBinary = readBool(settings, QStringLiteral("FBI2cDataModeBinary"), false);
        m_i2c.m_bI2cDataModeRle = readBool(settings, QStringLiteral("FBI2cDataModeRle"), false);
        m_i2c.m_bI2cIgnoreAck = readBool(settings, QStringLiteral("FBI2cDataModeIgnoreAck"), false);
        m_i2c.m_bI2cInternalPullup = readBool(settings, QStringLiteral("FBI2cInternalPullup"), false);
        m_i2c.setModeText(settings.value(QStringLiteral("FBI2cMode")).toString());
    }
    m_rs232.readSettings(settings);
    m_adc.m_uAdcSampleTime = quint16(readZemaNumber(settings, ZemaNumber::AdcSampleTime));
    for (int i = 0; i < ZemaAdc::s_iChannels; ++i) {
        m_adc.m_strAdcLabel[i] = settings.value(QStringLiteral("FBAdcLabel%1").arg(i)).toString();
        // The value is read as a double and then narrowed, so the permitted range is that of
        // float; a larger double would have no finite float value.
        m_adc.m_fAdcMaxValue[i] =
            float(readReal(settings, QStringLiteral("FBAdcMaxValue%1").arg(i), 0.0, -std::numeric_limits<float>::max(),
                           std::numeric_limits<float>::max()));
        m_adc.m_bAdcTx[i] = readBool(settings, QStringLiteral("FBAdcTx%1").arg(i), false);
    }
    m_strCanDbcFile = settings.value(QStringLiteral("FBCanDbcFile")).toString();
    m_can.m_uCanBaudRate = quint16(readZemaNumber(settings, ZemaNumber::CanBaudRate));
    m_can.setTxRxModes(int(readZemaNumber(settings, ZemaNumber::CanTxRxModes)));
    settings.endGroup();
    setDeviceType(strDeviceType);
}

void ConfigItemZemaCan::writeSettings()
{
    ConfigItemFeature::writeSettings();
    // Without a name there is no group, and the keys would land at the top level of the file,
    // shared by all unnamed items.
    if (m_strItemName.isEmpty())
        return;
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(m_strItemName);
    // These three texts are the ones this method writes. The I2C, RS232, ADC, CAN and device type
    // keys that readSettings reads are not written here, which matters when a key is added or
    // renamed.
    settings.setValue(QStringLiteral("FBlockActivity"), m_control.m_strFBlockActivity);
    settings.setValue(QStringLiteral("FBGpioFunctions"), m_gpio.m_strGpioFunctions);
    settings.setValue(QStringLiteral("FBGpioStates"), m_gpio.m_strGpioStates);
    settings.endGroup();
}

// ------------------------------------------------------------- item frame

void ConfigItemZemaCan::startDevice()
{
    qCDebug(lcZema) << "ConfigItemZemaCan::startDevice";
    // Set before the request goes out, because the FBlock list that follows the opening is judged
    // by this flag: handleFBlockList restores the stored setup only while it is set.
    m_bStartup = true;
    FBControl_OpenConnection_Start(true);
}

void ConfigItemZemaCan::stopDevice()
{
    qCDebug(lcZema) << "ConfigItemZemaCan::stopDevice";
    // The two zemaCan types also close the CAN database that the function 01 telegram made them
    // load; a Quadrel has none to close. With any other type no close request is sent.
    if (m_eDeviceType == ComObject::DT_ZEMACANV1 || m_eDeviceType == ComObject::DT_ZEMACANV2) {
        slotCloseCanDb();
        FBControl_OpenConnection_Start(false);
    } else if (m_eDeviceType == ComObject::DT_QUADREL) {
        FBControl_OpenConnection_Start(false);
    }
    // An FBlock list that still arrives after the stop is then just stored, and no setup is sent
    // to the board.
    m_bStartup = false;
    // Slave messages left over from this run must not appear in the next one.
    m_i2c.m_lI2cSlaveMessages.clear();
}

void ConfigItemZemaCan::startSimulation()
{
    qCDebug(lcZema) << "ConfigItemZemaCan::startSimulation";
}

void ConfigItemZemaCan::stopSimulation()
{
    qCDebug(lcZema) << "ConfigItemZemaCan::stopSimulation";
}

void ConfigItemZemaCan::slotConfigure()
{
    qCDebug(lcZema) << "ConfigItemZemaCan::slotConfigure";
    // The dialog follows the item's device kind each time it is shown; the
    // base makes it on first use, shows it and re-reads after an Ok.
    if (auto *pConsole = qobject_cast<ConfigureComDeviceZemaCan *>(ensureFeatureDialog()))
        pConsole->slotChangeDeviceType(int(m_eDeviceType));
    // Comes last, so the dialog already follows the current device type when it is shown.
    ConfigItemFeature::slotConfigure();
}

void ConfigItemZemaCan::processCommand(const Message &mMsg)
{
    // A replay command is recognised by the metadata and ends here; whatever runReplayCommand does
    // not take is passed on as an ordinary command.
    if (!runReplayCommand(this, replayCommandOf(mMsg.m_strMetadata)))
        sendCommand(mMsg);
}

void ConfigItemZemaCan::processMessages(const MessageBatch &vMessages)
{
    // The sender decides the direction. A batch signalled by another project item is passed on as
    // responses without being decoded. Anything else, including a direct call, for which sender()
    // is null, is treated as coming from the board.
    if (qobject_cast<ConfigItem *>(sender())) {
        for (const Message &mMsg : vMessages)
            sendResponse(mMsg);
        return;
    }
    const bool bBoard = m_eDeviceType == ComObject::DT_ZEMACANV1 || m_eDeviceType == ComObject::DT_ZEMACANV2
        || m_eDeviceType == ComObject::DT_QUADREL;
    for (const Message &mMsg : vMessages) {
        // A handler that returns true has used the frame up. Otherwise the message goes on to the
        // project as it came, with the raw frame as payload and not the telegram text cut from it.
        // Without a board type nothing is decoded and all messages go on.
        if (!bBoard || !processMessageZemaCan(mMsg))
            sendMessage(mMsg);
    }
}

bool ConfigItemZemaCan::processResponseZemaCan(const Message &mMsg)
{
    Q_UNUSED(mMsg)
    return false;
}

bool ConfigItemZemaCan::processMessageZemaCan(const Message &mMsg)
{
    // The handlers get a copy whose payload is the bare telegram; source, time stamp and metadata
    // stay those of the frame. The return value tells processMessages whether to keep the frame
    // from the project: I2C frames are kept back, GPIO, ADC, LED and PWM frames are decoded and
    // still passed on, and Control, RS232 and CAN decide for each telegram.
    const ZemaTelegram frame = ZemaTelegram::fromFrame(mMsg.m_strPayload);
    Message mTelegram(mMsg);
    mTelegram.m_strPayload = frame.text();
    switch (frame.fblockId()) {
    case ZemaTelegram::FB_CONTROL:
        return processMessageFBControl(mTelegram);
    case ZemaTelegram::FB_GPIO:
        processMessageFBGpio(mTelegram);
        return false;
    case ZemaTelegram::FB_I2C:
        processMessageFBI2c(mTelegram);
        return true;
    case ZemaTelegram::FB_RS232:
        return processMessageFBRs232(mTelegram);
    case ZemaTelegram::FB_ADC:
        processMessageFBAdc(mTelegram);
        return false;
    case ZemaTelegram::FB_LED:
        processMessageFBLed(mTelegram);
        return false;
    case ZemaTelegram::FB_CAN:
        return processMessageFBCan(mTelegram);
    case ZemaTelegram::FB_PWM:
        processMessageFBPwm(mTelegram);
        return false;
    default:
        return false;
    }
}

// ------------------------------------------------------------------ replay

void ConfigItemZemaCan::slotFileRecord()
{
    controlReplay(this, ReplayCommand::Record);
}

void ConfigItemZemaCan::slotFilePlay()
{
    controlReplay(this, ReplayCommand::Play);
}

void ConfigItemZemaCan::slotFilePause()
{
    controlReplay(this, ReplayCommand::Pause);
}

void ConfigItemZemaCan::slotFileStop()
{
    controlReplay(this, ReplayCommand::Stop);
}

void ConfigItemZemaCan::slotFileClear()
{
    controlReplay(this, ReplayCommand::Clear);
}

// ------------------------------------------------------------ sending out

void ConfigItemZemaCan::sendRequest(const QString &strTelegram)
{
    // An empty text is how a telegram builder says that there is nothing to send, so callers may
    // pass its result on untested.
    if (strTelegram.isEmpty())
        return;
    // Two hex digits make a byte, so a text with an odd count such as "0001020" cannot be sent. It
    // is dropped here with a debug line, which leaves a trace of a request that would otherwise
    // vanish in the link.
    if (!ZemaTelegram::isWholeHexBytes(strTelegram)) {
        qCDebug(lcZema).noquote() << "ConfigItemZemaCan::sendRequest: not whole hexadecimal bytes, the link drops it:"
                           << strTelegram;
        return;
    }
    Q_EMIT signalVResponse(Message(QString(), QString(), QDateTime::currentDateTime(), strTelegram, QString()));
}

// Unlike sendRequest this does not check for whole hex bytes; an empty text is skipped in the same
// way.
void ConfigItemZemaCan::sendFlashTelegram(const QString &strTelegram)
{
    // Flash telegrams leave as messages, the other requests as responses; both
    // reach the board the same way.
    if (!strTelegram.isEmpty())
        Q_EMIT signalVMessage(Message(QString(), QString(), QDateTime::currentDateTime(), strTelegram, QString()));
}

void ConfigItemZemaCan::sendRequests(const QStringList &lTelegrams)
{
    for (const QString &strTelegram : lTelegrams)
        sendRequest(strTelegram);
}

void ConfigItemZemaCan::applyEffects(const ZemaEffects &effects)
{
    // Requests go out first, then the messages for the project, and the callbacks come last, so a
    // target function runs when the requests and messages of the same telegram have already been
    // emitted.
    sendRequests(effects.lRequests);
    for (const Message &mMsg : effects.lMessages)
        sendMessage(mMsg);
    for (ZemaCallback callback : effects.lCallbacks)
        callTargetCallBack(callback.strName, callback.lArgs, callback.lNames, true);
}

// ----------------------------------------------------------------- Control

void ConfigItemZemaCan::slotToggleApp()
{
    qCDebug(lcZema) << "ConfigItemZemaCan::slotToggleApp";
    sendRequest(ZemaControl::toggleApp());
}

void ConfigItemZemaCan::slotReconnect(QString strDevice)
{
    qCDebug(lcZema).noquote() << "ConfigItemZemaCan::slotReconnect:" << strDevice;
    // The link is told of the device before the open request follows, so that the request is meant
    // for the new connection. m_bStartup is left as it is: once the start phase is over, a list
    // with every FBlock off after a reconnect is only stored and does not bring back the stored
    // setup.
    Q_EMIT signalVCommand(Message(QString(), QString(), QDateTime::currentDateTime(), strDevice,
                                  QStringLiteral("reconnect")));
    FBControl_OpenConnection_Start(true);
}

// ---------------------------------------------------------------- Flashing

QString ConfigItemZemaCan::flashRefusal() const
{
    // An empty result means that a file may be loaded. A started project is named first, so with
    // both conditions true the user is told to stop the project.
    if (m_bSimulationStarted)
        return QStringLiteral("The project is started: stop the project to flash.");
    if (m_flash.isFlashing())
        return QStringLiteral("A flash run is under way: press Stop Flashing before loading another file.");
    return QString();
}

void ConfigItemZemaCan::slotLoadFile(QString strFile)
{
    qCDebug(lcZema).noquote() << "ConfigItemZemaCan::slotLoadFile:" << strFile;
    // The console names the refusal before it asks; the file field stays.
    if (const QString strRefusal = flashRefusal(); !strRefusal.isEmpty()) {
        qCDebug(lcZema).noquote() << "ConfigItemZemaCan::slotLoadFile: refused:" << strRefusal;
        return;
    }
    QString strError;
    bool bRead = false;
    // bRead separates a file that could not be read from one that was read but is not valid; the
    // first line of the box depends on it, and strError gives the detail below.
    if (!m_flash.load(strFile, &strError, &bRead)) {
        qCDebug(lcZema).noquote() << "ConfigItemZemaCan::slotLoadFile:" << strError;
        // Over the console, which the user looks at.
        MsgBox::warning(console(), QStringLiteral("Error in Hex-File"),
                        (bRead ? QStringLiteral("The Hex-File `%1` is not valid!")
                               : QStringLiteral("The Hex-File `%1` cannot be read!"))
                                .arg(strFile)
                            + QLatin1Char('\n') + strError);
        Q_EMIT signalFlashClearFile();
        return;
    }
    if (!m_flash.version().isEmpty())
        Q_EMIT signalFlashFileVersion(m_flash.version());
}

void ConfigItemZemaCan::slotFlashFile(QString strReplacement)
{
    qCDebug(lcZema) << "ConfigItemZemaCan::slotFlashFile";
    // Only a started project is refused here. Whether a run can begin, for instance with no file
    // loaded or with one under way, is left to m_flash.start, whose empty telegram ends the
    // method.
    if (m_bSimulationStarted) {
        qCDebug(lcZema).noquote() << "ConfigItemZemaCan::slotFlashFile: refused:" << flashRefusal();
        return;
    }
    QString strError;
    const QString strTelegram = m_flash.start(strReplacement, &strError);
    // Error text and telegram are tested separately: the error is shown whenever there is one, but
    // it is the empty telegram that prevents the run.
    if (!strError.isEmpty())
        MsgBox::warning(console(), QStringLiteral("Error in Serial Number"), strError);
    if (strTelegram.isEmpty())
        return;
    // The dialog goes to 0 percent before the first telegram leaves, so an answer to it cannot be
    // overwritten by this value.
    Q_EMIT signalFlashProgress(0);
    sendFlashTelegram(strTelegram);
    m_timerFlashRetry.start();
}

void ConfigItemZemaCan::slotStopFlashing()
{
    qCDebug(lcZema) << "ConfigItemZemaCan::slotStopFlashing";
    // The timer goes first so that no repeat is sent for a run being ended. An answer still on its
    // way meets the isFlashing test in processMessageFBControlFlashing.
    m_timerFlashRetry.stop();
    m_flash.stop();
}

void ConfigItemZemaCan::slotRestartFlashing()
{
    qCDebug(lcZema) << "ConfigItemZemaCan::slotRestartFlashing";
    // The run may have ended between the arming of the timer and this call.
    if (!m_flash.isFlashing())
        return;
    const QString strTelegram = m_flash.retry();
    // retry() returns the telegram to send again, or an empty text when it gives up. In that case
    // the timer is not armed again and the dialog is told of the failure.
    if (strTelegram.isEmpty()) {
        Q_EMIT signalFlashFailed(QStringLiteral("The board did not answer."));
        return;
    }
    sendFlashTelegram(strTelegram);
    m_timerFlashRetry.start();
}

void ConfigItemZemaCan::processMessageFBControlFlashing(const Message &mMsg)
{
    if (!m_flash.isFlashing())
        return;
    m_timerFlashRetry.stop();
    // The helper judges the answer and chooses the next telegram; this switch turns the verdict
    // into signals and sending. Cases that break share the send and the new timer start at the
    // end, while cases that return leave the timer stopped.
    switch (m_flash.answer(mMsg.m_strPayload)) {
    case ZemaFlash::AnswerIgnored:
        return;
    case ZemaFlash::AnswerFailed:
        Q_EMIT signalFlashFailed(QStringLiteral("The board answered wrong."));
        return;
    // Takes the shared send without a progress signal, since the run has not moved forward.
    case ZemaFlash::AnswerWrong:
        break;
    case ZemaFlash::AnswerNext:
        Q_EMIT signalFlashProgress(m_flash.progress());
        break;
    // One last telegram is sent without starting the timer, so it is not repeated if the board
    // stays silent.
    case ZemaFlash::AnswerFinished:
        Q_EMIT signalFlashProgress(100);
        Q_EMIT signalFlashFinished();
        sendFlashTelegram(m_flash.telegramToSend());
        return;
    }
    sendFlashTelegram(m_flash.telegramToSend());
    m_timerFlashRetry.start();
}

QString ConfigItemZemaCan::getInstalledSerialNumber() const
{
    // The serial number is kept as the hex data of the function 06 report and decoded on each
    // call; it holds nothing from the board until that report has come.
    return ZemaFlash::decodeSerialNumber(m_control.m_strSerialNumber);
}

void ConfigItemZemaCan::FBControl_Reset_Start() {}

void ConfigItemZemaCan::FBControl_Flash_Start() {}

void ConfigItemZemaCan::FBControl_SerialNumber_Get() {}

void ConfigItemZemaCan::FBControl_OpenConnection_Start(bool bOpen)
{
    qCDebug(lcZema) << "ConfigItemZemaCan::FBControl_OpenConnection";
    sendRequest(ZemaControl::openConnection(bOpen));
}

void ConfigItemZemaCan::FBControl_ControlFBlock_Set(uchar FBlockID, uchar InstID, uchar Enable)
{
    sendRequest(ZemaControl::controlFBlockSet(FBlockID, InstID, Enable));
}

bool ConfigItemZemaCan::FBControl_ControlFBlock_Set(QString strFBlockActivity)
{
    // The result tells whether the text gave at least one telegram. handleFBlockList relies on it
    // to skip the block setup when nothing is stored.
    const QStringList lTelegrams = m_control.controlFBlockSetFromText(strFBlockActivity);
    sendRequests(lTelegrams);
    return !lTelegrams.isEmpty();
}

void ConfigItemZemaCan::FBControl_ControlFBlock_Get(uchar FBlockID, uchar InstID)
{
    sendRequest(ZemaControl::controlFBlockGet(FBlockID, InstID));
}

void ConfigItemZemaCan::FBControl_ControlFBlock_Get_All()
{
    qCDebug(lcZema) << "ConfigItemZemaCan::FBControl_ControlFBlock_Get_All";
    sendRequest(ZemaControl::controlFBlockGetAll());
}

void ConfigItemZemaCan::FBControl_GetVersion()
{
    // The list must hold at least two telegrams, the version request first and the serial number
    // request second, because both are taken by index.
    const QStringList lTelegrams = ZemaControl::getVersion();
    qCDebug(lcZema) << "ConfigItemZemaCan::FBControl_GetVersion: get version numbers";
    sendRequest(lTelegrams.at(0));
    qCDebug(lcZema) << "ConfigItemZemaCan::FBControl_GetVersion: get serial number";
    sendRequest(lTelegrams.at(1));
}

void ConfigItemZemaCan::FBControl_TestPerformance_Get(ushort n)
{
    qCDebug(lcZema) << "ConfigItemZemaCan::FBControl_TestPerformance_Get";
    sendRequest(ZemaControl::testPerformanceGet(n));
}

void ConfigItemZemaCan::FBControl_TestPerformance_SetGet(ushort n)
{
    qCDebug(lcZema) << "ConfigItemZemaCan::FBControl_TestPerformance_SetGet";
    sendRequests(ZemaControl::testPerformanceSetGet(n));
}

FBlock *ConfigItemZemaCan::controlGetFBlock(ushort uFBlockKey)
{
    return m_control.fblock(uFBlockKey);
}

QList<FBlock *> ConfigItemZemaCan::controlGetFBlockBlocker(ushort uFBlockKey)
{
    return m_control.fblockBlocker(uFBlockKey);
}

QList<FBlock *> ConfigItemZemaCan::controlGetFBlockList()
{
    return m_control.fblockList();
}

QString ConfigItemZemaCan::controlGetFBlockName(ushort uFBlockKey)
{
    return m_control.fblockName(uFBlockKey);
}

bool ConfigItemZemaCan::controlIsFBlockActive(ushort uFBlockKey)
{
    return m_control.isFBlockActive(uFBlockKey);
}

bool ConfigItemZemaCan::controlIsFBlockActive(uchar uFBlockId, uchar uInstId)
{
    return m_control.isFBlockActive(uFBlockId, uInstId);
}

bool ConfigItemZemaCan::controlIsFBlockStartable(ushort uFBlockKey)
{
    return m_control.isFBlockStartable(uFBlockKey);
}

bool ConfigItemZemaCan::processMessageFBControl(const Message &mMsg)
{
    const QString &strText = mMsg.m_strPayload;
    // Returns true when the telegram is used up and false when it should also reach the project.
    // Functions 02 and 03 are kept back even when their header does not match and nothing is
    // stored; 06 and 07 go on to the project in that case, as do unknown functions.
    switch (ZemaTelegram(strText).functionId()) {
    case 0x00:
        return true;
    case 0x01:
        // Starts reading out the board; the answers come back through this same switch as
        // functions 03, 06 and 02. The op type is not tested, so each function 01 telegram does
        // this, and for the zemaCan types it loads the CAN database again as well.
        FBControl_GetVersion();
        FBControl_ControlFBlock_Get_All();
        if (m_eDeviceType == ComObject::DT_ZEMACANV1 || m_eDeviceType == ComObject::DT_ZEMACANV2)
            slotLoadCanDb(m_strCanDbcFile);
        return true;
    case 0x02:
        // The eight header digits are cut off, so handleFBlockList sees the bare list, the same
        // form in which the activity is stored in the settings.
        if (begins(strText, "0001020C"))
            handleFBlockList(strText.mid(8));
        return true;
    case 0x03:
        if (begins(strText, "0001030C")) {
            const QString strData = strText.mid(8);
            m_control.m_strFirmwareVersion = ZemaControl::versionOf(strData);
            qCDebug(lcZema).noquote() << "ConfigItemZemaCan::processMessageZemaCan: FirmwareVersion" << strData
                               << m_control.m_strFirmwareVersion;
            updateToolTip();
        }
        return true;
    case 0x04:
        processMessageFBControlFlashing(mMsg);
        return true;
    case 0x06:
        if (!begins(strText, "0001060C"))
            return false;
        m_control.m_strSerialNumber = strText.mid(8);
        qCDebug(lcZema).noquote() << "ConfigItemZemaCan::processMessageZemaCan: SerialNumber" << m_control.m_strSerialNumber;
        return true;
    case 0x07: {
        if (!begins(strText, "0001070C"))
            return false;
        QString strTrace;
        // A trace text comes in pieces, and addTracePiece returns true once strTrace can be passed
        // on. It leaves as a command marked "trace" and carries the source and time stamp of the
        // telegram that completed it.
        if (m_control.addTracePiece(strText, &strTrace))
            sendCommand(Message(mMsg.m_strSource, QString(), mMsg.m_tTimestamp, strTrace, QStringLiteral("trace")));
        return true;
    }
    default:
        return false;
    }
}

void ConfigItemZemaCan::askNewlyActive(const FBlock *pFBlock)
{
    // A block that has just come on is asked for its settings, so that the helper members hold the
    // board's values and not old ones. GPIO is asked for each instance; I2C, ADC, LED and CAN
    // requests take no instance. Blocks without a case, such as RS232 and PWM, are not asked.
    switch (pFBlock->m_uFBlockId) {
    case ZemaTelegram::FB_GPIO:
        FBGpio_Init_Get(pFBlock->m_uInstId, 0xFF);
        FBGpio_CompletePortState_Get(pFBlock->m_uInstId);
        break;
    case ZemaTelegram::FB_I2C:
        FBI2c_Init_Get();
        break;
    case ZemaTelegram::FB_ADC:
        FBAdc_Init_Get();
        break;
    case ZemaTelegram::FB_LED:
        FBLed_CompleteLedState_Get();
        break;
    case ZemaTelegram::FB_CAN:
        FBCan_Init_Get();
        FBCan_Modes_Get();
        // CAN times are counted from a new reference, since the block has just been switched on.
        m_can.resetTimeReference();
        break;
    default:
        break;
    }
}

void ConfigItemZemaCan::handleFBlockList(const QString &strData)
{
    bool bSomeOn = false;
    // applyFBlockList takes over the new state and returns the blocks to be asked; bSomeOn tells
    // whether at least one block is on. This must come before the dialog and the tool tip are
    // refreshed, as both show what m_control holds.
    const QList<FBlock *> lOn = m_control.applyFBlockList(strData, &bSomeOn);
    for (const FBlock *pFBlock : lOn)
        askNewlyActive(pFBlock);
    if (ConfigureComDeviceZemaCan *pConsole = console())
        pConsole->slotShowFBlocks();
    updateToolTip();
    // The board's own state wins if a block is already on or the start phase is over. The list
    // then becomes the activity that writeSettings saves. In the remaining case the stored text
    // must stay untouched, because the setup below is made from it.
    if (bSomeOn || !m_bStartup) {
        m_control.m_strFBlockActivity = strData;
        m_bStartup = false;
        return;
    }
    // Start phase and every FBlock off: switch on and configure what the project stored.
    m_can.resetTimeReference();
    const QString &strStored = m_control.m_strFBlockActivity;
    // The blocks are switched on before they are configured. If the stored text gives no telegram,
    // nothing is configured and no new list is requested.
    if (FBControl_ControlFBlock_Set(strStored)) {
        // The text is searched for triples of FBlock, instance and enable. The dot accepts any
        // second digit of the instance: "010301" is FBlock 01, instance 03, switched on. One match
        // is enough to send the stored functions and states of all ports.
        static const QRegularExpression reGpio(QStringLiteral("010.01"));
        if (strStored.contains(reGpio)) {
            FBGpio_Init_Set(m_gpio.m_strGpioFunctions);
            FBGpio_CompletePortStates_Set(m_gpio.m_strGpioStates);
        }
        // I2C, ADC and CAN are looked for at instance 01 only: 02, 05 or 09, then 01 for the
        // instance and 01 for on.
        if (strStored.contains(QLatin1String("020101"))) {
            qCDebug(lcZema) << "ConfigItemZemaCan::FBI2c_Function_Set";
            sendRequest(m_i2c.initSetStored());
        }
        if (strStored.contains(QLatin1String("050101")))
            FBAdc_Init_Set(m_adc.m_uAdcSampleTime);
        if (strStored.contains(QLatin1String("090101"))) {
            FBCan_Init_Set(m_can.m_uCanBaudRate);
            FBCan_Modes_Set(m_can.m_bCanEchoTx, m_can.m_bCanReceiveAll);
        }
        // Asks for the list again: with the blocks now on, the answer takes the branch above,
        // which stores the real activity, and askNewlyActive reads the settings back.
        FBControl_ControlFBlock_Get_All();
    }
    // Cleared even when nothing was stored, so the setup is tried once per start and a board that
    // keeps all blocks off does not cause an endless exchange.
    m_bStartup = false;
}

// -------------------------------------------------------------------- GPIO

void ConfigItemZemaCan::FBGpio_Init_Set(uchar InstID, uchar Pin, uchar Function)
{
    qCDebug(lcZema) << "ConfigItemZemaCan::FBGpio_PortFunction_Set";
    sendRequest(ZemaGpio::initSet(InstID, Pin, Function));
}

bool ConfigItemZemaCan::FBGpio_Init_Set(QString strPortFunction)
{
    // The stored text is applied with the FBlocks known at this moment, so the board's list has to
    // be in m_control first; handleFBlockList keeps this order.
    const QStringList lTelegrams = ZemaGpio::initSetFromText(strPortFunction, m_control.fblockList());
    sendRequests(lTelegrams);
    return !lTelegrams.isEmpty();
}

void ConfigItemZemaCan::FBGpio_Init_Get(uchar InstID, uchar Pin)
{
    sendRequest(ZemaGpio::initGet(InstID, Pin));
}

void ConfigItemZemaCan::FBGpio_CompletePortState_Set(uchar InstID, uchar State)
{
    qCDebug(lcZema) << "ConfigItemZemaCan::FBGpio_CompletePortState_Set";
    sendRequest(ZemaGpio::completePortStateSet(InstID, State));
}

void ConfigItemZemaCan::FBGpio_CompletePortStates_Set(QString strPortStates)
{
    for (const QString &strTelegram : ZemaGpio::completePortStatesSetFromText(strPortStates)) {
        qCDebug(lcZema) << "ConfigItemZemaCan::FBGpio_CompletePortState_Set";
        sendRequest(strTelegram);
    }
}

void ConfigItemZemaCan::FBGpio_CompletePortState_Get(uchar InstID)
{
    sendRequest(ZemaGpio::completePortStateGet(InstID));
}

void ConfigItemZemaCan::FBGpio_SinglePinState_Set(uchar InstID, uchar Pin, uchar State)
{
    sendRequest(m_gpio.singlePinStateSet(InstID, Pin, State));
}

void ConfigItemZemaCan::FBGpio_SinglePinState_Get(uchar InstID, uchar Pin)
{
    qCDebug(lcZema) << "ConfigItemZemaCan::FBGpio_SinglePinState_Get";
    sendRequest(ZemaGpio::singlePinStateGet(InstID, Pin));
}

uchar ConfigItemZemaCan::gpioGetPortInterruptCapabilities(uchar InstID, uchar Pin)
{
    return ZemaGpio::interruptCapabilities(InstID, Pin, m_control.fblockList());
}

uchar ConfigItemZemaCan::gpioGetPortState(uchar InstID, uchar Pin)
{
    return m_gpio.portState(InstID, Pin);
}

uchar ConfigItemZemaCan::gpioGetPortMode(uchar InstID, uchar Pin)
{
    return m_gpio.portMode(InstID, Pin);
}

uchar ConfigItemZemaCan::gpioGetCompletePortState(uchar InstID)
{
    return m_gpio.completePortState(InstID);
}

uchar ConfigItemZemaCan::gpioGetSinglePinState(uchar InstID, uchar Pin)
{
    return m_gpio.portState(InstID, Pin);
}

void ConfigItemZemaCan::processMessageFBGpio(const Message &mMsg)
{
    const ZemaTelegram telegram(mMsg.m_strPayload);
    // The helper takes in the telegram before the dialog is told, because the dialog's slots get
    // no values here and have to fetch them from the item.
    applyEffects(m_gpio.process(telegram));
    // Only status telegrams of functions 00 to 04 refresh the dialog; the effects above have been
    // applied for the others too.
    if (!telegram.isStatus() || telegram.functionId() > 0x04)
        return;
    // Function 00 reports the pin configuration, so the dialog redraws that first and then the
    // states, with true. Functions 01 to 04 refresh the states alone, with false.
    if (telegram.functionId() == 0x00) {
        if (ConfigureComDeviceZemaCan *pConsole = console())
            pConsole->slotShowGpioConfiguration();
        if (ConfigureComDeviceZemaCan *pConsole = console())
            pConsole->slotShowGpioStates(true);
    } else if (ConfigureComDeviceZemaCan *pConsole = console()) {
        pConsole->slotShowGpioStates(false);
    }
}

// --------------------------------------------------------------------- I2C

void ConfigItemZemaCan::FBI2c_Init_Get()
{
    qCDebug(lcZema) << "ConfigItemZemaCan::FBI2c_Function_Get";
    sendRequest(ZemaI2c::initGet());
}

void ConfigItemZemaCan::FBI2c_Init_Set(uchar I2cMode, uchar HwMode, uchar SwMode, uchar Address, uchar Mask,
                                       uint BaudRate, ushort PollingInterval)
{
    qCDebug(lcZema) << "ConfigItemZemaCan::FBI2c_Function_Set";
    sendRequest(ZemaI2c::initSet(I2cMode, HwMode, SwMode, Address, Mask, BaudRate, PollingInterval));
}

void ConfigItemZemaCan::FBI2c_Message_Set(uchar Address, QString strPayload)
{
    qCDebug(lcZema).noquote() << "ConfigItemZemaCan::FBI2c_Message_Set:" << Address << " :" << strPayload;
    sendRequest(m_i2c.messageSet(Address, strPayload));
}

void ConfigItemZemaCan::FBI2c_Message_Get(uchar Address, uchar Length)
{
    qCDebug(lcZema).noquote() << "ConfigItemZemaCan::FBI2c_Message_Get:" << Address << " :" << Length;
    sendRequest(m_i2c.messageGet(Address, Length));
}

int ConfigItemZemaCan::i2cGetMode()
{
    return m_i2c.mode();
}

int ConfigItemZemaCan::i2cGetHwMode()
{
    return m_i2c.m_bI2cInternalPullup ? 1 : 0;
}

int ConfigItemZemaCan::i2cGetAddress()
{
    return m_i2c.m_uI2cAddress;
}

int ConfigItemZemaCan::i2cGetMask()
{
    return m_i2c.m_uI2cMask;
}

int ConfigItemZemaCan::i2cGetBaudrate()
{
    return int(m_i2c.m_uI2cBitRate);
}

int ConfigItemZemaCan::i2cGetIntervall()
{
    return int(m_i2c.m_uI2cPollInterval);
}

bool ConfigItemZemaCan::processMessageFBI2c(const Message &mMsg)
{
    qCDebug(lcZema).noquote() << "ConfigItemZemaCan::processMessageFBI2c: mMsg.m_strPayload=" + mMsg.m_strPayload;
    const ZemaTelegram telegram(mMsg.m_strPayload);
    // The dialog gets the data of a received I2C message directly, whatever m_i2c makes of the
    // telegram for the project.
    if (telegram.functionId() == 0x01 && telegram.isStatus()) {
        if (ConfigureComDeviceZemaCan *pConsole = console())
            pConsole->slotI2cMessageReceived(telegram.data());
    }
    applyEffects(m_i2c.process(telegram, m_strTitle, mMsg.m_tTimestamp));
    // The frame itself is never passed on; the project gets what m_i2c.process returned as
    // effects.
    return true;
}

// ------------------------------------------------------------------- RS232

void ConfigItemZemaCan::FBRs232_Init_Get(uchar InstID)
{
    qCDebug(lcZema) << "ConfigItemZemaCan::FBRs232_Function_Get";
    sendRequest(ZemaRs232::initGet(InstID));
}

void ConfigItemZemaCan::FBRs232_Init_Set(uchar InstID)
{
    qCDebug(lcZema) << "ConfigItemZemaCan::FBRs232_Function_Set";
    // Uses the settings stored for the channel; the overload with six parameters sends the
    // caller's values and does not store them here.
    sendRequest(m_rs232.initSetStored(InstID));
}

void ConfigItemZemaCan::FBRs232_Init_Set(uchar InstID, uint BaudRate, uchar Databits, uchar Parity, uchar Stopbits,
                                         ushort DelayTime)
{
    qCDebug(lcZema) << "ConfigItemZemaCan::FBRs232_Function_Set";
    sendRequest(ZemaRs232::initSet(InstID, BaudRate, Databits, Parity, Stopbits, DelayTime));
}

void ConfigItemZemaCan::FBRs232_Message_Start(uchar InstID, QString strPayload)
{
    qCDebug(lcZema).noquote() << "ConfigItemZemaCan::FBRs232_Message_Set:" << InstID << " :" << strPayload;
    const QString strTelegram = m_rs232.messageStart(InstID, strPayload);
    // sendRequest would drop an empty telegram without a word; the test here adds the reason to
    // the debug log.
    if (strTelegram.isEmpty()) {
        qCDebug(lcZema).noquote() << "ConfigItemZemaCan::FBRs232_Message_Start: channel" << InstID
                           << "is not in binary and line mode, nothing sent";
        return;
    }
    sendRequest(strTelegram);
}

bool ConfigItemZemaCan::processMessageFBRs232(const Message &mMsg)
{
    const ZemaTelegram telegram(mMsg.m_strPayload);
    ZemaEffects effects;
    // The return value says whether the frame is used up, so the effects come back through the
    // last parameter.
    const bool bConsumed = m_rs232.process(telegram, m_strTitle, mMsg.m_tTimestamp, effects);
    applyEffects(effects);
    if (telegram.functionId() == 0x00 && telegram.isStatus()) {
        // Offsets and lengths count hex digits: baud rate in digits 0 to 7, data bits 8 and 9,
        // parity 10 and 11, stop bits 12 and 13, delay 14 to 17. That is 18 digits or 9 bytes, in
        // the order FBRs232_Init_Set takes its values.
        if (ConfigureComDeviceZemaCan *pConsole = console())
            pConsole->slotRs232ShowConfiguration(telegram.instId(), uint(telegram.dataField(0, 8)),
                                                 uchar(telegram.dataField(8, 2)), uchar(telegram.dataField(10, 2)),
                                                 uchar(telegram.dataField(12, 2)), ushort(telegram.dataField(14, 4)));
    }
    return bConsumed;
}

// --------------------------------------------------------------------- ADC

void ConfigItemZemaCan::FBAdc_Init_Set(ushort uSampleTime)
{
    qCDebug(lcZema).noquote() << "ConfigItemZemaCan::FBAdc_Init_Set: " << uSampleTime;
    sendRequest(ZemaAdc::initSet(uSampleTime));
}

void ConfigItemZemaCan::FBAdc_Init_Get()
{
    qCDebug(lcZema) << "ConfigItemZemaCan::FBAdc_Init_Get";
    sendRequest(ZemaAdc::initGet());
}

void ConfigItemZemaCan::FBAdc_AllAdcValues_Get()
{
    qCDebug(lcZema) << "ConfigItemZemaCan::FBAdc_AllAdcValues_Get";
    sendRequest(ZemaAdc::allAdcValuesGet());
}

void ConfigItemZemaCan::FBAdc_SingleAdcValue_Get(uchar uChannel)
{
    qCDebug(lcZema) << "ConfigItemZemaCan::FBAdc_SingleAdcValue_Get";
    sendRequest(ZemaAdc::singleAdcValueGet(uChannel));
}

ushort ConfigItemZemaCan::adcGetSampleTime()
{
    return m_adc.m_uAdcSampleTime;
}

bool ConfigItemZemaCan::adcGetTx(uchar uChannel)
{
    return m_adc.tx(uChannel);
}

float ConfigItemZemaCan::adcGetFactor(uchar uChannel)
{
    return m_adc.factor(uChannel);
}

float ConfigItemZemaCan::adcGetMaxValue(uchar uChannel)
{
    return m_adc.maxValue(uChannel);
}

QString ConfigItemZemaCan::adcGetLabel(uchar uChannel)
{
    return m_adc.label(uChannel);
}

ushort ConfigItemZemaCan::adcGetRawValue(uchar uChannel)
{
    return m_adc.rawValue(uChannel);
}

float ConfigItemZemaCan::adcGetValue(uchar uChannel)
{
    return m_adc.value(uChannel);
}

void ConfigItemZemaCan::processMessageFBAdc(const Message &mMsg)
{
    // The dialog is refreshed after each ADC telegram, whatever its function, and reads the values
    // through the adcGet methods; they have to be stored first.
    applyEffects(m_adc.process(ZemaTelegram(mMsg.m_strPayload), m_strTitle, mMsg.m_tTimestamp));
    if (ConfigureComDeviceZemaCan *pConsole = console())
        pConsole->slotShowAdcValues();
}

// --------------------------------------------------------------------- LED

void ConfigItemZemaCan::FBLed_CompleteLedState_Get()
{
    qCDebug(lcZema) << "ConfigItemZemaCan::FBLed_CompleteLedState_Get";
    sendRequest(ZemaLed::completeLedStateGet());
}

void ConfigItemZemaCan::FBLed_CompleteLedState_Set(uchar uState)
{
    qCDebug(lcZema) << "ConfigItemZemaCan::FBLed_CompleteLedState_Set";
    sendRequest(ZemaLed::completeLedStateSet(uState));
}

void ConfigItemZemaCan::FBLed_SingleLedState_Get(uchar uLed)
{
    qCDebug(lcZema) << "ConfigItemZemaCan::FBLed_SingleLedState_Get";
    sendRequest(ZemaLed::singleLedStateGet(uLed));
}

void ConfigItemZemaCan::FBLed_SingleLedState_Set(uchar uLed, uchar uState)
{
    qCDebug(lcZema) << "ConfigItemZemaCan::FBLed_SingleLedState_Set";
    sendRequest(ZemaLed::singleLedStateSet(uLed, uState));
}

uchar ConfigItemZemaCan::ledGetCompleteState()
{
    return m_led.m_uLedState;
}

bool ConfigItemZemaCan::ledGetSingleState(uchar uLed)
{
    return m_led.singleState(uLed);
}

void ConfigItemZemaCan::processMessageFBLed(const Message &mMsg)
{
    // LED telegrams have no effects to apply: the helper just stores the state, and the frame
    // still reaches the project because processMessageZemaCan returns false for this block.
    m_led.process(ZemaTelegram(mMsg.m_strPayload));
    if (ConfigureComDeviceZemaCan *pConsole = console())
        pConsole->slotShowLeds();
}

// --------------------------------------------------------------------- CAN

void ConfigItemZemaCan::FBCan_Init_Get()
{
    qCDebug(lcZema) << "ConfigItemZemaCan::FBCan_Init_Get";
    sendRequest(ZemaCan::initGet());
}

void ConfigItemZemaCan::FBCan_Init_Set(ushort uBaudRate)
{
    qCDebug(lcZema) << "ConfigItemZemaCan::FBCan_Init_Set";
    sendRequest(ZemaCan::initSet(uBaudRate));
}

void ConfigItemZemaCan::FBCan_Message_Start(bool Extended, uint ID, uchar DLC, QString Payload)
{
    sendRequest(ZemaCan::messageStart(Extended, ID, DLC, Payload));
}

void ConfigItemZemaCan::FBCan_DefineTxMessage_Set(bool Active, uchar SequenceOffset, uchar SequenceLength,
                                                  ushort Cycle, bool Extended, uint ID, uchar DLC, QString Payload)
{
    sendRequest(ZemaCan::defineTxMessageSet(Active, SequenceOffset, SequenceLength, Cycle, Extended, ID, DLC, Payload));
}

void ConfigItemZemaCan::FBCan_DefineTxMessage_Get(uint ID)
{
    sendRequest(ZemaCan::defineTxMessageGet(ID));
}

void ConfigItemZemaCan::FBCan_DeleteTxMessage_Start(uint ID)
{
    sendRequest(ZemaCan::deleteTxMessageStart(ID));
}

void ConfigItemZemaCan::FBCan_DefineRxMessage_Set(bool Active, bool Extended, uint ID)
{
    sendRequest(ZemaCan::defineRxMessageSet(Active, Extended, ID));
}

void ConfigItemZemaCan::FBCan_DefineRxMessage_Get(uint ID)
{
    sendRequest(ZemaCan::defineRxMessageGet(ID));
}

void ConfigItemZemaCan::FBCan_DeleteRxMessage_Start(uint ID)
{
    sendRequest(ZemaCan::deleteRxMessageStart(ID));
}

void ConfigItemZemaCan::FBCan_Modes_Set(bool EchoModeTx, bool ReceiveAllRx)
{
    qCDebug(lcZema) << "ConfigItemZemaCan::FBCan_Modes_Set";
    sendRequest(ZemaCan::modesSet(EchoModeTx, ReceiveAllRx));
}

void ConfigItemZemaCan::FBCan_Modes_Get()
{
    qCDebug(lcZema) << "ConfigItemZemaCan::FBCan_Modes_Get";
    sendRequest(ZemaCan::modesGet());
}

ushort ConfigItemZemaCan::canGetBaudrate()
{
    return m_can.m_uCanBaudRate;
}

bool ConfigItemZemaCan::canGetTxMode()
{
    return m_can.m_bCanEchoTx;
}

bool ConfigItemZemaCan::canGetRxMode()
{
    return m_can.m_bCanReceiveAll;
}

void ConfigItemZemaCan::slotCloseCanDb()
{
    qCDebug(lcZema) << "ConfigItemZemaCan::slotCloseCanDb";
    m_can.closeDatabase();
}

void ConfigItemZemaCan::slotLoadCanDb(QString strFile)
{
    qCDebug(lcZema).noquote() << "ConfigItemZemaCan::slotLoadCanDb:" << strFile;
    // No file name is the normal case of a project without a CAN database, so it gives no warning.
    if (strFile.isEmpty())
        return;
    // The stored name is relative to the project directory: "can/body.dbc" in a project at
    // /home/demo is read from /home/demo/can/body.dbc. The warning has no parent window, because
    // this also runs on a board telegram, when there may be no dialog.
    if (!m_can.loadDatabase(m_dirProject.absolutePath() + QLatin1Char('/') + strFile))
        MsgBox::warning(nullptr, QStringLiteral("DBC Warning"),
                        QStringLiteral("Error on reading DBC file contend:\n%1").arg(strFile), QMessageBox::Ok);
}

bool ConfigItemZemaCan::processMessageFBCan(const Message &mMsg)
{
    const ZemaTelegram telegram(mMsg.m_strPayload);
    ZemaEffects effects;
    const bool bConsumed = m_can.process(telegram, m_strTitle, mMsg.m_tTimestamp, effects);
    applyEffects(effects);
    // Status reports of functions 00 and 08 make the dialog show the CAN configuration again. This
    // happens after m_can.process, so canGetBaudrate, canGetTxMode and canGetRxMode already give
    // the values it stored.
    if ((telegram.functionId() == 0x00 || telegram.functionId() == 0x08) && telegram.isStatus()) {
        if (ConfigureComDeviceZemaCan *pConsole = console())
            pConsole->slotShowCanConfiguration();
    }
    return bConsumed;
}

// --------------------------------------------------------------------- PWM

void ConfigItemZemaCan::FBPwm_Init_Set(uint uFrequency, uchar uPercent)
{
    qCDebug(lcZema).noquote() << "ConfigItemZemaCan::FBPwm_Init_Set: " << uFrequency << uPercent;
    sendRequest(ZemaPwm::initSet(uFrequency, uPercent));
}

void ConfigItemZemaCan::FBPwm_Init_Get()
{
    qCDebug(lcZema) << "ConfigItemZemaCan::FBPwm_Init_Get";
    sendRequest(ZemaPwm::initGet());
}

void ConfigItemZemaCan::FBPwm_Value_Set(uchar uPercent)
{
    qCDebug(lcZema).noquote() << "ConfigItemZemaCan::FBPwm_Value_Set: " << uPercent;
    sendRequest(ZemaPwm::valueSet(uPercent));
}

void ConfigItemZemaCan::FBPwm_Value_Get()
{
    qCDebug(lcZema) << "ConfigItemZemaCan::FBPwm_Value_Get";
    sendRequest(ZemaPwm::valueGet());
}

uint ConfigItemZemaCan::pwmGetFrequency()
{
    return m_pwm.m_uPwmFrequency;
}

uchar ConfigItemZemaCan::pwmGetValue()
{
    return m_pwm.m_uPwmValue;
}

void ConfigItemZemaCan::processMessageFBPwm(const Message &mMsg)
{
    // As with the LEDs, the value is stored first and the dialog told afterwards; there are no
    // effects, and the frame goes on to the project.
    m_pwm.process(ZemaTelegram(mMsg.m_strPayload));
    if (ConfigureComDeviceZemaCan *pConsole = console())
        pConsole->slotShowPwmValue();
}

// ------------------------------------------------------ FBlocks without logic

void ConfigItemZemaCan::processMessageFBSpi(const Message &mMsg)
{
    Q_UNUSED(mMsg)
}

void ConfigItemZemaCan::processMessageFBEcl(const Message &mMsg)
{
    Q_UNUSED(mMsg)
}

void ConfigItemZemaCan::processMessageFBLin(const Message &mMsg)
{
    Q_UNUSED(mMsg)
}
