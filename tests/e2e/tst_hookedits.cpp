// Items added to a project of the built daemon while one of its hooks waits:
// a test item's hook sleeps, and a timer inside the sleep adds log viewers
// to the project. The walk that called the hook goes on over the items it
// began with, the new items wait for the next connect or start as items added
// to a running project do, and the program ends cleanly.

#include "common/deadline.h"
#include "common/e2eproject.h"
#include "common/norvexprocess.h"

#include <QtTest>

namespace {

// A test item's script that marks its steps in marks-<strName>.
QByteArray marker(const QString &strName)
{
    return "var hMarks = so.fileOpen(so.projectDir() + '/marks-" + strName.toUtf8()
        + "', 'w');\n"
          "function mark(s) { so.fileWrite(hMarks, s + ';'); }\n";
}

// What went wrong when the program did not get as far as expected: its end, or where its log stops.
QByteArray whatHappened(NorvexProcess &norvex)
{
    if (!norvex.isRunning())
        return QStringLiteral("the program ended: %1, exit code %2\n")
                   .arg(norvex.exitStatus() == QProcess::CrashExit ? QStringLiteral("crashed")
                                                                   : QStringLiteral("normal exit"))
                   .arg(norvex.exitCode())
                   .toUtf8()
            + norvex.output().right(2000);
    return norvex.log().right(3000);
}

} // namespace

class TestHookEdits : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void viewersAddedWhileAHookSleeps_data();
    void viewersAddedWhileAHookSleeps();
};

void TestHookEdits::viewersAddedWhileAHookSleeps_data()
{
    QTest::addColumn<QString>("hook");
    QTest::addColumn<QString>("walk");
    QTest::addColumn<QString>("next");
    QTest::newRow("connect") << "connect" << "startDevice" << "connect";
    QTest::newRow("start") << "start" << "startSimulation" << "start";
}

void TestHookEdits::viewersAddedWhileAHookSleeps()
{
    QFETCH(QString, hook);
    QFETCH(QString, walk);
    QFETCH(QString, next);
    const int kViewers = 60;

    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    // The hooked item comes first; the one behind it shows whether the walk went on.
    const QByteArray baHooked = marker(QStringLiteral("hooked"))
        + "function addViewers() {\n"
          "  var p = so.getProjectExplorer().openProject(so.projectDir() + '/edits.nvp');\n"
          "  for (var i = 1; i <= "
        + QByteArray::number(kViewers)
        + "; ++i) {\n"
          "    p.openLogViewer(i);\n"
          "    so.triggerWatchdog();\n"
          "  }\n"
          "  mark('added');\n"
          "}\n"
          "function "
        + hook.toUtf8()
        + "() {\n"
          "  mark('hook');\n"
          "  so.timerStartSingle(so.timerCreate('addViewers', ''), 0);\n"
          "  so.sleep(500);\n"
          "  mark('returned');\n"
          "}\n";
    const QByteArray baBehind = marker(QStringLiteral("behind"))
        + "function connect() { mark('connect'); }\n"
          "function start() { mark('start'); }\n";
    QVERIFY(norvex.writeFile(QStringLiteral("project/hooked.js"), baHooked));
    QVERIFY(norvex.writeFile(QStringLiteral("project/behind.js"), baBehind));
    QVERIFY(norvex.writeIni(QStringLiteral("project/edits.nvp"),
                            {{"Project", {{"ProjectName", "edits"}}},
                             {"ConfigItem1", projectItem("TestObject", "Hooked", "TestObject1")},
                             {"TestObject1", {{"Title", "Hooked"}, {"ScriptFileName", "hooked.js"}}},
                             {"ConfigItem2", projectItem("TestObject", "Behind", "TestObject2")},
                             {"TestObject2", {{"Title", "Behind"}, {"ScriptFileName", "behind.js"}}}}));
    QVERIFY2(norvex.startProject(QStringLiteral("project/edits.nvp")), qPrintable(norvex.errorString()));

    // The walk went over the items it began with and told of those added meanwhile.
    const QString strAdded = QStringLiteral("ChildWindowConfigViewer::%1: %2 items added meanwhile take part "
                                            "from the next %3")
                                 .arg(walk)
                                 .arg(kViewers)
                                 .arg(next);
    QVERIFY2(norvex.waitForLog(strAdded), whatHappened(norvex).constData());
    QCOMPARE(norvex.countInLog(QStringLiteral("ChildWindowConfigViewer::slotOpenLogViewer: "
                                              "pConfigItem->m_strItemName=")),
             kViewers);
    QVERIFY(norvex.waitForLog(QStringLiteral("ProjectExplorer::startScriptObjects")));
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString() + QLatin1Char('\n')
                                       + QString::fromUtf8(norvex.log().right(3000))));

    QCOMPARE(norvex.fileContent(QStringLiteral("project/marks-hooked")), QByteArray("hook;added;returned;"));
    // The item behind the hooked one was connected and started once, after it.
    QCOMPARE(norvex.fileContent(QStringLiteral("project/marks-behind")), QByteArray("connect;start;"));
}

QTEST_MAIN(TestHookEdits)
#include "tst_hookedits.moc"
