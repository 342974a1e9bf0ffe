#pragma once

#include "e2eclock.h"

#include <QFile>
#include <QString>

// Counts the lines of a file that another process is writing, reading only what is
// new, and notes when the latest line was seen.
class FileFollower
{
public:
    explicit FileFollower(QString strPath)
        : m_file(std::move(strPath))
    {
    }
    qint64 lines()
    {
        if (!m_file.isOpen() && !m_file.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray ba = m_file.readAll();
        const qint64 iNew = ba.count('\n');
        if (iNew > 0) {
            m_iLines += iNew;
            m_lastLine.note();
        }
        return m_iLines;
    }
    // Seconds from iStartNs (steadyNs(), e.g. the first byte sent) to the
    // latest line seen; 0 before any line.
    double secondsSince(qint64 iStartNs) const { return m_lastLine.secondsSince(iStartNs); }

private:
    QFile m_file;
    qint64 m_iLines = 0;
    OutputClock m_lastLine;
};
