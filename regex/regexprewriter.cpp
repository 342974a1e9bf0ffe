#include "regex/regexprewriter.h"

#include "regex/numberedkeys.h"
#include "regex/regexkeys.h"

#include <QHash>

void RegExpRewriter::appendPair(const QString &strExpression, const QString &strReplacement)
{
    m_lPairs.append({QRegularExpression(strExpression), strReplacement});
}

void RegExpRewriter::readSettings(const QString &strSettingsFile, const QString &strGroup)
{
    m_lPairs.clear();
    QHash<QString, QString> replacements;
    for (const NumberedValue &value : readNumberedValues(strSettingsFile, strGroup, RegexKeys::Replacement))
        replacements.insert(value.strSuffix, value.strValue);
    const QList<NumberedValue> lExpressions = readNumberedValues(strSettingsFile, strGroup, RegexKeys::Expression);
    for (const NumberedValue &value : lExpressions) {
        const auto it = replacements.constFind(value.strSuffix);
        if (it != replacements.constEnd())
            appendPair(value.strValue, it.value());
    }
    reportInvalidExpressions(strSettingsFile, strGroup, RegexKeys::Expression, lExpressions,
                             QStringLiteral("it replaces nothing"));
}

QString RegExpRewriter::apply(QString strText) const
{
    for (const Pair &pair : m_lPairs) {
        if (pair.reExpression.isValid())
            strText.replace(pair.reExpression, pair.strReplacement);
    }
    return strText;
}
