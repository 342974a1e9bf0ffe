// The script functions on files and programs, driven from scripts with real files
// and real programs.

#include "common/deadline.h"
#include "common/testfiles.h"

#include "scriptfixture.h"

#include <QDir>
#include <QTest>

namespace {

QString readAll(const QString &strPath)
{
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The descriptors this process holds open.
// The error report texts without their positions.
bool reportsContain(const ScriptFixture &fixture, const QString &strText)
{
    for (const QString &strReport : fixture.errorReports()) {
        if (strReport.contains(strText))
            return true;
    }
    return false;
}

} // namespace

class TestScriptFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fileFunctions_data();
    void fileFunctions();
    void handlesStayWhenOthersClose();
    void invalidFileHandles();

    void processHandles();
    void processExecute_data();
    void processExecute();
    void processWorkingDirectory();
    void processStart_data();
    void processStart();
    void detachedChildSurvivesClose();
    void failedStartsLeaveNoDescriptor_data();
    void failedStartsLeaveNoDescriptor();
};

void TestScriptFiles::fileFunctions_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("after");

    // f is the file's path; the code's last expression is the result.
    // A failed open gives null, never a number a script could take for a handle.
    QTest::newRow("modes are case-sensitive")
        << "x"
        << "[so.fileOpen(f, 'R'), so.fileOpen(f, 'rW')].map(function (h) { return h === null; }).join()"
        << "true,true"
        << "x";
    QTest::newRow("unknown mode texts give null")
        << "x"
        << "['', 'a', 'r+', 'wr', ' r'].map(function (m) { return so.fileOpen(f, m) === null; }).join()"
        << "true,true,true,true,true"
        << "x";
    QTest::newRow("read mode gives null on a missing file") << QString() << "so.fileOpen(f, 'r') === null"
                                                            << "true" << QString();
    QTest::newRow("a directory gives null in every mode")
        << QString()
        << "var d = so.projectDir(); [so.fileOpen(d, 'r'), so.fileOpen(d, 'rw'), so.fileOpen(d, 'w'), so.fileOpen(d)]"
           ".map(function (h) { return h === null; }).join()"
        << "true,true,true,true" << QString();
    QTest::newRow("a missing directory gives null")
        << QString()
        << "[so.fileOpen(f + '/x', 'w'), so.fileOpen(f + '/x')].map(function (h) { return h === null; })"
           ".join()"
        << "true,true" << QString();
    QTest::newRow("a failed open is no handle for the file functions")
        << "abc"
        << "var h = so.fileOpen(f, 'R'); [so.fileWrite(h, 'd'), so.fileSize(h), '<' + so.fileRead(h, 3) + '>']"
           ".join()"
        << "0,0,<>"
        << "abc";
    QTest::newRow("an opened file's handle is a number, not null")
        << "abc"
        << "var h = so.fileOpen(f, 'r'); [h !== null, typeof h, so.fileSize(h)].join()"
        << "true,number,3"
        << "abc";
    QTest::newRow("one-argument open reads and writes, creating the file")
        << QString() << "var h = so.fileOpen(f); so.fileWrite(h, 'ab'); so.fileSeek(h, 0); so.fileRead(h, 10)"
        << "ab" << "ab";
    QTest::newRow("w empties the file") << "old" << "var h = so.fileOpen(f, 'w'); so.fileSize(h)" << "0" << QStringLiteral("");
    QTest::newRow("writes append after a seek") << "abc"
                                                << "var h = so.fileOpen(f, 'rw'); so.fileSeek(h, 0); so.fileWrite(h, 'd')"
                                                << "1" << "abcd";
    // A failed write answers all bits set, 18446744073709551615.
    QTest::newRow("write on a read-only file fails") << "abc"
                                                     << "var h = so.fileOpen(f, 'r'); var n = so.fileWrite(h, 'd');"
                                                        "[n === 18446744073709551615, n > 0].join()"
                                                     << "true,true"
                                                     << "abc";
    QTest::newRow("write on a full device fails")
        << QString() << "var h = so.fileOpen('/dev/full', 'w'); so.fileWrite(h, 'd') === 18446744073709551615"
        << "true" << QString();
    QTest::newRow("write on a closed handle gives 0")
        << "abc"
        << "var h = so.fileOpen(f, 'rw'); so.fileClose(h); so.fileWrite(h, 'd')"
        << "0"
        << "abc";
    QTest::newRow("UTF-8 written and read back")
        << QString() << "var h = so.fileOpen(f, 'rw'); var n = so.fileWrite(h, '\\u00e4\\n'); so.fileSeek(h, 0);"
                        "[n, so.fileRead(h, 2), so.fileSeek(h, 0), so.fileReadLine(h)].join('|')"
        << QString::fromUtf8("3|ä|true|ä\n") << QString::fromUtf8("ä\n");
    QTest::newRow("lines with their terminators, then the end")
        << "one\ntwo\n"
        << "var h = so.fileOpen(f, 'r'); var a = so.fileReadLine(h); var b = so.fileReadLine(h);"
           "[a, b, so.fileAtEnd(h), '<' + so.fileReadLine(h) + '>'].join('|')"
        << "one\n|two\n|true|<>" << "one\ntwo\n";
    QTest::newRow("exists and remove") << "x" << "[so.fileExists(f), so.fileRemove(f), so.fileExists(f)].join()"
                                       << "true,true,false" << QString();
}

