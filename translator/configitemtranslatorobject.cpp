/*
 * Turns the frames that reach a translator item into readable text and sends the result along the
 * item's lines. Starting picks one catalog file to load and, separately, which reader the frames
 * go to; translateMessage then follows that choice. With a script configured, input passes through
 * the window's inbox and comes back by handleInbox, which keeps the output in arrival order even
 * when a script waits; otherwise processMessages translates a batch at once. Both paths point
 * m_pBuilding at the batch being filled, and handOn adds to it. The window's tree refers to the
 * translator's objects, so it is emptied before they are deleted.
 */
#include "translator/configitemtranslatorobject.h"
#include "translator/translatorlog.h"

#include "configview/project.h"
#include "configview/windowtitle.h"
#include "core/msgbox.h"
#include "core/settings.h"
#include "translator/childwindowtranslatorobject.h"
#include "translator/configuretranslatorobject.h"
#include "translator/translatorkinds.h"
#include "translator/translatortext.h"

#include <QDebug>
#include <QFileInfo>

namespace {
const FeatureItemKind kKind{translatorObjectKind(), QStringLiteral("ConfigItemTranslatorObject"),
                            QStringLiteral("TranslatorObject"), QStringLiteral("pageTranslatorObject.html"), 0.75};

// A hexadecimal pair at iChar of strHex; 0 when it is not one.
quint8 hexPair(const QString &strHex, qsizetype iChar)
{
    bool bOk = false;
    // Past the end of the text mid gives an empty string and the conversion fails, so a text that
    // is too short reads as zeros there. "1A" gives 26.
    const uint u = strHex.mid(iChar, 2).toUInt(&bOk, 16);
    return bOk ? quint8(u) : 0;
}
} // namespace

ConfigItemTranslatorObject::ConfigItemTranslatorObject(ConfigScene *pScene, QList<ConfigItem *> *pItems,
                                                       QString strSettingsFile, QString strSettingsKey)
    : ConfigItemFeature(pScene, pItems, strSettingsFile, strSettingsKey, kKind)
{
    // Registered under its name so that the pointer type can travel in a queued signal or a
    // QVariant.
    qRegisterMetaType<UserMessage *>("UserMessage*");
    setUp();
    m_translator.setOwner(this);
}

ConfigItemTranslatorObject::~ConfigItemTranslatorObject()
{
    // The window goes before the translator: its tree refers to the translator's objects.
    m_translator.setOwner(nullptr);
    // The owner is taken back first, so that nothing the window's end sets off in the translator
    // finds a half-destroyed item. The pointer is nulled because window() and the forwarding
    // methods test it.
    delete m_pChildWindow;
    m_pChildWindow = nullptr;
}

ConfigureDialog *ConfigItemTranslatorObject::createConfigureDialog()
{
    return new ConfigureTranslatorObject(m_strSettingsFile, m_strSettingsKey, this);
}

void ConfigItemTranslatorObject::openItemWindow()
{
    // Without a project no window is opened and the pointer stays as it was; the methods below
    // therefore test it before use.
    if (m_pProject)
        m_pChildWindow = m_pProject->openTranslatorObject(this);
}

ChildWindowTranslatorObject *ConfigItemTranslatorObject::window() const
{
    // The result is null both without a window and for a window of another class, so callers test
    // it instead of m_pChildWindow when they need the translator window's own methods.
    return qobject_cast<ChildWindowTranslatorObject *>(m_pChildWindow);
}

ConfigureTranslatorObject *ConfigItemTranslatorObject::configureDialog() const
{
    // The cast is not checked at run time: it holds as long as createConfigureDialog creates this
    // class.
    return static_cast<ConfigureTranslatorObject *>(featureDialog());
}

