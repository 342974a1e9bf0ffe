#pragma once

#include "ui_dialogtestdialog.h"

#include <QDialog>
#include <QDir>
#include <QPixmap>
#include <QPointer>
#include <QStringList>

#include <memory>

class ChildWindowTestObject;
class Test;

// A question a test script puts to the user while a test runs: a header, a
// text, an optional picture and a list of answers. Closing it with its button
// hands the selected answers to the test, which takes each like a received
// message. The public slots are the script's interface. Owned by the test
// window (its Qt parent); the test item deletes it at the next run start, stop
// and device start or stop. GUI thread only.
class DialogTestDialog : public QDialog
{
    Q_OBJECT

public:
    DialogTestDialog(ChildWindowTestObject *pParent, Test *pTest, QString strHeader, QString strText,
                     QStringList lAnswers);
    ~DialogTestDialog() override;

    // The picture's path as the script gave it; empty while none is shown.
    QString picturePath() const { return m_strPicturePath; }
    QStringList answers() const { return m_lAnswers; }

Q_SIGNALS:
    void signalClosed(QStringList lAnswers);

public Q_SLOTS:
    void slotButtonClose();
    void addAnswer(QString strAnswer);
    // Shows the picture at strPicturePath (relative to the working directory or,
    // failing that, to the project), scaled to fit 256 x 256.
    void setPicture(QString strPicturePath);
    // Shows the dialog with only the parts that have content; not modal.
    void show();

private:
    Ui::DialogTestDialog ui;
    ChildWindowTestObject *m_pChildWindow;
    QPointer<Test> m_pTest;
    QString m_strHeader;
    QString m_strText;
    QString m_strPicturePath;
    std::unique_ptr<QPixmap> m_pPixmap;
    QStringList m_lAnswers;
    QDir m_dirProject;
};
