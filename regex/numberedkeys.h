#pragma once

#include "regex/regexpmatcher.h"

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QVariant>

class QSettings;
class Settings;

// One key of a numbered list ("Expression7"): the text after the prefix and its value.
struct NumberedValue
{
    QString strSuffix;
    QString strValue;
};

// A text value of an INI file; an unquoted value with commas, which the settings
// library reads as a list, is joined again.
QString settingsText(const QVariant &value);

// The keys sorted by the number that follows the prefix (Expression2 before
// Expression10); keys whose rest is not a plain number follow in text order.
QStringList sortNumberedKeys(QStringList lKeys, const QString &strPrefix);

// Every key of the group that begins with the prefix, in number order, with its text value.
QList<NumberedValue> readNumberedValues(const QString &strSettingsFile, const QString &strGroup,
                                        const QString &strPrefix);
// The same from the group the settings object has entered: one object serves
// several lists of a group.
QList<NumberedValue> readNumberedValues(const QSettings &settings, const QString &strPrefix);

// Writes the values as prefix1 .. prefixN into the group the settings object
// has entered and removes the group's other keys of the prefix and a number,
// so a shorter list leaves none of the old behind; other keys stay.
void writeNumberedValues(Settings &settings, const QString &strPrefix, const QStringList &lValues);

// Reports each expression of the list that does not compile ("<group>/<key>:
// invalid expression <pattern> (<error> at offset <n>), <strInstead>") with
// the project on the file. lExpressions: the values as the user of the list
// keeps them compiled, in the same order, so each is compiled only once.
void reportInvalidExpressions(const QString &strSettingsFile, const QString &strGroup, const QString &strPrefix,
                              const QList<NumberedValue> &lValues, const QList<QRegularExpression> &lExpressions,
                              const QString &strInstead);

// An expression as the filter and the editor keep it: the expression (its
// pattern text and compile error) and its matcher.
struct SharedPattern
{
    QRegularExpression re;
    RegExpMatcher matcher;
};

// The expression of a pattern, shared with every other user of the same
// pattern, so it is compiled once however many items use it.
SharedPattern sharedPattern(const QString &strPattern);
