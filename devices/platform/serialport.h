#pragma once

#include <QString>
#include <QtGlobal>

#include <atomic>

struct termios;

// Line settings of a serial port, read and written as one record.
struct SerialLineSettings
{
    enum Parity { PARITY_NONE = 0, PARITY_ODD = 1, PARITY_EVEN = 2, PARITY_MARK = 3, PARITY_SPACE = 4 };
    enum StopBits { STOPBITS_ONE = 0, STOPBITS_ONE_HALF = 1, STOPBITS_TWO = 2 };
    // What a modem control line (DTR, RTS) does while the port is open.
    enum LineControl { LINE_DISABLE = 0, LINE_ENABLE = 1, LINE_HANDSHAKE = 2 };

    quint32 uBaudRate = 9600;
    int iDataBits = 8;                      // 5 to 8
    Parity eParity = PARITY_NONE;
    StopBits eStopBits = STOPBITS_ONE;
    bool bOutxCtsFlow = false;              // output waits for CTS
    bool bOutxDsrFlow = false;              // output waits for DSR (not available here)
    bool bDsrSensitivity = false;           // input ignored without DSR (not available here)
    bool bOutX = false;                     // XON/XOFF on output
    bool bInX = false;                      // XON/XOFF on input
    LineControl eDtrControl = LINE_ENABLE;
    LineControl eRtsControl = LINE_ENABLE;
};

// Time-outs of reads and writes, in ms. A total time-out is multiplier x bytes
// + constant: the longest a read waits for its first byte, or a write for room
// on the line. A total of 0 does not wait: a read returns the bytes already
// received (possibly none), a write takes what the driver accepts now.
struct SerialTimeouts
{
    static constexpr quint32 MAX = 0xFFFFFFFFu;

    quint32 uReadInterval = 0;              // kept for callers; MAX = return what is there
    quint32 uReadTotalMultiplier = 0;
    quint32 uReadTotalConstant = 0;
    quint32 uWriteTotalMultiplier = 0;
    quint32 uWriteTotalConstant = 0;
};

// A serial port on POSIX termios: opened by path with exclusive access, raw,
// with line settings, time-outs, reads and writes that never block longer than
// their time-out, and cancellation of a waiting read or write.
// Failures leave an error number (enum Error) readable by lastError().
//
// Threads: one thread opens, configures, reads, writes and closes the port;
// cancel() may be called from any other thread while the object exists.
class SerialPort
{
public:
    enum Access { ACCESS_READ = 1, ACCESS_WRITE = 2, ACCESS_READWRITE = 3 };

    enum Error {
        ERROR_NONE = 0,
        ERROR_INVALID_FUNCTION = 1,         // not a serial port
        ERROR_FILE_NOT_FOUND = 2,
        ERROR_ACCESS_DENIED = 5,            // no permission, or already open
        ERROR_INVALID_HANDLE = 6,           // the port is not open
        ERROR_GEN_FAILURE = 31,             // the device failed (hung up, removed)
        ERROR_INVALID_PARAMETER = 87,       // a setting the line cannot take
        ERROR_INVALID_NAME = 123,
        ERROR_OPERATION_ABORTED = 995       // cancelled
    };

    SerialPort();
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens the port by path; a bare name ("ttyUSB0") is looked up in /dev.
    // The line is made raw (8N1 unless set otherwise); fails with
    // ERROR_ACCESS_DENIED while anyone holds the port open through this class.
    bool open(const QString& strName, int eAccess);
    void close();
    bool isOpen() const { return m_iFd >= 0; }
    int handle() const { return m_iFd; }
    QString systemPath() const { return m_strPath; }

    bool getLineSettings(SerialLineSettings* pSettings);
    bool setLineSettings(const SerialLineSettings& settings);
    bool setTimeouts(const SerialTimeouts& timeouts);
    SerialTimeouts timeouts() const { return m_sTimeouts; }

    // Both return the byte count (0 when nothing could be moved within the
    // time-out), or -1 on failure.
    qint64 read(char* pData, qint64 iMaxSize);
    qint64 write(const char* pData, qint64 iSize);

    // Makes a read or write that waits return at once with
    // ERROR_OPERATION_ABORTED. Any thread; does nothing when nothing waits.
    void cancel();

    int lastError() const { return m_iLastError; }
    // The system's reason for the last failure where it came from a system
    // call, else the text of lastError().
    QString lastErrorText() const;

    static QString errorText(int iError);
    static QString pathForName(const QString& strName);
    static bool isSupportedBaudRate(quint32 uBaudRate);
    static int errorFromErrno(int iErrno);

    // The termios translation of a settings record, usable without a port.
    // applyToTermios fails (false) for settings the line cannot take.
    static bool applyToTermios(const SerialLineSettings& settings, struct termios* pTermios);
    static void readFromTermios(const struct termios& t, SerialLineSettings* pSettings);

private:
    bool fail(int iError);
    bool failErrno(int iErrno);
    // Waits until the port is readable (bRead) or writable, for at most iMs
    // (negative: no limit). False on time-out, cancellation or failure.
    bool waitFor(bool bRead, qint64 iMs, bool* pbTimedOut);
    bool applyLineControl(const SerialLineSettings& settings);

    int m_iFd = -1;
    int m_iWakeFd = -1;
    QString m_strPath;
    SerialTimeouts m_sTimeouts;
    SerialLineSettings::LineControl m_eDtrControl = SerialLineSettings::LINE_ENABLE;
    SerialLineSettings::LineControl m_eRtsControl = SerialLineSettings::LINE_ENABLE;
    int m_iLastError = ERROR_NONE;
    int m_iLastErrno = 0;
    std::atomic<int> m_iWaiting{0};
    std::atomic<quint32> m_uCancelGeneration{0};
};
