#pragma once

#include "regex/numberedkeys.h"
#include "regex/regexpmatcher.h"

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// The pass or reject decision of a filter item: configured expressions plus
// expressions appended at run time, each compiled once, counted against the text
// payload and the metadata of a message. A message's texts are tested by the
// expressions' matchers, which answer as QRegularExpression does without a
// match object per test. Not locked: its owner keeps it in one thread.
class RegExpFilter
{
public:
    void setModes(bool bModePassThrough, bool bModeWireAnd);
    bool modePassThrough() const { return m_bModePassThrough; }
    bool modeWireAnd() const { return m_bModeWireAnd; }

    // Configured expressions, replacing the previous ones.
    void setExpressions(const QStringList &lExpressions);
    QStringList expressions() const;

    // Expressions added while running; never stored.
    void appendInternal(const QString &strExpression);
    void clearInternal();
    // The pattern text at the index, "" outside 0 .. internalCount() - 1.
    QString internalAt(int iIndex) const;
    // False (and nothing removed) outside 0 .. internalCount() - 1.
    bool removeInternal(int iIndex);
    int internalCount() const { return int(m_lInternalExpressions.size()); }

    // Reads "ModePassThrough", "ModeWireAnd" and the "Expression" keys (in number
    // order) of the group; the internal expressions stay.
    void readSettings(const QString &strSettingsFile, const QString &strGroup);

    // Number of expressions, configured and internal.
    int expressionCount() const;
    // Each expression adds 1 for a match in the payload and 1 for one in the metadata.
    int hitCount(const QString &strPayload, const QString &strMetadata) const;
    // Whether a message with this payload and metadata is passed on.
    bool accepts(const QString &strPayload, const QString &strMetadata) const;

private:
    using Subject = RegExpMatcher::Subject;
    static int hits(const QList<SharedPattern> &lExpressions, const Subject &text);

    bool m_bModePassThrough = true;
    bool m_bModeWireAnd = false;
    QList<SharedPattern> m_lExpressions;
    QList<SharedPattern> m_lInternalExpressions;
};