void ConfigItemTranslatorObject::readSettings()
{
    qCDebug(lcTranslator) << "ConfigItemTranslatorObject::readSettings";
    ConfigItemFeature::readSettings();
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(m_strItemName);
    // A key missing from the item's group gives an empty name, which chooseCatalog reads as "not
    // set".
    m_strCanFileName = settings.value(QStringLiteral("CanFileName"), QString()).toString();
    m_strMostFileName = settings.value(QStringLiteral("MostFileName"), QString()).toString();
    m_strZemaComFileName = settings.value(QStringLiteral("ZemaComFileName"), QString()).toString();
    m_strScriptFileName = settings.value(QStringLiteral("ScriptFileName"), QString()).toString();
    settings.endGroup();
}

void ConfigItemTranslatorObject::writeSettings()
{
    ConfigItemFeature::writeSettings();
    if (ChildWindowTranslatorObject *pWindow = window()) {
        // The qualified name runs ChildWindow's own version under the item's name, whatever a
        // class in between does with it; the call without an argument then adds what the
        // translator window keeps itself.
        pWindow->ChildWindow::writeSettings(m_strItemName);
        pWindow->writeSettings();
    }
}

// This and the next three methods leave the connecting to the window, which sends and receives for
// the script. Without a window there is nothing to connect.
void ConfigItemTranslatorObject::connectSignalFromDevice()
{
    if (m_pChildWindow)
        m_pChildWindow->connectSignalFromDevice();
}

void ConfigItemTranslatorObject::connectSignalToDevice()
{
    if (m_pChildWindow)
        m_pChildWindow->connectSignalToDevice();
}

void ConfigItemTranslatorObject::disconnectSignalFromDevice()
{
    if (m_pChildWindow)
        m_pChildWindow->disconnectSignalFromDevice();
}

void ConfigItemTranslatorObject::disconnectSignalToDevice()
{
    if (m_pChildWindow)
        m_pChildWindow->disconnectSignalToDevice();
}

void ConfigItemTranslatorObject::startDevice()
{
    if (!m_bActive)
        return;
    traceOperation("startDevice");
    const CatalogChoice choice = chooseCatalog();
    // The reader follows from the configured names, not from the success of loading, and is set
    // before the loading, which may stop at a message box.
    m_eFrames = choice.eFrames;
    if (choice.eCatalog != Translator::MODE_NONE)
        slotLoadFunctionCatalog(choice.eCatalog, choice.strFile);
    // The window starts last, so that whatever its start runs meets the catalog that was just
    // loaded.
    if (m_pChildWindow)
        m_pChildWindow->startDevice();
}

ConfigItemTranslatorObject::CatalogChoice ConfigItemTranslatorObject::chooseCatalog() const
{
    CatalogChoice choice;
    // The order is the priority: the first name that is not empty becomes the catalog and the
    // later ones are not loaded.
    const std::pair<Translator::mode_e, QString> aCatalogs[] = {{Translator::MODE_ZEMACOM, m_strZemaComFileName},
                                                                {Translator::MODE_CAN, m_strCanFileName},
                                                                {Translator::MODE_MOST, m_strMostFileName},
                                                                {Translator::MODE_SCRIPT, m_strScriptFileName}};
    for (const auto &[eMode, strFile] : aCatalogs) {
        if (!strFile.isEmpty()) {
            choice.eCatalog = eMode;
            choice.strFile = strFile;
            break;
        }
    }
    // A TolvanCom catalog reads the frames; otherwise the window's script, when there is
    // one, sees them (its protocols translate only when they are the catalog); otherwise
    // a CAN database reads them. A MOST catalog reads none.
    if (choice.eCatalog == Translator::MODE_ZEMACOM)
        choice.eFrames = Translator::MODE_ZEMACOM;
    else if (!m_strScriptFileName.isEmpty())
        choice.eFrames = Translator::MODE_SCRIPT;
    else if (choice.eCatalog == Translator::MODE_CAN)
        choice.eFrames = Translator::MODE_CAN;
    // With a CAN database and a script both set, the catalog is MODE_CAN but the frames go to
    // MODE_SCRIPT. With a ZemaCom file and a script, both are MODE_ZEMACOM and the script does not
    // get the frames from translateMessage.
    return choice;
}

