#pragma once

#include "configview/configitemfeature.h"
#include "dlt/dltitemsettings.h"
#include "dlt/dltlinedecoder.h"

// libdlt's message record: only the meta-object code needs all of it.
struct sDltMessage;
using DltMessage = sDltMessage;
Q_MOC_INCLUDE(<dlt_common.h>)

class ConfigureDltObject;
class DltControlRequest;

// The DLT item: each message that reaches it along an arrow is a further piece of
// a DLT byte stream (hex text or bytes); it passes on one text line per complete
// DLT message, in stream order, each carrying the source, time stamp and metadata
// of the piece that completed it. Upstream it sends DLT control and injection
// requests, a configurable set of them when the devices start. No worker, no
// window; its dialog is made on first use and kept. GUI thread only.
class ConfigItemDltObject : public ConfigItemFeature
{
    Q_OBJECT

public:
    ConfigItemDltObject(ConfigScene *pScene, QList<ConfigItem *> *pItems, QString strSettingsFile,
                        QString strSettingsKey);
    ~ConfigItemDltObject() override;

    // The base keys, the DLT keys of the item's named group and its FIBEX catalogue.
    void readSettings() override;
    // The next readSettings reads the FIBEX catalogue (and tells a failure) even
    // when its files are as at the last read: the dialog's Ok.
    void readFibexAgain() { m_decoder.forgetFibexState(); }
    void writeSettings() override;
    void startDevice() override;
    void stopDevice() override;
    void startSimulation() override;
    void stopSimulation() override;

    ConfigureDltObject *configureDialog() const;
    const DltItemSettings &settings() const { return m_settings; }
    const DltLineDecoder &decoder() const { return m_decoder; }

public Q_SLOTS:
    void receiveCommand(const Message &mMsg) override;
    void receiveResponse(const Message &mMsg) override;
    void receiveMessages(const MessageBatch &vMessages) override;
    void processCommand(const Message &mMsg) override;
    void processMessages(const MessageBatch &vMessages) override;
    void processResponse(const Message &mMsg) override;

    // Completes the headers of a request whose payload is set and sends it upstream
    // (with the serial header when "SendSerialHeader" is set).
    virtual void controlMessage_SendControlMessage(DltMessage &msg, QString appid, QString contid);
    // The requests: an argument that does not fit its field sends nothing and,
    // called by a script, is an error of that script naming the value and range.
    virtual void controlMessage_SetLogLevel(QString app, QString con, int log_level);
    virtual void controlMessage_SetDefaultLogLevel(int status);
    virtual void controlMessage_SetTraceStatus(QString app, QString con, int active);
    virtual void controlMessage_SetDefaultTraceStatus(int active);
    virtual void controlMessage_SetVerboseMode(int verbosemode);
    virtual void controlMessage_SetTimingPackets(bool enable);
    virtual void controlMessage_StoreConfig();
    virtual void controlMessage_ResetToFactoryDefault();
    virtual void controlMessage_GetLogInfo();
    virtual void controlMessage_GetSoftwareVersion();
    virtual void SendInjection(QString injectionAplicationId, QString injectionContextId, QString injectionServiceId,
                               bool injectionDataBinary, QString injectionData);

protected:
    ConfigureDialog *createConfigureDialog() override;

private:
    // Builds one request with fnBuild and sends it unless the builder refused; an
    // argument refused for its range is a script error of a calling script.
    template <class Fn>
    void sendRequest(const char *pszSlot, Fn fnBuild, const QString &strApplicationId = QString(),
                     const QString &strContextId = QString());
    DltLineDecoder m_decoder;
    BatchRoom m_lines;
    DltItemSettings m_settings;
};
