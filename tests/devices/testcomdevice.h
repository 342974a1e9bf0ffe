#pragma once

#include "devices/comdevice.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QSemaphore>

#include <atomic>

// A back-end for tests of the base and of the worker thread: it records every call,
// accepts at most a configured number of bytes per write (partial writes), can
// refuse writes, and can be made to block the worker thread until released.
// Made in the worker thread by the factory hook; configured from the test thread.
class TestComDevice : public ComDevice
{
    Q_OBJECT
public:
    TestComDevice(ComThread *pThread, const QString &strSettingsFile, const QString &strKey);
    ~TestComDevice() override;

    // Installs (or, with bInstall false, removes) the factory hook for the kind.
    static void install(int eDeviceType, bool bInstall = true);
    static std::atomic<int> s_nDestroyed;

    void readSettings() override;
    bool open(QIODevice::OpenMode eOpenMode) override;
    void close() override;
    void read() override;
    qint64 write(QByteArray baData, QString strMetadata) override;
    bool isStream() const override { return m_bStream; }
    qint64 writeBacklog() const override { return m_iBacklog; }

    // Test thread: configuration.
    std::atomic<int> m_iAcceptPerWrite{-1};   // -1: everything
    std::atomic<int> m_nRefuseWrites{0};      // the next n writes take nothing
    std::atomic<bool> m_bStream{true};
    std::atomic<bool> m_bFailOpen{false};
    std::atomic<bool> m_bBlockOpen{false};
    void setReadTimer(int iMs);
    // Bytes the device says it still holds; writtenDown() lowers them as a
    // stream's notice of bytes written would.
    std::atomic<qint64> m_iBacklog{0};
    void writtenDown(qint64 iBacklog);

    // Blocks the worker thread (queued call) until unblock().
    Q_INVOKABLE void block();
    void unblock();
    // Worker thread is blocked in block() or open().
    std::atomic<bool> m_bBlocked{false};

    struct Write
    {
        QByteArray baOffered;
        qint64 nTaken;
        QString strMetadata;
        int iDrain;
    };
    QList<Write> writes() const;
    QByteArray written() const;
    std::atomic<int> m_nOpens{0};
    std::atomic<int> m_nCloses{0};
    std::atomic<int> m_nReads{0};
    std::atomic<int> m_nDrains{0};

public Q_SLOTS:
    void slotSendMessages() override;

private:
    mutable QMutex m_mutex;
    QList<Write> m_lWrites;
    QSemaphore m_semUnblock;
};
