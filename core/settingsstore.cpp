#include "core/settingsstore.h"
#include "core/corelog.h"

#include "core/initext.h"
#include "core/settings.h"
#include "core/settingsvariant.h"
#include "core/stoplook.h"
#include "core/thread.h"
#include "core/writeguard.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QPointF>
#include <QRectF>
#include <QSettings>
#include <QSizeF>
#include <QSysInfo>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <map>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A group the store adds to its copy and removes at once: the settings
// library then always holds a change, and so never reads its file again. It
// goes before the text, whose last line may be open (a quote, a backslash),
// and "[General]" after it leads to the text's top level.
const QString kSentinelGroup = QStringLiteral("%norvex-store");
const QByteArray kSentinelText = QByteArrayLiteral("[%25norvex-store]\nopen=1\n[General]\n");
const QByteArray kByteOrderMark = QByteArrayLiteral("\xef\xbb\xbf");
const QByteArray kVariantForm = QByteArrayLiteral("@Variant(");
// The keys of the sentinel group that hold the streams of "@Variant(" values.
const QByteArray kShadowKey = QByteArrayLiteral("variant");
// What the library reads in place of a value it is not let read.
const QByteArray kNotReadValue = QByteArrayLiteral("@Invalid()");
// How much of a value a report shows.
constexpr qsizetype kShownLength = 200;
// The longest value the settings library is let read: it reads one value at
// once, so a value far beyond any the program writes would keep an open from
// serving anything else (an end signal) for seconds.
constexpr qsizetype kLongestValue = 16 * 1024 * 1024;
// What a file is read in at an open, so an end signal is served between.
constexpr qint64 kReadPiece = 8 * 1024 * 1024;
// What is read of the settings library's lock: its program, name and machine.
constexpr qint64 kLockBytes = 4096;

QMutex g_registryMutex;
QHash<QString, SettingsStore *> g_hashByFile; // absolute file -> store
QHash<QString, SettingsStore *> g_hashByMemory; // memory path -> store
quint64 g_uCounter = 0;
// Values of the open stores whose "@Variant(...)" holds less than a whole value.
std::atomic<int> g_iCutShort{0};

QString absolutePath(const QString &strFile)
{
    return QFileInfo(strFile).absoluteFilePath();
}

// The store of a memory path or of a project file, or null; the registry locked.
SettingsStore *storeOn(const QString &strPath)
{
    SettingsStore *pStore = g_hashByMemory.value(strPath);
    return pStore ? pStore : g_hashByFile.value(absolutePath(strPath));
}

QString errnoText(int iErrno)
{
    return QString::fromLocal8Bit(std::strerror(iErrno));
}

bool processRuns(qint64 iPid)
{
    return iPid > 0 && (::kill(pid_t(iPid), 0) == 0 || errno == EPERM);
}

