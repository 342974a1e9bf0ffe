#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

// The program's file, colour and font choosers. Every such dialog goes through
// here, so tests and the daemon never block on one: a hook, when installed,
// answers instead of a dialog; without a hook nothing is chosen while nobody
// answers (MsgBox::nobodyAnswers: daemon mode, or an end nobody watches).
// GUI thread only.
class FileChooser
{
public:
    // NewOrExistingFile: a save-file dialog that never asks whether to replace a
    // file, for callers that pick an existing file or name a new one.
    enum Mode { OpenFile, SaveFile, Directory, NewOrExistingFile };

    // What a caller asks for; the hook gets it to decide the answer.
    struct Request
    {
        Mode eMode;
        QWidget *pParent;
        QString strCaption;
        QString strDirectory;
        QString strFilter;
        // The file shown selected when the dialog opens (the current value), or "".
        QString strSelected;
    };

    // Returns the chosen file name, or "" when nothing was chosen.
    using Hook = std::function<QString(const Request &request)>;

    // strSelected, when given, is preselected (relative names lie in strDirectory).
    static QString getOpenFileName(QWidget *pParent, const QString &strCaption, const QString &strDirectory,
                                   const QString &strFilter, const QString &strSelected = QString());
    static QString getSaveFileName(QWidget *pParent, const QString &strCaption, const QString &strDirectory,
                                   const QString &strFilter, const QString &strSelected = QString());
    static QString getNewOrExistingFileName(QWidget *pParent, const QString &strCaption, const QString &strDirectory,
                                            const QString &strFilter, const QString &strSelected = QString());

    // A modal file dialog in directory mode that shows directories only.
    static QString getExistingDirectory(QWidget *pParent, const QString &strCaption, const QString &strDirectory);

    // Installs the hook (an empty one removes it); returns the one it replaces.
    static Hook setHook(Hook hook);

    struct ColorRequest
    {
        QWidget *pParent;
        QString strTitle;
        QColor colorInitial;
    };
    // Returns the chosen colour, or an invalid one when the choice was cancelled.
    using ColorHook = std::function<QColor(const ColorRequest &request)>;

    // The chosen colour; invalid when nothing was chosen.
    static QColor getColor(const QColor &colorInitial, QWidget *pParent, const QString &strTitle);
    static ColorHook setColorHook(ColorHook hook);

    struct FontRequest
    {
        QWidget *pParent;
        QFont fontInitial;
    };
    // Returns the chosen font, or nothing when the choice was cancelled.
    using FontHook = std::function<std::optional<QFont>(const FontRequest &request)>;

    // The chosen font, *pOk true; or fontInitial, *pOk false, when nothing was chosen.
    static QFont getFont(bool *pOk, const QFont &fontInitial, QWidget *pParent);
    static FontHook setFontHook(FontHook hook);

private:
    static QString choose(const Request &request);
};
