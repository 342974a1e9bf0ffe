// The About and Rename dialogs and the tree entries of the shell.

#include "app/dialogabout.h"
#include "common/deadline.h"
#include "common/screenshots.h"
#include "configview/dialogrename.h"
#include "configview/treewidgetitem.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

// Checks the two dialogs through the object names of their child widgets and their results, and
// the tree entries through their data, icons and run-time types. Input goes in by simulated keys
// and clicks, by the script hook or by a timer inside the modal loop. The tests build their own
// widgets, but the current directory, the window icon and the rename hook belong to the process
// and outlast a test unless they are reset.
class TestShellDialogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void renameLayout_data();
    void renameLayout();
    void renameResult_data();
    void renameResult();
    void renameModalRun();
    void about();
    void treeEntries();
    void screenshots();
};

void TestShellDialogs::initTestCase()
{
    // treeEntries() names its pictures relative to the current directory ("./images/..."), so the
    // process has to stand in the application's folder before the tests run.
    QDir::setCurrent(QStringLiteral(NORVEX_APP_DIR));
}

void TestShellDialogs::renameLayout_data()
{
    QTest::addColumn<QString>("label1");
    QTest::addColumn<QString>("label2");
    QTest::addColumn<bool>("secondRowShown");
    // The second label decides about the whole second row, edit included. An empty first label
    // hides just the label, and the first edit stays.
    QTest::newRow("one field, no labels") << QString() << QString() << false;
    QTest::newRow("labelled first field only") << "Name" << QString() << false;
    QTest::newRow("two labelled fields") << "Expression" << "Replacement" << true;
}

void TestShellDialogs::renameLayout()
{
    QFETCH(QString, label1);
    QFETCH(QString, label2);
    QFETCH(bool, secondRowShown);
    DialogRename dialog(QStringLiteral("Rename"), label1, QStringLiteral("LogViewer1"), label2,
                        QStringLiteral("second"));
    // isVisible() of a child is false while its window is hidden, so the dialog must be shown
    // before the checks below mean anything.
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Rename"));
    auto *pLabel1 = dialog.findChild<QLabel *>(QStringLiteral("labelExpression"));
    auto *pLabel2 = dialog.findChild<QLabel *>(QStringLiteral("labelReplacement"));
    QCOMPARE(pLabel1->isVisible(), !label1.isEmpty());
    if (!label1.isEmpty())
        QCOMPARE(pLabel1->text(), label1);
    QCOMPARE(pLabel2->isVisible(), secondRowShown);
    QCOMPARE(dialog.lineEdit2()->isVisible(), secondRowShown);
    // "second" is handed to the constructor in each row, yet without a second label it must not
    // reach the hidden edit.
    QCOMPARE(dialog.lineEdit2()->text(), secondRowShown ? QStringLiteral("second") : QString());
    QVERIFY(dialog.lineEdit1()->isVisible());
    QCOMPARE(dialog.lineEdit1()->text(), QStringLiteral("LogViewer1"));
    // The old name starts out selected, so the first key typed replaces it.
    QCOMPARE(dialog.lineEdit1()->selectedText(), QStringLiteral("LogViewer1"));
}

void TestShellDialogs::renameResult_data()
{
    QTest::addColumn<bool>("twoFields");
    QTest::addColumn<QString>("typed1");
    QTest::addColumn<QString>("typed2");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("result1");
    QTest::addColumn<QString>("result2");
    QTest::newRow("one field, Ok") << false << "Logger" << QString() << true << "Logger" << QString();
    QTest::newRow("one field, Ok with cleared text") << false << QString() << QString() << true << QString()
                                                     << QString();
    QTest::newRow("one field, Cancel keeps the name") << false << "Logger" << QString() << false << "Old"
                                                      << QString();
    QTest::newRow("two fields, Ok") << true << "a+" << "b" << true << "a+" << "b";
    // Cancel drops both typed texts: the first result is the initial "Old", while the second is
    // empty and not the initial "init2".
    QTest::newRow("two fields, Cancel") << true << "a+" << "b" << false << "Old" << QString();
}

void TestShellDialogs::renameResult()
{
    QFETCH(bool, twoFields);
    QFETCH(QString, typed1);
    QFETCH(QString, typed2);
    QFETCH(bool, ok);
    DialogRename dialog(QStringLiteral("Rename"), QString(), QStringLiteral("Old"),
                        twoFields ? QStringLiteral("Replacement") : QString(), QStringLiteral("init2"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, testDeadlineMs()));
    dialog.lineEdit1()->selectAll();
    // keyClicks() with an empty text sends no key and would leave "Old" in place, so the cleared
    // case needs Delete on the selection.
    if (typed1.isEmpty())
        QTest::keyClick(dialog.lineEdit1(), Qt::Key_Delete);
    else
        QTest::keyClicks(dialog.lineEdit1(), typed1);
    if (twoFields) {
        dialog.lineEdit2()->clear();
        QTest::keyClicks(dialog.lineEdit2(), typed2);
    }
    auto *pButton = dialog.findChild<QPushButton *>(ok ? QStringLiteral("pushButtonOk")
                                                       : QStringLiteral("pushButtonCancel"));
    QTest::mouseClick(pButton, Qt::LeftButton);
    // The dialog closes through the event loop.
    NORVEX_TRY_VERIFY(!dialog.isVisible());
    // QTEST compares with the named column of the current row. The results are read after the
    // dialog has closed, as a caller would read them.
    QTEST(dialog.m_strValue1, "result1");
    QTEST(dialog.m_strValue2, "result2");
}

