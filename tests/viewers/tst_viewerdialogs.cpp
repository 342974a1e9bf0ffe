/*
 * Tests the settings dialogs of the log viewer and the trace viewer against project files on disk.
 * Up to the last test, a small ini file is written, a dialog is opened on its group ConfigItem4,
 * and the stored keys are read back through separate settings objects. makeDialog puts both
 * dialogs behind one struct, so the same checks can run on each. The last test takes a whole
 * project from the open dialog through a typed rule and the save to the highlighter of the
 * connected window. The tests share one temporary application folder with the Global rule file, so
 * rules saved there outlast a test unless the file is removed.
 */
#include "core/settings.h"
#include "regex/syntaxhighlighter.h"
#include "regex/syntaxhighlighterruleimexportbase.h"
#include "regex/syntaxhighlighterruletablebase.h"
#include "viewerproject.h"
#include "viewers/childwindowtextviewer.h"
#include "viewers/configitemviewer.h"
#include "viewers/configurelogviewer.h"
#include "viewers/configuretraceviewer.h"
#include "viewers/registerviewers.h"

#include "common/chooseranswers.h"
#include "common/deadline.h"
#include "common/msgboxanswers.h"
#include "common/screenshots.h"
#include "common/tempappdir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Has to match the group name written out in the ini texts of the tests that open a dialog by it.
const QString s_strKey = QStringLiteral("ConfigItem4");

// Makes a new Settings object for each call, so a test sees what is stored now. A missing key
// gives an invalid QVariant, which the tests use to prove that nothing was written.
QVariant iniValue(const QString &strFile, const QString &strGroup, const QString &strKey)
{
    return Settings(strFile, QSettings::IniFormat).value(strGroup + QLatin1Char('/') + strKey);
}

// Direct keys of the group, without those of nested groups. They are sorted, so a whole list can
// be compared.
QStringList iniKeys(const QString &strFile, const QString &strGroup)
{
    Settings settings(strFile, QSettings::IniFormat);
    settings.beginGroup(strGroup);
    QStringList lKeys = settings.childKeys();
    lKeys.sort();
    return lKeys;
}

// The name is fixed, so a second call for the same folder replaces the first project. The path is
// returned even if the file could not be opened.
QString writeProject(const QTemporaryDir &dir, const QByteArray &baIni)
{
    const QString strFile = dir.filePath(QStringLiteral("project.nvp"));
    QFile file(strFile);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(baIni);
    return strFile;
}

// Both dialogs behind one face for the rows that hold for the twins.
struct Twin
{
    // Owns the dialog. The three pointers below point into it and are valid only as long as it
    // lives.
    std::unique_ptr<ConfigureViewerDialog> pDialog;
    QLineEdit *pAlias = nullptr;
    QCheckBox *pAbsolute = nullptr;
    QTabWidget *pHighlighterTabs = nullptr;
};

// The fields are members of each dialog's own ui, which the common base does not offer, so they
// are picked up through the concrete type before the base pointer takes over. Returning the struct
// by value is fine: the dialog stays where it is on the heap and the field pointers still fit.
Twin makeDialog(bool bLogViewer, const QString &strFile)
{
    Twin twin;
    if (bLogViewer) {
        auto *p = new ConfigureLogViewer(strFile, s_strKey, nullptr);
        twin.pAlias = p->ui.lineEditAliasName;
        twin.pAbsolute = p->ui.checkBoxAbsoluteDateTime;
        twin.pHighlighterTabs = p->ui.tabWidgetSyntaxHighlighting;
        twin.pDialog.reset(p);
    } else {
        auto *p = new ConfigureTraceViewer(strFile, s_strKey, nullptr);
        twin.pAlias = p->ui.lineEditAliasName;
        twin.pAbsolute = p->ui.checkBoxAbsoluteDateTime;
        twin.pHighlighterTabs = p->ui.tabWidgetSyntaxHighlighting;
        twin.pDialog.reset(p);
    }
    return twin;
}

} // namespace

// Qt Test runs the slots in the order declared, and those ending in _data fill the rows for their
// namesakes.
class TestViewerDialogs : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void newItem_data();
    void newItem();
    void okNamesTheItem_data();
    void okNamesTheItem();
    void logViewerFields_data();
    void logViewerFields();
    void okWritesEveryKey();
    void groupIsUpdatedNotEmptied();
    void cancelDiscardsEdits();
    void rulesReachTheLocalStore();
    void newProjectFileName();
    void writeToOtherFileMovesProjectDir();
    void importRuleFile();
    void logFileChooser();
    void typedRuleRoad_data();
    void typedRuleRoad();

