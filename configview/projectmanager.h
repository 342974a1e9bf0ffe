#pragma once

#include "core/message.h"
#include "core/messagerelay.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

class Project;
class QMainWindow;
class ThreadObjectHandle;

// The open projects and what is done to them as a whole: creating, opening,
// saving and closing with their questions, connecting, starting, stopping and
// disconnecting with the bookkeeping of the worker registry, and passing
// messages between projects. Owns its projects. Needs no widget of its own: a
// view (ProjectExplorer) follows it through its signals. The open project files
// are remembered in the per-user settings. Its trace lines keep the
// "ProjectExplorer::" texts that logs and the end-to-end tests read. GUI thread only.
class ProjectManager : public QObject
{
    Q_OBJECT

public:
    // pMainWindow: the window that hosts the projects' tool windows, or null.
    explicit ProjectManager(QMainWindow *pMainWindow = nullptr, QObject *parent = nullptr);
    ~ProjectManager() override;

    // Open projects in the order they were opened.
    QList<Project *> m_lProjects;

    QMainWindow *getMainWindow() const { return m_pMainWindow; }

    // The project the run controls act on (the last one activated); null when
    // it was closed.
    Project *getCurrentProject() const { return m_pCurrentProject; }
    void setCurrentProject(Project *pProject) { m_pCurrentProject = pProject; }
    // The project the project commands (save, save as, rename, close) act on:
    // the last one opened or picked in the view.
    Project *getSelectedProject() const { return m_pSelectedProject; }
    void setSelectedProject(Project *pProject) { m_pSelectedProject = pProject; }

    // A new project on the first "unnamed<n>.nvp" that no open project uses.
    Project *newProject();
    // Opens a project file ("--start:" in front also connects and starts it);
    // a file already open gives the open project. Null when the file is missing.
    Project *openProject(QString strProject);
    // Opens the remembered project files; returns the number of open projects.
    int openLastProjects();
    // Writes the project and makes its backup equal to it; false when that failed.
    bool saveProject(Project *pProject);
    // Saves the selected project: under a new name when it is unnamed.
    // False when it was not saved.
    bool saveSelectedProject();
    // Asks for a new file name and writes the selected project there.
    void saveSelectedProjectAs();
    // Closes a project (null: the selected one), asking about changes (when
    // nobody answers, a change is saved without asking and the project closes
    // even if that save failed); false when the user kept it open, or its save failed. The waits of its
    // scripts end first (Project::requestStop); while code of this project runs
    // on this thread's stack (RunningCode::runs), the project goes once that
    // has returned.
    bool closeProject(Project *pProject);
    // Closes the selected project; an unnamed one is offered a name first.
    void closeSelectedProject();
    // Closes every project; false when one was kept open (cancelled).
    bool closeProjects();
    // Writes every project and asks about the changed ones; false when
    // cancelled or when a save the user asked for failed.
    bool saveProjects();
    // Whether a save made without asking while projects were saved or closed
    // (saveProjects, closeProject; the daemon, or an end nobody watches,
    // MsgBox::nobodyAnswers) failed: the program's end then says so in its
    // exit code. A save the user asked for that fails keeps the project open.
    bool saveFailed() const { return m_bSaveFailed; }
    void removeProject(Project *pProject);
    // Every open project's configuration view hides its tool bar, unless closing.
    void hideToolBars();
    // A tool window of the project became active.
    void activateProject(Project *pProject);
    void readGlobalSettings();
    void writeGlobalSettings();
    // Set while all projects are being closed.
    bool isClosing() const { return m_bClosing; }

    // The project open on this file, or null.
    Project *findProject(const QString &strFile) const;
    QStringList getRememberedProjectFiles() const { return m_lRememberedProjectFiles; }
    // Number of open projects whose connected flag is set.
    int connectedProjectCount() const;

    // Run control. connectProject and disconnectProject return the number of
    // connected projects afterwards. A disconnect asked for while code of the
    // project runs on this thread's stack (from a script's wait, which serves
    // events) ends the waits of its scripts and is carried out once that code
    // has returned; the project counts as connected until then. A connect
    // asked for while such a disconnect waits is carried out right after it
    // (the project connects again, its hooks run again); the later of the two
    // asks wins.
    int connectProject(Project *pProject);
    int disconnectProject(Project *pProject);
    // The disconnect of a project whose own code runs: its waits end now, and
    // fnDefer runs the disconnect once that code has returned. The stop goes
    // once the project is disconnected; its windows' scripts wait again.
    void disconnectAfter(Project *pProject, const std::function<void(std::function<void()>)> &fnDefer);
    void startProject(Project *pProject);
    void stopProject(Project *pProject);
    void connectAllProjects();
    void disconnectAllProjects();
    void startAllScriptObjects();
    void stopAllScriptObjects();
    void startComObjects(Project *pProject);
    void stopComObjects(Project *pProject);
    void startAllComObjects();
    void stopAllComObjects();
    // Closes and unregisters the workers that no item and no other connected
    // project uses; pDisconnecting is the project being disconnected.
    void closeComObjects(Project *pDisconnecting = nullptr);
    void closeAllComObjects();
    void openComObjects();
    void readProjectSettings();

