/*
 * Runs an X server and, on request, a window manager as child processes, and asks X client
 * programs about the windows on that display. start() sets DISPLAY for this process, and the
 * window manager and the client programs inherit it, so it has to succeed before the rest is of
 * use. A start that fails puts its reason into m_strSkipReason and returns false. The two process
 * ids are above 0 while a child is left to reap, which stop() goes by.
 */
#include "common/xserver.h"

#include "common/deadline.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

XServer::~XServer()
{
    stop();
}

bool XServer::start(const QSize &sizeScreen)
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
    // pipe() sets no close-on-exec flag, so the write end stays open under this number across
    // execl.
    const QByteArray baFd = QByteArray::number(aiPipe[1]);
    m_pid = fork();
    if (m_pid == 0) {
        close(aiPipe[0]);
        const int iNull = open("/dev/null", O_RDWR);
        dup2(iNull, STDOUT_FILENO);
        dup2(iNull, STDERR_FILENO);
        const QByteArray baScreen = QByteArray::number(sizeScreen.width()) + 'x'
            + QByteArray::number(sizeScreen.height()) + "x24";
        execl(baProgram.constData(), "Xvfb", "-displayfd", baFd.constData(), "-screen", "0", baScreen.constData(),
              "-nolisten", "tcp", static_cast<char *>(nullptr));
        // Reached when execl fails. _exit leaves out the exit handlers and buffers copied from the
        // test program.
        _exit(127);
    }
    // With this copy open, read() below would see no end of file when the child dies, and the loop
    // would wait out its timeout.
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
    // A line "7" makes DISPLAY ":7". The timeout starts anew for each byte; a timeout, an end of
    // file or an error ends the loop too.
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

bool XServer::startWindowManager()
{
    const QByteArray baProgram = QStandardPaths::findExecutable(QStringLiteral("openbox")).toLocal8Bit();
    if (baProgram.isEmpty()) {
        m_strSkipReason = QStringLiteral("openbox is not installed (package openbox)");
        return false;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty()) {
        m_strSkipReason = QStringLiteral("xprop is not installed (package x11-utils)");
        return false;
    }
    m_pidManager = fork();
    if (m_pidManager == 0) {
        const int iNull = open("/dev/null", O_RDWR);
        dup2(iNull, STDOUT_FILENO);
        dup2(iNull, STDERR_FILENO);
        execl(baProgram.constData(), "openbox", "--sm-disable", static_cast<char *>(nullptr));
        _exit(127);
    }
    if (m_pidManager < 0) {
        m_strSkipReason = QStringLiteral("openbox could not be started");
        return false;
    }
    // It manages the screen once it names its check window on the root.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < testDeadlineMs()) {
        QProcess xprop;
        xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
        if (xprop.waitForFinished(testDeadlineMs()) && xprop.readAllStandardOutput().contains("window id"))
            return true;
        // A manager that has ended is reaped here, and -1 keeps stop() from signalling a number
        // the system may have given to another process.
        if (waitpid(m_pidManager, nullptr, WNOHANG) == m_pidManager) {
            m_pidManager = -1;
            break;
        }
        QThread::msleep(20);
    }
    m_strSkipReason = QStringLiteral("openbox did not manage the screen");
    return false;
}

void XServer::stop()
{
    // The manager goes first, while its server still runs.
    if (m_pidManager > 0) {
        kill(m_pidManager, SIGTERM);
        waitpid(m_pidManager, nullptr, 0);
        m_pidManager = -1;
    }
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

QByteArray xClientOutput(const QString &strProgram, const QStringList &lArguments)
{
    QProcess process;
    process.start(strProgram, lArguments);
    if (!process.waitForFinished(testDeadlineMs()) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        return QByteArray();
    // The blank keeps the result from being null when the program printed nothing.
    return process.readAllStandardOutput() + ' ';
}

QRect framedWindow(const QString &strId)
{
    const QString strInfo =
        QString::fromLatin1(xClientOutput(QStringLiteral("xwininfo"), {QStringLiteral("-id"), strId}));
    const auto number = [&strInfo](const char *pszField) {
        // A field that is not found captures nothing and counts as 0.
        const QRegularExpression re(QStringLiteral("%1:\\s*(-?\\d+)").arg(QLatin1String(pszField)));
        return re.match(strInfo).captured(1).toInt();
    };
    const QRect rectClient(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"),
                           number("Height"));
    // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom"
    const QStringList lExtents =
        QString::fromLatin1(xClientOutput(QStringLiteral("xprop"),
                                          {QStringLiteral("-id"), strId, QStringLiteral("_NET_FRAME_EXTENTS")}))
            .section(QLatin1Char('='), 1)
            .split(QLatin1Char(','));
    // Without the property the output has no '=', so the list holds one empty string.
    if (lExtents.size() != 4 || rectClient.isEmpty())
        return QRect();
    // The property's order differs from that of adjusted(), hence 0, 2, 1, 3. Extents 1, 1, 20, 5
    // turn (100, 120, 300, 200) into (99, 100, 302, 225).
    return rectClient.adjusted(-lExtents.at(0).trimmed().toInt(), -lExtents.at(2).trimmed().toInt(),
                               lExtents.at(1).trimmed().toInt(), lExtents.at(3).trimmed().toInt());
}