void ConfigItemTranslatorObject::stopDevice()
{
    if (m_bActive) {
        traceOperation("stopDevice");
        if (m_pChildWindow)
            m_pChildWindow->stopDevice();
    }
    // Stands outside the test for an active item, so that an item deactivated after its start
    // still gives up its catalog. The window has been stopped before its tree is emptied.
    slotCloseFunctionCatalog();
}

// Unlike startDevice this loads no catalog, and stopSimulation closes none: a catalog that is
// already open stays as it is.
void ConfigItemTranslatorObject::startSimulation()
{
    if (!m_bActive)
        return;
    traceOperation("startSimulation");
    if (m_pChildWindow)
        m_pChildWindow->startSimulation();
}

void ConfigItemTranslatorObject::stopSimulation()
{
    if (!m_bActive)
        return;
    traceOperation("stopSimulation");
    if (m_pChildWindow)
        m_pChildWindow->stopSimulation();
}

QString ConfigItemTranslatorObject::catalogKindText(Translator::mode_e eMode)
{
    switch (eMode) {
    case Translator::MODE_ZEMACOM:
        return QStringLiteral("ZemaCom FCAT file");
    case Translator::MODE_CAN:
        return QStringLiteral("CAN DBC file");
    case Translator::MODE_MOST:
        return QStringLiteral("MOST FCAT file");
    case Translator::MODE_SCRIPT:
        return QStringLiteral("Script file");
    default:
        return QStringLiteral("FCAT file");
    }
}

void ConfigItemTranslatorObject::slotLoadFunctionCatalog(Translator::mode_e eMode, QString strFile)
{
    qCDebug(lcTranslator).noquote() << "ConfigItemTranslatorObject::slotLoadFunctionCatalog: " + strFile;
    if (strFile.isEmpty())
        return;
    // A relative name counts from the folder of the settings file, not from the working directory:
    // with settings in /home/u/p.ini, "cat/a.xml" becomes /home/u/cat/a.xml.
    const QString strPath = strFile.startsWith(QLatin1Char('/'))
                                ? strFile
                                : QFileInfo(m_strSettingsFile).absolutePath() + QLatin1Char('/') + strFile;
    const QString strTitle = shownName(getTitle()) + QStringLiteral(": FCAT Warning");
    if (!QFileInfo::exists(strPath)) {
        MsgBox::warning(nullptr, strTitle,
                        QStringLiteral("%1 does not exist:\n%2").arg(catalogKindText(eMode), strPath), QMessageBox::Ok);
        return;
    }
    // Holds a text with a place for the path; it stays empty when there is nothing to report, and
    // the path is filled in once after the switch.
    QString strError;
    switch (eMode) {
    case Translator::MODE_ZEMACOM:
        if (!m_translator.openTolvanComXmlFile(strPath))
            strError = QStringLiteral("Error on reading ZemaCom FCAT file contend:\n%1");
        break;
    case Translator::MODE_CAN:
        if (!m_translator.openCanDbcFile(strPath))
            strError = QStringLiteral("Error on reading CAN DBC file contend:\n%1");
        break;
    case Translator::MODE_MOST:
        if (!m_translator.openMostXmlFile(strPath))
            strError = QStringLiteral("Error on reading MOST FCAT file contend:\n%1");
        break;
    case Translator::MODE_SCRIPT:
        m_translator.openScriptFile(strPath);
        break;
    default:
        break;
    }
    if (!strError.isEmpty())
        MsgBox::warning(nullptr, strTitle, strError.arg(strPath), QMessageBox::Ok);
    // Runs after a failed reading too, so that the tree matches what the translator holds now. The
    // early returns above have not touched the translator and need no rebuild.
    if (ChildWindowTranslatorObject *pWindow = window())
        pWindow->rebuildTree();
}

