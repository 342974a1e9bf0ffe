#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QRegularExpression>
#include <QString>

class Translator;
class TranslatorMessage;

Q_MOC_INCLUDE("translator/translatormessage.h")

// Where a frame's message id lies (byte ranges after an offset) and which message each id
// names: an exact table of lower-case id texts and a list of case-insensitive patterns.
// Does not own its messages; the translator does. GUI thread only.
class TranslatorProtocol : public QObject
{
    Q_OBJECT
public:
    // One byte range of the id: first byte and number of bytes.
    using Position = QPair<quint32, quint64>;

    TranslatorProtocol(Translator *pTranslator, const QString &strName, uint uOffset,
                       const QString &strMessageIdPositions);
    ~TranslatorProtocol() override;

    // Byte ranges of an id-position text such as "4,7-9". Parts that are not numbers and
    // ranges whose end lies below their start are left out.
    static QList<Position> parsePositions(const QString &strMessageIdPositions);

    // Lower-case hex of the id bytes, range by range, up to the first range that does not
    // fit the frame.
    QString getMessageId(const QByteArray &aFrame) const;

    uint getOffset() const { return m_uOffset; }
    QString getMessageIdPositions() const { return m_strMessageIdPositions; }
    const QList<Position> &getPositions() const { return m_lPositions; }
    // Every message of the exact table, then those of the patterns.
    QList<TranslatorMessage *> getMessages() const;
    // Files a message straight under the key (catalog readers), replacing an earlier one.
    void insertMessage(const QString &strKey, TranslatorMessage *pMessage);
    TranslatorMessage *getMessageByKey(const QString &strKey) const { return m_hMessages.value(strKey); }
    const QHash<QString, TranslatorMessage *> &getMessageTable() const { return m_hMessages; }

public Q_SLOTS:
    QString getName();
    TranslatorProtocol *append(TranslatorMessage *pMessage);
    TranslatorProtocol *append(TranslatorMessage *pMessage, QString strRegExp);
    // Looks a message up by its name.
    TranslatorMessage *getMessage(QString strId);
    // The message a frame with that id reaches: exact id, then patterns.
    TranslatorMessage *getMessageById(QString strId);

private:
    // Null-message and duplicate-id checks shared by both appends; the message to file
    // (a clone when it already belongs to a protocol), or null.
    TranslatorMessage *prepareAppend(TranslatorMessage *pMessage, bool bPattern);
    void traceDuplicate(const TranslatorMessage *pMessage);

    Translator *m_pTranslator;
    QString m_strName;
    QString m_strMessageIdPositions;
    QList<Position> m_lPositions;
    QHash<QString, TranslatorMessage *> m_hMessages;
    QList<QPair<QRegularExpression, TranslatorMessage *>> m_lRegExpMessages;
    uint m_uOffset;
};
