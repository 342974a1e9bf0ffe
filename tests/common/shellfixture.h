#pragma once

// A project opened the way the program opens it: a main window with its area,
// a project tree, the project entry, and item kinds whose items open tool
// windows through the project. Add this header to a test's SOURCES (moc).

#include "common/recordingitem.h"

#include "app/mainwindow.h"
#include "common/tempappdir.h"
#include "configview/childwindow.h"
#include "configview/childwindowfactory.h"
#include "configview/projectexplorer.h"
#include "configview/projectmanager.h"
#include "configview/subwindow.h"
#include "configview/treewidgetitem.h"

#include <QFile>
#include <QLabel>
#include <QMdiArea>
#include <QTemporaryDir>
#include <QToolBar>

#include <memory>

// A tool window that records what the project and the view ask of it.
class RecordingWindow : public ChildWindow
{
    Q_OBJECT

public:
    RecordingWindow(Project *pProject, ConfigItem *pConfigItem, QString strKey)
        : ChildWindow(pProject, pConfigItem, strKey)
    {
        createToolBar();
        connect(m_pSubWindow, &QMdiSubWindow::windowStateChanged, this, &ChildWindow::windowStateChanged);
        m_pLabel = new QLabel(QStringLiteral("window of ") + strKey);
        insertWidget(m_pLabel);
    }

    static RecordingWindow *create(Project *pProject, ConfigItem *pConfigItem, QString strKey)
    {
        return new RecordingWindow(pProject, pConfigItem, strKey);
    }

    // Adds the standard window kinds and registers this class for every one.
    static void registerAll()
    {
        addStandardKinds();
        for (int i = 0; i < ChildWindowFactory::WK_COUNT; ++i)
            ChildWindowFactory::registerKind<RecordingWindow>(ChildWindowFactory::WindowKind(i));
    }

    void aboutToClose() override { m_lCalls.append(QStringLiteral("aboutToClose")); }
    void setFileName(QString strFileName) override
    {
        ChildWindow::setFileName(strFileName);
        m_lCalls.append(QStringLiteral("setFileName"));
    }
    void readSettings() override
    {
        ChildWindow::readSettings();
        m_lCalls.append(QStringLiteral("readSettings"));
    }
    void startSimulation() override { m_lCalls.append(QStringLiteral("startSimulation")); }
    void stopSimulation() override { m_lCalls.append(QStringLiteral("stopSimulation")); }
    void processCommand(const Message &) override {}
    void processMessage(const Message &) override {}
    void processResponse(const Message &) override {}
    void showToolBar(bool bShow) override
    {
        if (m_pToolBar)
            m_pToolBar->setVisible(bShow);
    }

    // The base's reader that applies geometry and hidden state.
    void applySettings() { ChildWindow::readSettings(true); }

    QLabel *m_pLabel = nullptr;
    QStringList m_lCalls;
};

// An item of a window-bearing kind that opens its window through its project,
// as the viewer, test and translator items do, and deletes it with itself.
class WindowItem : public RecordingItem
{
    Q_OBJECT

public:
    WindowItem(ItemType eItemType, ConfigScene *pScene, QList<ConfigItem *> *pItems, QString strFile,
               QString strKey)
        : RecordingItem(eItemType, pScene, pItems, strFile, strKey)
    {
        m_strDefaultPicture = QStringLiteral("./images/logviewer.png");
        if (m_strPicture.isEmpty())
            setPixmap(m_strDefaultPicture);
        if (m_pProject)
            m_pChildWindow = m_pProject->openChildWindow(windowKind(eItemType), this);
    }
    ~WindowItem() override { delete m_pChildWindow; }

    void writeSettings() override
    {
        ConfigItem::writeSettings();
        if (m_pChildWindow)
            m_pChildWindow->writeSettings(m_strItemName);
    }