void TestShellDialogs::renameModalRun()
{
    // A caller runs the dialog modally; the hook stands in for the user.
    DialogRename::setScriptHook([](DialogRename *pDialog) { pDialog->answer(QStringLiteral("New"), QString(), true); });
    {
        DialogRename dialog(QStringLiteral("Rename"), QString(), QStringLiteral("Old"), QString(), QString());
        // With the hook set, exec() needs no user: answer() supplies "New" and the run ends.
        dialog.exec();
        QCOMPARE(dialog.m_strValue1, QStringLiteral("New"));
    }
    // The hook is set on the class, not on one dialog, so it would also answer the second run
    // below, which is meant to enter a real loop.
    DialogRename::setScriptHook(nullptr);

    // Without a hook a real modal loop runs until the posted close arrives.
    DialogRename dialog(QStringLiteral("Rename"), QString(), QStringLiteral("Old"), QString(), QString());
    // exec() does not return until the dialog is closed, so the input has to be queued before it.
    // The timer fires once the modal loop runs, and with the dialog as its context it cannot fire
    // after the dialog is gone.
    QTimer::singleShot(0, &dialog, [&] {
        dialog.lineEdit1()->setText(QStringLiteral("Typed"));
        dialog.slotButtonOk();
    });
    dialog.exec();
    QCOMPARE(dialog.m_strValue1, QStringLiteral("Typed"));
}

void TestShellDialogs::about()
{
    // The program's icon is the application's (main sets it): the dialog shows it.
    QPixmap icon(16, 16);
    icon.fill(Qt::darkCyan);
    QApplication::setWindowIcon(QIcon(icon));
    DialogAbout dialog;
    QCOMPARE(dialog.size(), QSize(580, 559));
    auto *pTitle = dialog.findChild<QLabel *>(QStringLiteral("label"));
    QCOMPARE(pTitle->text(), QStringLiteral("Norvex"));
    QVERIFY(pTitle->font().bold());
    QCOMPARE(pTitle->font().pointSize(), 20);
    auto *pTabs = dialog.findChild<QTabWidget *>(QStringLiteral("tabWidgetAbout"));
    QCOMPARE(pTabs->tabText(pTabs->currentIndex()), QStringLiteral("About"));
    // Equal cache keys mean that the dialog uses the application's own icon, not one that merely
    // looks the same.
    QCOMPARE(dialog.windowIcon().cacheKey(), QApplication::windowIcon().cacheKey());
    dialog.show();
    QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("pushButtonAccept")), Qt::LeftButton);
    // Accepting hides the dialog before mouseClick() returns, so no wait is needed here, unlike in
    // renameResult().
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void TestShellDialogs::treeEntries()
{
    QTreeWidget tree;
    auto *pProjectEntry = new TreeWidgetItem({QStringLiteral("demo"), QStringLiteral("Project"), QStringLiteral("d.nvp")},
                                             nullptr, nullptr, QStringLiteral("./images/no-such-picture.png"));
    tree.addTopLevelItem(pProjectEntry);
    QCOMPARE(pProjectEntry->text(2), QStringLiteral("d.nvp"));
    // A picture that is missing at construction leaves the entry with no decoration at all.
    QVERIFY(!pProjectEntry->data(0, Qt::DecorationRole).isValid());
    QCOMPARE(pProjectEntry->m_pObject, nullptr);

    pProjectEntry->setIcon(QStringLiteral("./images/Norvex-64x64.png"));
    QVERIFY(!pProjectEntry->icon(0).isNull());
    // Setting a missing picture later is different: it replaces the icon shown so far by a null
    // one.
    pProjectEntry->setIcon(QStringLiteral("./images/no-such-picture.png"));
    QVERIFY(pProjectEntry->icon(0).isNull());

    QObject object;
    auto *pWindowEntry = new TreeWidgetItem({QStringLiteral("Log")}, nullptr, &object,
                                            QStringLiteral("./images/Norvex-64x64.png"));
    pProjectEntry->addChild(pWindowEntry);
    QCOMPARE(pWindowEntry->m_pObject, &object);
    QVERIFY(!pWindowEntry->icon(0).isNull());

    auto *pTest = new TreeWidgetItemTest({QStringLiteral("t")}, nullptr, nullptr, QString());
    auto *pCondition = new TreeWidgetItemCondition({QStringLiteral("c")}, nullptr, nullptr, nullptr, QString());
    pTest->addChild(pCondition);
    tree.addTopLevelItem(pTest);
    // type() is the same for both classes, so code that must tell them apart needs dynamic_cast.
    QCOMPARE(pCondition->type(), pTest->type());
    // The casts start from the common Qt base, as they would for an entry taken from a tree. A
    // condition is neither a test entry nor a plain TreeWidgetItem.
    QTreeWidgetItem *pAsBase = pCondition;
    QVERIFY(!dynamic_cast<TreeWidgetItemTest *>(pAsBase));
    QVERIFY(dynamic_cast<TreeWidgetItemCondition *>(pAsBase));
    QVERIFY(!dynamic_cast<TreeWidgetItem *>(pAsBase));
}

void TestShellDialogs::screenshots()
{
    DialogRename rename(QStringLiteral("Rename Filter"), QStringLiteral("Expression"), QStringLiteral("^ERR"),
                        QStringLiteral("Replacement"), QStringLiteral("error"));
    rename.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rename, testDeadlineMs()));
    // The picture is saved but not compared with another one; the test fails if the dialog cannot
    // be shown or the file cannot be written.
    QVERIFY(rename.grab().save(screenshotFile(QStringLiteral("dialogrename.png"))));
    DialogAbout about;
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about, testDeadlineMs()));
    QVERIFY(about.grab().save(screenshotFile(QStringLiteral("dialogabout.png"))));
}

QTEST_MAIN(TestShellDialogs)
#include "tst_shelldialogs.moc"
