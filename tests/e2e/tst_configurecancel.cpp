// The configure dialog of every item kind, closed without Ok in each way a user
// can: what was typed, ticked or chosen is discarded. The saved project stays as
// it was, the dialog shown again shows what is stored, and Ok still writes.

#include "app/registerfeatures.h"
#include "common/shellfixture.h"

#include "configview/configitemfactory.h"
#include "configview/configitemfeature.h"
#include "configview/configuredialog.h"

#include "common/chooseranswers.h"
#include "common/deadline.h"
#include "common/examplecopy.h"
#include "common/msgboxanswers.h"
#include "common/testfiles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>

namespace {

ConfigureDialog *openDialog(ConfigItem *pItem)
{
    auto *pFeature = qobject_cast<ConfigItemFeature *>(pItem);
    if (!pFeature)
        return nullptr;
    pFeature->slotConfigure();
    return pFeature->featureDialog();
}

// What the form shows, field by field: texts, states and choices of every named
// input widget.
QStringList formState(const QDialog *pDialog)
{
    QStringList l;
    for (const QWidget *pWidget : pDialog->findChildren<QWidget *>()) {
        const QString strName = pWidget->objectName();
        if (strName.isEmpty() || strName.startsWith(QLatin1String("qt_")))
            continue;
        QString strValue;
        if (const auto *pEdit = qobject_cast<const QLineEdit *>(pWidget))
            strValue = pEdit->text();
        else if (const auto *pButton = qobject_cast<const QAbstractButton *>(pWidget);
                 pButton && pButton->isCheckable())
            strValue = pButton->isChecked() ? QStringLiteral("on") : QStringLiteral("off");
        else if (const auto *pCombo = qobject_cast<const QComboBox *>(pWidget))
            strValue = pCombo->currentText();
        else if (const auto *pList = qobject_cast<const QListWidget *>(pWidget)) {
            for (int i = 0; i < pList->count(); ++i)
                strValue += pList->item(i)->text() + QLatin1Char('|');
        } else if (const auto *pTable = qobject_cast<const QTableWidget *>(pWidget)) {
            for (int iRow = 0; iRow < pTable->rowCount(); ++iRow) {
                for (int iColumn = 0; iColumn < pTable->columnCount(); ++iColumn) {
                    const QTableWidgetItem *pCell = pTable->item(iRow, iColumn);
                    strValue += (pCell ? pCell->text() : QString()) + QLatin1Char('|');
                }
                strValue += QLatin1Char('\n');
            }
        } else {
            continue;
        }
        l.append(strName + QLatin1Char('=') + strValue);
    }
    l.sort();
    return l;
}

// Types into every text field the user can type into, ticks every check box
// and names a new script file through "...", as a user trying the dialog out.
void editEverything(ConfigureDialog *pDialog, const QString &strProjectDir)
{
    for (QLineEdit *pEdit : pDialog->findChildren<QLineEdit *>()) {
        if (pEdit->isVisibleTo(pDialog) && pEdit->isEnabled() && !pEdit->isReadOnly() && !pEdit->objectName().isEmpty()
            && !pEdit->objectName().startsWith(QLatin1String("qt_")))
            pEdit->setText(pEdit->text() + QStringLiteral("7"));
    }
    for (QCheckBox *pBox : pDialog->findChildren<QCheckBox *>()) {
        if (pBox->isVisibleTo(pDialog) && pBox->isEnabled())
            pBox->toggle();
    }
    if (auto *pAlias = pDialog->findChild<QLineEdit *>(QStringLiteral("lineEditAliasName")))
        pAlias->setText(QStringLiteral("Typed"));
    if (auto *pChoose = pDialog->findChild<QPushButton *>(QStringLiteral("pushButtonScriptFile"));
        pChoose && pChoose->isVisibleTo(pDialog) && pChoose->isEnabled()) {
        ChooserAnswers answers(QDir(strProjectDir).filePath(QStringLiteral("chosen.js")));
        pChoose->click();
    }
}

} // namespace

