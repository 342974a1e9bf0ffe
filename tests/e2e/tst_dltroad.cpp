// The DLT road end to end in the built program run as a daemon: a TCP client
// device connected to Debian's dlt-daemon feeds the DLT item, whose lines reach a
// log viewer writing its file. The item's start requests are answered by the
// daemon; lines injected with dlt-adaptor-stdin arrive decoded, in order, all.

#include "common/deadline.h"
#include "common/dltdaemonpeer.h"
#include "common/norvexprocess.h"

#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

namespace {

// The adaptor's line numbers in the log file, in file order.
QList<int> adaptorLineNumbers(const QByteArray &baLog)
{
    static const QRegularExpression re(QStringLiteral(" NVXA TST1 \\d+ log info verbose 1 adaptor line (\\d+)\\x{0}?$"));
    QList<int> l;
    for (const QString &strLine : QString::fromUtf8(baLog).split(u'\n')) {
        const QRegularExpressionMatch match = re.match(strLine);
        if (match.hasMatch())
            l << match.captured(1).toInt();
    }
    return l;
}

} // namespace

class TestDltRoad : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void daemonThroughItemIntoLogFile_data();
    void daemonThroughItemIntoLogFile();
};

void TestDltRoad::daemonThroughItemIntoLogFile_data()
{
    QTest::addColumn<bool>("serialHeader");
    QTest::newRow("plain stream") << false;
    QTest::newRow("serial headers both ways") << true;
}

void TestDltRoad::daemonThroughItemIntoLogFile()
{
    QFETCH(bool, serialHeader);
    if (QStandardPaths::findExecutable(QStringLiteral("dlt-adaptor-stdin")).isEmpty())
        QSKIP("dlt-adaptor-stdin is not installed (Debian package dlt-tools)");
    DltDaemonPeer daemon;
    QString strReason;
    if (!daemon.start(serialHeader, strReason))
        QSKIP(qPrintable(strReason));

    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QVERIFY(norvex.writeIni(
        QStringLiteral("project/dlt.nvp"),
        {{"Project", {{"ProjectName", "dlt"}}},
         {"ConfigItem1", {{"ItemType", "ComObject"}, {"Title", "Ecu"}, {"ItemName", "ComDevice1"},
                          {"TargetItem", "ConfigItem2"}}},
         {"ComDevice1", {{"DeviceType", "Socket"}, {"DeviceName", "dlt-daemon"}, {"Title", "Ecu"},
                         {"Protocol", "Tcp"}, {"Mode", "Client"}, {"RemoteAddress", "127.0.0.1"},
                         {"RemotePort", int(daemon.port())}, {"OpenMode", "ReadWrite"}, {"Active", true},
                         {"BinaryMode", true}, {"LineMode", false}}},
         {"ConfigItem2", {{"ItemType", "DltObject"}, {"Title", "Dlt"}, {"ItemName", "Dlt1"},
                          {"TargetItem", "ConfigItem3"}}},
         {"Dlt1", {{"SendSerialHeader", serialHeader}, {"SyncToSerialHeader", serialHeader}}},
         {"ConfigItem3", {{"ItemType", "LogViewerObject"}, {"Title", "Log"}, {"ItemName", "LogViewer1"}}},
         {"LogViewer1", {{"WriteSynchronousToFile", true}, {"FileName", "logs/dlt.log"}}}}));
    QVERIFY(QDir(norvex.path()).mkpath(QStringLiteral("project/logs")));
    QVERIFY2(norvex.startProject(QStringLiteral("project/dlt.nvp")), qPrintable(norvex.errorString()));
    const QString strLog = QStringLiteral("project/logs/dlt.log");

    // The start requests are answered in their order; the software version shows in a line.
    NORVEX_TRY_VERIFY(norvex.fileContent(strLog).contains("[set_timing_packets ok]"));
    QVERIFY(norvex.fileContent(strLog).contains("[get_software_version ok]"));
    QVERIFY(norvex.fileContent(strLog).contains("[set_default_log_level ok]"));
    QVERIFY(norvex.fileContent(strLog).contains("[set_default_trace_status ok]"));
    QVERIFY(norvex.fileContent(strLog).contains("[set_verbose_mode "));
    const QByteArray baVersion = norvex.fileContent(strLog);
    const qsizetype iVersion = baVersion.indexOf("[get_software_version ok]");
    QVERIFY2(baVersion.mid(iVersion, baVersion.indexOf('\n', iVersion) - iVersion).contains("2.18"),
             baVersion.constData());

    constexpr int Lines = 2000;
    QByteArray baInput;
    for (int i = 0; i < Lines; ++i)
        baInput += QByteArray("adaptor line ") + QByteArray::number(i) + '\n';
    QVERIFY2(daemon.inject(baInput, QStringLiteral("NVXA"), QStringLiteral("TST1"), strReason), qPrintable(strReason));

    NORVEX_TRY_COMPARE(adaptorLineNumbers(norvex.fileContent(strLog)).size(), Lines);
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
    QList<int> lExpected(Lines);
    std::iota(lExpected.begin(), lExpected.end(), 0);
    QCOMPARE(adaptorLineNumbers(norvex.fileContent(strLog)), lExpected);
    // Every line of the file is one DLT message: no carriage return or line feed inside.
    QVERIFY(!norvex.fileContent(strLog).contains('\r'));
}

QTEST_MAIN(TestDltRoad)
#include "tst_dltroad.moc"
