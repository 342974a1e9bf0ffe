#pragma once

#include "devices/comdevice.h"

class Usb;

// A USB device reached by interrupt transfers: the one attached device that
// matches the configured vendor id, product id, minimum release and serial
// number. Every IN transfer arrives as one message; every written buffer goes
// out as one interrupt OUT transfer. The command with metadata "reconnect"
// reopens the device with the serial number in its text payload.
// Lives in the worker thread like every back-end; the Usb wrapper is made,
// polled and deleted there.
class ComDeviceUsb : public ComDevice
{
    Q_OBJECT
public:
    ComDeviceUsb(ComThread *pThread, const QString &strSettingsFile, const QString &strKey);
    ~ComDeviceUsb() override;

    void readSettings() override;
    bool open(QIODevice::OpenMode eOpenMode) override;
    void close() override;
    void read() override;
    qint64 write(QByteArray baData, QString strMetadata) override;
    // One buffer is one transfer.
    bool isStream() const override { return false; }
    // Frames that find the queue to the GUI thread full are dropped.
    bool holdsInput() const override { return false; }

public Q_SLOTS:
    void slotStartDevice() override;
    void slotStopDevice() override;
    void slotStartSimulation() override;
    void slotStopSimulation() override;
    void slotStartRead(int iReadTimer) override;
    void slotStartRead() override;
    void slotCommand(Message mMsg) override;

private:
    void makeWrapper();
    bool openWrapper();

    quint16 m_uVendorId = 0;
    quint16 m_uProductId = 0;
    quint16 m_uVersionNumber = 0;
    QString m_strSerialNumber;
    quint8 m_uConfiguration = 1;
    quint8 m_uInterface = 0;
    quint8 m_uReadEndpoint = 0x81;
    quint8 m_uWriteEndpoint = 0x02;
    // The values read that were no number of their range, named ("" none).
    QString m_strSettingsError;
    Usb *m_pUsb = nullptr;
};
