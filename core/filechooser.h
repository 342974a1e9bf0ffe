#pragma once

#include <QString>

#include <functional>

class QWidget;

// The program's file choosers. Every file dialog goes through here, so tests
// and the daemon never block on one: a hook, when installed, answers instead
// of a dialog; in daemon mode without a hook the answer is "" (nothing chosen).
// GUI thread only.
class FileChooser
{
public:
    enum Mode { OpenFile, SaveFile, Directory };

    // What a caller asks for; the hook gets it to decide the answer.
    struct Request
    {
        Mode eMode;
        QWidget *pParent;
        QString strCaption;
        QString strDirectory;
        QString strFilter;
    };

    // Returns the chosen file name, or "" when nothing was chosen.
    using Hook = std::function<QString(const Request &request)>;

    static QString getOpenFileName(QWidget *pParent, const QString &strCaption, const QString &strDirectory,
                                   const QString &strFilter);
    static QString getSaveFileName(QWidget *pParent, const QString &strCaption, const QString &strDirectory,
                                   const QString &strFilter);

    // A modal file dialog in directory mode that shows directories only.
    static QString getExistingDirectory(QWidget *pParent, const QString &strCaption, const QString &strDirectory);

    // Installs the hook (an empty one removes it); returns the one it replaces.
    static Hook setHook(Hook hook);

private:
    static QString choose(const Request &request);
};
