#pragma once

#include "dlt/fibexrecords.h"
#include "dlt/qdltplugininterface.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

class DecodedDltMessage;

// Decodes non-verbose DLT messages (a message id followed by untyped argument
// bytes) with a catalogue of frames and PDUs read from FIBEX files. Held by value
// by its owner, used from the owner's thread only.
class NonverbosePlugin : public QObject, public QDLTPluginInterface, public QDLTPluginDecoderInterface
{
    Q_OBJECT
    Q_INTERFACES(QDLTPluginInterface QDLTPluginDecoderInterface)
public:
    NonverbosePlugin() = default;
    ~NonverbosePlugin() override;
    NonverbosePlugin(const NonverbosePlugin &) = delete;
    NonverbosePlugin &operator=(const NonverbosePlugin &) = delete;

    virtual QString displayName() override;
    virtual QString implementationVersion() override;
    virtual QString interfaceRevision() override;
    virtual QString summaryText() override;
    virtual QString lastError() override;
    // Empties the catalogue, then reads the FIBEX file, or every *.xml file of the
    // directory, that the path names. False, with the reason in lastError(), when
    // something could not be read; what was read stays in use.
    virtual bool readConfiguration(const QString &strPath) override;
    virtual bool storeConfiguration(const QString &strPath) override;
    // One line per frame id: the frame's fields and its PDU references.
    virtual QStringList configurationInfo() override;
    virtual bool acceptsMessage(DecodedDltMessage &message, int iMode) override;
    virtual bool decodeMessage(DecodedDltMessage &message, int iMode) override;

    // Reads one FIBEX file into the catalogue, adding to what it holds.
    bool parseFibexFile(const QString &strPath);
    void clearCatalogue();

    // Lookups of the catalogue; null when there is no such frame.
    const FibexFrame *frameById(const QString &strFrameId) const;
    const FibexFrame *frameByKey(const FibexFrameKey &key) const;
    const FibexPdu *pduById(const QString &strPduId) const;
    int frameCount() const { return int(m_hFrames.size()); }
    int pduCount() const { return int(m_hPdus.size()); }

private:
    // The frame that describes a message: by (id, application, context) when the
    // message carries both identifiers, else the first frame of its id.
    const FibexFrame *frameFor(const DecodedDltMessage &message) const;
    void resolveReferences();

    QHash<QString, FibexPdu *> m_hPdus;
    QHash<QString, FibexFrame *> m_hFirstFrames;
    QHash<FibexFrameKey, FibexFrame *> m_hFrames;
    QString m_strError;
};
