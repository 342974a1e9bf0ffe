#include "regex/regexprewriter.h"

#include "core/settings.h"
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
        lExpressions.append(sharedExpression(value.strValue));
        const auto it = replacements.constFind(value.strSuffix);
        if (it != replacements.constEnd())
            m_lPairs.append({lExpressions.last(), it.value()});
    }
    reportInvalidExpressions(strSettingsFile, strGroup, RegexKeys::Expression, lValues, lExpressions,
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
