/*
 * Turns FIBEX XML into an in-memory catalogue and uses it to give non-verbose messages their type,
 * identifiers and typed arguments. Parsing builds one PDU or frame at a time, stores it at its end
 * tag, and links frames to PDUs by id once the file's elements have been read. Decoding then picks
 * a frame from the message id and walks its PDU references in order, cutting the payload into
 * arguments. Both steps share the hash tables, so the configuration has to be read before a
 * message can be accepted or decoded.
 */
#include "dlt/nonverboseplugin.h"

#include "core/sidefile.h"
#include "dlt/decodeddltmessage.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QXmlStreamReader>
#include <QtEndian>

#include <climits>
#include <memory>

namespace {

// Maps a SIGNAL-REF id to an argument type by exact, case-sensitive match. The type also decides
// how decodeMessage sizes the argument: string and raw types carry their length in the payload,
// the others use the PDU's byte length.
DltArgumentType signalType(QStringView strSignal)
{
    static const QHash<QString, DltArgumentType> s_hTypes{
        {QStringLiteral("S_BOOL"), DltArgumentBool},
        {QStringLiteral("S_SINT8"), DltArgumentSignedInteger},
        {QStringLiteral("S_SINT16"), DltArgumentSignedInteger},
        {QStringLiteral("S_SINT32"), DltArgumentSignedInteger},
        {QStringLiteral("S_SINT64"), DltArgumentSignedInteger},
        {QStringLiteral("S_UINT8"), DltArgumentUnsignedInteger},
        {QStringLiteral("S_UINT16"), DltArgumentUnsignedInteger},
        {QStringLiteral("S_UINT32"), DltArgumentUnsignedInteger},
        {QStringLiteral("S_UINT64"), DltArgumentUnsignedInteger},
        {QStringLiteral("S_FLOA16"), DltArgumentFloat},
        {QStringLiteral("S_FLOA32"), DltArgumentFloat},
        {QStringLiteral("S_FLOA64"), DltArgumentFloat},
        {QStringLiteral("S_STRG_ASCII"), DltArgumentString},
        {QStringLiteral("S_STRG_UTF8"), DltArgumentUtf8String},
        {QStringLiteral("S_RAWD"), DltArgumentRawData},
        {QStringLiteral("S_RAW"), DltArgumentRawData},
    };
    // An unknown signal id counts as a string, so its bytes are read with a two-byte length prefix
    // and the PDU's BYTE-LENGTH is not used.
    return s_hTypes.value(strSignal.toString(), DltArgumentString);
}

// The result is cast to DltMessageType in decodeMessage, so these numbers have to agree with that
// enumeration. Text that matches none of the names gives 0.
quint8 messageType(const QString &strType)
{
    if (strType == QLatin1String("DLT_TYPE_APP_TRACE"))
        return 1;
    if (strType == QLatin1String("DLT_TYPE_NW_TRACE"))
        return 2;
    if (strType == QLatin1String("DLT_TYPE_CONTROL"))
        return 3;
    return 0;
}

// The position in the table is the level itself, so DLT_LOG_WARN gives 3; reordering the entries
// would change decoded levels. Unknown text gives 0, the same as DLT_LOG_OFF.
quint8 messageInfo(const QString &strInfo)
{
    static const char *const s_aLevels[] = {"DLT_LOG_OFF",  "DLT_LOG_FATAL", "DLT_LOG_ERROR",  "DLT_LOG_WARN",
                                            "DLT_LOG_INFO", "DLT_LOG_DEBUG", "DLT_LOG_VERBOSE"};
    if (strInfo == QLatin1String("DLT_LOG_DEFAULT"))
        return 0xFF;
    // The bound must match the number of entries in s_aLevels.
    for (int i = 0; i < 7; ++i) {
        if (strInfo == QLatin1String(s_aLevels[i]))
            return quint8(i);
    }
    return 0;
}

// A decimal 32-bit number, 0 when the text is none.
qint32 number(const QString &strText)
{
    bool bOk = false;
    // toInt also fails on a value outside the 32-bit range, so "4294967296" gives 0 rather than a
    // truncated number.
    const qint32 i = strText.toInt(&bOk, 10);
    return bOk ? i : 0;
}

} // namespace

NonverbosePlugin::~NonverbosePlugin()
{
    clearCatalogue();
}

QString NonverbosePlugin::displayName()
{
    return QStringLiteral("Non Verbose Mode Plugin");
}

QString NonverbosePlugin::implementationVersion()
{
    return QStringLiteral("1.0.0");
}