private:
    // Folder for the whole run; the Global rules are stored in global.nvh inside it, apart from
    // the project files.
    std::unique_ptr<TempAppDir> m_pAppDir;
};

// Runs before the first test. The application folder is made here, before any dialog is opened.
void TestViewerDialogs::initTestCase()
{
    m_pAppDir = std::make_unique<TempAppDir>();
    QVERIFY(m_pAppDir->isValid());
    registerViewers();
}

void TestViewerDialogs::newItem_data()
{
    QTest::addColumn<bool>("logViewer");
    QTest::newRow("log viewer") << true;
    QTest::newRow("trace viewer") << false;
}

// The item has neither Title nor ItemName, so the dialog shows defaults: the alias and the window
// title fall back to the key "ConfigItem4".
void TestViewerDialogs::newItem()
{
    QFETCH(bool, logViewer);
    QTemporaryDir dir;
    const QString strFile = writeProject(dir, "[ConfigItem4]\nItemType=X\n");
    Twin twin = makeDialog(logViewer, strFile);
    QCOMPARE(twin.pAlias->text(), s_strKey);
    QCOMPARE(twin.pDialog->windowTitle(), s_strKey);
    // The one box that starts checked when nothing is stored; the log viewer's other boxes below
    // start off.
    QVERIFY(twin.pAbsolute->isChecked());
    // Only the rules show under SyntaxHighlighter; the rule file widget lives on
    // out of view.
    QCOMPARE(twin.pHighlighterTabs->count(), 1);
    QCOMPARE(twin.pHighlighterTabs->tabText(0), QStringLiteral("Rules"));
    QCOMPARE(twin.pHighlighterTabs->currentIndex(), 0);
    QVERIFY(twin.pDialog->ruleFileWidget());
    // indexOf gives -1 for a page that is not in the tab widget. The widget itself must still
    // exist, as the rule file paths are kept in it.
    QCOMPARE(twin.pHighlighterTabs->indexOf(twin.pDialog->ruleFileWidget()->parentWidget()), -1);
    if (logViewer) {
        // The cast holds because makeDialog built a ConfigureLogViewer for this row.
        auto *p = static_cast<ConfigureLogViewer *>(twin.pDialog.get());
        for (QCheckBox *pBox : {p->ui.checkBoxMetadata, p->ui.checkBoxShowGraph, p->ui.checkBoxLogFileActive,
                                p->ui.checkBoxAppend, p->ui.checkBoxGenerate, p->ui.checkBoxDate,
                                p->ui.checkBoxNorvexFile})
            QVERIFY2(!pBox->isChecked(), qPrintable(pBox->objectName()));
        QCOMPARE(p->windowTitle(), s_strKey);
    }
    // A new title goes to the alias field at once, but the window title stays; okNamesTheItem
    // shows it change with Ok.
    twin.pDialog->setTitle(QStringLiteral("Renamed"));
    QCOMPARE(twin.pAlias->text(), QStringLiteral("Renamed"));
    QCOMPARE(twin.pDialog->windowTitle(), s_strKey);
}

// Rows for the name that Ok gives an item without one: the viewer's kind and the first free
// number. With LogViewer1 and LogViewer2 taken the next is LogViewer3, while a trace viewer counts
// its own names and starts at TraceViewer1 in spite of a LogViewer1.
void TestViewerDialogs::okNamesTheItem_data()
{
    QTest::addColumn<bool>("logViewer");
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("itemName");

    QTest::newRow("log viewer, first name") << true << QByteArray("[ConfigItem4]\nTitle=Log\n") << "LogViewer1";
    QTest::newRow("log viewer, next free name")
        << true << QByteArray("[ConfigItem4]\nTitle=Log\n[LogViewer1]\nA=1\n[LogViewer2]\nA=1\n") << "LogViewer3";
    QTest::newRow("trace viewer") << false << QByteArray("[ConfigItem4]\nTitle=Trace\n[LogViewer1]\nA=1\n")
                                  << "TraceViewer1";
    // An ItemName that is already stored must not be replaced by a numbered one, since the item's
    // settings lie in the group of that name.
    QTest::newRow("a name is kept") << false << QByteArray("[ConfigItem4]\nItemName=Mine\n") << "Mine";
}

