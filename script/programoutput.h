#pragma once

#include <QByteArray>
#include <QString>

// What a program run to its end (processExecute) writes to one of its
// channels, kept for its trace: the first CapBytes bytes, the rest only
// counted, so a program that writes without end costs bounded memory.
class ProgramOutput
{
public:
    // One trace message of 1 MiB: some 13,000 lines of 80 characters, more
    // than anyone reads in a trace (the viewers show the first 2048 characters
    // of a line); decoding, joining and handing on that much takes
    // milliseconds, and the two channels kept cost a few MB at most.
    static constexpr qint64 CapBytes = qint64(1) << 20;

    void append(const QByteArray &baBytes);
    // Every byte written, kept or not.
    qint64 size() const { return m_iWritten; }
    // The output decoded as UTF-8 without its one trailing line end; past
    // the cap, the bytes kept up to a whole character and a line noting how
    // many bytes were left out.
    QString text() const;

private:
    QByteArray m_baKept;
    qint64 m_iWritten = 0;
};
