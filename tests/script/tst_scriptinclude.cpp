// The include preprocessor, the intermediate file and the error reports with their
// positions mapped back to the source files.

#include "scriptfixture.h"

#include "common/tracecapture.h"

#include <QTest>

namespace {

using FileMap = QMap<QString, QString>;

// "<file>:<line>:<text>" per map entry, files relative to the project directory.
QStringList mapEntries(const ScriptFixture &fixture)
{
    // Turns the line map into strings that a table row can spell out and QCOMPARE can print.
    QStringList l;
    const QString strPrefix = fixture.dir() + QLatin1Char('/');
    for (const ScriptLine &line : fixture.script().scriptLines()) {
        QString strFile = line.m_strFile;
        // The prefix ends with the slash, so a file of the project directory is left with a bare
        // relative name such as sub/c.js. A path from anywhere else stays whole and makes the
        // comparison fail visibly.
        if (strFile.startsWith(strPrefix))
            strFile = strFile.mid(strPrefix.size());
        // The script text is filled in last, so a percent sign with a digit in a script line is
        // not taken for a place marker.
        l.append(QStringLiteral("%1:%2:%3").arg(strFile).arg(line.m_iLine).arg(line.m_strText));
    }
    return l;
}

// A program whose last line (number iLines) throws.
QString throwingProgram(int iLines)
{
    // Puts iLines - 1 line ends before the statement: for 12, eleven empty lines and the throw on
    // the twelfth. iLines must be at least 1.
    return QString(iLines - 1, QLatin1Char('\n')) + QStringLiteral("throw new Error('boom');");
}

QList<ScriptLine> lineMap(int iEntries)
{
    QList<ScriptLine> l;
    for (int i = 1; i <= iEntries; ++i)
        l.append(ScriptLine{nullptr, QStringLiteral("file%1.js").arg(i), 100 + i, QString()});
    return l;
}

} // namespace

// Table-driven tests, where each run builds its own ScriptFixture, so files, traces and error
// reports of one row do not reach the next.
class TestScriptInclude : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test does not run a slot ending in _data as a test of its own: it calls it to fill the
    // table for the slot of the same name, which then runs once per row.
    void resolve_data();
    void resolve();
    void logNamesTheInclude_data();
    void logNamesTheInclude();
    void intermediateFile_data();
    void intermediateFile();
    void intermediateFileNotAskedFor();
    void errorsNameTheSourceFile_data();
    void errorsNameTheSourceFile();
    void reportedPosition_data();
    void reportedPosition();
    void noErrorNoReport();
    void definitionPosition_data();
    void definitionPosition();
};