void TestViewerDialogs::okNamesTheItem()
{
    QFETCH(bool, logViewer);
    QFETCH(QByteArray, ini);
    QFETCH(QString, itemName);
    QTemporaryDir dir;
    const QString strFile = writeProject(dir, ini);
    Twin twin = makeDialog(logViewer, strFile);
    twin.pAlias->setText(QStringLiteral("Shown"));
    twin.pAbsolute->setChecked(false);
    // Shown first, so that the check for an invisible dialog below proves that Ok closed it.
    twin.pDialog->show();
    // Called by name through the meta object, so the base pointer is enough for both dialogs. A
    // name not found gives no compile error; the result would then stay at Rejected and the next
    // check would fail.
    QMetaObject::invokeMethod(twin.pDialog.get(), "slotOk");
    QCOMPARE(twin.pDialog->result(), int(QDialog::Accepted));
    QVERIFY(!twin.pDialog->isVisible());
    // The name is stored in the item's own group, the settings in the group it names. The next
    // lines read from both.
    QCOMPARE(iniValue(strFile, s_strKey, "ItemName").toString(), itemName);
    QCOMPARE(iniValue(strFile, s_strKey, "Title").toString(), QStringLiteral("Shown"));
    QCOMPARE(iniValue(strFile, itemName, "AbsoluteDateAndTime").toBool(), false);
    QCOMPARE(twin.pDialog->windowTitle(), QStringLiteral("Shown"));
    // The trace viewer dialog writes only its one key.
    if (!logViewer)
        QVERIFY(!iniKeys(strFile, itemName).contains(QStringLiteral("ShowMetadata")));
}

// Each row ties a key to the objectName of its field and gives a value that differs from the
// default, so a field that ignores its key is noticed. That is why AbsoluteDateAndTime is stored
// as false and the other boxes as true.
void TestViewerDialogs::logViewerFields_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("stored");

    QTest::newRow("ShowMetadata") << "ShowMetadata" << "checkBoxMetadata" << "true";
    QTest::newRow("AbsoluteDateAndTime off") << "AbsoluteDateAndTime" << "checkBoxAbsoluteDateTime" << "false";
    QTest::newRow("ShowGraph") << "ShowGraph" << "checkBoxShowGraph" << "true";
    QTest::newRow("WriteSynchronousToFile") << "WriteSynchronousToFile" << "checkBoxLogFileActive" << "true";
    QTest::newRow("IsNorvexFile") << "IsNorvexFile" << "checkBoxNorvexFile" << "true";
    QTest::newRow("AppendToExistingFile") << "AppendToExistingFile" << "checkBoxAppend" << "true";
    QTest::newRow("GenerateFileName") << "GenerateFileName" << "checkBoxGenerate" << "true";
    QTest::newRow("IncludeDateInFileName") << "IncludeDateInFileName" << "checkBoxDate" << "true";
    QTest::newRow("FileName") << "FileName" << "lineEditFileName" << "logs/run";
    // The size is kept as text: "12x" is no number and still comes back unchanged.
    QTest::newRow("MaxFileSize as typed") << "MaxFileSize" << "lineEditFileSize" << "12x";
}

// Each key reaches its field, and the field writes it back as stored.
void TestViewerDialogs::logViewerFields()
{
    QFETCH(QString, key);
    QFETCH(QString, field);
    QFETCH(QString, stored);
    QTemporaryDir dir;
    const QString strFile =
        writeProject(dir, "[ConfigItem4]\nItemName=LogViewer1\n[LogViewer1]\n" + key.toUtf8() + '=' + stored.toUtf8()
                              + '\n');
    ConfigureLogViewer dialog(strFile, s_strKey, nullptr);
    // Looked up by objectName as a plain QObject, as the row may name a check box or a line edit.
    // A name that does not exist gives null and stops the row here.
    QObject *pField = dialog.findChild<QObject *>(field);
    QVERIFY(pField);
    if (auto *pBox = qobject_cast<QCheckBox *>(pField))
        QCOMPARE(pBox->isChecked(), stored == QLatin1String("true"));
    else
        QCOMPARE(qobject_cast<QLineEdit *>(pField)->text(), stored);

    // The key is taken out after the dialog has read it, so the value found at the end can only
    // come from the dialog. The temporary Settings object saves the removal when it is destroyed
    // at the end of the line.
    Settings(strFile, QSettings::IniFormat).remove(QStringLiteral("LogViewer1/") + key);
    // With both names empty the write goes to the file and item the dialog was opened with.
    dialog.writeSettings(QString(), QString());
    QCOMPARE(iniValue(strFile, "LogViewer1", key).toString(), stored);
}

