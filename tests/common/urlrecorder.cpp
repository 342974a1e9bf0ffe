/*
 * Registers one object as the handler of each given scheme, so a later QDesktopServices::openUrl
 * calls handleUrl(), which keeps the URLs in call order.
 */
#include "common/urlrecorder.h"

#include <QDesktopServices>

UrlRecorder::UrlRecorder(const QStringList &lSchemes)
    : m_lSchemes(lSchemes)
{
    for (const QString &strScheme : std::as_const(m_lSchemes))
        QDesktopServices::setUrlHandler(strScheme, this, "handleUrl");
}

UrlRecorder::~UrlRecorder()
{
    for (const QString &strScheme : std::as_const(m_lSchemes))
        QDesktopServices::unsetUrlHandler(strScheme);
}

void UrlRecorder::handleUrl(const QUrl &url)
{
    m_lUrls.append(url);
}
