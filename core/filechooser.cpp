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
    if (request.eMode == SaveFile)
        return QFileDialog::getSaveFileName(request.pParent, request.strCaption, request.strDirectory,
                                            request.strFilter);
    return QFileDialog::getOpenFileName(request.pParent, request.strCaption, request.strDirectory,
                                        request.strFilter);
}
