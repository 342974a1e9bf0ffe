// A filter and an editor between two TCP devices, run by the built program as
// a daemon: lines from one loopback peer reach the other only when the filter
// lets them through, rewritten by the editor's pairs, in the order sent.
// Filters joined in a loop, and a long chain of them; an editor and a filter
// in a loop that ends by itself, and layers of filters each joined to every
// filter of the next, into a log viewer's file.

#include "common/deadline.h"
#include "common/logfilepayloads.h"
#include "common/norvexprocess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {

// A TCP client device in line mode that connects to a loopback port.
QVariantMap tcpClient(quint16 uPort)
{
    return {{QStringLiteral("DeviceType"), QStringLiteral("Socket")},
            {QStringLiteral("Protocol"), QStringLiteral("Tcp")},
            {QStringLiteral("Mode"), QStringLiteral("Client")},
            {QStringLiteral("RemoteAddress"), QStringLiteral("127.0.0.1")},
            {QStringLiteral("RemotePort"), int(uPort)},
            {QStringLiteral("OpenMode"), QStringLiteral("ReadWrite")},
            {QStringLiteral("Active"), true},
            {QStringLiteral("LineMode"), true},
            {QStringLiteral("BinaryMode"), false},
            {QStringLiteral("LineDelimiterReceive"), QStringLiteral("\\n")},
            {QStringLiteral("LineDelimiterSend"), QStringLiteral("\n")}};
}

QVariantMap item(const QString &strType, const QString &strTitle, const QString &strItemName,
                 const QString &strTarget)
{
    QVariantMap group{{QStringLiteral("ItemType"), strType},
                      {QStringLiteral("Title"), strTitle},
                      {QStringLiteral("ItemName"), strItemName}};
    if (!strTarget.isEmpty())
        group.insert(QStringLiteral("TargetItem"), strTarget);
    return group;
}

// Lines "n=<i> keep" and "n=<i> drop" (every third kept) and what the editor
// makes of the kept ones.
QPair<QByteArray, QByteArray> numberedLines(int iCount)
{
    QByteArray baSent;
    QByteArray baExpected;
    for (int i = 1; i <= iCount; ++i) {
        const bool bKeep = i % 3 == 0;
        baSent += "n=" + QByteArray::number(i) + (bKeep ? " keep\n" : " drop\n");
        if (bKeep)
            baExpected += "line " + QByteArray::number(i) + "\n";
    }
    return {baSent, baExpected};
}

// A filter that lets every line through.
QVariantMap passAll()
{
    return {{QStringLiteral("ModePassThrough"), true}, {QStringLiteral("Expression1"), QStringLiteral(".")}};
}

QVariantMap itemTo(const QString &strType, const QString &strTitle, const QString &strItemName,
                   const QStringList &lTargets)
{
    QVariantMap group = item(strType, strTitle, strItemName, QString());
    if (!lTargets.isEmpty())
        group.insert(QStringLiteral("TargetItem"), lTargets);
    return group;
}

// A log viewer writing its file.
QVariantMap logFile(const QString &strFile)
{
    return {{QStringLiteral("WriteSynchronousToFile"), true}, {QStringLiteral("FileName"), strFile}};
}

// Starts the project, whose one device connects to source, and takes the connection.
QTcpSocket *startWithSource(NorvexProcess &norvex, const QString &strProject, QTcpServer &source)
{
    if (!norvex.startProject(strProject) || !norvex.waitForLog(QStringLiteral("ProjectExplorer::startScriptObjects")))
        return nullptr;
    if (!QTest::qWaitFor([&source] { return source.hasPendingConnections(); }, testDeadlineMs()))
        return nullptr;
    return source.nextPendingConnection();
}

// Source and sink of a project: two TCP peers the daemon's devices connect to.
struct Peers
{
    QTcpServer source;
    QTcpServer sink;
    QTcpSocket *pSource = nullptr;
    QTcpSocket *pSink = nullptr;

    bool listen() { return source.listen(QHostAddress::LocalHost, 0) && sink.listen(QHostAddress::LocalHost, 0); }
};

} // namespace

class TestFilterEditor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void forwardsMatchingLinesRewritten_data();
    void forwardsMatchingLinesRewritten();
    void filtersJoinedInALoopEndWithOneTrace();
    void longChainDeliversEveryLine();
    void editorLoopRunsUntilTheFilterStopsIt();
    void joinedLayersDeliverEveryPath_data();
    void joinedLayersDeliverEveryPath();

