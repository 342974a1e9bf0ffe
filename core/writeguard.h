#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <sys/stat.h>
#include <sys/types.h>

class QFile;

// Every file the program writes is reached through here, so that no write
// follows a link another user could have planted, in any component of its
// path.
//
// A path is walked one component at a time from a descriptor of the folder
// before it (never re-read by name), the way the kernel walks it. A folder
// another user may write to (one of another owner than us or root, one anyone
// may write to, or one its group may write to whose group holds a user other
// than us and root, by name or as their own group: a "shared folder") is
// where another user could have planted an entry. There a symbolic link is
// followed only when it is ours or root's, or in a sticky folder anyone
// writes to (/tmp), its owner's (the rule the kernel's protected links keep
// for the last component); a file that is written must have no further hard
// links, and in a sticky folder anyone writes to it must be ours, root's or
// the folder owner's. Links and files in
// other folders are followed and written as ever, so a link the user made to
// their own file is written through; the links of /proc (/dev/stderr leads to
// /proc/self/fd/2) are followed by the kernel, as ever.
//
// A file that is no regular one (a named pipe, a device, a socket) of another
// user than us or root in a shared folder is refused before it is opened, as
// a planted link is. Every open is made without waiting (O_NONBLOCK): a named
// pipe without a reader fails at once ("<path>: it is a named pipe without a
// reader"), and a pipe or device opened stays non-blocking, so that no write
// of ours waits for its reader; regular files are unaffected.
//
// Reads of the files a project names (openForReading) walk the path by the
// same rules; in a shared folder the file read must also be ours, root's or
// the folder owner's (a file another user put there, a script another user
// made where a missing one was named, is not read), and one with further
// hard links must be ours.
//
// A refusal returns a text naming the path ("<path> refused: it is a link of
// another user in a shared folder", or the component that is such a link);
// any other failure "<path>: <the system's reason>". *pbRefused, when given,
// tells the two apart. Any thread.
namespace WriteGuard {

// Where a file is written: the folder reached through the walk and the name
// of the file in it (no link; maybe no file yet).
class Place
{
public:
    Place() = default;
    ~Place();
    Place(Place &&other) noexcept;
    Place &operator=(Place &&other) noexcept;
    Place(const Place &) = delete;
    Place &operator=(const Place &) = delete;

    bool isValid() const { return m_iFolder >= 0; }
    // A descriptor of the folder (O_PATH) for the *at() calls, and the name.
    int folder() const { return m_iFolder; }
    const QByteArray &name() const { return m_baName; }
    // The path as given, and the file's path as reached through the links.
    const QString &path() const { return m_strPath; }
    const QString &reachedPath() const { return m_strShown; }

    // Opens the file (open(2) flags; O_NOFOLLOW and O_CLOEXEC are added),
    // refusing an existing one that the rules above do not let be written;
    // O_TRUNC empties it only after that check. A descriptor, or -1.
    int open(int iFlags, mode_t mode, QString *pstrError, bool *pbRefused = nullptr) const;
    // Why the existing file may not be written (a refusal), or "" (also
    // when there is no file).
    QString refusalOfFile() const;
    // Why it may not be read (a refusal), or "" (also when there is no file).
    QString readRefusalOfFile() const;
    // Opens the file for reading without waiting (O_NONBLOCK; O_NOFOLLOW and
    // O_CLOEXEC added), refusing one the rules for reads do not let be read.
    // A descriptor, or -1.
    int openToRead(QString *pstrError, bool *pbRefused = nullptr) const;
    // The text of a system error errno for this path.
    QString errorText(int iErrno) const;
    // Makes the entries made in the folder last (fsync of the folder).
    bool syncFolder() const;

private:
    friend Place resolve(const QString &, QString *, bool *);
    friend Place entry(const QString &, QString *, bool *);
    friend bool makePath(const QString &, QString *, bool *);
    // What the walk makes of the last component.
    enum class Walk {
        File, // a link there is followed as the rules let it
        Entry, // taken as it stands, a link itself
        MakeFolders, // every component is a folder, made when missing
    };
    static Place walk(const QString &strPath, Walk eWalk, QString *pstrError, bool *pbRefused);
    QString refusalOf(const struct stat &st) const;
    QString readRefusalOf(const struct stat &st) const;
    QString refused(const QString &strWhy) const;
    // The entry as it stands (never what a link leads to); false: none.
    bool statEntry(struct stat *pStat) const;

    int m_iFolder = -1;
    QByteArray m_baName;
    QString m_strPath;
    QString m_strShown; // the file as reached (through links), for refusals
    bool m_bShared = false; // the folder is a shared folder
    bool m_bStickyShared = false; // sticky, and anyone writes to it
    uid_t m_uFolderOwner = 0;
    bool m_bKernelLink = false; // the name is a link of /proc, followed by the kernel
};

// Walks strPath (links it may follow followed); an invalid Place on a
// refusal or failure.
Place resolve(const QString &strPath, QString *pstrError, bool *pbRefused = nullptr);

// Walks the folders of strPath as above; its last component is taken as it
// stands (a link itself, never what it leads to), as a removal takes it.
Place entry(const QString &strPath, QString *pstrError, bool *pbRefused = nullptr);

// Opens the file strPath names for writing: open(2) flags (O_CREAT,
// O_TRUNC, O_APPEND, O_EXCL, O_RDWR ...) and mode. A descriptor, or -1.
int open(const QString &strPath, int iFlags, mode_t mode, QString *pstrError, bool *pbRefused = nullptr);
// The same for a QFile: opened on the descriptor with eMode (WriteOnly
// truncates unless Append, ReadOnly or NewOnly say otherwise, as QFile does;
// NewOnly fails on an existing file, ExistingOnly on a missing one). The
// QFile then has no file name of its own: keep strPath where it is needed.
bool open(QFile *pFile, const QString &strPath, QIODevice::OpenMode eMode, QString *pstrError,
          bool *pbRefused = nullptr);

// Why a write of strPath would be refused now, or "" (also when it would
// fail for another reason: the write says why). For a file another library
// writes by its name.
QString refusal(const QString &strPath);

// Opens the file strPath names for reading, walked and judged as above for a
// read (never waiting for a writer). A descriptor, or -1.
int openForReading(const QString &strPath, QString *pstrError, bool *pbRefused = nullptr);
// Why a read of strPath would be refused now, or "" (also when it would fail
// for another reason). For a file another library reads by its name.
QString readRefusal(const QString &strPath);

// What a file of this mode is, for a text: "a regular file", "a named pipe",
// "a character device", "a block device", "a socket", "a directory", "a link".
QString kindOf(mode_t mode);

// Makes the folder strFolder and each one missing on its way (mode 0777
// before the umask), walking it as above.
bool makePath(const QString &strFolder, QString *pstrError, bool *pbRefused = nullptr);

// Removes the entry strPath names (a link itself, never what it leads to),
// the folders on its way walked as above: no planted folder link leads the
// removal elsewhere.
bool remove(const QString &strPath, QString *pstrError, bool *pbRefused = nullptr);

// Copies strSource (a regular file, read as openForReading reads it) into a
// new file strTarget (nothing there yet, as QFile::copy), with the source's
// permissions and modeAdded. On a failure nothing is left.
bool copyFile(const QString &strSource, const QString &strTarget, QString *pstrError, bool *pbRefused = nullptr,
              mode_t modeAdded = 0);

} // namespace WriteGuard
