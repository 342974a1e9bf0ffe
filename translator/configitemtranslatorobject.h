#pragma once

#include "configview/configitemfeature.h"
#include "script/scriptinbox.h"
#include "translator/translator.h"
#include "translator/translatorowner.h"

#include <deque>

class ChildWindowTranslatorObject;
class ConfigureTranslatorObject;

// Declared for scripts only: its pointer type is a meta type, nothing more.
class UserMessage : public QObject
{
    Q_OBJECT
};

// The translator item: loads one catalog (TolvanCom or CAN database, MOST catalog or
// the protocols of its window's script) into its translator when started, and turns
// each message whose text (or, from a CAN device, byte) payload holds a frame into one
// line naming the message and its signals, with metadata describing the frame; what it
// cannot translate goes on unchanged. The window shows the translator's tree and runs
// the script that sees the translator as "tr".
//
// With a script, what reaches the item goes through the window's inbox, as it
// does for every window script (ScriptInbox): the road that brought it goes
// on at once, and a message translated inside the script's wait runs nested,
// bounded by the inbox, whose mark holds the device feeding it. What a
// message gives goes on in the order the messages came: what a nested one
// gives waits until the one it is nested in has given its own (held output),
// and while that held output is at the inbox's mark, nothing more nests (the
// inbox fills and holds its device). Without a script the item translates on
// the road. GUI thread only.
class ConfigItemTranslatorObject : public ConfigItemFeature, public TranslatorOwner
{
    Q_OBJECT

public:
    ConfigItemTranslatorObject(ConfigScene *pScene, QList<ConfigItem *> *pItems, QString strSettingsFile,
                               QString strSettingsKey);
    ~ConfigItemTranslatorObject() override;

    void readSettings() override;
    void writeSettings() override;
    void connectSignalFromDevice() override;
    void connectSignalToDevice() override;
    void disconnectSignalFromDevice() override;
    void disconnectSignalToDevice() override;
    void startDevice() override;
    void stopDevice() override;
    void startSimulation() override;
    void stopSimulation() override;

    ChildWindowTranslatorObject *window() const;
    ConfigureTranslatorObject *configureDialog() const;
    QString canFileName() const { return m_strCanFileName; }
    QString mostFileName() const { return m_strMostFileName; }
    QString zemaComFileName() const { return m_strZemaComFileName; }
    QString scriptFileName() const { return m_strScriptFileName; }

    // TranslatorOwner
    QString getTitle() const override { return ConfigItem::getTitle(); }
    void traceTranslation(const QString &strText) override;
    void reportScriptError(const QString &strText) override;
    void callCallback(QString strCaller, QString strCallback, QJSValueList args, QStringList argNames,
                      bool bTrace) override;
    void sendScriptMessage(const QString &strTargetProject, const QString &strTarget, const QString &strPayload,
                           const QString &strMetadata) override;
    void appendSignalItem(QObject *pParent, TranslatorSignal *pSignal) override;

public Q_SLOTS:
    void receiveCommand(const Message &mMsg) override;
    void receiveMessages(const MessageBatch &vMessages) override;
    void receiveResponse(const Message &mMsg) override;
    void processCommand(const Message &mMsg) override;
    void processMessages(const MessageBatch &vMessages) override;
    void processResponse(const Message &mMsg) override;
    // What the window's inbox hands on: commands to the window's script,
    // messages translated one by one.
    void handleInbox(ScriptInbox::Kind eKind, const MessageBatch &vMessages);
    // Whether the output held for earlier messages is at the inbox's mark:
    // no further message nests in the script's wait then.
    bool holdsInput() const;
    bool processMessageCan(const Message &mMsg);
    bool processResponseCan(const Message &mMsg);
    bool processMessageZemaCom(Message mMsg, QString &strTo, int &iArrayReadPos);
    bool processResponseZemaCom(const Message &mMsg);
    bool processMessageScript(const Message &mMsg);
    bool processResponseScript(const Message &mMsg);
    void slotLoadFunctionCatalog(Translator::mode_e eMode, QString strFile);
    void slotCloseFunctionCatalog();
    Translator *getTranslator() { return &m_translator; }
    void appendProtocolItem(TranslatorProtocol *pProtocol) override;
    void appendMessageItem(TranslatorProtocol *pProtocol, TranslatorMessage *pMessage) override;
    // Both the item's lines and the translator's callback messages; while a
    // batch is translated, in its place in the batch being built.
    void sendMessage(const Message &mMsg) override;

protected:
    ConfigureDialog *createConfigureDialog() override;
    void openItemWindow() override;

private:
    // What the four catalog names choose, decided when the item starts: the catalog
    // loaded (the first name set, in the order TolvanCom, CAN, MOST, script) and the
    // kind of frame every message is read as until the next start.
    struct CatalogChoice
    {
        Translator::mode_e eCatalog = Translator::MODE_NONE;
        QString strFile;
        Translator::mode_e eFrames = Translator::MODE_NONE;
    };
    CatalogChoice chooseCatalog() const;
    // The kind of file a catalog kind loads, as its warnings name it ("CAN DBC file").
    static QString catalogKindText(Translator::mode_e eMode);

    // The hexadecimal CAN frame of a message: its text, or the hex of a byte payload
    // laid out as a CAN device sends it. Empty when the message carries no frame
    // (it then reads as identifier 0 without data).
    static QString canFrameText(const Message &mMsg);

    // Whether what reaches the item goes through its window's script inbox.
    bool takesByInbox() const;
    // One message of a batch: translated, or on as it came.
    void translateMessage(const Message &mMsg);
    // What the item hands on goes into the batch being built while a batch
    // is translated, otherwise on at once.
    void handOn(const Message &mMsg);
    // Hands on the batch built so far (before the script is asked), unless it
    // is held behind an earlier message's.
    void handOnBuilt();
    MessageBatch *m_pBuilding = nullptr;
    BatchRoom m_built;

    // What each message taken from the inbox gives, in the order the messages
    // came, until it and every one before it are done.
    struct Given
    {
        MessageBatch vMessages;
        bool bDone = false;
        // Done behind an earlier one: counted as held output.
        bool bHeld = false;
    };
    std::deque<Given> m_dqGiven;
    // The entry of the message being translated now (null: none, or on the road).
    Given *m_pGiving = nullptr;
    // Messages and payload given and held behind an unfinished earlier message.
    int m_iHeldMessages = 0;
    qsizetype m_iHeldBytes = 0;
    // Hands on the entries at the front that are done.
    void handOnGiven();

    Translator m_translator;
    QString m_strCanFileName;
    QString m_strMostFileName;
    QString m_strZemaComFileName;
    QString m_strScriptFileName;
    Translator::mode_e m_eFrames = Translator::MODE_NONE;
};
