/*
 * Routes what reaches a log viewer item into a feed object that exists with or without a window.
 * Messages, responses and commands tagged "log" go straight to the feed, while connect,
 * disconnect, start and stop go to the window when there is one and to the feed otherwise. The
 * window can therefore be built late, or not at all in a daemon, while the feed goes on taking
 * input.
 */
#include "viewers/configitemlogviewer.h"

#include "configview/childwindow.h"
#include "configview/project.h"
#include "core/globals.h"
#include "core/settings.h"
#include "viewers/configurelogviewer.h"
#include "viewers/logviewerfeed.h"
#include "viewers/viewerkeys.h"
#include "viewers/viewerkinds.h"

namespace {

// The base class keeps a reference to this object, so it needs static storage. The last field is
// left at its default of false, so connecting from the devices stays with ConfigItemFeature.
const ViewerItemKind kKind{{logViewerKind(), QStringLiteral("ConfigItemLogViewer"), QStringLiteral("LogViewer"),
                            ViewerKeys::LogViewerHelpPage, 0.75},
                           [](Project *pProject, ConfigItem *pItem) { return pProject->openLogViewer(pItem); },
                           true};

} // namespace

ConfigItemLogViewer::ConfigItemLogViewer(ConfigScene *pScene, QList<ConfigItem *> *pItems, QString strSettingsFile,
                                         QString strSettingsKey)
    : ConfigItemViewer(pScene, pItems, strSettingsFile, strSettingsKey, kKind)
    , m_pFeed(std::make_unique<LogViewerFeed>(strSettingsFile, QString()))
{
    setUp();
}

ConfigItemLogViewer::~ConfigItemLogViewer()
{
    // The window shares the feed: it goes first.
    delete m_pChildWindow;
    // Members are destroyed before the base destructor runs, so leaving the delete to the base
    // would free the feed under a live window. Null makes the base's own delete a no-op.
    m_pChildWindow = nullptr;
}

void ConfigItemLogViewer::openItemWindow()
{
    // The feed keeps what arrives meanwhile, so the window shows it when it
    // is built.
    if (m_pProject && !g_bDaemon && !m_strItemName.isEmpty()) {
        Settings settings(m_strSettingsFile, QSettings::IniFormat);
        settings.beginGroup(m_strItemName);
        // With Hidden set, m_pChildWindow stays null and the feed works alone until itemWindow()
        // opens the window. An item without a name skips this test, having no settings group to
        // look in.
        if (readBool(settings, QStringLiteral("Hidden"), false)) {
            m_pProject->deferChildWindow(ChildWindowFactory::WK_LOGVIEWER, this,
                                         readBool(settings, QStringLiteral("Detached"), false));
            return;
        }
    }
    ConfigItemViewer::openItemWindow();
}

ConfigureLogViewer *ConfigItemLogViewer::configureDialog() const
{
    return static_cast<ConfigureLogViewer *>(itemDialog());
}

ItemConfigureDialog *ConfigItemLogViewer::createConfigureDialog()
{
    return new ConfigureLogViewer(m_strSettingsFile, m_strSettingsKey, this);
}

void ConfigItemLogViewer::setFileName(QString strFileName)
{
    ConfigItemViewer::setFileName(strFileName);
    m_pFeed->setSettingsFile(m_strSettingsFile);
}

void ConfigItemLogViewer::readSettings()
{
    ConfigItemViewer::readSettings();
    // A window reads the feed's keys with its own.
    if (m_pChildWindow)
        return;
    // The feed is constructed with an empty key, so file and group name are set before it reads.
    m_pFeed->setSettingsFile(m_strSettingsFile);
    m_pFeed->setKey(m_strItemName);
    m_pFeed->readSettings();
}

void ConfigItemLogViewer::connectSignalToDevice()
{
    if (m_pChildWindow)
        ConfigItemViewer::connectSignalToDevice();
    else
        m_pFeed->connectSignalToDevice();
}

void ConfigItemLogViewer::disconnectSignalToDevice()
{
    if (m_pChildWindow)
        ConfigItemViewer::disconnectSignalToDevice();
    else
        m_pFeed->disconnectSignalToDevice();
}

void ConfigItemLogViewer::startDevice()
{
    if (m_pChildWindow) {
        ConfigItemViewer::startDevice();
        return;
    }
    // The base traces this itself, so only the path that bypasses it traces here.
    traceOperation("startDevice");
    m_pFeed->startDevice();
}

void ConfigItemLogViewer::stopDevice()
{
    if (m_pChildWindow) {
        ConfigItemViewer::stopDevice();
        return;
    }
    traceOperation("stopDevice");
    m_pFeed->stopDevice();
}

void ConfigItemLogViewer::receiveCommand(const Message &mMsg)
{
    processCommand(mMsg);
}

void ConfigItemLogViewer::receiveMessages(const MessageBatch &vMessages)
{
    m_pFeed->processMessages(vMessages);
}

void ConfigItemLogViewer::receiveResponse(const Message &mMsg)
{
    m_pFeed->processMessage(mMsg);
}

void ConfigItemLogViewer::processCommand(const Message &mMsg)
{
    // Script and test log lines travel as commands tagged "log".
    if (mMsg.m_strMetadata.startsWith(QLatin1String("log")))
        m_pFeed->processMessage(mMsg);
}

void ConfigItemLogViewer::processMessages(const MessageBatch &vMessages)
{
    m_pFeed->processMessages(vMessages);
}

void ConfigItemLogViewer::processResponse(const Message &mMsg)
{
    Q_UNUSED(mMsg)
}
