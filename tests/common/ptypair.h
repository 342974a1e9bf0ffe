#pragma once

#include "common/deadline.h"

#include <QByteArray>
#include <QString>

struct termios;
class QDeadlineTimer;

// A pseudo-terminal pair for tests: the slave path is handed to the code under
// test, the test plays the peer on the master side (non-blocking, raw).
class PtyPair
{
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool isValid() const { return m_iMaster >= 0; }
    QString slavePath() const { return m_strSlavePath; }
    int master() const { return m_iMaster; }

    // The pair keeps the slave open so that the line does not hang up while
    // the code under test closes and reopens it; these drop either side.
    void closeSlave();
    void closeMaster();

    // The line settings of the slave as the master sees them.
    bool attributes(struct termios* pTermios) const;
    // The output speed of those settings (a B... constant), 0 when unreadable.
    unsigned int speed() const;

    // Writes everything, waiting for room up to iTimeoutMs.
    bool writeAll(const QByteArray& baData, int iTimeoutMs = testDeadlineMs());
    // Writes what fits now; returns the count (0 when the line is full), -1 on failure.
    qint64 writeSome(const char* pData, qint64 iSize);
    // Reads until iSize bytes arrived or the time-out passed.
    QByteArray readExactly(qint64 iSize, int iTimeoutMs = testDeadlineMs());
    // Everything the master can read now.
    QByteArray readAvailable();

private:
    bool waitFor(short iEvents, const QDeadlineTimer& deadline);

    int m_iMaster = -1;
    int m_iSlave = -1;
    QString m_strSlavePath;
};
