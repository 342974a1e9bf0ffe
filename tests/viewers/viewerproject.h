#pragma once

#include "configview/childwindowconfigviewer.h"
#include "configview/configitem.h"
#include "configview/project.h"

#include <QFile>
#include <QMainWindow>
#include <QMdiArea>
#include <QTemporaryDir>
#include <QTreeWidgetItem>

#include <memory>

// A project file in a temporary folder, opened with its configuration view, so
// that items and their windows are made as the program makes them; with a main
// window (and its area) when tool bars matter. Connect and disconnect run the
// project's steps in the program's order.
class ViewerProject
{
public:
    // pProjectEntry: the project's entry of a project tree, for the windows' entries.
    explicit ViewerProject(const QByteArray &baIni, bool bMainWindow = false, QTreeWidgetItem *pProjectEntry = nullptr)
    {
        m_strFile = m_dir.filePath(QStringLiteral("project.nvp"));
        QFile file(m_strFile);
        if (file.open(QIODevice::WriteOnly))
            file.write(baIni);
        file.close();
        if (bMainWindow) {
            m_pMainWindow = std::make_unique<QMainWindow>();
            m_pMainWindow->setCentralWidget(new QMdiArea);
        }
        m_pProject = std::make_unique<Project>(m_strFile, m_pMainWindow.get(), nullptr);
        m_pProject->openConfigViewer(pProjectEntry);
    }

    ~ViewerProject()
    {
        // Windows and items go before the main window that holds their tool bars.
        m_pProject.reset();
        m_pMainWindow.reset();
    }

    QString file() const { return m_strFile; }
    QString filePath(const QString &strName) const { return m_dir.filePath(strName); }
    Project *project() const { return m_pProject.get(); }
    QMainWindow *mainWindow() const { return m_pMainWindow.get(); }

    ConfigItem *item(const QString &strTitle) const
    {
        for (ConfigItem *pItem : std::as_const(m_pProject->getConfigViewer()->m_lConfigItems)) {
            if (pItem->getTitle() == strTitle)
                return pItem;
        }
        return nullptr;
    }

    template <class T>
    T *window(const QString &strTitle) const
    {
        ConfigItem *pItem = item(strTitle);
        return pItem ? qobject_cast<T *>(pItem->getChildWindow()) : nullptr;
    }

    void connect() const
    {
        m_pProject->readSettings();
        m_pProject->connectConfigViewer();
        m_pProject->startDevice();
        m_pProject->setConnected(true);
    }

    void disconnect() const
    {
        m_pProject->stopDevice();
        m_pProject->disconnectConfigViewer();
        m_pProject->setConnected(false);
    }

private:
    QTemporaryDir m_dir;
    QString m_strFile;
    std::unique_ptr<QMainWindow> m_pMainWindow;
    std::unique_ptr<Project> m_pProject;
};
