/*
 * Turns binary frames into text lines and owns the protocols, messages and signals needed for it.
 * A frame is offered to the protocols in the order they were created; for CAN and MOST a table of
 * numeric ids is asked when none of them translates it. The message found writes its name and
 * signals, then its callback runs, and only then does the caller get the text. Scripts build the
 * same objects through the create methods and name messages by decimal handles. Tracing, callbacks
 * and tree items go to the owner, which must be set for them to have an effect.
 */
#include "translator/translator.h"
#include "translator/translatorlog.h"

#include "core/globals.h"

#include "translator/translatormessage.h"
#include "translator/translatorowner.h"
#include "translator/translatorprotocol.h"
#include "translator/translatorsignal.h"
#include "translator/translatorsignalcan.h"
#include "translator/translatorsignalmost.h"
#include "translator/translatorsignaluser.h"
#include "translator/translatorsignaluserarray.h"
#include "translator/translatorsignaluserstring.h"
#include "translator/translatorsignaluserstruct.h"
#include "translator/translatortext.h"

#include <QDateTime>
#include <QDebug>
#include <QJSEngine>
#include <QRegularExpression>

#include <utility>

namespace {

// The protocol count is formatted only when the log takes debug lines.
bool frameLinesLogged()
{
    return g_pLogFile && !g_bLogQuiet;
}

} // namespace

Translator::Translator() : Translator(MODE_NONE)
{
}

Translator::Translator(mode_e eMode) : m_eMode(eMode)
{
    // The translator is a member of its item. Without this, a script engine that is given the
    // object could take ownership and delete it on garbage collection.
    QJSEngine::setObjectOwnership(this, QJSEngine::CppOwnership);
}

Translator::~Translator()
{
    // Done in the body, while the tables are still alive, so an object that calls back into the
    // translator as it goes still finds them.
    clear();
}

void Translator::setOwner(TranslatorOwner *pOwner)
{
    m_pOwner = pOwner;
}

void Translator::clear()
{
    // Signals first: a message or protocol never touches them when it goes.
    const QList<TranslatorSignal *> lSignals = std::exchange(m_lSignals, {});
    // The member list was emptied before the deletion, so nothing reached from a destructor can
    // find a half deleted object in it. The lists below are handled the same way.
    qDeleteAll(lSignals);
    const QList<TranslatorMessage *> lMessages = std::exchange(m_lMessages, {});
    qDeleteAll(lMessages);
    const QList<TranslatorMessage *> lOwned = std::exchange(m_lOwnedMessages, {});
    qDeleteAll(lOwned);
    // The table only points to messages deleted just above; left filled, it would hand out
    // dangling pointers.
    m_hMessageIds.clear();
    const QList<TranslatorProtocol *> lProtocols = std::exchange(m_lProtocols, {});
    qDeleteAll(lProtocols);
    // The kind, the verbose level and the owner stay: a translator is refilled
    // only with a catalog of its kind.
}

void Translator::registerSignal(TranslatorSignal *pSignal)
{
    // From here on clear() deletes the signal, so it must be registered once only: a second entry
    // would delete it twice.
    m_lSignals.append(pSignal);
}

void Translator::adoptMessage(TranslatorMessage *pMessage)
{
    // For messages not made by createMessage. One that is already in m_lMessages must not come
    // here, as clear() deletes both lists.
    m_lOwnedMessages.append(pMessage);
}

void Translator::fileNumericId(quint64 uId, TranslatorMessage *pMessage)
{
    // Filing gives no ownership; the message must also be in one of the owning lists. A second
    // message under the same id replaces the first.
    m_hMessageIds.insert(uId, pMessage);
}

void Translator::report(const QString &strText)
{
    qCDebug(lcTranslator).noquote() << strText;
    trace(strText);
}

QString Translator::getMessageHandle(const TranslatorMessage *pMessage)
{
    return QString::number(pMessage->getHandle());
}

quint64 Translator::registerMessage(TranslatorMessage *pMessage)
{
    // Handles count up and are not given out again, so an old handle kept by a script cannot come
    // to mean a newer message.
    const quint64 uHandle = m_uNextHandle++;
    m_hHandles.insert(uHandle, pMessage);
    return uHandle;
}

void Translator::releaseMessage(quint64 uHandle)
{
    m_hHandles.remove(uHandle);
}

