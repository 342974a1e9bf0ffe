#pragma once

#include "regex/configitemstage.h"
#include "regex/regexprewriter.h"

class ConfigureEditorObject;

// The editor item: rewrites the text payload of each message that arrives along
// an arrow by its ordered search-and-replace pairs and passes it on. GUI thread only.
class ConfigItemEditorObject : public ConfigItemStage
{
public:
    ConfigItemEditorObject(ConfigScene *scene, QList<ConfigItem *> *items, QString strSettingsFile,
                           QString strSettingsKey);
    ~ConfigItemEditorObject() override;

    void readSettings() override;
    void processResponse(const Message &mMsg) override;

    const RegExpRewriter &rewriter() const { return m_rewriter; }
    ConfigureEditorObject *configureDialog() const;

protected:
    std::optional<QString> rewrittenPayload(const Message &mMsg) override;
    ItemConfigureDialog *createConfigureDialog() override;

private:
    // The expressions and replacements, paired in row order.
    RegExpRewriter m_rewriter;
};
