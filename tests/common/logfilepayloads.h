#pragma once

#include <QByteArray>
#include <QStringList>

// The payloads of a log viewer's plain log file, one per line
// "<time>:  <source>:  <payload>"; an empty text for a line without them.
QStringList logFilePayloads(const QByteArray &baFile);
