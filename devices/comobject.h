#pragma once

#include "core/messagecollector.h"
#include "devices/workerobject.h"

#include <QString>

class ComThread;

// A project's handle on one device group: reads the group, owns (or shares) the
// worker thread running the back-end, gives the worker the framing of what the
// back-end receives (the worker frames it: one MessageCollector per stream of
// the device and user, a child's stdout and stderr apart), applies the
// send-side framing to what it sends, and forwards commands and start/stop
// requests to the worker.
//
// Threads: lives in the GUI thread. Framed messages arrive in batches through the
// worker's queue (ComThread::addReceiver); open and close block until the worker
// answered (or its hand-shake time-out passed).
class ComObject : public WorkerObjectBase
{
    Q_OBJECT
public:
    enum deviceType_e {
        DT_NONE = 0,
        DT_RS232 = 1,
        DT_CAN = 2,
        DT_AUDIO = 3,
        DT_FILE = 4,
        DT_PROCESS = 5,
        DT_PIPE = 6,
        DT_SOCKET = 7,
        DT_RAWSOCKET = 8,
        DT_USB = 9,
        DT_RESERVED = 10,
        DT_OPTOLYZERV2 = 11,
        DT_OPTOLYZERG2 = 12,
        DT_ZEMACANV1 = 13,
        DT_ZEMACANV2 = 14,
        DT_QUADREL = 15,
    };
    Q_ENUM(deviceType_e)

    // With a worker of its own.
    ComObject(QString strSettingsFile, QString strKey);
    // Sharing the worker of the communication object that opened the same device.
    ComObject(QString strSettingsFile, QString strKey, ComThread *pThread);
    ~ComObject() override;

    // "DeviceType" text to kind (case-sensitive; unknown texts give DT_NONE), and back.
    static deviceType_e deviceTypeFromText(const QString &strText);
    static QString deviceTypeText(int eDeviceType);

    bool readSettings();
    QString errorString() const override;
    Project *project() const override { return nullptr; }

    deviceType_e deviceType() const { return m_eDeviceType; }
    QString title() const { return m_strTitle; }
    QString deviceName() const { return m_strDevice; }
    QString key() const { return m_strKey; }
    ComThread *comThread() const { return m_pThread; }
    bool isOpened() const { return m_bOpened; }
    bool isSharedThread() const { return m_bSharedThread; }

    // The framing settings (the worker's framers get the same).
    const MessageCollector &framing() const { return m_framing; }
    bool lineMode() const { return framing().lineMode(); }
    bool binaryMode() const { return framing().binaryMode(); }
    // Characters that wait for their end in the worker's framers, of every stream.
    qsizetype pendingChars() const;

    bool open(QString strKey) override;
    void close() override;
    // What waits from an earlier run goes first; what came since the open stays.
    void startDevice() override;

public Q_SLOTS:
    void sendCommand(const Message &mMsg);
    // A batch of one into sendMessages.
    void sendMessage(const Message &mMsg);
    // With the send framing, in order, to the worker.
    void sendMessages(const MessageBatch &vMessages);
    // The message goes the way of what the back-end receives (framed in the worker).
    void receiveMessage(const Message &mMsg);

Q_SIGNALS:
    void signalVCommand(const Message &mMsg);
    // Each message of a batch, after the batch, for listeners besides the item.
    void signalVMessage(const Message &mMsg);
    // What one input gave, in one call: the road up to the item.
    void signalVMessages(const MessageBatch &vMessages);
    void signalVResponse(const Message &mMsg);

private:
    // Emits what one input gave on signalVMessages, then each message on
    // signalVMessage. Metadata that would make a script run a message as code
    // is prefixed (traced once per object): what comes from a device or a
    // replayed record never runs as code.
    void deliverMessages(MessageBatch &vMessages);
    // Metadata of a device's message that would run as code, made safe.
    QString outsideMetadataOf(const Message &mMsg);
    void attachThread(ComThread *pThread);
    // Gives up this object's share of the worker; the last user stops and deletes it.
    void releaseThread();
    // The worker is own and open: start, stop, read and pause requests go through.
    bool ownsOpenThread() const;
    WorkerThread *runThread() const override;

    QString m_strSettingsFile;
    QString m_strKey;
    deviceType_e m_eDeviceType = DT_NONE;
    QString m_strTitle;
    QString m_strDevice;
    ComThread *m_pThread = nullptr;
    bool m_bSharedThread = false;
    bool m_bOpened = false;
    QString m_strMetaDataReceive;
    QString m_strErrorString;
    // Why the group's settings give no device (no or an unknown device type,
    // no device name); an open fails with it.
    QString m_strSettingsError;
    bool m_bScriptMetadataTraced = false;
    // The send delimiter as wire bytes, for the delimiter text it was made of;
    // whole: it holds no half of a surrogate pair, so its bytes follow any text.
    QString m_strSuffixOf;
    QByteArray m_baSuffix;
    bool m_bSuffixWhole = false;
    // Lines go out with the send delimiter after them.
    bool sendsLines() const;
    // The delimiter's bytes for the worker to append, or null when they may
    // not follow any text.
    const QByteArray *wireSuffix();
    MessageCollector m_framing;
    // This object's number among the users of its worker.
    int m_iUser = -1;
};
