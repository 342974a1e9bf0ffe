#pragma once

#include "core/message.h"

#include <QList>
#include <QRegularExpression>
#include <QString>

// One callback registration: a global function called for every message whose text
// payload and metadata hold a match of the two patterns (searched, case-sensitive; an
// empty pattern matches every text, an invalid one nothing). The patterns are
// compiled once, when the registration is made.
struct ScriptCallback
{
    ScriptCallback() = default;
    ScriptCallback(QString strPayloadPattern, QString strMetadataPattern, QString strCallbackName);

    bool operator==(const ScriptCallback &other) const
    {
        return strPayload == other.strPayload && strMetadata == other.strMetadata && strCallback == other.strCallback;
    }
    bool matches(const Message &mMsg) const;

    QString strPayload;
    QString strMetadata;
    QString strCallback;

private:
    QRegularExpression m_rePayload;
    QRegularExpression m_reMetadata;
};

// The callback registrations of one script. Ids are positions in the list: removing a
// registration moves every later id down by one; ids out of range are ignored.
class ScriptCallbackList : public QList<ScriptCallback>
{
public:
    // The id of an equal registration, or of the one appended.
    int add(QString strPayload, QString strMetadata, QString strCallback);
    void remove(int iCallback);
    // The first id after iStart whose two patterns match the message, or -1.
    int findNext(const Message &mMsg, int iStart) const;
    // The first id after iStart whose metadata pattern equals strText exactly, or -1.
    int findByMetadata(const QString &strText, int iStart) const;
    // The function name of a registration, or "".
    QString callbackName(int iCallback) const;
};
