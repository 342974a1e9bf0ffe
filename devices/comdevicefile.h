#pragma once

#include "devices/comdevice.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

class QFileSystemWatcher;
class QTimer;

// Replays a file of recorded messages as received messages (paced by the recorded
// time stamps, by a fixed period, or step by step) and records the messages sent to
// the device into such a file (layout in core/messagerecord.h). A generic layout of
// one message per line is read through configured expressions.
//
// Threads: lives in its worker thread like every back-end; the replay timer and the
// state slots run there. slotSendMessage is called from the GUI thread and hands the
// record over to the worker thread, which alone reads and writes the file.
class ComDeviceFile : public ComDevice
{
    Q_OBJECT
public:
    enum StartMode { StartUnset = 0, StartImmediately = 1, StartRetarding = 2 };
    enum SendMode { SendUnset = 0, SendRealTime = 1, SendSingleStep = 2, SendConstTime = 3,
                    SendMultiplied = 4 };

    ComDeviceFile(ComThread *pThread, const QString &strSettingsFile, const QString &strKey);
    ~ComDeviceFile() override;

    void readSettings() override;
    bool open(QIODevice::OpenMode eOpenMode) override;
    void close() override;
    void read() override;
    qint64 write(QByteArray baData, QString strMetadata) override;

public Q_SLOTS:
    void slotClose() override;
    void slotStartDevice() override;
    void slotStopDevice() override;
    void slotStartSimulation() override;
    void slotStopSimulation() override;
    void slotStartRead(int iReadTimer) override;
    void slotStartRead() override;
    void slotStopRead() override;
    void slotTimerRead() override;
    void slotResumeInput() override;
    // Any thread: records the message (in the worker thread).
    void slotSendMessage(Message mMsg) override;
    bool writesFromQueue() const override { return false; }

private:
    // Parses the next record into m_mPending. False when there was nothing to store
    // (payload and metadata both empty). *pbBreak tells whether a raw line hit the
    // break expression.
    bool parseNext(bool *pbBreak);
    void record(const Message &mMsg);
    // Opens strPath into pFile with the open(2) flags, never waiting for a peer;
    // false, with the reason, for anything but a regular file.
    bool openRegularFile(QFile *pFile, const QString &strPath, int iFlags);
    void rewind();
    bool recording() const;
    bool hasPendingPayload() const;
    void emitPending();
    // Replay timer: the first step after a start, and the step after a step. The
    // latter keeps to the recorded schedule, so timer latency does not add up.
    void startSteps(int iDelayMs);
    void continueSteps(int iPeriodMs);
    // At the end of the file the replay sleeps until the file grows (a
    // notice of the file system; a look once a second where none can be had).
    void waitForMore();
    void slotFileChanged();
    // A state change asked for while the replay sleeps takes effect now.
    void wakeFromWait();

    QFile m_fileRead;
    QFile m_fileWrite;
    Message m_mPending;
    bool m_bIsNorvexFile = false;
    QRegularExpression m_regExpTimeStamp;
    QRegularExpression m_regExpPayload;
    QRegularExpression m_regExpMetadata;
    QRegularExpression m_regExpBreak;
    bool m_bStartWithSimulation = false;
    int m_eStartMode = StartUnset;
    int m_iRetardingTime = 0;
    bool m_bRepeat = false;
    int m_eSendMode = SendUnset;
    int m_iConstTimeValue = 0;
    double m_dMultiplier = 1.0;

    QTimer *m_pStepTimer = nullptr;
    QElapsedTimer m_clock;
    qint64 m_iNextStepDue = 0;
    bool m_bAtEnd = false;
    QFileSystemWatcher *m_pWatcher = nullptr;
    bool m_bWaitingForMore = false;
    // The replay waits for room in the queue to the GUI thread.
    bool m_bReplayHeld = false;
};