bool Translator::claimMode(mode_e eMode)
{
    // The first catalog decides the kind; later ones must be of the same kind or get false.
    // clear() leaves the kind as it is.
    if (m_eMode == MODE_NONE)
        m_eMode = eMode;
    return m_eMode == eMode;
}

TranslatorMessage *Translator::findByFrameId(const QByteArray &aFrame, int &iStart) const
{
    const auto *p = reinterpret_cast<const uchar *>(aFrame.constData());
    if (m_eMode == MODE_CAN) {
        // Identifier big-endian in bytes 0-3 (bit 31: extended), length in byte 4.
        if (aFrame.size() < TranslatorSignalCan::s_iHeaderBytes)
            return nullptr;
        // The bytes 98 FE F1 00 give 0x98FEF100. If that is not filed, 0x18FEF100 is tried, as it
        // exceeds 0x7ff. The bytes 80 00 01 23 give 0x80000123, whose value 0x123 would fit a
        // standard id, so there the search ends with null.
        const quint64 uId = (quint64(p[0]) << 24) | (quint64(p[1]) << 16) | (quint64(p[2]) << 8) | p[3];
        // CAN signals find their bits in the payload themselves: reading starts before
        // it, so that no signal is passed over, also when the payload is empty.
        iStart = 0;
        if (TranslatorMessage *pMessage = m_hMessageIds.value(uId))
            return pMessage;
        // A 29-bit id is also filed without bit 31 where its value does not fit 11 bits,
        // so that entry can only be an extended one; never the standard message of that value.
        const quint64 uValue = uId & 0x7fffffffu;
        return uValue != uId && uValue > 0x7ffu ? m_hMessageIds.value(uValue) : nullptr;
    }
    if (m_eMode == MODE_MOST) {
        // FBlock id in byte 7, function id in bytes 10-11, op type in byte 12.
        if (aFrame.size() <= TranslatorSignalMost::s_iOpTypeByte)
            return nullptr;
        // FBlock 0x22, function 0x0123 and op type 0x0c give 0x2201230c, the same layout that
        // createTolvanComMessageMessage uses for its ids.
        const quint64 uId = (quint64(p[7]) << 24) | (quint64(p[10]) << 16) | (quint64(p[11]) << 8) | p[12];
        iStart = TranslatorSignalMost::s_iOpTypeByte + 1;
        return m_hMessageIds.value(uId);
    }
    return nullptr;
}

void Translator::traceTranslateError(const QByteArray &aFrame, const QString &strPartial)
{
    // Level 2 traces the frame and the partial text, level 1 the partial text alone, any other
    // level nothing.
    if (m_iVerboseLevel == 2)
        trace(QStringLiteral("Error on translate: original message: ") + toHex(aFrame, true));
    if (m_iVerboseLevel == 1 || m_iVerboseLevel == 2)
        trace(QStringLiteral("Error on translate: already translated: ") + strPartial);
}

