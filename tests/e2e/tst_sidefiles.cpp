// The built program as a daemon with a project whose side files (catalogs,
// FIBEX files, scripts and what they include) are no regular files: an endless
// device or a named pipe nobody writes. The program starts, refuses the file
// with a reason naming it, and ends cleanly on SIGTERM.

#include "common/deadline.h"
#include "common/e2eproject.h"
#include "common/norvexprocess.h"
#include "common/testfiles.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

class TestSideFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void refusedAndStopped_data();
    void refusedAndStopped();
};

void TestSideFiles::refusedAndStopped_data()
{
    QTest::addColumn<QString>("strType"); // the item's kind
    QTest::addColumn<QString>("strKey"); // its key naming the file
    QTest::addColumn<bool>("bInclude"); // named by an include of the script "main.js" instead
    QTest::addColumn<QString>("strWarning"); // the reader's own report, or empty
    QTest::addColumn<QString>("strFile"); // the pipe "side.fifo", "/dev/zero", or "zero" linked to it

    const struct
    {
        const char *pszRow;
        const char *pszType;
        const char *pszKey;
        bool bInclude;
        const char *pszWarning;
        const char *pszDevice;
    } aReaders[] = {
        {"CAN database", "TranslatorObject", "CanFileName", false,
         "Error on reading CAN DBC file contend:", "/dev/zero"},
        {"MOST catalog", "TranslatorObject", "MostFileName", false,
         "Error on reading MOST FCAT file contend:", "/dev/zero"},
        {"TolvanCom catalog", "TranslatorObject", "ZemaComFileName", false,
         "Error on reading ZemaCom FCAT file contend:", "/dev/zero"},
        {"FIBEX file", "DltObject", "FibexFile", false, "Error on reading Fibex File:", "/dev/zero"},
        // The script's name is always taken below the project folder.
        {"script", "TranslatorObject", "ScriptFileName", false, "", "zero"},
        {"script include", "TranslatorObject", "ScriptFileName", true, "", "/dev/zero"},
    };
    for (const auto &reader : aReaders) {
        QTest::addRow("%s: an endless device", reader.pszRow)
            << reader.pszType << reader.pszKey << reader.bInclude << reader.pszWarning << reader.pszDevice;
        QTest::addRow("%s: a named pipe nobody writes", reader.pszRow)
            << reader.pszType << reader.pszKey << reader.bInclude << reader.pszWarning << "side.fifo";
    }
}

void TestSideFiles::refusedAndStopped()
{
    QFETCH(QString, strType);
    QFETCH(QString, strKey);
    QFETCH(bool, bInclude);
    QFETCH(QString, strWarning);
    QFETCH(QString, strFile);
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QVERIFY(norvex.writeFile(QStringLiteral("project/keep"), QByteArray()));
    const QString strPath = norvex.filePath(QStringLiteral("project/") + strFile);
    QString strReason = QStringLiteral(" is a character device, not a regular file");
    if (strFile == QLatin1String("side.fifo")) {
        QVERIFY(makeNamedPipe(strPath));
        strReason = QStringLiteral(" is a named pipe, not a regular file");
    } else if (!strFile.startsWith(QLatin1Char('/'))) {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), strPath));
    }
    // The reason names the file as the reader was given it.
    strReason.prepend(strFile.startsWith(QLatin1Char('/')) ? strFile : QStringLiteral("/project/") + strFile);
    QString strValue = strFile;
    if (bInclude) {
        QVERIFY(norvex.writeFile(QStringLiteral("project/main.js"),
                                 "#include \"" + strFile.toUtf8() + "\"\nvar loaded = 1;\n"));
        strValue = QStringLiteral("main.js");
    }
    QVERIFY(norvex.writeIni(QStringLiteral("project/side.nvp"),
                            {{"Project", {{"ProjectName", "side"}}},
                             {"ConfigItem1", projectItem(strType, "Item", "Item1")},
                             {"Item1", {{strKey, strValue}}}}));
    QVERIFY2(norvex.startProject(QStringLiteral("project/side.nvp")), qPrintable(norvex.errorString()));
    QVERIFY2(norvex.waitForLog(strReason), norvex.log().right(4000).constData());
    if (!strWarning.isEmpty()) {
        // A daemon writes its message boxes to its standard output; the warning names the file.
        const QByteArray baWarning = strWarning.toUtf8() + '\n';
        NORVEX_TRY_VERIFY(norvex.output().contains(baWarning));
        const QByteArray baOutput = norvex.output();
        const qsizetype iName = baOutput.indexOf(baWarning) + baWarning.size();
        const QByteArray baName = baOutput.mid(iName, baOutput.indexOf('\n', iName) - iName);
        QVERIFY2(baName.endsWith(strFile.toUtf8()), baName.constData());
    }
    QVERIFY(norvex.waitForLog(QStringLiteral("ProjectExplorer::startScriptObjects")));
    QElapsedTimer timer;
    timer.start();
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
    qInfo("ended %lld ms after SIGTERM", timer.elapsed());
}

QTEST_GUILESS_MAIN(TestSideFiles)
#include "tst_sidefiles.moc"
