/*
 * Runs a TelnetClient over loopback TCP against two servers: the scripted TelnetTestServer, and a
 * busybox telnetd where one can be started. In the scripted tests the client connects,
 * waitForPeer() follows, and then bytes are exchanged and compared at both ends. Tables of byte
 * sequences cover option negotiation, text translation in both directions and login dialogues; the
 * other tests deal with logout and connection errors. The one state shared across the process is
 * the trace list, which login() clears before use.
 */
#include "common/deadline.h"
#include "common/streamconnect.h"
#include "devices/platform/telnetclient.h"
#include "telnettestserver.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace telnet;

namespace {

// Every trace line of the process, to check what never may show up there.
QStringList g_lstTrace;
// Qt passes no context pointer to a message handler, hence the global list. Messages are stored
// but not passed on, so they do not reach the usual output while this is installed.
void traceHandler(QtMsgType, const QMessageLogContext &, const QString &strMessage)
{
    g_lstTrace.append(strMessage);
}

// Collects the text of every message() of a client.
struct TextCollector
{
    // The lambda writes through this, so a collector has to stay at its address while the client
    // can emit.
    explicit TextCollector(TelnetClient *pClient)
    {
        QObject::connect(pClient, &TelnetClient::message, [this](const QString &s) {
            strText += s;
            ++iMessages;
        });
    }
    QString strText;
    int iMessages = 0;
};

} // namespace

// Qt Test runs these slots in the order declared. A twin ending in _data runs first, and its test
// then runs once per row, with a new server and client.
class tst_TelnetClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void negotiation_data();
    void negotiation();
    void receivedText_data();
    void receivedText();
    void sentText_data();
    void sentText();
    void login_data();
    void login();
    void logoutEndsConnection();
    void connectFailures();
    void busyboxTelnetd();
};

void tst_TelnetClient::negotiation_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("server echo accepted") << cmd(WILL, ECHO_) << cmd(DO, ECHO_);
    QTest::newRow("suppress go-ahead accepted") << cmd(WILL, SGA) << cmd(DO, SGA);
    QTest::newRow("unknown server option refused") << cmd(WILL, ENVIRON) << cmd(DONT, ENVIRON);
    QTest::newRow("client echo refused") << cmd(DO, ECHO_) << cmd(WONT, ECHO_);
    // Width and height take two bytes each, high byte first: 0, 80 is 80 columns and 0, 24 is 24
    // rows.
    QTest::newRow("window size sent when asked")
        << cmd(DO, NAWS) << cmd(WILL, NAWS) + bytes({IAC, SB, NAWS, 0, 80, 0, 24, IAC, SE});
    // The 1 asks for the terminal type and the 0 marks the reply that carries it. The next row
    // sends the same question without the DO before it and expects silence.
    QTest::newRow("terminal type sent when asked")
        << cmd(DO, TTYPE) + bytes({IAC, SB, TTYPE, 1, IAC, SE})
        << cmd(WILL, TTYPE) + bytes({IAC, SB, TTYPE, 0}) + "UNKNOWN" + bytes({IAC, SE});
    QTest::newRow("terminal type not sent unless agreed")
        << bytes({IAC, SB, TTYPE, 1, IAC, SE}) << QByteArray();
    // Answering repeats could keep two peers acknowledging each other without end, so a reply is
    // due only when an option changes state. The withdrawal in the next row is such a change.
    QTest::newRow("repeated offer answered once") << cmd(WILL, ECHO_) + cmd(WILL, ECHO_) << cmd(DO, ECHO_);
    QTest::newRow("offer withdrawn") << cmd(WILL, ECHO_) + cmd(WONT, ECHO_) << cmd(DO, ECHO_) + cmd(DONT, ECHO_);
    QTest::newRow("withdrawal of unused option ignored") << cmd(WONT, ECHO_) + cmd(DONT, NAWS) << QByteArray();
    QTest::newRow("request withdrawn")
        << cmd(DO, NAWS) + cmd(DONT, NAWS)
        << cmd(WILL, NAWS) + bytes({IAC, SB, NAWS, 0, 80, 0, 24, IAC, SE}) + cmd(WONT, NAWS);
}

