// The configure dialog of every item kind, closed without Ok in each way a user
// can: what was typed, ticked or chosen is discarded. The saved project stays as
// it was, the dialog shown again shows what is stored, and Ok still writes. A
// save while the dialog is open writes what is stored, not what the form holds.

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

// File > Save Project.
bool saveProjectMenu(ShellFixture &shell, Project *pProject)
{
    shell.manager().setSelectedProject(pProject);
    return shell.manager().saveSelectedProject();
}

// Every key of a project file with its value as text.
QMap<QString, QString> storedValues(const QString &strFile)
{
    QMap<QString, QString> map;
    QSettings settings(strFile, QSettings::IniFormat);
    for (const QString &strKey : settings.allKeys())
        map.insert(strKey, settings.value(strKey).toString());
    return map;
}

// The project of one item of the kind, configured with Ok and saved by the
// program, so that what it holds is what the program writes for it.
QByteArray storedProject(ShellFixture &shell, const QString &strItemType, const QByteArray &baExtra)
{
    Project *pProject = shell.openProject("[ConfigItem1]\nItemType=" + strItemType.toLatin1() + "\nTitle=Stored\n"
                                          + baExtra);
    if (!pProject)
        return QByteArray();
    ConfigItem *pItem = pProject->getConfigViewer()->m_lConfigItems.value(0);
    ConfigureDialog *pDialog = pItem ? openDialog(pItem) : nullptr;
    if (!pDialog)
        return QByteArray();
    pDialog->findChild<QPushButton *>(QStringLiteral("pushButtonOk"))->click();
    shell.manager().saveProject(pProject);
    const QByteArray baStored = readFileBytes(pProject->getFileName());
    shell.closeProject(pProject);
    return baStored;
}

} // namespace

class TestConfigureCancel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void closingWithoutOkDiscards_data();
    void closingWithoutOkDiscards();
    void savingWithTheDialogOpenWritesWhatIsStored_data();
    void savingWithTheDialogOpenWritesWhatIsStored();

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

void TestConfigureCancel::savingWithTheDialogOpenWritesWhatIsStored_data()
{
    QTest::addColumn<QString>("itemType");
    QTest::addColumn<QByteArray>("extra");
    QTest::addColumn<QString>("save");

    QList<std::tuple<QString, QString, QByteArray>> lRows;
    for (const ConfigItemKind &kind : ConfigItemFactory::kinds()) {
        if (ConfigItemFactory::hasItemClass(kind.eItemType))
            lRows.append({kind.strItemType, kind.strItemType, QByteArray()});
    }
    // Kinds whose dialog shows more once its group holds settings.
    lRows.append({QStringLiteral("ComObject with a socket"), QStringLiteral("ComObject"),
                  "ItemName=ComDevice1\n[ComDevice1]\nDeviceType=Socket\nLocalPort=50001\n"});
    lRows.append({QStringLiteral("ComObject with a serial line"), QStringLiteral("ComObject"),
                  "ItemName=ComDevice1\n[ComDevice1]\nDeviceType=RS232\n"});
    lRows.append({QStringLiteral("ZemaCanObject with a USB board"), QStringLiteral("ZemaCanObject"),
                  "ItemName=ComDevice1\n[ComDevice1]\nDeviceType=zemaCanV1\n"});
    lRows.append({QStringLiteral("PlotterObject with a variable"), QStringLiteral("PlotterObject"),
                  "ItemName=PlotterObject1\n[PlotterObject1]\nVariableName0=T\nVariableDelimiter0=\";\"\n"
                  "VariableExpression0=T=(\\\\d+)\n"});
    for (const auto &[strRow, strItemType, baExtra] : std::as_const(lRows)) {
        // File > Save Project, and File > Exit answered with Save after another change.
        for (const char *pszSave : {"Save Project", "Exit, Save"})
            QTest::addRow("%s, %s", qPrintable(strRow), pszSave) << strItemType << baExtra << QString::fromLatin1(pszSave);
    }
}

void TestConfigureCancel::savingWithTheDialogOpenWritesWhatIsStored()
{
    QFETCH(QString, itemType);
    QFETCH(QByteArray, extra);
    QFETCH(QString, save);

    MsgBoxAnswers answers(QMessageBox::Save);
    ShellFixture shell;
    const QByteArray baStored = storedProject(shell, itemType, extra);
    QVERIFY(!baStored.isEmpty());
    Project *pProject = shell.openProject(baStored);
    QVERIFY(pProject);
    const QString strFile = pProject->getFileName();
    ConfigItem *pItem = pProject->getConfigViewer()->m_lConfigItems.value(0);
    QVERIFY(pItem);

    ConfigureDialog *pDialog = openDialog(pItem);
    QVERIFY(pDialog);
    QVERIFY(QTest::qWaitForWindowExposed(pDialog, testDeadlineMs()));
    const QStringList lShown = formState(pDialog);
    editEverything(pDialog, shell.dirPath());
    const QStringList lTyped = formState(pDialog);
    QVERIFY(lTyped != lShown);

    // Saved with the dialog open: the file holds what is stored, the form what was typed.
    QMap<QString, QString> expected = storedValues(strFile);
    if (save == QLatin1String("Save Project")) {
        QVERIFY(saveProjectMenu(shell, pProject));
        QCOMPARE(readFileBytes(strFile), baStored);
    } else {
        // A change of the project's own: the exit asks, and Save writes it.
        pProject->setProjectName(QStringLiteral("Renamed"));
        pProject->writeSettings();
        QVERIFY(shell.manager().saveProjects());
        QCOMPARE(answers.boxes().size(), 1);
        expected.insert(QStringLiteral("Project/ProjectName"), QStringLiteral("Renamed"));
        QCOMPARE(storedValues(strFile), expected);
    }
    QVERIFY(pDialog->isVisible());
    QCOMPARE(formState(pDialog), lTyped);
    QCOMPARE(pItem->getTitle(), QStringLiteral("Stored"));

    // Cancelled afterwards, and saved again: the file is as it was.
    const QByteArray baSaved = readFileBytes(strFile);
    pDialog->findChild<QPushButton *>(QStringLiteral("pushButtonCancel"))->click();
    QVERIFY(!pDialog->isVisible());
    QVERIFY(saveProjectMenu(shell, pProject));
    QCOMPARE(readFileBytes(strFile), baSaved);
    QCOMPARE(storedValues(strFile), expected);
    QCOMPARE(pItem->getTitle(), QStringLiteral("Stored"));
    QCOMPARE(openDialog(pItem), pDialog);
    QCOMPARE(formState(pDialog), lShown);
}

QTEST_MAIN(TestConfigureCancel)
#include "tst_configurecancel.moc"
