#include "configview/childwindow.h"

#include "app/mainwindow.h"
#include "app/project.h"
#include "app/subwindow.h"
#include "app/treewidgetitem.h"
#include "core/settings.h"

#include <QFileInfo>
#include <QToolBar>

ChildWindow *g_pActiveChildWindow = nullptr;

ChildWindow::ChildWindow(Project *pProject, ConfigItem *pConfigItem, QString strSettingsKey)
    : QWidget(nullptr)
    , m_strSettingsKey(strSettingsKey)
    , m_pConfigItem(pConfigItem)
    , m_pProject(pProject)
{
    if (pProject) {
        m_strSettingsFile = pProject->getFileName();
        m_strProjectName = pProject->getFileName();
        m_pMainWindow = pProject->getMainWindow();
    }
    m_dirProject = QDir(QFileInfo(m_strSettingsFile).absolutePath());
    readSettings();
}

ChildWindow::~ChildWindow()
{
    if (g_pActiveChildWindow == this)
        g_pActiveChildWindow = nullptr;
    delete m_pSubWindow;
    delete m_pToolBar;
}

void ChildWindow::aboutToClose()
{
}

void ChildWindow::setFileName(QString strFileName)
{
    m_strSettingsFile = strFileName;
    m_dirProject = QDir(QFileInfo(strFileName).absolutePath());
}

void ChildWindow::readSettings()
{
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("Project"));
    m_strProjectName = settings.value(QStringLiteral("ProjectName"), m_strProjectName).toString();
    settings.endGroup();
    if (m_strSettingsKey.isEmpty())
        return;
    settings.beginGroup(m_strSettingsKey);
    m_bHidden = settings.value(QStringLiteral("Hidden"), false).toBool();
    m_bDetached = settings.value(QStringLiteral("Detached"), false).toBool();
    const QString strTitle = settings.value(QStringLiteral("Title"), m_strSettingsKey).toString();
    settings.endGroup();
    setTitle(strTitle);
}

void ChildWindow::writeSettings(QString strSettingsKey)
{
    if (!strSettingsKey.isEmpty())
        m_strSettingsKey = strSettingsKey;
    if (m_strSettingsKey.isEmpty())
        return;
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(m_strSettingsKey);
    settings.setValue(QStringLiteral("Title"), m_strTitle);
    settings.setValue(QStringLiteral("Active"), m_bActive);
    settings.setValue(QStringLiteral("Hidden"), m_bHidden);
    settings.setValue(QStringLiteral("Detached"), m_bDetached);
    if (m_pSubWindow)
        settings.setValue(QStringLiteral("Geometry"), m_pSubWindow->geometry());
    settings.endGroup();
}

void ChildWindow::connectSignalToDevice()
{
}

void ChildWindow::disconnectSignalToDevice()
{
}

void ChildWindow::connectSignalFromDevice()
{
}

void ChildWindow::disconnectSignalFromDevice()
{
}

void ChildWindow::startDevice()
{
}

void ChildWindow::stopDevice()
{
}

void ChildWindow::startSimulation()
{
}

void ChildWindow::stopSimulation()
{
}

QToolBar *ChildWindow::getToolBar()
{
    return m_pToolBar;
}

void ChildWindow::setTitle(QString strTitle)
{
    m_strTitle = strTitle;
    if (m_pSubWindow)
        m_pSubWindow->setWindowTitle(QStringLiteral("%1: %2").arg(m_strProjectName, m_strTitle));
    if (m_pProjectTreeItem)
        m_pProjectTreeItem->setData(0, Qt::DisplayRole, m_strTitle);
}

void ChildWindow::setProjectName(QString strProjectName)
{
    m_strProjectName = strProjectName;
    if (m_pSubWindow)
        m_pSubWindow->setWindowTitle(QStringLiteral("%1: %2").arg(m_strProjectName, m_strTitle));
}

void ChildWindow::showToolBar(bool)
{
}

void ChildWindow::windowStateChanged(Qt::WindowStates, Qt::WindowStates newState)
{
    if (!m_pProject)
        return;
    if (newState == Qt::WindowStates(Qt::WindowActive)) {
        g_pActiveChildWindow = this;
        showToolBar(true);
    } else if (g_pActiveChildWindow == this) {
        showToolBar(true);
    }
}

void ChildWindow::attach()
{
    m_bDetached = false;
    if (m_pSubWindow) {
        m_pSubWindow->setParent(m_pMainWindow ? m_pMainWindow->centralWidget() : nullptr);
        m_pSubWindow->show();
    }
    m_bHidden = false;
    writeSettings(QString());
}

void ChildWindow::detach()
{
    m_bDetached = true;
    if (m_pSubWindow) {
        m_pSubWindow->setParent(nullptr);
        m_pSubWindow->show();
    }
    m_bHidden = false;
    writeSettings(QString());
}

void ChildWindow::moveSubWindow()
{
    if (m_pSubWindow)
        m_pSubWindow->setGeometry(20, 35, m_pSubWindow->width(), m_pSubWindow->height());
    writeSettings(QString());
}
