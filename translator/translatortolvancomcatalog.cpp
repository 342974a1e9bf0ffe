// Reading of TolvanCom function catalogs (XML) into the protocol "tolvanCom".
#include "translator/translatorlog.h"
#include "translator/translator.h"
#include "translator/translatormessage.h"
#include "translator/translatorprotocol.h"
#include "translator/translatorsignalmost.h"
#include "translator/translatortext.h"

#include <QDebug>
#include <QDomDocument>

namespace {

const char kProtocolName[] = "tolvanCom";

// Picks the signal class for a data type name. The caller receives a new object, or null when the
// type yields no signal, and must check for that.
TranslatorSignalMost *createTolvanComSignal(Translator *pTranslator, const QString &strDataType,
                                            const QString &strName, quint16 uMask)
{
    if (strDataType == QLatin1String("TBitField"))
        return new TranslatorSignalMostBitfield(pTranslator, strName, uMask);
    if (strDataType == QLatin1String("TBool") || strDataType == QLatin1String("TBoolean"))
        return new TranslatorSignalMostBool(pTranslator, strName, uMask);
    if (strDataType == QLatin1String("TEnum"))
        return new TranslatorSignalMostEnum(pTranslator, strName, uMask);
    // A substring match lets one branch take the number types whatever their prefix, TUByte and
    // TUWord among them. The full name goes along because the class alone does not tell them
    // apart.
    if (strDataType.contains(QLatin1String("Byte")) || strDataType.contains(QLatin1String("Word")) ||
        strDataType.contains(QLatin1String("Long")))
        return new TranslatorSignalMostNumber(pTranslator, strName, uMask, strDataType);
    if (strDataType == QLatin1String("TCStream"))
        return new TranslatorSignalMostStreamClassified(pTranslator, strName, uMask);
    if (strDataType == QLatin1String("TShortStream"))
        return new TranslatorSignalMostStreamShort(pTranslator, strName, uMask);
    if (strDataType == QLatin1String("TStream"))
        return new TranslatorSignalMostStream(pTranslator, strName, uMask);
    if (strDataType == QLatin1String("TString") || strDataType == QLatin1String("TLengthCodedString"))
        return new TranslatorSignalMostString(pTranslator, strName, uMask);
    // A void parameter still gets a signal: a number with the basis type of an unsigned byte.
    if (strDataType == QLatin1String("TVoid"))
        return new TranslatorSignalMostNumber(pTranslator, strName, uMask, QStringLiteral("TUByte"));
    // Records and arrays give null like an unknown type, but without the log line.
    if (strDataType != QLatin1String("TRecord") && strDataType != QLatin1String("TArray"))
        qCDebug(lcTranslator) << "Translator::openZemaXmlFile: unknown parameter type:" << strDataType;
    return nullptr;
}

// A parameter or function defined once and referenced by its shared name.
struct SharedDefinition
{
    // The name on the wrapping element, which references in the catalog use.
    QString strSharedName;
    // The name on the definition inside the wrapper, which ends up in message and signal names.
    QString strOwnName;
    // A handle to the node in the document, not a copy of its content, so storing it in lists is
    // cheap.
    QDomNode definition;
};

// A parameter as one function lists it. For a shared parameter strName is the definition's own
// name, not the shared name it was referenced by.
struct Parameter
{
    QString strName;
    QDomNode definition;
};

// Returns the first match, or null. The pointer leads into the list and holds as long as the list
// is not changed; the reader fills its lists before it looks anything up.
const SharedDefinition *findShared(const QList<SharedDefinition> &lShared, const QString &strSharedName)
{
    for (const SharedDefinition &shared : lShared) {
        if (shared.strSharedName == strSharedName)
            return &shared;
    }
    return nullptr;
}

// Functions every FBlock above 7 offers: function id, name, op type and the signals of
// each op type (class letter N for a number, S for a stream; name; basis type).
struct MandatorySignal
{
    char cKind;
    const char *pszName;
    const char *pszBasisType;
};

struct MandatoryMessage
{
    const char *pszFunction;
    quint16 uFunctionId;
    quint8 uOpType;
    const char *pszOpType;
    QList<MandatorySignal> lSignals;
};

// The three signals that the Error entries in the table below have in common.
const QList<MandatorySignal> kErrorSignals{{'N', "ErrorCode", "TUByte"}, {'N', "ErrorInfo", "TUByte"},
                                              {'S', "Data", ""}};

const QList<MandatoryMessage> &mandatoryMessages()
{
    // Built on the first call and kept afterwards. By the time a catalog is read, kErrorSignals,
    // which is copied into the entries, has been constructed.
    static const QList<MandatoryMessage> s_lMessages{
        {"FktIDs", 0x000, 1, "Get", {}},
        {"FktIDs", 0x000, 12, "Status", {{'S', "BitField", ""}}},
        {"FktIDs", 0x000, 15, "Error", kErrorSignals},
        {"Notification", 0x001, 0, "Set", {{'N', "Control", "TUByte"}, {'N', "DeviceID", "TUWord"}, {'S', "FktIDList", ""}}},
        {"Notification", 0x001, 1, "Get", {{'N', "FktID", "TUWord"}}},
        {"Notification", 0x001, 12, "Status", {{'N', "FktID", "TUWord"}, {'S', "DeviceIDList", ""}}},
        {"Notification", 0x001, 15, "Error", kErrorSignals},
        {"NotificationCheck", 0x002, 1, "Get", {{'N', "DeviceID", "TUWord"}}},
        {"NotificationCheck", 0x002, 12, "Status", {{'N', "DeviceID", "TUWord"}, {'S', "FktIDList", ""}}},
        {"NotificationCheck", 0x002, 15, "Error", kErrorSignals},
        {"Version", 0x010, 1, "Get", {}},
        {"Version", 0x010, 12, "Status", {{'N', "Major", "TUByte"}, {'N', "Minor", "TUByte"}, {'N', "Build", "TUByte"}}},
        {"Version", 0x010, 15, "Error", kErrorSignals},
        {"FBlockInfo", 0x011, 1, "Get", {{'N', "ID", "TUWord"}}},
        {"FBlockInfo", 0x011, 12, "Status", {{'N', "ID", "TUWord"}, {'S', "Description", ""}}},
        {"FBlockInfo", 0x011, 15, "Error", kErrorSignals}};
    return s_lMessages;
}

// Walks a catalog from FBlock to function to op type to parameter reference, one method per level.
// The ids and names of the current FBlock and function are kept in members, so the lower levels
// can build message ids from them; they stay in force until an element with the matching attribute
// replaces them.
class TolvanComCatalogReader
{
public:
    TolvanComCatalogReader(Translator *pTranslator, TranslatorProtocol *pProtocol)
        : m_pTranslator(pTranslator), m_pProtocol(pProtocol)
    {
    }

