/*
 * Sends information lines at info level, repeating them at debug level when g_pLogFile is set and
 * not stdout.
 */
#include "core/corelog.h"

#include "core/globals.h"

#include <QDebug>

Q_LOGGING_CATEGORY(lcCore, "norvex.core")

void logInformation(const QLoggingCategory &category, const QString &strLine)
{
    qCInfo(category).noquote() << strLine;
    FILE *pLogFile = g_pLogFile;
    if (pLogFile && pLogFile != stdout)
        qCDebug(category).noquote() << strLine;
}
