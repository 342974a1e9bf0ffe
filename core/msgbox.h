#pragma once

#include <QMessageBox>
#include <QObject>
#include <QString>

#include <functional>

// The program's message boxes. In daemon mode a box becomes an info log line
// ("MessageBox::warning: <title> <text>") and never blocks; so does every box
// of the window program once nobody is there to answer (endAsking). Called on
// the GUI thread.
//
// A hook, when installed, answers every box instead of showing it (after the daemon
// log line, when in daemon mode); tests use it to give the answer to a question.
class MsgBox : public QObject
{
    Q_OBJECT
public:
    enum Kind { Warning, Information, Question };
    using Hook = std::function<QMessageBox::StandardButton(Kind eKind, const QString &strTitle,
                                                           const QString &strText,
                                                           QMessageBox::StandardButtons buttons)>;

    explicit MsgBox(QObject *pParent = nullptr);

    static QMessageBox::StandardButton warning(QWidget *pParent, const QString &strTitle, const QString &strText,
                                               QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                               QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static QMessageBox::StandardButton information(QWidget *pParent, const QString &strTitle, const QString &strText,
                                                   QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                                   QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    // In daemon mode without a hook the answer is the default button, or No, or Cancel,
    // whichever the buttons allow first.
    static QMessageBox::StandardButton question(QWidget *pParent, const QString &strTitle, const QString &strText,
                                                QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
                                                QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

    // Installs the hook (an empty one removes it); returns the one it replaces.
    static Hook setHook(Hook hook);

    // From now on nobody answers (the program ends unwatched): every box shown
    // now closes, its call answering as Escape would (Cancel, else No, else
    // Ok), and later boxes are answered as in daemon mode.
    static void endAsking();
    // Whether boxes are answered without anybody: daemon mode, or after endAsking.
    static bool nobodyAnswers();

private:
    static QMessageBox::StandardButton show(Kind eKind, QWidget *pParent, const QString &strTitle,
                                            const QString &strText, QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton);
};
