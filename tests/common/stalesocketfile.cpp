/*
 * Binds a local stream socket to a path and closes it without listening or unlinking, so only the
 * file remains.
 */
#include "common/stalesocketfile.h"

#include <QFile>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

bool createStaleSocketFile(const QString &strPath)
{
    const QByteArray baPath = QFile::encodeName(strPath);
    struct sockaddr_un address = {};
    // A path that fills sun_path leaves no room for the closing null, so it is refused rather than
    // cut.
    if (size_t(baPath.size()) >= sizeof address.sun_path)
        return false;
    const int iFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (iFd < 0)
        return false;
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, baPath.constData(), sizeof address.sun_path);
    const bool bBound = ::bind(iFd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(iFd);  // the file stays behind
    return bBound;
}
