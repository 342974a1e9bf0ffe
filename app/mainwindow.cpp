#include "app/mainwindow.h"

#include "app/dialogabout.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QIcon>

MainWindow::MainWindow(QStringList projects, QWidget *parent)
    : QMainWindow(parent)
    , m_lCommandLineProjects(projects)
{
    setWindowIcon(QIcon(QStringLiteral("images/Norvex-64x64.png")));
    updateWindowTitle(QString());
    setGeometry(50, 50, 500, 350);
    for (const QString &strProject : std::as_const(m_lCommandLineProjects))
        qDebug().noquote() << QStringLiteral("MainWindow::MainWindow: project ") + strProject;
}

MainWindow::~MainWindow() = default;

void MainWindow::updateWindowTitle(QString strText)
{
    setWindowTitle(strText.isEmpty() ? QStringLiteral("Norvex") : QStringLiteral("Norvex: ") + strText);
}

void MainWindow::slotExit()
{
    qDebug() << "MainWindow::slotExit";
    QCloseEvent event;
    closeEvent(&event);
    if (event.isAccepted())
        QCoreApplication::quit();
}

void MainWindow::slotShowDialogAbout()
{
    DialogAbout dialog(nullptr);
    dialog.exec();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    qDebug() << "MainWindow::closeEvent";
    event->accept();
}
