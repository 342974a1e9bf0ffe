#pragma once

// A project file in a temporary directory, written from INI text, and what the
// code under test wrote into it.

#include "core/settings.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

class ProjectFile
{
public:
    explicit ProjectFile(const QByteArray &baIni)
    {
        m_strFile = m_dir.filePath(QStringLiteral("project.nvp"));
        QFile file(m_strFile);
        if (file.open(QIODevice::WriteOnly))
            file.write(baIni);
    }

    QString file() const { return m_strFile; }
    QString dirPath() const { return m_dir.path(); }

    // A value, or an invalid QVariant when the key is missing.
    QVariant value(const QString &strGroup, const QString &strKey) const
    {
        Settings settings(m_strFile, QSettings::IniFormat);
        settings.beginGroup(strGroup);
        return settings.contains(strKey) ? settings.value(strKey) : QVariant();
    }
    // The keys of a group, sorted.
    QStringList keys(const QString &strGroup) const
    {
        Settings settings(m_strFile, QSettings::IniFormat);
        settings.beginGroup(strGroup);
        QStringList l = settings.childKeys();
        l.sort();
        return l;
    }
    // "key=value" for each of the keys, in their order.
    QStringList written(const QString &strGroup, const QStringList &lKeys) const
    {
        QStringList l;
        for (const QString &strKey : lKeys)
            l.append(strKey + QLatin1Char('=') + value(strGroup, strKey).toString());
        return l;
    }
    QByteArray content() const
    {
        QFile file(m_strFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_dir;
    QString m_strFile;
};
