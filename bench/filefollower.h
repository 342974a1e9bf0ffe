#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QString>

// Counts the lines of a file that another process is writing, reading only what is
// new; seconds() runs from the first line seen.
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
        m_iLines += ba.count('\n');
        if (m_iLines > 0 && !m_timer.isValid())
            m_timer.start();
        return m_iLines;
    }
    double seconds() const { return m_timer.isValid() ? m_timer.nsecsElapsed() / 1e9 : 0.0; }

private:
    QFile m_file;
    qint64 m_iLines = 0;
    QElapsedTimer m_timer;
};
