/*
 * Answers requests for a file, folder, colour or font in a fixed order: an installed hook first,
 * then nothing chosen when nobody answers, and only then a modal Qt dialog. The file and directory
 * calls each fill a Request and meet in choose, while getColor and getFont follow the same order
 * themselves. Each kind of hook sits in a function-local static that its setter swaps and the
 * chooser reads anew on every call.
 */
#include "core/filechooser.h"

#include "core/msgbox.h"

#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QFontDialog>

namespace {

// Made on first use, so a hook set during another file's static initialisation does not depend on
// the order of the two.
FileChooser::Hook &hookSlot()
{
    static FileChooser::Hook hook;
    return hook;
}

FileChooser::ColorHook &colorHookSlot()
{
    static FileChooser::ColorHook hook;
    return hook;
}

FileChooser::FontHook &fontHookSlot()
{
    static FileChooser::FontHook hook;
    return hook;
}

// Moves the old hook out before the new one goes in, so a caller can hand the returned one back
// later to restore it.
template <class H>
H replaceHook(H &slot, H hook)
{
    H previous = std::move(slot);
    slot = std::move(hook);
    return previous;
}

} // namespace

QString FileChooser::getOpenFileName(QWidget *pParent, const QString &strCaption, const QString &strDirectory,
                                     const QString &strFilter, const QString &strSelected)
{
    return choose(Request{OpenFile, pParent, strCaption, strDirectory, strFilter, strSelected});
}

QString FileChooser::getSaveFileName(QWidget *pParent, const QString &strCaption, const QString &strDirectory,
                                     const QString &strFilter, const QString &strSelected)
{
    return choose(Request{SaveFile, pParent, strCaption, strDirectory, strFilter, strSelected});
}

QString FileChooser::getNewOrExistingFileName(QWidget *pParent, const QString &strCaption, const QString &strDirectory,
                                              const QString &strFilter, const QString &strSelected)
{
    return choose(Request{NewOrExistingFile, pParent, strCaption, strDirectory, strFilter, strSelected});
}

QString FileChooser::getExistingDirectory(QWidget *pParent, const QString &strCaption, const QString &strDirectory)
{
    return choose(Request{Directory, pParent, strCaption, strDirectory, QString(), QString()});
}

FileChooser::Hook FileChooser::setHook(Hook hook)
{
    return replaceHook(hookSlot(), std::move(hook));
}

QString FileChooser::choose(const Request &request)
{
    // Asked before nobodyAnswers, so an installed hook decides in daemon mode too.
    if (hookSlot())
        return hookSlot()(request);
    if (MsgBox::nobodyAnswers())
        return QString();
    if (request.eMode == Directory) {
        QFileDialog dialog(request.pParent, request.strCaption, request.strDirectory);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().constFirst();
    }
    // A directory with a file name in it opens there with the file selected.
    const QString strStart = request.strSelected.isEmpty() ? request.strDirectory
                                                           : QDir(request.strDirectory).filePath(request.strSelected);
    // With directory /data and selection a.txt, strStart is /data/a.txt; an absolute selection is
    // used as it is, because filePath then ignores the directory.
    if (request.eMode == SaveFile)
        return QFileDialog::getSaveFileName(request.pParent, request.strCaption, strStart, request.strFilter);
    // An open dialog takes existing files only, so naming a new one needs the save dialog, here
    // without its overwrite question.
    if (request.eMode == NewOrExistingFile)
        return QFileDialog::getSaveFileName(request.pParent, request.strCaption, strStart, request.strFilter, nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    return QFileDialog::getOpenFileName(request.pParent, request.strCaption, strStart, request.strFilter);
}

QColor FileChooser::getColor(const QColor &colorInitial, QWidget *pParent, const QString &strTitle)
{
    if (colorHookSlot())
        return colorHookSlot()(ColorRequest{pParent, strTitle, colorInitial});
    if (MsgBox::nobodyAnswers())
        return QColor();
    return QColorDialog::getColor(colorInitial, pParent, strTitle);
}

FileChooser::ColorHook FileChooser::setColorHook(ColorHook hook)
{
    return replaceHook(colorHookSlot(), std::move(hook));
}

QFont FileChooser::getFont(bool *pOk, const QFont &fontInitial, QWidget *pParent)
{
    // Stays empty after a cancelled dialog, an empty answer from the hook, or when nobody answers;
    // both *pOk and the fallback to fontInitial derive from that.
    std::optional<QFont> font;
    if (fontHookSlot()) {
        font = fontHookSlot()(FontRequest{pParent, fontInitial});
    } else if (!MsgBox::nobodyAnswers()) {
        bool bOk = false;
        const QFont fontChosen = QFontDialog::getFont(&bOk, fontInitial, pParent);
        if (bOk)
            font = fontChosen;
    }
    if (pOk)
        *pOk = font.has_value();
    return font.value_or(fontInitial);
}

FileChooser::FontHook FileChooser::setFontHook(FontHook hook)
{
    return replaceHook(fontHookSlot(), std::move(hook));
}
