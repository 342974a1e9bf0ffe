/*
 * Turns what arrives at a terminal item into something its window can show. Commands and responses
 * are passed on unchanged, while messages are rebuilt as plain text under the item's title. The
 * receive slots do this work themselves and the process slots discard their input, so anything
 * sent to a process slot never reaches the terminal.
 */
#include "viewers/configitemterminalobject.h"

#include "configview/childwindow.h"
#include "configview/project.h"
#include "viewers/configureterminalobject.h"
#include "viewers/terminalkeys.h"
#include "viewers/viewerkinds.h"

namespace {

// The two flags leave the run actions off the tool bar and let the project's connect and
// disconnect from the devices reach the window.
const ViewerItemKind kKind{{terminalObjectKind(), QStringLiteral("ConfigItemTerminalObject"),
                            QStringLiteral("TerminalObject"), TerminalKeys::HelpPage, 0.75},
                           [](Project *pProject, ConfigItem *pItem) { return pProject->openTerminalObject(pItem); },
                           false,
                           true};

} // namespace

ConfigItemTerminalObject::ConfigItemTerminalObject(ConfigScene *pScene, QList<ConfigItem *> *pItems,
                                                   QString strSettingsFile, QString strSettingsKey)
    : ConfigItemViewer(pScene, pItems, strSettingsFile, strSettingsKey, kKind)
{
    setUp();
}

ConfigItemTerminalObject::~ConfigItemTerminalObject() = default;

ConfigureTerminalObject *ConfigItemTerminalObject::configureDialog() const
{
    return static_cast<ConfigureTerminalObject *>(itemDialog());
}

ItemConfigureDialog *ConfigItemTerminalObject::createConfigureDialog()
{
    return new ConfigureTerminalObject(m_strSettingsFile, m_strSettingsKey, this);
}

void ConfigItemTerminalObject::readSettings()
{
    // The base reads first, so clearing the picture afterwards overrides one stored in the
    // settings.
    ConfigItemViewer::readSettings();
    // A terminal always shows its own picture.
    m_strPicture.clear();
    setDefaultPixmap();
}

void ConfigItemTerminalObject::receiveCommand(const Message &mMsg)
{
    if (m_pChildWindow)
        m_pChildWindow->processCommand(mMsg);
}

void ConfigItemTerminalObject::receiveMessages(const MessageBatch &vMessages)
{
    for (const Message &mMsg : vMessages) {
        // Bytes show as Latin-1, one character per byte, none dropped.
        QString strText = mMsg.m_strPayload;
        // Text takes precedence and the bytes are used only when it is empty: the bytes 0x41 0xE9
        // become the two characters "Aé". A message with neither is skipped.
        if (strText.isEmpty())
            strText = QString::fromLatin1(mMsg.m_baPayload);
        // Only the timestamp and the text survive from the original message; the title replaces
        // its first field and the others are left empty.
        if (!strText.isEmpty() && m_pChildWindow)
            m_pChildWindow->processMessage(Message(m_strTitle, QString(), mMsg.m_tTimestamp, strText, QString()));
    }
}

void ConfigItemTerminalObject::receiveResponse(const Message &mMsg)
{
    if (m_pChildWindow)
        m_pChildWindow->processMessage(mMsg);
}

void ConfigItemTerminalObject::processCommand(const Message &mMsg)
{
    Q_UNUSED(mMsg)
}

void ConfigItemTerminalObject::processMessages(const MessageBatch &vMessages)
{
    Q_UNUSED(vMessages)
}

void ConfigItemTerminalObject::processResponse(const Message &mMsg)
{
    Q_UNUSED(mMsg)
}