private:
    // Starts the project and takes the connections of its two devices.
    static void startWithPeers(NorvexProcess &norvex, const QString &strProject, Peers &peers);
};

void TestFilterEditor::startWithPeers(NorvexProcess &norvex, const QString &strProject, Peers &peers)
{
    QVERIFY2(norvex.startProject(strProject), qPrintable(norvex.errorString()));
    QVERIFY(norvex.waitForLog(QStringLiteral("ProjectExplorer::startScriptObjects")));
    NORVEX_TRY_VERIFY(peers.source.hasPendingConnections());
    NORVEX_TRY_VERIFY(peers.sink.hasPendingConnections());
    peers.pSource = peers.source.nextPendingConnection();
    peers.pSink = peers.sink.nextPendingConnection();
}

void TestFilterEditor::forwardsMatchingLinesRewritten_data()
{
    QTest::addColumn<bool>("passThrough");
    QTest::addColumn<bool>("wireAnd");
    QTest::addColumn<QStringList>("expressions");
    QTest::addColumn<QStringList>("searches");     // editor pairs, applied in number order
    QTest::addColumn<QStringList>("replacements");
    QTest::addColumn<QByteArray>("sent");          // the last line always passes
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("OR-wired pass-through; pairs apply in order, each to every hit")
        << true << false << QStringList{"^temp=", "^volt="}
        << QStringList{"temp=(\\d+)", "\\bt=", "volt="}
        << QStringList{"t=\\1", "temperature: ", "voltage: "}
        << QByteArray("temp=21\nnoise 1\nvolt=12\nstatus temp=99\ntemp=21 temp=23\n")
        << QByteArray("temperature: 21\nvoltage: 12\ntemperature: 21 temperature: 23\n");
    QTest::newRow("reject mode drops the lines any expression hits")
        << false << false << QStringList{"debug", "^#"}
        << QStringList{"(\\w+)=(\\w+)"} << QStringList{"\\2 for \\1"}
        << QByteArray("speed=30\n# comment\nlevel debug x=1\ngear=4\n")
        << QByteArray("30 for speed\n4 for gear\n");
    QTest::newRow("AND-wired passes lines every expression hits")
        << true << true << QStringList{"ERROR", "door"}
        << QStringList{"ERROR"} << QStringList{"E"}
        << QByteArray("ERROR engine\nINFO door open\nERROR door stuck\nERROR door jammed\n")
        << QByteArray("E door stuck\nE door jammed\n");
    QTest::newRow("AND-wired reject drops only lines every expression hits; no pairs, no change")
        << false << true << QStringList{"heartbeat", "ok"}
        << QStringList() << QStringList()
        << QByteArray("heartbeat ok\nheartbeat late\nbrake ok\nheartbeat ok\nbrake fail\n")
        << QByteArray("heartbeat late\nbrake ok\nbrake fail\n");
    const QPair<QByteArray, QByteArray> many = numberedLines(3000);
    QTest::newRow("three thousand lines keep their order")
        << true << false << QStringList{" keep$"}
        << QStringList{"^n=(\\d+) keep$"} << QStringList{"line \\1"}
        << many.first << many.second;
}

