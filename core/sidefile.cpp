#include "core/sidefile.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SideFile {
namespace {

constexpr qint64 kReadChunk = 64 * 1024;

QString systemError(const char *pszWhat, const QString &strPath, int iErrno)
{
    return QStringLiteral("%1 %2: %3")
        .arg(QLatin1String(pszWhat), strPath, QString::fromLocal8Bit(std::strerror(iErrno)));
}

QString boundText(qint64 iMaxBytes)
{
    if (iMaxBytes >= kMiB && iMaxBytes % kMiB == 0)
        return QStringLiteral("%1 MiB").arg(iMaxBytes / kMiB);
    return QStringLiteral("%1 bytes").arg(iMaxBytes);
}

QString tooLarge(const QString &strPath, qint64 iMaxBytes)
{
    return QStringLiteral("%1 is larger than %2").arg(strPath, boundText(iMaxBytes));
}

// Why a file of this kind and size is not read; empty when it is.
QString refusalOf(const struct stat &st, const QString &strPath, qint64 iMaxBytes)
{
    const char *pszKind = nullptr;
    if (S_ISREG(st.st_mode))
        return st.st_size > iMaxBytes ? tooLarge(strPath, iMaxBytes) : QString();
    if (S_ISDIR(st.st_mode))
        pszKind = "a directory";
    else if (S_ISFIFO(st.st_mode))
        pszKind = "a named pipe";
    else if (S_ISCHR(st.st_mode))
        pszKind = "a character device";
    else if (S_ISBLK(st.st_mode))
        pszKind = "a block device";
    else if (S_ISSOCK(st.st_mode))
        pszKind = "a socket";
    else
        pszKind = "of an unknown kind";
    return QStringLiteral("%1 is %2, not a regular file").arg(strPath, QLatin1String(pszKind));
}

Content failed(Status eStatus, QString strError)
{
    Content content;
    content.eStatus = eStatus;
    content.strError = std::move(strError);
    return content;
}

} // namespace

Content read(const QString &strPath, qint64 iMaxBytes)
{
    if (strPath.isEmpty())
        return failed(Status::NotOpened, QStringLiteral("no file name given"));
    const QByteArray baPath = QFile::encodeName(strPath);
    struct stat st = {};
    // Looked at before it is opened: opening a device or a named pipe may
    // wait or do something.
    if (::stat(baPath.constData(), &st) != 0)
        return failed(Status::NotOpened, systemError("cannot open", strPath, errno));
    QString strRefusal = refusalOf(st, strPath, iMaxBytes);
    if (!strRefusal.isEmpty())
        return failed(Status::Refused, strRefusal);
    const int fd = ::open(baPath.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return failed(Status::NotOpened, systemError("cannot open", strPath, errno));
    // What was opened, should the name lead elsewhere by now.
    if (::fstat(fd, &st) != 0) {
        const int iErrno = errno;
        ::close(fd);
        return failed(Status::NotOpened, systemError("cannot read", strPath, iErrno));
    }
    strRefusal = refusalOf(st, strPath, iMaxBytes);
    if (!strRefusal.isEmpty()) {
        ::close(fd);
        return failed(Status::Refused, strRefusal);
    }
    Content content;
    content.baBytes.reserve(qsizetype(st.st_size));
    // A file that grows while it is read is read up to one byte past the bound.
    for (;;) {
        const qint64 iWant = qMin(kReadChunk, iMaxBytes + 1 - content.baBytes.size());
        const qsizetype iOld = content.baBytes.size();
        content.baBytes.resize(iOld + qsizetype(iWant));
        const ssize_t iRead = ::read(fd, content.baBytes.data() + iOld, size_t(iWant));
        if (iRead < 0 && errno == EINTR) {
            content.baBytes.resize(iOld);
            continue;
        }
        if (iRead < 0) {
            const int iErrno = errno;
            ::close(fd);
            return failed(Status::NotOpened, systemError("cannot read", strPath, iErrno));
        }
        content.baBytes.resize(iOld + qsizetype(iRead));
        if (iRead == 0)
            break;
        if (content.baBytes.size() > iMaxBytes) {
            ::close(fd);
            return failed(Status::Refused, tooLarge(strPath, iMaxBytes));
        }
    }
    ::close(fd);
    content.eStatus = Status::Read;
    return content;
}

QString refusal(const QString &strPath, qint64 iMaxBytes)
{
    struct stat st = {};
    if (strPath.isEmpty() || ::stat(QFile::encodeName(strPath).constData(), &st) != 0)
        return QString();
    return refusalOf(st, strPath, iMaxBytes);
}

} // namespace SideFile