void tst_TelnetClient::negotiation()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answer);
    TelnetTestServer server;
    TelnetClient client;
    TextCollector text(&client);
    QVERIFY(client.connectToHost(QStringLiteral("127.0.0.1"), server.port()));
    QVERIFY(server.waitForPeer());
    server.send(request);
    // This has to precede the comparison, which looks just once. Two rows expect an empty answer,
    // and a comparison that waits for a match would pass there before the client had read
    // anything.
    QVERIFY(server.sync());
    QCOMPARE(server.received(), answer);
    QCOMPARE(text.iMessages, 0);   // negotiation is no text
}

void tst_TelnetClient::receivedText_data()
{
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QString>("text");
    QTest::newRow("plain line") << QByteArray("hello\r\n") << QStringLiteral("hello\r\n");
    QTest::newRow("option inside text") << QByteArray("he") + cmd(WILL, SGA) + "llo" << QStringLiteral("hello");
    // The first two of the three IAC bytes are one escaped data byte; the third, together with SE,
    // ends the block. Nothing of it may reach the text.
    QTest::newRow("subnegotiation inside text")
        << QByteArray("a") + bytes({IAC, SB, TTYPE, 1, IAC, IAC, IAC, SE}) + "b" << QStringLiteral("ab");
    QTest::newRow("command without option") << QByteArray("x") + bytes({IAC, NOP}) + "y" << QStringLiteral("xy");
    // The length is needed because the literal has a NUL inside: without it the array would stop
    // after the CR.
    QTest::newRow("CR NUL is a bare CR") << QByteArray("a\r\0b", 4) << QStringLiteral("a\rb");
    QTest::newRow("doubled IAC is data")
        << QByteArray("x") + bytes({IAC, IAC}) + "y"
        << QStringLiteral("x") + QString::fromLocal8Bit(bytes({IAC})) + QStringLiteral("y");
    QTest::newRow("multi-byte character cut in pieces") << QByteArray("gr\xc3\xbc\xc3\x9f") << QStringLiteral("grüß");
}

void tst_TelnetClient::receivedText()
{
    QFETCH(QByteArray, wire);
    QFETCH(QString, text);
    TelnetTestServer server;
    TelnetClient client;
    TextCollector collector(&client);
    QVERIFY(client.connectToHost(QStringLiteral("127.0.0.1"), server.port()));
    QVERIFY(server.waitForPeer());
    // The bar marks the end of the input, and no row contains one. Waiting for the expected text
    // itself would miss surplus characters behind it.
    server.send(wire + "|");
    NORVEX_TRY_VERIFY(collector.strText.endsWith(QLatin1Char('|')));
    collector.strText.chop(1);
    QCOMPARE(collector.strText, text);
}

void tst_TelnetClient::sentText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<qint64>("count");
    QTest::newRow("plain line") << QStringLiteral("abc\n") << QByteArray("abc\n") << qint64(4);
    QTest::newRow("CR LF kept") << QStringLiteral("a\r\n") << QByteArray("a\r\n") << qint64(3);
    // The count leaves out the NUL bytes put in for telnet: 4 characters are reported while 6
    // bytes go out. In the next row it is the encoded size, so ä counts 2 in UTF-8.
    QTest::newRow("bare CR gets NUL") << QStringLiteral("a\rb\r") << QByteArray("a\r\0b\r\0", 6) << qint64(4);
    QTest::newRow("local 8-bit encoding") << QStringLiteral("ä") << QStringLiteral("ä").toLocal8Bit() << qint64(QStringLiteral("ä").toLocal8Bit().size());
}

void tst_TelnetClient::sentText()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, wire);
    QFETCH(qint64, count);
    TelnetTestServer server;
    TelnetClient client;
    QCOMPARE(client.sendData(text), qint64(0));   // not connected yet
    QVERIFY(client.connectToHost(QStringLiteral("127.0.0.1"), server.port()));
    QVERIFY(server.waitForPeer());
    QCOMPARE(client.sendData(text), count);
    NORVEX_TRY_COMPARE(server.received(), wire);
}