void TestFilterEditor::forwardsMatchingLinesRewritten()
{
    QFETCH(bool, passThrough);
    QFETCH(bool, wireAnd);
    QFETCH(QStringList, expressions);
    QFETCH(QStringList, searches);
    QFETCH(QStringList, replacements);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, expected);
    QCOMPARE(searches.size(), replacements.size());

    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QTcpServer source;
    QVERIFY(source.listen(QHostAddress::LocalHost, 0));
    QTcpServer sink;
    QVERIFY(sink.listen(QHostAddress::LocalHost, 0));

    QVariantMap filter{{QStringLiteral("ModePassThrough"), passThrough}, {QStringLiteral("ModeWireAnd"), wireAnd}};
    for (int i = 0; i < expressions.size(); ++i)
        filter.insert(QStringLiteral("Expression%1").arg(i + 1), expressions.at(i));
    QVariantMap editor{{QStringLiteral("RowCount"), int(searches.size())}};
    for (int i = 0; i < searches.size(); ++i) {
        editor.insert(QStringLiteral("Expression%1").arg(i + 1), searches.at(i));
        editor.insert(QStringLiteral("Replacement%1").arg(i + 1), replacements.at(i));
    }
    QVERIFY(norvex.writeIni(
        QStringLiteral("project/chain.nvp"),
        {{QStringLiteral("Project"), {{QStringLiteral("ProjectName"), QStringLiteral("chain")}}},
         {QStringLiteral("ConfigItem1"), item("ComObject", "Source", "ComDevice1", "ConfigItem2")},
         {QStringLiteral("ConfigItem2"), item("FilterObject", "Filter", "Filter1", "ConfigItem3")},
         {QStringLiteral("ConfigItem3"), item("EditorObject", "Editor", "Editor1", "ConfigItem4")},
         {QStringLiteral("ConfigItem4"), item("ComObject", "Sink", "ComDevice2", QString())},
         {QStringLiteral("ComDevice1"), tcpClient(source.serverPort())},
         {QStringLiteral("ComDevice2"), tcpClient(sink.serverPort())},
         {QStringLiteral("Filter1"), filter},
         {QStringLiteral("Editor1"), editor}}));

    QVERIFY2(norvex.startProject(QStringLiteral("project/chain.nvp")), qPrintable(norvex.errorString()));
    QVERIFY(norvex.waitForLog(QStringLiteral("ProjectExplorer::startScriptObjects")));
    NORVEX_TRY_VERIFY(source.hasPendingConnections());
    NORVEX_TRY_VERIFY(sink.hasPendingConnections());
    QTcpSocket *pSource = source.nextPendingConnection();
    QTcpSocket *pSink = sink.nextPendingConnection();

    pSource->write(sent);
    // The last line passes and lines keep their order: once it is there,
    // everything that will come is there.
    const QByteArray baLastLine = expected.mid(expected.lastIndexOf('\n', expected.size() - 2) + 1);
    QByteArray baArrived;
    NORVEX_TRY_VERIFY((baArrived += pSink->readAll()).endsWith(baLastLine) || baArrived.size() >= expected.size());
    QCOMPARE(baArrived, expected);

    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
    QCOMPARE(norvex.countInLog(QStringLiteral("QObject::connect")), 0);
}

void TestFilterEditor::filtersJoinedInALoopEndWithOneTrace()
{
    // Source to Filter1; the three filters each send to the other two, Filter1
    // to the sink too. A line's road goes round until it comes back to a
    // filter it passed: the sink gets it once, the log says so once.
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    Peers peers;
    QVERIFY(peers.listen());
    QVERIFY(norvex.writeIni(
        QStringLiteral("project/loop.nvp"),
        {{QStringLiteral("Project"), {{QStringLiteral("ProjectName"), QStringLiteral("loop")}}},
         {QStringLiteral("ConfigItem1"), itemTo("ComObject", "Source", "ComDevice1", {"ConfigItem2"})},
         {QStringLiteral("ConfigItem2"),
          itemTo("FilterObject", "Filter1", "Filter1", {"ConfigItem3", "ConfigItem4", "ConfigItem5"})},
         {QStringLiteral("ConfigItem3"), itemTo("FilterObject", "Filter2", "Filter2", {"ConfigItem2", "ConfigItem4"})},
         {QStringLiteral("ConfigItem4"), itemTo("FilterObject", "Filter3", "Filter3", {"ConfigItem2", "ConfigItem3"})},
         {QStringLiteral("ConfigItem5"), itemTo("ComObject", "Sink", "ComDevice2", {})},
         {QStringLiteral("ComDevice1"), tcpClient(peers.source.serverPort())},
         {QStringLiteral("ComDevice2"), tcpClient(peers.sink.serverPort())},
         {QStringLiteral("Filter1"), passAll()},
         {QStringLiteral("Filter2"), passAll()},
         {QStringLiteral("Filter3"), passAll()}}));
    startWithPeers(norvex, QStringLiteral("project/loop.nvp"), peers);
    if (QTest::currentTestFailed())
        return;

    peers.pSource->write("hello\n");
    QByteArray baArrived;
    NORVEX_TRY_VERIFY((baArrived += peers.pSink->readAll()).contains('\n'));
    QVERIFY(norvex.waitForLog(QStringLiteral("routing of a message of Source")));

    // SIGTERM is served at once: the program ends in order.
    QElapsedTimer stopping;
    stopping.start();
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
    QVERIFY2(stopping.elapsed() < scaledMs(2000), qPrintable(QString::number(stopping.elapsed())));
    NORVEX_TRY_VERIFY((baArrived += peers.pSink->readAll(),
                       peers.pSink->state() == QAbstractSocket::UnconnectedState && !peers.pSink->bytesAvailable()));
    QCOMPARE(baArrived, QByteArray("hello\n"));
    QCOMPARE(norvex.countInLog(QStringLiteral("routing of a message")), 1);
    QCOMPARE(norvex.countInLog(QStringLiteral("routing of a message of Source: 6 sends cut at Filter1, Filter2, "
                                              "Filter3: it came back unchanged to an item it had passed")),
             1);
}

