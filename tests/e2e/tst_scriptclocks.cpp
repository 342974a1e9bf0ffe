// The watchdog's clock in the built program run as a daemon: a script that
// merely waits is not charged for what runs inside its wait (a translator
// whose script sleeps while other items work for seconds, or while another
// device floods it), and a script that runs too long is named by the file and
// line where its looping entry stands, an included file's own.

#include "common/e2eproject.h"
#include "common/norvexprocess.h"

#include <QtTest>

namespace {

QByteArray marker(const QString &strFile)
{
    return "function mark(s) {\n"
           "  var h = so.fileOpen(so.projectDir() + '/"
        + strFile.toUtf8()
        + "', 'rw');\n"
          "  so.fileWrite(h, s + ';');\n"
          "  so.fileClose(h);\n"
          "}\n";
}

} // namespace

class TestScriptClocks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sleepingTranslatorIsNotCharged_data();
    void sleepingTranslatorIsNotCharged();
    void includedLoopIsNamedByItsFile_data();
    void includedLoopIsNamedByItsFile();
};

void TestScriptClocks::sleepingTranslatorIsNotCharged_data()
{
    // What device Two sends once Tr's script sleeps, and where to.
    QTest::addColumn<QByteArray>("baLines");
    QTest::addColumn<bool>("bToFilter");
    // Each line costs the filter's expression its match limit: seconds in all.
    QTest::newRow("lines a slow filter beside it takes seconds to judge")
        << QByteArray("i=0; while [ $i -lt 100 ]; do\n"
                      "  echo aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!\n"
                      "  i=$((i+1))\n"
                      "done")
        << true;
    QTest::newRow("a flood into the translator itself") << QByteArray("yes | head -n 200000") << false;
}

// The translator Tr's script sleeps 3 s on the line FIRST of device One; once
// it sleeps, device Two sends lines whose handling is other items' work inside
// that wait: the script wakes and goes on, without "Runtime timeout", however
// long that work takes.
void TestScriptClocks::sleepingTranslatorIsNotCharged()
{
    QFETCH(QByteArray, baLines);
    QFETCH(bool, bToFilter);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    const QByteArray baMarks = norvex.filePath(QStringLiteral("project/marks.txt")).toUtf8();
    QVERIFY(norvex.writeFile(QStringLiteral("project/one.sh"), "sleep 0.3\necho FIRST\nexec sleep 600\n"));
    QVERIFY(norvex.writeFile(QStringLiteral("project/two.sh"), "while [ ! -e '" + baMarks + "' ]; do sleep 0.05; done\n"
                                                                   + baLines + "\nexec sleep 600\n"));
    QVERIFY(norvex.writeFile(QStringLiteral("project/tr.js"), marker(QStringLiteral("marks.txt"))
                                                                   + "function processMessage(t, s, p, m) {\n"
                                                                     "  if (p != 'FIRST') return false;\n"
                                                                     "  mark('asleep');\n"
                                                                     "  so.sleep(3000);\n"
                                                                     "  mark('awake');\n"
                                                                     "  return false;\n"
                                                                     "}\n"));
    QVERIFY(norvex.writeIni(
        QStringLiteral("project/clock.nvp"),
        {{"Project", {{"ProjectName", "clock"}}},
         {"ConfigItem1", projectItem("ComObject", "One", "ComDevice1", {"ConfigItem3"})},
         {"ComDevice1", shellDevice(QStringLiteral("One"), norvex.filePath(QStringLiteral("project/one.sh")))},
         {"ConfigItem2",
          projectItem("ComObject", "Two", "ComDevice2", {bToFilter ? QStringLiteral("ConfigItem4") : "ConfigItem3"})},
         {"ComDevice2", shellDevice(QStringLiteral("Two"), norvex.filePath(QStringLiteral("project/two.sh")))},
         {"ConfigItem3", projectItem("TranslatorObject", "Tr", "TranslatorObject1")},
         {"TranslatorObject1", {{"ScriptFileName", "tr.js"}}},
         {"ConfigItem4", projectItem("FilterObject", "Slow", "Filter1")},
         {"Filter1", {{"ModePassThrough", true}, {"Expression1", "^(a+)+$"}}}}));
    QVERIFY2(norvex.startProject(QStringLiteral("project/clock.nvp")), qPrintable(norvex.errorString()));
    NORVEX_TRY_VERIFY2(norvex.fileContent(QStringLiteral("project/marks.txt")).contains("awake;")
                           || norvex.countInLog(QStringLiteral("Runtime timeout")) > 0,
                       norvex.log().right(3000).constData());
    QCOMPARE(norvex.countInLog(QStringLiteral("Runtime timeout")), 0);
    QCOMPARE(norvex.fileContent(QStringLiteral("project/marks.txt")), QByteArray("asleep;awake;"));
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
}

void TestScriptClocks::includedLoopIsNamedByItsFile_data()
{
    QTest::addColumn<QString>("strType");
    QTest::addColumn<QString>("strFileKey");
    QTest::addColumn<QByteArray>("baBegin");
    const QByteArray baTimer("so.timerStartSingle(so.timerCreate('go', ''), 0); }\n");
    QTest::newRow("simulation script") << "SimObject" << "FileName" << QByteArray("function start() { " + baTimer);
    QTest::newRow("test window script") << "TestObject" << "ScriptFileName"
                                        << QByteArray("function connect() { " + baTimer);
}

// main.js includes lib.js, which defines the timer function go that loops: the
// timeout names go with lib.js and the line that defines it, not main.js.
void TestScriptClocks::includedLoopIsNamedByItsFile()
{
    QFETCH(QString, strType);
    QFETCH(QString, strFileKey);
    QFETCH(QByteArray, baBegin);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QVERIFY(norvex.writeFile(QStringLiteral("project/main.js"), "#include \"lib.js\"\n" + baBegin));
    QVERIFY(norvex.writeFile(QStringLiteral("project/lib.js"), "// helpers\nfunction go() {\n  for (;;) {}\n}\n"));
    const QString strGroup = strType + QStringLiteral("1");
    QVERIFY(norvex.writeIni(QStringLiteral("project/loop.nvp"),
                            {{"Project", {{"ProjectName", "loop"}}},
                             {"ConfigItem1", projectItem(strType, "Looper", strGroup)},
                             {strGroup,
                              {{"Active", true},
                               {"Title", "Looper"},
                               {"SimObjectType", "Script"},
                               {strFileKey, "main.js"}}}}));
    QVERIFY2(norvex.startProject(QStringLiteral("project/loop.nvp")), qPrintable(norvex.errorString()));
    QVERIFY2(norvex.waitForLog(QStringLiteral("Runtime timeout")), norvex.log().right(3000).constData());
    const QString strNamed = QStringLiteral("go@%1:2").arg(norvex.filePath(QStringLiteral("project/lib.js")));
    QVERIFY2(norvex.waitForLog(strNamed), norvex.log().right(3000).constData());
    QCOMPARE(norvex.countInLog(QStringLiteral("go@%1").arg(norvex.filePath(QStringLiteral("project/main.js")))), 0);
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
}

QTEST_MAIN(TestScriptClocks)
#include "tst_scriptclocks.moc"
