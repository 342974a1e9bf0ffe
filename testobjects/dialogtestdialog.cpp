/*
 * Puts a script's question to the user and passes the selected answers on to the test by
 * signalClosed. A script adds answers and a picture first and then calls show(), which decides by
 * their presence which widgets appear. Closing the window by other means than its button sends no
 * answers.
 */
#include "testobjects/dialogtestdialog.h"
#include "testobjects/testobjectslog.h"

#include "configview/windowtitle.h"
#include "testobjects/childwindowtestobject.h"
#include "testobjects/test.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QIcon>

DialogTestDialog::DialogTestDialog(ChildWindowTestObject *pParent, Test *pTest, QString strHeader, QString strText,
                                   QStringList lAnswers)
    : QDialog(pParent)
    , m_pChildWindow(pParent)
    , m_pTest(pTest)
    , m_strHeader(strHeader)
    , m_strText(strText)
    , m_lAnswers(lAnswers)
{
    ui.setupUi(this);
    // Needed by setPicture() to find pictures that are given relative to the project.
    if (m_pChildWindow)
        m_dirProject = QDir(QFileInfo(m_pChildWindow->getSettingsFile()).absolutePath());
    setWindowIcon(QIcon(QStringLiteral("images/testobject.png")));
    connect(ui.pushButtonClose, &QPushButton::clicked, this, &DialogTestDialog::slotButtonClose);
    if (m_pChildWindow && pTest) {
        setShownTitle(this, pTest->m_strTestName);
        ui.textEditHeader->setText(m_strHeader);
        ui.textEditText->setText(m_strText);
        connect(this, &DialogTestDialog::signalClosed, pTest, &Test::slotDialogClosed);
    }
}

DialogTestDialog::~DialogTestDialog() = default;

void DialogTestDialog::show()
{
    // Visibility is settled only here, so content added while the dialog is open shows its widget
    // at the next show(). QWidget::show() is not virtual: a call through a base pointer skips
    // these lines.
    ui.textEditText->setVisible(!m_strText.isEmpty());
    ui.labelPicture->setVisible(!m_strPicturePath.isEmpty());
    ui.listWidgetAnswers->setVisible(!m_lAnswers.isEmpty());
    ui.textEditHeader->setVisible(true);
    ui.pushButtonClose->setVisible(true);
    QDialog::show();
}

void DialogTestDialog::addAnswer(QString strAnswer)
{
    m_lAnswers.append(strAnswer);
    ui.listWidgetAnswers->addItem(strAnswer);
}

void DialogTestDialog::setPicture(QString strPicturePath)
{
    qCDebug(lcTestObjects).noquote() << "DialogTestDialog::setPicture:" << strPicturePath;
    // The old picture goes first, so a path that cannot be loaded leaves none behind and show()
    // hides the label.
    m_pPixmap.reset();
    m_strPicturePath.clear();
    auto pPixmap = std::make_unique<QPixmap>(strPicturePath);
    if (pPixmap->isNull() && !strPicturePath.isEmpty())
        pPixmap = std::make_unique<QPixmap>(m_dirProject.absolutePath() + QLatin1Char('/') + strPicturePath);
    if (pPixmap->isNull()) {
        qCDebug(lcTestObjects) << "DialogTestDialog::setPicture: m_pPixmap is null pixmap";
        ui.labelPicture->clear();
        return;
    }
    // Keeps the proportions and also enlarges: 1024 x 512 becomes 256 x 128, and 64 x 64 becomes
    // 256 x 256.
    const QPixmap scaled = pPixmap->scaled(256, 256, Qt::KeepAspectRatio, Qt::FastTransformation);
    if (!scaled.isNull())
        *pPixmap = scaled;
    m_pPixmap = std::move(pPixmap);
    ui.labelPicture->setPixmap(*m_pPixmap);
    m_strPicturePath = strPicturePath;
}

void DialogTestDialog::slotButtonClose()
{
    // With nothing selected the list is empty; the signal is still sent, but the test then has no
    // answer to process.
    QStringList lAnswers;
    const QList<QListWidgetItem *> lSelected = ui.listWidgetAnswers->selectedItems();
    for (const QListWidgetItem *pItem : lSelected)
        lAnswers.append(pItem->text());
    // An answer can make the script stop the tests, which deletes this dialog.
    const QPointer<DialogTestDialog> pAlive(this);
    Q_EMIT signalClosed(lAnswers);
    if (pAlive)
        QCoreApplication::postEvent(this, new QCloseEvent);
}
