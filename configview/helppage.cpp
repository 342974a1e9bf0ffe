#include "configview/helppage.h"

#include "core/globals.h"

#include <QDebug>
#include <QDesktopServices>

QUrl helpPageUrl(const QString &strPage)
{
    return QUrl::fromLocalFile(g_strProgramPath + QStringLiteral("/doc/html/") + strPage);
}

void openHelpPage(const QString &strTrace, const QString &strPage)
{
    const QUrl url = helpPageUrl(strPage);
    qDebug().noquote() << strTrace << url.toString();
    QDesktopServices::openUrl(url);
}
