/*
 * Puts a RegExpFilter in the message path of ConfigItemStage, which asks passes() about each
 * message. The script functions change or read the filter's internal expressions through a call
 * into the item's own thread, so m_filter needs no lock. When that call brings no answer in time,
 * they log it and return a neutral value. readSettings() and stopDevice() touch the filter
 * directly.
 */
#include "regex/configitemfilterobject.h"
#include "regex/regexlog.h"

#include "core/objectthreadcall.h"
#include "regex/configurefilterobject.h"
#include "regex/regexkeys.h"
#include "regex/regexkinds.h"

#include <QDebug>

namespace {

const FeatureItemKind kKind{filterObjectKind(), QStringLiteral("ConfigItemFilterObject"), RegexKeys::FilterType,
                            RegexKeys::FilterHelpPage};

// Shared by the script functions; pszFunction is the bare function name, put behind the class name
// in the log.
void traceNoAnswer(const char *pszFunction)
{
    qCDebug(lcRegex).noquote() << QStringLiteral("ConfigItemFilterObject::%1: the item did not answer in time")
                              .arg(QLatin1String(pszFunction));
}

} // namespace

ConfigItemFilterObject::ConfigItemFilterObject(ConfigScene *scene, QList<ConfigItem *> *items,
                                               QString strSettingsFile, QString strSettingsKey)
    : ConfigItemStage(scene, items, strSettingsFile, strSettingsKey, kKind)
{
    // Runs once m_filter exists and virtual calls reach this class's overrides.
    setUp();
}

ConfigItemFilterObject::~ConfigItemFilterObject() = default;

ConfigureFilterObject *ConfigItemFilterObject::configureDialog() const
{
    // Valid as long as createConfigureDialog() builds a ConfigureFilterObject.
    return static_cast<ConfigureFilterObject *>(itemDialog());
}

ItemConfigureDialog *ConfigItemFilterObject::createConfigureDialog()
{
    return new ConfigureFilterObject(m_strSettingsFile, m_strSettingsKey, this);
}

// The lambda holds its own copy of expression and so does not depend on the caller's variable.
void ConfigItemFilterObject::append(QString expression)
{
    if (!runInObjectThread(this, [this, expression]() {
            m_filter.appendInternal(expression);
            qCDebug(lcRegex).noquote() << "ConfigItemFilterObject::append: m_lInternalExpressions.size "
                                      + QString::number(m_filter.internalCount());
        }))
        traceNoAnswer("append");
}

void ConfigItemFilterObject::clear()
{
    if (!runInObjectThread(this, [this]() { m_filter.clearInternal(); }))
        traceNoAnswer("clear");
}

// Returns an empty string when the item does not answer in time.
QString ConfigItemFilterObject::get(int index)
{
    const std::optional<QString> pattern =
        callInObjectThread<QString>(this, [this, index]() { return m_filter.internalAt(index); });
    if (!pattern)
        traceNoAnswer("get");
    return pattern.value_or(QString());
}

// The index refers to the same internal list that get() and length() use, so removing an entry can
// shift the indexes a script has kept.
void ConfigItemFilterObject::remove(int index)
{
    if (!runInObjectThread(this, [this, index]() { m_filter.removeInternal(index); }))
        traceNoAnswer("remove");
}

// Returns 0 when the item does not answer in time.
int ConfigItemFilterObject::length()
{
    const std::optional<int> count = callInObjectThread<int>(this, [this]() { return m_filter.internalCount(); });
    if (!count)
        traceNoAnswer("length");
    return count.value_or(0);
}

void ConfigItemFilterObject::readSettings()
{
    ConfigItemStage::readSettings();
    m_filter.readSettings(m_strSettingsFile, m_strItemName);
}

// Calls the filter without the thread change that clear() makes, so it must run in the GUI thread.
void ConfigItemFilterObject::stopDevice()
{
    m_filter.clearInternal();
}

// Judges both the payload and the metadata, as they arrived.
bool ConfigItemFilterObject::passes(const Message &mMsg)
{
    return m_filter.accepts(mMsg.m_strPayload, mMsg.m_strMetadata);
}