    void readCatalog(const QDomNode &catalog);

private:
    void readFunction(QDomNode function);
    // uMask is passed by reference because it grows from one op type to the next within the same
    // function child.
    void readOpType(const QDomNode &element, const QList<Parameter> &lParameters, quint16 &uMask);
    void readParameterReference(const QDomElement &reference, const QList<Parameter> &lParameters,
                                TranslatorMessage *pMessage, quint16 uMask);
    void addMandatoryFunctions();

    // The reader uses the translator and the protocol without owning them; both must outlive it.
    Translator *m_pTranslator;
    TranslatorProtocol *m_pProtocol;
    QList<SharedDefinition> m_lSharedParameters;
    QList<SharedDefinition> m_lSharedFunctions;
    // Holds 0xff until an FBlock states its id.
    quint8 m_uFBlockId = 0xff;
    QString m_strFBlockName;
    quint16 m_uFunctionId = 0xffff;
    QString m_strFunctionName;
    // "Property" or "Method", taken from the child element names; empty until the first such child
    // is met. It selects the children that hold op types.
    QString m_strFunctionClass;
};

// One pass over the catalog's children: the definitions of the named container, each
// with its shared name, its own name and its definition node.
QList<SharedDefinition> readShared(const QDomNode &catalog, const QString &strContainer, const QString &strKind,
                                   const QString &strOwnKind, bool bLogEveryChild)
{
    QList<SharedDefinition> lShared;
    for (QDomNode child = catalog.firstChild(); !child.isNull(); child = child.nextSibling()) {
        // The two calls per catalog walk the same children, so the flag keeps these from being
        // logged twice.
        if (bLogEveryChild)
            qCDebug(lcTranslator) << "Translator::openZemaXmlFile: found Node" << child.nodeName();
        if (child.nodeName() != strContainer)
            continue;
        for (QDomNode shared = child.firstChild(); !shared.isNull(); shared = shared.nextSibling()) {
            if (shared.nodeName() != strKind)
                continue;
            qCDebug(lcTranslator) << "Translator::openZemaXmlFile: found Node" << shared.nodeName();
            // The definition is the first child of the wrapper. If there is none, Qt returns null
            // nodes whose attributes read as empty, so the entry is still added, with an empty own
            // name and a null node.
            SharedDefinition definition{shared.toElement().attribute(QStringLiteral("Name")),
                                        shared.firstChild().toElement().attribute(QStringLiteral("Name")),
                                        shared.firstChild()};
            qCDebug(lcTranslator).noquote() << QStringLiteral("Translator::openZemaXmlFile: found %1 name").arg(strKind)
                               << definition.strSharedName;
            qCDebug(lcTranslator).noquote() << QStringLiteral("Translator::openZemaXmlFile: found %1 name").arg(strOwnKind)
                               << definition.strOwnName;
            lShared.append(definition);
        }
    }
    return lShared;
}

void TolvanComCatalogReader::readCatalog(const QDomNode &catalog)
{
    // Both lists have to be complete before the FBlock loop, since functions refer to them by name
    // and the shared sections may stand after the FBlocks. Assigning them also drops the
    // definitions of a catalog read before.
    m_lSharedParameters = readShared(catalog, QStringLiteral("SharedParameters"), QStringLiteral("SharedParameter"),
                                     QStringLiteral("Parameter"), false);
    m_lSharedFunctions = readShared(catalog, QStringLiteral("SharedFunctions"), QStringLiteral("SharedFunction"),
                                    QStringLiteral("Function"), true);
    for (QDomNode fblock = catalog.firstChild(); !fblock.isNull(); fblock = fblock.nextSibling()) {
        if (fblock.nodeName() != QLatin1String("FBlock"))
            continue;
        const QDomElement element = fblock.toElement();
        if (element.hasAttribute(QStringLiteral("Id"))) {
            // A text that is no decimal number becomes 0, and the cast keeps the low 8 bits, so
            // 300 would become 44.
            m_uFBlockId = quint8(unsignedOrZero(element.attribute(QStringLiteral("Id")), 10));
            qCDebug(lcTranslator) << "Translator::openZemaXmlFile: found FBlockID" << m_uFBlockId;
        }
        if (element.hasAttribute(QStringLiteral("Name"))) {
            m_strFBlockName = element.attribute(QStringLiteral("Name"));
            qCDebug(lcTranslator) << "Translator::openZemaXmlFile: found FBlock name" << m_strFBlockName;
        }
        for (QDomNode function = fblock.firstChild(); !function.isNull(); function = function.nextSibling())
            readFunction(function);
        qCDebug(lcTranslator) << "Translator::openZemaXmlFile: Add fblock-mandatory functions to each FBlock";
        // The comparison is strict: FBlock 7 gets no mandatory functions, FBlock 8 does. They
        // follow the functions the catalog lists itself.
        if (m_uFBlockId > 7)
            addMandatoryFunctions();
    }
}

// Handles a function written in place and a reference to a shared one alike: for a reference the
// by-value node is replaced by the shared definition, and the rest works on that. The children are
// then walked twice, first for parameters and class, then for op types.
void TolvanComCatalogReader::readFunction(QDomNode function)
{
    const bool bReference = function.nodeName() == QLatin1String("SharedFunctionReference");
    QString strReferenced;
    const QDomNamedNodeMap attributes = function.attributes();
    for (int i = 0; i < attributes.count(); ++i) {
        const QDomAttr attribute = attributes.item(i).toAttr();
        qCDebug(lcTranslator) << "Translator::openZemaXmlFile: found Function attribute" << attribute.name();
        if (attribute.name() == QLatin1String("Id")) {
            m_uFunctionId = quint16(unsignedOrZero(attribute.value(), 10));
            qCDebug(lcTranslator) << "Translator::openZemaXmlFile: found FunctionID" << m_uFunctionId;
        } else if (attribute.name() == QLatin1String("Name")) {
            // On a reference the attribute is the shared name to look up, so the function name has
            // to wait until the definition is found.
            if (bReference) {
                strReferenced = attribute.value();
            } else {
                m_strFunctionName = attribute.value();
                qCDebug(lcTranslator) << "Translator::openZemaXmlFile: found function" << m_strFunctionName;
            }
        }
    }
    if (bReference) {
        const SharedDefinition *pShared = findShared(m_lSharedFunctions, strReferenced);
        // An unresolved reference costs just this function; the caller goes on with the next one.
        if (!pShared) {
            m_pTranslator->report(
                QStringLiteral("Translator::openZemaXmlFile: no shared function %1, reference skipped").arg(strReferenced));
            return;
        }
        m_strFunctionName = pShared->strOwnName;
        qCDebug(lcTranslator) << "Translator::openZemaXmlFile: found shared function" << strReferenced << "referencing"
                 << m_strFunctionName;
        function = pShared->definition;
        const QDomNamedNodeMap definitionAttributes = function.attributes();
        for (int i = 0; i < definitionAttributes.count(); ++i) {
            const QDomAttr attribute = definitionAttributes.item(i).toAttr();
            qCDebug(lcTranslator) << "Translator::openZemaXmlFile: found Function attribute" << attribute.name();
            // Read after the attributes of the reference, so an id on the definition overrides one
            // given there.
            if (attribute.name() == QLatin1String("Id")) {
                m_uFunctionId = quint16(unsignedOrZero(attribute.value(), 10));
                qCDebug(lcTranslator) << "Translator::openZemaXmlFile: found FunctionID" << m_uFunctionId;
            }
        }
    }

    // Collected in a pass of its own, because op types may refer to parameters that stand later
    // among the children.
    QList<Parameter> lParameters;
    for (QDomNode child = function.firstChild(); !child.isNull(); child = child.nextSibling()) {
        const QString strChild = child.nodeName();
        if (strChild.contains(QLatin1String("Property"))) {
            m_strFunctionClass = QStringLiteral("Property");
        } else if (strChild.contains(QLatin1String("Method"))) {
            m_strFunctionClass = QStringLiteral("Method");
        } else if (strChild == QLatin1String("Parameters")) {
            for (QDomNode parameter = child.firstChild(); !parameter.isNull(); parameter = parameter.nextSibling()) {
                // Nodes that are not elements, such as text, convert to a null element without
                // attributes and drop out at the name test.
                const QDomElement element = parameter.toElement();
                if (!element.hasAttribute(QStringLiteral("Name")))
                    continue;
                const QString strName = element.attribute(QStringLiteral("Name"));
                if (parameter.nodeName() == QLatin1String("SharedParameterReference")) {
                    const SharedDefinition *pShared = findShared(m_lSharedParameters, strName);
                    if (!pShared) {
                        m_pTranslator->report(
                            QStringLiteral("Translator::openZemaXmlFile: no shared parameter %1, reference skipped")
                                .arg(strName));
                        continue;
                    }
                    qCDebug(lcTranslator) << "Translator::openZemaXmlFile: found shared parameter" << strName << "referencing"
                             << pShared->strOwnName;
                    // Stored under its own name. An op type that refers to it by the shared name
                    // is served by the fallback in readParameterReference().
                    lParameters.append(Parameter{pShared->strOwnName, pShared->definition});
                } else {
                    qCDebug(lcTranslator) << "Translator::openZemaXmlFile: found parameter" << strName;
                    lParameters.append(Parameter{strName, parameter});
                }
            }
        }
    }
    // Without a class there is no telling which children hold op types, and an empty text would
    // match every child name in the test below.
    if (m_strFunctionClass.isEmpty())
        return;
    for (QDomNode child = function.firstChild(); !child.isNull(); child = child.nextSibling()) {
        qCDebug(lcTranslator).nospace() << "functionChild.nodeName=" << child.nodeName()
                           << " contains strFunctionClass=" << m_strFunctionClass << " ?";
        if (!child.nodeName().contains(m_strFunctionClass))
            continue;
        // Starts afresh for each matching child, so the op types of one do not show up in the
        // masks of another.
        quint16 uMask = 0;
        for (QDomNode element = child.firstChild(); !element.isNull(); element = element.nextSibling())
            readOpType(element, lParameters, uMask);
    }
}

// Finds or creates the message of one op type of the current function and adds its parameters as
// signals. The message id, and from it the key, is built from the FBlock, function and op type
// numbers.
void TolvanComCatalogReader::readOpType(const QDomNode &element, const QList<Parameter> &lParameters, quint16 &uMask)
{
    qCDebug(lcTranslator) << "Translator::openZemaXmlFile: found opyte" << element.nodeName();
    QString strOpType;
    const quint8 uOpType = TranslatorSignalMost::opTypeFromName(
        element.nodeName(), m_strFunctionClass == QLatin1String("Property"), &strOpType);
    // An element that names no op type leaves before the mask is touched and creates no message.
    if (uOpType == TranslatorSignalMost::s_uTranslateError)
        return;
    // The bits add up in document order, so a signal also carries those of the op types before its
    // own: 0, 1 and 12 in turn give 0x0001, 0x0003 and 0x1003.
    uMask |= quint16(1u << uOpType);
    // The three parts do not overlap: op type in bits 0 to 7, function in 8 to 23, FBlock above.
    // FBlock 0x22, function 0x010 and op type 12 give 0x2200100c. The cast to 32 unsigned bits
    // comes before the shift, because an FBlock id from 0x80 up would overflow a signed int.
    const quint32 uId = (quint32(m_uFBlockId) << 24) | (quint32(m_uFunctionId) << 8) | uOpType;
    // Eight lower-case digits with leading zeros, so FBlock 0x02 still gives a key of full length.
    // Lookup and insertion must use the same form.
    const QString strKey = QStringLiteral("%1").arg(uId, 8, 16, QLatin1Char('0'));
    TranslatorMessage *pMessage = m_pProtocol->getMessageByKey(strKey);
    if (pMessage) {
        // The existing message is kept with its name, and the parameter references below are still
        // read into it.
        qCDebug(lcTranslator) << "Translator::openZemaXmlFile: messageID is already stored";
    } else {
        const QString strName = QStringLiteral("%1.%2.%3").arg(m_strFBlockName, m_strFunctionName, strOpType);
        qCDebug(lcTranslator) << "Translator::openZemaXmlFile: found resulting messageID" << QStringLiteral("0x%1").arg(strKey);
        qCDebug(lcTranslator) << "Translator::openZemaXmlFile: found resulting message  " << strName;
        pMessage = new TranslatorMessage(m_pTranslator, strName, qulonglong(uId));
        m_pTranslator->adoptMessage(pMessage);
        // Stored under the key looked up above, so a later op type with the same id finds this
        // message instead of creating a second one.
        m_pProtocol->insertMessage(strKey, pMessage);
    }
    for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (child.nodeName() == QLatin1String("ParameterReference"))
            readParameterReference(child.toElement(), lParameters, pMessage, uMask);
    }
}