void TestScriptInclude::resolve_data()
{
    // Keys are paths relative to the project directory, values the file contents. The map column
    // has the form given by mapEntries(), and %DIR% in the traces stands for the project
    // directory.
    QTest::addColumn<FileMap>("files");
    QTest::addColumn<QStringList>("map");
    QTest::addColumn<QStringList>("traces");
    QTest::newRow("directive replaced by the file, text after the closing quote ignored")
        << FileMap{{"main.js", "a();\n  #include \"lib.js\" // helpers\nb();\n"},
                   {"lib.js", "function a() {}\nfunction b() {}\n"}}
        << QStringList{"main.js:1:a();", "lib.js:1:function a() {}", "lib.js:2:function b() {}", "main.js:3:b();"}
        << QStringList();
    QTest::newRow("a file included twice appears once")
        << FileMap{{"main.js", "#include \"x.js\"\n#include \"y.js\"\n"},
                   {"x.js", "var x = 1;\n#include \"common.js\"\n"},
                   {"y.js", "#include \"common.js\"\nvar y = 2;\n"},
                   {"common.js", "var c = 3;\n"}}
        << QStringList{"x.js:1:var x = 1;", "common.js:1:var c = 3;", "y.js:2:var y = 2;"} << QStringList();
    QTest::newRow("missing file: directive commented out, numbering kept, traced")
        << FileMap{{"main.js", "a();\n#include \"gone.js\"\nb();\n"}}
        << QStringList{"main.js:1:a();", "main.js:2://#include \"gone.js\"", "main.js:3:b();"}
        << QStringList{"In file %DIR%/main.js, not found include file gone.js"};
    // The script file does not count as included at the start, so its first directive inserts it
    // once. The same directive inside the inserted copy then adds nothing, which ends the
    // recursion.
    QTest::newRow("a script including itself gets its text once more")
        << FileMap{{"main.js", "var m = 1;\n#include \"main.js\"\n"}}
        << QStringList{"main.js:1:var m = 1;", "main.js:1:var m = 1;"} << QStringList();
    // b.js exists in both places and the project's copy wins; c.js exists only beside sub/a.js and
    // is found there.
    QTest::newRow("project directory first, then next to the including file")
        << FileMap{{"main.js", "#include \"sub/a.js\"\n"},
                   {"sub/a.js", "#include \"b.js\"\n#include \"c.js\"\n"},
                   {"b.js", "var where = 'project';\n"},
                   {"sub/b.js", "var where = 'sub';\n"},
                   {"sub/c.js", "var c = 'sub';\n"}}
        << QStringList{"b.js:1:var where = 'project';", "sub/c.js:1:var c = 'sub';"} << QStringList();
    // Writing sub/x.js makes sub a directory: it exists, but cannot be opened as a file. The
    // second directive leaves no entry, so the failed include counts as included already.
    QTest::newRow("an include that cannot be read is marked")
        << FileMap{{"main.js", "#include \"sub\"\n#include \"sub\"\n"}, {"sub/x.js", ""}}
        << QStringList{"main.js:1:// Error on open include file: #include \"sub\""} << QStringList();
    QTest::newRow("an empty file gives one empty line")
        << FileMap{{"main.js", "#include \"empty.js\"\nvar z = 1;\n"}, {"empty.js", ""}}
        << QStringList{"empty.js:1:", "main.js:2:var z = 1;"} << QStringList();
    // In the first line something other than blanks precedes the directive, in the second the
    // quotes are missing; both stay as plain text and lib.js is not inserted.
    QTest::newRow("no quote, no directive")
        << FileMap{{"main.js", "// #include \"lib.js\"\n#include lib.js\n"}, {"lib.js", "x\n"}}
        << QStringList{"main.js:1:// #include \"lib.js\"", "main.js:2:#include lib.js"} << QStringList();
}

void TestScriptInclude::resolve()
{
    QFETCH(FileMap, files);
    QFETCH(QStringList, map);
    QFETCH(QStringList, traces);
    ScriptFixture fixture;
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        QVERIFY(fixture.write(it.value(), it.key()));
    // The result is not checked, because only the resolved text matters here: the row with the
    // missing file, for one, calls a() without defining it.
    fixture.load();
    QCOMPARE(mapEntries(fixture), map);
    QString strText;
    // Takes everything after the second colon, further colons included, so "main.js:1:a();" gives
    // "a();". The script text must be exactly these lines, each closed by a line end.
    for (const QString &strEntry : std::as_const(map))
        strText += strEntry.section(QLatin1Char(':'), 2) + QLatin1Char('\n');
    QCOMPARE(fixture.script().scriptText(), strText);
    // The directory is known only once the fixture exists, so the table cannot contain it.
    traces.replaceInStrings(QStringLiteral("%DIR%"), fixture.dir());
    QCOMPARE(fixture.traces(), traces);
}

