#pragma once

#include <QString>

class QLocalServer;

// Named pipes on local stream sockets. A pipe name may carry the prefix
// "\\.\pipe\" of other systems; what follows is the socket name
// (a name without a leading slash lies in the temporary folder).
class LocalPipe
{
public:
    // The socket name of a pipe name: the prefix "\\.\pipe\" removed.
    static QString socketName(const QString& strPipeName);

    // Listens under the pipe name, reachable by the owner only. A socket file
    // left behind by a server that is gone is removed first; a live one is left
    // alone and the listen fails. On failure *pstrError holds the reason.
    static bool listen(QLocalServer* pServer, const QString& strPipeName, QString* pstrError = nullptr);

    // Full path of the socket file of a pipe name.
    static QString socketPath(const QString& strPipeName);
};
