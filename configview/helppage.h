#pragma once

#include <QString>
#include <QUrl>

class QWidget;

// Help pages and local files are handed to the desktop as file URLs built with
// QUrl::fromLocalFile, so no character of a path is read as URL syntax.
// Tests catch them with QDesktopServices::setUrlHandler("file", ...).

// URL of doc/html/<page> in the application directory.
QUrl helpPageUrl(const QString &strPage);

// Hands the file URL to the desktop. Where nothing opens it (no browser or
// handler set up), a warning titled strTitle names the file, so the user can
// open it by hand; strWhat says what it is ("help page"). pParent null: the
// active window. True when the desktop took the URL.
bool openLocalFileUrl(QWidget *pParent, const QUrl &url, const QString &strTitle, const QString &strWhat);

// Writes the debug line "<strTrace> <url>" and opens the page in the desktop's browser.
// strTrace is the caller's trace text, e.g. "ProjectExplorer::slotHelp:".
void openHelpPage(const QString &strTrace, const QString &strPage, QWidget *pParent = nullptr);