QString NonverbosePlugin::interfaceRevision()
{
    return QStringLiteral("1.0.0");
}

QString NonverbosePlugin::summaryText()
{
    return QString();
}

QString NonverbosePlugin::lastError()
{
    return m_strError;
}

bool NonverbosePlugin::storeConfiguration(const QString &strPath)
{
    Q_UNUSED(strPath);
    return true;
}

// Pointers obtained earlier from frameById, frameByKey or pduById dangle after this call.
void NonverbosePlugin::clearCatalogue()
{
    qDeleteAll(m_hPdus);
    m_hPdus.clear();
    // m_hFrames owns the frames. m_hFirstFrames holds second pointers to some of them, so it is
    // only cleared; deleting through it as well would free those frames twice.
    qDeleteAll(m_hFrames);
    m_hFrames.clear();
    m_hFirstFrames.clear();
}

bool NonverbosePlugin::readConfiguration(const QString &strPath)
{
    m_strError.clear();
    clearCatalogue();
    // An empty path is a valid configuration: the catalogue stays empty and no message is
    // accepted.
    if (strPath.isEmpty())
        return true;
    const QFileInfo info(strPath);
    if (!info.isDir())
        return parseFibexFile(strPath);

    QDir dir(strPath);
    // The sort by name fixes the order of reading, which matters: the first frame of an id wins in
    // m_hFirstFrames, while a later PDU replaces an earlier one with the same id.
    const QFileInfoList lFiles =
        dir.entryInfoList({QStringLiteral("*.xml")}, QDir::Files | QDir::NoDotAndDotDot,
                          QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &file : lFiles) {
        // Reading stops at the first file that fails; the files after it are not opened, and the
        // error text is prefixed with the file's name.
        if (!parseFibexFile(file.absoluteFilePath())) {
            m_strError = file.fileName() + QLatin1String(":\n") + m_strError;
            return false;
        }
    }
    return true;
}

// Both early returns come before the catalogue is touched. An XML error, in contrast, keeps the
// elements completed before it and still links them.
bool NonverbosePlugin::parseFibexFile(const QString &strPath)
{
    const SideFile::Content content = SideFile::read(strPath, SideFile::kCatalogBytes);
    if (content.eStatus == SideFile::Status::Refused) {
        m_strError = content.strError;
        return false;
    }
    QBuffer file;
    file.setData(content.baBytes);
    if (!content.isRead() || !file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        m_strError = QLatin1String("Could not open File: ") + strPath + QLatin1String(" for configuration.");
        return false;
    }

    QXmlStreamReader reader(&file);
    // These hold the element being built and are null outside one, so they also serve as the
    // parser's state. If the XML breaks off inside an element, the unfinished object is freed here
    // and never stored.
    std::unique_ptr<FibexPdu> pPdu;
    std::unique_ptr<FibexFrame> pFrame;
    QString strDuplicates;

    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const QStringView strName = reader.name();
            const QXmlStreamAttributes attributes = reader.attributes();
            if (strName == u"PDU" && !pPdu) {
                pPdu = std::make_unique<FibexPdu>();
                pPdu->m_strId = attributes.value(QLatin1String("ID")).toString();
            } else if (strName == u"DESC" && pPdu) {
                pPdu->m_strDescription = reader.readElementText();
            } else if (strName == u"BYTE-LENGTH") {
                // The element's text can be read only once. With a frame and a PDU both open, the
                // frame takes the number and the PDU gets 0.
                if (pFrame)
                    pFrame->m_iByteLength = number(reader.readElementText());
                if (pPdu)
                    pPdu->m_iByteLength = pFrame ? 0 : number(reader.readElementText());
            } else if (strName == u"SIGNAL-REF" && pPdu) {
                pPdu->m_eArgumentType = signalType(attributes.value(QLatin1String("ID-REF")));
            } else if (strName == u"FRAME" && !pFrame) {
                pFrame = std::make_unique<FibexFrame>();
                pFrame->m_strId = attributes.value(QLatin1String("ID")).toString();
            } else if (strName == u"MESSAGE_TYPE" && pFrame) {
                pFrame->m_uMessageType = messageType(reader.readElementText());
            } else if (strName == u"MESSAGE_INFO" && pFrame) {
                pFrame->m_uMessageInfo = messageInfo(reader.readElementText());
            } else if (strName == u"APPLICATION_ID" && pFrame) {
                pFrame->m_strApplicationId = reader.readElementText();
            } else if (strName == u"CONTEXT_ID" && pFrame) {
                pFrame->m_strContextId = reader.readElementText();
            } else if (strName == u"PDU-REF" && pFrame) {
                FibexPduReference reference;
                reference.m_strReferencedId = attributes.value(QLatin1String("ID-REF")).toString();
                pFrame->m_lPduReferences.append(reference);
            }
        }
        // An element read as text leaves the reader on its end tag.
        if (reader.isEndElement()) {
            // The name is fetched again because readElementText may have moved the reader on from
            // the start tag.
            const QStringView strName = reader.name();
            if (strName == u"PDU" && pPdu) {
                // operator[] inserts a null pointer for a new id, and deleting null does nothing.
                // For a known id the old PDU is freed, so links to it from frames already stored
                // are stale until resolveReferences runs.
                FibexPdu *&pStored = m_hPdus[pPdu->m_strId];
                delete pStored;
                pStored = pPdu.release();
            } else if (strName == u"FRAME" && pFrame) {
                const FibexFrameKey key{pFrame->m_strId, pFrame->m_strApplicationId, pFrame->m_strContextId};
                // Frames may share an id as long as application or context differs. Only a repeat
                // of all three is dropped, and its id is noted for the error text.
                if (m_hFirstFrames.contains(pFrame->m_strId) && m_hFrames.contains(key)) {
                    strDuplicates += pFrame->m_strId + QLatin1String(", ");
                    pFrame.reset();
                } else {
                    FibexFrame *pStored = pFrame.release();
                    m_hFrames.insert(key, pStored);
                    if (!m_hFirstFrames.contains(pStored->m_strId))
                        m_hFirstFrames.insert(pStored->m_strId, pStored);
                }
            }
        }
    }

    bool bResult = true;
    if (reader.hasError()) {
        m_strError += QLatin1String("\nXML Parser error: ") + reader.errorString() + QLatin1String("\n");
        bResult = false;
    }
    file.close();
    // Duplicates do not change the result: the call can return true while lastError() lists them.
    // chop removes the final comma and space.
    if (!strDuplicates.isEmpty()) {
        strDuplicates.chop(2);
        m_strError += QLatin1String("Duplicated FRAMES ignored: \n") + strDuplicates;
    }
    resolveReferences();
    return bResult;
}

