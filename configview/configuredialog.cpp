/*
 * Holds what the configure dialogs have in common: which settings file and group they work on, how
 * an edit reaches that file, and how files are opened or created for the user. A writing round
 * starts in applySettings, which calls the dialog's virtual writeSettings; beginWrite is the entry
 * check for such overrides. Closing without Ok takes the opposite path, from reject through
 * discardEdits to readSettings. File name and project directory are one state and change together
 * in setFileName.
 */
#include "configview/configuredialog.h"
#include "configview/configviewlog.h"

#include "configview/configitem.h"
#include "configview/helppage.h"
#include "core/globals.h"
#include "core/msgbox.h"
#include "core/writeguard.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>
#include <QWindow>

ConfigureDialog::ConfigureDialog(QString strSettingsFile, QString strSettingsKey, ConfigItem *pConfigItem)
    : QDialog(nullptr, Qt::Window)
    , m_pConfigItem(pConfigItem)
    , m_strSettingsFile(strSettingsFile)
    , m_strSettingsKey(strSettingsKey)
    , m_dirProject(QFileInfo(strSettingsFile).absolutePath())
{
    // -1 is neither Accepted (1) nor Rejected (0), so a dialog that was not closed yet can be told
    // from one that was cancelled.
    setResult(-1);
}

ConfigureDialog::~ConfigureDialog() = default;

void ConfigureDialog::setVisible(bool bVisible)
{
    // The flag is needed besides the point, since (0,0) is also a valid place. The move comes
    // before the base class shows the window, so it does not appear elsewhere first.
    if (bVisible && !isVisible() && m_bLeft)
        move(m_ptLeft);
    else if (!bVisible && isVisible()) {
        // The window system's frame as it is now: the widget's own copy of
        // it is brought up to date only by the window's next move.
        m_ptLeft = windowHandle() ? windowHandle()->framePosition() : pos();
        m_bLeft = true;
    }
    QDialog::setVisible(bVisible);
}

void ConfigureDialog::setFileName(QString strFileName)
{
    m_strSettingsFile = strFileName;
    m_dirProject = QDir(QFileInfo(strFileName).absolutePath());
}

bool ConfigureDialog::beginWrite(const QString &strSettingsFile, const QString &strSettingsKey,
                                 const char *pszClassName)
{
    // setFileName is virtual: going through it gives an override the new name too and keeps the
    // project directory in step. Empty arguments leave file and group as they were.
    if (!strSettingsFile.isEmpty())
        setFileName(strSettingsFile);
    if (!strSettingsKey.isEmpty())
        m_strSettingsKey = strSettingsKey;
    if (!m_strSettingsFile.isEmpty())
        return true;
    qCDebug(lcShell).noquote() << QLatin1String(pszClassName) + QStringLiteral("::writeSettings: m_strSettingsFile is empty");
    return false;
}

void ConfigureDialog::reject()
{
    // Refilled before the dialog hides and rejected() is emitted, so a slot on that signal finds
    // the stored values in the form.
    discardEdits();
    QDialog::reject();
}

void ConfigureDialog::applySettings()
{
    // First the dialog, which may name the item's object group; then the item
    // into that group; then the dialog once more, since the item writes what
    // it holds (its title among it) over keys the form sets.
    writeSettings(QString(), QString());
    if (m_pConfigItem) {
        // Say the item holds the title A and the form B: the first write stores B, this one A
        // again, the next B, and the reads below give B to both.
        m_pConfigItem->writeSettings();
        writeSettings(QString(), QString());
    }
    readSettings();
    if (m_pConfigItem)
        m_pConfigItem->readSettings();
}

void ConfigureDialog::openFileEditor(QString strFile)
{
    if (strFile.isEmpty()) {
        qCDebug(lcShell) << "ConfigureDialog::openFileEditor: strFile is empty!";
        return;
    }
    qCDebug(lcShell).noquote() << "ConfigureDialog::openFileEditor: g_strEditor:" << g_strEditor;
    if (!g_strEditor.isEmpty()) {
        // g_strEditor is the program as a whole and is not split at spaces, so a path with spaces
        // works and options cannot be added to it. Success means started, not that the file was
        // opened.
        if (!QProcess::startDetached(g_strEditor, {strFile}))
            MsgBox::warning(this, QStringLiteral("Edit file"),
                            QStringLiteral("The external editor %1 does not start. Open the file yourself:\n%2")
                                .arg(g_strEditor, strFile),
                            QMessageBox::Ok);
        return;
    }
    const QUrl url = QUrl::fromLocalFile(strFile);
    qCDebug(lcShell).noquote() << "ConfigureDialog::openFileEditor: strUrl:" << url.toString();
    openLocalFileUrl(this, url, QStringLiteral("Edit file"), QStringLiteral("file (no external editor is set)"));
}

QString ConfigureDialog::createFileFromTemplate(QString strFile, QString strSuffix, QString strOtherSuffix,
                                                QString strTemplate)
{
    const QFileInfo fileInfo(strFile);
    const QRegularExpression reSuffix(strSuffix, QRegularExpression::CaseInsensitiveOption);
    const QRegularExpression reOtherSuffix(strOtherSuffix, QRegularExpression::CaseInsensitiveOption);
    const QString strDottedSuffix = QLatin1Char('.') + strSuffix;

    const QString strFileSuffix = fileInfo.suffix();
    const bool bSuffixGiven = reSuffix.match(strFileSuffix).hasMatch() || reOtherSuffix.match(strFileSuffix).hasMatch();
    qCDebug(lcShell) << (bSuffixGiven ? "ConfigureDialog::createFileFromTemplate: a suffix is given"
                              : "ConfigureDialog::createFileFromTemplate: no suffix is given");

    const QString strPath = fileInfo.absolutePath();
    // With strSuffix "js", "run" becomes "run.js", while "run.JS" stays as it is because the match
    // ignores case.
    const QString strName = bSuffixGiven ? fileInfo.fileName() : fileInfo.fileName() + strDottedSuffix;
    qCDebug(lcShell).noquote() << "ConfigureDialog::createFileFromTemplate: Path =" << strPath;
    qCDebug(lcShell).noquote() << "ConfigureDialog::createFileFromTemplate: File =" << strName;

    const QString strTitle = QStringLiteral("Configure") + strTemplate;
    if (!QFileInfo(strPath).isDir()) {
        MsgBox::warning(this, strTitle, QStringLiteral("The path does not exists!"), QMessageBox::Ok);
        return QString();
    }

    const QString strDestination = strPath + QLatin1Char('/') + strName;
    // An existing file is returned as it is, so a user's earlier edits are not replaced by the
    // template.
    if (!QFileInfo::exists(strDestination)) {
        const QString strTemplateFile = QDir(g_strProgramPath).filePath(QStringLiteral("templates/") + strTemplate
                                                                       + strDottedSuffix);
        qCDebug(lcShell).noquote() << "ConfigureDialog::createFileFromTemplate: file does not exists, copy template"
                           << strTemplateFile << "to" << strDestination;
        QString strError;
        bool bRefused = false;
        // The copy is the user's own file: editable even when the template is read-only.
        if (!WriteGuard::copyFile(strTemplateFile, strDestination, &strError, &bRefused, S_IWUSR)) {
            // strError is shown just for a refusal by the write guard; other failures get the text
            // with both paths.
            MsgBox::warning(this, strTitle,
                            bRefused ? strError
                                     : QStringLiteral("The template %1 could not be copied to %2.")
                                           .arg(strTemplateFile, strDestination),
                            QMessageBox::Ok);
            return QString();
        }
    }
    return strDestination;
}