// Ok without any edit must still store each key, so the group is complete after the first save and
// does not depend on what the user touched.
void TestViewerDialogs::okWritesEveryKey()
{
    QTemporaryDir dir;
    const QString strFile = writeProject(dir, "[ConfigItem4]\nTitle=Log\n");
    ConfigureLogViewer dialog(strFile, s_strKey, nullptr);
    dialog.slotOk();
    const QStringList lKeys = iniKeys(strFile, QStringLiteral("LogViewer1"));
    // The last four keys belong to the rule levels and not to the fields of this dialog; the loop
    // proves that one Ok saves both parts.
    for (const char *pszKey : {"ShowMetadata", "AbsoluteDateAndTime", "ShowGraph", "WriteSynchronousToFile",
                               "IsNorvexFile", "AppendToExistingFile", "GenerateFileName", "IncludeDateInFileName",
                               "FileName", "MaxFileSize", "Local-Highlighter-File", "SyncFileLocal",
                               "ReadFileProject", "NoneFileGlobal"})
        QVERIFY2(lKeys.contains(QLatin1String(pszKey)), pszKey);
    // The loop has proved that the key is there, so the empty string is a stored empty value and
    // not a missing one.
    QCOMPARE(iniValue(strFile, "LogViewer1", "MaxFileSize").toString(), QString());
    QCOMPARE(iniValue(strFile, "LogViewer1", "ShowGraph").toString(), QStringLiteral("false"));
    QCOMPARE(iniValue(strFile, "LogViewer1", "AbsoluteDateAndTime").toString(), QStringLiteral("true"));
}

// The item's group also holds the window's keys and Read-Only Local rules.
void TestViewerDialogs::groupIsUpdatedNotEmptied()
{
    QTemporaryDir dir;
    // ReadFileLocal makes the Local level read-only, so the save does not write Expression1 again.
    // If Ok cleared the group before writing, this rule and the window's keys would be lost.
    const QString strFile = writeProject(dir, "[ConfigItem4]\nItemName=LogViewer1\n"
                                              "[LogViewer1]\nHidden=true\nGeometry=@Rect(1 2 3 4)\n"
                                              "ReadFileLocal=true\nExpression1=ERROR\n");
    ConfigureLogViewer dialog(strFile, s_strKey, nullptr);
    QCOMPARE(dialog.ruleTable()->rules().size(), 1);
    dialog.slotOk();
    QCOMPARE(iniValue(strFile, "LogViewer1", "Hidden").toBool(), true);
    // The value is in the notation QSettings uses for a rectangle; it is enough that the key is
    // still there.
    QVERIFY(iniValue(strFile, "LogViewer1", "Geometry").isValid());
    QCOMPARE(iniValue(strFile, "LogViewer1", "Expression1").toString(), QStringLiteral("ERROR"));
    // The table is filled again from the stores after Ok, and the read-only rule must still be in
    // it once.
    QCOMPARE(dialog.ruleTable()->rules().size(), 1);
}

// Cancel has to drop the edit in two places: nothing may reach the file, and the form itself must
// go back to the stored state.
void TestViewerDialogs::cancelDiscardsEdits()
{
    QTemporaryDir dir;
    const QString strFile = writeProject(dir, "[ConfigItem4]\nItemName=LogViewer1\n");
    ConfigureLogViewer dialog(strFile, s_strKey, nullptr);
    dialog.show();
    dialog.ui.checkBoxShowGraph->setChecked(true);
    dialog.slotCancel();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!iniValue(strFile, "LogViewer1", "ShowGraph").isValid());
    // The same dialog object is shown again, so an edit left in its fields would turn up here.
    dialog.show();
    QVERIFY(!dialog.ui.checkBoxShowGraph->isChecked());
    // A write of the form as it is now stores nothing of the edit.
    dialog.writeSettings(QString(), QString());
    QCOMPARE(iniValue(strFile, "LogViewer1", "ShowGraph").toBool(), false);
}

// A rule added in the table is saved to the item's group (Local in Synch) and read back.
void TestViewerDialogs::rulesReachTheLocalStore()
{
    QTemporaryDir dir;
    const QString strFile = writeProject(dir, "[ConfigItem4]\nItemName=TraceViewer1\n");
    ConfigureTraceViewer dialog(strFile, s_strKey, nullptr);
    // The rule starts as Local; the flags of the levels decide where else the save puts it.
    dialog.ruleTable()->addRule(QStringLiteral("Local"), QStringLiteral("ERROR"), QFont(), Qt::red, Qt::yellow);
    dialog.slotOk();
    QCOMPARE(iniValue(strFile, "TraceViewer1", "Expression1").toString(), QStringLiteral("ERROR"));
    // The first save stores Synch for all three levels, and each receives the rule.
    QCOMPARE(iniValue(strFile, "TraceViewer1", "SyncFileGlobal").toBool(), true);
    // The Project rules lie in the project file in a group of their own, so other items can share
    // them, while the Global rules below lie in the application folder.
    QCOMPARE(iniValue(strFile, "SyntaxHighlighter-Project", "Expression1").toString(), QStringLiteral("ERROR"));
    QCOMPARE(iniValue(m_pAppDir->filePath(QStringLiteral("global.nvh")), "SyntaxHighlighter-Global", "Expression1")
                 .toString(),
             QStringLiteral("ERROR"));
    // One rule in three levels gives Position1 to Position3 in the item's group, each with the
    // value 1, and no fourth key.
    for (int k = 1; k <= 3; ++k)
        QCOMPARE(iniValue(strFile, "TraceViewer1", QStringLiteral("Position%1").arg(k)).toInt(), 1);
    QVERIFY(!iniValue(strFile, "TraceViewer1", "Position4").isValid());
    // Reopened, the dialog shows the rule once.
    ConfigureTraceViewer again(strFile, s_strKey, nullptr);
    // The same rule now lies in three stores, so the load has to merge the copies into one line.
    // The colour check shows that more than the text was kept.
    QCOMPARE(again.ruleTable()->rules().size(), 1);
    QCOMPARE(again.ruleTable()->rules().first().m_colorBackground, QColor(Qt::yellow));
}

