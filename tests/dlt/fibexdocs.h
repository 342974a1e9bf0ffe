/*
 * Puts together FIBEX catalogue text and DLT message bytes, so that a test can describe a message
 * and then send one that matches the description. The strings from frame and pdu are joined into
 * one body, wrapped by document and stored by writeFile. The parts refer to each other by ID: the
 * references of a frame name PDUs, and a PDU names its signal. No element is written for the
 * signal itself.
 */
#pragma once

// Builders of FIBEX documents and non-verbose messages for the tests.

#include "dltbytes.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTest>

inline QString frame(const QString &strId, const QString &strApp, const QString &strCtx, const QStringList &lRefs,
              const QString &strType = QStringLiteral("DLT_TYPE_LOG"), const QString &strInfo = QStringLiteral("DLT_LOG_INFO"),
              const QString &strByteLength = QStringLiteral("6"))
{
    QString str = QStringLiteral("<fx:FRAME ID=\"%1\"><ho:SHORT-NAME>%1</ho:SHORT-NAME>"
                                 "<fx:BYTE-LENGTH>%2</fx:BYTE-LENGTH><fx:MANUFACTURER-EXTENSION>"
                                 "<MESSAGE_TYPE>%3</MESSAGE_TYPE><MESSAGE_INFO>%4</MESSAGE_INFO>")
                      .arg(strId, strByteLength, strType, strInfo);
    // A null id leaves its element out, while an empty but non-null id writes an empty element.
    // The same holds for the context id.
    if (!strApp.isNull())
        str += QStringLiteral("<APPLICATION_ID>%1</APPLICATION_ID>").arg(strApp);
    if (!strCtx.isNull())
        str += QStringLiteral("<CONTEXT_ID>%1</CONTEXT_ID>").arg(strCtx);
    str += QLatin1String("</fx:MANUFACTURER-EXTENSION><fx:PDU-INSTANCES>");
    for (const QString &strRef : lRefs)
        str += QStringLiteral("<fx:PDU-INSTANCE ID=\"I_%1\"><fx:PDU-REF ID-REF=\"%1\"/></fx:PDU-INSTANCE>").arg(strRef);
    return str + QLatin1String("</fx:PDU-INSTANCES></fx:FRAME>\n");
}

inline QString pdu(const QString &strId, const QString &strDescription, const QString &strByteLength, const QString &strSignal)
{
    QString str = QStringLiteral("<fx:PDU ID=\"%1\"><ho:SHORT-NAME>%1</ho:SHORT-NAME>").arg(strId);
    // An empty description or signal leaves out its element.
    if (!strDescription.isEmpty())
        str += QStringLiteral("<ho:DESC>%1</ho:DESC>").arg(strDescription);
    str += QStringLiteral("<fx:BYTE-LENGTH>%1</fx:BYTE-LENGTH>").arg(strByteLength);
    if (!strSignal.isEmpty())
        str += QStringLiteral("<fx:SIGNAL-INSTANCES><fx:SIGNAL-INSTANCE ID=\"SI_%1\"><fx:SIGNAL-REF ID-REF=\"%2\"/>"
                              "</fx:SIGNAL-INSTANCE></fx:SIGNAL-INSTANCES>")
                   .arg(strId, strSignal);
    return str + QLatin1String("</fx:PDU>\n");
}

inline QString document(const QString &strBody)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<fx:FIBEX xmlns:fx=\"http://www.asam.net/xml/fbx\" xmlns:ho=\"http://www.asam.net/xml\">\n"
                          "<fx:ELEMENTS>\n%1</fx:ELEMENTS></fx:FIBEX>\n")
        .arg(strBody);
}

inline void writeFile(const QString &strPath, const QString &strText)
{
    QFile file(strPath);
    // When opening fails, QVERIFY returns from this helper only; the calling test runs on with the
    // failure recorded.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(strText.toUtf8());
}

// A non-verbose message with an extended header carrying the two ids.
inline QByteArray nonVerboseWithIds(quint32 uMessageId, const QByteArray &baApp, const QByteArray &baCtx, const QByteArray &baData)
{
    const QByteArray baPayload = word32(uMessageId, false) + baData;
    // The length is big-endian and counts 4 bytes of standard header, 10 of extended header and
    // the payload: a message id with two data bytes gives 14 + 6 = 20.
    QByteArray ba = hexBytes("21 00") + word16(quint16(14 + baPayload.size()), true);
    ba += char(0x40);
    ba += char(0);
    ba += baApp.leftJustified(4, '\0', true) + baCtx.leftJustified(4, '\0', true);
    return ba + baPayload;
}

