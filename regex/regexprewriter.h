#pragma once

#include "regex/regexpmatcher.h"

#include <QList>
#include <QRegularExpression>
#include <QString>

// The ordered search and replace of an editor item: each expression, compiled once,
// replaces all its matches in the result of the pair before it.
class RegExpRewriter
{
public:
    struct Pair
    {
        QRegularExpression reExpression;
        QString strReplacement;
        // The same expression as the engine's code: it replaces.
        RegExpMatcher matcher;
    };

    void clear() { m_lPairs.clear(); }
    void appendPair(const QString &strExpression, const QString &strReplacement);
    int count() const { return int(m_lPairs.size()); }
    const QList<Pair> &pairs() const { return m_lPairs; }

    // Reads the "Expression" and "Replacement" keys of the group in number order;
    // an expression is paired with the replacement of the same number, a key
    // without its partner is left out. Number order (1, 2, ..., 9, 10) is the
    // order the dialog shows and writes; the settings library lists the keys as
    // text (1, 10, 11, 2), which would apply row 10 before row 2.
    void readSettings(const QString &strSettingsFile, const QString &strGroup);

    // The text with every pair applied in order; "\1" .. "\99" in a replacement
    // stand for captured texts. An expression that does not compile changes nothing.
    QString apply(QString strText) const;

private:
    QList<Pair> m_lPairs;
};