void ConfigItemTranslatorObject::slotCloseFunctionCatalog()
{
    qCDebug(lcTranslator) << "ConfigItemTranslatorObject::slotCloseFunctionCatalog";
    // The tree refers to the objects that clear deletes.
    if (ChildWindowTranslatorObject *pWindow = window())
        pWindow->clearTree();
    m_translator.clear();
}

bool ConfigItemTranslatorObject::takesByInbox() const
{
    // The test is for the script's name, not for m_eFrames: with a ZemaCom catalog and a script,
    // the frames also take the way through the inbox, although the catalog reads them.
    return !m_strScriptFileName.isEmpty() && window();
}

void ConfigItemTranslatorObject::receiveCommand(const Message &mMsg)
{
    // A command needs the window, which processes it. receiveMessages does without one, since a
    // catalog can translate with no window open.
    if (!m_bActive || !m_pChildWindow)
        return;
    if (takesByInbox())
        window()->post(ScriptInbox::KindCommand, mMsg);
    else
        m_pChildWindow->processCommand(mMsg);
}

void ConfigItemTranslatorObject::receiveMessages(const MessageBatch &vMessages)
{
    if (!m_bActive)
        return;
    if (takesByInbox())
        window()->post(ScriptInbox::KindMessage, vMessages);
    else
        processMessages(vMessages);
}

void ConfigItemTranslatorObject::handleInbox(ScriptInbox::Kind eKind, const MessageBatch &vMessages)
{
    for (const Message &mMsg : vMessages) {
        // Tested again for each message, because a script run by the one before may have
        // deactivated the item or closed the window.
        if (!m_bActive || !m_pChildWindow)
            return;
        if (eKind == ScriptInbox::KindCommand) {
            // Commands take no entry in the queue, so they do not wait for a message whose
            // translation is unfinished.
            m_pChildWindow->processCommand(mMsg);
            continue;
        }
        // Its entry keeps its place while messages nested in its script's
        // wait give theirs (a deque keeps every entry where it is).
        m_dqGiven.emplace_back();
        Given &given = m_dqGiven.back();
        // The outer values are kept because a script's wait can let this method run again inside
        // translateMessage; the nested call fills its own entry and then puts these back.
        MessageBatch *pOuterBuilding = std::exchange(m_pBuilding, &given.vMessages);
        Given *pOuterGiving = std::exchange(m_pGiving, &given);
        translateMessage(mMsg);
        // Put back before handOnGiven, which takes finished entries out of the queue: m_pBuilding
        // must not point into an entry that is gone.
        m_pBuilding = pOuterBuilding;
        m_pGiving = pOuterGiving;
        given.bDone = true;
        // Behind an earlier message still being translated: held until it is done.
        if (&given != &m_dqGiven.front()) {
            given.bHeld = true;
            m_iHeldMessages += int(given.vMessages.size());
            for (const Message &msg : given.vMessages)
                m_iHeldBytes += msg.payloadSize();
        }
        // If B arrives while A's script waits, B finishes first and is held, and this call sends
        // nothing because A is in front and not done. When A finishes, its own call sends A and
        // then B.
        handOnGiven();
    }
}

void ConfigItemTranslatorObject::handOnGiven()
{
    while (!m_dqGiven.empty() && m_dqGiven.front().bDone) {
        // Moved out and removed before the sending, so that a call that comes back in while
        // sendMessages runs finds a consistent queue and does not send the entry twice.
        Given given = std::move(m_dqGiven.front());
        m_dqGiven.pop_front();
        // Only entries that were counted are taken off again; one that was in front when it
        // finished never entered the totals.
        if (given.bHeld) {
            m_iHeldMessages -= int(given.vMessages.size());
            for (const Message &msg : given.vMessages)
                m_iHeldBytes -= msg.payloadSize();
        }
        // An item deactivated meanwhile drops the messages, but the entry has left the queue and
        // the totals all the same.
        if (!given.vMessages.empty() && m_bActive)
            ConfigItem::sendMessages(given.vMessages);
    }
}

