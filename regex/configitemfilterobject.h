#pragma once

#include "regex/configitemstage.h"
#include "regex/regexpfilter.h"

class ConfigureFilterObject;

// The filter item: passes on or drops each message that arrives along an arrow,
// by the hits of its expressions (configured ones and ones appended by scripts).
// Lives in the GUI thread. The script functions append, clear, get, remove and
// length may be called from any thread (a simulation script's own thread): they
// run in the GUI thread, the caller waiting for them.
class ConfigItemFilterObject : public ConfigItemStage
{
    Q_OBJECT

public:
    ConfigItemFilterObject(ConfigScene *scene, QList<ConfigItem *> *items, QString strSettingsFile,
                           QString strSettingsKey);
    ~ConfigItemFilterObject() override;

    void readSettings() override;

    const RegExpFilter &filter() const { return m_filter; }
    ConfigureFilterObject *configureDialog() const;

public Q_SLOTS:
    void append(QString expression);
    void clear();
    QString get(int index);
    void remove(int index);
    int length();
    void stopDevice() override;

protected:
    bool passes(const Message &mMsg) override;
    ItemConfigureDialog *createConfigureDialog() override;

private:
    // The decision, its modes and both lists of expressions.
    RegExpFilter m_filter;
};
