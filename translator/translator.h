#pragma once

#include <QByteArray>
#include <QHash>
#include <QJSValue>
#include <QList>
#include <QObject>
#include <QString>

class QDomDocument;
class TranslatorOwner;
class TranslatorProtocol;
class TranslatorMessage;
class TranslatorSignal;
class TranslatorSignalUserArray;
class TranslatorSignalUserBool;
class TranslatorSignalUserEnum8;
class TranslatorSignalUserEnum16;
class TranslatorSignalUserEnum32;
class TranslatorSignalUserFloat32;
class TranslatorSignalUserFloat64;
class TranslatorSignalUserInt8;
class TranslatorSignalUserInt16;
class TranslatorSignalUserInt32;
class TranslatorSignalUserInt64;
class TranslatorSignalUserSpace;
class TranslatorSignalUserString;
class TranslatorSignalUserStruct;
class TranslatorSignalUserUint8;
class TranslatorSignalUserUint16;
class TranslatorSignalUserUint32;
class TranslatorSignalUserUint64;

Q_MOC_INCLUDE("translator/translatorprotocol.h")
Q_MOC_INCLUDE("translator/translatormessage.h")
Q_MOC_INCLUDE("translator/translatorsignaluser.h")
Q_MOC_INCLUDE("translator/translatorsignaluserarray.h")
Q_MOC_INCLUDE("translator/translatorsignaluserstring.h")
Q_MOC_INCLUDE("translator/translatorsignaluserstruct.h")

// Turns the bytes of one received frame into one line of text (the message name, then
// each signal's text, separated by ",") and a message's signal values back into bytes.
// Holds protocols, messages and signals and owns every one of them; scripts receive them
// as pointers but never own them. Filled by a catalog reader (CAN database, MOST or
// TolvanCom function catalog) or by a script. GUI thread only; no locks.
class Translator : public QObject
{
    Q_OBJECT
public:
    enum mode_e : qint32 { MODE_NONE = 0, MODE_CAN = 1, MODE_MOST = 2, MODE_ZEMACOM = 3, MODE_SCRIPT = 5 };
    Q_ENUM(mode_e)

    Translator();
    explicit Translator(mode_e eMode);
    ~Translator() override;

    void setOwner(TranslatorOwner *pOwner);
    TranslatorOwner *getOwner() const { return m_pOwner; }
    mode_e getMode() const { return m_eMode; }
    int getVerboseLevel() const { return m_iVerboseLevel; }

    // Deletes every signal, message and protocol. The kind, the verbose level and
    // the owner stay.
    void clear();

    // RX: reads the frame as one of the kind of catalog held and appends the text of the
    // first message that a protocol (or, for CAN and MOST catalogs, the numeric id table)
    // finds for it. Returns the index of the first
    // frame byte after the translated signals and adds it to iPosition; 0 when nothing
    // was translated (then text and position are unchanged).
    int translate(const QByteArray &aFrame, QString &strText, int &iPosition);

    // A message of the TolvanCom protocol, filed under its eight-digit id (replacing an
    // earlier one).
    TranslatorMessage *createTolvanComMessageMessage(TranslatorProtocol *pProtocol, quint8 uFBlockId,
                                                     quint16 uFunctionId, quint8 uOpType,
                                                     const QString &strFBlockName,
                                                     const QString &strFunctionName,
                                                     const QString &strOpTypeName);

    const QList<TranslatorProtocol *> &getProtocols() const { return m_lProtocols; }
    const QList<TranslatorMessage *> &getMessages() const { return m_lMessages; }
    const QList<TranslatorSignal *> &getSignals() const { return m_lSignals; }
    // The numeric id table of the CAN and MOST catalogs.
    TranslatorMessage *getMessageByNumericId(quint64 uId) const { return m_hMessageIds.value(uId); }
    const QHash<quint64, TranslatorMessage *> &getNumericIdTable() const { return m_hMessageIds; }

    // Called by the signal and message constructors and by clone: the translator
    // releases them in clear() and in its destructor.
    void registerSignal(TranslatorSignal *pSignal);
    void adoptMessage(TranslatorMessage *pMessage);
    // Files a catalog message under its numeric id (replacing an earlier one in the table).
    void fileNumericId(quint64 uId, TranslatorMessage *pMessage);
    // A line for the debug log and the owner's trace.
    void report(const QString &strText);

    // The handle scripts receive for a message: a number the translator gives each of its
    // messages once, in decimal. getMessage looks it up; it is never read as an address.
    static QString getMessageHandle(const TranslatorMessage *pMessage);
    // Called by the message constructor and destructor: the message's handle number.
    quint64 registerMessage(TranslatorMessage *pMessage);
    void releaseMessage(quint64 uHandle);