bool ConfigItemTranslatorObject::holdsInput() const
{
    // Measures the finished output stuck behind an unfinished message against the inbox's own
    // marks; reaching either one is enough. It turns false again as handOnGiven sends the backlog.
    return m_iHeldMessages >= ScriptInbox::kMarkEntries || m_iHeldBytes >= ScriptInbox::kMarkBytes;
}

void ConfigItemTranslatorObject::receiveResponse(const Message &mMsg)
{
    // Responses go on untranslated and do not pass through the inbox; the test for an active item
    // is made here, not in processResponse.
    if (m_bActive)
        processResponse(mMsg);
}

void ConfigItemTranslatorObject::processCommand(const Message &mMsg)
{
    Q_UNUSED(mMsg)
}

void ConfigItemTranslatorObject::processResponse(const Message &mMsg)
{
    ConfigItem::sendResponse(mMsg);
}

void ConfigItemTranslatorObject::processMessages(const MessageBatch &vMessages)
{
    MessageBatch vBuilt = m_built.take();
    MessageBatch *pOuter = std::exchange(m_pBuilding, &vBuilt);
    for (const Message &mMsg : vMessages)
        translateMessage(mMsg);
    // Put back before the sending: a message that comes in while sendMessages runs must not be
    // added to a batch that is already on its way.
    m_pBuilding = pOuter;
    ConfigItem::sendMessages(vBuilt);
    m_built.giveBack(std::move(vBuilt));
}

void ConfigItemTranslatorObject::handOn(const Message &mMsg)
{
    // Outside a translation, for example when a message is sent from a script's timer, there is no
    // batch to join and the message leaves at once.
    if (m_pBuilding)
        m_pBuilding->push_back(mMsg);
    else
        ConfigItem::sendMessage(mMsg);
}

void ConfigItemTranslatorObject::handOnBuilt()
{
    if (!m_pBuilding || m_pBuilding->empty())
        return;
    // Behind an earlier message still being translated: it waits for that one.
    if (m_pGiving && m_pGiving != &m_dqGiven.front())
        return;
    // The batch stays the target after it is emptied, so texts that follow are collected in it and
    // are not sent together with these again.
    ConfigItem::sendMessages(*m_pBuilding);
    m_pBuilding->clear();
}

void ConfigItemTranslatorObject::translateMessage(const Message &mMsg)
{
    // While this stays false the original message goes on unchanged at the end. That is also the
    // way of modes without a reader, such as a MOST catalog's.
    bool bDone = false;
    switch (m_eFrames) {
    case Translator::MODE_ZEMACOM: {
        // A message may hold two frames: one pass each, sent together.
        QString strTo;
        int iArrayReadPos = 0;
        const int iHalf = int(mMsg.m_strPayload.size() / 2);
        // The position counts bytes and the payload holds two digits for each, hence the half. Two
        // frames of 13 bytes make 52 digits and iHalf 26: the first pass ends at 13, the second at
        // 26 and is done. If a pass fails or bytes remain after two, the collected text is dropped
        // and the original goes on.
        for (int iPass = 0; iPass < 2 && !bDone; ++iPass) {
            const bool bTranslated = processMessageZemaCom(mMsg, strTo, iArrayReadPos);
            bDone = bTranslated && iArrayReadPos >= iHalf;
        }
        break;
    }
    case Translator::MODE_SCRIPT:
        // Once: the script has seen the message already when nothing was translated.
        bDone = processMessageScript(mMsg);
        break;
    case Translator::MODE_CAN:
        bDone = processMessageCan(mMsg);
        break;
    default:
        break;
    }
    if (!bDone)
        handOn(mMsg);
}