// The project file gets a new name while the dialog is open. From then on each write must go to
// the new file, and the old one must stay as it was.
void TestViewerDialogs::newProjectFileName()
{
    QTemporaryDir dir;
    const QString strFile = writeProject(dir, "[ConfigItem4]\nItemName=LogViewer1\nTitle=Log\n");
    ConfigureLogViewer dialog(strFile, s_strKey, nullptr);
    dialog.ruleTable()->addRule(QStringLiteral("Local"), QStringLiteral("WARN"), QFont(), Qt::black, Qt::white);
    const QString strNewFile = dir.filePath(QStringLiteral("renamed.nvp"));
    // The copy is made before setFileName, so the new file already holds the item's group with its
    // ItemName.
    QVERIFY(QFile::copy(strFile, strNewFile));
    dialog.setFileName(strNewFile);
    QCOMPARE(dialog.getProjectDir().absolutePath(), QDir(dir.path()).absolutePath());
    dialog.ui.checkBoxMetadata->setChecked(true);
    dialog.slotOk();
    QCOMPARE(iniValue(strNewFile, "LogViewer1", "ShowMetadata").toBool(), true);
    // ShowMetadata was changed after the switch, so finding it in the old file would mean that Ok
    // still wrote there.
    QVERIFY(!iniValue(strFile, "LogViewer1", "ShowMetadata").isValid());
    // The rule file widget keeps its own copy of the file name and has to follow. The Local rules
    // lie in the project file itself, so the stored Local path changes with it.
    QCOMPARE(dialog.ruleFileWidget()->m_strSettingsFile, strNewFile);
    QCOMPARE(iniValue(strNewFile, "LogViewer1", "Local-Highlighter-File").toString(), strNewFile);
}

// Writing into another project file (as "Save as" does) moves the directory that
// chosen file names are relative to along with it.
void TestViewerDialogs::writeToOtherFileMovesProjectDir()
{
    QTemporaryDir dir;
    const QString strFile = writeProject(dir, "[ConfigItem4]\nItemName=LogViewer1\nTitle=Log\n");
    ConfigureLogViewer dialog(strFile, s_strKey, nullptr);
    // The copy goes to another folder, as in the same folder a project directory that failed to
    // move would not be noticed.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("elsewhere")));
    const QString strNewFile = dir.filePath(QStringLiteral("elsewhere/copy.nvp"));
    QVERIFY(QFile::copy(strFile, strNewFile));
    dialog.ui.checkBoxMetadata->setChecked(true);
    // Here the new file comes as an argument of the write and not through setFileName. The empty
    // second name keeps the item's key.
    dialog.writeSettings(strNewFile, QString());
    QCOMPARE(dialog.getSettingsFile(), strNewFile);
    QCOMPARE(dialog.getProjectDir().absolutePath(), QFileInfo(strNewFile).absolutePath());
    QCOMPARE(iniValue(strNewFile, "LogViewer1", "ShowMetadata").toBool(), true);
}