void TestScriptInclude::logNamesTheInclude_data()
{
    QTest::addColumn<FileMap>("files");
    QTest::addColumn<QString>("logged"); // %DIR% is the project directory

    QTest::newRow("a missing include, with the file and line of its directive")
        << FileMap{{"main.js", "a();\n#include \"lib.js\"\n"}, {"lib.js", "b();\n#include \"gone.js\"\n"}}
        << "scriptIncludeFiles: include found, but file not! In file %DIR%/lib.js, line 2, include file gone.js: "
           "not found in %DIR%, as given, nor beside the including file";
    // The expected text stops before the reason, whose wording depends on the operating system.
    QTest::newRow("an include that cannot be read, with the reason")
        << FileMap{{"main.js", "#include \"sub\"\n"}, {"sub/x.js", ""}}
        << "scriptIncludeFiles: error on open include file: In file %DIR%/main.js, line 1, include file sub "
           "(%DIR%/sub): ";
    QTest::newRow("a loop back to a file already included")
        << FileMap{{"main.js", "#include \"a.js\"\n"}, {"a.js", "#include \"b.js\"\n"}, {"b.js", "#include \"a.js\"\n"}}
        << "scriptIncludeFiles: In file %DIR%/b.js, line 1, include file a.js (%DIR%/a.js) is included already: "
           "the directive is left out";
    // Unlike the loop above, this one inserts main.js a second time. Its copy asks for a.js again,
    // which is included already, so the loop stops there.
    QTest::newRow("a loop back to the script file")
        << FileMap{{"main.js", "#include \"a.js\"\n"}, {"a.js", "#include \"main.js\"\n"}}
        << "scriptIncludeFiles: In file %DIR%/a.js, line 1, include file main.js is the script file itself: its "
           "text is inserted once more";
}

void TestScriptInclude::logNamesTheInclude()
{
    QFETCH(FileMap, files);
    QFETCH(QString, logged);
    ScriptFixture fixture;
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        QVERIFY(fixture.write(it.value(), it.key()));
    // Has to exist before load(), since the lines to be checked are logged while loading.
    TraceCapture trace;
    fixture.load();
    logged.replace(QStringLiteral("%DIR%"), fixture.dir());
    // Exactly one match is wanted, so a message logged twice fails as well. On failure the other
    // lines of the include step are printed.
    QVERIFY2(trace.linesContaining(logged).size() == 1,
             qPrintable(trace.linesContaining(QStringLiteral("scriptIncludeFiles:")).join(QLatin1Char('\n'))));
}

void TestScriptInclude::intermediateFile_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("file");
    QTest::newRow("title names the file") << "Sim1" << "Sim1-resolvedIncludes.js";
    QTest::newRow("a title cannot leave the project directory") << "../escape" << ".._escape-resolvedIncludes.js";
    QTest::newRow("nor enter a subdirectory") << "sub/x" << "sub_x-resolvedIncludes.js";
}

void TestScriptInclude::intermediateFile()
{
    QFETCH(QString, title);
    QFETCH(QString, file);
    ScriptFixture fixture({{"Title", title}, {"WriteIntermediateFiles", true}});
    // The expected file content, with the directive resolved. The characters outside ASCII take
    // several bytes in UTF-8, so another encoding would change the bytes compared below.
    const QString strText = QStringLiteral("var s = 'Grüße €';\nvar t = 2;\n");
    QVERIFY(fixture.write(QStringLiteral("#include \"lib.js\"\nvar t = 2;\n")));
    QVERIFY(fixture.write(QStringLiteral("var s = 'Grüße €';\n"), QStringLiteral("lib.js")));
    // A longer file from an earlier run is replaced, not overwritten in part.
    QVERIFY(writeTextFile(fixture.path(file), QString(500, QLatin1Char('x'))));
    TraceCapture trace;
    QVERIFY(fixture.load());
    QFile written(fixture.path(file));
    // Opened without the text flag, so line ends are compared as they were written.
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), strText.toUtf8());
    QVERIFY(trace.contains(QStringLiteral("scriptIncludeFiles: try to write file: ") + fixture.path(file)));
    // This is the parent of the project directory, where the title "../escape" would lead if it
    // were used as a path unchanged.
    QVERIFY(!QFileInfo::exists(QFileInfo(fixture.dir()).absolutePath() + QStringLiteral("/escape-resolvedIncludes.js")));
    // The name .._escape-resolvedIncludes.js starts with a dot and is hidden on Unix, so without
    // QDir::Hidden that row would find no file.
    QCOMPARE(QDir(fixture.dir()).entryList({QStringLiteral("*resolvedIncludes.js")}, QDir::Files | QDir::Hidden),
             QStringList{file});
}

void TestScriptInclude::intermediateFileNotAskedFor()
{
    ScriptFixture fixture({{"Title", "Sim1"}});
    QVERIFY(fixture.load(QStringLiteral("var a = 1;\n")));
    QVERIFY(QDir(fixture.dir()).entryList({QStringLiteral("*resolvedIncludes.js")}).isEmpty());
}