void TestScriptFiles::fileFunctions()
{
    QFETCH(QString, before);
    QFETCH(QString, code);
    QFETCH(QString, result);
    QFETCH(QString, after);

    ScriptFixture fixture;
    QVERIFY(fixture.load(QStringLiteral("var f = so.projectDir() + '/data.txt';\n")));
    const QString strFile = fixture.path(QStringLiteral("data.txt"));
    if (!before.isNull())
        QVERIFY(writeTextFile(strFile, before));
    QCOMPARE(fixture.value(code).toString(), result);
    QCOMPARE(readAll(strFile), after);
    QCOMPARE(QFile::exists(strFile), !after.isNull());
}

void TestScriptFiles::handlesStayWhenOthersClose()
{
    ScriptFixture fixture;
    QVERIFY(fixture.load(QStringLiteral("var d = so.projectDir() + '/';\n"
                                        "var h = [so.fileOpen(d + 'a', 'w'), so.fileOpen(d + 'b', 'w'),"
                                        " so.fileOpen(d + 'c', 'w')];\n")));
    // Handles are numbers a script keeps; none is null.
    QCOMPARE(fixture.value(QStringLiteral("h.every(function (x) { return typeof x == 'number' && x != 0; })")).toBool(),
             true);
    fixture.value(QStringLiteral("so.fileClose(h[0]); so.fileWrite(h[1], 'B'); so.fileWrite(h[2], 'C')"));
    QCOMPARE(fixture.value(QStringLiteral("so.fileWrite(h[0], 'A')")).toInt(), 0);
    QCOMPARE(readAll(fixture.path(QStringLiteral("b"))), QStringLiteral("B"));
    QCOMPARE(readAll(fixture.path(QStringLiteral("c"))), QStringLiteral("C"));
    fixture.value(QStringLiteral("so.fileCloseAll()"));
    QCOMPARE(fixture.value(QStringLiteral("so.fileSize(h[1])")).toInt(), 0);
}

void TestScriptFiles::invalidFileHandles()
{
    ScriptFixture fixture;
    QVERIFY(fixture.load(QStringLiteral("var h = so.fileOpen(so.projectDir() + '/x', 'w'); so.fileWrite(h, 'abc');"
                                        "so.fileClose(h);\n")));
    for (const char *pszHandle : {"h", "0", "12345", "null"}) {
        const QString strCode =
            QStringLiteral("so.fileClose(%1); [so.fileWrite(%1, 'z'), '<' + so.fileRead(%1, 3) + '>',"
                           " '<' + so.fileReadLine(%1) + '>', so.fileSeek(%1, 1), so.fileAtEnd(%1), so.fileSize(%1)]"
                           ".join()")
                .arg(QLatin1String(pszHandle));
        QCOMPARE(fixture.value(strCode).toString(), QStringLiteral("0,<>,<>,false,false,0"));
    }
    QCOMPARE(readAll(fixture.path(QStringLiteral("x"))), QStringLiteral("abc"));
}

void TestScriptFiles::processHandles()
{
    ScriptFixture fixture;
    QVERIFY(fixture.load(QStringLiteral("var a = so.processOpen('/bin/sh'); var b = so.processOpen('/bin/sh');"
                                        "var c = so.processOpen('/bin/sh');\n")));
    QCOMPARE(fixture.value(QStringLiteral("[a, b, c].join()")).toString(), QStringLiteral("0,1,2"));
    // Closing the first moves the others down; closing 2 then throws.
    QCOMPARE(fixture.value(QStringLiteral("so.processClose(0); try { so.processClose(2); 'no' } catch (e) { '' + e }"))
                 .toString(),
             QStringLiteral("Error: Invalid process handle: 2"));
    fixture.clearSpies();
    QCOMPARE(fixture.value(QStringLiteral("so.processSetParameter(-1, 'x'); so.processExecute(-1)")).toBool(), false);
    QCOMPARE(fixture.errorReports().size(), 2);
    QVERIFY(reportsContain(fixture, QStringLiteral("Invalid process handle: -1")));
    fixture.clearSpies();
    QCOMPARE(fixture.value(QStringLiteral("[so.processOpen('/no/such/program'), so.processOpen('/bin/sh', '/no/dir')]"
                                          ".join()"))
                 .toString(),
             QStringLiteral("-1,-1"));
    QVERIFY(reportsContain(fixture, QStringLiteral("processOpen: strExecutable does not exist: /no/such/program")));
    QVERIFY(reportsContain(fixture, QStringLiteral("processOpen: strWorkingDir does not exist: /no/dir")));
}

