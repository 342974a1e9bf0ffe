/*
 * Tests a message from construction to lookup: which constructor fills which field, that copies
 * match and share their buffers, which bytes go on the wire, how a message travels through queued
 * signals, and how the free functions extractValue and extractKeyValue find a value in payload or
 * metadata. Four of the tests are table-driven: a _data slot fills the rows and the slot of the
 * same name runs once per row. The copy test and the thread test both lean on fullMessage and
 * compareAllFields, so a new field has to be added to both helpers to be covered.
 */
#include "core/message.h"

#include "common/deadline.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

// Lets a test data column hold a factory, since columns store their values by meta type.
Q_DECLARE_METATYPE(std::function<Message()>)

namespace {

// Emits a message from the thread it lives in.
class Emitter : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void signalMessage(const Message &mMsg);
};

// The slot runs in the thread this object lives in, so both lists are touched by the test thread
// alone and need no lock. Entry i of one list belongs to entry i of the other.
class Receiver : public QObject
{
    Q_OBJECT
public Q_SLOTS:
    void receiveMessage(const Message &mMsg)
    {
        m_lReceived.append(mMsg);
        m_lThreads.append(QThread::currentThread());
    }

public:
    QList<Message> m_lReceived;
    QList<QThread *> m_lThreads;
};

// The milliseconds are not zero, so a copy that dropped them would not compare equal.
const QDateTime kTime = QDateTime(QDate(2024, 5, 17), QTime(12, 34, 56, 789));

// Gives each compared field a value other than its default, so a field lost on the way shows up.
// The constructor leaves the projects, the bytes and the flag at their defaults, hence the
// assignments after it.
Message fullMessage()
{
    Message m(QStringLiteral("src"), QStringLiteral("dst"), kTime, QStringLiteral("text"), QStringLiteral("meta"));
    m.m_strSourceProject = QStringLiteral("P1");
    m.m_strTargetProject = QStringLiteral("BROADCAST");
    m.m_baPayload = QByteArrayLiteral("\x01\x02");
    m.m_bComplete = true;
    return m;
}

// A failing QCOMPARE returns from this helper only. The caller runs on, but the test still counts
// as failed.
void compareAllFields(const Message &a, const Message &b)
{
    QCOMPARE(a.m_strSource, b.m_strSource);
    QCOMPARE(a.m_strSourceProject, b.m_strSourceProject);
    QCOMPARE(a.m_strTarget, b.m_strTarget);
    QCOMPARE(a.m_strTargetProject, b.m_strTargetProject);
    QCOMPARE(a.m_tTimestamp, b.m_tTimestamp);
    QCOMPARE(a.m_strPayload, b.m_strPayload);
    QCOMPARE(a.m_baPayload, b.m_baPayload);
    QCOMPARE(a.m_strMetadata, b.m_strMetadata);
    QCOMPARE(a.m_bComplete, b.m_bComplete);
}

} // namespace

class TestMessage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void constructors();
    void copyKeepsEveryField_data();
    void copyKeepsEveryField();
    void wireBytes_data();
    void wireBytes();
    void crossesThreads();
    void extractValue_data();
    void extractValue();
    void extractKeyValue_data();
    void extractKeyValue();
};

void TestMessage::constructors()
{
    const Message d;
    QVERIFY(d.m_tTimestamp.isNull());
    QVERIFY(d.m_strSource.isEmpty() && d.m_strTarget.isEmpty() && d.m_strPayload.isEmpty());
    QVERIFY(d.m_strMetadata.isEmpty() && d.m_strSourceProject.isEmpty() && d.m_strTargetProject.isEmpty());
    QVERIFY(d.m_baPayload.isEmpty());
    QVERIFY(!d.m_bComplete);

    const Message t(QStringLiteral("s"), QStringLiteral("t"), kTime, QStringLiteral("hello"), QStringLiteral("m"));
    QCOMPARE(t.m_strSource, QStringLiteral("s"));
    QCOMPARE(t.m_strTarget, QStringLiteral("t"));
    QCOMPARE(t.m_tTimestamp, kTime);
    QCOMPARE(t.m_strPayload, QStringLiteral("hello"));
    QCOMPARE(t.m_strMetadata, QStringLiteral("m"));
    QVERIFY(t.m_baPayload.isEmpty());
    QVERIFY(t.m_strSourceProject.isEmpty() && t.m_strTargetProject.isEmpty());
    QVERIFY(!t.m_bComplete);

    // The length is given because the data starts with a zero byte; without it the array would end
    // there and be empty.
    const Message b(QStringLiteral("s"), QString(), kTime, QByteArray("\x00\xff", 2), QStringLiteral("m"));
    QCOMPARE(b.m_baPayload, QByteArray("\x00\xff", 2));
    QVERIFY(b.m_strPayload.isEmpty());
    QVERIFY(!b.m_bComplete);

    // A literal payload is text, not bytes.
    const Message l(QStringLiteral("s"), QString(), kTime, "AT", QString());
    // QString and QByteArray can both be built from a literal, so this pins down which constructor
    // takes it.
    QCOMPARE(l.m_strPayload, QStringLiteral("AT"));
    QVERIFY(l.m_baPayload.isEmpty());
}

