/*
 * Loads numbered pairs of expression and replacement from a settings group and runs texts through
 * them. Each pair works on the result of the one before, so list order matters: with a to b and
 * then b to c, the text "a" ends as "c".
 */
#include "regex/regexprewriter.h"

#include "core/settings.h"
#include "regex/numberedkeys.h"
#include "regex/regexkeys.h"

#include <QHash>

void RegExpRewriter::appendPair(const QString &strExpression, const QString &strReplacement)
{
    const QRegularExpression re(strExpression);
    m_lPairs.append({re, strReplacement, RegExpMatcher(re)});
}

void RegExpRewriter::readSettings(const QString &strSettingsFile, const QString &strGroup)
{
    m_lPairs.clear();
    // Replacements are keyed by the number suffix of their key, so each expression finds its
    // partner by lookup and the expressions alone set the order.
    QHash<QString, QString> replacements;
    QList<NumberedValue> lValues;
    {
        Settings settings(strSettingsFile, QSettings::IniFormat);
        settings.beginGroup(strGroup);
        for (const NumberedValue &value : readNumberedValues(settings, RegexKeys::Replacement))
            replacements.insert(value.strSuffix, value.strValue);
        lValues = readNumberedValues(settings, RegexKeys::Expression);
        settings.endGroup();
    }
    QList<QRegularExpression> lExpressions;
    lExpressions.reserve(lValues.size());
    for (const NumberedValue &value : lValues) {
        const SharedPattern expression = sharedPattern(value.strValue);
        // Added even when no replacement is found: this list must stay index for index with
        // lValues for the report below.
        lExpressions.append(expression.re);
        const auto it = replacements.constFind(value.strSuffix);
        if (it != replacements.constEnd())
            m_lPairs.append({expression.re, it.value(), expression.matcher});
    }
    reportInvalidExpressions(strSettingsFile, strGroup, RegexKeys::Expression, lValues, lExpressions,
                             QStringLiteral("it replaces nothing"));
}

QString RegExpRewriter::apply(QString strText) const
{
    // The text QString::replace gives; an expression that does not compile
    // matches nothing, and a text without a match stays the same text.
    for (const Pair &pair : m_lPairs)
        pair.matcher.replaceAll(strText, pair.strReplacement);
    return strText;
}
