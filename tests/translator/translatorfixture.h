/*
 * Gives translator tests a recording owner, a one-byte signal type and two small helpers for bytes
 * and files. The translator calls the owner's overrides, and those with something to record append
 * their arguments to lists that the test reads afterwards; nothing is answered or forwarded. The
 * signal keeps its received byte apart from the byte to send: RX fills the first, TX writes the
 * second, and copyValue() carries one over to the other.
 */
#pragma once

#include "translator/translator.h"
#include "translator/translatorowner.h"
#include "translator/translatorsignal.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>

// Stands in for the translator item and its window: records what the translator hands
// to the owner.
class RecordingOwner : public TranslatorOwner
{
public:
    struct Callback
    {
        QString strCaller;
        QString strCallback;
        QStringList lArgs;
        QStringList lArgNames;
        bool bTrace = false;
    };
    struct ScriptSend
    {
        QString strProject;
        QString strTarget;
        QString strPayload;
        QString strMetadata;
    };

    QString getTitle() const override { return QStringLiteral("Translator1"); }
    void traceTranslation(const QString &strText) override { m_lTraces.append(strText); }
    void sendMessage(const Message &mMsg) override { m_lMessages.append(mMsg); }
    void callCallback(QString strCaller, QString strCallback, QJSValueList args, QStringList argNames,
                      bool bTrace) override
    {
        QStringList lArgs;
        // Arguments are kept as text, so a test compares plain strings without needing the script
        // engine: the number 5 is recorded as "5".
        for (const QJSValue &arg : args)
            lArgs.append(arg.toString());
        m_lCallbacks.append(Callback{strCaller, strCallback, lArgs, argNames, bTrace});
    }
    void sendScriptMessage(const QString &strTargetProject, const QString &strTarget, const QString &strPayload,
                           const QString &strMetadata) override
    {
        m_lSends.append(ScriptSend{strTargetProject, strTarget, strPayload, strMetadata});
    }
    // Keeps the bare pointer and takes no ownership; an entry is usable as long as its protocol
    // lives.
    void appendProtocolItem(TranslatorProtocol *pProtocol) override { m_lProtocolItems.append(pProtocol); }

    QStringList m_lTraces;
    QList<Message> m_lMessages;
    QList<Callback> m_lCallbacks;
    QList<ScriptSend> m_lSends;
    QList<TranslatorProtocol *> m_lProtocolItems;
};

// A one-byte value signal: RX skips the offset, then shows the byte as "name=hh"; TX
// writes the offset's zero bytes and the value set. Clonable, like the script-built types.
class ByteSignal : public TranslatorSignal
{
public:
    ByteSignal(Translator *pTranslator, const QString &strName, uint uOffset = 0)
        : TranslatorSignal(pTranslator, strName, uOffset)
    {
    }

    using TranslatorSignal::translate;
    bool translate(const QByteArray &aFrom, QString &strTo, int &iPos) override
    {
        // The base call moves iPos over the offset, so it has to come before the size check. With
        // offset 1 and a single input byte no value byte is left and the signal fails.
        if (!TranslatorSignal::translate(aFrom, strTo, iPos) || iPos >= aFrom.size())
            return false;
        const uchar u = uchar(aFrom.at(iPos++));
        // Has to be worked out before the two assignments below overwrite what it compares. While
        // m_bValid is still false a received 00 counts as a change, although m_uRx starts at 0.
        m_bValueHasChanged = u != m_uRx || !m_bValid;
        m_uRx = u;
        m_bValid = true;
        strTo += m_strName + QStringLiteral("=%1").arg(u, 2, 16, QLatin1Char('0'));
        return true;
    }
    bool translate(QByteArray &aTo) override
    {
        if (!m_bTxIsValid)
            return false;
        TranslatorSignal::translate(aTo);
        aTo.append(char(m_uTx));
        return true;
    }
    TranslatorSignal *clone() override
    {
        auto *pClone = new ByteSignal(m_pTranslator, m_strName, m_uOffset);
        pClone->copySettings(this);
        return pClone;
    }
    TranslatorSignal *copyValue() override
    {
        // The validity goes along with the byte: a signal that is not valid for RX makes the TX
        // translate() refuse.
        m_uTx = m_uRx;
        setTxIsValid(isValid());
        return this;
    }
    QJSValue getValue() override { return QJSValue(int(m_uRx)); }
    TranslatorSignal *setValue(QJSValue svValue) override
    {
        // Keeps the low eight bits, so 258 is sent as 02.
        m_uTx = uchar(svValue.toInt());
        setTxIsValid(true);
        return this;
    }

private:
    uchar m_uRx = 0;
    uchar m_uTx = 0;
};

inline QByteArray fromHex(const char *pszHex)
{
    return QByteArray::fromHex(QByteArray(pszHex));
}

// Writes a catalog or database text into the directory; the path, or empty on failure.
inline QString writeTextFile(const QTemporaryDir &dir, const QString &strName, const QByteArray &aContent)
{
    const QString strPath = dir.filePath(strName);
    QFile file(strPath);
    // A partial write counts as a failure too, so a returned path stands for the complete content.
    if (!file.open(QIODevice::WriteOnly) || file.write(aContent) != aContent.size())
        return QString();
    return strPath;
}
