/*
 * Ties a viewer item to the window it fronts, with a kind record supplied by the subclass deciding
 * how the window is opened and which calls reach it. The window may be missing, so each forwarding
 * method tests for it first. The item owns the window and deletes it.
 */
#include "viewers/configitemviewer.h"

#include "configview/childwindow.h"
#include "configview/project.h"
#include "core/globals.h"
#include "viewers/viewertoolbar.h"

#include <QToolBar>

ConfigItemViewer::ConfigItemViewer(ConfigScene *pScene, QList<ConfigItem *> *pItems, QString strSettingsFile,
                                   QString strSettingsKey, const ViewerItemKind &kind)
    : ConfigItemFeature(pScene, pItems, strSettingsFile, strSettingsKey, kind.feature)
    , m_viewerKind(kind)
{
}

ConfigItemViewer::~ConfigItemViewer()
{
    // A subclass may already have deleted the window and set the pointer to null, in which case
    // this does nothing.
    delete m_pChildWindow;
    m_pChildWindow = nullptr;
}

void ConfigItemViewer::openItemWindow()
{
    // A daemon never shows a window.
    if (m_pProject && !(g_bDaemon && worksWithoutWindow()))
        m_pChildWindow = m_viewerKind.pOpenWindow(m_pProject, this);
}

// Unlike openItemWindow(), this does not look at the daemon flag: a caller asking for the window
// gets one whenever there is a project, and null without one.
ChildWindow *ConfigItemViewer::itemWindow()
{
    if (m_pChildWindow || !m_pProject)
        return m_pChildWindow;
    m_pChildWindow = m_viewerKind.pOpenWindow(m_pProject, this);
    // The run actions of the tool bar reach the new window.
    if (m_pChildWindow && m_viewerKind.bRunActions)
        makeToolBar(m_kind.strKind);
    return m_pChildWindow;
}

void ConfigItemViewer::addToolBarActions(QToolBar *pToolBar, const QString &strTitle)
{
    if (!m_viewerKind.bRunActions)
        return;
    pToolBar->addSeparator();
    addRunActions(pToolBar, strTitle, m_pChildWindow);
}

void ConfigItemViewer::writeSettings()
{
    ConfigItemFeature::writeSettings();
    // A window that is still deferred cannot write its own settings, so the project is told the
    // item's current name instead.
    if (m_pChildWindow)
        m_pChildWindow->writeSettings(m_strItemName);
    else if (m_pProject)
        m_pProject->moveDeferredChildWindow(this, m_strItemName);
}

void ConfigItemViewer::connectSignalToDevice()
{
    if (m_pChildWindow)
        m_pChildWindow->connectSignalToDevice();
}

void ConfigItemViewer::disconnectSignalToDevice()
{
    if (m_pChildWindow)
        m_pChildWindow->disconnectSignalToDevice();
}

void ConfigItemViewer::connectSignalFromDevice()
{
    // Either the base or the window handles this, not both. A kind with the flag set and no window
    // yet, such as a terminal, does nothing here.
    if (!m_viewerKind.bWindowFromDevice)
        ConfigItemFeature::connectSignalFromDevice();
    else if (m_pChildWindow)
        m_pChildWindow->connectSignalFromDevice();
}

void ConfigItemViewer::disconnectSignalFromDevice()
{
    if (!m_viewerKind.bWindowFromDevice)
        ConfigItemFeature::disconnectSignalFromDevice();
    else if (m_pChildWindow)
        m_pChildWindow->disconnectSignalFromDevice();
}

void ConfigItemViewer::startDevice()
{
    traceOperation("startDevice");
    if (m_pChildWindow)
        m_pChildWindow->startDevice();
}

void ConfigItemViewer::stopDevice()
{
    traceOperation("stopDevice");
    if (m_pChildWindow)
        m_pChildWindow->stopDevice();
}
