#include "devices/platform/localpipe.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QLatin1String kPipePrefix("\\\\.\\pipe\\");

// What a file of this mode is, for a reason the user reads.
QString kindOfFile(mode_t uMode)
{
    if (S_ISDIR(uMode))
        return QStringLiteral("a directory");
    if (S_ISLNK(uMode))
        return QStringLiteral("a symbolic link");
    if (S_ISFIFO(uMode))
        return QStringLiteral("a FIFO");
    if (S_ISCHR(uMode) || S_ISBLK(uMode))
        return QStringLiteral("a device file");
    return QStringLiteral("a file");
}

// A server accepts on the socket file.
bool answers(const QString &strPath)
{
    QLocalSocket probe;
    probe.connectToServer(strPath);
    if (probe.waitForConnected(1000)) {
        probe.abort();
        return true;
    }
    // Only a refused connection tells that nobody listens any more.
    return probe.error() != QLocalSocket::ConnectionRefusedError;
}

void setError(QString *pstrError, const QString &strError)
{
    if (pstrError)
        *pstrError = strError;
}

}  // namespace

QString LocalPipe::socketName(const QString& strPipeName)
{
    if (strPipeName.startsWith(kPipePrefix, Qt::CaseInsensitive))
        return strPipeName.mid(kPipePrefix.size());
    return strPipeName;
}

QString LocalPipe::socketPath(const QString& strPipeName)
{
    return serverPath(socketName(strPipeName));
}

QString LocalPipe::serverPath(const QString &strServerName)
{
    if (strServerName.startsWith(QLatin1Char('/')))
        return strServerName;
    return QDir::cleanPath(QDir::tempPath()) + QLatin1Char('/') + strServerName;
}

bool LocalPipe::clearStaleServer(const QString &strPath, const QString &strWhat, QString *pstrError)
{
    const QByteArray baPath = QFile::encodeName(strPath);
    struct stat st;
    if (::lstat(baPath.constData(), &st) != 0)
        return true;
    if (!S_ISSOCK(st.st_mode)) {
        setError(pstrError,
                 QStringLiteral("%1 is taken by %2 that is no %3").arg(strPath, kindOfFile(st.st_mode), strWhat));
        return false;
    }
    if (answers(strPath)) {
        setError(pstrError, QStringLiteral("%1 is in use by a running server").arg(strPath));
        return false;
    }
    // Removed only while it is still the socket file that was probed.
    struct stat stNow;
    if (::lstat(baPath.constData(), &stNow) != 0)
        return true;
    if (stNow.st_dev != st.st_dev || stNow.st_ino != st.st_ino || !S_ISSOCK(stNow.st_mode)
        || ::unlink(baPath.constData()) != 0) {
        setError(pstrError, QStringLiteral("%1 is left by a server that is gone and cannot be removed").arg(strPath));
        return false;
    }
    return true;
}

bool LocalPipe::listen(QLocalServer* pServer, const QString& strPipeName, QString* pstrError)
{
    // Listening with access options replaces whatever lies at the path, so a
    // file there is looked at first: only a stale socket file may go.
    if (!clearStaleServer(socketPath(strPipeName), QStringLiteral("pipe"), pstrError))
        return false;
    pServer->setSocketOptions(QLocalServer::UserAccessOption);
    if (pServer->listen(socketName(strPipeName)))
        return true;
    setError(pstrError, pServer->errorString());
    return false;
}
