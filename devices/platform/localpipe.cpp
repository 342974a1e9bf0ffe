#include "devices/platform/localpipe.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <sys/stat.h>

namespace {

const QLatin1String kPipePrefix("\\\\.\\pipe\\");

// A socket file whose server is gone: nobody accepts on it any more.
bool isStaleSocketFile(const QString& strPath)
{
    struct stat st;
    if (::lstat(QFile::encodeName(strPath).constData(), &st) != 0 || !S_ISSOCK(st.st_mode))
        return false;
    QLocalSocket probe;
    probe.connectToServer(strPath);
    if (probe.waitForConnected(1000)) {
        probe.abort();
        return false;
    }
    return probe.error() == QLocalSocket::ConnectionRefusedError;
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
    const QString strName = socketName(strPipeName);
    if (strName.startsWith(QLatin1Char('/')))
        return strName;
    return QDir::cleanPath(QDir::tempPath()) + QLatin1Char('/') + strName;
}

bool LocalPipe::listen(QLocalServer* pServer, const QString& strPipeName, QString* pstrError)
{
    // Listening with access options replaces whatever lies at the path, so a
    // file there is looked at first: only a stale socket file may go.
    const QString strPath = socketPath(strPipeName);
    struct stat st;
    if (::lstat(QFile::encodeName(strPath).constData(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            if (pstrError)
                *pstrError = QStringLiteral("%1 is taken by a file that is no pipe").arg(strPath);
            return false;
        }
        if (!isStaleSocketFile(strPath)) {
            if (pstrError)
                *pstrError = QStringLiteral("%1 is in use by a running server").arg(strPath);
            return false;
        }
        if (!QFile::remove(strPath)) {
            if (pstrError)
                *pstrError = QStringLiteral("%1 is left by a server that is gone and cannot be removed").arg(strPath);
            return false;
        }
    }
    pServer->setSocketOptions(QLocalServer::UserAccessOption);
    if (pServer->listen(socketName(strPipeName)))
        return true;
    if (pstrError)
        *pstrError = pServer->errorString();
    return false;
}
