/*
 * Answers the program's message boxes by one of three routes. The three public calls differ only
 * in the kind they pass to show(), which tries an installed hook first, then an unattended answer,
 * and only then builds a real box and blocks in its event loop. The file-level flag and the list
 * of shown boxes link that blocked call with endAsking(), which can run inside the loop and close
 * the box under it.
 */
#include "core/msgbox.h"

#include "core/globals.h"

#include <QDebug>
#include <QList>
#include <QPointer>
#include <QPushButton>

namespace {

// A function-local static is built on first use, so a hook can be installed even while other
// static objects are still being initialised.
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
    // Without a default, Yes|No gives No and Ok alone gives Ok, while Yes alone matches nothing in
    // the list and gives NoButton.
    if (defaultButton != QMessageBox::NoButton)
        return defaultButton;
    for (QMessageBox::StandardButton b : {QMessageBox::No, QMessageBox::Cancel, QMessageBox::Ok}) {
        if (buttons.testFlag(b))
            return b;
    }
    return QMessageBox::NoButton;
}

// The answer of a box closed because nobody is there: the one Escape gives.
QMessageBox::StandardButton closedAnswer(QMessageBox::StandardButtons buttons)
{
    // Cancel comes before No here, unlike in unattendedAnswer: for Yes|No|Cancel without a
    // default, a closed box answers Cancel, an unattended one No.
    for (QMessageBox::StandardButton b : {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Ok}) {
        if (buttons.testFlag(b))
            return b;
    }
    return QMessageBox::NoButton;
}

// Set by endAsking and not cleared again here.
bool s_bNobodyAnswers = false;
// The boxes on the screen now, innermost last.
QList<QPointer<QMessageBox>> s_lShown;

QMessageBox::Icon icon(MsgBox::Kind eKind)
{
    switch (eKind) {
    case MsgBox::Warning:
        return QMessageBox::Warning;
    case MsgBox::Information:
        return QMessageBox::Information;
    case MsgBox::Question:
        break;
    }
    return QMessageBox::Question;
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

void MsgBox::endAsking()
{
    // Set before any box closes, so that a show() resuming from exec() sees it, and a question
    // asked as a result opens no new box.
    s_bNobodyAnswers = true;
    // Iterates over a copy, as closing a box can lead to changes in s_lShown; the QPointer turns
    // null if a box is destroyed meanwhile.
    const QList<QPointer<QMessageBox>> lShown = s_lShown;
    for (const QPointer<QMessageBox> &pBox : lShown) {
        if (pBox)
            pBox->done(QDialog::Rejected);
    }
}

bool MsgBox::nobodyAnswers()
{
    return g_bDaemon || s_bNobodyAnswers;
}

QMessageBox::StandardButton MsgBox::show(Kind eKind, QWidget *pParent, const QString &strTitle,
                                         const QString &strText, QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton defaultButton)
{
    const bool bNobody = nobodyAnswers();
    if (bNobody)
        qInfo().noquote() << logPrefix(eKind) << strTitle << strText;
    // The hook isn't told the default button, so its answer stands as given.
    if (const Hook &hook = hookSlot())
        return hook(eKind, strTitle, strText, buttons);
    if (bNobody)
        return unattendedAnswer(buttons, defaultButton);
    // Built as QMessageBox's own functions build it (the default: the one
    // given, else the first that accepts), kept at hand so that the end can close it.
    QMessageBox box(icon(eKind), strTitle, strText, QMessageBox::NoButton, pParent);
    // Each standard button is one bit, so shifting the mask visits them in ascending value.
    // Ok|Cancel makes Ok the default; Yes|No without a given default sets none here, since Yes has
    // YesRole, not AcceptRole.
    for (uint uMask = QMessageBox::FirstButton; uMask <= QMessageBox::LastButton; uMask <<= 1) {
        const auto eButton = QMessageBox::StandardButton(uint(buttons) & uMask);
        if (eButton == QMessageBox::NoButton)
            continue;
        QPushButton *pButton = box.addButton(eButton);
        if (box.defaultButton())
            continue;
        if (defaultButton == QMessageBox::NoButton ? box.buttonRole(pButton) == QMessageBox::AcceptRole
                                                   : eButton == defaultButton)
            box.setDefaultButton(pButton);
    }
    // The box lives on the stack, so it is listed only while exec() runs. Other events run in that
    // loop, and a further box may open inside it.
    s_lShown.append(&box);
    const int iResult = box.exec();
    s_lShown.removeAll(&box);
    // A button really clicked keeps its answer even if endAsking came meanwhile; only a box closed
    // without a click gets the substitute.
    if (s_bNobodyAnswers && !box.clickedButton())
        return closedAnswer(buttons);
    if (iResult == -1)
        return QMessageBox::Cancel;
    return box.standardButton(box.clickedButton());
}