void TestMessage::copyKeepsEveryField_data()
{
    // A factory lets each run build its own message, instead of starting from one already copied
    // through the QVariant of the table.
    QTest::addColumn<std::function<Message()>>("make");
    QTest::newRow("default message stays empty") << std::function<Message()>([] { return Message(); });
    QTest::newRow("all fields with complete flag") << std::function<Message()>(fullMessage);
}

void TestMessage::copyKeepsEveryField()
{
    QFETCH(std::function<Message()>, make);
    const Message original = make();

    const Message copied(original);
    compareAllFields(copied, original);

    // Starts with other values, so a text field skipped by the assignment would keep its old
    // content, such as "x" where the default row expects an empty source.
    Message assigned(QStringLiteral("x"), QStringLiteral("y"), QDateTime::currentDateTime(), QStringLiteral("z"),
                     QStringLiteral("w"));
    assigned = original;
    compareAllFields(assigned, original);

    Message self = original;
    Message &ref = self;
    self = ref;
    compareAllFields(self, original);

    // A copy shares the parts until one side changes them.
    Message shared(original);
    // constData gives the address without detaching, so equal addresses mean one common buffer.
    // Calling data on a non-const string would detach and spoil the check.
    QVERIFY(shared.m_strPayload.constData() == original.m_strPayload.constData());
    QVERIFY(shared.m_baPayload.constData() == original.m_baPayload.constData());
    shared.m_strPayload.append(u'!');
    shared.m_baPayload.append('!');
    compareAllFields(copied, original);
    QCOMPARE(shared.m_strPayload, original.m_strPayload + u'!');

    // The fields are reachable by name through the meta-object, as scripts see them.
    const QMetaObject &meta = Message::staticMetaObject;
    // An unknown name gives index -1 and a property that reads as an empty string, so the row with
    // filled fields is the one that proves the names.
    QCOMPARE(meta.property(meta.indexOfProperty("payload")).readOnGadget(&original).toString(), original.m_strPayload);
    QCOMPARE(meta.property(meta.indexOfProperty("source")).readOnGadget(&original).toString(), original.m_strSource);
    QVERIFY(meta.property(meta.indexOfProperty("target")).writeOnGadget(&shared, QStringLiteral("T")));
    QCOMPARE(shared.m_strTarget, QStringLiteral("T"));
}

void TestMessage::wireBytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("text wins over bytes") << QStringLiteral("AB") << QByteArray("xyz") << QByteArray("AB");
    QTest::newRow("bytes when text is empty") << QString() << QByteArray("\x01\x02", 2) << QByteArray("\x01\x02", 2);
    // The umlaut U+00FC becomes the two bytes C3 BC; Latin-1 would give the single byte FC.
    QTest::newRow("German text goes out as UTF-8")
        << QStringLiteral("f\u00fcnf") << QByteArray() << QByteArray("f\xc3\xbcnf");
    // The three characters take 2, 3 and 4 bytes. The last one is a surrogate pair in QString, and
    // both halves must be encoded together.
    QTest::newRow("text beyond Latin-1 goes out as UTF-8, not as '?'")
        << QStringLiteral("\u03a9\u4e16\U0001F600") << QByteArray()
        << QByteArray("\xce\xa9\xe4\xb8\x96\xf0\x9f\x98\x80");
}

void TestMessage::wireBytes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, wire);
    Message m(QString(), QString(), kTime, text, QString());
    // Set by hand, because the constructors used here take either text or bytes, and the first row
    // needs both.
    m.m_baPayload = bytes;
    QCOMPARE(m.wireBytes(), wire);
}

void TestMessage::crossesThreads()
{
    // The connection by name looks up its argument type by this string; an unregistered name would
    // give an invalid type here.
    QCOMPARE(QMetaType::fromName("Message"), QMetaType::fromType<Message>());

    QThread thread;
    Emitter emitter;
    // Must happen before the call below, so that the lambda is posted to the worker thread instead
    // of running here directly.
    emitter.moveToThread(&thread);
    Receiver receiver;
    // One connection by name, one by pointer to member: both queued.
    QVERIFY(connect(&emitter, SIGNAL(signalMessage(Message)), &receiver, SLOT(receiveMessage(Message)),
                    Qt::QueuedConnection));
    connect(&emitter, &Emitter::signalMessage, &receiver, &Receiver::receiveMessage, Qt::QueuedConnection);
    thread.start();
    const Message sent = fullMessage();
    // Returns at once. The lambda holds references to the emitter and the message, so both must
    // outlive its run in the worker.
    QMetaObject::invokeMethod(&emitter, [&] { Q_EMIT emitter.signalMessage(sent); });
    // One emission over two connections must arrive twice.
    NORVEX_TRY_COMPARE(receiver.m_lReceived.size(), 2);
    thread.quit();
    // quit only asks the event loop to end; wait makes sure the thread has finished before the
    // locals it uses are destroyed.
    QVERIFY(thread.wait(testDeadlineMs()));
    for (int i = 0; i < 2; ++i) {
        compareAllFields(receiver.m_lReceived.at(i), sent);
        QCOMPARE(receiver.m_lThreads.at(i), QThread::currentThread());
    }
}

