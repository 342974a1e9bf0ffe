#include "core/sidefile.h"

#include "core/writeguard.h"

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
    if (S_ISREG(st.st_mode))
        return st.st_size > iMaxBytes ? tooLarge(strPath, iMaxBytes) : QString();
    return QStringLiteral("%1 is %2, not a regular file").arg(strPath, WriteGuard::kindOf(st.st_mode));
}

Content failed(Status eStatus, QString strError)
{
    Content content;
    content.eStatus = eStatus;
    content.strError = std::move(strError);
    return content;
}

// Where strPath leads, walked as a write is (no link another user planted is
// followed), and what stands there; why it is not read otherwise.
Content place(const QString &strPath, qint64 iMaxBytes, WriteGuard::Place *pPlace)
{
    if (strPath.isEmpty())
        return failed(Status::NotOpened, QStringLiteral("no file name given"));
    QString strError;
    bool bRefused = false;
    *pPlace = WriteGuard::resolve(strPath, &strError, &bRefused);
    if (!pPlace->isValid())
        return bRefused ? failed(Status::Refused, strError)
                        : failed(Status::NotOpened, systemError("cannot open", strPath, errno));
    QString strRefusal = pPlace->readRefusalOfFile();
    if (!strRefusal.isEmpty())
        return failed(Status::Refused, strRefusal);
    // Looked at before it is opened: opening a device or a named pipe may
    // wait or do something.
    struct stat st = {};
    if (::fstatat(pPlace->folder(), pPlace->name().constData(), &st, 0) != 0)
        return failed(Status::NotOpened, systemError("cannot open", strPath, errno));
    strRefusal = refusalOf(st, strPath, iMaxBytes);
    if (!strRefusal.isEmpty())
        return failed(Status::Refused, strRefusal);
    Content content;
    content.eStatus = Status::Read;
    return content;
}

} // namespace

Content read(const QString &strPath, qint64 iMaxBytes)
{
    WriteGuard::Place where;
    Content judged = place(strPath, iMaxBytes, &where);
    if (!judged.isRead())
        return judged;
    QString strError;
    bool bRefused = false;
    const int fd = where.openToRead(&strError, &bRefused);
    if (fd < 0)
        return bRefused ? failed(Status::Refused, strError)
                        : failed(Status::NotOpened, systemError("cannot open", strPath, errno));
    // What was opened, should the name lead elsewhere by now.
    struct stat st = {};
    if (::fstat(fd, &st) != 0) {
        const int iErrno = errno;
        ::close(fd);
        return failed(Status::NotOpened, systemError("cannot read", strPath, iErrno));
    }
    const QString strRefusal = refusalOf(st, strPath, iMaxBytes);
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
    WriteGuard::Place where;
    const Content judged = place(strPath, iMaxBytes, &where);
    return judged.eStatus == Status::Refused ? judged.strError : QString();
}

} // namespace SideFile
