#include "viewers/viewerslog.h"

#include "core/globals.h"
#include "core/message.h"

Q_LOGGING_CATEGORY(lcViewers, "norvex.viewers")

void traceDaemonLine(const Message &mMsg)
{
    // Straight to the message handler: one info line, without a debug stream per line.
    if (g_bDaemon)
        qt_message_output(QtInfoMsg, QMessageLogContext(),
                          mMsg.m_strSource + QStringLiteral(":  ") + mMsg.m_strPayload);
}
