/*
 * Answers message boxes through a hook that captures this object; the destructor puts the previous
 * hook back, so nested instances must go in reverse order of creation.
 */
#include "common/msgboxanswers.h"

MsgBoxAnswers::MsgBoxAnswers(QMessageBox::StandardButton eDefault)
    : m_eDefault(eDefault)
{
    m_previous = MsgBox::setHook([this](MsgBox::Kind eKind, const QString &strTitle, const QString &strText,
                                        QMessageBox::StandardButtons) {
        m_lBoxes.append({eKind, strTitle, strText});
        // Other kinds leave the queue untouched for the next question.
        if (eKind == MsgBox::Question && !m_lAnswers.isEmpty())
            return m_lAnswers.takeFirst();
        return m_eDefault;
    });
}

MsgBoxAnswers::~MsgBoxAnswers()
{
    MsgBox::setHook(m_previous);
}

void MsgBoxAnswers::enqueue(QMessageBox::StandardButton eAnswer)
{
    m_lAnswers.append(eAnswer);
}

QList<MsgBoxAnswers::Box> MsgBoxAnswers::boxes() const
{
    return m_lBoxes;
}