// Opens the folder pszName of iParent without following a link: -1 unless it
// is a folder of uid.
int openOwnFolder(int iParent, const char *pszName, uid_t uid)
{
    const int iFd = ::openat(iParent, pszName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (iFd < 0)
        return -1;
    struct stat st = {};
    if (::fstat(iFd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid) {
        ::close(iFd);
        return -1;
    }
    return iFd;
}

// Calls fn with the name of each entry of the open folder iFd but "." and
// "..", and closes iFd. False when the folder cannot be read.
template <typename Fn>
bool forEachName(int iFd, Fn fn)
{
    DIR *pDir = ::fdopendir(iFd);
    if (!pDir) {
        ::close(iFd);
        return false;
    }
    while (const dirent *pEntry = ::readdir(pDir)) {
        if (std::strcmp(pEntry->d_name, ".") != 0 && std::strcmp(pEntry->d_name, "..") != 0)
            fn(pEntry->d_name);
    }
    ::closedir(pDir);
    return true;
}

// Removes the folder pszName of iParent and what it holds, walking by
// descriptors: no link is followed (a link is removed as a name), no folder of
// another user is entered and nothing of another user is removed; such a thing
// stays, and so do the folders above it. True when the folder is gone.
bool removeOwnFolder(int iParent, const char *pszName, uid_t uid)
{
    const int iFd = openOwnFolder(iParent, pszName, uid);
    if (iFd < 0)
        return false;
    bool bEmptied = true;
    const bool bRead = forEachName(iFd, [&](const char *pszEntry) {
        struct stat st = {};
        const bool bOwn = ::fstatat(iFd, pszEntry, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_uid == uid;
        if (!bOwn || (S_ISDIR(st.st_mode) ? !removeOwnFolder(iFd, pszEntry, uid) : ::unlinkat(iFd, pszEntry, 0) != 0))
            bEmptied = false;
    });
    return bRead && bEmptied && ::unlinkat(iParent, pszName, AT_REMOVEDIR) == 0;
}

// Removes the folder strPath as removeOwnFolder() does, for this user.
bool removeOwnFolder(const QString &strPath)
{
    const QFileInfo info(strPath);
    const int iParent = ::open(QFile::encodeName(info.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (iParent < 0)
        return false;
    const bool bRemoved = removeOwnFolder(iParent, QFile::encodeName(info.fileName()).constData(), ::geteuid());
    ::close(iParent);
    return bRemoved;
}

// The template of this process's private directory; those of processes that
// ended without removing theirs go first, where this user owns them. "" without
// a temporary directory (a TMPDIR that names none gives an empty path, which
// would be the current one).
QString privateDirectoryTemplate()
{
    const QString strPrefix = QStringLiteral("norvex-store-");
    const QString strTemp = QDir::tempPath();
    if (strTemp.isEmpty())
        return QString();
    QDir temp(strTemp);
    const QStringList lOld = temp.entryList({strPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &strName : lOld) {
        bool bOk = false;
        const qint64 iPid = strName.mid(strPrefix.size()).section(QLatin1Char('-'), 0, 0).toLongLong(&bOk);
        if (bOk && !processRuns(iPid))
            removeOwnFolder(temp.filePath(strName));
    }
    return temp.filePath(strPrefix + QString::number(QCoreApplication::applicationPid()) + QStringLiteral("-XXXXXX"));
}

// A folder this process makes (mode 0700) and removes at its end as it
// removes those of ended processes.
class PrivateFolder
{
public:
    explicit PrivateFolder(const QString &strTemplate)
    {
        QByteArray baPath = QFile::encodeName(strTemplate);
        if (!strTemplate.isEmpty() && ::mkdtemp(baPath.data()))
            m_strPath = QFile::decodeName(baPath);
    }
    ~PrivateFolder()
    {
        if (!m_strPath.isEmpty())
            removeOwnFolder(m_strPath);
    }
    PrivateFolder(const PrivateFolder &) = delete;
    PrivateFolder &operator=(const PrivateFolder &) = delete;

    QString path() const { return m_strPath; }

private:
    QString m_strPath;
};

// The directory of this process for the stores' memory paths and the lines of
// their saves; removed when the program ends normally.
QString privateDirectory()
{
    static const PrivateFolder s_folder(privateDirectoryTemplate());
    return s_folder.path();
}

quint64 nextNumber()
{
    const QMutexLocker locker(&g_registryMutex);
    return ++g_uCounter;
}

bool isListType(int iType)
{
    return iType == QMetaType::QStringList || iType == QMetaType::QVariantList;
}

bool isNumberType(int iType)
{
    switch (iType) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

// How a value reads in a message.
QString shownValue(const QVariant &value, bool bExists)
{
    if (!bExists)
        return QStringLiteral("(none)");
    if (isListType(value.metaType().id()))
        return value.toStringList().join(QLatin1Char(','));
    if (value.canConvert<QString>())
        return value.toString();
    return QStringLiteral("<%1>").arg(QString::fromLatin1(value.metaType().name()));
}

// Whether the bytes are UTF-8 the way the decoder takes it (no overlong
// forms, no surrogates, nothing beyond U+10FFFF); false too once pLook stops.
bool isValidUtf8(QByteArrayView ba, StopLook *pLook = nullptr)
{
    const auto *p = reinterpret_cast<const uchar *>(ba.data());
    const auto *pEnd = p + ba.size();
    const auto *pLooked = p;
    const auto *pLookAt = pLook ? p + qMin<qsizetype>(pEnd - p, pLook->room()) : pEnd;
    while (p < pEnd) {
        if (p >= pLookAt) {
            if (pLook->after(p - pLooked))
                return false;
            pLooked = p;
            pLookAt = p + qMin<qsizetype>(pEnd - p, pLook->room());
        }
        // Plain ASCII eight bytes at a time.
        quint64 uWord = 0;
        if (pEnd - p >= 8 && (std::memcpy(&uWord, p, sizeof uWord), (uWord & 0x8080808080808080ULL) == 0)) {
            p += 8;
            continue;
        }
        const uchar c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int iFollow = 0;
        uchar uLow = 0x80;
        uchar uHigh = 0xbf;
        if (c >= 0xc2 && c <= 0xdf) {
            iFollow = 1;
        } else if (c >= 0xe0 && c <= 0xef) {
            iFollow = 2;
            uLow = c == 0xe0 ? 0xa0 : 0x80;
            uHigh = c == 0xed ? 0x9f : 0xbf;
        } else if (c >= 0xf0 && c <= 0xf4) {
            iFollow = 3;
            uLow = c == 0xf0 ? 0x90 : 0x80;
            uHigh = c == 0xf4 ? 0x8f : 0xbf;
        } else {
            return false;
        }
        if (pEnd - p <= iFollow || p[1] < uLow || p[1] > uHigh)
            return false;
        for (int i = 2; i <= iFollow; ++i) {
            if (p[i] < 0x80 || p[i] > 0xbf)
                return false;
        }
        p += iFollow + 1;
    }
    return true;
}

// Binary data: a NUL byte.
QString nulReason(const QByteArray &ba)
{
    const qsizetype iNul = ba.indexOf('\0');
    if (iNul >= 0)
        return QStringLiteral("it holds binary data (a NUL byte at offset %1)").arg(iNul);
    return QString();
}

// Binary data: more control characters than text has, in the lines that are
// neither a section nor a key (with no INI text to go by, in all of it). A
// key's value is kept as written and a save only adds, changes or drops
// keys, so what a save writes is judged as the file it came from was. ""
// also once pLook stops.
QString controlReason(const QByteArray &ba, const IniText *pIni, StopLook *pLook = nullptr)
{
    qsizetype iControl = 0;
    qsizetype iCounted = 0;
    const auto count = [&](qsizetype iFrom, qsizetype iTo) {
        while (iFrom < iTo) {
            const qsizetype iPiece = iFrom + qMin(iTo - iFrom, pLook ? pLook->room() : iTo - iFrom);
            for (qsizetype i = iFrom; i < iPiece; ++i) {
                const uchar u = uchar(ba.at(i));
                if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r' && u != '\f') || u == 0x7f)
                    ++iControl;
            }
            iCounted += iPiece - iFrom;
            if (pLook && pLook->after(iPiece - iFrom))
                return false;
            iFrom = iPiece;
        }
        return true;
    };
    qsizetype iPos = 0;
    if (pIni && pIni->error().isEmpty()) {
        for (const IniText::Entry &entry : pIni->entries()) {
            const qsizetype iStart = qBound(iPos, entry.iLineStart, ba.size());
            if (!count(iPos, iStart) || (pLook && pLook->after(StopLook::kItemWork)))
                return QString();
            iPos = qBound(iPos, entry.iLineEnd, ba.size());
        }
    }
    if (!count(iPos, ba.size()))
        return QString();
    if (iControl > 8 && iControl > iCounted / 100)
        return QStringLiteral("it holds binary data (%1 control characters)").arg(iControl);
    return QString();
}

// The group a key is written in: its first part ("" for a key at the top).
QString sectionOf(const QString &strKey)
{
    const qsizetype iSlash = strKey.indexOf(QLatin1Char('/'));
    return iSlash < 0 ? QString() : strKey.left(iSlash);
}

// What the section a key is written in puts before it.
QString prefixOf(const QString &strKey)
{
    const qsizetype iSlash = strKey.indexOf(QLatin1Char('/'));
    return iSlash < 0 ? QString() : strKey.left(iSlash + 1);
}

// A key the library lists but cannot look up: its value reads as none, and
// only reading the file gives it.
bool isUnreachableKey(const QString &strKey)
{
    return strKey != IniText::normalizedKey(strKey);
}

// Of the lines of one key, the one the settings library takes: it reads the
// sections of one name together, in the order of their names, the lines of
// each in the order of the file, and a later line wins.
const IniText::Entry *takenLine(const QList<const IniText::Entry *> &lEntries)
{
    return *std::max_element(lEntries.cbegin(), lEntries.cend(), [](const auto *a, const auto *b) {
        return a->strGroup < b->strGroup || (a->strGroup == b->strGroup && a->iStart < b->iStart);
    });
}

// How the library takes a key: the empty key ("=" at the top) only as "/".
QString libraryKey(const QString &strKey)
{
    return strKey.isEmpty() ? QStringLiteral("/") : strKey;
}

// Where the line of a key written in a section other than its own is found.
QString relativeLineKey(const QString &strKey, const QString &strPrefix)
{
    return strPrefix + QLatin1Char('\n') + strKey;
}

// One change of the text: [iFrom, iTo) replaced by baText.
struct Edit
{
    qsizetype iFrom;
    qsizetype iTo;
    QByteArray baText;
};

// Why an open ends at the program's end.
QString stoppedText(const QString &strFile)
{
    return QStringLiteral("%1 was not opened: %2.").arg(strFile, Thread::stopReason());
}

// bStoppable: an open, which gives way to the program's end.
QString readFile(const QString &strFile, QByteArray *pbaText, bool bStoppable = false)
{
    QFile file(strFile);
    if (QFileInfo(strFile).isDir())
        return QStringLiteral("%1 is a directory, not a project file.").arg(strFile);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("%1 cannot be read: %2.").arg(strFile, file.errorString());
    if (!bStoppable) {
        *pbaText = file.readAll();
    } else {
        // Into one buffer of the file's size (grown while the file grows).
        pbaText->resize(qsizetype(qMax<qint64>(file.size(), 0)));
        qsizetype iDone = 0;
        for (;;) {
            if (Thread::stopRequested()) {
                pbaText->clear();
                return stoppedText(strFile);
            }
            if (iDone == pbaText->size())
                pbaText->resize(iDone + qsizetype(kReadPiece));
            const qint64 iRead = file.read(pbaText->data() + iDone, qMin(kReadPiece, qint64(pbaText->size() - iDone)));
            if (iRead <= 0)
                break;
            iDone += qsizetype(iRead);
        }
        pbaText->resize(iDone);
    }
    if (file.error() != QFileDevice::NoError)
        return QStringLiteral("%1 cannot be read: %2.").arg(strFile, file.errorString());
    return QString();
}

// write() of the whole buffer at an offset; the reason of a failure in
// *pstrError. With pLook, in pieces that look for a stop: asked to end, false
// with the stop's reason.
bool writeAll(int iFd, const QByteArray &baContent, off_t iOffset, QString *pstrError, StopLook *pLook = nullptr)
{
    const char *p = baContent.constData();
    qsizetype iLeft = baContent.size();
    while (iLeft > 0) {
        const qsizetype iPiece = pLook ? qMin(iLeft, pLook->room()) : iLeft;
        const ssize_t iWritten = ::pwrite(iFd, p, size_t(iPiece), iOffset);
        if (iWritten < 0 && errno == EINTR)
            continue;
        if (iWritten <= 0) {
            *pstrError = errnoText(iWritten < 0 ? errno : ENOSPC);
            return false;
        }
        p += iWritten;
        iLeft -= iWritten;
        iOffset += iWritten;
        if (pLook && pLook->after(iWritten)) {
            *pstrError = Thread::stopReason();
            return false;
        }
    }
    return true;
}

// The file of a place as it is now, read without following a link.
QString readPlace(const WriteGuard::Place &place, QByteArray *pbaText)
{
    QFile file;
    const int iFd = ::openat(place.folder(), place.name().constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (iFd < 0 || !file.open(iFd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        const int iError = errno;
        if (iFd >= 0)
            ::close(iFd);
        return QStringLiteral("%1 cannot be read: %2.").arg(place.path(), errnoText(iError));
    }
    *pbaText = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return QStringLiteral("%1 cannot be read: %2.").arg(place.path(), file.errorString());
    return QString();
}

// A new file beside the file of place holding baContent, synced; its name in
// the place's folder in *pbaTemp. With pOld: owner, group and mode of that
// file, or false when the owner cannot be given (*pbOwner false then, the
// file removed). bPrivate: for its owner only. pLook: the write gives way to a
// stop (writeAll()), the file removed.
bool writeBeside(const WriteGuard::Place &place, const QByteArray &baContent, const struct stat *pOld, bool bPrivate,
                 QByteArray *pbaTemp, QString *pstrError, bool *pbOwner = nullptr, StopLook *pLook = nullptr)
{
    *pbaTemp = place.name()
        + QStringLiteral(".saving-%1-%2").arg(QCoreApplication::applicationPid()).arg(nextNumber()).toLatin1();
    // The text of an existing file is nobody else's to read until it has
    // that file's owner and mode. A new name: no link is followed.
    const int iFd = ::openat(place.folder(), pbaTemp->constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                             (bPrivate || pOld) ? 0600 : 0666);
    if (iFd < 0) {
        *pstrError = errnoText(errno);
        return false;
    }
    bool bOk = writeAll(iFd, baContent, 0, pstrError, pLook);
    if (bOk && pOld) {
        struct stat st
        {
        };
        // Owner first: a change of owner clears the set-id bits of the mode.
        if (::fstat(iFd, &st) != 0
            || ((st.st_uid != pOld->st_uid || st.st_gid != pOld->st_gid)
                && ::fchown(iFd, pOld->st_uid, pOld->st_gid) != 0)) {
            *pstrError = errnoText(errno);
            if (pbOwner)
                *pbOwner = false;
            bOk = false;
        } else if (::fchmod(iFd, pOld->st_mode & 07777) != 0) {
            *pstrError = errnoText(errno);
            bOk = false;
        }
    }
    if (bOk && ::fsync(iFd) != 0) {
        *pstrError = errnoText(errno);
        bOk = false;
    }
    if (::close(iFd) != 0 && bOk) {
        *pstrError = errnoText(errno);
        bOk = false;
    }
    if (!bOk)
        ::unlinkat(place.folder(), pbaTemp->constData(), 0);
    return bOk;
}

// Why an existing file may not be written over, or "" (writeAtomically()).
using FileJudge = std::function<QString(const struct stat &)>;

// Writes baContent over the file's own bytes (its inode, owner, mode and
// links stay), a copy of the old text beside it first; the copy goes once the
// new text is synced, and brings the old text back when the write fails or
// was cut short (removeLeftovers()). fnJudge, when given, judges the file on
// the descriptor it is written through.
bool writeInPlace(const WriteGuard::Place &place, const QByteArray &baContent, QString *pstrError,
                  StopLook *pLook = nullptr, const FileJudge &fnJudge = {})
{
    QByteArray baOld;
    const QString strReadError = readPlace(place, &baOld);
    if (!strReadError.isEmpty()) {
        *pstrError = strReadError;
        return false;
    }
    QByteArray baTemp;
    // The copy gets its name once whole: a copy under that name always is.
    // Only the copy gives way to a stop: once the file's own bytes change, the write ends whole.
    if (!writeBeside(place, baOld, nullptr, true, &baTemp, pstrError, nullptr, pLook))
        return false;
    QByteArray baCopy = baTemp;
    baCopy.replace(baCopy.lastIndexOf(".saving-"), 8, ".previous-");
    if (::renameat(place.folder(), baTemp.constData(), place.folder(), baCopy.constData()) != 0) {
        *pstrError = errnoText(errno);
        ::unlinkat(place.folder(), baTemp.constData(), 0);
        return false;
    }
    place.syncFolder();
    const int iFd = place.open(O_WRONLY, 0, pstrError);
    struct stat st = {};
    const QString strWhy = iFd < 0 || !fnJudge ? QString() : ::fstat(iFd, &st) != 0 ? errnoText(errno) : fnJudge(st);
    if (iFd < 0 || !strWhy.isEmpty()) {
        if (!strWhy.isEmpty()) {
            *pstrError = QStringLiteral("%1 refused: %2").arg(place.path(), strWhy);
            ::close(iFd);
        }
        ::unlinkat(place.folder(), baCopy.constData(), 0);
        return false;
    }
    // Room first, so a full disk stops the save before a byte changed.
    bool bOk = true;
    if (baContent.size() > baOld.size() && ::fallocate(iFd, FALLOC_FL_KEEP_SIZE, 0, off_t(baContent.size())) != 0
        && errno != EOPNOTSUPP && errno != ENOSYS) {
        *pstrError = errnoText(errno);
        bOk = false;
    } else {
        bOk = writeAll(iFd, baContent, 0, pstrError);
        if (bOk && ::ftruncate(iFd, off_t(baContent.size())) != 0) {
            *pstrError = errnoText(errno);
            bOk = false;
        }
        if (bOk && ::fsync(iFd) != 0) {
            *pstrError = errnoText(errno);
            bOk = false;
        }
        if (!bOk) {
            QString strIgnored;
            if (!writeAll(iFd, baOld, 0, &strIgnored) || ::ftruncate(iFd, off_t(baOld.size())) != 0
                || ::fsync(iFd) != 0) {
                // The copy stays for the next open to bring back.
                ::close(iFd);
                qCWarning(lcCore).noquote()
                    << QStringLiteral("SettingsStore: %1 could not be restored, its old text is in %2")
                           .arg(place.path(), QFileInfo(place.reachedPath()).dir().filePath(QFile::decodeName(baCopy)));
                return false;
            }
        }
    }
    ::close(iFd);
    ::unlinkat(place.folder(), baCopy.constData(), 0);
    return bOk;
}

// writeFileAtomically(), an existing file written over only when fnJudge
// (when given) finds nothing against it.
bool writeAtomically(const QString &strFile, const QByteArray &baContent, QString *pstrError,
                     const std::function<bool()> &fnStopped, const FileJudge &fnJudge)
{
    StopLook look(fnStopped);
    StopLook *pLook = fnStopped ? &look : nullptr;
    QString strError;
    bool bOk = false;
    // A link stays a link: its target is written, where it may be followed.
    const WriteGuard::Place place = WriteGuard::resolve(strFile, &strError);
    struct stat old
    {
    };
    const bool bExists =
        place.isValid() && ::fstatat(place.folder(), place.name().constData(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (place.isValid())
        strError = place.refusalOfFile();
    if (place.isValid() && strError.isEmpty() && bExists && fnJudge) {
        if (const QString strWhy = fnJudge(old); !strWhy.isEmpty())
            strError = QStringLiteral("%1 refused: %2").arg(strFile, strWhy);
    }
    if (!place.isValid() || !strError.isEmpty()) {
        // Refused, or its folder cannot be reached.
    } else if (bExists && old.st_nlink > 1) {
        // A new file would leave the other names with the old text.
        bOk = writeInPlace(place, baContent, &strError, pLook, fnJudge);
    } else {
        QByteArray baTemp;
        bool bOwner = true;
        bOk = writeBeside(place, baContent, bExists ? &old : nullptr, false, &baTemp, &strError, &bOwner, pLook);
        if (!bOk && !bOwner) {
            // The owner cannot be given to a new file (not root).
            bOk = writeInPlace(place, baContent, &strError, pLook, fnJudge);
        } else if (bOk) {
            // rename() replaces the file in one step: it is the old or the new, whole.
            bOk = ::renameat(place.folder(), baTemp.constData(), place.folder(), place.name().constData()) == 0;
            if (!bOk) {
                strError = errnoText(errno);
                ::unlinkat(place.folder(), baTemp.constData(), 0);
            } else {
                place.syncFolder();
            }
        }
    }
    if (!bOk && pstrError)
        *pstrError = strError;
    return bOk;
}

} // namespace

QString privateFilePath(const QString &strStem, const QString &strSuffix)
{
    const QString strDir = privateDirectory();
    if (strDir.isEmpty())
        return QString();
    return strDir + QLatin1Char('/') + strStem + QString::number(nextNumber()) + strSuffix;
}

bool writeFileAtomically(const QString &strFile, const QByteArray &baContent, QString *pstrError,
                         const std::function<bool()> &fnStopped)
{
    return writeAtomically(strFile, baContent, pstrError, fnStopped, {});
}

namespace {

// Why the entry st of a leftover's name is no leftover of a save of the file
// of uOwner, or "": a save leaves a regular file of its own, of the saving
// user, who is the file's owner or we ourselves (root saving another's file).
QString notOurLeftover(const struct stat &st, uid_t uOwner)
{
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("it is a link");
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("it is not a regular file");
    if (st.st_uid != uOwner && st.st_uid != ::geteuid())
        return QStringLiteral("it is a file of another user");
    if (st.st_nlink != 1)
        return QStringLiteral("it is a file with further hard links");
    return QString();
}

bool sameEntry(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The whole file open at iFd (left open); false with the reason in *pstrError.
bool readOpened(int iFd, QByteArray *pbaText, QString *pstrError)
{
    QFile file;
    if (file.open(iFd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        *pbaText = file.readAll();
    const bool bRead = file.isOpen() && file.error() == QFileDevice::NoError;
    if (!bRead)
        *pstrError = file.errorString();
    return bRead;
}

// Opens baName of place's folder for reading when it is a copy of a save of
// the file of uOwner (notOurLeftover): looked at as it stands, opened only as
// a regular file (no link followed, no device opened) and judged again on the
// descriptor, so that what is judged is what is read. The descriptor and the
// entry in *pst, or -1 with the reason in *pstrWhy.
int openOwnCopy(const WriteGuard::Place &place, const QByteArray &baName, uid_t uOwner, struct stat *pst,
                QString *pstrWhy)
{
    struct stat &st = *pst;
    if (::fstatat(place.folder(), baName.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        *pstrWhy = errnoText(errno);
        return -1;
    }
    *pstrWhy = notOurLeftover(st, uOwner);
    if (!pstrWhy->isEmpty())
        return -1;
    const struct stat looked = st;
    const int iFd = ::openat(place.folder(), baName.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (iFd < 0 || ::fstat(iFd, &st) != 0)
        *pstrWhy = errnoText(errno);
    else if (!sameEntry(st, looked))
        *pstrWhy = QStringLiteral("it was replaced while it was looked at");
    else
        *pstrWhy = notOurLeftover(st, uOwner);
    if (pstrWhy->isEmpty())
        return iFd;
    if (iFd >= 0)
        ::close(iFd);
    return -1;
}

// The names in the folder of place that start with one of the prefixes.
QList<QByteArray> namesIn(const WriteGuard::Place &place, const QList<QByteArray> &lPrefixes)
{
    QList<QByteArray> lNames;
    const int iFd = ::openat(place.folder(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (iFd < 0)
        return lNames;
    forEachName(iFd, [&](const char *pszName) {
        const QByteArray baName(pszName);
        if (std::any_of(lPrefixes.cbegin(), lPrefixes.cend(),
                        [&baName](const QByteArray &baPrefix) { return baName.startsWith(baPrefix); }))
            lNames.append(baName);
    });
    return lNames;
}

// The settings library's lock beside the file, left by a program that ended
// on this machine: removed when it is ours (as a leftover is judged), read on
// what was opened and removed only while it is still that entry. Another
// user's entry or a link at that name is named and left alone; so is a lock
// of a program that runs, of another machine, or one that holds no lock.
void removeStaleLock(const WriteGuard::Place &place, uid_t uOwner, const QDir &dir, const QString &strFile)
{
    const QByteArray baName = place.name() + ".lock";
    struct stat st = {};
    if (::fstatat(place.folder(), baName.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    const QString strLock = dir.filePath(QFile::decodeName(baName));
    QString strWhy;
    const int iFd = openOwnCopy(place, baName, uOwner, &st, &strWhy);
    QByteArray baText;
    if (iFd >= 0) {
        QFile file;
        if (file.open(iFd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
            baText = file.read(kLockBytes);
    }
    const QList<QByteArray> lLines = baText.split('\n');
    bool bPid = false;
    const qint64 iPid = lLines.constFirst().toLongLong(&bPid);
    const QByteArray baHost = lLines.value(2);
    if (iFd >= 0 && (!bPid || iPid <= 0))
        strWhy = QStringLiteral("it holds no lock");
    if (!strWhy.isEmpty()) {
        qCWarning(lcCore).noquote()
            << QStringLiteral("SettingsStore: %1 left alone, no lock of ours on %2: %3").arg(strLock, strFile, strWhy);
    } else if (processRuns(iPid) || (!baHost.isEmpty() && baHost != QSysInfo::machineHostName().toUtf8())) {
        qCDebug(lcCore).noquote() << QStringLiteral("SettingsStore: kept the lock %1 of program %2 on %3")
                                         .arg(strLock, QString::number(iPid), QString::fromUtf8(baHost));
    } else {
        struct stat now = {};
        if (::fstatat(place.folder(), baName.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 && sameEntry(now, st)
            && ::unlinkat(place.folder(), baName.constData(), 0) == 0)
            qCDebug(lcCore).noquote() << QStringLiteral("SettingsStore: removed the stale lock %1").arg(strLock);
    }
    if (iFd >= 0)
        ::close(iFd);
}

// What an interrupted save left beside the file: the text of a save whose
// program is gone, the settings library's lock of an ended program
// (removeStaleLock()). Only our own leftovers are used or removed: taken in
// the folder the file is reached in (WriteGuard), never through a link, each
// judged on what was opened. Any other entry of such a name is named and left
// alone: another user may have planted it to be written over the file.
void removeLeftovers(const QString &strFile)
{
    const WriteGuard::Place place = WriteGuard::resolve(strFile, nullptr);
    struct stat project = {};
    if (!place.isValid() || ::fstatat(place.folder(), place.name().constData(), &project, AT_SYMLINK_NOFOLLOW) != 0
        || !S_ISREG(project.st_mode))
        return;
    const QDir dir = QFileInfo(place.reachedPath()).dir();
    const QByteArray baSaving = place.name() + ".saving-";
    const QByteArray baPrevious = place.name() + ".previous-";
    for (const QByteArray &baName : namesIn(place, {baSaving, baPrevious})) {
        const bool bPrevious = baName.startsWith(baPrevious);
        bool bOk = false;
        const qint64 iPid =
            baName.mid((bPrevious ? baPrevious : baSaving).size()).split('-').constFirst().toLongLong(&bOk);
        if (!bOk || processRuns(iPid))
            continue;
        const QString strPath = dir.filePath(QFile::decodeName(baName));
        struct stat st = {};
        QString strWhy;
        const int iFd = openOwnCopy(place, baName, project.st_uid, &st, &strWhy);
        if (iFd < 0) {
            qCWarning(lcCore).noquote() << QStringLiteral(
                                               "SettingsStore: %1 left alone, no leftover of a save of %2: %3")
                                               .arg(strPath, strFile, strWhy);
            continue;
        }
        bool bUsed = !bPrevious;
        if (bPrevious) {
            // The old text of a save over the file's own bytes that was cut short.
            QByteArray baOld;
            QString strError;
            const bool bRead = readOpened(iFd, &baOld, &strError);
            const int iProject = bRead ? place.open(O_WRONLY, 0, &strError) : -1;
            bUsed = iProject >= 0 && writeAll(iProject, baOld, 0, &strError)
                && ::ftruncate(iProject, off_t(baOld.size())) == 0 && ::fsync(iProject) == 0;
            if (iProject >= 0)
                ::close(iProject);
            if (!bUsed && strError.isEmpty())
                strError = errnoText(errno);
            qCWarning(lcCore).noquote()
                << (bUsed ? QStringLiteral("SettingsStore: %1 brought back from %2, left by an interrupted save")
                                .arg(strFile, strPath)
                          : QStringLiteral("SettingsStore: %1 could not be brought back from %2, left by an "
                                           "interrupted save: %3")
                                .arg(strFile, strPath, strError));
        }
        // The name goes only while it is still the entry that was judged.
        struct stat now = {};
        if (bUsed && ::fstatat(place.folder(), baName.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 && sameEntry(now, st)
            && ::unlinkat(place.folder(), baName.constData(), 0) == 0 && !bPrevious)
            qCDebug(lcCore).noquote()
                << QStringLiteral("SettingsStore: removed %1, left by an interrupted save").arg(strPath);
        ::close(iFd);
    }
    removeStaleLock(place, project.st_uid, dir, strFile);
}

} // namespace

namespace {

// Who may own a copy of strFile besides us: its owner (ours when it is missing).
uid_t copyOwner(const QString &strFile)
{
    struct stat file = {};
    return ::stat(QFile::encodeName(strFile).constData(), &file) == 0 ? file.st_uid : ::geteuid();
}

// strCopy judged as readOwnCopy() judges it: reached as WriteGuard lets a
// write reach it, then openOwnCopy(). "" with the descriptor in *piFd (-1
// when nothing stands there, *pbExists false) and the entry in *pst, or the
// refusal or failure.
QString openCopyOf(const QString &strCopy, const QString &strFile, int *piFd, struct stat *pst, bool *pbExists)
{
    *piFd = -1;
    *pbExists = false;
    QString strError;
    bool bRefused = false;
    const WriteGuard::Place place = WriteGuard::resolve(strCopy, &strError, &bRefused);
    struct stat &st = *pst;
    if (!place.isValid() || ::fstatat(place.folder(), place.name().constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return bRefused ? strError : QString();
    *pbExists = true;
    if (QString strRefusal = place.refusalOfFile(); !strRefusal.isEmpty())
        return strRefusal;
    QString strWhy;
    *piFd = openOwnCopy(place, place.name(), copyOwner(strFile), &st, &strWhy);
    if (*piFd < 0)
        return QStringLiteral("%1 refused: %2").arg(strCopy, strWhy);
    return QString();
}

} // namespace

QString readOwnCopy(const QString &strCopy, const QString &strFile, QByteArray *pbaText, bool *pbExists)
{
    pbaText->clear();
    int iFd = -1;
    struct stat st = {};
    QString strError = openCopyOf(strCopy, strFile, &iFd, &st, pbExists);
    if (iFd < 0)
        return strError;
    if (!readOpened(iFd, pbaText, &strError))
        strError = QStringLiteral("%1: %2").arg(strCopy, strError);
    ::close(iFd);
    return strError;
}

bool writeOwnCopy(const QString &strCopy, const QString &strFile, const QByteArray &baContent, QString *pstrError,
                  const std::function<bool()> &fnStopped)
{
    const uid_t uOwner = copyOwner(strFile);
    return writeAtomically(strCopy, baContent, pstrError, fnStopped,
                           [uOwner](const struct stat &st) { return notOurLeftover(st, uOwner); });
}

QString removeOwnCopy(const QString &strCopy, const QString &strFile)
{
    // The name itself, as it stands: what goes.
    QString strError;
    bool bRefused = false;
    const WriteGuard::Place entry = WriteGuard::entry(strCopy, &strError, &bRefused);
    struct stat named = {};
    if (!entry.isValid() || ::fstatat(entry.folder(), entry.name().constData(), &named, AT_SYMLINK_NOFOLLOW) != 0)
        return bRefused ? strError : QString();
    // What it leads to, judged as a save judges it.
    int iFd = -1;
    struct stat st = {};
    bool bExists = false;
    const QString strRefusal = openCopyOf(strCopy, strFile, &iFd, &st, &bExists);
    if (iFd >= 0)
        ::close(iFd);
    if (!strRefusal.isEmpty())
        return strRefusal;
    // It goes only while it is still what was judged: the copy itself, or a
    // link the guard follows to it (never what the link leads to).
    struct stat now = {};
    if ((!S_ISLNK(named.st_mode) && !(bExists && sameEntry(named, st)))
        || ::fstatat(entry.folder(), entry.name().constData(), &now, AT_SYMLINK_NOFOLLOW) != 0
        || !sameEntry(now, named))
        return QStringLiteral("%1 refused: it was replaced while it was looked at").arg(strCopy);
    ::unlinkat(entry.folder(), entry.name().constData(), 0);
    return QString();
}

namespace {

// Equal values of one type; one unequal to itself (a NaN in a point) by its bytes.
bool equalOrSameBytes(const QVariant &a, const QVariant &b)
{
    if (a == b)
        return true;
    const auto bytesOf = [](const QVariant &v) {
        QByteArray ba;
        QDataStream out(&ba, QIODevice::WriteOnly);
        out << v;
        return ba;
    };
    return bytesOf(a) == bytesOf(b);
}

} // namespace

bool sameSettingValue(const QVariant &a, const QVariant &b)
{
    const int iA = a.metaType().id();
    const int iB = b.metaType().id();
    if (iA == iB)
        return equalOrSameBytes(a, b);
    if (!a.isValid() || !b.isValid()) {
        // An empty list is written as @Invalid(); a point or a number is no empty text.
        const QVariant &other = a.isValid() ? a : b;
        const int iOther = other.metaType().id();
        return !other.isValid()
            || ((iOther == QMetaType::QString || iOther == QMetaType::QByteArray || isListType(iOther))
                && other.toString().isEmpty() && other.toStringList().isEmpty());
    }
    if (isListType(iA) || isListType(iB)) {
        // "Key=" reads as an empty text, an empty list is written as @Invalid().
        const auto list = [](const QVariant &v) {
            return v.typeId() == QMetaType::QString && v.toString().isEmpty() ? QStringList() : v.toStringList();
        };
        if (list(a) == list(b))
            return true;
        // A text with commas written by hand reads as a list; the program
        // reads it back as the one text, its items joined (readString).
        const QVariant &text = isListType(iA) ? b : a;
        const QVariant &items = isListType(iA) ? a : b;
        return text.typeId() == QMetaType::QString && !isListType(text.typeId())
            && items.toStringList().join(QLatin1Char(',')) == text.toString();
    }
    // A text that is no number, no truth value, no point is another value,
    // not the 0, true or (0, 0) it would convert to.
    bool bOkA = false;
    bool bOkB = false;
    if (iA == QMetaType::Bool || iB == QMetaType::Bool) {
        const auto isTruth = [](const QVariant &v) {
            if (v.typeId() != QMetaType::QString)
                return true;
            const QString str = v.toString().trimmed().toLower();
            bool bNumber = false;
            str.toDouble(&bNumber);
            return bNumber || str == QLatin1String("true") || str == QLatin1String("false");
        };
        return isTruth(a) && isTruth(b) && a.toBool() == b.toBool();
    }
    if (isNumberType(iA) || isNumberType(iB))
        return a.toDouble(&bOkA) == b.toDouble(&bOkB) && bOkA && bOkB;
    const auto both = [iA, iB](int iFirst, int iSecond) {
        return (iA == iFirst || iA == iSecond) && (iB == iFirst || iB == iSecond);
    };
    if (both(QMetaType::QPoint, QMetaType::QPointF))
        return a.toPointF() == b.toPointF();
    if (both(QMetaType::QRect, QMetaType::QRectF)) {
        // A floating rectangle read as whole numbers (readRect) is the one it rounds to.
        if (iA != iB) {
            const QRectF rectF = (iA == QMetaType::QRectF ? a : b).toRectF();
            const QRect rect = (iA == QMetaType::QRect ? a : b).toRect();
            const auto fits = [](double d) {
                return d >= -double(std::numeric_limits<int>::max() - 4)
                    && d <= double(std::numeric_limits<int>::max() - 4);
            };
            if (fits(rectF.x()) && fits(rectF.y()) && fits(rectF.width()) && fits(rectF.height())
                && fits(rectF.x() + rectF.width()) && fits(rectF.y() + rectF.height()) && rectF.toRect() == rect)
                return true;
        }
        return a.toRectF() == b.toRectF();
    }
    if (both(QMetaType::QSize, QMetaType::QSizeF))
        return a.toSizeF() == b.toSizeF();
    if (!a.canConvert<QString>() || !b.canConvert<QString>())
        return false;
    return a.toString() == b.toString();
}

namespace {

// Whether two values were read from the same text: equal and of one type, or both none.
bool sameReading(const QVariant &a, const QVariant &b)
{
    if (!a.isValid() || !b.isValid())
        return a.isValid() == b.isValid();
    return a.metaType() == b.metaType() && equalOrSameBytes(a, b);
}

} // namespace

// ------------------------------------------------------------------ registry

QString SettingsStore::memoryPathFor(const QString &strAbsoluteFile)
{
    const QMutexLocker locker(&g_registryMutex);
    if (g_hashByFile.isEmpty())
        return QString();
    const SettingsStore *pStore = g_hashByFile.value(strAbsoluteFile);
    return pStore ? pStore->m_strMemoryPath : QString();
}

void SettingsStore::touch(const QString &strMemoryPath, const QList<QPair<QString, Value>> &lBefore)
{
    const QMutexLocker registryLocker(&g_registryMutex);
    SettingsStore *pStore = g_hashByMemory.value(strMemoryPath);
    if (!pStore)
        return;
    const QMutexLocker locker(&pStore->m_mutex);
    ++pStore->m_iRevision;
    const bool bOutside = pStore->m_iFillIn == 0;
    for (const auto &[strKey, before] : lBefore) {
        const auto it = pStore->m_hashTouched.find(strKey);
        Value original = before;
        if (isUnreachableKey(strKey))
            original.value = QVariant();
        if (it == pStore->m_hashTouched.end())
            pStore->m_hashTouched.insert(strKey, Touch{original, Value(), false, bOutside});
        else if (bOutside)
            it->bDirty = true;
    }
}

QString SettingsStore::fileFor(const QString &strPath)
{
    const QMutexLocker locker(&g_registryMutex);
    const SettingsStore *pStore = g_hashByMemory.value(strPath);
    return pStore ? pStore->m_strFile : strPath;
}

void SettingsStore::keepAsWritten(const QString &strPath, const QString &strKey, const QVariant &read,
                                  const QVariant &usedInstead)
{
    const QMutexLocker registryLocker(&g_registryMutex);
    SettingsStore *pStore = g_hashByMemory.value(strPath);
    if (!pStore)
        return;
    const QMutexLocker locker(&pStore->m_mutex);
    Kept &kept = pStore->m_hashKept[strKey];
    if (!sameReading(kept.read, read)) {
        kept.read = read;
        kept.lUsedInstead.clear();
    }
    const bool bKnown = std::any_of(kept.lUsedInstead.cbegin(), kept.lUsedInstead.cend(),
                                    [&](const QVariant &used) { return sameSettingValue(used, usedInstead); });
    if (!bKnown)
        kept.lUsedInstead.append(usedInstead);
}

void SettingsStore::fillInOver(const QString &strPath, const QString &strKey)
{
    const QMutexLocker registryLocker(&g_registryMutex);
    SettingsStore *pStore = g_hashByMemory.value(strPath);
    if (!pStore)
        return;
    const QMutexLocker locker(&pStore->m_mutex);
    pStore->m_setFillInOver.insert(strKey);
}

bool SettingsStore::keepsAsWritten(const QString &strMemoryPath, const QString &strKey, const QVariant &stored,
                                   const QVariant &value)
{
    const QMutexLocker registryLocker(&g_registryMutex);
    const SettingsStore *pStore = g_hashByMemory.value(strMemoryPath);
    if (!pStore)
        return false;
    const QMutexLocker locker(&pStore->m_mutex);
    const auto it = pStore->m_hashKept.constFind(strKey);
    return it != pStore->m_hashKept.cend() && sameReading(it->read, stored)
        && std::any_of(it->lUsedInstead.cbegin(), it->lUsedInstead.cend(),
                       [&](const QVariant &used) { return sameSettingValue(used, value); });
}

bool SettingsStore::writtenText(const QString &strPath, const QString &strKey, QString *pstrText)
{
    const QMutexLocker registryLocker(&g_registryMutex);
    SettingsStore *pStore = storeOn(strPath);
    if (!pStore)
        return false;
    const QMutexLocker locker(&pStore->m_mutex);
    if (pStore->m_hashTouched.contains(strKey))
        return false;
    const auto it = pStore->m_hashWritten.constFind(strKey);
    if (it == pStore->m_hashWritten.cend())
        return false;
    *pstrText = pStore->m_bLatin1 ? QString::fromLatin1(*it) : QString::fromUtf8(*it);
    return true;
}

bool SettingsStore::isCutShort(const QString &strPath, const QString &strKey)
{
    if (g_iCutShort.load(std::memory_order_relaxed) == 0)
        return false;
    const QMutexLocker registryLocker(&g_registryMutex);
    SettingsStore *pStore = storeOn(strPath);
    if (!pStore)
        return false;
    const QMutexLocker locker(&pStore->m_mutex);
    return !pStore->m_hashTouched.contains(strKey) && pStore->m_setCutShort.contains(strKey);
}

bool SettingsStore::isNotRead(const QString &strPath, const QString &strKey)
{
    const QMutexLocker registryLocker(&g_registryMutex);
    SettingsStore *pStore = storeOn(strPath);
    if (!pStore)
        return false;
    const QMutexLocker locker(&pStore->m_mutex);
    return !pStore->m_hashTouched.contains(strKey) && pStore->m_setNotRead.contains(strKey);
}

bool SettingsStore::addProblem(const QString &strPath, const QString &strText)
{
    const QMutexLocker locker(&g_registryMutex);
    SettingsStore *pStore = storeOn(strPath);
    if (!pStore)
        return false;
    pStore->addProblem(strText);
    return true;
}

namespace {

// The text the settings library writes for what fill() sets, in *pbaText; the
// reason when it cannot be written or read back, or "". It is written in the
// private directory, or, without one, beside strBeside as the text of a save.
QString libraryText(const std::function<void(QSettings &)> &fill, QByteArray *pbaText, const QString &strBeside)
{
    const QString strDir = privateDirectory();
    const QString strFile = strDir.isEmpty()
        ? strBeside + QStringLiteral(".saving-%1-%2").arg(QCoreApplication::applicationPid()).arg(nextNumber())
        : strDir + QStringLiteral("/text%1.ini").arg(nextNumber());
    // Beside the project the library walks the name itself: judged first.
    QString strError = strDir.isEmpty() ? WriteGuard::refusal(strFile) : QString();
    if (!strError.isEmpty())
        return strError;
    {
        QSettings settings(strFile, QSettings::IniFormat);
        fill(settings);
        errno = 0;
        settings.sync();
        if (settings.status() != QSettings::NoError)
            strError = errno != 0 ? errnoText(errno)
                                  : QStringLiteral("%1 could not be written").arg(QFileInfo(strFile).path());
    }
    if (strError.isEmpty())
        strError = readFile(strFile, pbaText);
    QFile::remove(strFile);
    return strError;
}

} // namespace

// ------------------------------------------------------------------ opening

std::unique_ptr<SettingsStore> SettingsStore::open(const QString &strFile, bool bMayBeNew, QString *pstrError)
{
    std::unique_ptr<SettingsStore> pStore(new SettingsStore);
    pStore->m_strFile = absolutePath(strFile);
    QString strError;
    QByteArray baText;
    const QFileInfo info(pStore->m_strFile);
    if (Thread::stopRequested()) {
        // At the program's end nothing is opened, and nothing on disk changes.
        strError = stoppedText(pStore->m_strFile);
    } else if (!info.exists()) {
        if (!bMayBeNew)
            strError = QStringLiteral("%1 does not exist.").arg(pStore->m_strFile);
    } else {
        removeLeftovers(pStore->m_strFile);
        strError = readFile(pStore->m_strFile, &baText, true);
        pStore->m_bExists = true;
    }
    {
        const QMutexLocker locker(&g_registryMutex);
        if (strError.isEmpty() && g_hashByFile.contains(pStore->m_strFile))
            strError = QStringLiteral("%1 is open already.").arg(pStore->m_strFile);
    }
    if (strError.isEmpty())
        pStore->load(baText, &strError);
    if (!strError.isEmpty()) {
        if (pstrError)
            *pstrError = strError;
        return nullptr;
    }
    const QMutexLocker locker(&g_registryMutex);
    g_hashByFile.insert(pStore->m_strFile, pStore.get());
    g_hashByMemory.insert(pStore->m_strMemoryPath, pStore.get());
    return pStore;
}

QString SettingsStore::check(const QString &strFile)
{
    QByteArray baText;
    const QString strError = readFile(absolutePath(strFile), &baText);
    return strError.isEmpty() ? checkText(strFile, baText) : strError;
}

QString SettingsStore::checkText(const QString &strFile, const QByteArray &baText)
{
    bool bLatin1 = false;
    std::unique_ptr<IniText> pIni;
    return projectError(absolutePath(strFile), baText, true, &bLatin1, &pIni, false);
}

QByteArray SettingsStore::text() const
{
    const QMutexLocker locker(&m_mutex);
    return m_baText;
}

QString SettingsStore::projectError(const QString &strFile, const QByteArray &baText, bool bExists, bool *pbLatin1,
                                    std::unique_ptr<IniText> *ppIni, bool bStoppable)
{
    // An open gives way to the program's end, also within its walks over the text.
    const std::function<bool()> fnStopped = bStoppable ? std::function<bool()>(&Thread::stopRequested) : nullptr;
    StopLook look(fnStopped);
    StopLook *pLook = bStoppable ? &look : nullptr;
    const auto stopped = [bStoppable]() { return bStoppable && Thread::stopRequested(); };
    QString strReason = nulReason(baText);
    *pbLatin1 = strReason.isEmpty() && !isValidUtf8(baText, pLook);
    if (stopped())
        return stoppedText(strFile);
    if (strReason.isEmpty()) {
        *ppIni = std::make_unique<IniText>(baText, *pbLatin1, nullptr, fnStopped);
        if (stopped()) {
            ppIni->reset();
            return stoppedText(strFile);
        }
        strReason = controlReason(baText, ppIni->get(), pLook);
        if (stopped()) {
            ppIni->reset();
            return stoppedText(strFile);
        }
        if (!strReason.isEmpty())
            ppIni->reset();
        else if (!(*ppIni)->error().isEmpty())
            strReason = QStringLiteral("it is no INI text (%1)").arg((*ppIni)->error());
        else if (bExists && !(*ppIni)->hasGroup(QStringLiteral("Project")))
            strReason = QStringLiteral("it has no [Project] group");
    }
    if (strReason.isEmpty())
        return QString();
    return QStringLiteral("%1 is not a project file: %2.").arg(strFile, strReason);
}

namespace {

// How a report shows a text that may be long: its first kShownLength
// characters, "..." after them when there are more.
QString shownStart(QByteArrayView text, bool bLatin1)
{
    // A character takes at most 4 bytes.
    const QByteArrayView shown = text.first(qMin(text.size(), 4 * kShownLength + 4));
    QString strShown = bLatin1 ? QString::fromLatin1(shown) : QString::fromUtf8(shown);
    if (strShown.size() > kShownLength || shown.size() < text.size())
        strShown = strShown.left(kShownLength) + QStringLiteral("...");
    return strShown;
}

// The lines whose value the settings library would read into more than its
// bytes hold (checkSettingsItem()); why, for each, in *plProblems.
QSet<const IniText::Entry *> findValuesNotRead(const QByteArray &baText, const IniText &ini, bool bLatin1,
                                               QStringList *plProblems, StopLook *pLook)
{
    QSet<const IniText::Entry *> setNotRead;
    for (const IniText::Entry &entry : ini.entries()) {
        if (entry.eKind != IniText::Entry::Key)
            continue;
        // Every line the library parses, also of a key given twice. Only a
        // value with an "@" or an escape can read as one of its forms.
        const QByteArrayView raw =
            QByteArrayView(baText).sliced(entry.iValueStart, entry.iValueEnd - entry.iValueStart);
        if (pLook->after(StopLook::kItemWork + raw.size()))
            break;
        const auto notRead = [&](const QString &strReason) {
            plProblems->append(QStringLiteral("%1: %2 %3, not read")
                                   .arg(entry.strKey, shownStart(entry.baValue, bLatin1), strReason));
            setNotRead.insert(&entry);
        };
        if (raw.size() > kLongestValue) {
            notRead(QStringLiteral("is %1 bytes long (allowed up to %2)").arg(raw.size()).arg(kLongestValue));
            continue;
        }
        if (!raw.contains('@') && !raw.contains('\\'))
            continue;
        bool bList = false;
        const QStringList lItems =
            IniText::valueItems(bLatin1 ? QString::fromLatin1(raw).toUtf8() : raw.toByteArray(), &bList);
        for (const QString &strItem : lItems) {
            const VariantCheck check = checkSettingsItem(strItem);
            if (check.eVerdict == VariantCheck::Fits)
                continue;
            notRead(check.strReason);
            break;
        }
    }
    return setNotRead;
}

// The names too long to be read: their lines are not given to the library
// (those of a section with such a name, its keys' too); named in *plProblems.
void nameLongNames(const QByteArray &baText, const IniText &ini, bool bLatin1, QStringList *plProblems)
{
    for (const IniText::Entry &entry : ini.entries()) {
        // A key of a long section is named with it.
        const qsizetype iNameLength = entry.iNameEnd - entry.iNameStart;
        if ((entry.eKind != IniText::Entry::LongSection && entry.eKind != IniText::Entry::LongKey)
            || iNameLength <= IniText::kLongestName)
            continue;
        const bool bSection = entry.eKind == IniText::Entry::LongSection;
        const QString strName =
            shownStart(QByteArrayView(baText).sliced(entry.iNameStart, entry.iNameEnd - entry.iNameStart), bLatin1);
        plProblems->append(QStringLiteral("%1: a %2 name of %3 bytes (allowed up to %4) on line %5, not read%6")
                               .arg(bSection ? QStringLiteral("[%1]").arg(strName) : entry.strPrefix + strName,
                                    bSection ? QStringLiteral("group") : QStringLiteral("key"))
                               .arg(iNameLength)
                               .arg(IniText::kLongestName)
                               .arg(entry.iLine)
                               .arg(bSection ? QStringLiteral(", nor its keys") : QString()));
    }
}

} // namespace

bool SettingsStore::load(const QByteArray &baText, QString *pstrError)
{
    m_baText = baText;
    std::unique_ptr<IniText> pIni;
    *pstrError = projectError(m_strFile, baText, m_bExists, &m_bLatin1, &pIni, true);
    if (!pstrError->isEmpty())
        return false;
    const auto stopped = [this, pstrError]() {
        if (!Thread::stopRequested())
            return false;
        *pstrError = stoppedText(m_strFile);
        return true;
    };
    // Within the walks over the text too.
    StopLook look(&Thread::stopRequested);

    // Keys given twice: one line is taken (takenLine()).
    std::map<QString, QList<const IniText::Entry *>> mapKeys;
    for (const IniText::Entry &entry : pIni->entries()) {
        if (look.after(StopLook::kItemWork))
            break;
        if (entry.eKind == IniText::Entry::Key)
            mapKeys[entry.strKey].append(&entry);
    }
    if (stopped())
        return false;
    QList<const QList<const IniText::Entry *> *> lTwice;
    for (const auto &[strKey, lEntries] : mapKeys) {
        if (lEntries.size() > 1)
            lTwice.append(&lEntries);
    }
    std::sort(lTwice.begin(), lTwice.end(),
              [](const auto *a, const auto *b) { return a->first()->iLine < b->first()->iLine; });
    for (const auto *pEntries : std::as_const(lTwice)) {
        QStringList lValues;
        QStringList lLines;
        for (const IniText::Entry *pEntry : *pEntries) {
            lValues.append(m_bLatin1 ? QString::fromLatin1(pEntry->baValue) : QString::fromUtf8(pEntry->baValue));
            lLines.append(QString::number(pEntry->iLine));
        }
        addProblem(QStringLiteral("%1: given %2 times (lines %3: %4), using %5")
                       .arg(pEntries->first()->strKey)
                       .arg(pEntries->size())
                       .arg(lLines.join(QStringLiteral(", ")), lValues.join(QStringLiteral(", ")),
                            lValues.at(pEntries->indexOf(takenLine(*pEntries)))));
    }
    // Values the library would read into more than their bytes hold, or
    // longer than any it is let read: their lines reach the library as
    // "@Invalid()", the file keeps them. Names too long to be read: their
    // lines do not reach it. What the library skips (comments, blank lines,
    // lines without "=") it is not given: it has only the lines of sections
    // and keys to read, each whole.
    QStringList lNotRead;
    nameLongNames(baText, *pIni, m_bLatin1, &lNotRead);
    const QSet<const IniText::Entry *> setNotRead = findValuesNotRead(baText, *pIni, m_bLatin1, &lNotRead, &look);
    if (stopped())
        return false;
    for (const QString &strProblem : std::as_const(lNotRead))
        addProblem(strProblem);
    QByteArray baReadable;
    {
        const QByteArrayView text(baText);
        qsizetype iPos = 0;
        for (const IniText::Entry &entry : pIni->entries()) {
            const qsizetype iStart = qBound(iPos, entry.iLineStart, text.size());
            const qsizetype iEnd = qBound(iStart, entry.iLineEnd, text.size());
            if (look.after(StopLook::kItemWork + iEnd - iStart))
                break;
            if (entry.eKind == IniText::Entry::LongSection || entry.eKind == IniText::Entry::LongKey) {
                // Not given: the keys of a long section are no entries.
            } else if (setNotRead.contains(&entry)) {
                baReadable += text.sliced(iStart, entry.iValueStart - iStart);
                baReadable += kNotReadValue;
                baReadable += text.sliced(entry.iValueEnd, iEnd - entry.iValueEnd);
            } else {
                baReadable += text.sliced(iStart, iEnd - iStart);
            }
            iPos = iEnd;
        }
    }
    if (stopped())
        return false;
    // The texts of the library's own forms ("@Point(...)", "@Variant(...)"),
    // which it may read as another value: for the reports of the readers.
    // Each "@Variant(" value goes into the group once more as "@ByteArray(": so
    // the library gives the bytes of the stream it reads the value from.
    QByteArray baShadows;
    QStringList lShadowed;
    for (const auto &[strKey, lEntries] : mapKeys) {
        const IniText::Entry *pTaken = takenLine(lEntries);
        if (look.after(StopLook::kItemWork))
            break;
        if (setNotRead.contains(pTaken)) {
            const QString strNormalized = IniText::normalizedKey(strKey);
            m_setNotRead.insert(strNormalized);
            m_hashNotReadText.insert(strNormalized,
                                     m_bLatin1 ? QString::fromLatin1(pTaken->baValue).toUtf8() : pTaken->baValue);
            continue;
        }
        const QByteArray &baValue = pTaken->baValue;
        if (baValue.startsWith('@') && !baValue.startsWith("@@"))
            m_hashWritten.insert(IniText::normalizedKey(strKey), baValue);
        if (baValue.startsWith(kVariantForm) && !baValue.endsWith('\\') && baValue.count('"') % 2 == 0) {
            const QByteArray baStream = baValue.sliced(kVariantForm.size());
            baShadows += kShadowKey + QByteArray::number(lShadowed.size()) + "=@ByteArray("
                + (m_bLatin1 ? QString::fromLatin1(baStream).toUtf8() : baStream) + '\n';
            lShadowed.append(IniText::normalizedKey(strKey));
        }
    }
    if (stopped())
        return false;
    reportCutValues(baText, *pIni, &look);
    pIni.reset();
    if (stopped())
        return false;

    // The group goes first, so a byte order mark goes (Latin-1 text may start
    // with one too).
    QByteArray baUtf8 = baReadable.startsWith(kByteOrderMark) ? baReadable.sliced(kByteOrderMark.size()) : baReadable;
    if (m_bLatin1)
        baUtf8 = QString::fromLatin1(baUtf8).toUtf8();
    QByteArray baSentinel = kSentinelText;
    baSentinel.insert(baSentinel.indexOf("[General]"), baShadows);
    if (stopped())
        return false;
    const QString strError = makeCopy(baSentinel + baUtf8, lShadowed);
    if (!strError.isEmpty()) {
        m_pKeeper.reset();
        *pstrError = QStringLiteral("%1 cannot be read: %2.").arg(m_strFile, strError);
        return false;
    }
    return true;
}

QString SettingsStore::makeCopy(const QByteArray &baCopy, const QStringList &lShadowed)
{
    // The settings library reads a copy that then goes: a directory takes its
    // place, which no one can open for writing, not even root, and the library
    // learns so with two system calls for every settings object it makes on it.
    const QString strDir = privateDirectory();
    const QString strSlot = strDir + QStringLiteral("/s%1").arg(nextNumber());
    if (!strDir.isEmpty() && QDir().mkpath(strSlot)) {
        m_strMemoryPath = strSlot + QStringLiteral("/project.ini");
        QFile copy(m_strMemoryPath);
        const bool bWritten = copy.open(QIODevice::WriteOnly) && copy.write(baCopy) == baCopy.size() && copy.flush();
        copy.close();
        if (bWritten) {
            openKeeper(lShadowed);
            QFile::remove(m_strMemoryPath);
            if (QDir().mkdir(m_strMemoryPath) && QFileInfo(m_strMemoryPath).isDir())
                return QString();
            m_pKeeper.reset();
        }
        // A full or read-only temporary folder: the copy is made in memory.
        removeOwnFolder(strSlot);
    }
    // Without a place to write, a file in memory: the library can open it for
    // writing, but never lock it (no file can be made beside it), so it writes
    // nothing there either.
    const int iFd = ::memfd_create("norvex-project", MFD_CLOEXEC);
    if (iFd < 0)
        return QStringLiteral("no temporary directory, and no file in memory (%1)").arg(errnoText(errno));
    QString strError;
    m_strMemoryPath = QStringLiteral("/proc/self/fd/%1").arg(iFd);
    if (writeAll(iFd, baCopy, 0, &strError) && !QFile(m_strMemoryPath).open(QIODevice::ReadOnly))
        strError = QStringLiteral("%1 cannot be opened").arg(m_strMemoryPath);
    if (!strError.isEmpty()) {
        ::close(iFd);
        return QStringLiteral("no temporary directory, and no file in memory (%1)").arg(strError);
    }
    m_iMemoryFile = iFd;
    openKeeper(lShadowed);
    return QString();
}

void SettingsStore::openKeeper(const QStringList &lShadowed)
{
    m_pKeeper = std::make_unique<QSettings>(m_strMemoryPath, QSettings::IniFormat);
    findCutVariants(lShadowed);
    m_pKeeper->remove(kSentinelGroup);
}

namespace {

// Whether a "@Variant(" stream holds a value whose reading takes no more
// memory than its bytes: a number, a truth value, a date or time, a text, a
// byte array, a point, a size, a line or a rectangle. Lists, maps and other
// kinds reserve room for the count they are given; they are not read here.
bool boundedVariantType(const QByteArray &baStream)
{
    if (baStream.size() < 4)
        return true; // read short: the library's own reading stops there
    const quint32 uType = qFromBigEndian<quint32>(baStream.constData());
    switch (uType) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::QChar:
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QDate:
    case QMetaType::QTime:
    case QMetaType::QDateTime:
    case QMetaType::QRect:
    case QMetaType::QRectF:
    case QMetaType::QSize:
    case QMetaType::QSizeF:
    case QMetaType::QLine:
    case QMetaType::QLineF:
    case QMetaType::QPoint:
    case QMetaType::QPointF:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::ULong:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::Float:
    case QMetaType::SChar:
        return true;
    default:
        // The numbers of the oldest streams: 129 to 135 for long to float.
        return uType >= 129 && uType <= 135;
    }
}

} // namespace

void SettingsStore::findCutVariants(const QStringList &lShadowed)
{
    for (qsizetype i = 0; i < lShadowed.size(); ++i) {
        const QVariant stream =
            m_pKeeper->value(kSentinelGroup + QLatin1Char('/') + QString::fromLatin1(kShadowKey) + QString::number(i));
        if (stream.typeId() != QMetaType::QByteArray)
            continue;
        // The library reads the stream up to the end of the text, the closing
        // parenthesis included: a whole value leaves that at least.
        QByteArray baStream = stream.toByteArray() + ')';
        if (!boundedVariantType(baStream))
            continue;
        QDataStream in(&baStream, QIODevice::ReadOnly);
        in.setVersion(QDataStream::Qt_4_0);
        QVariant value;
        in >> value;
        // A copy read again (moved into memory) finds the same keys: each counts once.
        if ((in.status() != QDataStream::Ok || in.atEnd()) && !m_setCutShort.contains(lShadowed.at(i))) {
            m_setCutShort.insert(lShadowed.at(i));
            ++g_iCutShort;
        }
    }
}

void SettingsStore::reportCutValues(const QByteArray &baText, const IniText &ini, StopLook *pLook)
{
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    for (const IniText::Entry &entry : ini.entries()) {
        if (pLook->after(StopLook::kItemWork))
            return;
        if (entry.eKind != IniText::Entry::Key)
            continue;
        qsizetype iComment = entry.iEnd;
        while (iComment < baText.size() && isBlank(baText.at(iComment)))
            ++iComment;
        if (iComment >= baText.size() || baText.at(iComment) != ';')
            continue;
        // A ';' after a blank that follows a value starts the comment people
        // write there; one touching the value, or after no value, is taken for
        // a part of the value.
        if (iComment != entry.iEnd && !entry.baValue.isEmpty())
            continue;
        const qsizetype iValue = entry.iEnd - entry.baValue.size();
        qsizetype iLineEnd = baText.indexOf('\n', iComment);
        if (iLineEnd < 0)
            iLineEnd = baText.size();
        const qsizetype iCR = QByteArrayView(baText).sliced(iComment, iLineEnd - iComment).indexOf('\r');
        if (iCR >= 0)
            iLineEnd = iComment + iCR;
        pLook->after(iLineEnd - iComment);
        addProblem(QStringLiteral("%1: an unquoted ';' starts a comment in %2, using \"%3\"")
                       .arg(entry.strKey,
                            shownStart(QByteArrayView(baText).sliced(iValue, iLineEnd - iValue).trimmed(), m_bLatin1),
                            shownStart(entry.baValue, m_bLatin1)));
    }
}

SettingsStore::~SettingsStore()
{
    {
        const QMutexLocker locker(&g_registryMutex);
        if (g_hashByFile.value(m_strFile) == this)
            g_hashByFile.remove(m_strFile);
        if (g_hashByMemory.value(m_strMemoryPath) == this)
            g_hashByMemory.remove(m_strMemoryPath);
    }
    g_iCutShort -= int(m_setCutShort.size());
    m_pKeeper.reset();
    if (m_iMemoryFile >= 0) {
        // The settings library keeps what it read under the file's name: the
        // number stays taken, so no later copy comes under that name. Only the
        // text goes.
        if (::ftruncate(m_iMemoryFile, 0) != 0)
            qCDebug(lcCore).noquote()
                << QStringLiteral("SettingsStore: %1 not emptied: %2").arg(m_strMemoryPath, errnoText(errno));
    } else if (!m_strMemoryPath.isEmpty()) {
        QDir().rmdir(m_strMemoryPath);
        QDir().rmdir(QFileInfo(m_strMemoryPath).path());
    }
}

// ------------------------------------------------------------------ changes

SettingsStore::Value SettingsStore::current(const QString &strKey) const
{
    Value value;
    if (isUnreachableKey(strKey)) {
        value.bExists = m_pKeeper->allKeys().contains(strKey);
        return value;
    }
    value.bExists = m_pKeeper->contains(libraryKey(strKey));
    if (value.bExists)
        value.value = m_pKeeper->value(libraryKey(strKey));
    return value;
}

namespace {

bool sameValue(const SettingsStore::Value &a, const SettingsStore::Value &b)
{
    return a.bExists == b.bExists && (!a.bExists || sameSettingValue(a.value, b.value));
}

} // namespace

void SettingsStore::acceptAsUnchanged()
{
    const QMutexLocker locker(&m_mutex);
    for (auto it = m_hashTouched.begin(); it != m_hashTouched.end(); ++it) {
        it->unchanged = current(it.key());
        it->bAccepted = true;
        it->bDirty = false;
    }
}

void SettingsStore::beginFillIn()
{
    const QMutexLocker locker(&m_mutex);
    ++m_iFillIn;
}

void SettingsStore::endFillIn()
{
    const QMutexLocker locker(&m_mutex);
    if (--m_iFillIn > 0)
        return;
    m_iFillIn = 0;
    for (auto it = m_hashTouched.begin(); it != m_hashTouched.end(); ++it) {
        if ((it->original.bExists && !m_setFillInOver.contains(it.key())) || it->bDirty)
            continue;
        it->unchanged = current(it.key());
        it->bAccepted = true;
    }
}

bool SettingsStore::isChanged() const
{
    return !changes(1).isEmpty();
}

QStringList SettingsStore::changes(int iMax) const
{
    QStringList lChanges;
    const QMutexLocker locker(&m_mutex);
    QStringList lKeys = m_hashTouched.keys();
    std::sort(lKeys.begin(), lKeys.end());
    for (const QString &strKey : std::as_const(lKeys)) {
        const Touch &touch = m_hashTouched[strKey];
        const Value &expected = touch.bAccepted ? touch.unchanged : touch.original;
        const Value now = current(strKey);
        if (sameValue(expected, now))
            continue;
        lChanges.append(
            QStringLiteral("%1: %2 -> %3")
                .arg(strKey, shownValue(expected.value, expected.bExists), shownValue(now.value, now.bExists)));
        if (lChanges.size() >= iMax)
            break;
    }
    return lChanges;
}

void SettingsStore::revert()
{
    const QMutexLocker locker(&m_mutex);
    ++m_iRevision;
    for (auto it = m_hashTouched.cbegin(); it != m_hashTouched.cend(); ++it) {
        const Value &expected = it->bAccepted ? it->unchanged : it->original;
        // The library writes no key with empty parts, and removes the empty
        // key only with all others.
        if (isUnreachableKey(it.key()) || (it.key().isEmpty() && !expected.bExists))
            continue;
        if (expected.bExists)
            m_pKeeper->setValue(libraryKey(it.key()), expected.value);
        else
            m_pKeeper->remove(libraryKey(it.key()));
    }
}

// ------------------------------------------------------------------ saving

bool SettingsStore::save(QString *pstrError, const QString &strTarget)
{
    const QString strFile = strTarget.isEmpty() ? m_strFile : absolutePath(strTarget);
    const bool bOtherFile = strFile != m_strFile;
    // Values only filled in or written in another form are no reason to write.
    if (!bOtherFile && m_bExists && !isChanged()) {
        qCDebug(lcCore).noquote() << QStringLiteral("SettingsStore::save: %1 unchanged, not written").arg(m_strFile);
        return true;
    }
    QStringList lWrite;
    QStringList lRemove;
    QHash<QString, QVariant> hashValues;
    {
        const QMutexLocker locker(&m_mutex);
        for (auto it = m_hashTouched.cbegin(); it != m_hashTouched.cend(); ++it) {
            const Value now = current(it.key());
            if (sameValue(it->original, now))
                continue;
            if (now.bExists) {
                lWrite.append(it.key());
                hashValues.insert(it.key(), now.value);
            } else {
                lRemove.append(it.key());
            }
        }
    }
    std::sort(lWrite.begin(), lWrite.end());
    if (lWrite.isEmpty() && lRemove.isEmpty() && !bOtherFile && m_bExists) {
        const QMutexLocker locker(&m_mutex);
        m_hashTouched.clear();
        return true;
    }
    if (Settings::isReadOnlyFile(strFile)) {
        if (pstrError)
            *pstrError =
                QStringLiteral("The project file %1 is read-only:\nthe changes could not be saved.").arg(strFile);
        return false;
    }

    // The new lines as the settings library writes them.
    QHash<QString, QByteArray> hashLines; // key -> "key=value"
    QHash<QString, QByteArray> hashHeaders; // group -> "[group]"
    QHash<QString, QByteArray> hashOtherLines; // relativeLineKey() -> "key=value"
    if (!lWrite.isEmpty()) {
        // A key may stand in another section than its first part ("[a/b]"
        // with "c=", "a\\b\\c=" at the top): its line there, written under a
        // group of its own, for each place it may stand in.
        QHash<QString, QString> hashRelative; // group of its own -> relativeLineKey()
        QByteArray baLines;
        const QString strError = libraryText(
            [&](QSettings &lines) {
                for (const QString &strKey : std::as_const(lWrite)) {
                    const QVariant &value = hashValues[strKey];
                    lines.setValue(libraryKey(strKey), value);
                    const qsizetype iOwn = strKey.indexOf(QLatin1Char('/'));
                    if (iOwn < 0)
                        continue;
                    QList<qsizetype> lCuts{-1};
                    for (qsizetype i = strKey.indexOf(QLatin1Char('/'), iOwn + 1); i >= 0;
                         i = strKey.indexOf(QLatin1Char('/'), i + 1))
                        lCuts.append(i);
                    for (const qsizetype iCut : std::as_const(lCuts)) {
                        const QString strGroup = QStringLiteral("l%1").arg(hashRelative.size());
                        hashRelative.insert(strGroup, relativeLineKey(strKey, strKey.left(iCut + 1)));
                        lines.setValue(strGroup + QLatin1Char('/') + strKey.mid(iCut + 1), value);
                    }
                }
            },
            &baLines, strFile);
        if (!strError.isEmpty())
            return notWritten(strFile, strError, pstrError);
        const IniText lines(baLines, false);
        for (const IniText::Entry &entry : lines.entries()) {
            const QByteArray baText = baLines.mid(entry.iStart, entry.iEnd - entry.iStart);
            const auto itRelative = hashRelative.constFind(entry.strGroup);
            if (entry.eKind == IniText::Entry::Section)
                hashHeaders.insert(entry.strGroup, baText);
            else if (entry.eKind != IniText::Entry::Key)
                continue; // a name too long: it cannot be placed
            else if (itRelative != hashRelative.cend())
                hashOtherLines.insert(*itRelative, baText);
            else
                hashLines.insert(entry.strKey, baText);
        }
    }
    // Lines written into the file by hand since it was opened stay.
    QByteArray baBase = m_baText;
    bool bLatin1 = m_bLatin1;
    QByteArray baDisk;
    bool bEditedOnDisk = false;
    const bool bDiskRead = readFile(m_strFile, &baDisk).isEmpty();
    if (bDiskRead && baDisk != m_baText) {
        bool bDiskLatin1 = false;
        std::unique_ptr<IniText> pIni;
        const QString strReason = projectError(m_strFile, baDisk, true, &bDiskLatin1, &pIni, false);
        if (strReason.isEmpty()) {
            qCDebug(lcCore).noquote() << QStringLiteral("SettingsStore::save: %1 was changed since it was opened; "
                                                        "the changes go into its new text")
                                             .arg(m_strFile);
            baBase = baDisk;
            bLatin1 = bDiskLatin1;
            bEditedOnDisk = true;
        } else if (!bOtherFile) {
            // Its text cannot take the changes: the edit made on disk stays.
            return refuseOverEdit(
                QStringLiteral("it was changed on disk since it was opened, and its new text cannot be read: %1")
                    .arg(strReason),
                pstrError);
        }
    }
    QByteArray baNew;
    if (hashLines.size() != lWrite.size()) {
        if (bEditedOnDisk && !bOtherFile)
            return refuseOverEdit(QStringLiteral("it was changed on disk since it was opened, and the changes cannot "
                                                 "be placed into its new text"),
                                  pstrError);
        qCWarning(lcCore).noquote() << QStringLiteral("SettingsStore::save: the changes do not fit the lines of %1, "
                                                      "it is written anew")
                                           .arg(strFile);
        const QString strError = wholeText(&baNew, strFile, baBase, bLatin1);
        if (!strError.isEmpty())
            return notWritten(strFile, strError, pstrError);
        const QString strNew = QString::fromUtf8(baNew);
        bLatin1 = bLatin1 && std::none_of(strNew.cbegin(), strNew.cend(), [](QChar c) { return c.unicode() > 0xff; });
        if (bLatin1)
            baNew = strNew.toLatin1();
    } else {
        baNew = mergedText(baBase, lWrite, lRemove, hashLines, hashOtherLines, hashHeaders, &bLatin1);
    }
    // Latin-1 text that has become valid UTF-8 (its other high bytes gone)
    // would read as other characters: the same characters go out as UTF-8.
    if (bLatin1 && isValidUtf8(baNew)
        && std::any_of(baNew.cbegin(), baNew.cend(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        baNew = QString::fromLatin1(baNew).toUtf8();
        bLatin1 = false;
        qCDebug(lcCore).noquote() << QStringLiteral("SettingsStore::save: %1 is written as UTF-8 from now on")
                                         .arg(m_strFile);
    }

    // An edit made while the new text was being made is not overwritten either.
    QByteArray baNow;
    if (!bOtherFile && (readFile(m_strFile, &baNow).isEmpty() != bDiskRead || (bDiskRead && baNow != baDisk)))
        return refuseOverEdit(QStringLiteral("it was changed on disk while it was being saved"), pstrError);
    QString strError;
    if (!writeFileAtomically(strFile, baNew, &strError))
        return notWritten(strFile, strError, pstrError);
    qCDebug(lcCore).noquote() << QStringLiteral("SettingsStore::save: %1 written: %2 keys set, %3 removed")
                                     .arg(strFile)
                                     .arg(lWrite.size())
                                     .arg(lRemove.size());
    m_bLatin1 = bLatin1;
    m_bExists = true;
    {
        const QMutexLocker locker(&m_mutex);
        m_baText = baNew;
        for (const QStringList *pKeys : {&lWrite, &lRemove}) {
            for (const QString &strKey : *pKeys) {
                m_hashWritten.remove(strKey);
                m_setNotRead.remove(strKey);
                m_hashNotReadText.remove(strKey);
                if (m_setCutShort.remove(strKey))
                    --g_iCutShort;
            }
        }
        m_hashTouched.clear();
    }
    if (bOtherFile) {
        const QMutexLocker locker(&g_registryMutex);
        if (g_hashByFile.value(m_strFile) == this)
            g_hashByFile.remove(m_strFile);
        m_strFile = strFile;
        g_hashByFile.insert(m_strFile, this);
    }
    return true;
}

bool SettingsStore::notWritten(const QString &strFile, const QString &strReason, QString *pstrError)
{
    if (pstrError)
        *pstrError = QStringLiteral("The project file %1 could not be written:\n%2").arg(strFile, strReason);
    return false;
}

bool SettingsStore::refuseOverEdit(const QString &strReason, QString *pstrError) const
{
    // The caller reports it.
    const QString strText =
        QStringLiteral("The project file %1 was not saved, %2.\nThe file was left as it is.").arg(m_strFile, strReason);
    if (pstrError)
        *pstrError = strText;
    return false;
}

QByteArray SettingsStore::mergedText(QByteArray baBase, const QStringList &lWrite, const QStringList &lRemove,
                                     const QHash<QString, QByteArray> &hashLines,
                                     const QHash<QString, QByteArray> &hashOtherLines,
                                     const QHash<QString, QByteArray> &hashHeaders, bool *pbLatin1) const
{
    // Latin-1 stays Latin-1 while every character fits.
    bool bLatin1 = *pbLatin1;
    if (bLatin1) {
        for (const QHash<QString, QByteArray> *pLines : {&hashLines, &hashOtherLines, &hashHeaders}) {
            if (!bLatin1)
                break;
            for (const QByteArray &baLine : *pLines) {
                const QString strLine = QString::fromUtf8(baLine);
                if (std::any_of(strLine.cbegin(), strLine.cend(), [](QChar c) { return c.unicode() > 0xff; })) {
                    baBase = QString::fromLatin1(baBase).toUtf8();
                    bLatin1 = false;
                    qCDebug(lcCore).noquote()
                        << QStringLiteral("SettingsStore::save: %1 is written as UTF-8 from now on").arg(m_strFile);
                    break;
                }
            }
        }
    }
    const auto encoded = [bLatin1](const QByteArray &baUtf8) {
        return bLatin1 ? QString::fromUtf8(baUtf8).toLatin1() : baUtf8;
    };

    // Only the lines of the groups that change are looked at closely.
    QSet<QString> setGroups;
    for (const QStringList *pKeys : {&lWrite, &lRemove}) {
        for (const QString &strKey : *pKeys)
            setGroups.insert(sectionOf(strKey));
    }
    const IniText base(baBase, bLatin1, &setGroups);
    const QByteArray baBreak = base.lineBreak();
    QHash<QString, QList<const IniText::Entry *>> hashEntries;
    QHash<QString, qsizetype> hashSectionEnd; // prefix -> after the last line of its last section
    qsizetype iFirstSection = -1;
    {
        QString strPrefix;
        bool bInSection = false;
        bool bInLongSection = false; // its lines are no place for a key
        for (const IniText::Entry &entry : base.entries()) {
            if (entry.eKind == IniText::Entry::Section || entry.eKind == IniText::Entry::LongSection) {
                strPrefix = entry.strPrefix;
                bInSection = true;
                bInLongSection = entry.eKind == IniText::Entry::LongSection;
                if (iFirstSection < 0)
                    iFirstSection = entry.iLineStart;
            } else if (entry.eKind == IniText::Entry::Key) {
                hashEntries[entry.strKey].append(&entry);
            }
            if (!bInLongSection && (bInSection || entry.eKind == IniText::Entry::Key))
                hashSectionEnd.insert(bInSection ? strPrefix : QString(), entry.iLineEnd);
        }
    }

    QList<Edit> lEdits;
    for (const QString &strKey : std::as_const(lRemove)) {
        // Every line of the key: an earlier one would come back otherwise.
        for (const IniText::Entry *pEntry : hashEntries.value(strKey))
            lEdits.append({pEntry->iLineStart, pEntry->iLineEnd, QByteArray()});
    }
    // Lines added at the end of the text, after what closes its last line.
    QByteArray baTail;
    QMap<QString, QByteArray> mapNewGroups;
    for (const QString &strKey : std::as_const(lWrite)) {
        const QString strPrefix = prefixOf(strKey);
        const QList<const IniText::Entry *> lEntries = hashEntries.value(strKey);
        if (!lEntries.isEmpty()) {
            const IniText::Entry *pEntry = takenLine(lEntries);
            const QByteArray &baLine = pEntry->strPrefix == strPrefix
                ? hashLines[strKey]
                : hashOtherLines[relativeLineKey(strKey, pEntry->strPrefix)];
            lEdits.append({pEntry->iStart, pEntry->iEnd, encoded(baLine)});
            continue;
        }
        const QByteArray baLine = encoded(hashLines.value(strKey));
        qsizetype iAt = hashSectionEnd.value(strPrefix, -1);
        if (iAt < 0 && strPrefix.isEmpty() && iFirstSection >= 0)
            iAt = iFirstSection;
        if (iAt == baBase.size()) {
            baTail += baLine + baBreak;
        } else if (iAt >= 0) {
            lEdits.append({iAt, iAt, baLine + baBreak});
        } else {
            QByteArray &baGroup = mapNewGroups[sectionOf(strKey)];
            if (baGroup.isEmpty())
                baGroup = encoded(hashHeaders.value(sectionOf(strKey), "[General]")) + baBreak;
            baGroup += baLine + baBreak;
        }
    }
    std::stable_sort(lEdits.begin(), lEdits.end(), [](const Edit &a, const Edit &b) { return a.iFrom < b.iFrom; });
    QByteArray baNew;
    baNew.reserve(baBase.size() + 1024);
    qsizetype iPos = 0;
    for (const Edit &edit : std::as_const(lEdits)) {
        if (edit.iFrom < iPos)
            continue; // two edits of one line: the first holds
        baNew.append(baBase.constData() + iPos, edit.iFrom - iPos);
        baNew.append(edit.baText);
        iPos = edit.iTo;
    }
    baNew.append(baBase.constData() + iPos, baBase.size() - iPos);
    if (!baTail.isEmpty() || !mapNewGroups.isEmpty()) {
        bool bBlankFirst = !baNew.isEmpty();
        if (bBlankFirst)
            baNew += IniText(baNew, bLatin1).closing();
        baNew += baTail;
        for (const QByteArray &baGroup : std::as_const(mapNewGroups)) {
            if (bBlankFirst)
                baNew += baBreak;
            bBlankFirst = true;
            baNew += baGroup;
        }
    }

    *pbLatin1 = bLatin1;
    return baNew;
}

namespace {

// The lines of names too long to be read in baBase (a long section with its
// keys, a long key under the header of its section), in UTF-8: a text the
// settings library writes anew has them only when they are added to it.
QByteArray longNameLines(const QByteArray &baBase, bool bLatin1)
{
    const IniText ini(baBase, bLatin1);
    const QList<IniText::Entry> &lEntries = ini.entries();
    QByteArray baLines;
    const auto add = [&](qsizetype iFrom, qsizetype iTo) {
        const QByteArrayView lines = QByteArrayView(baBase).sliced(iFrom, iTo - iFrom);
        baLines += bLatin1 ? QString::fromLatin1(lines).toUtf8() : lines.toByteArray();
        if (iTo == baBase.size())
            baLines += ini.closing();
    };
    QByteArray baHeader = "[General]"; // of the section a long key stands in
    bool bHeaderAdded = false;
    bool bInLongSection = false; // added with it
    for (qsizetype i = 0; i < lEntries.size(); ++i) {
        const IniText::Entry &entry = lEntries.at(i);
        if (entry.eKind == IniText::Entry::Section) {
            const QByteArrayView header = QByteArrayView(baBase).sliced(entry.iStart, entry.iEnd - entry.iStart);
            baHeader = bLatin1 ? QString::fromLatin1(header).toUtf8() : header.toByteArray();
            bHeaderAdded = false;
            bInLongSection = false;
        } else if (entry.eKind == IniText::Entry::LongKey && !bInLongSection) {
            if (!bHeaderAdded)
                baLines += baHeader + '\n';
            bHeaderAdded = true;
            add(entry.iLineStart, entry.iLineEnd);
        } else if (entry.eKind == IniText::Entry::LongSection) {
            const auto itNext = std::find_if(lEntries.cbegin() + i + 1, lEntries.cend(), [](const IniText::Entry &e) {
                return e.eKind == IniText::Entry::Section || e.eKind == IniText::Entry::LongSection;
            });
            add(entry.iLineStart, itNext == lEntries.cend() ? baBase.size() : itNext->iLineStart);
            bInLongSection = true;
        }
    }
    return baLines;
}

} // namespace

QString SettingsStore::wholeText(QByteArray *pbaText, const QString &strFile, const QByteArray &baBase,
                                 bool bLatin1) const
{
    // A value the library was not let read keeps its text: the library
    // writes a mark in its place, which the text then replaces.
    QHash<QString, QByteArray> hashKept; // normalized key -> its text as written
    {
        const QMutexLocker locker(&m_mutex);
        for (auto it = m_hashNotReadText.cbegin(); it != m_hashNotReadText.cend(); ++it) {
            if (!m_hashTouched.contains(it.key()))
                hashKept.insert(it.key(), it.value());
        }
    }
    const QByteArray baMark = QByteArrayLiteral("norvex-kept-") + QByteArray::number(quint64(nextNumber())) + '-'
        + QByteArray::number(quint64(QCoreApplication::applicationPid()));
    QHash<QByteArray, QByteArray> hashMarks; // mark -> text
    const QString strError = libraryText(
        [&](QSettings &whole) {
            const QStringList lKeys = m_pKeeper->allKeys();
            for (const QString &strKey : lKeys) {
                const auto itKept = hashKept.constFind(IniText::normalizedKey(strKey));
                if (itKept == hashKept.cend()) {
                    whole.setValue(libraryKey(strKey), m_pKeeper->value(libraryKey(strKey)));
                    continue;
                }
                const QByteArray baKeyMark = baMark + '-' + QByteArray::number(hashMarks.size());
                hashMarks.insert(baKeyMark, *itKept);
                whole.setValue(libraryKey(strKey), QString::fromLatin1(baKeyMark));
            }
        },
        pbaText, strFile);
    for (auto it = hashMarks.cbegin(); it != hashMarks.cend() && strError.isEmpty(); ++it) {
        // A mark ends its line ("...-1" is no mark of "...-10").
        const QByteArray baFind = QByteArrayLiteral("=") + it.key();
        for (qsizetype iAt = pbaText->indexOf(baFind); iAt >= 0; iAt = pbaText->indexOf(baFind, iAt + 1)) {
            const qsizetype iEnd = iAt + baFind.size();
            if (iEnd == pbaText->size() || pbaText->at(iEnd) == '\n' || pbaText->at(iEnd) == '\r') {
                pbaText->replace(iAt + 1, it.key().size(), it.value());
                break;
            }
        }
    }
    if (strError.isEmpty()) {
        const QByteArray baLong = longNameLines(baBase, bLatin1);
        if (!baLong.isEmpty() && !pbaText->isEmpty() && !pbaText->endsWith('\n'))
            *pbaText += '\n';
        *pbaText += baLong;
    }
    return strError;
}

// ------------------------------------------------------------------ problems

void SettingsStore::addProblem(const QString &strText)
{
    const QMutexLocker locker(&m_mutex);
    if (m_setProblems.contains(strText))
        return;
    m_setProblems.insert(strText);
    m_lProblems.append(strText);
}

QStringList SettingsStore::takeProblems()
{
    const QMutexLocker locker(&m_mutex);
    QStringList lProblems;
    lProblems.swap(m_lProblems);
    return lProblems;
}
