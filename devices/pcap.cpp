/*
 * Loads the packet-capture library at run time into a table of function pointers and runs live
 * capture and injection through that table. loadOptionalLibraries must have succeeded before open
 * can give a handle; the methods that need a handle load it from an atomic and return early while
 * it is null. Frames travel from a dispatch in read or drain through packetHandler to
 * signalDataReceived, within the calling thread. The list of device names is shared by the whole
 * application behind a mutex.
 */
#include "devices/pcap.h"
#include "devices/deviceslog.h"

#include <pcap/pcap.h>

#include <QDateTime>
#include <QDebug>
#include <QLibrary>
#include <QMutex>

namespace {

// Names that stand for the system's packet-capture library, and its file names here.
const char *const SystemNames[] = {"wpcap", "npcap", "pcap", "libpcap"};
// Tried in this order; the first one that loads is kept.
const char *const SystemFiles[] = {"libpcap.so.0.8", "libpcap.so.1", "libpcap.so"};

const char PermissionHint[] = "\nIn case of of permission problems on Linux,\n"
                              "try this: sudo setcap cap_net_raw,cap_net_admin=ep ./Norvex";

// decltype takes each signature from the pcap header without referring to the function, so nothing
// has to be linked. A null member means the symbol was not found; the optional ones need a test
// before each call.
struct EntryPoints
{
    decltype(&pcap_findalldevs) findalldevs = nullptr;
    decltype(&pcap_freealldevs) freealldevs = nullptr;
    char *(*lookupdev)(char *) = nullptr;   // only has to be present
    decltype(&pcap_open_live) open_live = nullptr;
    decltype(&pcap_lookupnet) lookupnet = nullptr;
    decltype(&pcap_compile) compile = nullptr;
    decltype(&pcap_setfilter) setfilter = nullptr;
    decltype(&pcap_loop) loop = nullptr;
    decltype(&pcap_dispatch) dispatch = nullptr;
    decltype(&pcap_breakloop) breakloop = nullptr;
    decltype(&pcap_close) close = nullptr;
    decltype(&pcap_sendpacket) sendpacket = nullptr;
    decltype(&pcap_inject) inject = nullptr;
    decltype(&pcap_freecode) freecode = nullptr;   // optional
    decltype(&pcap_geterr) geterr = nullptr;       // optional
    decltype(&pcap_setnonblock) setnonblock = nullptr;   // optional
    decltype(&pcap_get_selectable_fd) get_selectable_fd = nullptr; // optional
    decltype(&pcap_stats) stats = nullptr; // optional
};

// The mutex guards lDevices alone; the table is written by loadOptionalLibraries and only read
// elsewhere.
struct Library
{
    QLibrary library;
    QString strFileName = QStringLiteral("wpcap");
    std::atomic<bool> bLoaded{false};
    EntryPoints fp;
    QMutex mutexDevices;
    QStringList lDevices;
};

Library &lib()
{
    static Library *pLibrary = new Library;   // lives until exit, like the library it holds
    return *pLibrary;
}

const EntryPoints &fp()
{
    return lib().fp;
}

// The files to try for a configured name: a path is taken as it stands; a bare
// name of the capture library maps to this system's file names.
QStringList candidateFiles(const QString &strName)
{
    if (strName.contains(QLatin1Char('/')))
        return {strName};
    // For example "WPCAP.DLL" becomes "wpcap", matches the first system name and yields the three
    // libpcap files.
    QString strBase = strName.toLower();
    if (strBase.endsWith(QLatin1String(".dll")))
        strBase.chop(4);
    for (const char *pcName : SystemNames) {
        if (strBase == QLatin1String(pcName)) {
            QStringList lFiles;
            for (const char *pcFile : SystemFiles)
                lFiles << QString::fromLatin1(pcFile);
            return lFiles;
        }
    }
    // An unknown name goes back as it was given, with its case and any ".dll", not in the
    // shortened form used for comparing.
    return {strName};
}

// The library keeps the reason of a failure on a handle with the handle.
QString handleError(pcap_t *pHandle)
{
    // Without the optional geterr the reason is simply empty.
    return fp().geterr ? QString::fromLocal8Bit(fp().geterr(pHandle)) : QString();
}

// T is deduced from the table member, so the untyped address is cast to exactly the type that
// member is called with.
template <typename T>
bool resolve(T &pFunction, const char *pcName)
{
    pFunction = reinterpret_cast<T>(lib().library.resolve(pcName));
    return pFunction != nullptr;
}

} // namespace

