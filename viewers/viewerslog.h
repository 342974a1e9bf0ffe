#pragma once

#include "core/message.h"

#include <QLoggingCategory>
#include <QStringView>

// Trace lines of the viewers library ("norvex.viewers"). The program turns the debug
// level off when no log file takes it, so those lines are not even formatted.
Q_DECLARE_LOGGING_CATEGORY(lcViewers)

// The information line a daemon writes for each message a viewer shows; nothing
// outside a daemon.
void traceDaemonLine(const Message &mMsg);

// Writes the information line "<source>:  <text>" as the program's message
// handler would, without the joined text.
using DaemonLineWriter = void (*)(QStringView strSource, QStringView strText);
// The program sets the writer that matches its message handler; without one
// (null, the default) the line goes through the message handler.
void setDaemonLineWriter(DaemonLineWriter pWriter);

// The lines of a batch, as traceDaemonLine writes them one by one.
void traceDaemonLines(const MessageBatch &vMessages);
// Writes the lines of a batch at once.
using DaemonLinesWriter = void (*)(const MessageBatch &vMessages);
// Without one (null, the default) traceDaemonLines writes line by line.
void setDaemonLinesWriter(DaemonLinesWriter pWriter);
