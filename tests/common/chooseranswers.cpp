/*
 * Answers file, colour and font requests from prepared lists instead of a user, and records each
 * request. The hooks capture this object, so it must stay alive while they are installed; the
 * destructor puts the previous ones back.
 */
#include "common/chooseranswers.h"

ChooserAnswers::ChooserAnswers()
{
    m_previousFile = FileChooser::setHook([this](const FileChooser::Request &request) {
        m_lFileRequests.append(request);
        // Answers are used up in order; after the last one an empty string is returned.
        return m_lFiles.isEmpty() ? QString() : m_lFiles.takeFirst();
    });
    m_previousColor = FileChooser::setColorHook([this](const FileChooser::ColorRequest &request) {
        m_lColorRequests.append(request);
        return m_lColors.isEmpty() ? QColor() : m_lColors.takeFirst();
    });
    m_previousFont = FileChooser::setFontHook([this](const FileChooser::FontRequest &request) {
        m_lFontRequests.append(request);
        return m_lFonts.isEmpty() ? std::optional<QFont>() : m_lFonts.takeFirst();
    });
}

ChooserAnswers::ChooserAnswers(const QString &strAnswer)
    : ChooserAnswers()
{
    // Replaces the list hook with one fixed answer; the delegated constructor has already saved
    // the previous hook.
    FileChooser::setHook([this, strAnswer](const FileChooser::Request &request) {
        m_lFileRequests.append(request);
        return strAnswer;
    });
}

ChooserAnswers::~ChooserAnswers()
{
    FileChooser::setHook(std::move(m_previousFile));
    FileChooser::setColorHook(std::move(m_previousColor));
    FileChooser::setFontHook(std::move(m_previousFont));
}

QStringList ChooserAnswers::captions() const
{
    QStringList l;
    for (const FileChooser::Request &request : m_lFileRequests)
        l.append(request.strCaption);
    return l;
}