// Returns the position in the frame where reading ended, or 0 when nothing was translated. strText
// and iPosition are added to, not replaced, and stay untouched when 0 is returned.
int Translator::translate(const QByteArray &aFrame, QString &strText, int &iPosition)
{
    if (m_eMode == MODE_NONE)
        return 0;
    // In 64 bits, so that adding a large protocol offset does not wrap around and slip past the
    // size check.
    const qint64 iBase = m_eMode == MODE_ZEMACOM ? 10 : 0;
    // The number of protocols is said when it changed, never per frame: a
    // flood of frames writes no line each.
    if (m_lProtocols.size() != m_iProtocolsSaid && frameLinesLogged()) {
        // Noted only when the line is really written: a change made while the log is quiet is said
        // with the first frame after that.
        m_iProtocolsSaid = m_lProtocols.size();
        qCDebug(lcTranslator) << "Translator::translate: m_lProtocols.size =" << m_iProtocolsSaid;
    }

    TranslatorMessage *pTranslated = nullptr;
    QString strLocal;
    strLocal.reserve(128);
    int iLocal = 0;
    for (TranslatorProtocol *pProtocol : qAsConst(m_lProtocols)) {
        const QString strId = pProtocol->getMessageId(aFrame);
        TranslatorMessage *pMessage = pProtocol->getMessageById(strId);
        if (!pMessage)
            continue;
        // Reading never starts behind the frame.
        const qint64 iStart = iBase + pProtocol->getOffset();
        // A ZemaCom protocol with offset 4 starts at 14: a frame of 14 bytes is still tried, with
        // nothing left to read, one of 13 is passed over.
        if (iStart > aFrame.size())
            continue;
        // Drops the partial text of a protocol that failed before, but keeps the reserved memory.
        strLocal.resize(0);
        strLocal += pMessage->getName();
        strLocal += QLatin1Char(',');
        iLocal = int(iStart);
        if (pMessage->translate(aFrame, strLocal, iLocal)) {
            pTranslated = pMessage;
            break;
        }
        // A failed message does not end the search; the next protocol may know the frame too.
        traceTranslateError(aFrame, strLocal);
    }

    if (!pTranslated && (m_eMode == MODE_CAN || m_eMode == MODE_MOST)) {
        int iStart = 0;
        // The numeric table comes second, so a protocol that translates the frame wins over a
        // catalog entry with the same id.
        if (TranslatorMessage *pMessage = findByFrameId(aFrame, iStart)) {
            strLocal.resize(0);
            strLocal += pMessage->getName();
            strLocal += QLatin1Char(',');
            iLocal = iStart;
            if (pMessage->translate(aFrame, strLocal, iLocal)) {
                pTranslated = pMessage;
                // A CAN frame is read whole.
                if (m_eMode == MODE_CAN)
                    iLocal = int(aFrame.size());
            } else {
                traceTranslateError(aFrame, strLocal);
            }
        }
    }

    if (!pTranslated)
        return 0;
    // The callback may clear the translator and delete the message, so pTranslated must not be
    // used after this call. The text and position are locals and survive it.
    runCallback(pTranslated);
    // A message that ended at position 0 counts as not translated, although its callback has
    // already run.
    if (iLocal == 0)
        return 0;
    strText += strLocal;
    iPosition += iLocal;
    return iLocal;
}

// A message with a callback target has its callback sent there as a message; without one the owner
// calls it directly. In both cases the script gets the handle, not the object, and looks it up
// with getMessage.
void Translator::runCallback(TranslatorMessage *pMessage)
{
    const QString strCallback = pMessage->getCallback();
    if (strCallback.isEmpty() || !m_pOwner)
        return;
    const QString strHandle = getMessageHandle(pMessage);
    if (!pMessage->getCallbackTarget().isEmpty()) {
        Message mMsg(m_pOwner->getTitle(), pMessage->getCallbackTarget(), QDateTime::currentDateTime(), strCallback,
                     QStringLiteral("script,translatorcallback,pMessage=%1").arg(strHandle));
        if (!pMessage->getCallbackProject().isEmpty())
            mMsg.m_strTargetProject = pMessage->getCallbackProject();
        m_pOwner->sendMessage(mMsg);
        return;
    }
    // The window's script runs its callbacks at once: a callback that translates its
    // own message's frame again would call itself without end.
    if (m_lRunningCallbacks.contains(pMessage)) {
        const QString strText =
            QStringLiteral("Translator::translate: Message %1 translated inside its own callback %2: "
                           "the callback is not called again")
                .arg(pMessage->getName(), strCallback);
        qCDebug(lcTranslator).noquote() << strText;
        m_pOwner->reportScriptError(strText);
        return;
    }
    // Compared only: the callback may clear the translator.
    m_lRunningCallbacks.append(pMessage);
    m_pOwner->callCallback(m_pOwner->getTitle(), strCallback, QJSValueList{QJSValue(strHandle)},
                           QStringList{QStringLiteral("hMessage")}, true);
    m_lRunningCallbacks.removeOne(pMessage);
}

TranslatorMessage *Translator::createTolvanComMessageMessage(TranslatorProtocol *pProtocol, quint8 uFBlockId,
                                                             quint16 uFunctionId, quint8 uOpType,
                                                             const QString &strFBlockName,
                                                             const QString &strFunctionName,
                                                             const QString &strOpTypeName)
{
    qCDebug(lcTranslator) << "Translator::createTolvanComMessageMessage:" << uFBlockId << uFunctionId << uOpType
             << strFBlockName << strFunctionName << strOpTypeName;
    // The function id takes the middle 16 bits, between FBlock and op type. The key is the same
    // number as eight lower-case hex digits with leading zeros, such as 0201230c for FBlock 2, and
    // must match what the protocol's getMessageId builds from a frame.
    const quint32 uId = (quint32(uFBlockId) << 24) | (quint32(uFunctionId) << 8) | uOpType;
    const QString strKey = QStringLiteral("%1").arg(uId, 8, 16, QLatin1Char('0'));
    auto *pMessage = new TranslatorMessage(
        this, QStringLiteral("%1.%2.%3").arg(strFBlockName, strFunctionName, strOpTypeName), qulonglong(uId));
    adoptMessage(pMessage);
    pProtocol->insertMessage(strKey, pMessage);
    return pMessage;
}