class TestConfigureCancel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void closingWithoutOkDiscards_data();
    void closingWithoutOkDiscards();

private:
    QTemporaryDir m_settingsDir;
};

void TestConfigureCancel::initTestCase()
{
    useSettingsIn(m_settingsDir);
    registerFeatures();
}

void TestConfigureCancel::closingWithoutOkDiscards_data()
{
    QTest::addColumn<QString>("itemType");
    QTest::addColumn<QString>("close");

    // Every kind that has items, with the three ways of closing without Ok.
    for (const ConfigItemKind &kind : ConfigItemFactory::kinds()) {
        if (!ConfigItemFactory::hasItemClass(kind.eItemType))
            continue;
        for (const char *pszClose : {"Cancel", "window close", "Escape"}) {
            QTest::addRow("%s, %s", qPrintable(kind.strItemType), pszClose)
                << kind.strItemType << QString::fromLatin1(pszClose);
        }
    }
}

void TestConfigureCancel::closingWithoutOkDiscards()
{
    QFETCH(QString, itemType);
    QFETCH(QString, close);

    MsgBoxAnswers answers(QMessageBox::Ok);
    ShellFixture shell;
    QByteArray baStored;
    {
        // A project whose item was configured and saved by the program.
        Project *pProject = shell.openProject("[ConfigItem1]\nItemType=" + itemType.toLatin1() + "\nTitle=Stored\n");
        QVERIFY(pProject);
        ConfigItem *pItem = pProject->getConfigViewer()->m_lConfigItems.value(0);
        QVERIFY(pItem);
        ConfigureDialog *pDialog = openDialog(pItem);
        QVERIFY(pDialog);
        pDialog->findChild<QPushButton *>(QStringLiteral("pushButtonOk"))->click();
        shell.manager().saveProject(pProject);
        baStored = readFileBytes(pProject->getFileName());
        shell.closeProject(pProject);
    }
    Project *pProject = shell.openProject(baStored);
    QVERIFY(pProject);
    const QString strFile = pProject->getFileName();
    ConfigItem *pItem = pProject->getConfigViewer()->m_lConfigItems.value(0);
    QVERIFY(pItem);
    QCOMPARE(pItem->getTitle(), QStringLiteral("Stored"));

    ConfigureDialog *pDialog = openDialog(pItem);
    QVERIFY(pDialog);
    QVERIFY(QTest::qWaitForWindowExposed(pDialog, testDeadlineMs()));
    const QStringList lShown = formState(pDialog);
    editEverything(pDialog, shell.dirPath());
    QVERIFY(formState(pDialog) != lShown);
    if (close == QLatin1String("Cancel"))
        pDialog->findChild<QPushButton *>(QStringLiteral("pushButtonCancel"))->click();
    else if (close == QLatin1String("window close"))
        pDialog->close();
    else
        QTest::keyClick(pDialog, Qt::Key_Escape);
    QVERIFY(!pDialog->isVisible());
    QCOMPARE(pDialog->result(), int(QDialog::Rejected));

    // Saved afterwards, the project is written as it was.
    shell.manager().saveProject(pProject);
    QCOMPARE(readFileBytes(strFile), baStored);
    QCOMPARE(pItem->getTitle(), QStringLiteral("Stored"));

    // Shown again, the dialog shows what is stored.
    QCOMPARE(openDialog(pItem), pDialog);
    QCOMPARE(formState(pDialog), lShown);

    // Ok still writes.
    editEverything(pDialog, shell.dirPath());
    pDialog->findChild<QPushButton *>(QStringLiteral("pushButtonOk"))->click();
    QVERIFY(!pDialog->isVisible());
    shell.manager().saveProject(pProject);
    QCOMPARE(Settings(strFile, QSettings::IniFormat).value(QStringLiteral("ConfigItem1/Title")).toString(),
             QStringLiteral("Typed"));
    QCOMPARE(pItem->getTitle(), QStringLiteral("Typed"));
}

QTEST_MAIN(TestConfigureCancel)
#include "tst_configurecancel.moc"