void TestMessage::extractValue_data()
{
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("metadata");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("match");
    QTest::addColumn<QString>("remove");
    QTest::addColumn<QString>("expected");

    const QString binMatch = QStringLiteral("setBinMode=.*");
    const QString binRemove = QStringLiteral("setBinMode=");
    // The greedy pattern would also take ",foo" if it ran over the whole payload. The expected "1"
    // shows that it sees "setBinMode=1" alone, from which the removal pattern cuts the name.
    QTest::newRow("binary-mode command among items")
        << "setBinMode=1,foo" << "" << "," << binMatch << binRemove << "1";
    QTest::newRow("no match in payload or metadata") << "abc" << "def" << "," << "x=\\d" << "x=" << "";
    QTest::newRow("payload wins over metadata") << "a=1" << "a=2" << "," << "a=\\d" << "a=" << "1";
    QTest::newRow("metadata when payload misses") << "b=1" << "x,a=2" << "," << "a=\\d" << "a=" << "2";
    QTest::newRow("match spanning the separator gives nothing") << "a,b" << "" << "," << "a,b" << "" << "";
    // The groups "10" and "20" replace the full match "k=10-20", so the dash is lost as well.
    QTest::newRow("captured groups are joined") << "k=10-20;z" << "" << ";" << "k=(\\d+)-(\\d+)" << "" << "1020";
    QTest::newRow("empty parts are skipped") << ",,,v=7,," << "" << "," << "v=\\d" << "v=" << "7";
    // Read as a regular expression, the dot would split at each character and no part could match.
    QTest::newRow("separator is plain text") << "a=1.b=2" << "" << "." << "b=\\d" << "b=" << "2";
    // The match is "x=1x2x"; dropping its three x leaves "=12".
    QTest::newRow("removal applies to every match") << "x=1x2x" << "" << "," << "x=.*" << "x" << "=12";
}

void TestMessage::extractValue()
{
    QFETCH(QString, payload);
    QFETCH(QString, metadata);
    QFETCH(QString, separator);
    QFETCH(QString, match);
    QFETCH(QString, remove);
    QFETCH(QString, expected);
    const Message m(QString(), QString(), kTime, payload, metadata);
    // The leading :: is needed, because inside the class the plain name finds the test slot, which
    // takes no arguments.
    QCOMPARE(::extractValue(m, separator, match, remove), expected);
    // The message itself is untouched.
    QCOMPARE(m.m_strPayload, payload);
}

void TestMessage::extractKeyValue_data()
{
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("metadata");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    QTest::newRow("key without equals sign") << "TargetPort=5000" << "" << "TargetPort" << "5000";
    QTest::newRow("key with equals sign") << "TargetPort=5000" << "" << "TargetPort=" << "5000";
    QTest::newRow("longer name does not match key with equals") << "PortX=1" << "" << "Port=" << "";
    // Without the equals sign the key is a mere prefix: "Port" is cut from "PortX=1" and "X=1" is
    // left.
    QTest::newRow("longer name matches bare key") << "PortX=1" << "" << "Port" << "X=1";
    QTest::newRow("metadata only when payload lacks the key")
        << "a=1" << "TargetAddress=10.0.0.1,TargetPort=7" << "TargetPort" << "7";
    QTest::newRow("payload first") << "TargetPort=1" << "TargetPort=2" << "TargetPort" << "1";
    // The key and one equals sign go, so "k==v" gives "=v" and a value may itself start with that
    // sign.
    QTest::newRow("only one equals sign removed") << "k==v" << "" << "k" << "=v";
    QTest::newRow("key is case-sensitive") << "targetport=1" << "" << "TargetPort" << "";
}

void TestMessage::extractKeyValue()
{
    QFETCH(QString, payload);
    QFETCH(QString, metadata);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    const Message m(QString(), QString(), kTime, payload, metadata);
    QCOMPARE(::extractKeyValue(m, QStringLiteral(","), key), expected);
}

// Creates a QCoreApplication, which the queued calls need for event delivery, but no GUI. The moc
// include must follow because classes with Q_OBJECT are defined in this source file.
QTEST_GUILESS_MAIN(TestMessage)
#include "tst_message.moc"