    static ChildWindowFactory::WindowKind windowKind(ItemType eItemType)
    {
        switch (eItemType) {
        case IT_TRACEVIEWEROBJECT: return ChildWindowFactory::WK_TRACEVIEWER;
        case IT_USERINTERFACEOBJECT: return ChildWindowFactory::WK_USERINTERFACE;
        case IT_PLOTTEROBJECT: return ChildWindowFactory::WK_PLOTTER;
        case IT_TERMINALOBJECT: return ChildWindowFactory::WK_TERMINALOBJECT;
        case IT_TESTOBJECT: return ChildWindowFactory::WK_TESTOBJECT;
        case IT_TRANSLATOROBJECT: return ChildWindowFactory::WK_TRANSLATOROBJECT;
        default: return ChildWindowFactory::WK_LOGVIEWER;
        }
    }

    // Recording items for every kind; items of the window kinds open windows.
    static void registerAll()
    {
        RecordingItem::registerAll();
        RecordingWindow::registerAll();
        for (ItemType eItemType : {IT_LOGVIEWEROBJECT, IT_TRACEVIEWEROBJECT, IT_USERINTERFACEOBJECT, IT_PLOTTEROBJECT,
                                   IT_TERMINALOBJECT, IT_TESTOBJECT, IT_TRANSLATOROBJECT}) {
            ConfigItemFactory::registerKind(eItemType, [eItemType](ConfigScene *pScene, QList<ConfigItem *> *pItems,
                                                                    QString strFile, QString strKey) -> ConfigItem * {
                return new WindowItem(eItemType, pScene, pItems, strFile, strKey);
            });
        }
    }
};

// The main window with its area and its project tree; projects are opened in it.
class ShellFixture
{
public:
    ShellFixture()
        : m_mainWindow(QStringList())
    {
    }

    ~ShellFixture()
    {
        while (!m_lProjects.isEmpty())
            closeProject(m_lProjects.last());
    }

    // Writes strName in the temporary directory and opens it as a project, as
    // the manager does. A text without a "[Project]" group gets an empty one
    // at its end (a project without a name): a file without one is no project.
    Project *openProject(const QByteArray &baIni, const QString &strName = QStringLiteral("project.nvp"))
    {
        QByteArray baProject = baIni;
        if (!baProject.startsWith("[Project]") && !baProject.contains("\n[Project]"))
            baProject += "\n[Project]\n";
        const QString strFile = writeFile(strName, baProject);
        auto *pProject = new Project(strFile, &m_mainWindow, &manager());
        if (!pProject->isOpen()) {
            qWarning("ShellFixture: %s", qPrintable(pProject->openError()));
            delete pProject;
            return nullptr;
        }
        auto *pEntry = new TreeWidgetItem({pProject->getProjectName(), QStringLiteral("Project"), strFile}, pProject,
                                          nullptr, QStringLiteral("./images/connect.png"));
        explorer().addTopLevelItem(pEntry);
        pProject->openConfigViewer(pEntry);
        pProject->readSettings();
        pProject->acceptAsUnchanged();
        m_lProjects.append(pProject);
        manager().m_lProjects.append(pProject);
        return pProject;
    }

    void closeProject(Project *pProject)
    {
        QTreeWidgetItem *pEntry = pProject->getProjectTreeItem();
        pProject->closeConfigViewer();
        delete pEntry;
        m_lProjects.removeAll(pProject);
        manager().m_lProjects.removeAll(pProject);
        delete pProject;
    }

    QString writeFile(const QString &strName, const QByteArray &baContent) const
    {
        const QString strFile = m_dir.filePath(strName);
        QFile file(strFile);
        if (file.open(QIODevice::WriteOnly))
            file.write(baContent);
        return strFile;
    }

    QString dirPath() const { return m_dir.path(); }
    QMdiArea *area() { return m_mainWindow.getMdiArea(); }
    // The main window's project tree.
    ProjectExplorer &explorer() { return *m_mainWindow.getProjectExplorer(); }
    // The main window's project manager.
    ProjectManager &manager() { return *m_mainWindow.getProjectManager(); }

    TempAppDir m_appDir;
    QTemporaryDir m_dir;
    MainWindow m_mainWindow;
    QList<Project *> m_lProjects;
};

// The item of a view with that title, or null.
inline ConfigItem *itemTitled(ChildWindowConfigViewer *pView, const QString &strTitle)
{
    for (ConfigItem *pItem : std::as_const(pView->m_lConfigItems)) {
        if (pItem->getTitle() == strTitle)
            return pItem;
    }
    return nullptr;
}
