#include "common/xserver.h"

#include "common/deadline.h"

#include <QByteArray>
#include <QStandardPaths>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

XServer::~XServer()
{
    stop();
}

bool XServer::start()
{
    const QByteArray baProgram = QStandardPaths::findExecutable(QStringLiteral("Xvfb")).toLocal8Bit();
    if (baProgram.isEmpty()) {
        m_strSkipReason = QStringLiteral("Xvfb is not installed (package xvfb)");
        return false;
    }
    int aiPipe[2];
    if (pipe(aiPipe) != 0) {
        m_strSkipReason = QStringLiteral("no pipe for Xvfb");
        return false;
    }
    const QByteArray baFd = QByteArray::number(aiPipe[1]);
    m_pid = fork();
    if (m_pid == 0) {
        close(aiPipe[0]);
        const int iNull = open("/dev/null", O_RDWR);
        dup2(iNull, STDOUT_FILENO);
        dup2(iNull, STDERR_FILENO);
        execl(baProgram.constData(), "Xvfb", "-displayfd", baFd.constData(), "-screen", "0", "1280x1024x24",
              "-nolisten", "tcp", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(aiPipe[1]);
    if (m_pid < 0) {
        close(aiPipe[0]);
        m_strSkipReason = QStringLiteral("Xvfb could not be started");
        return false;
    }
    // The number comes when the server is ready; one that never gets
    // there is given the tests' deadline.
    QByteArray baDisplay;
    char c = 0;
    pollfd ready{aiPipe[0], POLLIN, 0};
    while (poll(&ready, 1, testDeadlineMs()) == 1 && read(aiPipe[0], &c, 1) == 1 && c != '\n')
        baDisplay.append(c);
    close(aiPipe[0]);
    if (baDisplay.isEmpty()) {
        stop();
        m_strSkipReason = QStringLiteral("Xvfb did not name a display");
        return false;
    }
    qputenv("DISPLAY", ':' + baDisplay);
    m_strSkipReason.clear();
    return true;
}

void XServer::stop()
{
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}