// An empty userPrompt means the server asks for the password straight away, and login() skips the
// name step. The client has to judge by the reply: a shell prompt means success, a new login or
// password prompt or an error text means failure.
void tst_TelnetClient::login_data()
{
    QTest::addColumn<QByteArray>("userPrompt");
    QTest::addColumn<QByteArray>("passwordPrompt");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("right password") << QByteArray("Welcome\r\nlogin: ") << QByteArray("\r\nPassword: ")
                                    << QByteArray("\r\nLast login: today\r\n$ ") << true;
    QTest::newRow("Username prompt, root prompt") << QByteArray("Username:") << QByteArray("\r\npassword:")
                                                  << QByteArray("\r\nroot@box:~# ") << true;
    QTest::newRow("password prompt only") << QByteArray() << QByteArray("Password: ") << QByteArray("\r\n> ") << true;
    QTest::newRow("wrong password, asked again") << QByteArray("login: ") << QByteArray("\r\nPassword: ")
                                                 << QByteArray("\r\n\r\nlogin: ") << false;
    QTest::newRow("wrong password, told so") << QByteArray("login: ") << QByteArray("\r\nPassword: ")
                                             << QByteArray("\r\nLogin incorrect\r\n") << false;
    QTest::newRow("password asked twice") << QByteArray("login: ") << QByteArray("\r\nPassword: ")
                                          << QByteArray("\r\nPassword: ") << false;
}

void tst_TelnetClient::login()
{
    QFETCH(QByteArray, userPrompt);
    QFETCH(QByteArray, passwordPrompt);
    QFETCH(QByteArray, reply);
    QFETCH(bool, accepted);
    const QString strPassword = QStringLiteral("pw-s3cr3t");
    g_lstTrace.clear();
    // Installed before the client exists, so that its traces are caught from construction on.
    const QtMessageHandler previous = qInstallMessageHandler(traceHandler);

    TelnetTestServer server;
    TelnetClient client;
    TextCollector text(&client);
    QSignalSpy spyRequired(&client, &TelnetClient::loginRequired);
    QSignalSpy spyIn(&client, &TelnetClient::loggedIn);
    QSignalSpy spyFailed(&client, &TelnetClient::loginFailed);
    // Both strings carry their own line feed, and the server is expected to read them exactly so.
    connect(&client, &TelnetClient::loginRequired, &client,
            [&] { client.login(QStringLiteral("alice\n"), strPassword + QLatin1Char('\n')); });
    QVERIFY(client.connectToHost(QStringLiteral("127.0.0.1"), server.port()));
    QVERIFY(server.waitForPeer());
    server.send(cmd(WILL, ECHO_) + cmd(WILL, SGA));

    QByteArray baExpected;
    // The expected bytes add up over the dialogue, so the later comparisons also show that the
    // name was not sent twice. The client's answers to the two option offers do not count as
    // data().
    if (!userPrompt.isEmpty()) {
        server.send(userPrompt);
        baExpected = "alice\n";
        NORVEX_TRY_COMPARE(server.data(), baExpected);
    }
    server.send(passwordPrompt);
    baExpected += strPassword.toLatin1() + '\n';
    NORVEX_TRY_COMPARE(server.data(), baExpected);
    server.send(reply);
    // Summing both counts ends the wait on either verdict, so a wrong one fails at the next line
    // and not by running out of time.
    NORVEX_TRY_COMPARE(spyIn.count() + spyFailed.count(), 1);
    QCOMPARE(spyIn.count(), accepted ? 1 : 0);
    QCOMPARE(spyRequired.count(), 1);
    // Nothing is tried again after a failure, not even on a further prompt.
    server.send("login: Password: ");
    QVERIFY(server.sync());
    QCOMPARE(server.data(), baExpected);
    QCOMPARE(spyRequired.count(), 1);
    QCOMPARE(spyIn.count() + spyFailed.count(), 1);
    // The client evaluates the prompts but must still pass them on as text.
    QVERIFY(text.strText.contains(QString::fromLatin1(passwordPrompt.trimmed())));

    qInstallMessageHandler(previous);
    // With an empty list the loop below would pass without checking anything.
    QVERIFY(!g_lstTrace.isEmpty());
    for (const QString &strLine : std::as_const(g_lstTrace))
        QVERIFY2(!strLine.contains(strPassword), qPrintable(strLine));
}

void tst_TelnetClient::logoutEndsConnection()
{
    TelnetTestServer server;
    TelnetClient client;
    QSignalSpy spyOut(&client, &TelnetClient::loggedOut);
    client.logout();   // not connected: nothing happens
    QCOMPARE(spyOut.count(), 0);
    QVERIFY(client.connectToHost(QStringLiteral("127.0.0.1"), server.port()));
    QVERIFY(server.waitForPeer());
    QSignalSpy spyPeerGone(server.peer(), &QTcpSocket::disconnected);
    client.logout();
    NORVEX_TRY_COMPARE(spyOut.count(), 1);
    QVERIFY(!client.isConnected());
    NORVEX_TRY_COMPARE(spyPeerGone.count(), 1);
    // Compared after the peer is gone, so no byte can follow: the LOGOUT request is all that was
    // sent.
    QCOMPARE(server.received(), cmd(DO, LOGOUT));
    QCOMPARE(client.sendData(QStringLiteral("late")), qint64(0));
    // The same object connects again.
    TelnetTestServer server2;
    QVERIFY(client.connectToHost(QStringLiteral("127.0.0.1"), server2.port()));
    QVERIFY(server2.waitForPeer());
    QCOMPARE(client.sendData(QStringLiteral("again")), qint64(5));
    NORVEX_TRY_COMPARE(server2.received(), QByteArray("again"));
}