void loadOptionalLibraries()
{
    Library &l = lib();
    // A second call starts afresh with the current name.
    l.bLoaded = false;
    // The pointers lead into the loaded file, so they are cleared before it is unloaded. No handle
    // may be open by now: the functions that serve it go away here.
    l.fp = EntryPoints();
    if (l.library.isLoaded())
        l.library.unload();

    qCDebug(lcDevices).noquote() << "loadOptionalLibraries: try to load libpcap:" << l.strFileName;
    bool bLoaded = false;
    for (const QString &strFile : candidateFiles(l.strFileName)) {
        l.library.setFileName(strFile);
        if (l.library.load()) {
            bLoaded = true;
            break;
        }
        qCDebug(lcDevices).noquote() << "loadOptionalLibraries:" << l.library.errorString();
    }
    if (!bLoaded) {
        qCDebug(lcDevices).noquote() << "loadOptionalLibraries: failed to load" << l.strFileName;
        return;
    }

    EntryPoints &e = l.fp;
    // &= does not short-circuit, so every symbol is still looked up after one was missing.
    bool bAll = true;
    bAll &= resolve(e.findalldevs, "pcap_findalldevs");
    bAll &= resolve(e.freealldevs, "pcap_freealldevs");
    bAll &= resolve(e.lookupdev, "pcap_lookupdev");
    bAll &= resolve(e.open_live, "pcap_open_live");
    bAll &= resolve(e.lookupnet, "pcap_lookupnet");
    bAll &= resolve(e.compile, "pcap_compile");
    bAll &= resolve(e.setfilter, "pcap_setfilter");
    bAll &= resolve(e.loop, "pcap_loop");
    bAll &= resolve(e.dispatch, "pcap_dispatch");
    bAll &= resolve(e.breakloop, "pcap_breakloop");
    bAll &= resolve(e.close, "pcap_close");
    bAll &= resolve(e.sendpacket, "pcap_sendpacket");
    bAll &= resolve(e.inject, "pcap_inject");
    // From here on the results are ignored: these entries may stay null, and the callers test for
    // that.
    resolve(e.freecode, "pcap_freecode");
    resolve(e.geterr, "pcap_geterr");
    resolve(e.setnonblock, "pcap_setnonblock");
    resolve(e.get_selectable_fd, "pcap_get_selectable_fd");
    resolve(e.stats, "pcap_stats");
    // One missing symbol is enough to keep bLoaded false, and open and loadDevices then refuse
    // although the file itself was loaded.
    if (!bAll) {
        qCDebug(lcDevices).noquote() << "loadOptionalLibraries: error: libpcap symbols not loaded";
        return;
    }
    // Set last, so that a thread which reads true also sees the filled table.
    l.bLoaded = true;
    qCDebug(lcDevices).noquote() << "loadOptionalLibraries: libpcap successfully loaded";
}

QString getLibPcapFileName()
{
    return lib().strFileName;
}

// Only stores the name; it takes effect with the next loadOptionalLibraries.
void setLibPcapFileName(QString strFileName)
{
    lib().strFileName = strFileName;
}

bool isLibPcapLoaded()
{
    return lib().bLoaded;
}

QString getLibPcapLoadedPath()
{
    return isLibPcapLoaded() ? lib().library.fileName() : QString();
}

Pcap::Pcap(QString strDevice)
    : m_strDevice(std::move(strDevice))
{
}

Pcap::~Pcap()
{
    closeHandle();
}

void Pcap::closeHandle()
{
    // The exchange takes the handle out in one step, so a second call finds null and the handle is
    // closed once only.
    pcap_t *pHandle = m_pHandle.exchange(nullptr);
    if (pHandle && fp().close)
        fp().close(pHandle);
}