// Resolves a reference by name, first among the parameters of the function and then among the
// shared ones, and appends the matching signal to the message. One that cannot be resolved is
// reported and skipped, while the message stays.
void TolvanComCatalogReader::readParameterReference(const QDomElement &reference, const QList<Parameter> &lParameters,
                                                    TranslatorMessage *pMessage, quint16 uMask)
{
    QString strName = reference.attribute(QStringLiteral("Name"));
    qCDebug(lcTranslator) << "Translator::openZemaXmlFile: parameter reference" << strName;
    QStringList lNames;
    for (const Parameter &parameter : lParameters)
        lNames.append(parameter.strName);
    qCDebug(lcTranslator) << "Translator::openZemaXmlFile: lParameterNames" << lNames;

    QDomNode definition;
    // Kept apart from the node because a name can be known while its node is null, as with a
    // shared wrapper that has no child.
    bool bFound = false;
    for (const Parameter &parameter : lParameters) {
        if (parameter.strName == strName) {
            definition = parameter.definition;
            bFound = true;
            break;
        }
    }
    if (!bFound) {
        // Here the name is compared with the shared name, whereas the loop above compared own
        // names.
        const SharedDefinition *pShared = findShared(m_lSharedParameters, strName);
        if (!pShared) {
            m_pTranslator->report(
                QStringLiteral("Translator::openZemaXmlFile: message %1: no parameter %2, reference skipped")
                    .arg(pMessage->getName(), strName));
            return;
        }
        definition = pShared->definition;
        // The signal is named after the definition, as it is for a shared parameter the function
        // lists itself.
        strName = pShared->strOwnName;
    }
    // A definition without a data type gives no signal.
    const QString strDataType = definition.firstChildElement(QStringLiteral("DataType")).firstChild().nodeName();
    qCDebug(lcTranslator) << "Translator::openZemaXmlFile: data type" << strDataType;
    // The type is the name of the first node inside DataType, such as TEnum. A missing DataType or
    // an empty one gives null nodes with an empty name and ends here.
    if (strName.isEmpty() || strDataType.isEmpty())
        return;
    if (TranslatorSignalMost *pSignal = createTolvanComSignal(m_pTranslator, strDataType, strName, uMask))
        pMessage->appendCatalogSignal(pSignal);
}

