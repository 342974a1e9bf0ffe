#pragma once

// A script host on a script file in a temporary project directory, with spies on its
// three message signals.

#include "script/script.h"

#include "common/messagespy.h"
#include "common/testmessages.h"
#include "core/settings.h"

#include <QDir>
#include <QFile>
#include <QJSEngine>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>

// Writes a text file (UTF-8), making its directory.
inline bool writeTextFile(const QString &strPath, const QString &strText)
{
    QDir().mkpath(QFileInfo(strPath).absolutePath());
    QFile file(strPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(strText.toUtf8()) >= 0;
}

// The text of a file of the test data folder.
inline QString testDataText(const QString &strName)
{
    QFile file(QStringLiteral(NORVEX_TEST_DATA "/") + strName);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

class ScriptFixture
{
public:
    static inline const QString Group = QStringLiteral("SimObject1");

    // A project file whose group names "main.js"; extra keys go into the group too.
    explicit ScriptFixture(const QVariantMap &extraKeys = {}, ConfigItem *pConfigItem = nullptr)
    {
        // The hosts' watchdog and program threads write trace lines too.
        serializeTestMessages();
        m_strProject = m_dir.filePath(QStringLiteral("project.nvp"));
        Settings settings(m_strProject, QSettings::IniFormat);
        settings.beginGroup(Group);
        settings.setValue(QStringLiteral("FileName"), QStringLiteral("main.js"));
        for (auto it = extraKeys.cbegin(); it != extraKeys.cend(); ++it)
            settings.setValue(it.key(), it.value());
        settings.endGroup();
        settings.sync();
        m_pScript = std::make_unique<Script>(nullptr, pConfigItem);
        m_pCommands = std::make_unique<QSignalSpy>(m_pScript.get(), &Script::command);
        m_pMessages = std::make_unique<QSignalSpy>(m_pScript.get(), &Script::message);
        m_pResponses = std::make_unique<QSignalSpy>(m_pScript.get(), &Script::response);
    }

    Script &script() const { return *m_pScript; }
    QString dir() const { return m_dir.path(); }
    QString path(const QString &strName) const { return m_dir.filePath(strName); }
    QString projectFile() const { return m_strProject; }

    // Writes main.js (or another file of the project directory).
    bool write(const QString &strText, const QString &strName = QStringLiteral("main.js")) const
    {
        return writeTextFile(path(strName), strText);
    }
    // Copies a file of the test data folder into the project directory.
    bool copyData(const QString &strDataName, const QString &strName = QStringLiteral("main.js")) const
    {
        const QString strText = testDataText(strDataName);
        return !strText.isNull() && write(strText, strName);
    }

    // readSettings and load, as an owner does.
    bool load(QObject *pObject = nullptr, const QString &strName = QString()) const
    {
        m_pScript->readSettings(m_strProject, Group, m_dir.path());
        return m_pScript->load(pObject, strName);
    }
    bool load(const QString &strText) const { return write(strText) && load(); }

    // A value of the running engine, read directly (not as a script entry).
    QJSValue value(const QString &strExpression) const { return m_pScript->engine()->evaluate(strExpression); }
    // Runs code as the program's own "script" message does.
    bool run(const QString &strCode) const
    {
        return m_pScript->processMessage(
            Message(QStringLiteral("test"), QString(), QDateTime::currentDateTime(), strCode, QStringLiteral("script")));
    }

    QSignalSpy &commands() const { return *m_pCommands; }
    QSignalSpy &messages() const { return *m_pMessages; }
    QSignalSpy &responses() const { return *m_pResponses; }
    // The payloads of the commands with this metadata.
    QStringList commandTexts(const QString &strMetadata) const
    {
        QStringList l;
        for (qsizetype i = 0; i < m_pCommands->size(); ++i) {
            const Message m = spiedMessage(*m_pCommands, i);
            if (m.m_strMetadata == strMetadata)
                l.append(m.m_strPayload);
        }
        return l;
    }
    QStringList traces() const { return commandTexts(QStringLiteral("trace")); }
    QStringList errorReports() const { return commandTexts(QStringLiteral("trace, donotcut")); }
    QStringList logs() const { return commandTexts(QStringLiteral("log")); }
    void clearSpies() const
    {
        m_pCommands->clear();
        m_pMessages->clear();
        m_pResponses->clear();
    }

private:
    QTemporaryDir m_dir;
    QString m_strProject;
    std::unique_ptr<Script> m_pScript;
    std::unique_ptr<QSignalSpy> m_pCommands;
    std::unique_ptr<QSignalSpy> m_pMessages;
    std::unique_ptr<QSignalSpy> m_pResponses;
};

// Joins the lines of a script text.
inline QString lines(std::initializer_list<const char *> lLines)
{
    QString str;
    for (const char *psz : lLines) {
        str += QString::fromUtf8(psz);
        str += QLatin1Char('\n');
    }
    return str;
}
