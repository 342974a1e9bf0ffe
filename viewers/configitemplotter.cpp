/*
 * Feeds a plot window with the commands and messages that reach the item, and lets callers fetch a
 * snapshot of the plot. The receive slots forward to the process slots, which hand over to the
 * window; responses are dropped, and so is everything else while no window exists. Snapshots take
 * a different path: the three overloads end in one call that is carried out in the window's thread
 * while the caller waits for the file name or an empty string.
 */
#include "viewers/configitemplotter.h"

#include "configview/project.h"
#include "core/objectthreadcall.h"
#include "viewers/childwindowplotter.h"
#include "viewers/configureplotter.h"
#include "viewers/plotterkeys.h"
#include "viewers/viewerkinds.h"
#include "viewers/viewertoolbar.h"

#include <QPointer>

namespace {

const ViewerItemKind kKind{
    {plotterKind(), QStringLiteral("ConfigItemPlotter"), QStringLiteral("Plotter"), PlotterKeys::HelpPage, 0.75},
    [](Project *pProject, ConfigItem *pItem) { return pProject->openPlotter(pItem); },
    true};

// A snapshot may take a while on a large plot.
constexpr int SnapshotTimeoutMs = 30000;

} // namespace

ConfigItemPlotter::ConfigItemPlotter(ConfigScene *pScene, QList<ConfigItem *> *pItems, QString strSettingsFile,
                                     QString strSettingsKey)
    : ConfigItemViewer(pScene, pItems, strSettingsFile, strSettingsKey, kKind)
{
    setUp();
}

ConfigItemPlotter::~ConfigItemPlotter() = default;

ConfigurePlotter *ConfigItemPlotter::configureDialog() const
{
    return static_cast<ConfigurePlotter *>(itemDialog());
}

ItemConfigureDialog *ConfigItemPlotter::createConfigureDialog()
{
    return new ConfigurePlotter(m_strSettingsFile, m_strSettingsKey, this);
}

void ConfigItemPlotter::addToolBarActions(QToolBar *pToolBar, const QString &strTitle)
{
    ConfigItemViewer::addToolBarActions(pToolBar, strTitle);
    // The base adds the run actions first, so the snapshot action follows them. It is given the
    // window of this moment, which is why itemWindow() makes the tool bar again after opening one.
    addSnapshotAction(pToolBar, strTitle, m_pChildWindow);
}

void ConfigItemPlotter::slotConfigure()
{
    // The window's frame keys go into its group before the item re-reads.
    if (m_pChildWindow && featureDialog() && featureDialog()->result() == QDialog::Accepted)
        m_pChildWindow->writeSettings(m_strItemName);
    ConfigItemViewer::slotConfigure();
}

void ConfigItemPlotter::receiveCommand(const Message &mMsg)
{
    processCommand(mMsg);
}

void ConfigItemPlotter::receiveMessages(const MessageBatch &vMessages)
{
    processMessages(vMessages);
}

void ConfigItemPlotter::receiveResponse(const Message &mMsg)
{
    Q_UNUSED(mMsg)
}

void ConfigItemPlotter::processCommand(const Message &mMsg)
{
    if (m_pChildWindow)
        m_pChildWindow->processCommand(mMsg);
}

void ConfigItemPlotter::processMessages(const MessageBatch &vMessages)
{
    // The window pointer is tested for each message, so if it is cleared halfway through a batch
    // the remaining messages are dropped instead of reaching a dead window.
    for (const Message &mMsg : vMessages) {
        if (m_pChildWindow)
            m_pChildWindow->processMessage(mMsg);
    }
}

void ConfigItemPlotter::processResponse(const Message &mMsg)
{
    Q_UNUSED(mMsg)
}

QString ConfigItemPlotter::takeSnapshot()
{
    // The shorter overloads pass an empty name and zeros for whatever the caller left out.
    return takeSnapshot(QString(), 0, 0, 0);
}

QString ConfigItemPlotter::takeSnapshot(uint uLastMs)
{
    return takeSnapshot(QString(), uLastMs, 0, 0);
}

QString ConfigItemPlotter::takeSnapshot(QString strFileName, uint uLastMs, int iWidth, int iHeight)
{
    // Scripts call from their own thread: the plot is drawn in the GUI thread.
    QPointer<ChildWindowPlotter> pWindow = qobject_cast<ChildWindowPlotter *>(m_pChildWindow);
    if (!pWindow)
        return QString();
    // The lambda holds copies of its arguments and a guarded pointer, which it tests again because
    // the window may be deleted between the request and its execution. No window, or no result
    // within 30000 ms (30 seconds), gives an empty string.
    return callInObjectThread<QString>(
               pWindow.data(),
               [pWindow, strFileName, uLastMs, iWidth, iHeight]() {
                   return pWindow ? pWindow->takeSnapshot(strFileName, uLastMs, iWidth, iHeight) : QString();
               },
               SnapshotTimeoutMs)
        .value_or(QString());
}
