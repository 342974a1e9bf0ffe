#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Lines into a file (or /dev/null) as UTF-8, each ended by a line feed, one write
// per 64 KiB: what a program printing lines into a file does.
class LineFile
{
public:
    explicit LineFile(const QString &strFile)
        : m_file(strFile)
    {
        m_file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    }
    ~LineFile() { flush(); }
    LineFile(const LineFile &) = delete;
    LineFile &operator=(const LineFile &) = delete;

    void write(const QString &strLine)
    {
        m_baBuffer += strLine.toUtf8();
        m_baBuffer += '\n';
        if (m_baBuffer.size() >= (1 << 16))
            flush();
    }
    void flush()
    {
        m_file.write(m_baBuffer);
        m_baBuffer.clear();
        m_file.flush();
    }

private:
    QFile m_file;
    QByteArray m_baBuffer;
};