// A rule file chosen for the Global level on the import page is read after Ok.
void TestViewerDialogs::importRuleFile()
{
    QTemporaryDir dir;
    const QString strFile = writeProject(dir, "[ConfigItem4]\nItemName=LogViewer1\n");
    const QString strRules = dir.filePath(QStringLiteral("shared.nvh"));
    {
        // The inner block ends the life of the Settings object, which writes the rule file to disk
        // before the dialog reads it.
        Settings rules(strRules, QSettings::IniFormat);
        // A Global group holds as many rules as it has Position keys.
        rules.setValue(QStringLiteral("SyntaxHighlighter-Global/Expression1"), QStringLiteral("TIMEOUT"));
        rules.setValue(QStringLiteral("SyntaxHighlighter-Global/Position1"), 1);
    }
    ConfigureLogViewer dialog(strFile, s_strKey, nullptr);
    // No rule shows yet, because the dialog does not know the file. The one rule found after Ok
    // therefore comes from the import.
    QCOMPARE(dialog.ruleTable()->rules().size(), 0);
    auto *pPath = dialog.ruleFileWidget()->findChild<QLineEdit *>(QStringLiteral("lineEditCurrentNvhGlobal"));
    QVERIFY(pPath);
    // Typed straight into the path field of the hidden widget, which Ok reads although the page is
    // not shown.
    pPath->setText(strRules);
    dialog.slotOk();
    QCOMPARE(iniValue(strFile, "LogViewer1", "Global-Highlighter-File").toString(), strRules);
    const HighlightRuleList lRules = dialog.ruleTable()->rules();
    QCOMPARE(lRules.size(), 1);
    QCOMPARE(lRules.first().m_strExpression, QStringLiteral("TIMEOUT"));
    // The save went to the files of the last load: the imported file is not rewritten.
    QCOMPARE(iniKeys(strRules, QStringLiteral("SyntaxHighlighter-Global")), (QStringList{"Expression1", "Position1"}));
}

void TestViewerDialogs::logFileChooser()
{
    QTemporaryDir dir;
    const QString strFile = writeProject(dir, "[ConfigItem4]\nItemName=LogViewer1\n[LogViewer1]\nFileName=old\n");
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("logs")));
    // The file lies below the project folder, so the path stored for it can be relative.
    const QString strChosen = dir.filePath(QStringLiteral("logs/run.nvl"));
    QFile chosen(strChosen);
    QVERIFY(chosen.open(QIODevice::WriteOnly));
    chosen.close();
    ConfigureLogViewer dialog(strFile, s_strKey, nullptr);

    ChooserAnswers answers;
    // No answer is queued, so the chooser comes back as if cancelled, and the field must keep
    // "old".
    dialog.slotLogFile();
    QCOMPARE(dialog.ui.lineEditFileName->text(), QStringLiteral("old"));

    answers.enqueueFile(strChosen);
    dialog.slotLogFile();
    QCOMPARE(answers.fileRequests().size(), 2);
    // Index 1, because the cancelled call before it was recorded as well.
    const FileChooser::Request request = answers.fileRequests().at(1);
    QCOMPARE(request.eMode, FileChooser::OpenFile);
    QCOMPARE(request.strCaption, QStringLiteral("Open a log file"));
    // The chooser opens in the project folder, the one that the stored name is relative to.
    QCOMPARE(request.strDirectory, QDir(dir.path()).absolutePath());
    QCOMPARE(request.strFilter, QStringLiteral("Norvex log files (*.nvl)"));
    // Stored relative to the project directory.
    QCOMPARE(dialog.ui.lineEditFileName->text(), QStringLiteral("logs/run.nvl"));
}

// Rows for the states the Local level can be in. The loop gives three for each viewer; two more
// run for the log viewer only. The last column tells whether the table may be edited.
void TestViewerDialogs::typedRuleRoad_data()
{
    QTest::addColumn<bool>("logViewer");
    QTest::addColumn<QByteArray>("keys"); // of the item group, %1 the rule file
    QTest::addColumn<QString>("ruleFile"); // the Local rules in their own file ("" in the item group)
    QTest::addColumn<bool>("readOnlyFile");
    QTest::addColumn<bool>("editable");

    for (const bool bLog : {true, false}) {
        const char *pszKind = bLog ? "log viewer" : "trace viewer";
        // The row name also becomes the file name of the screenshot, so it has to be unique in
        // letters alone.
        QTest::addRow("%s, Local rules in the project file", pszKind)
            << bLog << QByteArray() << QString() << false << true;
        QTest::addRow("%s, Local rules in a rule file", pszKind)
            << bLog << QByteArray("Local-Highlighter-File=%1\n") << "local.nvh" << false << true;
        QTest::addRow("%s, Local read-only", pszKind)
            << bLog << QByteArray("ReadFileLocal=true\n") << QString() << false << false;
    }
    // The rule is still in the item's group here, but a level set to None takes no save, so the
    // table must not be edited.
    QTest::newRow("log viewer, Local None")
        << true << QByteArray("NoneFileLocal=true\n") << QString() << false << false;
    // No flag forbids the save here; the file's missing write permission alone has to lock the
    // table.
    QTest::newRow("log viewer, Local rule file without write permission")
        << true << QByteArray("Local-Highlighter-File=%1\n") << "local.nvh" << true << false;
}