// Relinks every frame in the catalogue, not just those of the last file. A frame may name a PDU
// that appears later or in another file, and a replaced PDU has been deleted, so old links must be
// overwritten.
void NonverbosePlugin::resolveReferences()
{
    for (FibexFrame *pFrame : std::as_const(m_hFrames)) {
        for (FibexPduReference &reference : pFrame->m_lPduReferences)
            reference.m_pPdu = m_hPdus.value(reference.m_strReferencedId, nullptr);
    }
}

const FibexFrame *NonverbosePlugin::frameById(const QString &strFrameId) const
{
    return m_hFirstFrames.value(strFrameId, nullptr);
}

const FibexFrame *NonverbosePlugin::frameByKey(const FibexFrameKey &key) const
{
    return m_hFrames.value(key, nullptr);
}

const FibexPdu *NonverbosePlugin::pduById(const QString &strPduId) const
{
    return m_hPdus.value(strPduId, nullptr);
}

// Lists the first frame of each id, so variants with another application or context do not appear.
// The order is that of the hash and not sorted.
QStringList NonverbosePlugin::configurationInfo()
{
    QStringList lInfo;
    for (auto it = m_hFirstFrames.cbegin(); it != m_hFirstFrames.cend(); ++it) {
        const FibexFrame *pFrame = it.value();
        // MI goes through qint8 so that the default level 0xFF is shown as -1.
        QString str = pFrame->m_strId
            + QStringLiteral(" AppI:%1 CtI:%2 Len:%3 MT:%4 MI:%5")
                  .arg(pFrame->m_strApplicationId, pFrame->m_strContextId)
                  .arg(pFrame->m_iByteLength)
                  .arg(uint(pFrame->m_uMessageType))
                  .arg(int(qint8(pFrame->m_uMessageInfo)));
        for (const FibexPduReference &reference : pFrame->m_lPduReferences) {
            str += QLatin1String(" (") + reference.m_strReferencedId;
            if (reference.m_pPdu) {
                str += QStringLiteral(" Des:%1 TI:%2 Len:%3")
                           .arg(reference.m_pPdu->m_strDescription)
                           .arg(int(reference.m_pPdu->m_eArgumentType))
                           .arg(reference.m_pPdu->m_iByteLength);
            }
            str += QLatin1Char(')');
        }
        lInfo.append(str);
    }
    return lInfo;
}

