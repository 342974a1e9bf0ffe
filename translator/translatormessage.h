#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class Translator;
class TranslatorProtocol;
class TranslatorSignal;

Q_MOC_INCLUDE("translator/translatorprotocol.h")
Q_MOC_INCLUDE("translator/translatorsignal.h")

// One message of a protocol or catalog: its name (first item of every translated line),
// id text, ordered signals and an optional script callback run after each successful
// reception. Does not own its signals; the translator does. GUI thread only.
class TranslatorMessage : public QObject
{
    Q_OBJECT
public:
    TranslatorMessage(Translator *pTranslator, const QString &strName, qulonglong uMessageId);
    TranslatorMessage(Translator *pTranslator, const QString &strName, const QString &strMessageId);
    ~TranslatorMessage() override;

    // Id text of a numeric id: lower-case hex, at least two digits.
    static QString idText(qulonglong uMessageId);

    // RX from iPos: appends each signal's text, "," between them. False when a signal fails.
    bool translate(const QByteArray &aFrom, QString &strTo, int &iPos);
    // TX: appends every signal's bytes; the size of aTo, or 0 when a signal fails.
    int translate(QByteArray &aTo);

    QString getMessageId() const { return m_strMessageId; }
    quint64 getHandle() const { return m_uHandle; }
    QString getCallback() const { return m_strCallback; }
    QString getCallbackTarget() const { return m_strTarget; }
    QString getCallbackProject() const { return m_strProject; }
    QString getComment() const { return m_strComment; }
    void setComment(const QString &strComment) { m_strComment = strComment; }
    const QList<TranslatorSignal *> &getSignals() const { return m_lSignals; }
    void setProtocol(TranslatorProtocol *pProtocol) { m_pProtocol = pProtocol; }
    // Appends a catalog signal as it stands: no name check, the signal keeps no message.
    void appendCatalogSignal(TranslatorSignal *pSignal) { m_lSignals.append(pSignal); }

public Q_SLOTS:
    QString getName();
    TranslatorMessage *copyValues();
    TranslatorMessage *clone();
    bool isBigEndian();
    bool isLittleEndian();
    TranslatorMessage *setBigEndian();
    TranslatorMessage *setLittleEndian();
    TranslatorMessage *setCallback(QString strCallback);
    TranslatorMessage *setCallback(QString strTarget, QString strCallback);
    TranslatorMessage *setCallback(QString strProject, QString strTarget, QString strCallback);
    TranslatorMessage *append(TranslatorSignal *pSignal);
    TranslatorProtocol *getProtocol();
    TranslatorSignal *getSignal(uint uSignal);
    TranslatorSignal *getSignal(QString strSignal);
    void send(QString strTarget);
    void send(QString strTarget, QString strMetadata);
    void send(QString strTargetProject, QString strTarget, QString strMetadata);
    // TX on an empty array: the number of bytes, 0 when a signal fails.
    int translate();

private:
    void sendTo(const QString &strTargetProject, const QString &strTarget, const QString &strMetadata);
    TranslatorMessage *setByteOrder(bool bBigEndian);

    Translator *m_pTranslator;
    TranslatorProtocol *m_pProtocol = nullptr;
    QString m_strName;
    QString m_strCallback;
    QString m_strTarget;
    QString m_strProject;
    QString m_strMessageId;
    QList<TranslatorSignal *> m_lSignals;
    bool m_bBigEndian = true;
    QString m_strComment;
    quint64 m_uHandle;
};