bool Pcap::loadDevices()
{
    if (!isLibPcapLoaded())
        return false;
    pcap_if_t *pDevices = nullptr;
    char acError[PCAP_ERRBUF_SIZE] = {0};
    // A failed enumeration keeps the previous list and still returns true, as false is reserved
    // for a library that is not loaded.
    if (fp().findalldevs(&pDevices, acError) != 0) {
        qCDebug(lcDevices).noquote() << "Pcap::loadDevices: pcap_findalldevs failed:" << acError;
        if (pDevices)
            fp().freealldevs(pDevices);
        return true;
    }
    QStringList lDevices;
    // The names are copied into a local list, so the library's own list can be freed and the lock
    // is held just for the assignment.
    for (pcap_if_t *p = pDevices; p; p = p->next) {
        qCDebug(lcDevices).noquote() << "Pcap::loadDevices: found:" << p->name << (p->description ? p->description : "");
        lDevices << QString::fromLocal8Bit(p->name);
    }
    if (pDevices)
        fp().freealldevs(pDevices);
    QMutexLocker lock(&lib().mutexDevices);
    lib().lDevices = lDevices;
    return true;
}

QStringList Pcap::getDevices()
{
    QMutexLocker lock(&lib().mutexDevices);
    return lib().lDevices;
}

// The new handle is kept in a local until its filter is in place, so a failed open leaves an
// earlier handle as it was.
bool Pcap::open(QString strDevice, QString strFilter, int iTimeout)
{
    if (!isLibPcapLoaded()) {
        m_strErrorString = QStringLiteral("libpcap is not loaded");
        return false;
    }
    const QByteArray baDevice = strDevice.toLatin1();
    char acError[PCAP_ERRBUF_SIZE] = {0};
    bpf_u_int32 uNet = 0;
    bpf_u_int32 uMask = 0;
    if (fp().lookupnet(baDevice.constData(), &uNet, &uMask, acError) != 0) {
        // An interface without an IPv4 address captures all the same; only a
        // filter that tests for broadcast addresses needs the netmask.
        qCDebug(lcDevices).noquote() << "Pcap::open: pcap_lookupnet failed" << acError;
        uMask = PCAP_NETMASK_UNKNOWN;
        acError[0] = 0;
    }

    // 512 is the most bytes kept of each frame, so a 1500-byte frame arrives cut to 512; the 1
    // asks for promiscuous mode.
    pcap_t *pHandle = fp().open_live(baDevice.constData(), 512, 1, iTimeout, acError);
    if (!pHandle) {
        qCDebug(lcDevices).noquote() << QStringLiteral("Pcap::open: pcap_open_live failed:\n%1").arg(QString::fromLocal8Bit(acError));
        // The hint is appended whatever the reason for the failure was.
        m_strErrorString = QString::fromLocal8Bit(acError) + QLatin1String(PermissionHint);
        return false;
    }

    if (!strFilter.isEmpty()) {
        struct bpf_program program;
        const QByteArray baFilter = strFilter.toLatin1();
        if (fp().compile(pHandle, &program, baFilter.constData(), 0, uMask) != 0) {
            // The error text belongs to the handle, so it has to be copied before the handle is
            // closed.
            const QString strError = handleError(pHandle);
            qCDebug(lcDevices).noquote() << QStringLiteral("Pcap::open: pcap_compile failed:\n%1").arg(strError);
            m_strErrorString = strError;
            fp().close(pHandle);
            return false;
        }
        const int r = fp().setfilter(pHandle, &program);
        // The handle no longer needs the compiled program once setfilter has returned, so it is
        // freed before the result is looked at, on success and failure alike.
        if (fp().freecode)
            fp().freecode(&program);
        if (r != 0) {
            qCDebug(lcDevices).noquote() << "Pcap::open: pcap_setfilter failed";
            m_strErrorString = handleError(pHandle);
            fp().close(pHandle);
            return false;
        }
    }

    // Only now does the earlier handle go, if there was one.
    closeHandle();
    m_pHandle = pHandle;
    m_strErrorString.clear();
    return true;
}

int Pcap::read(int iCount)
{
    pcap_t *pHandle = m_pHandle.load();
    if (!pHandle)
        return 0;
    // iCount bounds the frames of one call. On a blocking handle this may wait for a frame. A
    // break requested by close can show as -2, which is not logged as an error.
    if (fp().dispatch(pHandle, iCount, &Pcap::packetHandler, reinterpret_cast<unsigned char *>(this)) == -1)
        qCDebug(lcDevices).noquote() << "Pcap::read: error on pcap_dispatch";
    return 0;
}

