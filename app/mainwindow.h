#pragma once

#include <QMainWindow>
#include <QStringList>

// The one top-level window. For now only what start-up needs: it keeps the
// projects named on the command line, shows the program's name, and runs the
// closing sequence that ends the event loop. GUI thread only.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QStringList projects, QWidget *parent = nullptr);
    ~MainWindow() override;

    void updateWindowTitle(QString strText);
    QStringList getCommandLineProjects() const { return m_lCommandLineProjects; }

public Q_SLOTS:
    // Runs the closing sequence; when it is accepted, ends the event loop.
    void slotExit();
    void slotShowDialogAbout();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QStringList m_lCommandLineProjects;
};
