#include "app/projectexplorer.h"

#include "app/project.h"

#include <QJSEngine>

ProjectExplorer *g_pProjectExplorer = nullptr;

ProjectExplorer::ProjectExplorer(MainWindow *pMainWindow)
    : QTreeWidget(nullptr)
    , m_pMainWindow(pMainWindow)
{
    QJSEngine::setObjectOwnership(this, QJSEngine::CppOwnership);
    g_pProjectExplorer = this;
}

ProjectExplorer::~ProjectExplorer()
{
    if (g_pProjectExplorer == this)
        g_pProjectExplorer = nullptr;
}

void ProjectExplorer::activateProject(Project *pProject)
{
    if (pProject)
        Q_EMIT signalProjectClicked(pProject);
}

void ProjectExplorer::hideToolBars()
{
    if (m_bClosing)
        return;
    for (Project *pProject : std::as_const(m_lProjects))
        pProject->hideToolBar();
}

void ProjectExplorer::sendMessage(Message msg)
{
    const bool bBroadcast = msg.m_strTargetProject == QLatin1String("BROADCAST");
    if (msg.m_strTargetProject == msg.m_strSourceProject)
        return;
    for (Project *pProject : std::as_const(m_lProjects)) {
        if (bBroadcast || pProject->getProjectName() == msg.m_strTargetProject)
            pProject->receiveMessage(msg);
    }
}
