#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

// Catches every URL the program hands to QDesktopServices::openUrl for the
// given schemes (default "file") while it lives, instead of starting a
// browser. Removes its handlers when it goes.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    explicit UrlRecorder(const QStringList &lSchemes = {QStringLiteral("file")});
    ~UrlRecorder() override;

    QList<QUrl> urls() const { return m_lUrls; }
    void clear() { m_lUrls.clear(); }

public Q_SLOTS:
    void handleUrl(const QUrl &url);

private:
    QStringList m_lSchemes;
    QList<QUrl> m_lUrls;
};