QString ConfigItemTranslatorObject::canFrameText(const Message &mMsg)
{
    // A text payload is taken as it is; processMessageCan checks its length byte.
    if (!mMsg.m_strPayload.isEmpty())
        return mMsg.m_strPayload;
    // A CAN device's frame: identifier, length, exactly that many data bytes.
    const QByteArray &ba = mMsg.m_baPayload;
    // Four identifier bytes and the length make five: 00 00 01 23 02 AA BB has 7 bytes, and its
    // length 2 equals 7 - 5. Anything else gives an empty text.
    if (ba.size() < 5 || quint8(ba.at(4)) != ba.size() - 5)
        return QString();
    return toHex(ba, true);
}

bool ConfigItemTranslatorObject::processMessageCan(const Message &mMsg)
{
    // No frame reads as identifier 0 without data bytes.
    const QString strHex = canFrameText(mMsg);
    QByteArray aFrame(4, '\0');
    for (int i = 0; i < 4; ++i)
        aFrame[i] = char(hexPair(strHex, 2 * i));
    const quint32 uId = (quint32(quint8(aFrame[0])) << 24) | (quint32(quint8(aFrame[1])) << 16) |
                        (quint32(quint8(aFrame[2])) << 8) | quint32(quint8(aFrame[3]));
    // 0x7FF is the largest 11-bit identifier. A larger one is an extended one, which a DBC file
    // marks with the top bit: 18FF1234 becomes 98FF1234. The annotation below still shows the
    // identifier without the mark.
    if (uId > 0x7FF)
        aFrame[0] = char(quint8(aFrame[0]) | 0x80);
    // The data starts after ten digits, eight for the identifier and two for the length.
    // "0000012302AABB" leaves "AABB", two bytes, which agrees with its length 02.
    const QString strData = strHex.mid(10);
    const int iDataBytes = int(strData.size() / 2);
    // On a mismatch the original goes on without an annotation. An empty text passes, since both
    // sides are 0.
    if (hexPair(strHex, 8) != quint8(iDataBytes % 256))
        return false;
    aFrame.append(char(quint8(iDataBytes)));
    // An odd last digit is cut off first, because fromHex pairs from the end: "AAB" would give 0A
    // AB instead of AA.
    aFrame.append(QByteArray::fromHex(strData.left(2 * iDataBytes).toLatin1()));

    QString strText;
    int iPosition = 0;
    const int iTranslated = m_translator.translate(aFrame, strText, iPosition);
    const QString strAnnotation = QStringLiteral("CAN, canID=") + strHex.left(8) + QStringLiteral(", PayloadLength=") +
                                  QStringLiteral("%1").arg(iDataBytes, 4, 16, QLatin1Char('0')) +
                                  QStringLiteral(", Payload=") + strData;
    if (iTranslated > 0) {
        handOn(Message(mMsg.m_strSource, QString(), mMsg.m_tTimestamp, strText, strAnnotation));
    } else {
        // Without a translation the payload stays as it came; the frame's details are put in front
        // of the metadata it already had.
        Message mAnnotated(mMsg);
        mAnnotated.m_strMetadata = strAnnotation + QStringLiteral(", ") + mMsg.m_strMetadata;
        handOn(mAnnotated);
    }
    // True even when nothing was translated: the annotated copy has been handed on, and false
    // would send the original as well.
    return true;
}

bool ConfigItemTranslatorObject::processResponseCan(const Message &mMsg)
{
    Q_UNUSED(mMsg)
    return false;
}

