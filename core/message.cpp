/*
 * Builds messages with a text or a byte payload, lends out reusable batches of one message, and
 * finds values inside a message. The extract functions search the payload first and turn to the
 * metadata when it has no hit. The meta types are registered while the program loads, before
 * main().
 */
#include "core/message.h"

#include "core/settings.h"

#include <QRegularExpression>

Message::Message() = default;

Message::Message(const QString &strSource, const QString &strTarget, const QDateTime &tTimestamp,
                 const QString &strPayload, const QString &strMetadata)
    : m_strSource(strSource)
    , m_strTarget(strTarget)
    , m_tTimestamp(tTimestamp)
    , m_strPayload(strPayload)
    , m_strMetadata(strMetadata)
{
}

Message::Message(const QString &strSource, const QString &strTarget, const QDateTime &tTimestamp,
                 const QByteArray &baPayload, const QString &strMetadata)
    : m_strSource(strSource)
    , m_strTarget(strTarget)
    , m_tTimestamp(tTimestamp)
    , m_baPayload(baPayload)
    , m_strMetadata(strMetadata)
{
}

namespace {

// Emptied batches of one, kept per thread; nested calls take one each.
constexpr size_t kSpareBatchesOfOne = 16;
thread_local std::vector<MessageBatch> t_vSpareBatchesOfOne;

} // namespace

BatchOfOne::BatchOfOne(const Message &msg)
{
    // A batch leaves the store while in use, so a nested BatchOfOne on the same thread gets
    // another or a new one.
    if (!t_vSpareBatchesOfOne.empty()) {
        m_vBatch = std::move(t_vSpareBatchesOfOne.back());
        t_vSpareBatchesOfOne.pop_back();
    }
    m_vBatch.push_back(msg);
}

BatchOfOne::~BatchOfOne()
{
    // Emptied before it is kept, so a spare holds no message; with 16 spares there already, it is
    // not kept.
    m_vBatch.clear();
    if (t_vSpareBatchesOfOne.size() < kSpareBatchesOfOne)
        t_vSpareBatchesOfOne.push_back(std::move(m_vBatch));
}

QByteArray Message::wireBytes() const
{
    // The text wins; the bytes count only when it is empty.
    return m_strPayload.isEmpty() ? m_baPayload : m_strPayload.toUtf8();
}

int Message::registerMetaType()
{
    qRegisterMetaType<MessageBatch>("MessageBatch");
    return qRegisterMetaType<Message>("Message");
}

namespace {
// Every program that constructs a Message links this unit, so the name is known
// before the first connection by name is made.
void registerMessageAtStart()
{
    Message::registerMetaType();
}
Q_CONSTRUCTOR_FUNCTION(registerMessageAtStart)
} // namespace

namespace {

// The value of the first part hit by the expression, or a null string.
QString valueInParts(const QString &strText, const QString &strSeparator,
                     const QRegularExpression &reMatch, const QRegularExpression &reRemove)
{
    const QStringList lParts = strText.split(strSeparator, Qt::SkipEmptyParts);
    for (const QString &strPart : lParts) {
        if (reMatch.match(strPart).hasMatch()) {
            QString strValue = joinCapturedTexts(reMatch, strPart);
            return strValue.remove(reRemove);
        }
    }
    return QString();
}

// *pbFound tells a key with an empty value from a missing one. With separator ";" and key "H",
// "T=21;H=40" gives "40".
QString keyValueInParts(const QString &strText, const QString &strSeparator, const QString &strKey,
                        bool *pbFound)
{
    const QStringList lParts = strText.split(strSeparator, Qt::SkipEmptyParts);
    for (const QString &strPart : lParts) {
        if (strPart.startsWith(strKey)) {
            *pbFound = true;
            QString strValue = strPart.mid(strKey.size());
            // One "=" goes, and it may be absent: key "T" gives "21" for both "T=21" and "T21".
            if (strValue.startsWith(QLatin1Char('=')))
                strValue.remove(0, 1);
            return strValue;
        }
    }
    *pbFound = false;
    return QString();
}

} // namespace

QString extractValue(Message mMsg, QString strSeparator, QString strMatch, QString strRemove)
{
    const QRegularExpression reMatch = createRegExp(strMatch);
    const QRegularExpression reRemove = createRegExp(strRemove);
    const QString *pText = nullptr;
    // The whole text is tested here, but the value comes from one part: a match that needs the
    // separator itself gives a null string.
    if (reMatch.match(mMsg.m_strPayload).hasMatch())
        pText = &mMsg.m_strPayload;
    else if (reMatch.match(mMsg.m_strMetadata).hasMatch())
        pText = &mMsg.m_strMetadata;
    if (!pText)
        return QString();
    return valueInParts(*pText, strSeparator, reMatch, reRemove);
}

QString extractKeyValue(Message mMsg, QString strSeparator, QString strKey)
{
    bool bFound = false;
    QString strValue = keyValueInParts(mMsg.m_strPayload, strSeparator, strKey, &bFound);
    // A key with an empty value ends the search too: "H=" in the payload hides "H=40" in the
    // metadata.
    if (bFound)
        return strValue;
    strValue = keyValueInParts(mMsg.m_strMetadata, strSeparator, strKey, &bFound);
    return bFound ? strValue : QString();
}

bool isScriptMetadata(const QString &strMetadata)
{
    return strMetadata.startsWith(QLatin1String("script"));
}

QString outsideMetadata(const QString &strMetadata, bool *pbChanged)
{
    const bool bScript = isScriptMetadata(strMetadata);
    if (pbChanged)
        *pbChanged = bScript;
    // The result no longer starts with "script", so a second call leaves it alone: "script:a"
    // becomes "device:script:a" and stays so.
    return bScript ? QStringLiteral("device:") + strMetadata : strMetadata;
}
