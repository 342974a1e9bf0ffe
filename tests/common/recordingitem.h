/*
 * Stands in for the real items of a configuration view, so that tests can see which messages
 * arrive where. A test calls registerAll() first, then builds a ProjectFixture, which writes the
 * INI text to a file and opens the project with its view. Each receive or process call ends in
 * record(), which notes the arrival and, if forwarding is on, sends it on. The fixture then finds
 * items by title, or gathers and clears the arrivals of them all.
 */
#pragma once

// A small item kind for tests: records what reaches it and can pass it on.

#include "common/standardkinds.h"
#include "configview/childwindowconfigviewer.h"
#include "configview/configitem.h"
#include "configview/configitemfactory.h"
#include "configview/configscene.h"
#include "configview/project.h"

#include <QFile>
#include <QTemporaryDir>
#include <QToolBar>

#include <memory>

class RecordingItem : public ConfigItem
{
    Q_OBJECT

public:
    RecordingItem(ItemType eItemType, ConfigScene *pScene, QList<ConfigItem *> *pItems, QString strSettingsFile,
                  QString strSettingsKey)
        : ConfigItem(pScene, pItems, strSettingsFile, strSettingsKey)
    {
        // The kind is a constructor argument because this one class serves many kinds; it is set
        // before readSettings() runs.
        m_eItemType = eItemType;
        if (eItemType != IT_FILTEROBJECT)
            setItemScale(0.75);
        readSettings();
        m_pToolBar = new QToolBar(this);
        m_pToolBar->hide();
    }

    // Adds the standard kinds and registers this class for every kind that has
    // an item class.
    static void registerAll()
    {
        // Comes first so that the loop below finds the standard kinds in the factory's list.
        addStandardKinds();
        for (const ConfigItemKind &kind : ConfigItemFactory::kinds()) {
            const ItemType eItemType = kind.eItemType;
            // The kind is captured by value: the factory calls this function long after the loop
            // variable is gone.
            ConfigItemFactory::registerKind(eItemType, [eItemType](ConfigScene *pScene, QList<ConfigItem *> *pItems,
                                                                    QString strFile, QString strKey) -> ConfigItem * {
                return new RecordingItem(eItemType, pScene, pItems, strFile, strKey);
            });
        }
    }

    void receiveCommand(const Message &mMsg) override { record("receiveCommand", mMsg, &ConfigItem::sendCommand); }
    void receiveResponse(const Message &mMsg) override { record("receiveResponse", mMsg, &ConfigItem::sendResponse); }
    // A batch is counted, then recorded message by message.
    void receiveMessages(const MessageBatch &vMessages) override
    {
        // A batch of three messages adds 1 here and three entries to m_lReceived. With forwarding
        // on they leave one at a time through sendMessage, not as a batch.
        ++m_iBatches;
        for (const Message &mMsg : vMessages)
            record("receiveMessage", mMsg, &ConfigItem::sendMessage);
    }
    // The process... methods pass no send function, so what they record goes no further even with
    // m_bForward set.
    void processCommand(const Message &mMsg) override { record("processCommand", mMsg, nullptr); }
    void processMessages(const MessageBatch &vMessages) override
    {
        for (const Message &mMsg : vMessages)
            record("processMessage", mMsg, nullptr);
    }
    void processResponse(const Message &mMsg) override { record("processResponse", mMsg, nullptr); }
    void slotConfigure() override { ++m_iConfigureCalls; }
    void slotHelp() override {}

    // "<slot>:<payload>" per arrival, in order.
    QStringList m_lReceived;
    // The whole messages, appended together with m_lReceived, so the same index means the same
    // arrival in both lists.
    QList<Message> m_lMessages;
    // Off at first, so a message stops at this item until the test turns it on.
    bool m_bForward = false;
    int m_iConfigureCalls = 0;
    int m_iBatches = 0;

private:
    // pSend is the ConfigItem method that passes this sort of message on, or null for none. The
    // arrival is noted before it is sent, so an item has its own entry by the time others get the
    // message.
    void record(const char *pszSlot, const Message &mMsg, void (ConfigItem::*pSend)(const Message &))
    {
        m_lReceived.append(QLatin1String(pszSlot) + QLatin1Char(':') + mMsg.m_strPayload);
        m_lMessages.append(mMsg);
        if (m_bForward && pSend)
            (this->*pSend)(mMsg);
    }
};

// The usual constructor shape of an item class, for the typed registration.
class RecordingItemTerminal : public RecordingItem
{
    Q_OBJECT

public:
    // Has no kind parameter, unlike the base class, and fixes it to IT_TERMINALOBJECT.
    RecordingItemTerminal(ConfigScene *pScene, QList<ConfigItem *> *pItems, QString strSettingsFile,
                          QString strSettingsKey)
        : RecordingItem(IT_TERMINALOBJECT, pScene, pItems, strSettingsFile, strSettingsKey)
    {
    }
};

// A project file in a temporary directory, opened with its configuration view.
class ProjectFixture
{
public:
    explicit ProjectFixture(const QByteArray &baIni, ProjectManager *pManager = nullptr)
    {
        m_strFile = m_dir.filePath(QStringLiteral("project.nvp"));
        QFile file(m_strFile);
        if (file.open(QIODevice::WriteOnly))
            file.write(baIni);
        // Closing flushes the buffered text to disk; the project reads the file by name right
        // after, while this object still exists.
        file.close();
        m_pProject = std::make_unique<Project>(m_strFile, nullptr, pManager);
        // The view has to be open before view(), item() or arrivals() are used, as they all go
        // through it.
        m_pProject->openConfigViewer(nullptr);
    }

    QString file() const { return m_strFile; }
    QString dirPath() const { return m_dir.path(); }
    Project *project() const { return m_pProject.get(); }
    ChildWindowConfigViewer *view() const { return m_pProject->getConfigViewer(); }

    RecordingItem *item(const QString &strTitle) const
    {
        for (ConfigItem *pItem : std::as_const(view()->m_lConfigItems)) {
            // The first item with the title wins. The result is null when no title matches or when
            // the match is not a RecordingItem.
            if (pItem->getTitle() == strTitle)
                return qobject_cast<RecordingItem *>(pItem);
        }
        return nullptr;
    }

    // The arrivals of every item, "<title> <slot>:<payload>", in item order.
    QStringList arrivals() const
    {
        QStringList l;
        for (ConfigItem *pItem : std::as_const(view()->m_lConfigItems)) {
            // The cast is used without a check, so every item of the view must be a RecordingItem;
            // registerAll() has to run before the fixture is made.
            for (const QString &strArrival : qobject_cast<RecordingItem *>(pItem)->m_lReceived)
                l.append(pItem->getTitle() + QLatin1Char(' ') + strArrival);
        }
        return l;
    }

    void clearArrivals() const
    {
        for (ConfigItem *pItem : std::as_const(view()->m_lConfigItems)) {
            qobject_cast<RecordingItem *>(pItem)->m_lReceived.clear();
            // Both lists are emptied together to keep their indexes in step; m_iBatches and
            // m_iConfigureCalls go on counting.
            qobject_cast<RecordingItem *>(pItem)->m_lMessages.clear();
        }
    }

private:
    // Declared before the project, so it is destroyed after it: the file's folder outlives the
    // project that uses it.
    QTemporaryDir m_dir;
    QString m_strFile;
    std::unique_ptr<Project> m_pProject;
};
