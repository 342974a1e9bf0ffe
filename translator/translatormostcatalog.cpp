// Reading of MOST function catalogs (XML) into a translator's numeric id table.
#include "translator/translatorlog.h"
#include "translator/translator.h"
#include "translator/translatormessage.h"
#include "translator/translatorsignalmost.h"
#include "translator/translatortext.h"

#include "core/sidefile.h"

#include <QDebug>
#include <QDomDocument>
#include <QFileInfo>

namespace {

// Character data of the element's first child node.
QString elementText(const QDomNode &node)
{
    // An element without text gives an empty string: Qt's DOM answers calls on a null node with
    // null nodes and empty values, so callers need no check of their own.
    return node.firstChild().nodeValue();
}

// Picks the signal class from the data type name. Null means that no signal is to be appended,
// which the caller must check. The base constructor of a signal joins it to the translator, so the
// returned pointer carries no duty to delete it.
TranslatorSignalMost *createMostSignal(Translator *pTranslator, const QString &strDataType,
                                       const QString &strBasisType, const QString &strName, quint16 uMask)
{
    if (strDataType == QLatin1String("BitField"))
        return new TranslatorSignalMostBitfield(pTranslator, strName, uMask);
    if (strDataType == QLatin1String("Bool"))
        return new TranslatorSignalMostBool(pTranslator, strName, uMask);
    if (strDataType == QLatin1String("Enum"))
        return new TranslatorSignalMostEnum(pTranslator, strName, uMask);
    if (strDataType == QLatin1String("Number"))
        return new TranslatorSignalMostNumber(pTranslator, strName, uMask, strBasisType);
    if (strDataType == QLatin1String("CStream"))
        return new TranslatorSignalMostStreamClassified(pTranslator, strName, uMask);
    if (strDataType == QLatin1String("ShortStream"))
        return new TranslatorSignalMostStreamShort(pTranslator, strName, uMask);
    if (strDataType == QLatin1String("Stream"))
        return new TranslatorSignalMostStream(pTranslator, strName, uMask);
    if (strDataType == QLatin1String("String"))
        return new TranslatorSignalMostString(pTranslator, strName, uMask);
    // A Void parameter still gets a signal: a number with the fixed basis type TUByte, whatever
    // strBasisType holds.
    if (strDataType == QLatin1String("Void"))
        return new TranslatorSignalMostNumber(pTranslator, strName, uMask, QStringLiteral("TUByte"));
    // Record and Array give null silently; a type outside the whole list is logged as well.
    if (strDataType != QLatin1String("Record") && strDataType != QLatin1String("Array"))
        qCDebug(lcTranslator) << "Translator::openMostXmlFile: unknown parameter type:" << strDataType;
    return nullptr;
}

// Walks one catalog from block to function to parameter. The ids and names read on the way down
// stay in the fields, and readParameter combines them into message ids and names. The messages and
// signals it makes go to the translator, so the reader can be a short-lived local.
class MostCatalogReader
{
public:
    explicit MostCatalogReader(Translator *pTranslator) : m_pTranslator(pTranslator) {}

    void readCatalog(const QDomNode &catalog);

private:
    void readFunction(const QDomNode &function);
    void readParameter(const QDomNode &parameter, bool bProperty);

