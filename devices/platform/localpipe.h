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
    // Full path of the socket file of a local server's name, as QLocalServer
    // places it.
    static QString serverPath(const QString &strServerName);

    // Makes room for a server at strPath: true when nothing is there, or a
    // socket file nobody answers on any more, which is then removed. Anything
    // else (a file, a directory, a symbolic link, a FIFO, the socket of a live
    // server) stays as it is, and *pstrError says what is there; strWhat names
    // what the server offers ("pipe", "socket") in that reason.
    static bool clearStaleServer(const QString &strPath, const QString &strWhat, QString *pstrError = nullptr);
};
