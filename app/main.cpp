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
#include "core/routingroad.h"
#include "core/thread.h"
#include "viewers/viewerslog.h"

#include <QApplication>
#include <QDebug>
#include <QDialog>
#include <QDir>
#include <QIcon>
#include <QLoggingCategory>
#include <QPointer>
#include <QSettings>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

// How long an end waits before it looks again whether the modal loops it
// closed have returned.
constexpr int kModalLoopRetryMs = 10;

// Closes the modal dialogs and popup menus on the screen as Escape would:
// their loops return.
void closeModalWindows()
{
    QList<QPointer<QWidget>> lWindows;
    for (QWidget *pWindow : QApplication::topLevelWidgets())
        lWindows.append(pWindow);
    for (const QPointer<QWidget> &pWindow : std::as_const(lWindows)) {
        if (!pWindow || !pWindow->isVisible())
            continue;
        if (auto *pDialog = qobject_cast<QDialog *>(pWindow.data()); pDialog && pDialog->isModal())
            pDialog->reject();
        else if (pWindow->windowType() == Qt::Popup || pWindow->isModal())
            pWindow->close();
    }
}

// An information line: once on the output, and in a log file that is not the output.
void tellOnce(const char *pszLine)
{
    if (g_pLogFile && g_pLogFile != stdout)
        qCDebug(lcApp) << pszLine;
    qInfo() << pszLine;
}

} // namespace

int main(int argc, char **argv)
{
    setUpHeap();
    // Before anything an end signal could cut short: it ends the program in order.
    UnixSignalNotifier::installHandlers();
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

    useNonBlockingOutput();
    QString strLogFailure;
    g_pLogFile = openLogFile(commandLine.strLogFile, &strLogFailure);
    if (!g_pLogFile) {
        // Said where it can be read: there is no log. What goes to the
        // output still goes there.
        std::fprintf(stderr, "%s\n", strLogFailure.toLocal8Bit().constData());
        logWithoutLogFile();
    }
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
    startLogPassFlush();

    auto *pPidFile = new PidFile(g_strProgramPath);
    const bool bAcquired = pPidFile->acquire(::getpid());
    if (!pPidFile->writeRefusal().isEmpty())
        std::fprintf(stderr, "main: pid file %s\n", pPidFile->writeRefusal().toLocal8Bit().constData());
    if (!bAcquired) {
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
    const QString strStoreRefusal = guardSettingsStore();
    if (!strStoreRefusal.isEmpty())
        std::fprintf(stderr, "%s\n", strStoreRefusal.toLocal8Bit().constData());

    registerFeatures();

    // A signal may be served while the window opens its projects (a script's
    // wait or a box serves events): the end is asked for once the window
    // exists. A signal's end is one nobody watches: from then on nobody answers
    // (the boxes and dialogs on the screen close, no question is asked, a
    // change is saved as the daemon saves it), so it cannot be cancelled and
    // the end signals after it are ignored. It runs from the event loop itself
    // once every modal loop has returned: nothing goes under the code that
    // showed a box.
    MainWindow *pMainWindow = nullptr;
    bool bEnding = false;
    std::function<void()> endProgram;
    endProgram = [&pMainWindow, &endProgram, pApplication]() {
        endWhenScriptsReturn([&pMainWindow, &endProgram, pApplication]() {
            if (QThread::currentThread()->loopLevel() > 1) {
                closeModalWindows();
                QTimer::singleShot(kModalLoopRetryMs, pApplication, endProgram);
                return;
            }
            pMainWindow->slotExit();
        });
    };
    // A signal taken since the start waits in its pipe until the notifier
    // reports it, from the first events served on.
    auto *pSignalNotifier = new UnixSignalNotifier;
    QObject::connect(pSignalNotifier, &UnixSignalNotifier::signalReceived, pApplication, [&](int iSignal) {
        if (bEnding)
            return;
        qCDebug(lcApp).noquote() << QStringLiteral("main: signal %1 received, closing").arg(iSignal);
        bEnding = true;
        MsgBox::endAsking();
        closeModalWindows();
        if (pMainWindow)
            endProgram();
    });
    MainWindow::setGeometryArgument(commandLine.strWindowGeometry);
    pMainWindow = new MainWindow(commandLine.lProjects);
    if (bEnding)
        endProgram();
    if (!g_bDaemon)
        pMainWindow->show();

    // A daemon named no project, or given project files of which none could
    // be opened, has nothing to do. Asked to end while opening is no failure:
    // the loop serves the signal. The last session's projects are a source of
    // their own: without any the daemon says so and runs on, as it always has.
    const bool bOpenLast =
        !commandLine.lProjects.isEmpty() && commandLine.lProjects.first() == QLatin1String("--OpenLastProjects");
    const bool bNoneOpen =
        g_bDaemon && !Thread::stopRequested() && g_pProjectManager && g_pProjectManager->m_lProjects.isEmpty();
    const char *pszNothing = nullptr;
    if (bNoneOpen && commandLine.lProjects.isEmpty())
        pszNothing = "main: no project was named";
    else if (bNoneOpen && !bOpenLast)
        pszNothing = "main: no project could be opened";
    else if (bNoneOpen)
        tellOnce("main: no project of the last session is open; the daemon runs without one");
    int iResult = 1;
    if (pszNothing) {
        tellOnce(pszNothing);
    } else {
        iResult = pApplication->exec();
        // The end has begun, whatever asked for it.
        UnixSignalNotifier::noteEnding();
        // The loop may have ended by another road (a script closed the
        // program) while a signal's end waited: what is still open goes as
        // that end would have closed it.
        if (bEnding && !pMainWindow->getProjectManager()->m_lProjects.isEmpty())
            pMainWindow->slotExit();
        // A save at the end that failed was reported; the exit code tells a supervisor.
        if (iResult == 0 && pMainWindow->getProjectManager()->saveFailed())
            iResult = 1;
    }

    // The roads' cuts in all, while the log is open.
    Roads::tellCuts();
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
