#include "core/msgbox.h"

#include "core/globals.h"

#include <QDebug>

namespace {

MsgBox::Hook &hookSlot()
{
    static MsgBox::Hook s_hook;
    return s_hook;
}

const char *logPrefix(MsgBox::Kind eKind)
{
    switch (eKind) {
    case MsgBox::Warning:
        return "MessageBox::warning:";
    case MsgBox::Information:
        return "MessageBox::information:";
    case MsgBox::Question:
        break;
    }
    return "MessageBox::question:";
}

// The answer nobody gave: the default button, else the most cautious one offered.
QMessageBox::StandardButton unattendedAnswer(QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton defaultButton)
{
    if (defaultButton != QMessageBox::NoButton)
        return defaultButton;
    for (QMessageBox::StandardButton b : {QMessageBox::No, QMessageBox::Cancel, QMessageBox::Ok}) {
        if (buttons.testFlag(b))
            return b;
    }
    return QMessageBox::NoButton;
}

} // namespace

MsgBox::MsgBox(QObject *pParent)
    : QObject(pParent)
{
}

QMessageBox::StandardButton MsgBox::warning(QWidget *pParent, const QString &strTitle, const QString &strText,
                                            QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton)
{
    return show(Warning, pParent, strTitle, strText, buttons, defaultButton);
}

QMessageBox::StandardButton MsgBox::information(QWidget *pParent, const QString &strTitle, const QString &strText,
                                                QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton defaultButton)
{
    return show(Information, pParent, strTitle, strText, buttons, defaultButton);
}

QMessageBox::StandardButton MsgBox::question(QWidget *pParent, const QString &strTitle, const QString &strText,
                                             QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton defaultButton)
{
    return show(Question, pParent, strTitle, strText, buttons, defaultButton);
}

MsgBox::Hook MsgBox::setHook(Hook hook)
{
    Hook previous = std::move(hookSlot());
    hookSlot() = std::move(hook);
    return previous;
}

QMessageBox::StandardButton MsgBox::show(Kind eKind, QWidget *pParent, const QString &strTitle,
                                         const QString &strText, QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton defaultButton)
{
    if (g_bDaemon)
        qInfo().noquote() << logPrefix(eKind) << strTitle << strText;
    if (const Hook &hook = hookSlot())
        return hook(eKind, strTitle, strText, buttons);
    if (g_bDaemon)
        return unattendedAnswer(buttons, defaultButton);
    switch (eKind) {
    case Warning:
        return QMessageBox::warning(pParent, strTitle, strText, buttons, defaultButton);
    case Information:
        return QMessageBox::information(pParent, strTitle, strText, buttons, defaultButton);
    case Question:
        break;
    }
    return QMessageBox::question(pParent, strTitle, strText, buttons, defaultButton);
}
