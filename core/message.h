#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <vector>

#ifdef NORVEX_COUNT_MESSAGE_COPIES
#include <atomic>

// Benchmark builds only: counts the copies of the message that holds it (moves
// are not counted).
struct MessageCopyCounter
{
    static inline std::atomic<qint64> s_iCopies{0};
    MessageCopyCounter() = default;
    MessageCopyCounter(const MessageCopyCounter &) { s_iCopies.fetch_add(1, std::memory_order_relaxed); }
    MessageCopyCounter(MessageCopyCounter &&) noexcept {}
    MessageCopyCounter &operator=(const MessageCopyCounter &)
    {
        s_iCopies.fetch_add(1, std::memory_order_relaxed);
        return *this;
    }
    MessageCopyCounter &operator=(MessageCopyCounter &&) noexcept { return *this; }
};
#endif

// The record every part of the workbench exchanges. A plain value whose parts are
// implicitly shared: a copy allocates nothing, it only takes references, so
// every queued connection can carry one and it belongs to no thread.
class Message
{
    Q_GADGET
    Q_PROPERTY(QString source MEMBER m_strSource)
    Q_PROPERTY(QString sourceProject MEMBER m_strSourceProject)
    Q_PROPERTY(QString target MEMBER m_strTarget)
    Q_PROPERTY(QString targetProject MEMBER m_strTargetProject)
    Q_PROPERTY(QDateTime timestamp MEMBER m_tTimestamp)
    Q_PROPERTY(QString payload MEMBER m_strPayload)
    Q_PROPERTY(QByteArray bytes MEMBER m_baPayload)
    Q_PROPERTY(QString metadata MEMBER m_strMetadata)
    Q_PROPERTY(bool complete MEMBER m_bComplete)

public:
    Message();
    Message(const QString &strSource, const QString &strTarget, const QDateTime &tTimestamp,
            const QString &strPayload, const QString &strMetadata);
    Message(const QString &strSource, const QString &strTarget, const QDateTime &tTimestamp,
            const QByteArray &baPayload, const QString &strMetadata);
    // A literal payload is text.
    Message(const QString &strSource, const QString &strTarget, const QDateTime &tTimestamp,
            const char *pszPayload, const QString &strMetadata)
        : Message(strSource, strTarget, tTimestamp, QString::fromUtf8(pszPayload), strMetadata)
    {
    }

    // The bytes a device writes for this message: the text payload in UTF-8 when it
    // is not empty (as received text is decoded), otherwise the byte payload.
    QByteArray wireBytes() const;
    // What a queue counts for the message: its payloads' lengths.
    qsizetype payloadSize() const { return m_baPayload.size() + m_strPayload.size(); }

    // Registers the type under the name "Message" (and MessageBatch under
    // "MessageBatch") for connections made by name.
    // Done automatically when the library is loaded; calling it again is harmless.
    static int registerMetaType();

    QString m_strSource;
    QString m_strSourceProject;
    QString m_strTarget;
    QString m_strTargetProject;
    QDateTime m_tTimestamp;
    QString m_strPayload;
    QByteArray m_baPayload;
    QString m_strMetadata;
    bool m_bComplete = false;
    // A piece of a line cut for size (the line goes on in the next message): a
    // device sends it without the line delimiter of its send framing.
    bool m_bUnended = false;
#ifdef NORVEX_COUNT_MESSAGE_COPIES
    MessageCopyCounter m_copyCounter;
#endif
};

Q_DECLARE_METATYPE(Message)

// Messages handed on together, in order: the one form of the road between a
// device and its item and along the arrows; a single message travels as a
// batch of one. Within a thread a batch is passed as const MessageBatch & along
// direct connections: a stage that changes a message changes its own copy.
using MessageBatch = std::vector<Message>;
Q_DECLARE_METATYPE(MessageBatch)

// A message as a batch of one. The batch's room comes from a few kept by the
// calling thread and goes back to them, so a single message costs the copy
// into it and no allocation. Lives on the stack of one call.
class BatchOfOne
{
public:
    explicit BatchOfOne(const Message &msg);
    ~BatchOfOne();
    BatchOfOne(const BatchOfOne &) = delete;
    BatchOfOne &operator=(const BatchOfOne &) = delete;

    operator const MessageBatch &() const { return m_vBatch; }

private:
    MessageBatch m_vBatch;
};

// The room of a batch its owner builds and hands on, kept from one batch to
// the next. A batch built while the last is still on its way (items joined
// in a cycle) gets room of its own.
class BatchRoom
{
public:
    MessageBatch take()
    {
        MessageBatch vBatch;
        vBatch.swap(m_vRoom);
        return vBatch;
    }
    // The batch's messages go, its room stays.
    void giveBack(MessageBatch &&vBatch)
    {
        vBatch.clear();
        if (vBatch.capacity() > m_vRoom.capacity())
            m_vRoom.swap(vBatch);
    }

private:
    MessageBatch m_vRoom;
};

// The two texts are copies of one that both hold its data (a literal's or
// raw data excepted): neither can change it in place while the other holds
// it, so a holder of one tells the same text by its data, at once.
inline bool sharesText(const QString &str1, const QString &str2)
{
    return str1.data_ptr().isSharedWith(str2.data_ptr()) && str1.constData() == str2.constData()
        && str1.size() == str2.size();
}

// Value of the first separator-split part of the payload (or, failing that, the
// metadata) that the match expression hits; the removal expression is cut out of it.
QString extractValue(Message mMsg, QString strSeparator, QString strMatch, QString strRemove);

// Rest of the first separator-split part of the payload (or, failing that, the
// metadata) that begins with the key, one leading '=' removed.
QString extractKeyValue(Message mMsg, QString strSeparator, QString strKey);

// Metadata that hands a message to the script host as code (it begins with "script").
// Only messages made inside the program may carry it.
bool isScriptMetadata(const QString &strMetadata);

// Metadata of a message from outside the program (a device or a replayed record):
// script metadata gets the prefix "device:" so that it can never run as code; other
// metadata is returned unchanged. *pbChanged tells whether the prefix was added.
QString outsideMetadata(const QString &strMetadata, bool *pbChanged = nullptr);
