#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <sys/types.h>

// An Xvfb child on the first free display (the server picks it and writes
// its number to a pipe when it accepts clients); DISPLAY names it once it is
// up. Stopped with the object.
//
//     XServer server;
//     if (!server.start())
//         QSKIP(qPrintable(server.skipReason()));
//
// With startWindowManager() a real window manager (openbox) frames, places
// and maximizes the windows on it, as on a desktop.
class XServer
{
public:
    XServer() = default;
    ~XServer();
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    bool start(const QSize &sizeScreen = QSize(1280, 1024));
    // Starts openbox on the server and waits until it manages the screen;
    // false (skipReason() says why) without it.
    bool startWindowManager();
    void stop();
    // Why the server is not up; empty when it is.
    QString skipReason() const { return m_strSkipReason; }

private:
    pid_t m_pid = -1;
    pid_t m_pidManager = -1;
    QString m_strSkipReason = QStringLiteral("Xvfb was not started");
};

// What an X client program (xdotool, xwininfo, xprop) prints on the server
// DISPLAY names, a blank appended, once it ended with exit code 0; a null
// array otherwise.
QByteArray xClientOutput(const QString &strProgram, const QStringList &lArguments);

// The window strId (its X id as xdotool and xwininfo take it) with its window
// manager's frame, in screen coordinates; a null rectangle before the window
// manager has framed it.
QRect framedWindow(const QString &strId);
