#pragma once

#include "devices/comdevice.h"

#include <QTimer>

class QCanBusDevice;

// One CAN interface reached through Qt's CAN bus plug-ins ("DeviceName" is
// "/" plug-in "/" interface). Received frames become messages, each queued message
// one frame (layout in devices/canframecodec.h).
//
// Threads: lives in its worker thread like every back-end; the bus device is made
// and used there. From the GUI thread only the base's thread-safe calls arrive.
// An interface that connects in the background leaves the open's hand-shake
// unanswered until its state is known (or kConnectTimeoutMs passed): the
// worker's event loop runs on meanwhile, no loop is nested in the open.
class ComDeviceCan : public ComDevice
{
    Q_OBJECT
public:
    ComDeviceCan(ComThread *pThread, const QString &strSettingsFile, const QString &strKey);
    ~ComDeviceCan() override;

    void readSettings() override;
    bool open(QIODevice::OpenMode eOpenMode) override;
    void close() override;
    void read() override;
    // One frame per call: returns the bytes consumed (5 + dlc), 0 when nothing was sent.
    qint64 write(QByteArray baData, QString strMetadata) override;
    bool isStream() const override { return false; }
    // Frames that find the queue to the GUI thread full are dropped.
    bool holdsInput() const override { return false; }
    bool announcesInput() const override { return m_pDevice != nullptr; }

public Q_SLOTS:
    void slotOpen(QString strKey) override;
    void slotClose() override;
    void slotStartDevice() override;
    void slotStartRead(int iReadTimer) override;
    void slotStartRead() override;
    void slotCommand(Message mMsg) override;
    void slotSendMessages() override;

private:
    enum WriteOutcome { Sent, Malformed, InvalidFrame, DeviceFailed };
    WriteOutcome writeFrame(const QByteArray &baData, qint64 *piConsumed);
    // The open that waited for the interface ends: opened when it connected,
    // else failed with the reason; its hand-shake is answered.
    void finishOpen();
    // The interface did not connect: the reason set and traced, the bus device dropped.
    void failConnect();
    // The bus device goes (it may be the sender of the signal being handled).
    void dropDevice();

    quint32 m_uBaudRate = 500000;
    bool m_bLoopback = true;
    bool m_bCanFd = false;
    quint32 m_uDataBaudRate = 500000;
    QCanBusDevice *m_pDevice = nullptr;
    // Rounds in a row in which the bus refused the message at the head of the queue.
    int m_iFailedWrites = 0;
    // An open waits for the interface to connect, at most until the timer ends.
    bool m_bOpenPending = false;
    QTimer m_connectTimer;
    QMetaObject::Connection m_stateWatch;
};
