/*
 * Builds file URLs for help pages and hands them to the desktop, with a warning box as the
 * fallback. openHelpPage chains the two other functions and adds the trace line.
 */
#include "configview/helppage.h"
#include "configview/configviewlog.h"

#include "core/globals.h"
#include "core/msgbox.h"

#include <QApplication>
#include <QDebug>
#include <QDesktopServices>

QUrl helpPageUrl(const QString &strPage)
{
    return QUrl::fromLocalFile(g_strProgramPath + QStringLiteral("/doc/html/") + strPage);
}

bool openLocalFileUrl(QWidget *pParent, const QUrl &url, const QString &strTitle, const QString &strWhat)
{
    if (QDesktopServices::openUrl(url))
        return true;
    qCDebug(lcShell).noquote() << "openLocalFileUrl: no program opens" << url.toString();
    // The two-argument arg() fills both places in one pass, so a %1 in the file name is not
    // replaced.
    MsgBox::warning(pParent ? pParent : QApplication::activeWindow(), strTitle,
                    QStringLiteral("No program on this system opens the %1. Open it yourself:\n%2")
                        .arg(strWhat, url.toLocalFile()),
                    QMessageBox::Ok);
    return false;
}

void openHelpPage(const QString &strTrace, const QString &strPage, QWidget *pParent)
{
    const QUrl url = helpPageUrl(strPage);
    qCDebug(lcShell).noquote() << strTrace << url.toString();
    openLocalFileUrl(pParent, url, QStringLiteral("Help"), QStringLiteral("help page"));
}
