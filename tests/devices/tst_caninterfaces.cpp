// CAN interface discovery from sysfs: which entries count as socketcan
// interfaces that are down, on a fake tree and on this machine's.

#include "common/fakenetinterfaces.h"
#include "devices/caninterfaces.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {

// Renders each interface as "<name>/<channel>", so that a single list comparison checks name,
// channel number and order together. An interface can3 with channel 3 becomes "can3/3".
QStringList names(const QList<SocketCanInterface> &lInterfaces)
{
    QStringList l;
    for (const SocketCanInterface &can : lInterfaces)
        l.append(QStringLiteral("%1/%2").arg(can.strName).arg(can.iChannel));
    return l;
}

} // namespace

class TestCanInterfaces : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void downInterfaces_data();
    void downInterfaces();
    void orderedByChannel();
    void rootParameterAndDefault();
    void systemTree();
};

// Each row describes one interface next to the loopback. The lowest flag bit tells whether it is
// up: 0x80 and 0x0 have it clear, while 0xc1, 0x10c1 and 0x41 have it set.
void TestCanInterfaces::downInterfaces_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("flags");
    QTest::addColumn<QByteArray>("operstate");
    QTest::addColumn<QStringList>("found"); // "<name>/<channel>"

    QTest::newRow("administratively down") << "can3" << QByteArray("280") << QByteArray("0x80") << QByteArray("down")
                                           << QStringList{"can3/3"};
    QTest::newRow("up") << "can4" << QByteArray("280") << QByteArray("0xc1") << QByteArray("up") << QStringList{};
    // Flags alone would call this interface up, since 0x10c1 has the lowest bit set. An operstate
    // of "down" is enough to list it all the same.
    QTest::newRow("up but link down (bus off)") << "can0" << QByteArray("280") << QByteArray("0x10c1")
                                                << QByteArray("down") << QStringList{"can0/0"};
    // With no operstate to read, the cleared flag bit must be enough to count the interface as
    // down.
    QTest::newRow("flags down, no operstate file") << "can1" << QByteArray("280") << QByteArray("0x0") << QByteArray()
                                                   << QStringList{"can1/1"};
    // An operstate other than "down" does not outweigh the set flag bit, so "unknown" leaves the
    // interface counted as up.
    QTest::newRow("up, unknown state") << "can2" << QByteArray("280") << QByteArray("0x41") << QByteArray("unknown")
                                       << QStringList{};
    QTest::newRow("two-digit channel") << "can12" << QByteArray("280") << QByteArray("0x80") << QByteArray("down")
                                       << QStringList{"can12/12"};
    // Type, flags and operstate equal those of the can3 row that is found, so the name alone keeps
    // this one out.
    QTest::newRow("virtual CAN is not a can<n>") << "vcan0" << QByteArray("280") << QByteArray("0x80")
                                                 << QByteArray("down") << QStringList{};
    QTest::newRow("name without channel") << "can" << QByteArray("280") << QByteArray("0x80") << QByteArray("down")
                                          << QStringList{};
    QTest::newRow("not a CAN type") << "can5" << QByteArray("1") << QByteArray("0x1002") << QByteArray("down")
                                    << QStringList{};
    QTest::newRow("type unreadable") << "can6" << QByteArray() << QByteArray("0x80") << QByteArray("down")
                                     << QStringList{};
    QTest::newRow("type not a number") << "can7" << QByteArray("can") << QByteArray("0x80") << QByteArray("down")
                                       << QStringList{};
}

void TestCanInterfaces::downInterfaces()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, flags);
    QFETCH(QByteArray, operstate);
    QFETCH(QStringList, found);

    // The fake must exist before the discovery runs, because the call below passes no root and
    // relies on the fake having replaced the default one.
    FakeNetInterfaces net;
    net.add(QStringLiteral("lo"), "772", "0x9", "unknown");
    net.add(name, type, flags, operstate);
    QCOMPARE(names(downSocketCanInterfaces()), found);
}

void TestCanInterfaces::orderedByChannel()
{
    FakeNetInterfaces net;
    // Added out of order on purpose. Sorting by name as text would put can10 before can2; the
    // expected order follows the channel numbers 0, 2, 10.
    for (const char *pszName : {"can10", "can2", "can0"})
        net.add(QLatin1String(pszName), "280", "0x80", "down");
    QCOMPARE(names(downSocketCanInterfaces()), (QStringList{"can0/0", "can2/2", "can10/10"}));
}

void TestCanInterfaces::rootParameterAndDefault()
{
    QTemporaryDir other;
    QVERIFY(QDir(other.path()).mkdir(QStringLiteral("can9")));
    {
        // This tree is written by hand with no operstate file, so can9 is found through its flags.
        // The inner block closes both files, which flushes them before the discovery reads them.
        QFile type(other.filePath(QStringLiteral("can9/type")));
        QVERIFY(type.open(QIODevice::WriteOnly));
        type.write("280\n");
        QFile flags(other.filePath(QStringLiteral("can9/flags")));
        QVERIFY(flags.open(QIODevice::WriteOnly));
        flags.write("0x80\n");
    }
    {
        // While the fake lives it is the default root, and it holds no interface. An explicit root
        // wins for its own call only: the next call without one sees the empty fake again. Leaving
        // the block brings the system path back.
        FakeNetInterfaces net;
        QCOMPARE(netInterfaceRoot(), net.path());
        QCOMPARE(names(downSocketCanInterfaces(other.path())), QStringList{"can9/9"});
        QVERIFY(downSocketCanInterfaces().isEmpty());
    }
    QCOMPARE(netInterfaceRoot(), QStringLiteral("/sys/class/net"));
    // A root that does not exist yields an empty list, not a failure.
    QVERIFY(downSocketCanInterfaces(other.path() + QStringLiteral("/missing")).isEmpty());
}

void TestCanInterfaces::systemTree()
{
    // Whatever this machine has: every interface found is a CAN interface of
    // the real tree, and the loopback never is one.
    if (!QFileInfo::exists(QStringLiteral("/sys/class/net/lo")))
        QSKIP("no sysfs network class here");
    // The list may well be empty, in which case the loop checks nothing and the test still passes.
    const QList<SocketCanInterface> lInterfaces = downSocketCanInterfaces();
    for (const SocketCanInterface &can : lInterfaces) {
        QFile type(QStringLiteral("/sys/class/net/%1/type").arg(can.strName));
        QVERIFY(type.open(QIODevice::ReadOnly));
        QCOMPARE(type.readAll().trimmed(), QByteArray("280"));
        // Building the name again from the channel ties the two fields together: channel 3 may
        // only come with can3.
        QCOMPARE(can.strName, QStringLiteral("can%1").arg(can.iChannel));
    }
    QVERIFY(!names(lInterfaces).join(QLatin1Char(' ')).contains(QLatin1String("lo")));
}

QTEST_GUILESS_MAIN(TestCanInterfaces)
#include "tst_caninterfaces.moc"