// Adds the fixed table of functions to the current FBlock, using its id and name from the members,
// so it has to run while that FBlock is still the current one.
void TolvanComCatalogReader::addMandatoryFunctions()
{
    for (const MandatoryMessage &mandatory : mandatoryMessages()) {
        TranslatorMessage *pMessage = m_pTranslator->createTolvanComMessageMessage(
            m_pProtocol, m_uFBlockId, mandatory.uFunctionId, mandatory.uOpType, m_strFBlockName,
            QLatin1String(mandatory.pszFunction), QLatin1String(mandatory.pszOpType));
        // Just the bit of this message's own op type, unlike the growing mask in readOpType():
        // Status, 12, gives 0x1000.
        const quint16 uMask = quint16(1u << mandatory.uOpType);
        for (const MandatorySignal &signal : mandatory.lSignals) {
            const QString strName = QLatin1String(signal.pszName);
            // The cast gives both branches the common base type; pointers to two sibling classes
            // would not convert to each other in a conditional expression.
            TranslatorSignalMost *pSignal =
                signal.cKind == 'N' ? static_cast<TranslatorSignalMost *>(new TranslatorSignalMostNumber(
                                          m_pTranslator, strName, uMask, QLatin1String(signal.pszBasisType)))
                                    : new TranslatorSignalMostStream(m_pTranslator, strName, uMask);
            pMessage->appendCatalogSignal(pSignal);
        }
    }
}

} // namespace

// Reads one catalog file into the protocol. False means the file could not be read, and no
// protocol has been looked up or created by then; true means the document was walked, even if it
// held no function catalog.
bool Translator::openTolvanComXmlFile(QString strFile)
{
    QDomDocument document;
    if (!readCatalogFile(MODE_ZEMACOM, strFile, "Translator::openZemaXmlFile:", &document))
        return false;
    // A second catalog goes into the protocol of the first.
    TranslatorProtocol *pProtocol = findProtocol(QLatin1String(kProtocolName));
    if (!pProtocol)
        pProtocol = createProtocol(QLatin1String(kProtocolName), 3, QStringLiteral("4,7-9"));
    // One reader serves the whole document and ends with this call; what lasts is in the messages
    // and the protocol.
    TolvanComCatalogReader reader(this, pProtocol);
    for (QDomNode node = document.firstChild(); !node.isNull(); node = node.nextSibling()) {
        qCDebug(lcTranslator) << "Translator::openZemaXmlFile: found Node" << node.nodeName();
        // Other top-level nodes, such as the XML declaration, are logged and passed over.
        if (node.nodeName() == QLatin1String("FunctionCatalog"))
            reader.readCatalog(node);
    }
    return true;
}
