#pragma once

// Pieces of the small projects the end-to-end tests write, and the records the
// program's log viewers write back.

#include "core/messagerecord.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QVariantMap>

// A project's ConfigItem group: kind, title, item name and the items it feeds.
QVariantMap projectItem(const QString &strType, const QString &strTitle, const QString &strName,
                        const QStringList &lTargets = {});
// A line-mode device group running "/bin/sh <strScript>" (read and write).
QVariantMap shellDevice(const QString &strTitle, const QString &strScript);
// A line-mode TCP client device group that connects to 127.0.0.1:uPort (read and write).
QVariantMap tcpClientDevice(quint16 uPort);
// A line-mode UDP server device group on 127.0.0.1:uPort (read and write).
QVariantMap udpServer(const QString &strTitle, quint16 uPort);
// A line-mode TCP server device group listening on 127.0.0.1:uPort (read and write).
QVariantMap tcpServer(const QString &strTitle, quint16 uPort);

// The records of a log file written in the program's own format.
QList<MessageRecord::Fields> logRecords(const QByteArray &baFile);
// "payload | metadata" of each record.
QStringList logRecordTexts(const QByteArray &baFile);
// The payload of each record.
QStringList logRecordPayloads(const QByteArray &baFile);
