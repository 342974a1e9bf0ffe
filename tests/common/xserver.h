#pragma once

#include <QString>

#include <sys/types.h>

// An Xvfb child on the first free display (the server picks it and writes
// its number to a pipe when it accepts clients); DISPLAY names it once it is
// up. Stopped with the object.
//
//     XServer server;
//     if (!server.start())
//         QSKIP(qPrintable(server.skipReason()));
class XServer
{
public:
    XServer() = default;
    ~XServer();
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    bool start();
    void stop();
    // Why the server is not up; empty when it is.
    QString skipReason() const { return m_strSkipReason; }

private:
    pid_t m_pid = -1;
    QString m_strSkipReason = QStringLiteral("Xvfb was not started");
};