int Pcap::drain()
{
    int nFrames = 0;
    // A non-blocking dispatch hands what the library holds and returns 0
    // once it is empty; the passes are bounded so that sends and a close
    // get their turn under a flood (the descriptor stays readable then).
    for (int iPass = 0; iPass < kDrainPasses; ++iPass) {
        // Loaded again for each pass, so the loop ends if the handle has gone since the last one.
        pcap_t *pHandle = m_pHandle.load();
        if (!pHandle)
            break;
        // A count of -1 asks for everything in the current buffer, not for an endless run.
        const int n = fp().dispatch(pHandle, -1, &Pcap::packetHandler, reinterpret_cast<unsigned char *>(this));
        if (n == -1)
            qCDebug(lcDevices).noquote() << "Pcap::drain: error on pcap_dispatch";
        // Ends on 0 (empty), -1 (error) and -2 (broken off by close). Passes that return 40, 25
        // and 0 make drain return 65.
        if (n <= 0)
            break;
        nFrames += n;
    }
    return nFrames;
}

int Pcap::selectableFd() const
{
    pcap_t *pHandle = m_pHandle.load();
    // && binds tighter than the conditional, so a missing handle and a missing entry point both
    // give -1.
    return pHandle && fp().get_selectable_fd ? fp().get_selectable_fd(pHandle) : -1;
}

// *puDropped is written only on success. Both counters are widened before they are added, so
// 4294967295 and 1 give 4294967296 instead of wrapping to 0.
bool Pcap::droppedFrames(quint64 *puDropped) const
{
    pcap_t *pHandle = m_pHandle.load();
    if (!pHandle || !fp().stats)
        return false;
    pcap_stat stat = {};
    if (fp().stats(pHandle, &stat) != 0)
        return false;
    *puDropped = quint64(stat.ps_drop) + quint64(stat.ps_ifdrop);
    return true;
}

// Static because the library calls it through a plain C function pointer; pUser is the Pcap that
// read or drain passed along.
void Pcap::packetHandler(unsigned char *pUser, const pcap_pkthdr *pHeader, const unsigned char *pData)
{
    if (!pHeader || !pData)
        return;
    Pcap *pPcap = reinterpret_cast<Pcap *>(pUser);
    // The library's buffer is valid only during this call, so the bytes are copied into the
    // QByteArray. caplen counts the bytes actually captured, which can be fewer than the frame had
    // on the wire. The time is that of the delivery here, not the header's capture time.
    Q_EMIT pPcap->signalDataReceived(
        Message(QString(), QString(), QDateTime::currentDateTime(),
                QByteArray(reinterpret_cast<const char *>(pData), int(pHeader->caplen)), QString()));
}

qint64 Pcap::write(const char *data, qint64 size)
{
    pcap_t *pHandle = m_pHandle.load();
    if (!pHandle)
        return -1;
    // inject returns the number of bytes sent, which is handed on as the result.
    const int r = fp().inject(pHandle, data, size_t(size));
    if (r < 0) {
        qCDebug(lcDevices).noquote() << "Pcap::write: error on pcap_inject" << handleError(pHandle);
        return -1;
    }
    return r;
}

// The mode belongs to the current handle, so it has to be set again after every open. drain relies
// on it: on a blocking handle its last pass could wait for a frame.
bool Pcap::setNonBlocking(bool bNonBlocking)
{
    pcap_t *pHandle = m_pHandle.load();
    if (!pHandle || !fp().setnonblock)
        return false;
    char acError[PCAP_ERRBUF_SIZE] = {0};
    if (fp().setnonblock(pHandle, bNonBlocking ? 1 : 0, acError) != 0) {
        qCDebug(lcDevices).noquote() << "Pcap::setNonBlocking: pcap_setnonblock failed:" << acError;
        return false;
    }
    return true;
}

void Pcap::close()
{
    qCDebug(lcDevices).noquote() << "Pcap::close: fp_pcap_breakloop";
    pcap_t *pHandle = m_pHandle.load();
    // This only flags the handle for the dispatch loop. m_pHandle is left alone, so isOpen stays
    // true until closeHandle runs.
    if (pHandle && fp().breakloop)
        fp().breakloop(pHandle);
}
