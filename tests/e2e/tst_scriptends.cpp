// How scripts end the built program run as a daemon: test items whose finished
// series end it with so.closeLogger, two of them or one twice, scripts that
// are sleeping when the program is told to stop, simulations whose timers
// keep restarting an endless loop, and simulations whose stop or disconnect
// hooks loop: all end together, each named once.

#include "common/e2eproject.h"
#include "common/norvexprocess.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QtTest>

namespace {

// A child process repeating READY feeds the test items Tests1 (and Tests2); each
// runs one test that passes on READY and then calls its script's testsFinished.
QMap<QString, QVariantMap> closersProject(const NorvexProcess &norvex, int iItems)
{
    QStringList lTargets;
    for (int i = 1; i <= iItems; ++i)
        lTargets << QStringLiteral("ConfigItem%1").arg(i + 1);
    QMap<QString, QVariantMap> project{
        {"Project", {{"ProjectName", "ends"}}},
        {"ConfigItem1", projectItem("ComObject", "Dev", "ComDevice1", lTargets)},
        {"ComDevice1", shellDevice(QStringLiteral("Dev"), norvex.filePath(QStringLiteral("project/device.sh")))}};
    for (int i = 1; i <= iItems; ++i) {
        const QString strTitle = QStringLiteral("Tests%1").arg(i);
        project.insert(QStringLiteral("ConfigItem%1").arg(i + 1),
                       projectItem("TestObject", strTitle, QStringLiteral("TestObject%1").arg(i)));
        project.insert(QStringLiteral("TestObject%1").arg(i),
                       {{"ScriptFileName", QStringLiteral("tests%1.js").arg(i)}, {"Title", strTitle}});
    }
    return project;
}

// A project of iSimulations simulations (SimObject1 ..., titled strBase1 ...)
// that all run the script strFile.
QMap<QString, QVariantMap> simulationsProject(const QString &strBase, int iSimulations, const QString &strFile)
{
    QMap<QString, QVariantMap> project{{"Project", {{"ProjectName", strBase.toLower()}}}};
    for (int i = 1; i <= iSimulations; ++i) {
        const QString strTitle = strBase + QString::number(i);
        const QString strName = QStringLiteral("SimObject%1").arg(i);
        project.insert(QStringLiteral("ConfigItem%1").arg(i), projectItem("SimObject", strTitle, strName));
        project.insert(strName,
                       {{"Active", true}, {"Title", strTitle}, {"SimObjectType", "Script"}, {"FileName", strFile}});
    }
    return project;
}

QByteArray closerScript(const QByteArray &baFinished)
{
    return "function connect() {\n"
           "  to.createTest('Ready', '', 5000, 1).createCondition(0, 'ready', 'READY');\n"
           "  to.start();\n"
           "}\n"
           "function testsFinished(totalRuns, failedRuns) {\n"
           "  to.trace('series over');\n"
        + baFinished + "}\n";
}

} // namespace

class TestScriptEnds : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void closeLoggerEndsOnce_data();
    void closeLoggerEndsOnce();
    void sleepingScriptDoesNotHoldTheEnd_data();
    void sleepingScriptDoesNotHoldTheEnd();
    void busySimulationsEndTogether();
    void loopingHooksEndTogether_data();
    void loopingHooksEndTogether();
};

void TestScriptEnds::closeLoggerEndsOnce_data()
{
    QTest::addColumn<int>("iItems");
    QTest::addColumn<QByteArray>("baFinished");
    QTest::newRow("two test items each closing") << 2 << QByteArray("  so.closeLogger(0);\n");
    QTest::newRow("one script closing twice") << 1 << QByteArray("  so.closeLogger(0);\n  so.closeLogger(0);\n");
}

