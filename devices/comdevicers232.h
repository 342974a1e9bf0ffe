#pragma once

#include "devices/comdevice.h"
#include "devices/platform/serialport.h"

// The back-end of a serial port: opens the port named by "DeviceName" with the
// line settings of the device group, hands up to 256 received bytes per read poll
// up as one message and writes what the base drains from the send queue.
// Knows one command of its own, "RS232_setBaudRate=".
//
// Reads and writes pass through readData and writeData on the port (the
// platform layer's SerialPort). Has no meta-object of its own; its slots are
// those of ComDevice.
//
// Threads: made by its ComThread in the worker thread and used only there, except
// for the base's entry points that other threads call (listed in devices/comdevice.h).
class ComDeviceRs232 : public ComDevice
{
public:
    // Baud-rate codes of the "BaudRate" texts; 0 for a text outside the table.
    enum BaudRate {
        BR_NONE = 0,
        BR_300 = 2, BR_600, BR_1200, BR_2400, BR_4800, BR_9600, BR_19200, BR_38400,
        BR_57600, BR_115200, BR_230400, BR_460800, BR_921600
    };
    enum DataBits { DB_NONE = 0, DB_7 = 1, DB_8 = 2 };
    enum Parity { PAR_NONE_SET = 0, PAR_EVEN = 1, PAR_ODD = 2, PAR_NONE = 3 };
    enum StopBits { SB_NONE = 0, SB_ONE = 1, SB_TWO = 3 };
    enum Handshake { HS_NONE = 0, HS_HARDWARE = 1, HS_SOFTWARE = 2 };

    ComDeviceRs232(ComThread* pThread, const QString& strSettingsFile, const QString& strKey);
    ~ComDeviceRs232() override;

    static int baudRateCode(const QString& strBaudRate);
    static quint32 baudRateOfCode(int eBaudRate);

    void readSettings() override;
    bool open(QIODevice::OpenMode eOpenMode) override;
    void close() override;
    void read() override;
    qint64 write(QByteArray baData, QString strMetadata) override;
    // The port is open for writing and has not hung up.
    bool hasPeer() const override;
    // The port is open for reading only.
    bool refusesSends() const override;
    // The line's output queue.
    qint64 unsentInKernel() const override { return unsentAt(m_fdDevice.handle()); }

    // slotOpen, slotStopDevice and the simulation slots are the base's.
    void slotClose() override;
    void slotStartDevice() override;
    void slotStartRead(int iReadTimer) override;
    void slotStartRead() override;
    void slotCommand(Message mMsg) override;

private:
    qint64 readData(char* pData, qint64 iMaxSize);
    qint64 writeData(const char* pData, qint64 iSize);
    // Closes the port again after a failed step of open, tracing the reason
    // and keeping it as the error text ("<port>: <reason>").
    bool failOpen(const QString &strReason);
    // A line key's text refused by open: "<strWhat> <text>", or "<strWhat>
    // (<key> is empty)".
    static QString refusedValue(const char *pszWhat, const QString &strKey, const QString &strText);
    // A read or write error is traced when it differs from the last one, so a
    // hung-up line does not flood the log at every poll.
    void traceIoError(const char* pszWhat, int* piLastError);
    // The line hung up (its other side closed, the adapter went): its
    // descriptor gives nothing any more.
    bool lineHungUp() const;
    void hangUp();
    // A poll of a hung-up line: the port is opened anew by its name, at
    // growing intervals (10 ms, doubling up to 1 s); once it opens, its
    // notices are followed again. Meanwhile the device has no peer.
    void retryHungUpLine();
    void traceOpen(const QString &strText) const;

    // What the port's name led to at an open: a pseudo-terminal never comes
    // back, so a name that leads to one again, unchanged, leads to another
    // program's terminal, which took the number; a link made anew (socat's
    // way) is a line that came back.
    struct LineName
    {
        bool bPseudoTerminal = false;
        bool bLink = false;
        quint64 uLinkInode = 0;
        qint64 iLinkChangedNs = 0;
        bool operator==(const LineName &other) const
        {
            return bPseudoTerminal == other.bPseudoTerminal && bLink == other.bLink
                && uLinkInode == other.uLinkInode && iLinkChangedNs == other.iLinkChangedNs;
        }
    };
    static LineName lineName(const QString &strDevice);

    int m_eBaudRate = BR_NONE;
    int m_eDataBits = DB_NONE;
    int m_eParity = PAR_NONE_SET;
    int m_eStopBits = SB_NONE;
    int m_eHandshake = HS_NONE;
    // The keys as written, for an open that refuses one.
    QString m_strOpenMode;
    QString m_strBaudRate;
    QString m_strDataBits;
    QString m_strParity;
    QString m_strStopBits;
    QString m_strHandshake;
    // The open port, and the mode it was opened with (0 while closed).
    SerialPort m_fdDevice;
    int m_ePortMode = 0;
    int m_iLastReadError = SerialPort::ERROR_NONE;
    int m_iLastWriteError = SerialPort::ERROR_NONE;
    bool m_bHungUp = false;
    // An open of a hung-up line is tried again and again: its traces are
    // left to retryHungUpLine, which writes a reason once.
    bool m_bRetrying = false;
    QString m_strRetryError;
    LineName m_nameOpened;
};
