// The base of the item configure dialogs: files from templates, the external
// editor, file and help URLs.

#include "configview/configuredialog.h"
#include "configview/helppage.h"

#include "common/msgboxanswers.h"
#include "common/recordingprogram.h"
#include "common/tempappdir.h"
#include "common/tracecapture.h"
#include "common/urlrecorder.h"
#include "core/globals.h"
#include "core/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Gives the base dialog a concrete setTitle, which stores the text that getTitle returns and shows
// it as the window title.
class TestDialog : public ConfigureDialog
{
public:
    using ConfigureDialog::ConfigureDialog;
    void setTitle(QString strTitle) override
    {
        m_strTitle = strTitle;
        setWindowTitle(strTitle);
    }
};

// A dialog with one field kept in "Value" of its group.
class FieldDialog : public TestDialog
{
public:
    FieldDialog(const QString &strSettingsFile)
        : TestDialog(strSettingsFile, QStringLiteral("ConfigItem1"), nullptr)
        , m_pField(new QLineEdit(this))
    {
        // Called after the field exists, because it writes into it. During this constructor the
        // call reaches the version of this class, which the base constructor could not do.
        readSettings();
    }
    void readSettings() override
    {
        // Replaces whatever was typed with the stored value, or with an empty text if the key is
        // missing. The closing test relies on this to see edits discarded.
        m_pField->setText(Settings(m_strSettingsFile, QSettings::IniFormat)
                              .value(m_strSettingsKey + QStringLiteral("/Value"))
                              .toString());
    }
    void writeSettings(QString, QString) override
    {
        // The temporary Settings ends with the statement, so a later reader opens the file after
        // this writer is gone. Both arguments are ignored.
        Settings(m_strSettingsFile, QSettings::IniFormat)
            .setValue(m_strSettingsKey + QStringLiteral("/Value"), m_pField->text());
    }
    // Does what an Ok button would: the edits are applied while the dialog is still open, then it
    // closes with the result Accepted.
    void ok()
    {
        applySettings();
        accept();
    }

    QLineEdit *m_pField;
};

// A file that cannot be opened gives a marker text, so a failed comparison does not mistake it for
// an empty file.
QByteArray fileContent(const QString &strFile)
{
    QFile file(strFile);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Old content is cut off, and a short write counts as failure. QFile makes no directories, so the
// parent must exist. The file is closed on return, before the caller goes on.
bool writeFile(const QString &strFile, const QByteArray &baContent)
{
    QFile file(strFile);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(baContent) == baContent.size();
}

} // namespace

// Slots ending in _data fill the table for the test of the same name, which then runs once per row
// and fetches its columns by name.
class TestConfigureDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void construction();
    void closing_data();
    void closing();
    void fileFromTemplate_data();
    void fileFromTemplate();
    void readOnlyTemplateGivesWritableFile();
    void editor_data();
    void editor();
    void editorWithoutName();
    void helpPage();
    void nothingOpensTheFile_data();
    void nothingOpensTheFile();
};

void TestConfigureDialog::construction()
{
    QTemporaryDir dir;
    // The directory "sub" is never created: the dialog must accept a settings path that does not
    // exist and derive the project directory from the path alone.
    const QString strFile = dir.filePath(QStringLiteral("sub/p.nvp"));
    TestDialog dialog(strFile, QStringLiteral("ConfigItem3"), nullptr);
    // Neither Rejected (0) nor Accepted (1), so a dialog that was never closed can be told from
    // both.
    QCOMPARE(dialog.result(), -1);
    // An independent window type, not Qt::Dialog, the usual one for a QDialog.
    QCOMPARE(dialog.windowType(), Qt::Window);
    QVERIFY(!dialog.parent());
    QCOMPARE(dialog.getSettingsFile(), strFile);
    QCOMPARE(dialog.getSettingsKey(), QStringLiteral("ConfigItem3"));
    // The constructor sets no title; it stays empty until setTitle is called.
    QCOMPARE(dialog.getTitle(), QString());
    QCOMPARE(dialog.getProjectDir().absolutePath(), QFileInfo(strFile).absolutePath());
    dialog.setTitle(QStringLiteral("Script1"));
    QCOMPARE(dialog.getTitle(), QStringLiteral("Script1"));
}

void TestConfigureDialog::closing_data()
{
    // The word in "how" picks the branch in closing(); "shown" is both the text left in the field
    // and the value that a later write stores.
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("shown");

    // Every way but Ok discards the edits: the field shows what is stored.
    QTest::newRow("Cancel") << "reject"
                            << "stored";
    QTest::newRow("the window's close button") << "close"
                                               << "stored";
    QTest::newRow("Escape") << "escape"
                            << "stored";
    QTest::newRow("Ok keeps and writes the edits") << "ok"
                                                   << "typed";
}

