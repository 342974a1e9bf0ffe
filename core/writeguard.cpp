/*
 * Opens, creates, copies and removes files while refusing names another user could have planted in
 * a folder that others may write to. Place::walk() follows a path itself, opening each component
 * relative to the folder before it and judging the links on the way. The Place it returns holds
 * the last folder open plus a name in it, so later steps need no second walk. Place::open() and
 * openToRead() judge the entry before opening it and the descriptor afterwards. The free functions
 * combine the two, and open() and openForReading() walk again when a link turned up in between.
 */
#include "core/writeguard.h"

#include <QFile>
#include <QList>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <linux/magic.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace WriteGuard {
namespace {

// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;
// Walks of one component again (made meanwhile, or a link came meanwhile).
constexpr int kMaxRetries = 8;
constexpr qsizetype kCopyChunk = 64 * 1024;
// The largest buffer a record of the user or group data base is read into.
constexpr size_t kMaxRecordSize = 1024 * 1024;

// A descriptor closed with its holder.
class Fd
{
public:
    explicit Fd(int iFd = -1)
        : m_iFd(iFd)
    {
    }
    ~Fd() { reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    Fd &operator=(Fd &&other) noexcept
    {
        // The other side gives up its descriptor before the old one is closed, so assigning an Fd
        // to itself keeps it open.
        reset(other.release());
        return *this;
    }
    int get() const { return m_iFd; }
    int release() { return std::exchange(m_iFd, -1); }
    void reset(int iFd = -1)
    {
        if (m_iFd >= 0)
            ::close(m_iFd);
        m_iFd = iFd;
    }

private:
    int m_iFd;
};

QString systemError(const QString &strPath, int iErrno)
{
    return QStringLiteral("%1: %2").arg(strPath, QString::fromLocal8Bit(std::strerror(iErrno)));
}

bool isAnotherUser(uid_t uid)
{
    // Root can change files anyway, so neither it nor the effective user counts as another.
    return uid != ::geteuid() && uid != 0;
}

// Whether a user other than us and root is in the group: named in it, or with
// it as their own group. A member whose name has no user counts as another.
bool groupHoldsAnotherUser(gid_t gid)
{
    long iSize = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    // sysconf() gives -1 when it has no limit to tell, so the buffer starts at 16 KiB at least and
    // doubles on ERANGE until it reaches kMaxRecordSize.
    std::vector<char> vBuffer(size_t(qMax(iSize, 16384L)));
    struct group grp = {};
    struct group *pGroup = nullptr;
    int iError = 0;
    while ((iError = ::getgrgid_r(gid, &grp, vBuffer.data(), vBuffer.size(), &pGroup)) == ERANGE
           && vBuffer.size() < kMaxRecordSize)
        vBuffer.resize(vBuffer.size() * 2);
    // A group record too large to read counts as holding another user, so the folder is taken as
    // shared and the stricter rules apply.
    if (iError == ERANGE)
        return true;
    if (pGroup) {
        // Copied: the user look-ups below may use a buffer of their own.
        QList<QByteArray> lMembers;
        for (char **ppMember = pGroup->gr_mem; ppMember && *ppMember; ++ppMember)
            lMembers.append(QByteArray(*ppMember));
        for (const QByteArray &baMember : std::as_const(lMembers)) {
            std::vector<char> vUser(size_t(qMax(::sysconf(_SC_GETPW_R_SIZE_MAX), 16384L)));
            struct passwd pw = {};
            struct passwd *pUser = nullptr;
            if (::getpwnam_r(baMember.constData(), &pw, vUser.data(), vUser.size(), &pUser) != 0 || !pUser
                || isAnotherUser(pUser->pw_uid))
                return true;
        }
    }
    // The users whose own group it is: the user data base walked once at a time.
    static std::mutex s_mutex;
    // setpwent() and getpwent_r() use one position for the whole process, so two walks at once
    // would each miss some of the users.
    const std::lock_guard<std::mutex> locker(s_mutex);
    std::vector<char> vUser(16384);
    struct passwd pw = {};
    struct passwd *pUser = nullptr;
    bool bFound = false;
    ::setpwent();
    while (!bFound) {
        iError = ::getpwent_r(&pw, vUser.data(), vUser.size(), &pUser);
        if (iError == ERANGE && vUser.size() < kMaxRecordSize) {
            vUser.resize(vUser.size() * 2);
            continue;
        }
        if (iError != 0 || !pUser)
            break;
        bFound = pUser->pw_gid == gid && isAnotherUser(pUser->pw_uid);
    }
    ::endpwent();
    return bFound;
}

// Another user than us or root may make entries in it: it is theirs, anyone
// may write to it, or its group may and holds another user.
bool isSharedFolder(const struct stat &folder)
{
    if (isAnotherUser(folder.st_uid) || (folder.st_mode & S_IWOTH))
        return true;
    // Asked last, and only when the group may write, as the look-up can walk the whole user data
    // base.
    return (folder.st_mode & S_IWGRP) && groupHoldsAnotherUser(folder.st_gid);
}

bool isStickyShared(const struct stat &folder)
{
    // Mode 01777 counts, 0777 and 01770 do not. With the sticky bit everyone may add entries, but
    // only the owner of an entry, the owner of the folder or root may rename or remove it.
    return (folder.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
}

// Whether a link of uOwner in the folder may be followed.
bool followsLink(uid_t uOwner, const struct stat &folder)
{
    // For user 1000, a link of user 1001 in a root-owned /tmp of mode 01777 is not followed, while
    // one of user 1000 or of root is. The folder owner's links are followed as well, but only
    // where the sticky bit is set.
    if (!isSharedFolder(folder) || uOwner == ::geteuid() || uOwner == 0)
        return true;
    return isStickyShared(folder) && uOwner == folder.st_uid;
}

// A folder of the kernel's own file system (/proc): its links (/proc/self/fd/1
// leads to a pipe) have no path to walk, the kernel follows them.
bool isProcFolder(int iFd)
{
    struct statfs fs = {};
    return ::fstatfs(iFd, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// The names of a path, without empty ones and ".".
QList<QByteArray> componentsOf(const QByteArray &baPath)
{
    // "/a//./b/" gives a and b. ".." stays in, as what it means depends on the folder the walk has
    // reached, which the text alone does not show.
    QList<QByteArray> l;
    for (const QByteArray &baName : baPath.split('/')) {
        if (!baName.isEmpty() && baName != ".")
            l.append(baName);
    }
    return l;
}

QByteArray joined(const QByteArray &baFolder, const QByteArray &baName)
{
    if (baFolder.isEmpty())
        return baName;
    return baFolder.endsWith('/') ? QByteArray(baFolder + baName) : QByteArray(baFolder + '/' + baName);
}

void setFailure(QString *pstrError, bool *pbRefused, const QString &strText, bool bRefused)
{
    // Both pointers may be null. The flag tells a refusal by the rules here from a plain system
    // error, so that callers can treat the two differently.
    if (pstrError)
        *pstrError = strText;
    if (pbRefused)
        *pbRefused = bRefused;
}

// "it" when strShown is the path as given, otherwise strShown.
QString subject(const QString &strShown, const QString &strPath)
{
    return strShown == strPath ? QStringLiteral("it") : strShown;
}

bool writeAll(int iFd, const char *p, qsizetype iLeft)
{
    // write() may take less than it was given, so the loop goes on from where it stopped. A result
    // of 0 sets no errno, so one is set for the caller, which reads errno after a false return.
    while (iLeft > 0) {
        const ssize_t iWritten = ::write(iFd, p, size_t(iLeft));
        if (iWritten < 0 && errno == EINTR)
            continue;
        if (iWritten <= 0) {
            if (iWritten == 0)
                errno = ENOSPC;
            return false;
        }
        p += iWritten;
        iLeft -= iWritten;
    }
    return true;
}

} // namespace

Place::~Place()
{
    if (m_iFolder >= 0)
        ::close(m_iFolder);
}

Place::Place(Place &&other) noexcept
{
    *this = std::move(other);
}

Place &Place::operator=(Place &&other) noexcept
{
    if (this != &other) {
        if (m_iFolder >= 0)
            ::close(m_iFolder);
        // The other Place is left with -1, so its destructor does not close the folder that has
        // moved here.
        m_iFolder = std::exchange(other.m_iFolder, -1);
        m_baName = std::move(other.m_baName);
        m_strPath = std::move(other.m_strPath);
        m_strShown = std::move(other.m_strShown);
        m_bShared = other.m_bShared;
        m_bStickyShared = other.m_bStickyShared;
        m_uFolderOwner = other.m_uFolderOwner;
        m_bKernelLink = other.m_bKernelLink;
    }
    return *this;
}

// Returns the folder the path ends in together with the last name, or an invalid Place. lTodo
// holds the names still to walk and dir the folder reached; the target of a link goes to the front
// of lTodo, so the same loop handles it. Walk::File follows a link at the end, Walk::Entry takes
// the last name as it stands, and Walk::MakeFolders treats the last name as one more folder to go
// into.
Place Place::walk(const QString &strPath, Walk eWalk, QString *pstrError, bool *pbRefused)
{
    const auto fail = [&](int iErrno) {
        setFailure(pstrError, pbRefused, systemError(strPath, iErrno), false);
        errno = iErrno;
        return Place();
    };
    if (strPath.isEmpty())
        return fail(ENOENT);
    const QByteArray baPath = QFile::encodeName(strPath);
    const bool bAbsolute = baPath.startsWith('/');
    // O_PATH needs no read permission on the folder, so one that may only be searched can still be
    // walked. The descriptor serves just as the starting point of the calls below.
    Fd dir(::open(bAbsolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        return fail(errno);
    // The path as walked so far, for a refusal.
    QByteArray baShown = bAbsolute ? QByteArray("/") : QByteArray();
    QList<QByteArray> lTodo = componentsOf(baPath);
    QByteArray baLeaf;
    bool bKernelLink = false;
    int iLinks = 0;
    int iRetries = 0;
    while (!lTodo.isEmpty()) {
        const QByteArray baName = lTodo.takeFirst();
        const bool bLeaf = lTodo.isEmpty() && eWalk != Walk::MakeFolders;
        const QByteArray baHere = joined(baShown, baName);
        if (bLeaf && eWalk == Walk::Entry) {
            // Taken as it stands: whatever it is, it is not followed.
            baLeaf = baName;
            baShown = baHere;
            break;
        }
        if (baName == "..") {
            // Never a link: the folder above the one reached.
            if (bLeaf) {
                baLeaf = baName;
                baShown = baHere;
                break;
            }
            // Asked of the folder reached, not cut from the text: when a is a link to /x/y, "a/.."
            // is /x, as it is for the kernel.
            Fd up(::openat(dir.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (up.get() < 0)
                return fail(errno);
            dir = std::move(up);
            baShown = baHere;
            continue;
        }
        // The entry itself, never what it leads to: what is looked at is what is used.
        Fd entry(::openat(dir.get(), baName.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (entry.get() < 0) {
            const int iError = errno;
            // A missing last name is no failure: the Place then names a file that is still to be
            // created.
            if (iError == ENOENT && bLeaf) {
                baLeaf = baName;
                baShown = baHere;
                break;
            }
            if (iError != ENOENT || eWalk != Walk::MakeFolders)
                return fail(iError);
            // EEXIST means that something appeared since the look above. It is not taken for a
            // folder but looked at like any other entry.
            if (::mkdirat(dir.get(), baName.constData(), 0777) != 0 && errno != EEXIST)
                return fail(errno);
            if (++iRetries > kMaxRetries)
                return fail(ENOENT);
            // Walked again: whatever stands there now is judged.
            lTodo.prepend(baName);
            continue;
        }
        struct stat st = {};
        if (::fstat(entry.get(), &st) != 0)
            return fail(errno);
        if (S_ISLNK(st.st_mode)) {
            // The folder is asked through the descriptor the link was opened from, so the two
            // belong together even if the path is changed meanwhile.
            struct stat folder = {};
            if (::fstat(dir.get(), &folder) != 0)
                return fail(errno);
            if (!followsLink(st.st_uid, folder)) {
                setFailure(pstrError, pbRefused,
                           QStringLiteral("%1 refused: %2 is a link of another user in a shared folder")
                               .arg(strPath, subject(QFile::decodeName(baHere), strPath)),
                           true);
                return Place();
            }
            // Counted over the whole walk, so two links that lead to each other end in ELOOP
            // instead of keeping the loop going.
            if (++iLinks > kMaxLinks)
                return fail(ELOOP);
            // Inside a path the kernel goes through such a link, as with cwd in
            // /proc/self/cwd/file, hence no O_NOFOLLOW below. One at the end is marked in the
            // Place, and open() and openToRead() then drop O_NOFOLLOW as well.
            if (isProcFolder(dir.get())) {
                if (bLeaf) {
                    baLeaf = baName;
                    baShown = baHere;
                    bKernelLink = true;
                    break;
                }
                Fd next(::openat(dir.get(), baName.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (next.get() < 0)
                    return fail(errno);
                dir = std::move(next);
                baShown = baHere;
                continue;
            }
            char szTarget[PATH_MAX];
            // The empty path makes readlinkat() read the link behind the descriptor, the very one
            // whose owner was judged, not whatever has its name by now.
            const ssize_t iLength = ::readlinkat(entry.get(), "", szTarget, sizeof szTarget);
            if (iLength < 0)
                return fail(errno);
            // readlinkat() cuts a long target without an error, so a full buffer may hold only
            // part of it.
            if (size_t(iLength) >= sizeof szTarget)
                return fail(ENAMETOOLONG);
            const QByteArray baTarget(szTarget, qsizetype(iLength));
            if (baTarget.isEmpty())
                return fail(ENOENT);
            if (baTarget.startsWith('/')) {
                Fd root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (root.get() < 0)
                    return fail(errno);
                dir = std::move(root);
                baShown = "/";
            }
            // With "a/l/b" and l leading to "../c", lTodo goes from b to "..", c, b. A relative
            // target is walked from the link's own folder, as dir has not moved; an absolute one
            // starts at the root opened above.
            lTodo = componentsOf(baTarget) + lTodo;
            continue;
        }
        if (bLeaf) {
            baLeaf = baName;
            baShown = baHere;
            break;
        }
        if (!S_ISDIR(st.st_mode))
            return fail(ENOTDIR);
        // The descriptor just examined becomes the folder, so exchanging the name between the look
        // and the use changes nothing.
        dir = std::move(entry);
        baShown = baHere;
    }
    struct stat folder = {};
    if (::fstat(dir.get(), &folder) != 0)
        return fail(errno);
    Place place;
    place.m_iFolder = dir.release();
    // A path that ends in a folder names the folder itself.
    place.m_baName = baLeaf.isEmpty() ? QByteArray(".") : baLeaf;
    place.m_strPath = strPath;
    place.m_strShown = QFile::decodeName(baShown);
    // Sharing is judged once, on the open folder, and the later checks go by these values. A
    // change of the folder's mode or owner after this does not reach the Place.
    place.m_bShared = isSharedFolder(folder);
    place.m_bStickyShared = isStickyShared(folder);
    place.m_uFolderOwner = folder.st_uid;
    place.m_bKernelLink = bKernelLink;
    return place;
}

QString Place::refused(const QString &strWhy) const
{
    // When the path as given is at fault this reads "/tmp/x refused: it is ..."; when links led
    // elsewhere, the place reached is named, as in "/home/x refused: /tmp/y is ...".
    return QStringLiteral("%1 refused: %2 %3").arg(m_strPath, subject(m_strShown, m_strPath), strWhy);
}

// Says why the entry may not be written, or returns an empty text. In a sticky shared folder
// whatever belongs to another user is refused, unless that user owns the folder. In a folder
// shared without the sticky bit, regular files and folders of other users pass and only other
// kinds, such as pipes and devices, are refused.
QString Place::refusalOf(const struct stat &st) const
{
    const uid_t uMe = ::geteuid();
    const bool bOthers = st.st_uid != uMe && st.st_uid != 0;
    if (m_bStickyShared && bOthers && st.st_uid != m_uFolderOwner)
        return refused(QStringLiteral("is %1 of another user in a shared folder")
                           .arg(S_ISREG(st.st_mode) ? QStringLiteral("a file") : kindOf(st.st_mode)));
    // A pipe or device another user put there would take what we write, or
    // hold the write.
    if (m_bShared && bOthers && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        return refused(QStringLiteral("is %1 of another user in a shared folder").arg(kindOf(st.st_mode)));
    // Another user may give a file of ours a second name in a shared folder, and writing to that
    // name would change the original. So the owner does not matter here: a link count of 2 is
    // enough to refuse.
    if (m_bShared && S_ISREG(st.st_mode) && st.st_nlink > 1)
        return refused(QStringLiteral("is a file with further hard links in a shared folder"));
    return QString();
}

// Stricter about owners than refusalOf(): in a shared folder, sticky or not, the entry must belong
// to us, to root or to the folder's owner. It is milder about hard links, as a file of our own may
// have several names.
QString Place::readRefusalOf(const struct stat &st) const
{
    if (!m_bShared)
        return QString();
    const uid_t uMe = ::geteuid();
    if (st.st_uid != uMe && st.st_uid != 0 && st.st_uid != m_uFolderOwner)
        return refused(QStringLiteral("is %1 of another user in a shared folder")
                           .arg(S_ISREG(st.st_mode) ? QStringLiteral("a file") : kindOf(st.st_mode)));
    // A second name of a file that is not ours, made there to have it read.
    if (S_ISREG(st.st_mode) && st.st_nlink > 1 && st.st_uid != uMe)
        return refused(QStringLiteral("is a file with further hard links in a shared folder"));
    return QString();
}

bool Place::statEntry(struct stat *pStat) const
{
    // Also false for a missing entry and for a link. The refusal text is then empty, and the open
    // that follows reports the matter itself, a link as ELOOP because of O_NOFOLLOW.
    return isValid() && ::fstatat(m_iFolder, m_baName.constData(), pStat, AT_SYMLINK_NOFOLLOW) == 0
        && !S_ISLNK(pStat->st_mode);
}

QString Place::refusalOfFile() const
{
    struct stat st = {};
    return statEntry(&st) ? refusalOf(st) : QString();
}

QString Place::readRefusalOfFile() const
{
    struct stat st = {};
    return statEntry(&st) ? readRefusalOf(st) : QString();
}

QString Place::errorText(int iErrno) const
{
    return systemError(m_strPath, iErrno);
}

// Returns a descriptor the caller has to close, or -1. The entry is judged by its name, opened,
// and judged again through the descriptor, because the name may pass to another file between the
// first look and the opening.
int Place::open(int iFlags, mode_t mode, QString *pstrError, bool *pbRefused) const
{
    if (!isValid()) {
        setFailure(pstrError, pbRefused, errorText(EBADF), false);
        errno = EBADF;
        return -1;
    }
    // errno is set after the text is built, as building it may change errno, and
    // WriteGuard::open() tests it for ELOOP.
    const auto fail = [&](int iErrno) {
        setFailure(pstrError, pbRefused, errorText(iErrno), false);
        errno = iErrno;
        return -1;
    };
    const auto refuse = [&](const QString &strRefusal, int iErrno) {
        setFailure(pstrError, pbRefused, strRefusal, true);
        errno = iErrno;
        return -1;
    };
    // Judged before it is opened: opening a pipe or a device may wait or act.
    if (!m_bKernelLink) {
        const QString strRefusal = refusalOfFile();
        // With O_EXCL an entry that exists gives EEXIST, the same errno an exclusive open would
        // set by itself.
        if (!strRefusal.isEmpty())
            return refuse(strRefusal, (iFlags & O_EXCL) ? EEXIST : EPERM);
    }
    // Emptied only once it may be written.
    const bool bTruncate = (iFlags & O_TRUNC) != 0;
    // O_TRUNC is held back, as openat() would empty the file before refusalOf() has seen what was
    // opened. With O_NONBLOCK a write-only open of a pipe without a reader fails with ENXIO
    // instead of waiting for one.
    Fd file(::openat(m_iFolder, m_baName.constData(),
                     (iFlags & ~O_TRUNC) | (m_bKernelLink ? 0 : O_NOFOLLOW) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                     mode));
    if (file.get() < 0) {
        const int iError = errno;
        // A new file only: what stands there is named when it was planted.
        const QString strRefusal = iError == EEXIST ? refusalOfFile() : QString();
        if (!strRefusal.isEmpty())
            return refuse(strRefusal, EEXIST);
        struct stat st = {};
        // ENXIO has other causes too, such as a socket, so the entry must prove to be a pipe
        // before the text says so.
        if (iError == ENXIO && (m_bKernelLink ? ::fstatat(m_iFolder, m_baName.constData(), &st, 0) == 0
                                              : statEntry(&st))
            && S_ISFIFO(st.st_mode)) {
            setFailure(pstrError, pbRefused, QStringLiteral("%1: it is a named pipe without a reader").arg(m_strPath),
                       false);
            errno = ENXIO;
            return -1;
        }
        return fail(iError);
    }
    struct stat st = {};
    if (::fstat(file.get(), &st) != 0)
        return fail(errno);
    // This judges the file really opened. For a kernel link, which skips the look by name, it is
    // the only check.
    const QString strRefusal = refusalOf(st);
    if (!strRefusal.isEmpty())
        return refuse(strRefusal, EPERM);
    if (bTruncate && S_ISREG(st.st_mode) && ::ftruncate(file.get(), 0) != 0)
        return fail(errno);
    if (pbRefused)
        *pbRefused = false;
    return file.release();
}

// Takes the steps of open() with the rules for reading. A pipe without a writer opens at once
// because of O_NONBLOCK; whether the kind of file suits is left to the caller, as copyFile()
// shows.
int Place::openToRead(QString *pstrError, bool *pbRefused) const
{
    if (!isValid()) {
        setFailure(pstrError, pbRefused, errorText(EBADF), false);
        errno = EBADF;
        return -1;
    }
    const auto refuse = [&](const QString &strRefusal) {
        setFailure(pstrError, pbRefused, strRefusal, true);
        errno = EPERM;
        return -1;
    };
    if (!m_bKernelLink) {
        const QString strRefusal = readRefusalOfFile();
        if (!strRefusal.isEmpty())
            return refuse(strRefusal);
    }
    Fd file(::openat(m_iFolder, m_baName.constData(),
                     O_RDONLY | (m_bKernelLink ? 0 : O_NOFOLLOW) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st = {};
    if (file.get() < 0 || ::fstat(file.get(), &st) != 0) {
        const int iError = errno;
        setFailure(pstrError, pbRefused, errorText(iError), false);
        errno = iError;
        return -1;
    }
    const QString strRefusal = readRefusalOf(st);
    if (!strRefusal.isEmpty())
        return refuse(strRefusal);
    if (pbRefused)
        *pbRefused = false;
    return file.release();
}

bool Place::syncFolder() const
{
    // The walk opened m_iFolder with O_PATH, which fsync() does not accept, so the folder is
    // opened again for reading. Syncing it is what makes a new or renamed entry last through a
    // crash; syncing the file alone need not do so.
    const int iFd = ::openat(m_iFolder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (iFd < 0)
        return false;
    const bool bOk = ::fsync(iFd) == 0;
    ::close(iFd);
    return bOk;
}

Place resolve(const QString &strPath, QString *pstrError, bool *pbRefused)
{
    return Place::walk(strPath, Place::Walk::File, pstrError, pbRefused);
}

Place entry(const QString &strPath, QString *pstrError, bool *pbRefused)
{
    return Place::walk(strPath, Place::Walk::Entry, pstrError, pbRefused);
}

int open(const QString &strPath, int iFlags, mode_t mode, QString *pstrError, bool *pbRefused)
{
    // O_NOFOLLOW gives ELOOP when the name has become a link since the walk. With kMaxRetries at 8
    // there are at most nine tries, and other errors end the loop at once.
    for (int iTry = 0;; ++iTry) {
        const Place place = resolve(strPath, pstrError, pbRefused);
        if (!place.isValid())
            return -1;
        const int iFd = place.open(iFlags, mode, pstrError, pbRefused);
        // A link that came after the walk is walked (and judged) again.
        if (iFd >= 0 || errno != ELOOP || iTry == kMaxRetries)
            return iFd;
    }
}

bool open(QFile *pFile, const QString &strPath, QIODevice::OpenMode eMode, QString *pstrError, bool *pbRefused)
{
    const bool bRead = eMode.testFlag(QIODevice::ReadOnly);
    const bool bWrite = eMode.testFlag(QIODevice::WriteOnly) || eMode.testFlag(QIODevice::Append);
    // WriteOnly alone becomes O_WRONLY | O_CREAT | O_TRUNC, ReadWrite becomes O_RDWR | O_CREAT and
    // keeps the contents, and Append becomes O_WRONLY | O_CREAT | O_APPEND. ExistingOnly leaves
    // out O_CREAT.
    int iFlags = bRead && bWrite ? O_RDWR : bWrite ? O_WRONLY : O_RDONLY;
    if (bWrite && !eMode.testFlag(QIODevice::ExistingOnly))
        iFlags |= O_CREAT;
    if (eMode.testFlag(QIODevice::NewOnly))
        iFlags |= O_CREAT | O_EXCL;
    if (eMode.testFlag(QIODevice::Append))
        iFlags |= O_APPEND;
    else if (eMode.testFlag(QIODevice::Truncate) || (bWrite && !bRead && !eMode.testFlag(QIODevice::NewOnly)))
        iFlags |= O_TRUNC;
    const int iFd = open(strPath, iFlags, 0666, pstrError, pbRefused);
    if (iFd < 0)
        return false;
    // A pipe or device has no end to seek to: O_APPEND does what Append would.
    struct stat st = {};
    if (eMode.testFlag(QIODevice::Append) && ::fstat(iFd, &st) == 0 && !S_ISREG(st.st_mode))
        eMode = (eMode & ~QIODevice::Append) | QIODevice::WriteOnly;
    // AutoCloseHandle hands the descriptor to pFile once this succeeds; after a failure it is
    // still ours to close.
    if (!pFile->open(iFd, eMode, QFileDevice::AutoCloseHandle)) {
        ::close(iFd);
        setFailure(pstrError, pbRefused, QStringLiteral("%1: %2").arg(strPath, pFile->errorString()), false);
        return false;
    }
    return true;
}

// Asks ahead of time, without opening the file. An empty text stands for a plain failure, such as
// a missing folder, as well as for no objection. The entry may change afterwards, so open() judges
// it anew.
QString refusal(const QString &strPath)
{
    QString strError;
    bool bRefused = false;
    const Place place = resolve(strPath, &strError, &bRefused);
    if (!place.isValid())
        return bRefused ? strError : QString();
    return place.refusalOfFile();
}

int openForReading(const QString &strPath, QString *pstrError, bool *pbRefused)
{
    for (int iTry = 0;; ++iTry) {
        const Place place = resolve(strPath, pstrError, pbRefused);
        if (!place.isValid())
            return -1;
        const int iFd = place.openToRead(pstrError, pbRefused);
        // A link that came after the walk is walked (and judged) again.
        if (iFd >= 0 || errno != ELOOP || iTry == kMaxRetries)
            return iFd;
    }
}

QString readRefusal(const QString &strPath)
{
    QString strError;
    bool bRefused = false;
    const Place place = resolve(strPath, &strError, &bRefused);
    if (!place.isValid())
        return bRefused ? strError : QString();
    return place.readRefusalOfFile();
}

QString kindOf(mode_t mode)
{
    // The phrases carry their article because they are put into sentences such as "is %1 of
    // another user" and "%1 is %2, not a regular file".
    if (S_ISREG(mode))
        return QStringLiteral("a regular file");
    if (S_ISDIR(mode))
        return QStringLiteral("a directory");
    if (S_ISFIFO(mode))
        return QStringLiteral("a named pipe");
    if (S_ISCHR(mode))
        return QStringLiteral("a character device");
    if (S_ISBLK(mode))
        return QStringLiteral("a block device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISLNK(mode))
        return QStringLiteral("a link");
    return QStringLiteral("of an unknown kind");
}

bool makePath(const QString &strFolder, QString *pstrError, bool *pbRefused)
{
    return Place::walk(strFolder, Place::Walk::MakeFolders, pstrError, pbRefused).isValid();
}

bool remove(const QString &strPath, QString *pstrError, bool *pbRefused)
{
    const Place place = entry(strPath, pstrError, pbRefused);
    if (!place.isValid())
        return false;
    // The name is taken out of the folder the walk opened. A link is removed itself, not its
    // target, and with no flags given a directory is an error.
    if (::unlinkat(place.folder(), place.name().constData(), 0) != 0) {
        setFailure(pstrError, pbRefused, place.errorText(errno), false);
        return false;
    }
    if (pbRefused)
        *pbRefused = false;
    return true;
}

// Copies into a new file that has mode 0600 while it is being filled and gets its final mode once
// the contents are complete. If something fails after the target was made, the unfinished target
// is unlinked.
bool copyFile(const QString &strSource, const QString &strTarget, QString *pstrError, bool *pbRefused, mode_t modeAdded)
{
    // Read as a project's files are: nothing planted is read, and a pipe or a
    // device (which would never end, or wait) is no file to copy.
    Fd source(openForReading(strSource, pstrError, pbRefused));
    if (source.get() < 0)
        return false;
    struct stat st = {};
    if (::fstat(source.get(), &st) != 0) {
        setFailure(pstrError, pbRefused, systemError(strSource, errno), false);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        setFailure(pstrError, pbRefused, QStringLiteral("%1 is %2, not a regular file").arg(strSource, kindOf(st.st_mode)),
                   false);
        return false;
    }
    const Place place = resolve(strTarget, pstrError, pbRefused);
    if (!place.isValid())
        return false;
    // O_EXCL makes an existing target an error and leaves it as it is. The clean-up at the end is
    // reached only after this call has made the file.
    Fd target(place.open(O_WRONLY | O_CREAT | O_EXCL, 0600, pstrError, pbRefused));
    if (target.get() < 0)
        return false;
    int iError = 0;
    std::vector<char> vChunk(static_cast<size_t>(kCopyChunk));
    for (;;) {
        const ssize_t iRead = ::read(source.get(), vChunk.data(), vChunk.size());
        if (iRead < 0 && errno == EINTR)
            continue;
        if (iRead < 0) {
            iError = errno;
            break;
        }
        if (iRead == 0)
            break;
        if (!writeAll(target.get(), vChunk.data(), iRead)) {
            iError = errno;
            break;
        }
    }
    // Only the permission bits are taken over, so set-user-ID and the like are dropped: a source
    // of 04555 with modeAdded 0200 gives 0755. fchmod() is not subject to the umask, unlike the
    // mode given at creation.
    if (!iError && ::fchmod(target.get(), (st.st_mode & 0777) | modeAdded) != 0)
        iError = errno;
    // Some file systems report a failed write only on closing, so the result counts. release()
    // comes first so that the Fd does not close the same number again.
    if (!iError && ::close(target.release()) != 0)
        iError = errno;
    if (!iError)
        return true;
    // iError was kept because closing and unlinking may change errno, and the text must name the
    // first failure.
    target.reset();
    ::unlinkat(place.folder(), place.name().constData(), 0);
    setFailure(pstrError, pbRefused, place.errorText(iError), false);
    return false;
}

} // namespace WriteGuard
