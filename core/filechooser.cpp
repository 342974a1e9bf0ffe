#include "core/filechooser.h"

#include "core/globals.h"

#include <QFileDialog>

namespace {
FileChooser::Hook &hookSlot()
{
    static FileChooser::Hook hook;
    return hook;
}
} // namespace

QString FileChooser::getOpenFileName(QWidget *pParent, const QString &strCaption, const QString &strDirectory,
                                     const QString &strFilter)
{
    return choose(Request{OpenFile, pParent, strCaption, strDirectory, strFilter});
}

QString FileChooser::getSaveFileName(QWidget *pParent, const QString &strCaption, const QString &strDirectory,
                                     const QString &strFilter)
{
    return choose(Request{SaveFile, pParent, strCaption, strDirectory, strFilter});
}

QString FileChooser::getExistingDirectory(QWidget *pParent, const QString &strCaption, const QString &strDirectory)
{
    return choose(Request{Directory, pParent, strCaption, strDirectory, QString()});
}

FileChooser::Hook FileChooser::setHook(Hook hook)
{
    Hook previous = std::move(hookSlot());
    hookSlot() = std::move(hook);
    return previous;
}

QString FileChooser::choose(const Request &request)
{
    if (hookSlot())
        return hookSlot()(request);
    if (g_bDaemon)
        return QString();
    if (request.eMode == Directory) {
        QFileDialog dialog(request.pParent, request.strCaption, request.strDirectory);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().constFirst();
    }
    if (request.eMode == SaveFile)
        return QFileDialog::getSaveFileName(request.pParent, request.strCaption, request.strDirectory,
                                            request.strFilter);
    return QFileDialog::getOpenFileName(request.pParent, request.strCaption, request.strDirectory,
                                        request.strFilter);
}
