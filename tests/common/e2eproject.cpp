/*
 * Builds the property maps for project items and devices, and reads log files back into records.
 * The device functions return complete groups with fixed keys, in which only the title, script or
 * port varies, and the network ones stay on the loopback address. On the reading side logRecords()
 * does the parsing, and the two text functions just format its result, so a change to the record
 * layout concerns it alone.
 */
#include "common/e2eproject.h"

QVariantMap projectItem(const QString &strType, const QString &strTitle, const QString &strName,
                        const QStringList &lTargets)
{
    QVariantMap map{{"ItemType", strType}, {"Title", strTitle}, {"ItemName", strName}};
    // Without targets the key is left out altogether rather than stored as an empty list.
    if (!lTargets.isEmpty())
        map.insert(QStringLiteral("TargetItem"), lTargets);
    return map;
}

QVariantMap shellDevice(const QString &strTitle, const QString &strScript)
{
    // The two delimiters are written differently: the receive one is the two characters backslash
    // and n, the send one a real line feed. The other device maps follow the same rule.
    return {{"DeviceType", "Process"}, {"DeviceName", "/bin/sh"},       {"Parameters", strScript},
            {"Title", strTitle},       {"OpenMode", "ReadWrite"},       {"Active", true},
            {"LineMode", true},        {"LineDelimiterReceive", "\\n"}, {"LineDelimiterSend", "\n"}};
}

QVariantMap tcpClientDevice(quint16 uPort)
{
    return {{"DeviceType", "Socket"},    {"Protocol", "Tcp"},       {"Mode", "Client"},
            {"RemoteAddress", "127.0.0.1"}, {"RemotePort", int(uPort)}, {"OpenMode", "ReadWrite"},
            {"Active", true},            {"LineMode", true},        {"BinaryMode", false},
            {"LineDelimiterReceive", "\\n"}, {"LineDelimiterSend", "\n"}};
}

QVariantMap udpServer(const QString &strTitle, quint16 uPort)
{
    // Unlike the TCP maps, this one sets no send delimiter.
    return {{"Title", strTitle},
            {"DeviceName", strTitle},
            {"DeviceType", "Socket"},
            {"Protocol", "Udp"},
            {"Mode", "Server"},
            {"LocalAddress", "127.0.0.1"},
            {"LocalPort", int(uPort)},
            {"OpenMode", "ReadWrite"},
            {"Active", true},
            {"LineMode", true},
            {"LineDelimiterReceive", "\\n"}};
}

QVariantMap tcpServer(const QString &strTitle, quint16 uPort)
{
    return {{"DeviceType", "Socket"}, {"DeviceName", strTitle},  {"Title", strTitle},
            {"Protocol", "Tcp"},      {"Mode", "Server"},        {"LocalAddress", "127.0.0.1"},
            {"LocalPort", int(uPort)}, {"OpenMode", "ReadWrite"}, {"Active", true},
            {"LineMode", true},       {"LineDelimiterReceive", "\\n"}, {"LineDelimiterSend", "\n"}};
}

QList<MessageRecord::Fields> logRecords(const QByteArray &baFile)
{
    // Two lines a record: message, then metadata.
    const QStringList lLines = QString::fromUtf8(baFile).split(u'\n', Qt::SkipEmptyParts);
    QList<MessageRecord::Fields> l;
    // A message line without its metadata line is dropped, as in a file still being written: 5
    // lines give 2 records.
    for (qsizetype i = 0; i + 1 < lLines.size(); i += 2)
        l.append(MessageRecord::parse(lLines.at(i), lLines.at(i + 1)));
    return l;
}

QStringList logRecordTexts(const QByteArray &baFile)
{
    QStringList l;
    for (const MessageRecord::Fields &fields : logRecords(baFile))
        l.append(fields.strPayload + QStringLiteral(" | ") + fields.strMetadata);
    return l;
}

QStringList logRecordPayloads(const QByteArray &baFile)
{
    QStringList l;
    for (const MessageRecord::Fields &fields : logRecords(baFile))
        l.append(fields.strPayload);
    return l;
}
