#include "core/settings.h"

#include <QDebug>
#include <QFileInfo>

Settings::Settings(const QString &strFileName, QSettings::Format eFormat, QObject *pParent)
    : QSettings(strFileName, eFormat, pParent)
{
}

namespace {

QString numberedName(const QString &strBase, int n)
{
    return QStringLiteral("%1%2").arg(strBase).arg(n);
}

// First base + n (n from 1) that is not among the names, compared exactly.
QString firstUnusedName(const QStringList &lNames, const QString &strBase)
{
    int n = 1;
    while (lNames.contains(numberedName(strBase, n)))
        ++n;
    return numberedName(strBase, n);
}

// Names selected by "^" + prefix, in list order, each once.
QStringList selectWithPrefix(const QStringList &lNames, const QString &strPrefix)
{
    QStringList lResult;
    const QRegularExpression re(QLatin1Char('^') + strPrefix);
    if (!re.isValid())
        return lResult;
    for (const QString &strName : lNames) {
        if (re.match(strName).hasMatch() && !lResult.contains(strName))
            lResult.append(strName);
    }
    return lResult;
}

QStringList directKeys(Settings &settings, const QString &strGroup)
{
    settings.beginGroup(strGroup);
    QStringList lKeys = settings.childKeys();
    settings.endGroup();
    return lKeys;
}

} // namespace

QString getNextUnusedGroup(QString strSettingsFile, QString strGroupBase)
{
    Settings settings(strSettingsFile, QSettings::IniFormat);
    return firstUnusedName(settings.childGroups(), strGroupBase);
}

QString getNextUnusedKey(QString strSettingsFile, QString strGroup, QString strKeyBase)
{
    qDebug().noquote().nospace() << "getNextUnusedKey: strSettingsFile=" << strSettingsFile
                       << ", strGroup=" << strGroup << ", strKeyBase=" << strKeyBase;
    Settings settings(strSettingsFile, QSettings::IniFormat);
    const QStringList lKeys = directKeys(settings, strGroup);
    int n = 1;
    QString strCandidate = numberedName(strKeyBase, n);
    for (int i = 0; i < lKeys.size(); ++i) {
        qDebug().noquote().nospace() << "getNextUnusedKey: compare " << lKeys.at(i) << " and " << strCandidate;
        if (lKeys.at(i) == strCandidate) {
            strCandidate = numberedName(strKeyBase, ++n);
            i = -1;
        }
    }
    qDebug().noquote().nospace() << "getNextUnusedKey: " << strCandidate;
    return strCandidate;
}

QString getNextUnusedFileName(QString strBase, QString strSuffix, int iStart)
{
    int n = iStart;
    QString strCandidate = strBase + QString::number(n) + strSuffix;
    while (QFileInfo::exists(strCandidate))
        strCandidate = strBase + QString::number(++n) + strSuffix;
    return strCandidate;
}

QStringList getGroupEntries(QString strSettingsFile, QString strGroup)
{
    Settings settings(strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(strGroup);
    QStringList lEntries;
    const QStringList lKeys = settings.allKeys();
    for (const QString &strKey : lKeys)
        lEntries.append(QStringLiteral("%1=%2").arg(strKey, settings.value(strKey).toString()));
    settings.endGroup();
    return lEntries;
}

QStringList getGroupsWithPrefix(QString strSettingsFile, QString strPrefix)
{
    Settings settings(strSettingsFile, QSettings::IniFormat);
    return selectWithPrefix(settings.childGroups(), strPrefix);
}

QStringList getKeysWithPrefix(QString strSettingsFile, QString strGroup, QString strPrefix)
{
    Settings settings(strSettingsFile, QSettings::IniFormat);
    return selectWithPrefix(directKeys(settings, strGroup), strPrefix);
}

void removeKeysWithPrefix(QString strSettingsFile, QString strGroup, QString strPrefix)
{
    Settings settings(strSettingsFile, QSettings::IniFormat);
    const QStringList lKeys = selectWithPrefix(directKeys(settings, strGroup), strPrefix);
    settings.beginGroup(strGroup);
    for (const QString &strKey : lKeys)
        settings.remove(strKey);
    settings.endGroup();
}

QList<QVariant> getValuesOfKey(QString strSettingsFile, QStringList lGroups, QString strKey)
{
    Settings settings(strSettingsFile, QSettings::IniFormat);
    QList<QVariant> lValues;
    lValues.reserve(lGroups.size());
    for (const QString &strGroup : lGroups) {
        settings.beginGroup(strGroup);
        lValues.append(settings.value(strKey));
        settings.endGroup();
    }
    return lValues;
}

QRegularExpression createRegExp(const QString &strPattern)
{
    return QRegularExpression(strPattern);
}

QRegularExpression createRegExp(const QRegularExpression &regExp)
{
    return regExp;
}

QString joinCapturedTexts(const QRegularExpression &regExp, const QString &strSubject)
{
    if (!regExp.isValid())
        return QString();
    const QRegularExpressionMatch match = regExp.match(strSubject);
    if (!match.hasMatch())
        return QString();
    const int iLast = match.lastCapturedIndex();
    if (iLast <= 0)
        return match.captured(0);
    QString strJoined;
    for (int i = 1; i <= iLast; ++i)
        strJoined += match.captured(i);
    return strJoined;
}

QString stripTrailingDigits(QString strText)
{
    static const QRegularExpression reTrailingDigits(QStringLiteral("[0-9]*$"));
    return strText.remove(reTrailingDigits);
}
