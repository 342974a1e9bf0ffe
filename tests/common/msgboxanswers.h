#pragma once

#include "core/msgbox.h"

#include <QList>
#include <QMessageBox>
#include <QString>

// Answers every MsgBox while it lives instead of showing it, and records what was
// shown. Questions take the queued answers in order, then the default answer.
// Restores the previous hook when it goes.
class MsgBoxAnswers
{
public:
    struct Box
    {
        MsgBox::Kind eKind;
        QString strTitle;
        QString strText;
    };

    explicit MsgBoxAnswers(QMessageBox::StandardButton eDefault = QMessageBox::Ok);
    ~MsgBoxAnswers();
    MsgBoxAnswers(const MsgBoxAnswers &) = delete;
    MsgBoxAnswers &operator=(const MsgBoxAnswers &) = delete;

    void enqueue(QMessageBox::StandardButton eAnswer);
    QList<Box> boxes() const;

private:
    QMessageBox::StandardButton m_eDefault;
    QList<QMessageBox::StandardButton> m_lAnswers;
    QList<Box> m_lBoxes;
    MsgBox::Hook m_previous;
};