bool ConfigItemTranslatorObject::processMessageZemaCom(Message mMsg, QString &strTo, int &iArrayReadPos)
{
    // Starts at the first byte not yet translated, so on the second pass the field positions below
    // count from the second frame.
    const QString strFrame = mMsg.m_strPayload.mid(2 * qsizetype(iArrayReadPos));
    auto field = [&strFrame](int iByte, int iCount) { return strFrame.mid(2 * iByte, 2 * iCount); };
    bool bOk = false;
    const int iType = field(2, 1).toInt(&bOk, 16);
    if (!bOk || (iType != 2 && iType != 3))
        return false;
    const bool bType3 = iType == 3;
    const QString strType = field(2, 1);
    const QString strSource = field(3, 2);
    const QString strTarget = field(5, 2);
    const QString strFBlock = field(7, 1);
    // Type 3 has two bytes each for instance and function where type 2 has one. The operation type
    // therefore moves from byte 10 to 12, and the payload from byte 11 (digit 22) to byte 13
    // (digit 26).
    const QString strInst = bType3 ? field(8, 2) : field(8, 1);
    const QString strFunc = bType3 ? field(10, 2) : field(9, 1);
    const QString strOpType = bType3 ? field(12, 1) : field(10, 1);
    const QString strPayload = strFrame.mid(bType3 ? 26 : 22);

    QString strText;
    int iPosition = 0;
    const QByteArray aFrame = QByteArray::fromHex(strFrame.toLatin1());
    const int iTranslated = m_translator.translate(aFrame, strText, iPosition);
    if (iTranslated <= 0)
        return false;
    // Moves past the bytes this frame used; the caller compares the position with the message's
    // length to see whether another pass is needed.
    iArrayReadPos += iTranslated;

    strText = QStringLiteral("SrcAddr=%1,TgtAddr=%2,").arg(strSource, strTarget)
        + Translator::tolvanComItemText(strText, strInst);
    if (!strTo.isEmpty())
        strTo += QLatin1Char(';');
    strTo += strText;

    // Sent only when the whole payload has been read, so two frames leave as one message with
    // their texts joined by ";". The metadata describes the frame read last.
    if (iArrayReadPos >= mMsg.m_strPayload.size() / 2) {
        const QString strMetadata =
            QStringLiteral("zemaCom, MessageType=") + strType + QStringLiteral(", Source=") + strSource +
            QStringLiteral(", Target=") + strTarget + QStringLiteral(", FBlockID=") + strFBlock +
            QStringLiteral(", InstID=") + strInst + QStringLiteral(", FuncID=") + strFunc +
            QStringLiteral(", OpType=") + strOpType + QStringLiteral(", PayloadLength=") +
            QStringLiteral("%1").arg(strPayload.size() / 2, 4, 16, QLatin1Char('0')) + QStringLiteral(", Payload=") +
            strPayload;
        handOn(Message(mMsg.m_strSource, QString(), mMsg.m_tTimestamp, strTo, strMetadata));
        strTo.clear();
    }
    return true;
}

bool ConfigItemTranslatorObject::processResponseZemaCom(const Message &mMsg)
{
    Q_UNUSED(mMsg)
    return false;
}

