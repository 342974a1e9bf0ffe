#pragma once

#include "core/message.h"

#include <QList>
#include <QTreeWidget>

class MainWindow;
class Project;

// The tree of open projects and the road of messages between them. GUI thread only.
class ProjectExplorer : public QTreeWidget
{
    Q_OBJECT

public:
    explicit ProjectExplorer(MainWindow *pMainWindow);
    ~ProjectExplorer() override;

    // Open projects in the order they were opened; the explorer owns them.
    QList<Project *> m_lProjects;

    // A tool window of the project became active: tells the main window.
    void activateProject(Project *pProject);
    // Every open project's configuration view hides its tool bar, unless the
    // explorer is closing all projects.
    void hideToolBars();
    // Set while all projects are being closed; then windows that change state
    // leave the tool bars alone.
    bool isClosing() const { return m_bClosing; }

Q_SIGNALS:
    void signalProjectClicked(Project *pProject);

public Q_SLOTS:
    // Delivers a copy to every open project named by the target project, or to
    // every open project for "BROADCAST"; never when the target project is the
    // source project.
    void sendMessage(Message msg);

private:
    MainWindow *m_pMainWindow;
    bool m_bClosing = false;
};

// The one explorer of the program (null until the main window makes it).
extern ProjectExplorer *g_pProjectExplorer;
