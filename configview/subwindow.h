#pragma once

#include <QMdiSubWindow>

class ChildWindow;

// The sub-window that hosts a tool window in the main window's area, or floats
// when detached. Closing it only hides it. GUI thread only.
class SubWindow : public QMdiSubWindow
{
public:
    SubWindow(QString strTitle, ChildWindow *pChildWindow, QWidget *parent = nullptr,
              Qt::WindowFlags flags = Qt::WindowFlags());

    // The hosted window's project name, or "" without a window.
    QString getProjectName() const;

    ChildWindow *m_pChildWindow;

protected:
    // Selects the hosted window's project-tree entry.
    void focusInEvent(QFocusEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
};