void TestScriptFiles::processExecute_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("shellCode");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("traces");
    QTest::addColumn<QString>("report");

    QTest::newRow("one line") << "/bin/sh" << "echo hello" << true << QStringList{"out: hello"} << QString();
    QTest::newRow("two lines in one trace") << "/bin/sh" << "echo a; echo b" << true << QStringList{"out: a\nb"}
                                            << QString();
    QTest::newRow("output without line end stays whole") << "/bin/sh" << "printf abc" << true
                                                         << QStringList{"out: abc"} << QString();
    QTest::newRow("one CR LF taken off") << "/bin/sh" << "printf 'x\\r\\n\\r\\n'" << true
                                         << QStringList{"out: x\r\n"} << QString();
    QTest::newRow("output then error output") << "/bin/sh" << "echo o; echo e >&2" << true
                                              << QStringList{"out: o", "out: e"} << QString();
    QTest::newRow("a non-zero exit code still succeeds")
        << "/bin/sh"
        << "echo out; exit 3" << true << QStringList{"out: out"} << QString();
    QTest::newRow("crash is a failure") << "/bin/sh" << "kill -9 $$" << false << QStringList() << "Could not execute in";
    QTest::newRow("a directory cannot run")
        << "/" << QString() << false << QStringList() << "processExecute: Could not execute in:";
}

void TestScriptFiles::processExecute()
{
    QFETCH(QString, executable);
    QFETCH(QString, shellCode);
    QFETCH(bool, result);
    QFETCH(QStringList, traces);
    QFETCH(QString, report);

    ScriptFixture fixture;
    QVERIFY(fixture.load(QStringLiteral("var h = so.processOpen('%1');\n").arg(executable)));
    if (!shellCode.isNull()) {
        fixture.script().processSetParameter(0, QStringLiteral("-c"));
        fixture.script().processSetParameter(0, shellCode);
    }
    QCOMPARE(fixture.value(QStringLiteral("so.processExecute(h, 'out: ')")).toBool(), result);
    QCOMPARE(fixture.traces(), traces);
    if (report.isEmpty())
        QVERIFY(fixture.errorReports().isEmpty());
    else
        QVERIFY2(reportsContain(fixture, report), qPrintable(fixture.errorReports().join('\n')));
}

void TestScriptFiles::processWorkingDirectory()
{
    ScriptFixture fixture;
    QTemporaryDir other;
    const QString strCurrent = QDir::currentPath();
    QVERIFY(fixture.load(QStringLiteral("var a = so.processOpen('/bin/sh'); so.processSetParameter(a, '-c');"
                                        "so.processSetParameter(a, 'pwd');"
                                        "var b = so.processOpen('/bin/sh', '%1'); so.processSetParameter(b, '-c');"
                                        "so.processSetParameter(b, 'pwd');\n")
                             .arg(other.path())));
    QVERIFY(fixture.value(QStringLiteral("so.processExecute(a) && so.processExecute(b)")).toBool());
    QCOMPARE(fixture.traces(), (QStringList{QDir(fixture.dir()).canonicalPath(), QDir(other.path()).canonicalPath()}));
    // The program's own directory is not touched.
    QCOMPARE(QDir::currentPath(), strCurrent);
}

void TestScriptFiles::processStart_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<bool>("detached");
    QTest::addColumn<bool>("result");

    QTest::newRow("attached program runs") << "/bin/sh" << false << true;
    QTest::newRow("attached non-program fails") << "/" << false << false;
    QTest::newRow("detached program runs") << "/bin/sh" << true << true;
    QTest::newRow("detached non-program fails") << "/" << true << false;
}

void TestScriptFiles::processStart()
{
    QFETCH(QString, executable);
    QFETCH(bool, detached);
    QFETCH(bool, result);

    ScriptFixture fixture;
    QVERIFY(fixture.load(QStringLiteral("var h = so.processOpen('%1'); so.processSetParameter(h, '-c');"
                                        "so.processSetParameter(h, 'echo $PPID > started');\n")
                             .arg(executable)));
    QCOMPARE(fixture.value(QStringLiteral("so.processStart(h, %1)").arg(detached ? "true" : "false")).toBool(), result);
    QCOMPARE(fixture.errorReports().isEmpty(), result);
    if (!result)
        QVERIFY(reportsContain(fixture, QStringLiteral("processStart: Could not execute in: '")));
    else
        NORVEX_TRY_VERIFY(!readAll(fixture.path(QStringLiteral("started"))).isEmpty());
}