    Translator *m_pTranslator;
    quint8 m_uFBlockId = 0xff;
    QString m_strFBlockName;
    quint16 m_uFunctionId = 0xffff;
    QString m_strFunctionName;
};

void MostCatalogReader::readCatalog(const QDomNode &catalog)
{
    // Two passes over each block's children: id and name first, functions second. Every message id
    // contains the block id, so a function read in a single pass could be filed too early if
    // FBlockID came after it.
    for (QDomNode fblock = catalog.firstChild(); !fblock.isNull(); fblock = fblock.nextSibling()) {
        if (fblock.nodeName() != QLatin1String("FBlock"))
            continue;
        for (QDomNode child = fblock.firstChild(); !child.isNull(); child = child.nextSibling()) {
            // The cast keeps the low eight bits, so the block id stays within its eight bits of
            // the message id.
            if (child.nodeName() == QLatin1String("FBlockID"))
                m_uFBlockId = quint8(unsignedOrZero(elementText(child).trimmed(), 16));
            else if (child.nodeName() == QLatin1String("FBlockName"))
                m_strFBlockName = elementText(child);
        }
        for (QDomNode child = fblock.firstChild(); !child.isNull(); child = child.nextSibling()) {
            if (child.nodeName() == QLatin1String("Function"))
                readFunction(child);
        }
    }
}

void MostCatalogReader::readFunction(const QDomNode &function)
{
    // Id and name are settled before any parameter is read, for the same reason as in readCatalog.
    for (QDomNode child = function.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (child.nodeName() == QLatin1String("FunctionID"))
            m_uFunctionId = quint16(unsignedOrZero(elementText(child).trimmed(), 16));
        else if (child.nodeName() == QLatin1String("FunctionName"))
            m_strFunctionName = elementText(child);
    }
    for (QDomNode functionClass = function.firstChild(); !functionClass.isNull();
         functionClass = functionClass.nextSibling()) {
        if (functionClass.nodeName() != QLatin1String("FunctionClass"))
            continue;
        for (QDomNode kind = functionClass.firstChild(); !kind.isNull(); kind = kind.nextSibling()) {
            const bool bProperty = kind.nodeName() == QLatin1String("Property");
            if (!bProperty && kind.nodeName() != QLatin1String("Method"))
                continue;
            // Parameters are grandchildren of the Property or Method element, and just its first
            // child is entered. If that child is missing, the null node ends the loop at once.
            for (QDomNode parameter = kind.firstChild().firstChild(); !parameter.isNull();
                 parameter = parameter.nextSibling()) {
                if (parameter.nodeName().endsWith(QLatin1String("Param")))
                    readParameter(parameter, bProperty);
            }
        }
    }
}

// Again two passes: the first collects name and type, the second needs them complete to build a
// signal for each operation.
void MostCatalogReader::readParameter(const QDomNode &parameter, bool bProperty)
{
    QString strName;
    QString strDataType;
    QString strBasisType;
    for (QDomNode child = parameter.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (child.nodeName() == QLatin1String("ParamName")) {
            strName = elementText(child);
        } else if (child.nodeName().endsWith(QLatin1String("ParamType"))) {
            const QDomNode type = child.firstChild();
            // The type is given by an element's name, not its text. Its first character is
            // dropped, so TBool becomes the "Bool" that createMostSignal compares with.
            strDataType = type.nodeName().mid(1);
            // Also an element name, taken from the first child of BasisDataType. It stays empty
            // for types without that element; createMostSignal uses it just for Number.
            strBasisType = type.firstChildElement(QStringLiteral("BasisDataType")).firstChild().nodeName();
        }
    }
    // Collects one bit per operation type met for this parameter. A signal receives the mask as it
    // stands when it is made: with operation types 0 and then 1, the first signal gets 0x0001 and
    // the second 0x0003.
    quint16 uMask = 0;
    for (QDomNode child = parameter.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (!child.nodeName().endsWith(QLatin1String("ParamOPType")))
            continue;
        for (QDomNode group = child.firstChild(); !group.isNull(); group = group.nextSibling()) {
            for (QDomNode element = group.firstChild(); !element.isNull(); element = element.nextSibling()) {
                QString strOpType;
                const quint8 uOpType = TranslatorSignalMost::opTypeFromName(element.nodeName(), bProperty, &strOpType);
                // Elements that name no operation for this kind of function are passed over before
                // they can touch the mask or the table.
                if (uOpType == TranslatorSignalMost::s_uTranslateError)
                    continue;
                uMask |= quint16(1u << uOpType);
                // Block id in bits 24 to 31, function id in bits 8 to 23, operation type in bits 0
                // to 7. Block 0x22, function 0x0200 and operation 0x0C give 0x2202000C. The
                // operands are widened first because a block id of 0x80 or more, shifted by 24,
                // would not fit an int.
                const quint64 uId = (quint64(m_uFBlockId) << 24) | (quint64(m_uFunctionId) << 8) | uOpType;
                // Parameters of one function that share an operation share its message: the first
                // creates it, later ones find it here and add their signals. The order in the
                // catalog thus becomes the order of the signals.
                TranslatorMessage *pMessage = m_pTranslator->getMessageByNumericId(uId);
                if (!pMessage) {
                    pMessage = new TranslatorMessage(
                        m_pTranslator, QStringLiteral("%1.%2.%3").arg(m_strFBlockName, m_strFunctionName, strOpType),
                        qulonglong(uId));
                    m_pTranslator->adoptMessage(pMessage);
                    // Filing under uId is what lets the lookup above succeed for the next
                    // parameter.
                    m_pTranslator->fileNumericId(uId, pMessage);
                }
                // Checked after the message is filed, so an operation whose parameter lacks a name
                // or type still has its message in the table.
                if (strName.isEmpty() || strDataType.isEmpty())
                    continue;
                if (TranslatorSignalMost *pSignal =
                        createMostSignal(m_pTranslator, strDataType, strBasisType, strName, uMask))
                    pMessage->appendCatalogSignal(pSignal);
            }
        }
    }
}

} // namespace

bool Translator::readCatalogFile(mode_e eMode, const QString &strFile, const char *pszLogLine,
                                 QDomDocument *pDocument)
{
    // The mode is claimed before the file is looked at; a translator that cannot take this mode
    // leaves the document untouched.
    if (!claimMode(eMode))
        return false;
    qCDebug(lcTranslator) << pszLogLine << strFile;
    if (strFile.isEmpty() || !QFileInfo::exists(strFile))
        return false;
    // A file that cannot be read or parsed gives an empty document; one that
    // is no regular file, or too large, is refused.
    const SideFile::Content file = SideFile::read(strFile, SideFile::kCatalogBytes);
    if (file.eStatus == SideFile::Status::Refused) {
        qCDebug(lcTranslator).noquote() << pszLogLine << file.strError;
        return false;
    }
    if (file.isRead())
        pDocument->setContent(file.baBytes);
    return true;
}

bool Translator::openMostXmlFile(QString strFile)
{
    // True means that the file was accepted, not that it held messages: an empty document runs
    // through the loop below without effect.
    QDomDocument document;
    if (!readCatalogFile(MODE_MOST, strFile, "Translator::openMostXmlFile:", &document))
        return false;
    MostCatalogReader reader(this);
    // The root element may follow a declaration, a doctype or comments, so all top-level nodes are
    // tried.
    for (QDomNode node = document.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (node.nodeName() == QLatin1String("FunctionCatalog"))
            reader.readCatalog(node);
    }
    return true;
}
