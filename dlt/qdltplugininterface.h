#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class DecodedDltMessage;

// Shape of a DLT plugin: names, versions, errors and its configuration. Not deleted
// through this interface.
class QDLTPluginInterface
{
public:
    virtual QString displayName() = 0;
    virtual QString summaryText() = 0;
    virtual QString implementationVersion() = 0;
    virtual QString interfaceRevision() = 0;
    virtual QString lastError() = 0;
    virtual bool readConfiguration(const QString &strPath) = 0;
    virtual bool storeConfiguration(const QString &strPath) = 0;
    virtual QStringList configurationInfo() = 0;

protected:
    ~QDLTPluginInterface() = default;
};

// A plugin that decodes messages in place.
class QDLTPluginDecoderInterface
{
public:
    virtual bool acceptsMessage(DecodedDltMessage &message, int iMode) = 0;
    virtual bool decodeMessage(DecodedDltMessage &message, int iMode) = 0;

protected:
    ~QDLTPluginDecoderInterface() = default;
};

#define QDLTPluginInterface_iid "org.norvex.dlt.QDLTPluginInterface/1.0"
Q_DECLARE_INTERFACE(QDLTPluginInterface, QDLTPluginInterface_iid)

#define QDLTPluginDecoderInterface_iid "org.norvex.dlt.QDLTPluginDecoderInterface/1.0"
Q_DECLARE_INTERFACE(QDLTPluginDecoderInterface, QDLTPluginDecoderInterface_iid)