void TestScriptFiles::detachedChildSurvivesClose()
{
    QTemporaryDir dir;
    const QString strMark = dir.filePath(QStringLiteral("mark"));
    {
        ScriptFixture fixture;
        QVERIFY(fixture.load(QStringLiteral("var h = so.processOpen('/bin/sh'); so.processSetParameter(h, '-c');"
                                            "so.processSetParameter(h, 'sleep 0.3; echo done > %1');"
                                            "so.processStart(h); so.processClose(h);\n")
                                 .arg(strMark)));
    }
    // The host is gone; the child still writes.
    NORVEX_TRY_COMPARE(readAll(strMark), QStringLiteral("done\n"));
}

void TestScriptFiles::failedStartsLeaveNoDescriptor_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("function");

    const QList<std::pair<const char *, const char *>> lCalls{{"processExecute(h, 'out: ')", "processExecute"},
                                                              {"processExecute(h)", "processExecute"},
                                                              {"processStart(h, false)", "processStart"},
                                                              {"processStart(h, true)", "processStart"},
                                                              {"processStart(h)", "processStart"}};
    for (const char *pszProgram :
         {"a directory", "a file without the execute bit", "a missing interpreter", "an interpreter that may not run",
          "text without #!", "a file removed after opening", "a working directory removed after opening"}) {
        for (const auto &call : lCalls) {
            QTest::addRow("%s, %s", pszProgram, call.first)
                << QString::fromLatin1(pszProgram) << QString::fromLatin1(call.first)
                << QString::fromLatin1(call.second);
        }
    }
}

void TestScriptFiles::failedStartsLeaveNoDescriptor()
{
    QFETCH(QString, program);
    QFETCH(QString, call);
    QFETCH(QString, function);

    ScriptFixture fixture;
    QVERIFY(fixture.load(QStringLiteral("var n = 0;\n")));
    const QString strWorkingDir = fixture.path(QStringLiteral("wd"));
    QVERIFY(QDir().mkpath(strWorkingDir));
    QString strProgram = fixture.path(QStringLiteral("program"));
    if (program == QLatin1String("a directory"))
        strProgram = strWorkingDir;
    else if (program == QLatin1String("a file without the execute bit"))
        QVERIFY(writeProgramFile(strProgram, "#!/bin/sh\nexit 0\n", false));
    else if (program == QLatin1String("a missing interpreter"))
        QVERIFY(writeProgramFile(strProgram, "#!/no/such/interpreter\n", true));
    else if (program == QLatin1String("an interpreter that may not run"))
        QVERIFY(
            writeProgramFile(strProgram, "#!" + QFile::encodeName(fixture.path(QStringLiteral("main.js"))) + '\n', true));
    else if (program == QLatin1String("text without #!"))
        QVERIFY(writeProgramFile(strProgram, "exit 0\n", true));
    else
        QVERIFY(writeProgramFile(strProgram, "#!/bin/sh\nexit 0\n", true));
    QCOMPARE(
        fixture.value(QStringLiteral("var h = so.processOpen('%1', '%2'); h").arg(strProgram, strWorkingDir)).toInt(),
        0);
    if (program == QLatin1String("a file removed after opening"))
        QVERIFY(QFile::remove(strProgram));
    if (program == QLatin1String("a working directory removed after opening"))
        QVERIFY(QDir(strWorkingDir).removeRecursively());

    // One attempt first, so that whatever a first start sets up is not counted.
    const QString strAttempt = QStringLiteral("if (so.%1) ++n; n").arg(call);
    QCOMPARE(fixture.value(strAttempt).toInt(), 0);
    const int iBefore = openDescriptors();
    constexpr int Attempts = 20;
    for (int i = 0; i < Attempts; ++i)
        fixture.value(strAttempt);
    // A leak keeps one a start; the process's other threads may open one meanwhile.
    QVERIFY2(openDescriptors() < iBefore + Attempts / 2,
             qPrintable(QStringLiteral("%1 descriptors before, %2 after %3 attempts")
                            .arg(iBefore)
                            .arg(openDescriptors())
                            .arg(Attempts)));
    QCOMPARE(fixture.value(QStringLiteral("n")).toInt(), 0);
    QVERIFY(fixture.traces().isEmpty());
    const QStringList lReports = fixture.errorReports();
    QCOMPARE(lReports.size(), Attempts + 1);
    const QString strText =
        QStringLiteral("%1: Could not execute in: '%2': %3").arg(function, strWorkingDir, strProgram);
    QVERIFY2(lReports.constLast().contains(strText), qPrintable(lReports.constLast()));
    fixture.value(QStringLiteral("so.processCloseAll()"));
}

QTEST_GUILESS_MAIN(TestScriptFiles)
#include "tst_scriptfiles.moc"