void TestScriptInclude::errorsNameTheSourceFile_data()
{
    QTest::addColumn<QString>("lib");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<QStringList>("positions");
    QTest::newRow("error in an included function called from the main file")
        << "var one = 1;\n\nfunction fail() {\n  throw new Error('in lib');\n}\n" << true
        << QStringList{"fail@%DIR%/lib.js:4", "start@%DIR%/main.js:4"};
    // A program that does not parse has no function running, so nothing stands before the @.
    QTest::newRow("syntax error in an included file") << "var one = 1;\nvar bad = ;\n" << false
                                                      << QStringList{"@%DIR%/lib.js:2"};
    QTest::newRow("error in the top-level code of an included file")
        << "var one = 1;\nundefinedName.x = 2;\n" << false << QStringList{"%entry@%DIR%/lib.js:2"};
}

void TestScriptInclude::errorsNameTheSourceFile()
{
    QFETCH(QString, lib);
    QFETCH(bool, loads);
    QFETCH(QStringList, positions);
    ScriptFixture fixture;
    QVERIFY(fixture.write(lib, QStringLiteral("lib.js")));
    QVERIFY(fixture.write(lines({"var a = 0;", "#include \"lib.js\"", "function start() {", "  fail();", "}"})));
    QCOMPARE(fixture.load(), loads);
    // If loading fails, the report already comes from load(); otherwise the error arises only when
    // start() calls fail().
    if (loads)
        fixture.script().startSimulation();
    QCOMPARE(fixture.errorReports().size(), 1);
    const QString strReport = fixture.errorReports().first();
    positions.replaceInStrings(QStringLiteral("%DIR%"), fixture.dir());
    // The first two lines of a report are an empty one and the error message; the call positions
    // follow.
    QCOMPARE(strReport.split(QLatin1Char('\n')).mid(2), positions);
    const Message m = spiedMessage(fixture.commands(), 0);
    QCOMPARE(m.m_strSource, QStringLiteral("SimObject1"));
    QCOMPARE(m.m_strMetadata, QStringLiteral("trace, donotcut"));
}

void TestScriptInclude::reportedPosition_data()
{
    QTest::addColumn<int>("errorLine");
    QTest::addColumn<int>("mapSize");
    QTest::addColumn<QString>("position");
    QTest::newRow("line 12 of a map of 20: entry 11") << 12 << 20 << "@file12.js:112";
    QTest::newRow("past the end: the last entry") << 12 << 5 << "@file5.js:105";
    QTest::newRow("line 0: unchanged, nothing read outside the map") << 0 << 5 << "@file:///x.js:0";
    QTest::newRow("empty map: unchanged") << 12 << 0 << "@file:///x.js:12";
}

void TestScriptInclude::reportedPosition()
{
    QFETCH(int, errorLine);
    QFETCH(int, mapSize);
    ScriptFixture fixture;
    QVERIFY(fixture.load(QStringLiteral("\n")));
    // The engine counts lines from the number it is given.
    const int iFirstLine = errorLine < 1 ? errorLine : 1;
    const QJSValue error = fixture.script().engine()->evaluate(throwingProgram(errorLine < 1 ? 1 : errorLine),
                                                               QStringLiteral("/x.js"), iFirstLine);
    QVERIFY(error.isError());
    QVERIFY(fixture.script().reportError(error, lineMap(mapSize)));
    QCOMPARE(fixture.errorReports().size(), 1);
    QVERIFY(fixture.errorReports().first().startsWith(QStringLiteral("\nError: boom\n%entry")));
    // Compares with the position column of the current row. The check before it makes sure that
    // the part cut off is the expected one.
    QTEST(fixture.errorReports().first().mid(QStringLiteral("\nError: boom\n%entry").size()), "position");
}