void tst_TelnetClient::connectFailures()
{
    TelnetClient client;
    QSignalSpy spyError(&client, &TelnetClient::connectionError);
    // These three fail without a connectionError, since the count is still 1 after the refused
    // connect below. The range check needs the full int: cut to 16 bits, 70000 would become 4464,
    // a valid port.
    QVERIFY(!client.connectToHost(QString(), 23));
    QVERIFY(!client.connectToHost(QStringLiteral("127.0.0.1"), 0));
    QVERIFY(!client.connectToHost(QStringLiteral("127.0.0.1"), 70000));
    const quint16 uClosedPort = freeLoopbackTcpPort();
    QVERIFY(!client.connectToHost(QStringLiteral("127.0.0.1"), uClosedPort));
    QCOMPARE(spyError.count(), 1);
    QCOMPARE(spyError.at(0).at(0).value<QAbstractSocket::SocketError>(), QAbstractSocket::ConnectionRefusedError);

    // Connected: a second connect returns at once; the server closing is an error.
    TelnetTestServer server;
    QVERIFY(client.connectToHost(QStringLiteral("127.0.0.1"), server.port()));
    // The closed port shows that no new attempt is made, since that would be refused as above.
    QVERIFY(client.connectToHost(QStringLiteral("127.0.0.1"), uClosedPort));
    QVERIFY(server.waitForPeer());
    server.peer()->close();
    NORVEX_TRY_COMPARE(spyError.count(), 2);
    QCOMPARE(spyError.at(1).at(0).value<QAbstractSocket::SocketError>(), QAbstractSocket::RemoteHostClosedError);
}

void tst_TelnetClient::busyboxTelnetd()
{
    // Declared before the daemon and so destroyed after it, which keeps the directory in place
    // while the daemon object is torn down.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    BusyboxTelnetd telnetd;
    // An empty result means the daemon runs; otherwise it is the reason, which becomes the skip
    // text.
    const QString strNotRunning = telnetd.start(dir.path(), QStringLiteral("alice"), QStringLiteral("se cret"));
    if (!strNotRunning.isEmpty())
        QSKIP(qPrintable(strNotRunning));
    const quint16 uPort = telnetd.port();

    TelnetClient client;
    TextCollector text(&client);
    QSignalSpy spyIn(&client, &TelnetClient::loggedIn);
    QSignalSpy spyFailed(&client, &TelnetClient::loginFailed);
    connect(&client, &TelnetClient::loginRequired, &client,
            [&] { client.login(QStringLiteral("alice\n"), QStringLiteral("se cret\n")); });
    QVERIFY(client.connectToHost(QStringLiteral("127.0.0.1"), uPort));
    NORVEX_TRY_COMPARE(spyIn.count(), 1);
    QCOMPARE(spyFailed.count(), 0);
    // The window size negotiated reached the server's terminal.
    NORVEX_TRY_VERIFY2(text.strText.contains(QLatin1String("window 24 80")), qPrintable(text.strText));
    // A stray IAC byte would show as character 0xFF in Latin-1 or as the replacement character in
    // UTF-8, so both are ruled out.
    QVERIFY(!text.strText.contains(QChar(0xFF)) && !text.strText.contains(QChar(QChar::ReplacementCharacter)));
    QVERIFY(client.sendData(QStringLiteral("ping\n")) > 0);
    NORVEX_TRY_VERIFY(text.strText.count(QLatin1String("ping")) >= 1);
    QVERIFY(!text.strText.contains(QLatin1String("se cret")));

    QSignalSpy spyOut(&client, &TelnetClient::loggedOut);
    client.logout();
    NORVEX_TRY_COMPARE(spyOut.count(), 1);
}

// The Q_OBJECT class lives in a .cpp file, so its moc output has to be included after it.
QTEST_GUILESS_MAIN(tst_TelnetClient)
#include "tst_telnetclient.moc"