const FibexFrame *NonverbosePlugin::frameFor(const DecodedDltMessage &message) const
{
    // Catalogue ids are matched as "ID_" plus the decimal message id, so message 42 looks for the
    // frame "ID_42".
    const QString strFrameId = QLatin1String("ID_") + QString::number(message.m_uMessageId);
    // With both identifiers present the match must be exact; there is no fall back to the first
    // frame of the id.
    if (!message.m_strApplicationId.isEmpty() && !message.m_strContextId.isEmpty())
        return frameByKey({strFrameId, message.m_strApplicationId, message.m_strContextId});
    return frameById(strFrameId);
}

// Applies the same tests as decodeMessage, without changing the message.
bool NonverbosePlugin::acceptsMessage(DecodedDltMessage &message, int iMode)
{
    Q_UNUSED(iMode);
    if (message.m_eMode != DltModeNonVerbose || message.m_eType == DltTypeControl)
        return false;
    return frameFor(message) != nullptr;
}

// Every return of false happens before the message is modified.
bool NonverbosePlugin::decodeMessage(DecodedDltMessage &message, int iMode)
{
    Q_UNUSED(iMode);
    if (message.m_eMode != DltModeNonVerbose || message.m_eType == DltTypeControl)
        return false;
    const FibexFrame *pFrame = frameFor(message);
    if (!pFrame)
        return false;

    // Identifiers the message already carries are kept; the frame only fills empty ones.
    if (message.m_strApplicationId.isEmpty())
        message.m_strApplicationId = pFrame->m_strApplicationId;
    if (message.m_strContextId.isEmpty())
        message.m_strContextId = pFrame->m_strContextId;
    message.m_uArgumentCount = quint8(pFrame->m_lPduReferences.size());
    message.m_eType = DltMessageType(pFrame->m_uMessageType);
    message.m_iSubtype = pFrame->m_uMessageInfo;

    const QByteArray &baPayload = message.m_baPayload;
    const qint64 iSize = baPayload.size();
    const bool bBig = message.m_eByteOrder == DltBigEndian;
    // The first four bytes are the message id, so arguments start after them. Example in
    // little-endian order: bytes 05 00 at offset 4 announce a five-byte string at 6 to 10, and a
    // four-byte integer then starts at 11.
    qint64 iPosition = 4;
    for (const FibexPduReference &reference : pFrame->m_lPduReferences) {
        const FibexPdu *pPdu = reference.m_pPdu;
        if (!pPdu)
            continue;
        DecodedDltArgument argument;
        argument.m_eByteOrder = message.m_eByteOrder;
        // The position is kept in 64 bits because summed byte lengths from the file can exceed 32
        // bits; the stored offset is capped instead of wrapping.
        argument.m_iOffset = qint32(qMin<qint64>(iPosition, INT_MAX));
        // A described PDU is static text from the catalogue. It takes no payload bytes, so the
        // position stays where it is for the next argument.
        if (!pPdu->m_strDescription.isEmpty()) {
            argument.m_eType = DltArgumentString;
            argument.m_baData = pPdu->m_strDescription.toLatin1();
            message.addArgument(argument, -1);
            continue;
        }
        argument.m_eType = pPdu->m_eArgumentType;
        const DltArgumentType eType = pPdu->m_eArgumentType;
        if (eType == DltArgumentString || eType == DltArgumentRawData || eType == DltArgumentUtf8String) {
            // Without room for the two-byte length, nothing after this point can be located, so
            // decoding ends here with the arguments found so far.
            if (iSize < iPosition + 2)
                break;
            const char *p = baPayload.constData() + iPosition;
            const qint64 iLength = bBig ? qFromBigEndian<quint16>(p) : qFromLittleEndian<quint16>(p);
            // mid returns what is left when the announced length runs past the payload. The
            // position still advances by the full length, so later arguments do not pick up bytes
            // from the wrong place.
            argument.m_baData = baPayload.mid(iPosition + 2, iLength);
            iPosition += 2 + iLength;
        } else {
            // A negative length from a faulty file takes nothing and does not move back.
            const qint64 iLength = qMax<qint64>(pPdu->m_iByteLength, 0);
            // Past the end of the payload the argument is still added, with empty data, so that it
            // keeps its place in the list.
            if (iPosition < iSize)
                argument.m_baData = baPayload.mid(iPosition, iLength);
            iPosition += iLength;
        }
        message.addArgument(argument, -1);
    }
    return true;
}