void TestFilterEditor::longChainDeliversEveryLine()
{
    // Source, 200 filters one after the other, sink: every line arrives, in order.
    const int iFilters = 200;
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    Peers peers;
    QVERIFY(peers.listen());
    QMap<QString, QVariantMap> groups{
        {QStringLiteral("Project"), {{QStringLiteral("ProjectName"), QStringLiteral("chain")}}},
        {QStringLiteral("ConfigItem1"), itemTo("ComObject", "Source", "ComDevice1", {"ConfigItem2"})},
        {QStringLiteral("ConfigItem%1").arg(iFilters + 2), itemTo("ComObject", "Sink", "ComDevice2", {})},
        {QStringLiteral("ComDevice1"), tcpClient(peers.source.serverPort())},
        {QStringLiteral("ComDevice2"), tcpClient(peers.sink.serverPort())}};
    for (int i = 1; i <= iFilters; ++i) {
        const QString strName = QStringLiteral("Filter%1").arg(i);
        groups.insert(
            QStringLiteral("ConfigItem%1").arg(i + 1),
            itemTo(QStringLiteral("FilterObject"), strName, strName, {QStringLiteral("ConfigItem%1").arg(i + 2)}));
        groups.insert(strName, passAll());
    }
    QVERIFY(norvex.writeIni(QStringLiteral("project/chain.nvp"), groups));
    startWithPeers(norvex, QStringLiteral("project/chain.nvp"), peers);
    if (QTest::currentTestFailed())
        return;

    QByteArray baSent;
    for (int i = 1; i <= 100; ++i)
        baSent += "line " + QByteArray::number(i) + "\n";
    peers.pSource->write(baSent);
    QByteArray baArrived;
    NORVEX_TRY_VERIFY((baArrived += peers.pSink->readAll()).size() >= baSent.size());
    QCOMPARE(baArrived, baSent);
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
    QCOMPARE(norvex.countInLog(QStringLiteral("routing of a message")), 0);
}

void TestFilterEditor::editorLoopRunsUntilTheFilterStopsIt()
{
    // Source to Editor, which takes a leading "x" off and sends to the log and
    // to Filter; Filter sends back to Editor what still begins with "x". Each
    // pass round the loop takes one "x" off, until the filter stops the line.
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QTcpServer source;
    QVERIFY(source.listen(QHostAddress::LocalHost, 0));
    QVERIFY(norvex.writeIni(
        QStringLiteral("project/loop.nvp"),
        {{QStringLiteral("Project"), {{QStringLiteral("ProjectName"), QStringLiteral("loop")}}},
         {QStringLiteral("ConfigItem1"), itemTo("ComObject", "Source", "ComDevice1", {"ConfigItem2"})},
         {QStringLiteral("ConfigItem2"), itemTo("EditorObject", "Editor", "Editor1", {"ConfigItem3", "ConfigItem4"})},
         {QStringLiteral("ConfigItem3"), itemTo("LogViewerObject", "Log", "LogViewer1", {})},
         {QStringLiteral("ConfigItem4"), itemTo("FilterObject", "Filter", "Filter1", {"ConfigItem2"})},
         {QStringLiteral("ComDevice1"), tcpClient(source.serverPort())},
         {QStringLiteral("Editor1"),
          {{QStringLiteral("RowCount"), 1}, {QStringLiteral("Expression1"), QStringLiteral("^x")},
           {QStringLiteral("Replacement1"), QString()}}},
         {QStringLiteral("Filter1"),
          {{QStringLiteral("ModePassThrough"), true}, {QStringLiteral("Expression1"), QStringLiteral("^x")}}},
         {QStringLiteral("LogViewer1"), logFile(QStringLiteral("logs/loop.log"))}}));
    QVERIFY(QDir(norvex.path()).mkpath(QStringLiteral("project/logs")));
    QTcpSocket *pSource = startWithSource(norvex, QStringLiteral("project/loop.nvp"), source);
    QVERIFY2(pSource, qPrintable(norvex.errorString()));

    const QString strLog = QStringLiteral("project/logs/loop.log");
    const QString strCut = QStringLiteral("routing of a message");
    pSource->write("xxxhello\n");
    NORVEX_TRY_VERIFY(logFilePayloads(norvex.fileContent(strLog)).contains(QStringLiteral("hello"))
                      || norvex.countInLog(strCut) > 0);
    // A line sent after the loop ended comes last: nothing of the loop comes after it.
    pSource->write("done\n");
    NORVEX_TRY_VERIFY(logFilePayloads(norvex.fileContent(strLog)).contains(QStringLiteral("done")));
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
    QCOMPARE(logFilePayloads(norvex.fileContent(strLog)).join(QStringLiteral(", ")),
             QStringLiteral("xxhello, xhello, hello, done"));
    QCOMPARE(norvex.countInLog(strCut), 0);
}