void TestScriptInclude::noErrorNoReport()
{
    ScriptFixture fixture;
    // Called before load(), with an empty map. The calls after it cover a loaded script and a
    // plain number, which is a result but no error.
    QVERIFY(!fixture.script().reportError(QJSValue(QJSValue::UndefinedValue), {}));
    QVERIFY(fixture.load(QStringLiteral("\n")));
    QVERIFY(!fixture.script().reportError(QJSValue(3), lineMap(2)));
    QVERIFY(!fixture.script().reportError(QJSValue(QJSValue::UndefinedValue), lineMap(2)));
    QVERIFY(fixture.commands().isEmpty());
}

void TestScriptInclude::definitionPosition_data()
{
    // The lines of main.js and lib.js, where main.js includes lib.js at its first line.
    QTest::addColumn<QString>("strMain");
    // A null string means that no lib.js is written.
    QTest::addColumn<QString>("strLib");
    QTest::addColumn<QString>("strName");
    // "" for none.
    QTest::addColumn<QString>("strWhere");
    QTest::newRow("a declaration in the script file") << "function go() {}\n" << QString() << "go" << "main.js:1";
    QTest::newRow("a declaration in the included file")
        << "#include \"lib.js\"\nvar x = 1;\n" << "\n\nfunction go(a, b) {\n}\n" << "go" << "lib.js:3";
    // The declaration from lib.js comes second in the combined text and, as in JavaScript itself,
    // replaces the first. Its odd spacing must not hide it.
    QTest::newRow("the later of two declarations")
        << "function go() {}\n#include \"lib.js\"\n" << "function  go (){}\n" << "go" << "lib.js:1";
    QTest::newRow("a generator") << "function* go() {}\n" << QString() << "go" << "main.js:1";
    QTest::newRow("an assigned function") << "var x;\nvar go = function (t, s, p, m) {};\n" << QString() << "go"
                                          << "main.js:2";
    QTest::newRow("an assigned arrow function") << "let go = (a) => a;\n" << QString() << "go" << "main.js:1";
    QTest::newRow("an arrow function of one parameter") << "const go = a => a;\n" << QString() << "go" << "main.js:1";
    QTest::newRow("a property") << "var o = {\n  go: function () {}\n};\n" << QString() << "go" << "main.js:2";
    // The name has to match as a whole identifier: here go is the start of gone and go_on and the
    // end of ago.
    QTest::newRow("a longer name is another function")
        << "function gone() {}\nfunction ago() {}\nvar go_on = function () {};\n" << QString() << "go" << QString();
    QTest::newRow("a call is no definition") << "go();\nso.setCallback('go', 'go');\no.go = 1;\n" << QString() << "go"
                                             << QString();
    // The parenthesis after the equals sign looks like a parameter list, but no arrow follows it.
    QTest::newRow("a value assigned is no function") << "var go = 3;\ngo = (1 + 2);\n" << QString() << "go"
                                                     << QString();
    // Used unescaped in a pattern, $ would mean the end of the line and the name would not be
    // found.
    QTest::newRow("a name with a regular expression's characters")
        << "function $go() {}\n" << QString() << "$go" << "main.js:1";
    // The engine gives the name %entry to top-level code, as in the reports above.
    QTest::newRow("evaluated code names no function") << "function go() {}\n" << QString() << "%entry" << QString();
}

void TestScriptInclude::definitionPosition()
{
    QFETCH(QString, strMain);
    QFETCH(QString, strLib);
    QFETCH(QString, strName);
    QFETCH(QString, strWhere);
    ScriptFixture fixture;
    if (!strLib.isNull())
        QVERIFY(fixture.write(strLib, QStringLiteral("lib.js")));
    QVERIFY(fixture.write(strMain));
    QList<ScriptLine> lLines;
    // Only the includes are resolved and nothing is run, so rows like the one that calls an
    // undefined go() can be used.
    scriptIncludeFiles(&fixture.script(), fixture.dir(), fixture.path(QStringLiteral("main.js")), lLines);
    const QString strFound = scriptDefinitionPosition(lLines, strName);
    QCOMPARE(strFound, strWhere.isEmpty() ? QString() : fixture.dir() + QLatin1Char('/') + strWhere);
}

// The class with Q_OBJECT is defined in this source file, not in a header, so the generated moc
// code has to be included after it.
QTEST_MAIN(TestScriptInclude)
#include "tst_scriptinclude.moc"
