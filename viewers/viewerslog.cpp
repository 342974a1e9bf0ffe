#include "viewers/viewerslog.h"

#include "core/globals.h"
#include "core/message.h"

Q_LOGGING_CATEGORY(lcViewers, "norvex.viewers")

namespace {

DaemonLineWriter s_pDaemonLineWriter = nullptr;
DaemonLinesWriter s_pDaemonLinesWriter = nullptr;

} // namespace

void setDaemonLineWriter(DaemonLineWriter pWriter)
{
    s_pDaemonLineWriter = pWriter;
}

void setDaemonLinesWriter(DaemonLinesWriter pWriter)
{
    s_pDaemonLinesWriter = pWriter;
}

void traceDaemonLines(const MessageBatch &vMessages)
{
    if (!g_bDaemon)
        return;
    if (!s_pDaemonLinesWriter) {
        for (const Message &mMsg : vMessages)
            traceDaemonLine(mMsg);
        return;
    }
    if (QLoggingCategory::defaultCategory()->isInfoEnabled())
        s_pDaemonLinesWriter(vMessages);
}

void traceDaemonLine(const Message &mMsg)
{
    if (!g_bDaemon)
        return;
    if (s_pDaemonLineWriter) {
        // The rules qt_message_output applies to a line without a category.
        if (QLoggingCategory::defaultCategory()->isInfoEnabled())
            s_pDaemonLineWriter(mMsg.m_strSource, mMsg.m_strPayload);
        return;
    }
    // Straight to the message handler: one info line, without a debug stream per line.
    qt_message_output(QtInfoMsg, QMessageLogContext(), mMsg.m_strSource + QStringLiteral(":  ") + mMsg.m_strPayload);
}
