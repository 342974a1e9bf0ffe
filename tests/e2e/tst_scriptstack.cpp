// The stack of a script's calls, the program run as a daemon. Deep recursion
// in a script of each item kind under a small "ulimit -s": the window
// thread's scripts (test item, user form, translator) and a simulation's (a
// thread of its own) all end a recursion 2,000 deep or without end with the
// engine's RangeError, which the script catches; a shallow one still runs
// through; the program lives on and ends cleanly. A script that runs too long
// is named by where its code ran, each frame of the stack.

#include "common/e2eproject.h"
#include "common/norvexprocess.h"
#include "common/sanitized.h"

#include <QtTest>

namespace {

// A shallow recursion that runs through under 512 KiB (a sanitized build's
// frames are larger, and it keeps more of the stack for itself).
const int g_iShallow = Sanitized ? 12 : 60;

// Marks each result into marks.txt: a recursion 2,000 deep, one without end
// (each inside try/catch at every level) and a shallow one (SHALLOW deep).
// Every QUIET levels (0: never) the error on its way out keeps the watchdog
// quiet, as a long task does: each rethrow walks the whole stack, and a
// simulation's thread has a stack of its own (16 MiB in a sanitized build)
// whatever the ulimit, over a thousand levels that may take longer than the
// watchdog's second on a starved machine.
const QByteArray s_baScript = "var hMarks = so.fileOpen(so.projectDir() + '/marks.txt', 'w');\n"
                              "function mark(s) { so.fileWrite(hMarks, s + ';'); }\n"
                              "function deep(n, most) {\n"
                              "  try {\n"
                              "    return n >= most ? n : deep(n + 1, most);\n"
                              "  } catch (e) {\n"
                              "    if (QUIET > 0 && n % QUIET == 0) so.triggerWatchdog();\n"
                              "    throw e;\n"
                              "  }\n"
                              "}\n"
                              "function run(name, most) {\n"
                              "  try { mark(name + ' ' + deep(0, most)); } catch (e) { mark(name + ' ' + e); }\n"
                              "}\n"
                              "function processMessage(t, s, p, m) {\n"
                              "  if (p != '60') return false;\n"
                              "  run('2000', 2000);\n"
                              "  run('endless', Infinity);\n"
                              "  run('shallow', SHALLOW);\n"
                              "  return false;\n"
                              "}\n";

const QByteArray s_baForm = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<ui version=\"4.0\"><class>Form</class>\n"
                            "<widget class=\"QWidget\" name=\"Form\"><widget class=\"QLabel\" name=\"labelOut\"/>"
                            "</widget></ui>\n";

// A device that says 60 (hexadecimal, for the translator) once into the script item of strType ("Deep").
QMap<QString, QVariantMap> deepProject(const NorvexProcess &norvex, const QString &strType)
{
    const QString strGroup = strType + QStringLiteral("1");
    QVariantMap group{{"Active", true}, {"Title", "Deep"}};
    if (strType == QLatin1String("SimObject")) {
        group.insert(QStringLiteral("SimObjectType"), QStringLiteral("Script"));
        group.insert(QStringLiteral("FileName"), QStringLiteral("deep.js"));
    } else {
        group.insert(QStringLiteral("ScriptFileName"), QStringLiteral("deep.js"));
    }
    if (strType == QLatin1String("UserInterfaceObject"))
        group.insert(QStringLiteral("UserInterfaceFileName"), QStringLiteral("form.ui"));
    return {{"Project", {{"ProjectName", "deep"}}},
            {"ConfigItem1", projectItem("ComObject", "Dev", "ComDevice1", {"ConfigItem2"})},
            {"ComDevice1", shellDevice(QStringLiteral("Dev"), norvex.filePath(QStringLiteral("project/go.sh")))},
            {"ConfigItem2", projectItem(strType, "Deep", strGroup)},
            {strGroup, group}};
}

} // namespace

class TestScriptStack : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void deepRecursionIsARangeError_data();
    void deepRecursionIsARangeError();
    void timeoutNamesWhereTheCodeRan_data();
    void timeoutNamesWhereTheCodeRan();
};

void TestScriptStack::deepRecursionIsARangeError_data()
{
    QTest::addColumn<QString>("strType");
    QTest::addColumn<int>("iStackKiB");
    const QList<std::pair<const char *, const char *>> lKinds{{"test item", "TestObject"},
                                                              {"user form", "UserInterfaceObject"},
                                                              {"translator", "TranslatorObject"},
                                                              {"simulation", "SimObject"}};
    for (const auto &kind : lKinds) {
        for (const int iKiB : {512, 1024, 2048, 8192}) {
            QTest::addRow("%s under ulimit -s %d", kind.first, iKiB) << QString::fromLatin1(kind.second) << iKiB;
        }
    }
}