// A user opens the item's dialog, adds a Local rule, types ALIVE and presses Ok:
// what was typed stays in the table and reaches the stores the Parts name and
// the highlighter of the next connect. Where the Local store takes no save the
// table lets nothing be typed, and the stores stay as they were.
void TestViewerDialogs::typedRuleRoad()
{
    QFETCH(bool, logViewer);
    QFETCH(QByteArray, keys);
    QFETCH(QString, ruleFile);
    QFETCH(bool, readOnlyFile);
    QFETCH(bool, editable);

    const QString strGlobal = m_pAppDir->filePath(QStringLiteral("global.nvh"));
    // The Global file outlives each row, and a rule saved by an earlier one would show up as an
    // extra line in this table.
    QFile::remove(strGlobal);
    // A folder apart from the project's, so the rule file is reached by its full path.
    QTemporaryDir rulesDir;
    const QString strRuleFile = ruleFile.isEmpty() ? QString() : rulesDir.filePath(ruleFile);
    const QByteArray baName = logViewer ? "LogViewer1" : "TraceViewer1";
    // The text ends inside the viewer's own group, so what is appended later lands there. For a
    // log viewer with its rules in the project that is "[LogViewer1]" followed by
    // "Expression1=ERROR".
    QByteArray baIni = "[Project]\nProjectName=Rules\n[ConfigItem1]\nItemType="
        + QByteArray(logViewer ? "LogViewerObject" : "TraceViewerObject") + "\nTitle=Viewer\nItemName=" + baName + "\n["
        + baName + "]\n" + QString::fromUtf8(keys).replace(QStringLiteral("%1"), strRuleFile).toUtf8();
    if (strRuleFile.isEmpty()) {
        baIni += "Expression1=ERROR\n";
    } else {
        // With a rule file the same rule goes there instead, in the group SyntaxHighlighter-Local.
        QFile rules(strRuleFile);
        QVERIFY(rules.open(QIODevice::WriteOnly));
        rules.write("[SyntaxHighlighter-Local]\nExpression1=ERROR\n");
        rules.close();
        // The permission goes only after the content is written and the file is closed.
        if (readOnlyFile)
            QVERIFY(rules.setPermissions(QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    }
    // The bytes are read before the project is opened, so the comparison at the end covers the
    // load as well as the save. The lambda is called on the spot, which lets the value be const.
    const QByteArray baRulesBefore = strRuleFile.isEmpty() ? QByteArray() : [&strRuleFile] {
        QFile file(strRuleFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    ViewerProject fixture(baIni);
    auto *pItem = qobject_cast<ConfigItemViewer *>(fixture.item(QStringLiteral("Viewer")));
    QVERIFY(pItem);
    pItem->slotConfigure();
    auto *pDialog = qobject_cast<ConfigureViewerDialog *>(pItem->itemDialog());
    QVERIFY(pDialog);
    QVERIFY(pDialog->isVisible());
    auto *pTabs = pDialog->findChild<QTabWidget *>(QStringLiteral("tabWidgetSyntaxHighlighting"));
    QVERIFY(pTabs);
    QCOMPARE(pTabs->count(), 1);
    QVERIFY(!pDialog->ruleFileWidget()->isVisible());

    // The user turns to the SyntaxHighlighter page.
    QWidget *pPage = pDialog->findChild<QWidget *>(QStringLiteral("tabSyntaxHighlighter"));
    QVERIFY(pPage);
    // A widget on a tab page that is not in front is not visible. The loop asks each tab widget
    // whether it holds the page, and those that do not answer -1 and are passed over.
    for (QTabWidget *pOuter : pDialog->findChildren<QTabWidget *>()) {
        if (pOuter->indexOf(pPage) >= 0)
            pOuter->setCurrentWidget(pPage);
    }
    SyntaxHighlighterRuleTableBase *pRules = pDialog->ruleTable();
    QVERIFY(pRules->isVisible());
    QTableWidget *pTable = pRules->table();
    // Each row starts with the one ERROR rule, whether or not the Local level can be edited.
    QCOMPARE(pTable->rowCount(), 1);
    // The user's road: the add button, then typing into the new row's text cell.
    auto *pAdd = pRules->findChild<QPushButton *>(QStringLiteral("pushButtonAddLocalRule"));
    QVERIFY(pAdd && pAdd->isVisible());
    QCOMPARE(pAdd->isEnabled(), editable);
    // A disabled button ignores the click. The last row is then still the ERROR rule in row 0, and
    // the double click below tries to edit that one; otherwise it is the new rule in row 1.
    QTest::mouseClick(pAdd, Qt::LeftButton);
    const int iRow = pTable->rowCount() - 1;
    // The rectangle is in the coordinates of the viewport, so the mouse events have to go to the
    // viewport and not to the table.
    const QRect rectCell = pTable->visualItemRect(pTable->item(iRow, 0));
    QTest::mouseClick(pTable->viewport(), Qt::LeftButton, Qt::NoModifier, rectCell.center());
    QTest::mouseDClick(pTable->viewport(), Qt::LeftButton, Qt::NoModifier, rectCell.center());
    // The cell editor is a child of the viewport while it is open. Where editing is locked none
    // appears, the pointer is null and the row goes on as not typed.
    auto *pEditor = pTable->viewport()->findChild<QLineEdit *>();
    const bool bTyped = pEditor && pEditor->isVisible();
    QCOMPARE(bTyped, editable);
    if (bTyped) {
        QTest::keyClicks(pEditor, QStringLiteral("ALIVE"));
        // Return closes the editor and commits the text. Without it Ok would be pressed with the
        // cell still being edited.
        QTest::keyClick(pEditor, Qt::Key_Return);
        // The editor hands its text to the cell on the next pass of the event loop.
        NORVEX_TRY_COMPARE(pTable->item(iRow, 0)->text(), QStringLiteral("ALIVE"));
    }
    const QStringList lExpected = bTyped ? QStringList{"ERROR", "ALIVE"} : QStringList{"ERROR"};
    // Each run of other characters becomes one hyphen: "log viewer, Local read-only" gives
    // log-viewer-Local-read-only.png.
    QString strShot = QString::fromLatin1(QTest::currentDataTag());
    strShot.replace(QRegularExpression(QStringLiteral("[^A-Za-z]+")), QStringLiteral("-"));
    QVERIFY(pDialog->grab().save(screenshotFile(strShot + QStringLiteral(".png"))));
    // click() runs the Ok handler before it returns. The dialog is only hidden by it, and its
    // table is still used below.
    pDialog->findChild<QPushButton *>(QStringLiteral("pushButtonOk"))->click();
    QVERIFY(!pDialog->isVisible());

    // Reduces rules to their texts, so the table and the highlighter can be compared with the same
    // list.
    const auto expressions = [](const HighlightRuleList &lRules) {
        QStringList l;
        for (const HighlightRule &rule : lRules)
            l.append(rule.m_strExpression);
        return l;
    };
    // The table, read back from the stores.
    QCOMPARE(expressions(pRules->rules()), lExpected);
    // The Local store: the item group of the project (on disk once the project is
    // saved) or the rule file, which a read-only level leaves as it was.
    MsgBoxAnswers boxes;
    // Writes the project to its file. Rules kept in the item's group are on disk only after this,
    // so it must come before the reading below.
    const bool bStored = fixture.project()->store();
    QVERIFY2(bStored, qPrintable(boxes.boxes().value(0).strText));
    const QString strLocalFile = strRuleFile.isEmpty() ? fixture.file() : strRuleFile;
    const QString strLocalGroup =
        strRuleFile.isEmpty() ? QString::fromLatin1(baName) : QStringLiteral("SyntaxHighlighter-Local");
    // Opened only after the save, so it reads the result. In a row without typing Expression2 is
    // missing and reads as an empty string.
    QSettings onDisk(strLocalFile, QSettings::IniFormat);
    onDisk.beginGroup(strLocalGroup);
    QCOMPARE(onDisk.value(QStringLiteral("Expression1")).toString(), QStringLiteral("ERROR"));
    QCOMPARE(onDisk.value(QStringLiteral("Expression2")).toString(), bTyped ? QStringLiteral("ALIVE") : QString());
    // Compared byte for byte, as even a rewrite with the same rules would change a store that
    // takes no save.
    if (!bTyped && !strRuleFile.isEmpty()) {
        QFile file(strRuleFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), baRulesBefore);
    }
    // The Global level in Synch (no flag stored) takes the whole table too.
    QCOMPARE(iniValue(strGlobal, "SyntaxHighlighter-Global", "Expression2").toString(),
             bTyped ? QStringLiteral("ALIVE") : QString());

    // The highlighter of the next connect applies what the table shows.
    fixture.connect();
    auto *pWindow = qobject_cast<ChildWindowTextViewer *>(pItem->getChildWindow());
    QVERIFY(pWindow);
    QVERIFY(pWindow->syntaxHighlighter());
    QCOMPARE(expressions(pWindow->syntaxHighlighter()->rules()), lExpected);
    fixture.disconnect();
}

QTEST_MAIN(TestViewerDialogs)
#include "tst_viewerdialogs.moc"
