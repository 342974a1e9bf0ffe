/*
 * Writes a shell script that saves its arguments beside itself, and reads them back. The script
 * renames a finished part file into place, so once waitForRun() sees the record, lastArguments()
 * can read it whole.
 */
#include "common/recordingprogram.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

RecordingProgram::RecordingProgram(const QString &strDir, const QString &strName)
    : m_strProgram(strDir + QLatin1Char('/') + strName)
    , m_strRecord(m_strProgram + QStringLiteral(".args"))
{
    // A record left by an earlier recorder of the same name would make waitForRun() return at
    // once.
    QFile::remove(m_strRecord);
    QFile file(m_strProgram);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    // Each argument ends in a NUL byte; the record appears whole through a rename.
    const QByteArray baScript = "#!/bin/sh\n"
                                "record=\"$0.args\"\n"
                                "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$record.part\"\n"
                                "mv \"$record.part\" \"$record\"\n";
    m_bValid = file.write(baScript) == baScript.size();
    file.close();
    m_bValid = m_bValid && file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QStringList RecordingProgram::lastArguments() const
{
    QFile file(m_strRecord);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lArguments;
    const QList<QByteArray> lParts = file.readAll().split('\0');
    // The text after the last NUL is dropped: "a\0b\0" splits into "a", "b" and "", giving two
    // arguments. Empty arguments in between are kept.
    for (int i = 0; i + 1 < lParts.size(); ++i)
        lArguments.append(QString::fromLocal8Bit(lParts.at(i)));
    return lArguments;
}

bool RecordingProgram::waitForRun(int iTimeoutMs) const
{
    return QTest::qWaitFor([this] { return QFileInfo::exists(m_strRecord); }, iTimeoutMs);
}