void TestScriptStack::deepRecursionIsARangeError()
{
    QFETCH(QString, strType);
    QFETCH(int, iStackKiB);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    norvex.setStackLimitKiB(iStackKiB);
    QVERIFY(norvex.writeFile(QStringLiteral("project/go.sh"), "echo 60\nexec sleep 600\n"));
    QVERIFY(norvex.writeFile(QStringLiteral("project/deep.js"),
                             QByteArray(s_baScript)
                                 .replace("SHALLOW", QByteArray::number(g_iShallow))
                                 .replace("QUIET", strType == QLatin1String("SimObject") ? "64" : "0")));
    QVERIFY(norvex.writeFile(QStringLiteral("project/form.ui"), s_baForm));
    QVERIFY(norvex.writeIni(QStringLiteral("project/deep.nvp"), deepProject(norvex, strType)));
    QVERIFY2(norvex.startProject(QStringLiteral("project/deep.nvp")), qPrintable(norvex.errorString()));
    const QString strMarks = QStringLiteral("project/marks.txt");
    NORVEX_TRY_VERIFY2(norvex.fileContent(strMarks).count(';') >= 3 || !norvex.isRunning(),
                       norvex.fileContent(strMarks).constData());
    const char *pszEnd = norvex.exitStatus() == QProcess::CrashExit ? "crashed" : "exited";
    QVERIFY2(norvex.isRunning(),
             qPrintable(QStringLiteral("the program ended (status %1, %2)").arg(norvex.exitCode()).arg(pszEnd)));
    const QByteArray baRangeError = "RangeError: Maximum call stack size exceeded.";
    QCOMPARE(norvex.fileContent(strMarks),
             "2000 " + baRangeError + ";endless " + baRangeError + ";shallow " + QByteArray::number(g_iShallow) + ';');
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString() + QString::fromUtf8(norvex.log().right(2000))));
}

void TestScriptStack::timeoutNamesWhereTheCodeRan_data()
{
    QTest::addColumn<QString>("strType");
    QTest::addColumn<QByteArray>("baMain");
    QTest::addColumn<QByteArray>("baLib");
    // The report's stack, innermost first, files of the project directory.
    QTest::addColumn<QStringList>("lStack");
    const QByteArray baGoToLib = "#include \"lib.js\"\n"
                                 "function connect() { so.timerStartSingle(so.timerCreate('go', ''), 10); }\n"
                                 "function go() {\n"
                                 "  spin();\n"
                                 "}\n";
    const QByteArray baLib = "// helpers\n"
                             "function spin() {\n"
                             "  var n = 0;\n"
                             "  while (true) {\n"
                             "    n = Math.max(n, 1);\n"
                             "  }\n"
                             "}\n";
    const QByteArray baTimerLoop = "function connect() { so.timerStartSingle(so.timerCreate('tick', ''), 10); }\n"
                                   "function tick() {\n"
                                   "  var t0 = Date.now();\n"
                                   "  while (Date.now() - t0 < 60000) {\n"
                                   "  }\n"
                                   "}\n";
    for (const char *pszType : {"TestObject", "SimObject"}) {
        QTest::addRow("%s: a loop in an included file, entered from main.js", pszType)
            << pszType << baGoToLib << baLib << QStringList{"spin@lib.js:5", "go@main.js:4"};
        QTest::addRow("%s: a timer function's loop", pszType)
            << pszType << baTimerLoop << QByteArray() << QStringList{"tick@main.js:4"};
    }
}

void TestScriptStack::timeoutNamesWhereTheCodeRan()
{
    QFETCH(QString, strType);
    QFETCH(QByteArray, baMain);
    QFETCH(QByteArray, baLib);
    QFETCH(QStringList, lStack);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QVERIFY(norvex.writeFile(QStringLiteral("project/main.js"), baMain));
    if (!baLib.isEmpty())
        QVERIFY(norvex.writeFile(QStringLiteral("project/lib.js"), baLib));
    const bool bSim = strType == QLatin1String("SimObject");
    const QString strGroup = strType + QStringLiteral("1");
    QVariantMap group{{"Active", true}, {"Title", "Busy"}};
    group.insert(bSim ? QStringLiteral("FileName") : QStringLiteral("ScriptFileName"), QStringLiteral("main.js"));
    if (bSim)
        group.insert(QStringLiteral("SimObjectType"), QStringLiteral("Script"));
    QVERIFY(norvex.writeIni(QStringLiteral("project/busy.nvp"),
                            {{"Project", {{"ProjectName", "busy"}}},
                             {"ConfigItem1", projectItem(strType, "Busy", strGroup)},
                             {strGroup, group}}));
    QVERIFY2(norvex.startProject(QStringLiteral("project/busy.nvp")), qPrintable(norvex.errorString()));
    QVERIFY2(norvex.waitForLog(QStringLiteral("Runtime timeout")), norvex.log().right(3000).constData());
    QStringList lLines;
    for (const QString &strFrame : lStack)
        lLines << QString(strFrame).replace(QLatin1Char('@'), QLatin1Char('@') + norvex.filePath("project") + '/');
    const QByteArray baReport = "Error: Runtime timeout\n" + lLines.join(QLatin1Char('\n')).toUtf8() + '\n';
    NORVEX_TRY_VERIFY2(norvex.log().contains(baReport),
                       QByteArray(baReport + "\nnot in:\n" + norvex.log().right(3000)).constData());
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
}

QTEST_GUILESS_MAIN(TestScriptStack)
#include "tst_scriptstack.moc"
