#pragma once

#include "common/deadline.h"

#include <QString>
#include <QStringList>

// A small executable shell script in a directory of the caller's that records
// the arguments of every run, so tests can check what the program started
// (an external editor, a form designer) without starting the real one.
class RecordingProgram
{
public:
    // Writes <strDir>/<strName>; the record goes to <strDir>/<strName>.args.
    RecordingProgram(const QString &strDir, const QString &strName = QStringLiteral("recorder"));

    bool isValid() const { return m_bValid; }
    QString program() const { return m_strProgram; }

    // The arguments of the last run, empty before the first.
    QStringList lastArguments() const;
    // Waits until a run has been recorded (processes events meanwhile).
    bool waitForRun(int iTimeoutMs = testDeadlineMs()) const;

private:
    QString m_strProgram;
    QString m_strRecord;
    bool m_bValid = false;
};
