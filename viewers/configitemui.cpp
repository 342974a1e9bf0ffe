/*
 * Queues what reaches a user-form item for the script running in its window. Each receive slot
 * posts to the window's inbox with a kind that tells commands, messages and responses apart. The
 * process slots discard their input, so only the receive slots lead to the script.
 */
#include "viewers/configitemui.h"

#include "script/childwindowscript.h"

#include "configview/childwindow.h"
#include "configview/project.h"
#include "viewers/configureui.h"
#include "viewers/uikeys.h"
#include "viewers/viewerkinds.h"

namespace {

// There are no run actions, but connecting from the devices goes to the window, since that is
// where the script sends from.
const ViewerItemKind kKind{
    {userInterfaceKind(), QStringLiteral("ConfigItemUi"), QStringLiteral("UserInterface"), UiKeys::HelpPage, 0.75},
    [](Project *pProject, ConfigItem *pItem) { return pProject->openUserInterface(pItem); },
    false,
    true};

} // namespace

ConfigItemUi::ConfigItemUi(ConfigScene *pScene, QList<ConfigItem *> *pItems, QString strSettingsFile,
                           QString strSettingsKey)
    : ConfigItemViewer(pScene, pItems, strSettingsFile, strSettingsKey, kKind)
{
    setUp();
}

ConfigItemUi::~ConfigItemUi() = default;

ConfigureUi *ConfigItemUi::configureDialog() const
{
    return static_cast<ConfigureUi *>(itemDialog());
}

ItemConfigureDialog *ConfigItemUi::createConfigureDialog()
{
    return new ConfigureUi(m_strSettingsFile, m_strSettingsKey, this);
}

void ConfigItemUi::receiveCommand(const Message &mMsg)
{
    // The cast gives null both when there is no window and when it is not a script window; the
    // command is then dropped, not kept for later.
    if (auto *pWindow = qobject_cast<ChildWindowScript *>(m_pChildWindow))
        pWindow->post(ScriptInbox::KindCommand, mMsg);
}

// The form's script takes what arrives from its window's inbox.
void ConfigItemUi::receiveMessages(const MessageBatch &vMessages)
{
    // The batch is posted whole, in a single call.
    if (auto *pWindow = qobject_cast<ChildWindowScript *>(m_pChildWindow))
        pWindow->post(ScriptInbox::KindMessage, vMessages);
}

void ConfigItemUi::receiveResponse(const Message &mMsg)
{
    if (auto *pWindow = qobject_cast<ChildWindowScript *>(m_pChildWindow))
        pWindow->post(ScriptInbox::KindResponse, mMsg);
}

void ConfigItemUi::processCommand(const Message &mMsg)
{
    Q_UNUSED(mMsg)
}

void ConfigItemUi::processMessages(const MessageBatch &vMessages)
{
    Q_UNUSED(vMessages)
}

void ConfigItemUi::processResponse(const Message &mMsg)
{
    Q_UNUSED(mMsg)
}
