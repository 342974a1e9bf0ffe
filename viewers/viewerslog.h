#pragma once

#include <QLoggingCategory>

class Message;

// Trace lines of the viewers library ("norvex.viewers"). The program turns the debug
// level off when no log file takes it, so those lines are not even formatted.
Q_DECLARE_LOGGING_CATEGORY(lcViewers)

// The information line a daemon writes for each message a viewer shows; nothing
// outside a daemon.
void traceDaemonLine(const Message &mMsg);
