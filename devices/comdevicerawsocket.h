#pragma once

#include "devices/comdevice.h"

class Pcap;

// Captures Ethernet frames on a network interface and injects frames into it
// through the packet-capture library: every captured frame is one message with
// the frame as byte payload, every written buffer is injected as one frame.
// Lives in the worker thread like every back-end; the capture handle is opened,
// read, written and closed there only.
class ComDeviceRawSocket : public ComDevice
{
    Q_OBJECT
public:
    ComDeviceRawSocket(ComThread *pThread, const QString &strSettingsFile, const QString &strKey);
    ~ComDeviceRawSocket() override;

    void readSettings() override;
    bool open(QIODevice::OpenMode eOpenMode) override;
    void close() override;
    void read() override;
    qint64 write(QByteArray baData, QString strMetadata) override;
    // A frame goes out whole or not at all.
    bool isStream() const override { return false; }
    // Frames that find the queue to the GUI thread full are dropped.
    bool holdsInput() const override { return false; }

    // Text of the notice shown when the capture library is not loaded.
    static QString libraryMissingText();

public Q_SLOTS:
    void slotClose() override;
    void slotStartDevice() override;
    void slotStopDevice() override;
    void slotStartSimulation() override;
    void slotStopSimulation() override;
    void slotStartRead(int iReadTimer) override;
    void slotStartRead() override;

private:
    QString m_strLibPcap;
    QString m_strFilterExpression;
    Pcap *m_pPcap = nullptr;
    // The library's drop count already reported.
    quint64 m_uReportedDrops = 0;
};
