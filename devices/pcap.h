#pragma once

#include "core/message.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>

struct pcap;
struct pcap_pkthdr;

// The packet-capture library is loaded at run time, once, by the name set with
// setLibPcapFileName ("wpcap" by default, which stands for this system's libpcap).
// Called on the GUI thread before any device worker exists.
void loadOptionalLibraries();
QString getLibPcapFileName();
void setLibPcapFileName(QString strFileName);
bool isLibPcapLoaded();
// The file the library was loaded from; empty while it is not loaded.
QString getLibPcapLoadedPath();

// Live capture and injection on one interface through the loaded library.
// Thread: belongs to the thread that opens it (the raw-socket back-end's worker
// thread); open, read, write, close and the packet handler run there, so
// signalDataReceived is emitted on it. breakLoop may be called from any thread.
class Pcap : public QObject
{
    Q_OBJECT

public:
    explicit Pcap(QString strDevice = QString());
    ~Pcap() override;

    // Refreshes the application-wide list of capture device names; false while
    // the library is not loaded. Called on the GUI thread.
    static bool loadDevices();
    static QStringList getDevices();

    bool open(QString strDevice, QString strFilter, int iTimeout);
    int read(int iCount);
    // Hands up every frame the library holds now (a non-blocking handle);
    // the count handed up.
    int drain();
    static constexpr int kDrainPasses = 64;
    // A descriptor that turns readable when frames wait; -1 when the library
    // gives none.
    int selectableFd() const;
    // Frames the kernel or the library dropped since the open; false when
    // the library cannot tell.
    bool droppedFrames(quint64 *puDropped) const;
    // A dispatch then returns at once when no frame is waiting, instead of
    // waiting for one (on Linux it may wait for ever on a quiet link, whatever
    // the read time-out). False when the library cannot do it.
    bool setNonBlocking(bool bNonBlocking);
    // Bytes the library sent, or -1 when the injection failed.
    qint64 write(const char *data, qint64 size);
    // Makes a running dispatch call, or the next one, return at once; the handle
    // stays open until the object is destroyed.
    void close();
    // Closes the capture handle; on the owning thread only.
    void release() { closeHandle(); }
    bool isOpen() const { return m_pHandle.load() != nullptr; }

    QString errorString() const { return m_strErrorString; }
    QString device() const { return m_strDevice; }

Q_SIGNALS:
    void signalDataReceived(Message mMsg);

private:
    static void packetHandler(unsigned char *pUser, const pcap_pkthdr *pHeader,
                              const unsigned char *pData);
    void closeHandle();

    QString m_strErrorString;
    QString m_strDevice;
    std::atomic<pcap *> m_pHandle{nullptr};
};
