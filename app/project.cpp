/*
 * Holds the state of one project and passes calls on to its view, which exists only from
 * openConfigViewer until closeConfigViewer or destruction. The settings are read once on
 * construction, before there is a tree entry or a view, and can be read again when both are there.
 * Messages go out through the explorer and come back through receiveMessage. The wiring calls test
 * the connected flag without changing it.
 */
#include "app/project.h"

#include "app/projectexplorer.h"
#include "configview/childwindowconfigviewer.h"
#include "core/settings.h"

#include <QDebug>
#include <QJSEngine>
#include <QTreeWidgetItem>

Project::Project(QString strFile, MainWindow *pMainWindow, ProjectExplorer *pProjectExplorer)
    : QObject(nullptr)
    , m_strProjectName(strFile)
    , m_strSettingsFile(strFile)
    , m_pMainWindow(pMainWindow)
    , m_pProjectExplorer(pProjectExplorer)
{
    QJSEngine::setObjectOwnership(this, QJSEngine::CppOwnership);
    readSettings();
}

Project::~Project()
{
    delete m_pConfigViewer;
}

void Project::readSettings()
{
    {
        Settings settings(m_strSettingsFile, QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("Project"));
        m_strProjectName = settings.value(QStringLiteral("ProjectName"), m_strProjectName).toString();
        if (m_pProjectTreeItem)
            m_pProjectTreeItem->setExpanded(settings.value(QStringLiteral("ProjectTreeExpanded"), false).toBool());
        settings.endGroup();
    }
    if (m_pConfigViewer)
        m_pConfigViewer->readSettings();
}

bool Project::openConfigViewer(QTreeWidgetItem *pProjectItem)
{
    m_pProjectTreeItem = pProjectItem;
    m_pConfigViewer = ChildWindowConfigViewer::create(this);
    if (m_pConfigViewer->getTitle().isEmpty())
        m_pConfigViewer->setTitle(QStringLiteral("ConfigViewer"));
    return true;
}

void Project::closeConfigViewer()
{
    if (!m_pConfigViewer)
        return;
    m_pConfigViewer->aboutToClose();
    delete m_pConfigViewer;
    m_pConfigViewer = nullptr;
}

// Acts only while the project is not yet marked connected, so the caller sets the mark afterwards;
// a call for a connected project changes nothing.
void Project::connectConfigViewer()
{
    if (m_pConfigViewer && !m_bConnected)
        m_pConfigViewer->connectConfigItems();
}

void Project::disconnectConfigViewer()
{
    if (m_pConfigViewer && m_bConnected)
        m_pConfigViewer->disconnectConfigItems();
}

void Project::setProjectName(QString strProjectName)
{
    m_strProjectName = strProjectName;
    if (m_pProjectTreeItem)
        m_pProjectTreeItem->setText(0, strProjectName);
    if (m_pConfigViewer)
        m_pConfigViewer->setProjectName(strProjectName);
}

void Project::sendMessage(Message msg)
{
    // The explorer compares this name with the target to drop a message a project addresses to
    // itself.
    msg.m_strSourceProject = m_strProjectName;
    if (m_pProjectExplorer)
        m_pProjectExplorer->sendMessage(msg);
}

void Project::receiveMessage(Message msg)
{
    if (m_pConfigViewer)
        m_pConfigViewer->receiveMessage(msg);
}