    // The translated text of a TolvanCom frame in the item's comma form: the dots of the
    // message name (FBlock.Function.OpType) become ",", the instance id goes after the
    // FBlock name; dots inside values (numbers, streams) stay.
    static QString tolvanComItemText(const QString &strTranslated, const QString &strInstId);

public Q_SLOTS:
    bool openCanDbcFile(QString strFile);
    bool openMostXmlFile(QString strFile);
    bool openTolvanComXmlFile(QString strFile);
    bool openScriptFile(QString strFile);
    void setVerbose(int iVerboseLevel);
    void trace(QString strText);
    TranslatorProtocol *createProtocol(QString strName, QString strMessageIdPositions);
    TranslatorProtocol *createProtocol(QString strName, uint uOffset, QString strMessageIdPositions);
    TranslatorProtocol *getProtocol(QString strName);
    TranslatorMessage *createMessage(QString strName, qulonglong uMessageId);
    TranslatorMessage *createMessage(QString strName, QString strMessageId);
    // RX of a text whose characters are the frame bytes (Latin-1); the translation or ""
    // ("" also when the catalog held is not the script's).
    QString translate(QString strFrom);
    // The message of a handle a callback received; null for an unknown handle.
    TranslatorMessage *getMessage(QString strMessageHandle);
    TranslatorSignalUserArray *createArray(QString strName, uint uOffset);
    TranslatorSignalUserArray *createArray(QString strName);
    TranslatorSignalUserBool *createBool(QString strName, uint uOffset);
    TranslatorSignalUserBool *createBool(QString strName);
    TranslatorSignalUserEnum8 *createEnum8(QString strName, uint uOffset);
    TranslatorSignalUserEnum8 *createEnum8(QString strName);
    TranslatorSignalUserEnum16 *createEnum16(QString strName, uint uOffset);
    TranslatorSignalUserEnum16 *createEnum16(QString strName);
    TranslatorSignalUserEnum32 *createEnum32(QString strName, uint uOffset);
    TranslatorSignalUserEnum32 *createEnum32(QString strName);
    TranslatorSignalUserFloat32 *createFloat32(QString strName, uint uOffset);
    TranslatorSignalUserFloat32 *createFloat32(QString strName);
    TranslatorSignalUserFloat64 *createFloat64(QString strName, uint uOffset);
    TranslatorSignalUserFloat64 *createFloat64(QString strName);
    TranslatorSignalUserInt8 *createInt8(QString strName, uint uOffset);
    TranslatorSignalUserInt8 *createInt8(QString strName);
    TranslatorSignalUserInt16 *createInt16(QString strName, uint uOffset);
    TranslatorSignalUserInt16 *createInt16(QString strName);
    TranslatorSignalUserInt32 *createInt32(QString strName, uint uOffset);
    TranslatorSignalUserInt32 *createInt32(QString strName);
    TranslatorSignalUserInt64 *createInt64(QString strName, uint uOffset);
    TranslatorSignalUserInt64 *createInt64(QString strName);
    TranslatorSignalUserSpace *createSpace(QString strName, uint uOffset);
    TranslatorSignalUserSpace *createSpace(QString strName);
    TranslatorSignalUserString *createString(QString strName, uint uOffset);
    TranslatorSignalUserString *createString(QString strName);
    TranslatorSignalUserStruct *createStruct(QString strName, uint uOffset);
    TranslatorSignalUserStruct *createStruct(QString strName);
    TranslatorSignalUserUint8 *createUint8(QString strName, uint uOffset);
    TranslatorSignalUserUint8 *createUint8(QString strName);
    TranslatorSignalUserUint16 *createUint16(QString strName, uint uOffset);
    TranslatorSignalUserUint16 *createUint16(QString strName);
    TranslatorSignalUserUint32 *createUint32(QString strName, uint uOffset);
    TranslatorSignalUserUint32 *createUint32(QString strName);
    TranslatorSignalUserUint64 *createUint64(QString strName, uint uOffset);
    TranslatorSignalUserUint64 *createUint64(QString strName);
    // The value text of a signal in a translated line, or undefined.
    QJSValue extractSignal(QString strText, QString strVariableName);

private:
    // The protocol of that name, without a trace.
    TranslatorProtocol *findProtocol(const QString &strName) const;
    // Claims the kind for a catalog reader: false when another kind is held.
    bool claimMode(mode_e eMode);
    // Kind, log line and file checks of the XML catalogs, then the parsed file (empty
    // when it cannot be read or parsed). False when the kind is taken, the file
    // missing, or no regular file within the catalogs' bound.
    bool readCatalogFile(mode_e eMode, const QString &strFile, const char *pszLogLine, QDomDocument *pDocument);
    // Numeric id table lookup for CAN and MOST frames that no protocol translated.
    TranslatorMessage *findByFrameId(const QByteArray &aFrame, int &iStart) const;
    void traceTranslateError(const QByteArray &aFrame, const QString &strPartial);
    void runCallback(TranslatorMessage *pMessage);

    TranslatorOwner *m_pOwner = nullptr;
    QList<TranslatorProtocol *> m_lProtocols;
    QList<TranslatorMessage *> m_lMessages;
    QList<TranslatorSignal *> m_lSignals;
    QHash<quint64, TranslatorMessage *> m_hMessageIds;
    mode_e m_eMode = MODE_NONE;
    int m_iVerboseLevel = 0;
    // Messages in no list above: clones, catalog messages. Released with the others.
    QList<TranslatorMessage *> m_lOwnedMessages;
    // Every message alive by its handle number; numbers are never given twice.
    QHash<quint64, TranslatorMessage *> m_hHandles;
    quint64 m_uNextHandle = 1;
    // The number of protocols translate last wrote to the log; -1: none yet.
    qsizetype m_iProtocolsSaid = -1;
    // Messages whose callback runs now, innermost last.
    QList<const TranslatorMessage *> m_lRunningCallbacks;
};