void TestScriptEnds::closeLoggerEndsOnce()
{
    QFETCH(int, iItems);
    QFETCH(QByteArray, baFinished);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QVERIFY(norvex.writeFile(QStringLiteral("project/device.sh"),
                             "sleep 0.3\nwhile true; do echo READY; sleep 0.05; done\n"));
    for (int i = 1; i <= iItems; ++i)
        QVERIFY(norvex.writeFile(QStringLiteral("project/tests%1.js").arg(i), closerScript(baFinished)));
    QVERIFY(norvex.writeIni(QStringLiteral("project/ends.nvp"), closersProject(norvex, iItems)));
    QVERIFY2(norvex.startProject(QStringLiteral("project/ends.nvp")), qPrintable(norvex.errorString()));

    // The scripts end the program by themselves once their series are over.
    QVERIFY2(norvex.waitForFinished(), qPrintable(QString::fromUtf8(norvex.log().right(3000))));
    QCOMPARE(norvex.exitStatus(), QProcess::NormalExit);
    QVERIFY2(norvex.exitCode() == 0, norvex.output().right(4000).constData());
    QVERIFY(norvex.log().contains("main: Norvex closed"));
    QVERIFY2(norvex.countInLog(QStringLiteral("ConfigItemTestObject::trace: Tests finished")) == iItems,
             norvex.log().right(4000).constData());
    QCOMPARE(norvex.countInLog(QStringLiteral("series over")), iItems);
    // One end of the program, whoever asked.
    QCOMPARE(norvex.countInLog(QStringLiteral("ProjectExplorer::stopAllScriptObjects")), 1);
}

void TestScriptEnds::sleepingScriptDoesNotHoldTheEnd_data()
{
    QTest::addColumn<QString>("strType");
    QTest::addColumn<QString>("strFileKey");
    QTest::addColumn<QByteArray>("baBegin");
    // In its own thread, begun by a timer after its start.
    QTest::newRow("simulation script") << "SimObject" << "FileName"
                                       << QByteArray("function start() { so.timerStartSingle(so.timerCreate('nap', ''), 0); }\n");
    // In the GUI thread, which also serves the program's end.
    QTest::newRow("test window script") << "TestObject" << "ScriptFileName"
                                        << QByteArray("function connect() { so.timerStartSingle(so.timerCreate('nap', ''), 0); }\n");
}

void TestScriptEnds::sleepingScriptDoesNotHoldTheEnd()
{
    QFETCH(QString, strType);
    QFETCH(QString, strFileKey);
    QFETCH(QByteArray, baBegin);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QVERIFY(norvex.writeIni(QStringLiteral("project/sleep.nvp"),
                            {{"Project", {{"ProjectName", "sleep"}}},
                             {"ConfigItem1", projectItem(strType, "Napper", strType + QStringLiteral("1"))},
                             {strType + QStringLiteral("1"),
                              {{"Active", true}, {"Title", "Napper"}, {"SimObjectType", "Script"}, {strFileKey, "sleep.js"}}}}));
    QVERIFY(norvex.writeFile(QStringLiteral("project/sleep.js"),
                             "var h = so.fileOpen(so.projectDir() + '/nap.txt', 'w');\n" + baBegin
                                 + "function nap() { so.fileWrite(h, 'asleep;'); so.sleep(600000); so.fileWrite(h, 'awake;'); }\n"));
    QVERIFY2(norvex.startProject(QStringLiteral("project/sleep.nvp")), qPrintable(norvex.errorString()));
    NORVEX_TRY_COMPARE(norvex.fileContent(QStringLiteral("project/nap.txt")), QByteArray("asleep;"));

    // Ended cleanly, the script ended with it, without a timeout to report.
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
    QCOMPARE(norvex.countInLog(QStringLiteral("did not end, left running")), 0);
    QCOMPARE(norvex.fileContent(QStringLiteral("project/nap.txt")), QByteArray("asleep;"));
    QCOMPARE(norvex.countInLog(QStringLiteral("Runtime timeout")), 0);
}