bool Translator::openScriptFile(QString strFile)
{
    // Only the kind is claimed here; the file itself is not read. False means the translator
    // already has another kind.
    Q_UNUSED(strFile)
    return claimMode(MODE_SCRIPT);
}

void Translator::setVerbose(int iVerboseLevel)
{
    m_iVerboseLevel = iVerboseLevel;
}

void Translator::trace(QString strText)
{
    if (m_pOwner)
        m_pOwner->traceTranslation(strText);
}

TranslatorProtocol *Translator::findProtocol(const QString &strName) const
{
    for (TranslatorProtocol *pProtocol : m_lProtocols) {
        if (pProtocol->getName() == strName)
            return pProtocol;
    }
    return nullptr;
}

TranslatorProtocol *Translator::createProtocol(QString strName, QString strMessageIdPositions)
{
    return createProtocol(strName, 0, strMessageIdPositions);
}

TranslatorProtocol *Translator::createProtocol(QString strName, uint uOffset, QString strMessageIdPositions)
{
    // Names are unique, since getProtocol finds a protocol by name alone. A second one is traced
    // and gives null, and the first stays as it was, so callers must check the result.
    if (findProtocol(strName)) {
        trace(QStringLiteral("A protocol \"%1\" already exists!").arg(strName));
        return nullptr;
    }
    auto *pProtocol = new TranslatorProtocol(this, strName, uOffset, strMessageIdPositions);
    // Listed before the owner is told, so the owner finds it in the translator. The order of this
    // list is the order in which translate tries the protocols.
    m_lProtocols.append(pProtocol);
    if (m_pOwner)
        m_pOwner->appendProtocolItem(pProtocol);
    return pProtocol;
}

TranslatorProtocol *Translator::getProtocol(QString strName)
{
    TranslatorProtocol *pProtocol = findProtocol(strName);
    // A missing protocol gives null at every verbose level; the level decides only whether it is
    // traced.
    if (!pProtocol && m_iVerboseLevel != 0)
        trace(QStringLiteral("Protocol \"%1\" could not be found!").arg(strName));
    return pProtocol;
}

TranslatorMessage *Translator::createMessage(QString strName, qulonglong uMessageId)
{
    auto *pMessage = new TranslatorMessage(this, strName, uMessageId);
    // The list makes clear() delete the message. translate does not search this list: it finds
    // messages through a protocol or the numeric id table.
    m_lMessages.append(pMessage);
    return pMessage;
}

TranslatorMessage *Translator::createMessage(QString strName, QString strMessageId)
{
    auto *pMessage = new TranslatorMessage(this, strName, strMessageId);
    m_lMessages.append(pMessage);
    return pMessage;
}

// Puts the instance id behind the FBlock and turns the dots of the name into commas:
// "Audio.Volume.Set,Level=1.5" with instance 1 becomes "Audio,1,Volume,Set,Level=1.5". The dot in
// the value stays.
QString Translator::tolvanComItemText(const QString &strTranslated, const QString &strInstId)
{
    // Only the name (up to the first ",") carries the FBlock.Function.OpType dots.
    const qsizetype iNameEnd = strTranslated.indexOf(QLatin1Char(','));
    const QString strName = iNameEnd < 0 ? strTranslated : strTranslated.left(iNameEnd);
    const QStringList lPieces = strName.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    // A name with fewer than three parts is not of the FBlock.Function.OpType form and goes back
    // unchanged, without the instance id.
    if (lPieces.size() < 3)
        return strTranslated;
    QString strText = lPieces.at(0) + QLatin1Char(',') + strInstId;
    for (qsizetype i = 1; i < lPieces.size(); ++i)
        strText += QLatin1Char(',') + lPieces.at(i);
    if (iNameEnd >= 0)
        strText += strTranslated.mid(iNameEnd);
    return strText;
}

