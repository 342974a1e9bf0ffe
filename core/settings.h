#pragma once

#include <QList>
#include <QRegularExpression>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

// A settings object on one INI file, made for one read or one write and never kept.
// Changes are written back when it is destroyed.
class Settings : public QSettings
{
public:
    Settings(const QString &strFileName, QSettings::Format eFormat, QObject *pParent = nullptr);
};

// Numbered names: base + n (n = 1, 2, ...), the first n not in use, gaps filled.
QString getNextUnusedGroup(QString strSettingsFile, QString strGroupBase);
QString getNextUnusedKey(QString strSettingsFile, QString strGroup, QString strKeyBase);
// base + n + suffix for n = iStart, iStart + 1, ... naming no existing file.
QString getNextUnusedFileName(QString strBase, QString strSuffix, int iStart);

// "key=value" for every key of the group (subgroup keys as subgroup/key).
QStringList getGroupEntries(QString strSettingsFile, QString strGroup);

// The prefix is a regular expression anchored at the start of the name.
QStringList getGroupsWithPrefix(QString strSettingsFile, QString strPrefix);
QStringList getKeysWithPrefix(QString strSettingsFile, QString strGroup, QString strPrefix);
void removeKeysWithPrefix(QString strSettingsFile, QString strGroup, QString strPrefix);

// One value per group, in the order given; null where the key is missing.
QList<QVariant> getValuesOfKey(QString strSettingsFile, QStringList lGroups, QString strKey);

QRegularExpression createRegExp(const QString &strPattern);
QRegularExpression createRegExp(const QRegularExpression &regExp);

// The whole match when the expression has no capture group that took part,
// otherwise the captured texts of groups 1..n concatenated; "" without a match.
QString joinCapturedTexts(const QRegularExpression &regExp, const QString &strSubject);

// The text without its trailing run of ASCII digits.
QString stripTrailingDigits(QString strText);