// 20 simulations whose 50 ms timer restarts an endless loop: SIGTERM ends them
// all at once, not one after another, without a report per loop on the way.
void TestScriptEnds::busySimulationsEndTogether()
{
    constexpr int iSimulations = 20;
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QVERIFY(norvex.writeIni(QStringLiteral("project/busy.nvp"),
                            simulationsProject(QStringLiteral("Busy"), iSimulations, QStringLiteral("busy.js"))));
    QVERIFY(norvex.writeFile(QStringLiteral("project/busy.js"),
                             "function start() { so.timerStartCyclic(so.timerCreate('spin', ''), 50); }\n"
                             "function spin() { for (;;) {} }\n"));
    QVERIFY2(norvex.startProject(QStringLiteral("project/busy.nvp")), qPrintable(norvex.errorString()));
    // Every simulation has looped until its watchdog ended the loop.
    const QString strTimeout = QStringLiteral("Watchdog::watchdogTimeout: throwError");
    NORVEX_TRY_VERIFY(norvex.countInLog(strTimeout) >= 2 * iSimulations);

    const int iReportsBefore = norvex.countInLog(QStringLiteral("Runtime timeout"));
    QElapsedTimer clock;
    clock.start();
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString() + QString::fromUtf8(norvex.log().right(3000))));
    const qint64 iEndMs = clock.elapsed();
    qInfo().noquote() << QStringLiteral("%1 busy simulations ended %2 ms after SIGTERM").arg(iSimulations).arg(iEndMs);
    QVERIFY2(iEndMs < scaledMs(2000), qPrintable(QString::number(iEndMs)));
    QCOMPARE(norvex.countInLog(QStringLiteral("did not end, left running")), 0);
    // At most the loop each was in when the signal came is reported.
    const int iReportsAfter = norvex.countInLog(QStringLiteral("Runtime timeout")) - iReportsBefore;
    QVERIFY2(iReportsAfter <= iSimulations, qPrintable(QString::number(iReportsAfter)));
}

void TestScriptEnds::loopingHooksEndTogether_data()
{
    QTest::addColumn<QString>("strHook");
    QTest::addColumn<int>("iSimulations");
    QTest::newRow("20 simulations whose disconnect hooks loop") << "disconnect" << 20;
    QTest::newRow("one simulation whose stop hook loops") << "stop" << 1;
    QTest::newRow("20 simulations whose stop hooks loop") << "stop" << 20;
}

// Simulations whose stop or disconnect hook loops for ever when the program is
// told to end: SIGTERM ends them all at once, within the stop's grace, not one
// after another, and one line of the log names each script that was ended, by
// its item's title (Loop1 ..., not its key SimObject1 ...).
void TestScriptEnds::loopingHooksEndTogether()
{
    QFETCH(QString, strHook);
    QFETCH(int, iSimulations);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QVERIFY(norvex.writeIni(QStringLiteral("project/loops.nvp"),
                            simulationsProject(QStringLiteral("Loop"), iSimulations, QStringLiteral("loop.js"))));
    QVERIFY(norvex.writeFile(QStringLiteral("project/loop.js"),
                             QStringLiteral("function %1() {\n  for (;;) {}\n}\n").arg(strHook).toUtf8()));
    QVERIFY2(norvex.startProject(QStringLiteral("project/loops.nvp")), qPrintable(norvex.errorString()));
    // Every simulation is started.
    NORVEX_TRY_COMPARE(norvex.countInLog(QStringLiteral("SimTypeScript::slotStartSimulation: finished")), iSimulations);

    QElapsedTimer clock;
    clock.start();
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString() + QString::fromUtf8(norvex.log().right(3000))));
    const qint64 iEndMs = clock.elapsed();
    QStringList lEnded;
    for (const QByteArray &baLine : norvex.log().split('\n')) {
        if (baLine.contains("script ended"))
            lEnded << QString::fromUtf8(baLine);
    }
    const auto namedIn = [&](int i) {
        return lEnded.filter(QRegularExpression(QStringLiteral("\\bLoop%1\\b").arg(i))).size();
    };
    int iNamedOnce = 0;
    for (int i = 1; i <= iSimulations; ++i)
        iNamedOnce += namedIn(i) == 1 ? 1 : 0;
    qInfo().noquote() << QStringLiteral("%1 simulations whose %2 hook loops ended %3 ms after SIGTERM, %4 named once")
                             .arg(iSimulations)
                             .arg(strHook)
                             .arg(iEndMs)
                             .arg(iNamedOnce);
    QVERIFY2(iEndMs < scaledMs(2000), qPrintable(QString::number(iEndMs)));
    QCOMPARE(norvex.countInLog(QStringLiteral("did not end, left running")), 0);
    // Ended quietly, each named by one line, which says why.
    QCOMPARE(norvex.countInLog(QStringLiteral("Runtime timeout")), 0);
    for (int i = 1; i <= iSimulations; ++i) {
        QVERIFY2(namedIn(i) == 1, qPrintable(QStringLiteral("Loop%1 named %2 times in:\n").arg(i).arg(namedIn(i))
                                             + lEnded.join(u'\n')));
    }
}

QTEST_MAIN(TestScriptEnds)
#include "tst_scriptends.moc"
