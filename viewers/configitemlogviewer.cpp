#include "viewers/configitemlogviewer.h"

#include "configview/childwindow.h"
#include "configview/project.h"
#include "viewers/configurelogviewer.h"
#include "viewers/viewerkeys.h"

namespace {

const ViewerItemKind kKind{{ConfigItem::IT_LOGVIEWEROBJECT,
                              QStringLiteral("ConfigItemLogViewer"),
                              QStringLiteral("LogViewer"),
                              ViewerKeys::LogViewerNameBase,
                              ViewerKeys::LogViewerPicture,
                              ViewerKeys::LogViewerHelpPage,
                              0.75},
                             [](Project *pProject, ConfigItem *pItem) { return pProject->openLogViewer(pItem); },
                             true};

} // namespace

ConfigItemLogViewer::ConfigItemLogViewer(ConfigScene *pScene, QList<ConfigItem *> *pItems, QString strSettingsFile,
                                         QString strSettingsKey)
    : ConfigItemViewer(pScene, pItems, strSettingsFile, strSettingsKey, kKind)
{
    setUp();
}

ConfigItemLogViewer::~ConfigItemLogViewer() = default;

ConfigureLogViewer *ConfigItemLogViewer::configureDialog() const
{
    return static_cast<ConfigureLogViewer *>(itemDialog());
}

ItemConfigureDialog *ConfigItemLogViewer::createConfigureDialog()
{
    return new ConfigureLogViewer(m_strSettingsFile, m_strSettingsKey, this);
}

void ConfigItemLogViewer::receiveCommand(const Message &mMsg)
{
    processCommand(mMsg);
}

void ConfigItemLogViewer::receiveMessage(const Message &mMsg)
{
    if (m_pChildWindow)
        m_pChildWindow->processMessage(mMsg);
}

void ConfigItemLogViewer::receiveResponse(const Message &mMsg)
{
    if (m_pChildWindow)
        m_pChildWindow->processMessage(mMsg);
}

void ConfigItemLogViewer::processCommand(const Message &mMsg)
{
    // Script and test log lines travel as commands tagged "log".
    if (m_pChildWindow && mMsg.m_strMetadata.startsWith(QLatin1String("log")))
        m_pChildWindow->processMessage(mMsg);
}

void ConfigItemLogViewer::processMessage(const Message &mMsg)
{
    if (m_pChildWindow)
        m_pChildWindow->processMessage(mMsg);
}

void ConfigItemLogViewer::processResponse(const Message &mMsg)
{
    Q_UNUSED(mMsg)
}