void TestConfigureDialog::closing()
{
    QFETCH(QString, how);
    QFETCH(QString, shown);

    QTemporaryDir dir;
    const QString strFile = dir.filePath(QStringLiteral("p.nvp"));
    // The stored value must be there before the dialog is built, since its constructor reads it.
    QVERIFY(writeFile(strFile, "[ConfigItem1]\nValue=stored\n"));
    FieldDialog dialog(strFile);
    dialog.show();
    // Escape and the close button need a dialog that is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.m_pField->setText(QStringLiteral("typed"));
    // In Qt, closing a visible QDialog and pressing Escape both end in reject(), so the first
    // three ways should behave alike. Any other word means Ok.
    if (how == QLatin1String("reject"))
        dialog.reject();
    else if (how == QLatin1String("close"))
        dialog.close();
    else if (how == QLatin1String("escape"))
        QTest::keyClick(&dialog, Qt::Key_Escape);
    else
        dialog.ok();
    QVERIFY(!dialog.isVisible());
    // Both outcomes are cast to int to match the type of result(). Closing the window counts as
    // Rejected.
    QCOMPARE(dialog.result(), int(how == QLatin1String("ok") ? QDialog::Accepted : QDialog::Rejected));
    QCOMPARE(dialog.m_pField->text(), shown);
    // What the dialog's next write (its Ok) stores of what it shows now.
    dialog.writeSettings(QString(), QString());
    // After a discarded edit this must be "stored" again: a dialog that is reopened and confirmed
    // must not write text that was cancelled earlier.
    QCOMPARE(Settings(strFile, QSettings::IniFormat).value(QStringLiteral("ConfigItem1/Value")).toString(), shown);
}

void TestConfigureDialog::fileFromTemplate_data()
{
    QTest::addColumn<QString>("existing");    // file present before the call ("" for none), relative
    QTest::addColumn<QString>("file");        // argument, relative to the project directory
    QTest::addColumn<QString>("otherSuffix");
    QTest::addColumn<bool>("templatePresent");
    QTest::addColumn<QString>("result");      // expected result, relative ("" for an empty result)
    QTest::addColumn<QByteArray>("content");  // expected content of the result
    QTest::addColumn<QString>("warning");     // expected warning text ("" for none)

    // Two different contents show whether the result was copied from the template or left as it
    // was.
    const QByteArray baTemplate("// template\n");
    const QByteArray baOwn("own\n");
    // The other suffix "zz" matches none of the names, which leaves only "js" to decide.
    QTest::newRow("new name without suffix gets it and the template")
        << QString() << "dir/new" << "zz" << true << "dir/new.js" << baTemplate << QString();
    QTest::newRow("existing file is returned unchanged")
        << "dir/new.js" << "dir/new" << "zz" << true << "dir/new.js" << baOwn << QString();
    // The suffix JS already counts as js, so the name does not become Main.JS.js.
    QTest::newRow("suffix is matched case-insensitively")
        << QString() << "dir/Main.JS" << "zz" << true << "dir/Main.JS" << baTemplate << QString();
    QTest::newRow("dot and suffix only keeps the name")
        << QString() << "dir/.js" << "zz" << true << "dir/.js" << baTemplate << QString();
    // "js" is found inside "json", so a.json keeps its name and still gets the template's content.
    QTest::newRow("suffix pattern is searched anywhere in the suffix")
        << QString() << "dir/a.json" << "zz" << true << "dir/a.json" << baTemplate << QString();
    // The suffix is added, not exchanged: a.txt becomes a.txt.js.
    QTest::newRow("another suffix gets the suffix appended")
        << QString() << "dir/a.txt" << "zz" << true << "dir/a.txt.js" << baTemplate << QString();
    // "ui" is the accepted second suffix here, so nothing is appended, yet the content still comes
    // from ScriptObject.js.
    QTest::newRow("second suffix is kept, content from the first suffix's template")
        << QString() << "dir/form.ui" << "ui" << true << "dir/form.ui" << baTemplate << QString();
    // The test creates only "dir", so the parent of this file is missing.
    QTest::newRow("missing directory warns and gives nothing")
        << QString() << "nodir/a.js" << "zz" << true << QString() << QByteArray() << "The path does not exists!";
    QTest::newRow("missing template warns and gives nothing")
        << QString() << "dir/new" << "zz" << false << QString() << QByteArray() << "could not be copied";
}