    // Why the scripts of a closing or disconnecting project stop waiting.
    static QString closingReason() { return QStringLiteral("the project is closing"); }
    static QString disconnectingReason() { return QStringLiteral("the project is disconnecting"); }

    // Delivers a copy to every open project named by the target project, or to
    // every open project for "BROADCAST"; never when the target project is the
    // source project. Delivered from the event loop, in the order sent, so the
    // sending project's code never runs under the receivers' (their scripts'
    // waits included): it closes at the call whatever the receivers do.
    void sendMessage(const Message &msg);
    // Messages on their way between projects (counters: any thread).
    const MessageRelay &crossingRelay() const { return m_crossing; }
    // Above this many payload bytes or messages on their way, the device whose
    // delivery sent the next one is held.
    static constexpr qsizetype kCrossingMarkBytes = 4 * 1024 * 1024;
    static constexpr int kCrossingMarkEntries = 16 * 1024;

Q_SIGNALS:
    // A project became the one to show (null: none); the main window follows.
    void signalProjectClicked(Project *pProject);
    // A project was made; a view sets its tree entry before its items load.
    void signalProjectAdded(Project *pProject);
    // A project is about to be deleted; its view already closed.
    void signalProjectClosing(Project *pProject);
    void signalConnectedChanged(Project *pProject, bool bConnected);
    // The global settings are written; a view adds its own.
    void signalWriteGlobalSettings();

private:
    void deliverToProjects(const Message &msg);
    Project *addProject(const QString &strFile);
    // Saves one project: under a new name when it is unnamed. True when the
    // file was written; then the status bar says so.
    bool saveOneProject(Project *pProject);
    bool saveProjectAs(Project *pProject);
    // Stops a started project and disconnects a connected one.
    void shutDownProject(Project *pProject);
    // Shuts the project down, closes its view unless that is done, and deletes it unsaved.
    void dropProject(Project *pProject, bool bViewClosed);
    // What closeProject does once it is decided: bRestore discards the changes.
    void finishClose(Project *pProject, bool bRestore);
    // Whether code of pProject (null: any code) runs on this thread's stack
    // that a step deleting its objects must not run under; then fnStep runs
    // once it has returned.
    bool putOffWhileCodeRuns(const char *pszStep, Project *pProject, std::function<void()> fnStep);
    void setConnected(Project *pProject, bool bConnected);
    // The question asked before a changed project is closed.
    int askToSave(Project *pProject);
    // The open projects now, for a walk that calls into them: what their
    // items run may wait and serve events, which can open and close projects.
    // The walk passes over those no longer open (isStillOpen); projects opened
    // meanwhile are not walked.
    QList<QPointer<Project>> projectsNow() const;
    bool isStillOpen(const Project *pProject) const { return pProject && m_lProjects.contains(pProject); }
    void stopAllComObjects(const QList<QPointer<Project>> &lProjects);
    // disconnectProject without outdating a connect asked for before.
    int disconnectNowOrLater(Project *pProject);
    // The disconnect waits for fnDefer; the project's scripts' waits end now.
    void putOffDisconnect(Project *pProject, const std::function<void(std::function<void()>)> &fnDefer);
    // Stops the device of every registry entry fnStops selects.
    void stopWorkers(const std::function<bool(const ThreadObjectHandle &)> &fnStops);

    // The disconnects put off per project (disconnectAfter) and whether a
    // connect follows them. Keyed by the project, removed when it goes.
    struct PutOff
    {
        int iDisconnects = 0;
        bool bReconnect = false;
    };
    QHash<const Project *, PutOff> m_hPutOff;

    QMainWindow *m_pMainWindow;
    QStringList m_lRememberedProjectFiles;
    bool m_bClosing = false;
    bool m_bSaveFailed = false;
    QPointer<Project> m_pCurrentProject;
    Project *m_pSelectedProject = nullptr;
    // The project being connected as part of its open.
    Project *m_pOpening = nullptr;
    MessageRelay m_crossing;
};

// The one project manager of the program (null until the main window makes it).
extern ProjectManager *g_pProjectManager;

// Whether the file name marks a project never saved under a name of its own.
bool isUnnamedProjectFile(const QString &strFile);
