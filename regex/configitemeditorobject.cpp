/*
 * Plugs a RegExpRewriter into the message path of ConfigItemStage: the stage asks
 * rewrittenPayload() for a new text and sends the message on with it. The search and replacement
 * pairs come from the settings group named by m_strItemName and are reloaded by readSettings().
 */
#include "regex/configitemeditorobject.h"
#include "regex/regexlog.h"

#include "regex/configureeditorobject.h"
#include "regex/regexkeys.h"
#include "regex/regexkinds.h"

#include <QDebug>

namespace {

const FeatureItemKind kKind{editorObjectKind(), QStringLiteral("ConfigItemEditorObject"), RegexKeys::EditorType,
                            RegexKeys::EditorHelpPage, 0.75};

} // namespace

ConfigItemEditorObject::ConfigItemEditorObject(ConfigScene *scene, QList<ConfigItem *> *items,
                                               QString strSettingsFile, QString strSettingsKey)
    : ConfigItemStage(scene, items, strSettingsFile, strSettingsKey, kKind)
{
    // Called here and not in a base constructor, where virtual calls would not reach this class's
    // overrides and m_rewriter would not exist yet.
    setUp();
}

ConfigItemEditorObject::~ConfigItemEditorObject() = default;

// The unchecked cast holds as long as createConfigureDialog() builds a ConfigureEditorObject.
ConfigureEditorObject *ConfigItemEditorObject::configureDialog() const
{
    return static_cast<ConfigureEditorObject *>(itemDialog());
}

ItemConfigureDialog *ConfigItemEditorObject::createConfigureDialog()
{
    return new ConfigureEditorObject(m_strSettingsFile, m_strSettingsKey, this);
}

void ConfigItemEditorObject::readSettings()
{
    ConfigItemStage::readSettings();
    m_rewriter.readSettings(m_strSettingsFile, m_strItemName);
}

// Detects a change by buffer and size, since an untouched QString shares its buffer with its
// source. It has to be constData(): data() would detach strPayload and give it a new buffer.
std::optional<QString> ConfigItemEditorObject::rewrittenPayload(const Message &mMsg)
{
    QString strPayload = m_rewriter.apply(mMsg.m_strPayload);
    // Nothing replaced: the text is still the message's own.
    if (strPayload.constData() == mMsg.m_strPayload.constData() && strPayload.size() == mMsg.m_strPayload.size())
        return std::nullopt;
    return strPayload;
}

void ConfigItemEditorObject::processResponse(const Message &mMsg)
{
    qCDebug(lcRegex).noquote() << "ConfigItemEditorObject::processResponse:" + mMsg.m_strPayload;
    ConfigItemStage::processResponse(mMsg);
}
