/*
 * Reads and writes lists kept as numbered keys of one settings group, and compiles patterns.
 * Reading picks the group's keys by prefix, sorts them by number and turns the values into text;
 * gaps in the numbering are accepted. Writing numbers from 1 without gaps. sharedPattern() stands
 * apart from the settings functions and keeps a process-wide cache behind a mutex.
 */
#include "regex/numberedkeys.h"

#include "core/settings.h"

#include <QHash>
#include <QMutex>
#include <QRegularExpression>

#include <algorithm>

namespace {

// The number after the prefix, or -1 when the rest is not a plain decimal number.
qint64 keyNumber(const QString &strKey, const QString &strPrefix)
{
    const QStringView rest = QStringView(strKey).mid(strPrefix.size());
    // Up to nine digits count as a number, so 999999999 still does; a longer rest is sorted as
    // text.
    if (rest.isEmpty() || rest.size() > 9)
        return -1;
    // The digits are checked one by one because toLongLong() alone would also take a sign, as in
    // "-5".
    for (const QChar c : rest) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
    }
    return rest.toLongLong();
}

} // namespace

QString settingsText(const QVariant &value)
{
    // An unquoted a,b arrives as the list {a, b} and leaves as the text "a,b" again.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

QStringList sortNumberedKeys(QStringList lKeys, const QString &strPrefix)
{
    std::stable_sort(lKeys.begin(), lKeys.end(), [&strPrefix](const QString &a, const QString &b) {
        const qint64 na = keyNumber(a, strPrefix);
        const qint64 nb = keyNumber(b, strPrefix);
        // Equal numbers fall back to the text: Expression01 comes before Expression1, whatever
        // order the settings object lists them in.
        if (na >= 0 && nb >= 0)
            return na != nb ? na < nb : a < b;
        if (na >= 0 || nb >= 0)
            return na >= 0;
        return a < b;
    });
    return lKeys;
}

QList<NumberedValue> readNumberedValues(const QString &strSettingsFile, const QString &strGroup,
                                        const QString &strPrefix)
{
    // One settings object for the keys and their values: a project opens
    // thousands of these lists.
    Settings settings(strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(strGroup);
    return readNumberedValues(settings, strPrefix);
}

QList<NumberedValue> readNumberedValues(const QSettings &settings, const QString &strPrefix)
{
    // childKeys() gives the keys directly in the entered group, not those of groups nested in it.
    QStringList lKeys = settings.childKeys();
    lKeys.erase(std::remove_if(lKeys.begin(), lKeys.end(),
                               [&strPrefix](const QString &strKey) { return !strKey.startsWith(strPrefix); }),
                lKeys.end());
    lKeys = sortNumberedKeys(lKeys, strPrefix);
    QList<NumberedValue> lValues;
    lValues.reserve(lKeys.size());
    for (const QString &strKey : std::as_const(lKeys))
        lValues.append({strKey.mid(strPrefix.size()), settingsText(settings.value(strKey))});
    return lValues;
}

void writeNumberedValues(Settings &settings, const QString &strPrefix, const QStringList &lValues)
{
    const QStringList lKeys = settings.childKeys();
    for (const QString &strKey : lKeys) {
        if (!strKey.startsWith(strPrefix))
            continue;
        const qint64 n = keyNumber(strKey, strPrefix);
        // With two values, Expression3 goes because it is past the end, and Expression02 because
        // the loop below writes Expression2 and the old spelling would be read as a further entry.
        // ExpressionX has no number and stays.
        if (n >= 0 && (n < 1 || n > lValues.size() || strKey != strPrefix + QString::number(n)))
            settings.remove(strKey);
    }
    for (int i = 0; i < lValues.size(); ++i)
        settings.setValue(strPrefix + QString::number(i + 1), lValues.at(i));
}

void reportInvalidExpressions(const QString &strSettingsFile, const QString &strGroup, const QString &strPrefix,
                              const QList<NumberedValue> &lValues, const QList<QRegularExpression> &lExpressions,
                              const QString &strInstead)
{
    for (qsizetype i = 0; i < lValues.size(); ++i) {
        const NumberedValue &value = lValues.at(i);
        // The lists are paired by index; a value past the end of lExpressions is compiled here, so
        // a shorter or empty list works too.
        const QRegularExpression re = i < lExpressions.size() ? lExpressions.at(i) : QRegularExpression(value.strValue);
        if (re.isValid())
            continue;
        reportSettingsProblem(strSettingsFile,
                              QStringLiteral("%1/%2%3: invalid expression %4 (%5 at offset %6), %7")
                                  .arg(strGroup, strPrefix, value.strSuffix, value.strValue, re.errorString())
                                  .arg(re.patternErrorOffset())
                                  .arg(strInstead));
    }
}

// The lock is held from the lookup to the insertion, so two threads never touch the hash at once.
// Callers get a copy, which stays valid when the cache is cleared later.
SharedPattern sharedPattern(const QString &strPattern)
{
    static QMutex s_mutex;
    static QHash<QString, SharedPattern> s_hashExpressions;
    const QMutexLocker locker(&s_mutex);
    const auto it = s_hashExpressions.constFind(strPattern);
    if (it != s_hashExpressions.cend())
        return *it;
    // Bounded: a long session of edited projects starts afresh now and then.
    if (s_hashExpressions.size() >= 4096)
        s_hashExpressions.clear();
    const QRegularExpression re(strPattern);
    return *s_hashExpressions.insert(strPattern, SharedPattern{re, RegExpMatcher(re)});
}
