/*
 * Filters the commands that reach a trace viewer item and shows the trace lines among them in its
 * window. Both command slots end in one prefix test, and what passes is handed to the window as a
 * message. Messages and responses are discarded at every entry, and trace lines are not kept while
 * no window exists.
 */
#include "viewers/configitemtraceviewer.h"

#include "configview/childwindow.h"
#include "configview/project.h"
#include "viewers/configuretraceviewer.h"
#include "viewers/viewerkeys.h"
#include "viewers/viewerkinds.h"

namespace {

const ViewerItemKind kKind{{traceViewerKind(), QStringLiteral("ConfigItemTraceViewer"), QStringLiteral("TraceViewer"),
                            ViewerKeys::TraceViewerHelpPage, 0.75},
                           [](Project *pProject, ConfigItem *pItem) { return pProject->openTraceViewer(pItem); },
                           true};

} // namespace

ConfigItemTraceViewer::ConfigItemTraceViewer(ConfigScene *pScene, QList<ConfigItem *> *pItems,
                                             QString strSettingsFile, QString strSettingsKey)
    : ConfigItemViewer(pScene, pItems, strSettingsFile, strSettingsKey, kKind)
{
    setUp();
}

ConfigItemTraceViewer::~ConfigItemTraceViewer() = default;

ConfigureTraceViewer *ConfigItemTraceViewer::configureDialog() const
{
    return static_cast<ConfigureTraceViewer *>(itemDialog());
}

ItemConfigureDialog *ConfigItemTraceViewer::createConfigureDialog()
{
    return new ConfigureTraceViewer(m_strSettingsFile, m_strSettingsKey, this);
}

void ConfigItemTraceViewer::receiveCommand(const Message &mMsg)
{
    // Forwarding keeps the tag test in one place for both ways a command can come in.
    processCommand(mMsg);
}

void ConfigItemTraceViewer::receiveMessages(const MessageBatch &vMessages)
{
    Q_UNUSED(vMessages)
}

void ConfigItemTraceViewer::receiveResponse(const Message &mMsg)
{
    Q_UNUSED(mMsg)
}

// The match is a case-sensitive prefix test, so "trace, donotcut" passes and "log" is dropped.
void ConfigItemTraceViewer::processCommand(const Message &mMsg)
{
    // Trace lines travel as commands tagged "trace" or "trace, donotcut".
    if (m_pChildWindow && mMsg.m_strMetadata.startsWith(QLatin1String("trace")))
        m_pChildWindow->processMessage(mMsg);
}

void ConfigItemTraceViewer::processMessages(const MessageBatch &vMessages)
{
    Q_UNUSED(vMessages)
}

void ConfigItemTraceViewer::processResponse(const Message &mMsg)
{
    Q_UNUSED(mMsg)
}
