#pragma once

#include "core/filechooser.h"

#include <QList>
#include <QStringList>

// Answers the program's file, colour and font choosers while it lives, from
// queues filled by the test, and records what each caller asked. An empty
// queue answers "nothing chosen" (cancel). Restores the hooks it replaced.
class ChooserAnswers
{
public:
    ChooserAnswers();
    // Every file request gets strAnswer ("" cancels), whatever the queue holds.
    explicit ChooserAnswers(const QString &strAnswer);
    ~ChooserAnswers();
    ChooserAnswers(const ChooserAnswers &) = delete;
    ChooserAnswers &operator=(const ChooserAnswers &) = delete;

    void enqueueFile(const QString &strAnswer) { m_lFiles.append(strAnswer); }
    // An invalid colour cancels.
    void enqueueColor(const QColor &color) { m_lColors.append(color); }
    void enqueueFont(const std::optional<QFont> &font) { m_lFonts.append(font); }

    const QList<FileChooser::Request> &fileRequests() const { return m_lFileRequests; }
    const QList<FileChooser::ColorRequest> &colorRequests() const { return m_lColorRequests; }
    const QList<FileChooser::FontRequest> &fontRequests() const { return m_lFontRequests; }
    QStringList captions() const;

private:
    QStringList m_lFiles;
    QList<QColor> m_lColors;
    QList<std::optional<QFont>> m_lFonts;
    QList<FileChooser::Request> m_lFileRequests;
    QList<FileChooser::ColorRequest> m_lColorRequests;
    QList<FileChooser::FontRequest> m_lFontRequests;
    FileChooser::Hook m_previousFile;
    FileChooser::ColorHook m_previousColor;
    FileChooser::FontHook m_previousFont;
};
