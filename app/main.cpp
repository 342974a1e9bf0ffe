// The norvex executable: start-up, single instance, event loop, tidy-up.

#include "app/applog.h"
#include "app/mainwindow.h"
#include "app/registerfeatures.h"
#include "app/startup.h"
#include "app/unixsignalnotifier.h"
#include "configview/project.h"
#include "configview/projectmanager.h"
#include "core/globals.h"
#include "core/heap.h"
#include "core/msgbox.h"
#include "core/thread.h"
#include "viewers/viewerslog.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QDebug>
#include <QDir>
#include <QIcon>
#include <QSettings>

#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

int main(int argc, char **argv)
{
    setUpHeap();
    // Project files named relative to where the user started the program are
    // found there; everything else lives in the application directory.
    const QString strStartDir = QDir::currentPath();
    g_strProgramPath = programDirectory(QString::fromUtf8(argv[0]), strStartDir);

    QStringList lArguments;
    for (int i = 0; i < argc; ++i)
        lArguments.append(QString::fromLocal8Bit(argv[i]));
    CommandLine commandLine = parseCommandLine(lArguments);
    commandLine.lProjects = resolveProjectFiles(commandLine.lProjects, strStartDir);
    QDir::setCurrent(g_strProgramPath);
    g_bLogQuiet = commandLine.bLogQuiet;
    g_bDaemon = commandLine.bDaemon;

    g_pLogFile = openLogFile(commandLine.strLogFile);
    qInstallMessageHandler(messageHandler);
    setDaemonLineWriter(logInfoLine);
    setDaemonLinesWriter(logInfoLines);
    // Debug lines go only to a log file: without one they are not even formatted.
    if (!g_pLogFile || g_bLogQuiet)
        QLoggingCategory::setFilterRules(QStringLiteral("norvex.*.debug=false"));

    // Daemon mode needs no window system.
    std::vector<char *> vAppArgv(argv, argv + argc);
    char szPlatform[] = "-platform";
    char szOffscreen[] = "offscreen";
    if (g_bDaemon) {
        vAppArgv.push_back(szPlatform);
        vAppArgv.push_back(szOffscreen);
    }
    int iAppArgc = int(vAppArgv.size());
    vAppArgv.push_back(nullptr);
    auto *pApplication = new QApplication(iAppArgc, vAppArgv.data());
    auto *pSignalNotifier = new UnixSignalNotifier;
    startLogPassFlush();

    auto *pPidFile = new PidFile(g_strProgramPath);
    if (!pPidFile->acquire(::getpid())) {
        MsgBox::warning(nullptr, QStringLiteral("Norvex"), pPidFile->refusalText(), QMessageBox::Ok);
        stopLogPassFlush();
        std::fflush(nullptr);
        ::_exit(1);
    }

    QApplication::setWindowIcon(QIcon(QStringLiteral("images/Norvex-64x64.png")));
    QCoreApplication::setOrganizationName(QStringLiteral("Velmorik"));
    QCoreApplication::setApplicationName(QStringLiteral("Norvex"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("velmorik.com"));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.velmorik.norvex"));
    QSettings::setDefaultFormat(QSettings::IniFormat);

    registerFeatures();

    // A signal may be served while the window opens its projects (a script's
    // wait serves events): the end is asked for once the window exists. One end
    // at a time: signals that come while it is on its way ask for no other (nor
    // after it, before the loop returns); one that comes after an end was
    // cancelled (a project kept open) asks again.
    MainWindow *pMainWindow = nullptr;
    // An end asked for and on its way; a project kept open cancels it.
    bool bEnding = false;
    const auto endProgram = [&pMainWindow, &bEnding]() {
        endWhenScriptsReturn([&pMainWindow, &bEnding]() {
            pMainWindow->slotExit();
            bEnding = pMainWindow->getProjectManager()->m_lProjects.isEmpty();
        });
    };
    QObject::connect(pSignalNotifier, &UnixSignalNotifier::signalReceived, pApplication, [&](int iSignal) {
        if (bEnding)
            return;
        qCDebug(lcApp).noquote() << QStringLiteral("main: signal %1 received, closing").arg(iSignal);
        bEnding = true;
        if (pMainWindow)
            endProgram();
    });
    pMainWindow = new MainWindow(commandLine.lProjects);
    if (bEnding)
        endProgram();
    if (!g_bDaemon)
        pMainWindow->show();

    // A daemon given project files of which none could be opened has nothing to do.
    // Asked to end while opening is no failure: the loop serves the signal.
    const bool bNothingOpened = g_bDaemon && !Thread::stopRequested() && !commandLine.lProjects.isEmpty()
        && commandLine.lProjects.first() != QLatin1String("--OpenLastProjects") && g_pProjectManager
        && g_pProjectManager->m_lProjects.isEmpty();
    int iResult = 1;
    if (bNothingOpened) {
        // Once on the output, and in a log file that is not the output.
        if (g_pLogFile && g_pLogFile != stdout)
            qCDebug(lcApp) << "main: no project could be opened";
        qInfo() << "main: no project could be opened";
    } else {
        iResult = pApplication->exec();
        // The end has begun, whatever asked for it.
        UnixSignalNotifier::noteEnding();
        // A save at the end that failed was reported; the exit code tells a supervisor.
        if (iResult == 0 && pMainWindow->getProjectManager()->saveFailed())
            iResult = 1;
    }

    qCDebug(lcApp) << "main: Norvex closed";
    stopLogPassFlush();
    closeLogFile();
    pPidFile->release();

    delete pMainWindow;
    // Items and windows go through deferred deletion; the loop has ended, so
    // run those deletions here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete pPidFile;
    delete pSignalNotifier;
    delete pApplication;
    return iResult;
}