void TestConfigureDialog::fileFromTemplate()
{
    QFETCH(QString, existing);
    QFETCH(QString, file);
    QFETCH(QString, otherSuffix);
    QFETCH(bool, templatePresent);
    QFETCH(QString, result);
    QFETCH(QByteArray, content);
    QFETCH(QString, warning);

    TempAppDir appDir;
    QVERIFY(appDir.isValid());
    // The shipped template is replaced, or taken away.
    if (templatePresent)
        QVERIFY(writeFile(appDir.filePath(QStringLiteral("templates/ScriptObject.js")), "// template\n"));
    else
        QFile::remove(appDir.filePath(QStringLiteral("templates/ScriptObject.js")));
    QTemporaryDir projectDir;
    // The one directory the rows can use; the row with "nodir" depends on no other being made.
    QVERIFY(QDir(projectDir.path()).mkdir(QStringLiteral("dir")));
    if (!existing.isEmpty())
        QVERIFY(writeFile(projectDir.filePath(existing), "own\n"));

    TestDialog dialog(projectDir.filePath(QStringLiteral("p.nvp")), QStringLiteral("ConfigItem1"), nullptr);
    // Set up before the call, so that it catches a warning the call raises.
    MsgBoxAnswers answers;
    // The template is found by the last argument plus the first suffix: ScriptObject and js give
    // templates/ScriptObject.js.
    const QString strResult = dialog.createFileFromTemplate(projectDir.filePath(file), QStringLiteral("js"),
                                                            otherSuffix, QStringLiteral("ScriptObject"));
    if (result.isEmpty()) {
        QCOMPARE(strResult, QString());
        // A failed copy must not leave a new file behind.
        QVERIFY(!QFileInfo::exists(projectDir.filePath(QStringLiteral("dir/new.js"))));
    } else {
        // The result is an absolute path, including any suffix that was added.
        QCOMPARE(strResult, QFileInfo(projectDir.filePath(result)).absoluteFilePath());
        QCOMPARE(fileContent(strResult), content);
    }
    if (warning.isEmpty()) {
        QCOMPARE(answers.boxes().size(), 0);
    } else {
        QCOMPARE(answers.boxes().size(), 1);
        QCOMPARE(answers.boxes().first().eKind, MsgBox::Warning);
        // The title is "Configure" followed by the template's name.
        QCOMPARE(answers.boxes().first().strTitle, QStringLiteral("ConfigureScriptObject"));
        QVERIFY2(answers.boxes().first().strText.contains(warning), qPrintable(answers.boxes().first().strText));
    }
}

void TestConfigureDialog::readOnlyTemplateGivesWritableFile()
{
    TempAppDir appDir;
    QVERIFY(appDir.isValid());
    const QString strTemplate = appDir.filePath(QStringLiteral("templates/Form.ui"));
    QVERIFY(writeFile(strTemplate, "<ui/>\n"));
    // QFile::copy hands the permissions on to the copy, so without a further step the new file
    // would be read-only as well.
    QVERIFY(QFile::setPermissions(strTemplate, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    QTemporaryDir projectDir;
    TestDialog dialog(projectDir.filePath(QStringLiteral("p.nvp")), QStringLiteral("ConfigItem1"), nullptr);
    // "main" lacks the suffix, so the new file is main.ui. The second suffix "x" matches nothing.
    const QString strResult = dialog.createFileFromTemplate(projectDir.filePath(QStringLiteral("main")),
                                                            QStringLiteral("ui"), QStringLiteral("x"),
                                                            QStringLiteral("Form"));
    QCOMPARE(fileContent(strResult), QByteArray("<ui/>\n"));
    // Looks at the permission bit instead of trying to write, since a privileged user could open
    // the file even without it.
    QVERIFY(QFileInfo(strResult).permissions() & QFile::WriteOwner);
}

void TestConfigureDialog::editor_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("plain name") << "script.js";
    // If a shell read this name, it would run the touch command and leave a file called pwned,
    // which the test looks for.
    QTest::newRow("blanks and shell characters stay one argument") << "a b;$(touch pwned)'\".js";
    // Read as URL text, "#" and "?" would cut the path short and "%20" would turn into a blank.
    QTest::newRow("URL characters") << "x#1?y=%20.js";
}

void TestConfigureDialog::editor()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString strFile = dir.filePath(name);
    TestDialog dialog(dir.filePath(QStringLiteral("p.nvp")), QStringLiteral("ConfigItem1"), nullptr);
    // The editor setting is global and shared with the other tests, so its value is kept to be put
    // back.
    const QString strSavedEditor = g_strEditor;

    // With an external editor: started with the file as its one argument.
    RecordingProgram editor(dir.path(), QStringLiteral("editor"));
    QVERIFY(editor.isValid());
    g_strEditor = editor.program();
    UrlRecorder urls;
    dialog.openFileEditor(strFile);
    // The editor is a separate process, so its arguments can be read only after it has run.
    QVERIFY(editor.waitForRun());
    // One list entry equal to the whole path shows that the name was neither split nor changed.
    QCOMPARE(editor.lastArguments(), QStringList{strFile});
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("pwned"))));
    // A command run by a shell could leave its file in the current directory instead of the
    // project's, so both are searched.
    QVERIFY(!QFileInfo::exists(QDir::current().filePath(QStringLiteral("pwned"))));
    // With an external editor set, no URL may be opened as well.
    QVERIFY(urls.urls().isEmpty());

    // Without one: a file URL that names exactly that file.
    g_strEditor.clear();
    TraceCapture trace;
    dialog.openFileEditor(strFile);
    // Put back before the checks, because a failing QCOMPARE leaves the function at once.
    g_strEditor = strSavedEditor;
    QCOMPARE(urls.urls().size(), 1);
    QVERIFY(urls.urls().first().isLocalFile());
    // Turning the URL back into a path must give the same name, special characters included.
    QCOMPARE(urls.urls().first().toLocalFile(), strFile);
    QVERIFY(trace.contains(QStringLiteral("ConfigureDialog::openFileEditor: strUrl:")));
}

