// The I/O board item end to end: the built program runs a project as a daemon
// whose board item talks to a board stand-in on a pty; the start sequence
// runs, and what the board reports reaches the log viewer's file.

#include "common/boardstandin.h"
#include "common/logfilepayloads.h"
#include "common/norvexprocess.h"
#include "common/ptypair.h"

#include <QDir>
#include <QtTest>

class TestZemaBoard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reportsReachTheLogFile();
};

void TestZemaBoard::reportsReachTheLogFile()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    BoardStandIn board(pty);
    board.answer(QStringLiteral("0001010001"), {QStringLiteral("0001010C01")});
    board.answer(QStringLiteral("00010301"), {QStringLiteral("0001030C00000102000703")});
    board.answer(QStringLiteral("00010601"), {QStringLiteral("0001060C00000001")});
    // GPIO port 1 and the ADC on.
    board.answer(QStringLiteral("00010201"), {QStringLiteral("0001020C010101050101")});
    board.answer(QStringLiteral("01010101"), {QStringLiteral("0101010C05")});

    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QVERIFY(norvex.writeIni(
        QStringLiteral("project/board.nvp"),
        {{"Project", {{"ProjectName", "board"}}},
         {"ConfigItem1",
          {{"ItemType", "ZemaCanObject"}, {"Title", "Board"}, {"ItemName", "ZemaCanObject1"},
           {"TargetItem", "ConfigItem2"}}},
         {"ZemaCanObject1",
          {{"Title", "Board"}, {"Active", true}, {"DeviceType", "zemaCanV2"}, {"DeviceName", pty.slavePath()},
           {"OpenMode", "ReadWrite"}, {"BaudRate", 115200}, {"DataBits", 8}, {"Parity", "None"}, {"StopBits", 1},
           {"Handshake", "None"}, {"BinaryMode", true}, {"RunLengthEncodedMode", true}, {"ByteStuffingMode", true},
           {"LineMode", false}, {"LineDelimiterReceive", "FC"}, {"LineDelimiterSend", "FDFE"},
           {"FBAdcLabel0", "U0"}, {"FBAdcMaxValue0", 5}, {"FBAdcTx0", true}}},
         {"ConfigItem2", {{"ItemType", "LogViewerObject"}, {"Title", "Log"}, {"ItemName", "LogViewer1"}}},
         {"LogViewer1", {{"WriteSynchronousToFile", true}, {"FileName", "logs/board.log"}}}}));
    QVERIFY(QDir(norvex.path()).mkpath(QStringLiteral("project/logs")));
    QVERIFY2(norvex.startProject(QStringLiteral("project/board.nvp")), qPrintable(norvex.errorString()));

    // The start sequence, then the first requests for the blocks that are on.
    QVERIFY(board.waitFor(QStringLiteral("05010001"), 15000));
    QCOMPARE(board.received(), QStringList({"0001010001", "00010301", "00010601", "00010201", "01010001FF",
                                            "01010101", "05010001"}));
    QVERIFY(norvex.waitForLog(QStringLiteral("ConfigItemZemaCan::processMessageZemaCan: FirmwareVersion")));
    QVERIFY(norvex.log().contains("1.2.7.3"));

    // A reading the board sends by itself, with a byte the link stuffs.
    board.send(QStringLiteral("0501020C0003FF"));
    const QString strLog = QStringLiteral("project/logs/board.log");
    QTRY_VERIFY_WITH_TIMEOUT(logFilePayloads(norvex.fileContent(strLog)).contains(QStringLiteral("5")), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(logFilePayloads(norvex.fileContent(strLog)).contains(QStringLiteral("00070501020C0003FF")),
                             15000);
    // The GPIO state answer passed on as its raw frame.
    QVERIFY(logFilePayloads(norvex.fileContent(strLog)).contains(QStringLiteral("00050101010C05")));

    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
    // Disconnecting closes the board's connection.
    QVERIFY(board.waitFor(QStringLiteral("0001010000"), 15000));
    QVERIFY2(board.errors().isEmpty(), qPrintable(board.errors().join(u'\n')));
    QCOMPARE(norvex.countInLog(QStringLiteral("QObject::connect")), 0);
}

QTEST_GUILESS_MAIN(TestZemaBoard)
#include "tst_zemaboard.moc"
