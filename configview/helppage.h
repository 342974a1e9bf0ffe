#pragma once

#include <QString>
#include <QUrl>

// Help pages and local files are handed to the desktop as file URLs built with
// QUrl::fromLocalFile, so no character of a path is read as URL syntax.
// Tests catch them with QDesktopServices::setUrlHandler("file", ...).

// URL of doc/html/<page> in the application directory.
QUrl helpPageUrl(const QString &strPage);

// Writes the debug line "<strTrace> <url>" and opens the page in the desktop's browser.
// strTrace is the caller's trace text, e.g. "ProjectExplorer::slotHelp:".
void openHelpPage(const QString &strTrace, const QString &strPage);