bool ConfigItemTranslatorObject::processMessageScript(const Message &mMsg)
{
    // Hexadecimal text, or the bytes of a binary device (a CAN frame, for one).
    const QByteArray aBytes =
        mMsg.m_strPayload.isEmpty() ? mMsg.m_baPayload : QByteArray::fromHex(mMsg.m_strPayload.toLatin1());
    // With no bytes to read, the message goes on unchanged and the script does not see it.
    if (aBytes.isEmpty())
        return false;
    bool bResult = false;
    QStringList lTranslated;
    int iPos = 0;
    // Several frames in a row give one message each: of 10 bytes, a first translation may take 4
    // and the next the remaining 6. The position grows with each success and a failure leaves the
    // loop, so it ends.
    while (iPos < aBytes.size()) {
        QString strText;
        int iPosition = 0;
        // The script's protocols translate only when they are the catalog.
        const int iTranslated = m_translator.getMode() == Translator::MODE_SCRIPT
            ? m_translator.translate(aBytes.mid(iPos), strText, iPosition)
            : 0;
        if (iTranslated > 0) {
            iPos += iTranslated;
            lTranslated << strText;
            handOn(Message(mMsg.m_strSource, QString(), mMsg.m_tTimestamp, strText, QStringLiteral("userMsg")));
            bResult = true;
            continue;
        }
        ChildWindowTranslatorObject *pWindow = window();
        // Level 2 traces both lines, level 1 just the second one.
        if (m_translator.getVerboseLevel() == 2 && pWindow)
            pWindow->script().trace(QStringLiteral("Error on translating: original Message: ") + mMsg.m_strPayload);
        if (m_translator.getVerboseLevel() >= 1 && pWindow)
            pWindow->script().trace(QStringLiteral("Error on translating: already translated: ") +
                                    lTranslated.join(QLatin1Char(';')));
        // The rest goes to the script, once; it cannot change by asking again.
        // What was translated before goes on first.
        handOnBuilt();
        // The script gets the whole message, including any part translated above. Its true keeps
        // the original from being handed on; after a false the original still goes on, unless an
        // earlier part was translated.
        if (pWindow && pWindow->script().processMessage(mMsg))
            bResult = true;
        break;
    }
    return bResult;
}

bool ConfigItemTranslatorObject::processResponseScript(const Message &mMsg)
{
    Q_UNUSED(mMsg)
    return false;
}

void ConfigItemTranslatorObject::sendMessage(const Message &mMsg)
{
    // A callback message takes its place among the texts of the batch being
    // built: before its frame's text, as a message at a time goes.
    handOn(mMsg);
}

// The text needs the window's script host and is dropped without a window. The same holds for the
// three methods below.
void ConfigItemTranslatorObject::traceTranslation(const QString &strText)
{
    if (ChildWindowTranslatorObject *pWindow = window())
        pWindow->script().trace(strText);
}

void ConfigItemTranslatorObject::reportScriptError(const QString &strText)
{
    if (ChildWindowTranslatorObject *pWindow = window())
        pWindow->script().throwError(strText);
}

void ConfigItemTranslatorObject::callCallback(QString strCaller, QString strCallback, QJSValueList args,
                                              QStringList argNames, bool bTrace)
{
    if (ChildWindowTranslatorObject *pWindow = window())
        pWindow->callCallback(strCaller, strCallback, args, argNames, bTrace);
}

void ConfigItemTranslatorObject::sendScriptMessage(const QString &strTargetProject, const QString &strTarget,
                                                   const QString &strPayload, const QString &strMetadata)
{
    ChildWindowTranslatorObject *pWindow = window();
    if (!pWindow)
        return;
    // An empty project name selects the form that takes just the target, rather than passing on an
    // empty name.
    if (!strTargetProject.isEmpty())
        pWindow->script().sendMessage(strTargetProject, strTarget, strPayload, strMetadata);
    else
        pWindow->script().sendMessage(strTarget, strPayload, strMetadata);
}

// The pointer is only tested, not kept: the rebuild reads the translator afresh one turn later. A
// script that adds a protocol with fifty signals in one go thus costs one rebuild. The two methods
// below work the same way.
void ConfigItemTranslatorObject::appendProtocolItem(TranslatorProtocol *pProtocol)
{
    if (pProtocol)
        if (ChildWindowTranslatorObject *pWindow = window())
            pWindow->scheduleTreeRebuild();
}

void ConfigItemTranslatorObject::appendMessageItem(TranslatorProtocol *pProtocol, TranslatorMessage *pMessage)
{
    if (pProtocol && pMessage)
        if (ChildWindowTranslatorObject *pWindow = window())
            pWindow->scheduleTreeRebuild();
}

void ConfigItemTranslatorObject::appendSignalItem(QObject *pParent, TranslatorSignal *pSignal)
{
    if (pParent && pSignal)
        if (ChildWindowTranslatorObject *pWindow = window())
            pWindow->scheduleTreeRebuild();
}
