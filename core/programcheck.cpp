#include "core/programcheck.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// What the kernel reads of a file to tell its format.
constexpr int HeaderSize = 256;
// The kernel runs a file through at most this many "#!" interpreters, the file
// itself counted.
constexpr int MaxScripts = 5;
constexpr char ElfMagic[] = {0x7f, 'E', 'L', 'F'};

bool isSpaceOrTab(char c)
{
    return c == ' ' || c == '\t';
}

// A path as the child, started in strWorkingDir, sees it.
QString fromWorkingDir(const QString &strPath, const QString &strWorkingDir)
{
    if (strPath.startsWith(QLatin1Char('/')) || strWorkingDir.isEmpty())
        return strPath;
    return QDir(strWorkingDir).filePath(strPath);
}

// Whether execve may run the file itself: 0, or its error number.
int executableError(const QByteArray &baPath)
{
    struct stat st;
    if (::stat(baPath.constData(), &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode))
        return EACCES;
    if (::faccessat(AT_FDCWD, baPath.constData(), X_OK, AT_EACCESS) != 0)
        return errno;
    struct statvfs fs;
    if (::statvfs(baPath.constData(), &fs) == 0 && (fs.f_flag & ST_NOEXEC))
        return EACCES;
    return 0;
}

// Whether binfmt_misc knows formats besides the kernel's own; then a file of no
// known format may still run.
bool otherFormatsRegistered()
{
    const QString strDir = QStringLiteral("/proc/sys/fs/binfmt_misc");
    QFile status(strDir + QStringLiteral("/status"));
    if (!status.open(QIODevice::ReadOnly) || !status.readAll().startsWith("enabled"))
        return false;
    const QStringList lEntries = QDir(strDir).entryList(QDir::Files | QDir::System);
    for (const QString &strEntry : lEntries) {
        if (strEntry != QLatin1String("register") && strEntry != QLatin1String("status"))
            return true;
    }
    return false;
}

enum class Format { Elf, Script, Unknown, Undetermined };

// The format of a file by its first bytes; for a script, *pbaInterpreter is the
// interpreter its "#!" line names (empty when it names none).
Format readFormat(const QByteArray &baPath, QByteArray *pbaInterpreter)
{
    const int fd = ::open(baPath.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return Format::Undetermined;
    // The kernel's buffer: what the file does not fill stays zero.
    char acBuffer[HeaderSize];
    std::memset(acBuffer, 0, sizeof acBuffer);
    qsizetype iRead = 0;
    while (iRead < HeaderSize) {
        const ssize_t n = ::read(fd, acBuffer + iRead, size_t(HeaderSize - iRead));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        iRead += n;
    }
    ::close(fd);
    if (iRead >= qsizetype(sizeof ElfMagic) && std::memcmp(acBuffer, ElfMagic, sizeof ElfMagic) == 0)
        return Format::Elf;
    if (iRead < 2 || acBuffer[0] != '#' || acBuffer[1] != '!')
        return Format::Unknown;

    const char *pEnd = static_cast<const char *>(std::memchr(acBuffer, '\n', sizeof acBuffer));
    const char *pLast = acBuffer + HeaderSize - 1;
    if (!pEnd) {
        // A line the buffer cuts: whether the kernel takes it depends on its version.
        const char *p = acBuffer + 2;
        while (p < pLast && isSpaceOrTab(*p))
            ++p;
        while (p < pLast && !isSpaceOrTab(*p) && *p != '\0')
            ++p;
        if (p == pLast)
            return Format::Undetermined;
        pEnd = pLast;
    }
    const char *pName = acBuffer + 2;
    while (pName < pEnd && isSpaceOrTab(*pName))
        ++pName;
    const char *pNameEnd = pName;
    while (pNameEnd < pEnd && !isSpaceOrTab(*pNameEnd) && *pNameEnd != '\0')
        ++pNameEnd;
    *pbaInterpreter = QByteArray(pName, pNameEnd - pName);
    return Format::Script;
}

} // namespace

int workingDirError(const QString &strWorkingDir)
{
    if (strWorkingDir.isEmpty())
        return 0;
    const QByteArray baDir = QFile::encodeName(strWorkingDir);
    struct stat st;
    if (::stat(baDir.constData(), &st) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode))
        return ENOTDIR;
    if (::faccessat(AT_FDCWD, baDir.constData(), X_OK, AT_EACCESS) != 0)
        return errno;
    return 0;
}

int programStartError(const QString &strProgram, const QString &strWorkingDir)
{
    if (const int iError = workingDirError(strWorkingDir))
        return iError;
    if (strProgram.isEmpty())
        return ENOENT;
    QString strPath = strProgram;
    if (!strProgram.contains(QLatin1Char('/'))) {
        strPath = QStandardPaths::findExecutable(strProgram);
        if (strPath.isEmpty())
            return ENOENT;
    }
    QByteArray baPath = QFile::encodeName(fromWorkingDir(strPath, strWorkingDir));
    for (int iScripts = 0;; ++iScripts) {
        if (const int iError = executableError(baPath))
            return iError;
        QByteArray baInterpreter;
        switch (readFormat(baPath, &baInterpreter)) {
        case Format::Elf:
        case Format::Undetermined:
            return 0;
        case Format::Unknown:
            return otherFormatsRegistered() ? 0 : ENOEXEC;
        case Format::Script:
            break;
        }
        if (baInterpreter.isEmpty())
            return ENOEXEC;
        if (iScripts + 1 > MaxScripts)
            return ELOOP;
        baPath = QFile::encodeName(fromWorkingDir(QFile::decodeName(baInterpreter), strWorkingDir));
    }
}
