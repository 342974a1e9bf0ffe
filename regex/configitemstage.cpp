/*
 * Runs each arriving batch through stage(), which combines the two hooks of a derived item:
 * passes() decides first, then rewrittenPayload() may supply a new text. Commands are swallowed
 * and responses are handed back. processMessages() avoids copying until the first message that is
 * dropped or changed.
 */
#include "regex/configitemstage.h"

ConfigItemStage::ConfigItemStage(ConfigScene *scene, QList<ConfigItem *> *items, QString strSettingsFile,
                                 QString strSettingsKey, const FeatureItemKind &kind)
    : ConfigItemFeature(scene, items, strSettingsFile, strSettingsKey, kind)
{
}

ConfigItemStage::~ConfigItemStage() = default;

void ConfigItemStage::receiveCommand(const Message &mMsg)
{
    Q_UNUSED(mMsg)
}

void ConfigItemStage::receiveMessages(const MessageBatch &vMessages)
{
    processMessages(vMessages);
}

void ConfigItemStage::receiveResponse(const Message &mMsg)
{
    processResponse(mMsg);
}

void ConfigItemStage::processCommand(const Message &mMsg)
{
    Q_UNUSED(mMsg)
}

// A dropped message is never rewritten. *pmChanged is filled only for Outcome::Changed, and then
// as a whole, so one variable can serve a series of calls.
ConfigItemStage::Outcome ConfigItemStage::stage(const Message &mMsg, Message *pmChanged)
{
    if (!passes(mMsg))
        return Outcome::Stays;
    std::optional<QString> payload = rewrittenPayload(mMsg);
    // Addressed to this item: it travels on along the arrows.
    const bool bRetarget = mMsg.m_strTarget == m_strTitle;
    // An empty optional means no rewrite; an optional holding an empty text is a rewrite to an
    // empty payload.
    if (!payload && !bRetarget)
        return Outcome::AsItCame;
    *pmChanged = mMsg;
    if (bRetarget)
        pmChanged->m_strTarget.clear();
    if (payload)
        pmChanged->m_strPayload = std::move(*payload);
    return Outcome::Changed;
}

void ConfigItemStage::processMessages(const MessageBatch &vMessages)
{
    // Every message going on as it came: the batch goes on itself, without a copy.
    Message mChanged;
    Outcome eOutcome = Outcome::AsItCame;
    size_t iSame = 0;
    // Stops at the first message that does not go on as it came, keeping its outcome in eOutcome
    // and its new form in mChanged. An empty batch is sent on as it is.
    while (iSame < vMessages.size() && (eOutcome = stage(vMessages[iSame], &mChanged)) == Outcome::AsItCame)
        ++iSame;
    if (iSame == vMessages.size()) {
        sendMessages(vMessages);
        return;
    }
    MessageBatch vPassed = m_passed.take();
    vPassed.reserve(vMessages.size());
    vPassed.insert(vPassed.end(), vMessages.cbegin(), vMessages.cbegin() + qsizetype(iSame));
    for (size_t i = iSame; i < vMessages.size(); ++i) {
        // Message iSame was already staged above, so its result is used instead of running the
        // hooks twice. With A, B, C and B dropped, iSame is 1: A is copied, B is left out and only
        // C is staged here.
        if (i > iSame)
            eOutcome = stage(vMessages[i], &mChanged);
        if (eOutcome == Outcome::AsItCame)
            vPassed.push_back(vMessages[i]);
        else if (eOutcome == Outcome::Changed)
            vPassed.push_back(std::move(mChanged));
    }
    sendMessages(vPassed);
    // The batch goes back to m_passed only after the send, which still reads it.
    m_passed.giveBack(std::move(vPassed));
}

bool ConfigItemStage::passes(const Message &mMsg)
{
    Q_UNUSED(mMsg)
    return true;
}

std::optional<QString> ConfigItemStage::rewrittenPayload(const Message &mMsg)
{
    Q_UNUSED(mMsg)
    return std::nullopt;
}

void ConfigItemStage::processResponse(const Message &mMsg)
{
    sendResponse(mMsg);
}