void TestFilterEditor::joinedLayersDeliverEveryPath_data()
{
    QTest::addColumn<QStringList>("lines"); // sent in one write
    QTest::newRow("one line") << QStringList{QStringLiteral("hello")};
    QTest::newRow("three lines in one write")
        << QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")};
}

void TestFilterEditor::joinedLayersDeliverEveryPath()
{
    // Source to the four filters of the first of six layers; every filter of
    // a layer sends to every filter of the next, the last layer to the log:
    // 4^6 roads from the source to the log, each line arrives that often.
    QFETCH(QStringList, lines);
    constexpr int Layers = 6;
    constexpr int Width = 4;
    constexpr int Paths = 4096;
    const QString strLogItem = QStringLiteral("ConfigItem%1").arg(2 + Layers * Width);
    const auto layer = [](int iLayer) {
        QStringList l;
        for (int j = 0; j < Width; ++j)
            l << QStringLiteral("ConfigItem%1").arg(2 + iLayer * Width + j);
        return l;
    };
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());
    QTcpServer source;
    QVERIFY(source.listen(QHostAddress::LocalHost, 0));
    QMap<QString, QVariantMap> groups{
        {QStringLiteral("Project"), {{QStringLiteral("ProjectName"), QStringLiteral("layers")}}},
        {QStringLiteral("ConfigItem1"), itemTo("ComObject", "Source", "ComDevice1", layer(0))},
        {strLogItem, itemTo("LogViewerObject", "Log", "LogViewer1", {})},
        {QStringLiteral("LogViewer1"), logFile(QStringLiteral("logs/layers.log"))},
        {QStringLiteral("ComDevice1"), tcpClient(source.serverPort())}};
    for (int i = 0; i < Layers; ++i) {
        for (int j = 0; j < Width; ++j) {
            const QString strName = QStringLiteral("Filter%1x%2").arg(i + 1).arg(j + 1);
            groups.insert(QStringLiteral("ConfigItem%1").arg(2 + i * Width + j),
                          itemTo(QStringLiteral("FilterObject"), strName, strName,
                                 i + 1 < Layers ? layer(i + 1) : QStringList{strLogItem}));
            groups.insert(strName, passAll());
        }
    }
    QVERIFY(norvex.writeIni(QStringLiteral("project/layers.nvp"), groups));
    QVERIFY(QDir(norvex.path()).mkpath(QStringLiteral("project/logs")));
    QTcpSocket *pSource = startWithSource(norvex, QStringLiteral("project/layers.nvp"), source);
    QVERIFY2(pSource, qPrintable(norvex.errorString()));

    const QString strLog = QStringLiteral("project/logs/layers.log");
    const QString strCut = QStringLiteral("routing of a message");
    pSource->write((lines.join(u'\n') + u'\n').toUtf8());
    NORVEX_TRY_VERIFY(norvex.fileContent(strLog).count('\n') >= Paths * lines.size() || norvex.countInLog(strCut) > 0);
    QVERIFY2(norvex.stop(), qPrintable(norvex.errorString()));
    const QStringList lArrived = logFilePayloads(norvex.fileContent(strLog));
    QStringList lCounts, lExpected;
    for (const QString &strLine : std::as_const(lines)) {
        lCounts << QStringLiteral("%1 %2").arg(strLine).arg(lArrived.count(strLine));
        lExpected << QStringLiteral("%1 %2").arg(strLine).arg(Paths);
    }
    QCOMPARE(lCounts.join(QStringLiteral(", ")), lExpected.join(QStringLiteral(", ")));
    QCOMPARE(lArrived.size(), Paths * lines.size());
    QCOMPARE(norvex.countInLog(strCut), 0);
}

QTEST_GUILESS_MAIN(TestFilterEditor)
#include "tst_filtereditor.moc"
