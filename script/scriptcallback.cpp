/*
 * Keeps a script's callback registrations and finds the ones that fit a message. A caller walks
 * the matches by passing -1 to findNext first and then each id it returned, until -1 comes back;
 * callbackName turns such an id into the function to call.
 */
#include "script/scriptcallback.h"

ScriptCallback::ScriptCallback(QString strPayloadPattern, QString strMetadataPattern, QString strCallbackName)
    : strPayload(strPayloadPattern)
    , strMetadata(strMetadataPattern)
    , strCallback(strCallbackName)
    , m_rePayload(strPayloadPattern)
    , m_reMetadata(strMetadataPattern)
{
}

bool ScriptCallback::matches(const Message &mMsg) const
{
    if (!m_rePayload.isValid() || !m_reMetadata.isValid())
        return false;
    return m_rePayload.match(mMsg.m_strPayload).hasMatch() && m_reMetadata.match(mMsg.m_strMetadata).hasMatch();
}

int ScriptCallbackList::add(QString strPayload, QString strMetadata, QString strCallback)
{
    const ScriptCallback callback(strPayload, strMetadata, strCallback);
    // Equality covers both patterns and the function name, so the same patterns with another
    // function get an id of their own.
    const qsizetype iExisting = indexOf(callback);
    if (iExisting >= 0)
        return int(iExisting);
    append(callback);
    return int(size()) - 1;
}

void ScriptCallbackList::remove(int iCallback)
{
    if (iCallback >= 0 && iCallback < size())
        removeAt(iCallback);
}

int ScriptCallbackList::findNext(const Message &mMsg, int iStart) const
{
    // The scan begins after iStart: 2 in a list of 4 tests id 3 alone, and any iStart below -1
    // begins at 0.
    for (qsizetype i = qMax(iStart + 1, 0); i < size(); ++i) {
        if (at(i).matches(mMsg))
            return int(i);
    }
    return -1;
}

int ScriptCallbackList::findByMetadata(const QString &strText, int iStart) const
{
    for (qsizetype i = qMax(iStart + 1, 0); i < size(); ++i) {
        if (at(i).strMetadata == strText)
            return int(i);
    }
    return -1;
}

QString ScriptCallbackList::callbackName(int iCallback) const
{
    if (iCallback < 0 || iCallback >= size())
        return QString();
    return at(iCallback).strCallback;
}