// The form for scripts. An empty result means an empty input, a translator of another kind or a
// frame that was not translated; the caller cannot tell which.
QString Translator::translate(QString strFrom)
{
    if (strFrom.isEmpty() || m_eMode != MODE_SCRIPT)
        return QString();
    QString strText;
    int iPosition = 0;
    // Each character becomes one byte, so the script must pass the frame as characters from 0 to
    // 255.
    if (translate(strFrom.toLatin1(), strText, iPosition) == 0)
        return QString();
    return strText;
}

TranslatorMessage *Translator::getMessage(QString strMessageHandle)
{
    bool bOk = false;
    const quint64 uHandle = strMessageHandle.toULongLong(&bOk, 10);
    // Text that is not a decimal number gives null, and so does a handle that is unknown or
    // already released.
    return bOk ? m_hHandles.value(uHandle) : nullptr;
}

// Writes both overloads of one create method, the short one with offset 0. A new signal type needs
// a line below and both declarations in the header.
#define NORVEX_TRANSLATOR_CREATE(Type, Class)                                                                          \
    Class *Translator::create##Type(QString strName, uint uOffset)                                                     \
    {                                                                                                                  \
        return new Class(this, strName, uOffset);                                                                      \
    }                                                                                                                  \
    Class *Translator::create##Type(QString strName)                                                                   \
    {                                                                                                                  \
        return new Class(this, strName, 0);                                                                            \
    }

// The Int8 line, for example, gives createInt8(name, offset) and createInt8(name).
NORVEX_TRANSLATOR_CREATE(Array, TranslatorSignalUserArray)
NORVEX_TRANSLATOR_CREATE(Bool, TranslatorSignalUserBool)
NORVEX_TRANSLATOR_CREATE(Enum8, TranslatorSignalUserEnum8)
NORVEX_TRANSLATOR_CREATE(Enum16, TranslatorSignalUserEnum16)
NORVEX_TRANSLATOR_CREATE(Enum32, TranslatorSignalUserEnum32)
NORVEX_TRANSLATOR_CREATE(Float32, TranslatorSignalUserFloat32)
NORVEX_TRANSLATOR_CREATE(Float64, TranslatorSignalUserFloat64)
NORVEX_TRANSLATOR_CREATE(Int8, TranslatorSignalUserInt8)
NORVEX_TRANSLATOR_CREATE(Int16, TranslatorSignalUserInt16)
NORVEX_TRANSLATOR_CREATE(Int32, TranslatorSignalUserInt32)
NORVEX_TRANSLATOR_CREATE(Int64, TranslatorSignalUserInt64)
NORVEX_TRANSLATOR_CREATE(Space, TranslatorSignalUserSpace)
NORVEX_TRANSLATOR_CREATE(String, TranslatorSignalUserString)
NORVEX_TRANSLATOR_CREATE(Struct, TranslatorSignalUserStruct)
NORVEX_TRANSLATOR_CREATE(Uint8, TranslatorSignalUserUint8)
NORVEX_TRANSLATOR_CREATE(Uint16, TranslatorSignalUserUint16)
NORVEX_TRANSLATOR_CREATE(Uint32, TranslatorSignalUserUint32)
NORVEX_TRANSLATOR_CREATE(Uint64, TranslatorSignalUserUint64)

#undef NORVEX_TRANSLATOR_CREATE

QJSValue Translator::extractSignal(QString strText, QString strVariableName)
{
    // Static, so the expression is built once and not for each call.
    static const QRegularExpression s_reSeparators(QStringLiteral("[,;\\(\\)]"));
    // The equals sign belongs to the prefix, so asking for "Speed" does not match "SpeedMax=9".
    const QString strPrefix = strVariableName + QLatin1Char('=');
    const QStringList lPieces = strText.split(s_reSeparators, Qt::SkipEmptyParts);
    for (const QString &strPiece : lPieces) {
        // From "Msg,Speed=12,Gear=3" the name "Gear" gives the string "3", not a number. The first
        // match wins, and a value ends at the next separator, so "Text=a;b" gives "a".
        if (strPiece.startsWith(strPrefix))
            return QJSValue(strPiece.mid(strPrefix.size()));
    }
    // An undefined value tells the script that the signal is not there, unlike the empty string
    // returned for "Gear=".
    return QJSValue();
}
