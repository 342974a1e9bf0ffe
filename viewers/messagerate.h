#pragma once

#include <QList>
#include <QtGlobal>

// Message rate of a log viewer: the messages counted since the last refresh,
// turned into messages per second at each refresh and kept for the last 90
// refreshes (oldest first). GUI thread.
class MessageRate
{
public:
    void count(qint64 iMessages = 1) { m_iMessageCount += iMessages; }
    qint64 pendingCount() const { return m_iMessageCount; }
    void resetCount() { m_iMessageCount = 0; }

    // Closes the interval that ends at iNow (milliseconds since the epoch):
    // returns its rate, keeps it in the history and resets the count. An interval
    // of no or negative length (the clock set back) gives the rate 0.
    qint64 actualize(qint64 iNow);
    // Keeps a rate 0 for each refresh interval that passed without a refresh
    // since the last one up to iNow (a window that sets no timer while idle);
    // the next interval then starts at iNow. Nothing before the first refresh.
    void skipIdle(qint64 iNow);

    const QList<qint32> &rates() const { return m_lRates; }
    void clearRates() { m_lRates.clear(); }
    // The largest kept rate, 0 without any.
    qint32 maxRate() const;
    // The newest kept rate, 0 without any.
    qint32 lastRate() const { return m_lRates.isEmpty() ? 0 : m_lRates.last(); }
    qint64 lastActualize() const { return m_iLastActualize; }

private:
    void keep(qint32 iRate);

    qint64 m_iMessageCount = 0;
    qint64 m_iLastActualize = 0;
    QList<qint32> m_lRates;
};