void TestConfigureDialog::editorWithoutName()
{
    UrlRecorder urls;
    TraceCapture trace;
    TestDialog dialog(QStringLiteral("p.nvp"), QStringLiteral("ConfigItem1"), nullptr);
    dialog.openFileEditor(QString());
    QVERIFY(urls.urls().isEmpty());
    QVERIFY(trace.contains(QStringLiteral("ConfigureDialog::openFileEditor: strFile is empty!")));
    // An empty name ends the call before the editor setting is even looked at, so the trace does
    // not mention it.
    QVERIFY(!trace.contains(QStringLiteral("g_strEditor")));
}

void TestConfigureDialog::helpPage()
{
    TempAppDir appDir;
    QVERIFY(appDir.isValid());
    UrlRecorder urls;
    TraceCapture trace;
    // The first argument is the prefix of the trace line, the second the page's file name below
    // doc/html in the application directory.
    openHelpPage(QStringLiteral("Thing::slotHelp:"), QStringLiteral("pageThing.html"));
    QCOMPARE(urls.urls().size(), 1);
    QCOMPARE(urls.urls().first().toLocalFile(), appDir.path() + QStringLiteral("/doc/html/pageThing.html"));
    // The path starts with a slash of its own, so the full text has three slashes after "file:".
    QCOMPARE(urls.urls().first().toString(), QStringLiteral("file://") + appDir.path()
                                                 + QStringLiteral("/doc/html/pageThing.html"));
    QVERIFY(trace.contains(QStringLiteral("Thing::slotHelp: file://")));
}

// Without a URL handler (none is set up on the test platform) and without a
// working editor the user is told which file to open by hand.
void TestConfigureDialog::nothingOpensTheFile_data()
{
    // An empty text in this column means that no editor is set; any other name is taken below the
    // application directory.
    QTest::addColumn<QString>("editor"); // "-": the help page, no editor involved
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("shown");

    QTest::newRow("help page") << "-" << "Help" << "doc/html/pageThing.html";
    QTest::newRow("file without an external editor") << "" << "Edit file" << "notes.txt";
    // No program of this name exists there, so the start fails and must lead to the same warning
    // as having no editor.
    QTest::newRow("external editor that does not start") << "missing-editor" << "Edit file" << "notes.txt";
}

void TestConfigureDialog::nothingOpensTheFile()
{
    QFETCH(QString, editor);
    QFETCH(QString, title);
    QFETCH(QString, shown);

    TempAppDir appDir;
    QVERIFY(appDir.isValid());
    const QString strSavedEditor = g_strEditor;
    // Only message boxes are recorded here and no URL recorder is set up, so opening a URL really
    // fails.
    MsgBoxAnswers answers;
    if (editor == QLatin1String("-")) {
        openHelpPage(QStringLiteral("Thing::slotHelp:"), QStringLiteral("pageThing.html"));
    } else {
        g_strEditor = editor.isEmpty() ? QString() : appDir.path() + QLatin1Char('/') + editor;
        TestDialog dialog(appDir.path() + QStringLiteral("/p.nvp"), QStringLiteral("ConfigItem1"), nullptr);
        dialog.openFileEditor(appDir.path() + QStringLiteral("/notes.txt"));
        // Restored before the checks below, which may leave the function early.
        g_strEditor = strSavedEditor;
    }
    QCOMPARE(answers.boxes().size(), 1);
    QCOMPARE(answers.boxes().first().eKind, MsgBox::Warning);
    QCOMPARE(answers.boxes().first().strTitle, title);
    // The path must stand alone on the last line of the message; the text before it is not fixed
    // by this test.
    QVERIFY2(answers.boxes().first().strText.endsWith(QLatin1Char('\n') + appDir.path() + QLatin1Char('/') + shown),
             qPrintable(answers.boxes().first().strText));
}

QTEST_MAIN(TestConfigureDialog)
#include "tst_configuredialog.moc"
