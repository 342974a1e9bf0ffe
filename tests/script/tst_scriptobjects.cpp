// What a script running in a thread of its own holds of an object of the GUI
// thread: a stand-in whose methods, properties and signals run in the object's
// thread, with the engine's names, overloads and conversions; what cannot be done
// is thrown into the script, never answered with a made-up value.

#include "scriptfixture.h"
#include "scriptthread.h"

#include "common/deadline.h"
#include "core/objectthreadcall.h"
#include "core/scriptcaller.h"

#include <QElapsedTimer>
#include <QJSEngine>
#include <QPointer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

#include <atomic>

// The object the scripts call. Its public slots, invokable() and setLevel() note the thread they
// run in, so a test can tell where a call ran, or that none arrived. The lists have no lock: they
// are read in the thread the object belongs to.
class Target : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int level READ level WRITE setLevel)

public:
    enum Mode { ModeA = 1, ModeB = 2 };
    Q_ENUM(Mode)

    explicit Target(const QString &strName, QObject *pParent = nullptr)
        : QObject(pParent)
    {
        setObjectName(strName);
    }

    // Reading does not note the thread, so for "t.level = 7" followed by a read the first noted
    // thread is that of the write.
    int level() const { return m_iLevel; }
    void setLevel(int iLevel)
    {
        note();
        m_iLevel = iLevel;
    }
    // The comma operator notes the thread first and then yields the value; the slots below use the
    // same form.
    Q_INVOKABLE int invokable() { return note(), 11; }

    // Threads the calls ran in.
    QList<QThread *> m_lThreads;
    // The children are not owned. A test that deletes one must take it out of this list first.
    QList<Target *> m_lChildren;
    Mode m_eMode = ModeA;
    // Values checked() took; -1 for a refusal no script heard of.
    QList<int> m_lChecked;

public Q_SLOTS:
    QString echo(QString str) { return note(), str; }
    // The three overloads differ in their result alone, so the number a script gets back tells
    // which of them was picked.
    int pick(int) { return note(), 1; }
    int pick(QString) { return note(), 2; }
    int pick(int, int) { return note(), 3; }
    // Packs both arguments into one number, the first above the low 16 bits, so a test sees how
    // each was cut to its type. bytes(1, 2) gives 65538.
    uint bytes(uchar a, ushort b) { return note(), uint(a) * 65536 + b; }
    void setMode(Target::Mode eMode) { note(), m_eMode = eMode; }
    int mode() { return note(), int(m_eMode); }
    // value(0) gives null for an empty list instead of failing.
    Target *child() { return note(), m_lChildren.value(0); }
    QList<Target *> children() { return note(), m_lChildren; }
    QObject *nothing() { return note(), nullptr; }
    bool takes(Target *pTarget) { return note(), pTarget == m_lChildren.value(0); }
    QJSValue keep(QJSValue value) { return note(), value; }
    QStringList names(QStringList l) { return note(), l; }
    // Refuses a value above 9, telling the calling script.
    void checked(int i)
    {
        note();
        // checked(3) is kept. For checked(12) called by a script, raise() returns true, the script
        // gets the error and nothing is appended. Without a calling script raise() returns false
        // and -1 is appended.
        if (i <= 9)
            m_lChecked.append(i);
        else if (!ScriptCaller::raise(QStringLiteral("checked: invalid value %1 (allowed 0 to 9)").arg(i)))
            m_lChecked.append(-1);
    }
    // Blocks the GUI thread until released (the thread is busy).

Q_SIGNALS:
    void poked(QString strWhat);

private Q_SLOTS:
    // Not public, so a script must not find it: typeof t.secret is "undefined".
    void secret() { }

private:
    void note() { m_lThreads.append(QThread::currentThread()); }
    int m_iLevel = 0;
};

// A script in a thread of its own holding the target as "t".
class Fixture
{
public:
    explicit Fixture(QObject *pTarget)
    {
        // Declares "result" as a global of the script, where post() reads it back after running
        // code.
        m_files.write(QStringLiteral("var result;\n"));
        Script *pScript = m_thread.script();
        // Connected before the script is loaded, so errors of the loading are collected too. The
        // direct connection runs the lambda in the thread that emits; the tests read the list
        // after run() or post() has reported the end.
        QObject::connect(
            pScript, &Script::command, pScript,
            [this](const Message &m) {
                if (m.m_strMetadata == QLatin1String("trace, donotcut"))
                    m_lErrors.append(m.m_strPayload);
            },
            Qt::DirectConnection);
        // The object is registered after loading, and in the script's thread, where its engine
        // lives. The code run later finds it as the global "t".
        m_bLoaded = m_thread.loadScript(m_files.projectFile(), ScriptFixture::Group, m_files.dir());
        m_thread.call([pScript, pTarget]() { pScript->registerObject(pTarget, QStringLiteral("t")); });
    }

    bool isLoaded() const { return m_bLoaded; }
    // Queues code as a script entry in the script's thread; *pbDone is set, and
    // *pResult holds the text of "result", once it has run.
    void post(const QString &strCode, std::atomic<bool> *pbDone, QString *pResult)
    {
        // Both pointers are copied into the posted call and must stay valid until it has run.
        // "result" is reset first, so code that throws leaves "undefined" and not the value of an
        // earlier run. The text is stored before the atomic flag is set, so whoever sees the flag
        // may read the text.
        Script *pScript = m_thread.script();
        m_thread.post([=]() {
            pScript->processMessage(Message(QStringLiteral("test"), QString(), QDateTime::currentDateTime(),
                                            QStringLiteral("result = undefined; ") + strCode,
                                            QStringLiteral("script")));
            *pResult = pScript->engine()->globalObject().property(QStringLiteral("result")).toString();
            *pbDone = true;
        });
    }
    // Runs code while this thread serves its events; the text of "result" afterwards.
    QString run(const QString &strCode)
    {
        // The wait processes events, which is what lets calls on the target run in this thread
        // while the script waits for them. Blocking here would make them time out, as
        // busyThreadIsAnErrorNotAValue shows. "<no end>" matches none of the expected results.
        std::atomic<bool> bDone{false};
        QString strResult;
        post(strCode, &bDone, &strResult);
        if (!QTest::qWaitFor([&]() { return bDone.load(); }, testDeadlineMs()))
            return QStringLiteral("<no end>");
        return strResult;
    }
    QStringList errors() const { return m_lErrors; }
    ScriptThread &thread() { return m_thread; }

private:
    // Declared before the thread, so the script files are still there until the thread has been
    // destroyed.
    ScriptFixture m_files;
    ScriptThread m_thread;
    QStringList m_lErrors;
    bool m_bLoaded = false;
};

class TestScriptObjects : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void callsRunInTheObjectsThread_data();
    void callsRunInTheObjectsThread();
    void objectResultsAreStandIns();
    void propertiesAndSignals();
    void whatCannotCrossIsAnError_data();
    void whatCannotCrossIsAnError();
    void goneObjectIsAnError();
    void busyThreadIsAnErrorNotAValue();
    void objectsOfTheScriptsOwnThreadAreWrapped();
    void refusedArgumentIsAnErrorOfTheCallingScript_data();
    void refusedArgumentIsAnErrorOfTheCallingScript();
};

void TestScriptObjects::cleanup()
{
    // The limit is static and applies to every script. Resetting it here, after failed tests too,
    // keeps the 300 ms of busyThreadIsAnErrorNotAValue from reaching the tests after it.
    Script::setObjectCallTimeoutMs(0);
}

void TestScriptObjects::callsRunInTheObjectsThread_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("result");
    QTest::newRow("text in, text out") << "result = t.echo('x y')"
                                       << "x y";
    QTest::newRow("overload by number") << "result = t.pick(5)"
                                        << "1";
    QTest::newRow("overload by text") << "result = t.pick('a')"
                                      << "2";
    QTest::newRow("overload by count") << "result = t.pick(1, 2)"
                                       << "3";
    QTest::newRow("extra arguments are dropped") << "result = t.echo('a', 'b')"
                                                 << "a";
    // 0x150 cut to a byte is 0x50, which is 80, and 0x10001 cut to 16 bits is 1, so the result is
    // 80 * 65536 + 1 = 5242881.
    QTest::newRow("bytes and words cut as the engine cuts them") << "result = t.bytes(0x150, 0x10001)"
                                                                 << "5242881";
    // 1.9 becomes 1 and 2.9 becomes 2, giving 65536 + 2. Rounding would give 2 and 3 instead.
    QTest::newRow("fractions cut towards zero") << "result = t.bytes(1.9, 2.9)"
                                                << "65538";
    QTest::newRow("enumeration") << "t.setMode(2); result = t.mode()"
                                 << "2";
    QTest::newRow("invokable") << "result = t.invokable()"
                               << "11";
    // join() works on the result because the text list arrives as a script array.
    QTest::newRow("text list") << "result = t.names(['a', 'b']).join('+')"
                               << "a+b";
    // 3 + 1 gives 4 only if the value comes back as a number; as text it would be "31".
    QTest::newRow("plain value through a script value parameter") << "result = t.keep(3) + 1"
                                                                  << "4";
    QTest::newRow("private slots are not there") << "result = typeof t.secret"
                                                 << "undefined";
    QTest::newRow("deleteLater is not there") << "result = typeof t.deleteLater"
                                              << "undefined";
    // The text starts with the class name and an address and has the object name in quotes further
    // on. The address differs from run to run, so the script checks the fixed parts.
    QTest::newRow("the object's text")
        << "result = String(t).indexOf('Target(0x') === 0 && String(t).indexOf('\"target\"') > 0"
        << "true";
}

void TestScriptObjects::callsRunInTheObjectsThread()
{
    QFETCH(QString, code);
    // Lives in the test's thread and is declared before the fixture, so it is still there while
    // the script's thread is being taken down.
    Target target(QStringLiteral("target"));
    Fixture fixture(&target);
    QVERIFY(fixture.isLoaded());
    QTEST(fixture.run(code), "result");
    QVERIFY2(fixture.errors().isEmpty(), qPrintable(fixture.errors().join(u'\n')));
    // Rows that just ask for a type or a text call no method of the target; the list is empty then
    // and the loop checks nothing.
    for (QThread *pThread : std::as_const(target.m_lThreads))
        QCOMPARE(pThread, target.thread());
}

void TestScriptObjects::objectResultsAreStandIns()
{
    Target target(QStringLiteral("target"));
    Target child1(QStringLiteral("c1"));
    Target child2(QStringLiteral("c2"));
    target.m_lChildren = {&child1, &child2};
    Fixture fixture(&target);
    QVERIFY(fixture.isLoaded());
    QCOMPARE(fixture.run(QStringLiteral("result = t.child().echo('from child')")), QStringLiteral("from child"));
    // One stand-in per object: the script may compare them.
    QCOMPARE(fixture.run(QStringLiteral("result = t.child() === t.child() && t.child() !== t")),
             QStringLiteral("true"));
    QCOMPARE(fixture.run(QStringLiteral("result = t.children().map(function (c) { return c.echo(String(c)); })"
                                        ".join(',').split('\"').length")),
             QStringLiteral("5"));
    QCOMPARE(fixture.run(QStringLiteral("result = t.children()[1] === t.children()[1]")), QStringLiteral("true"));
    QCOMPARE(fixture.run(QStringLiteral("result = t.nothing() === null")), QStringLiteral("true"));
    // Stand-ins go back as the objects they stand for.
    QCOMPARE(fixture.run(
                 QStringLiteral("result = t.takes(t.child()) + ',' + t.takes(t.children()[1]) + ',' + t.takes(null)")),
             QStringLiteral("true,false,false"));
    QVERIFY2(fixture.errors().isEmpty(), qPrintable(fixture.errors().join(u'\n')));
    // child1 was called twice, once through child() and once through children(). The takes() calls
    // ran on the target and do not count here.
    QCOMPARE(child1.m_lThreads.size(), 2);
    QCOMPARE(child1.m_lThreads.first(), child1.thread());
}

void TestScriptObjects::propertiesAndSignals()
{
    Target target(QStringLiteral("target"));
    Fixture fixture(&target);
    QVERIFY(fixture.isLoaded());
    QCOMPARE(fixture.run(QStringLiteral("t.level = 7; result = t.level + ',' + t.objectName")),
             QStringLiteral("7,target"));
    QCOMPARE(target.level(), 7);
    // The first noted call is the property's write. value(0) gives null if there was none, and the
    // comparison then fails.
    QCOMPARE(target.m_lThreads.value(0), target.thread());

    // A signal is emitted in the object's thread; connecting to it is refused.
    QSignalSpy spy(&target, &Target::poked);
    QThread *pEmitter = nullptr;
    // The direct connection makes the lambda run in the emitting thread. A queued one would run in
    // the target's thread whoever emitted, and would prove nothing.
    connect(
        &target, &Target::poked, &target, [&pEmitter]() { pEmitter = QThread::currentThread(); }, Qt::DirectConnection);
    QCOMPARE(fixture.run(QStringLiteral("t.poked('hello'); result = 'sent'")), QStringLiteral("sent"));
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("hello"));
    QCOMPARE(pEmitter, target.thread());
    QVERIFY(fixture.errors().isEmpty());
    // Connecting is not answered with silence: the script gets an error, which becomes the one
    // entry in the list.
    fixture.run(QStringLiteral("t.poked.connect(function () {}); result = 'connected'"));
    QCOMPARE(fixture.errors().size(), 1);
    QVERIFY2(fixture.errors().at(0).contains(QLatin1String("cannot be connected from a script")),
             qPrintable(fixture.errors().at(0)));
}

void TestScriptObjects::whatCannotCrossIsAnError_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("error");
    QTest::newRow("a script object for a script value") << "result = t.keep({ a: 1 })"
                                                        << "Target.keep: argument 1: a script object cannot be handed";
    // "so" is an object, but not a Target, so it cannot be turned into the parameter's type.
    QTest::newRow("another object for a target") << "result = t.takes(so)"
                                                 << "Target.takes: argument 1: not an object";
    QTest::newRow("too few arguments") << "result = t.bytes(1)"
                                       << "bytes: insufficient arguments";
}

void TestScriptObjects::whatCannotCrossIsAnError()
{
    QFETCH(QString, code);
    QFETCH(QString, error);
    Target target(QStringLiteral("target"));
    Fixture fixture(&target);
    QVERIFY(fixture.isLoaded());
    // The code throws before "result" is assigned, so the value post() had reset it to is still
    // there.
    QCOMPARE(fixture.run(code), QStringLiteral("undefined"));
    QCOMPARE(fixture.errors().size(), 1);
    QVERIFY2(fixture.errors().at(0).contains(error), qPrintable(fixture.errors().at(0)));
    // The refusal comes before the call is handed over, so no method of the target has run.
    QVERIFY(target.m_lThreads.isEmpty());
}

void TestScriptObjects::goneObjectIsAnError()
{
    Target target(QStringLiteral("target"));
    auto *pChild = new Target(QStringLiteral("child"));
    target.m_lChildren = {pChild};
    Fixture fixture(&target);
    QVERIFY(fixture.isLoaded());
    QCOMPARE(fixture.run(QStringLiteral("var c = t.child(); result = c.echo('alive')")), QStringLiteral("alive"));
    // Emptied first, so the target does not keep a pointer to the deleted child.
    target.m_lChildren.clear();
    delete pChild;
    QCOMPARE(fixture.run(QStringLiteral("result = c.echo('still?')")), QStringLiteral("undefined"));
    QCOMPARE(fixture.errors().size(), 1);
    QVERIFY2(fixture.errors().at(0).contains(QLatin1String("Target.echo: the object no longer exists")),
             qPrintable(fixture.errors().at(0)));
}

void TestScriptObjects::busyThreadIsAnErrorNotAValue()
{
    // Shortens the wait for this test; the error text below repeats this number.
    Script::setObjectCallTimeoutMs(300);
    Target target(QStringLiteral("target"));
    Fixture fixture(&target);
    QVERIFY(fixture.isLoaded());
    // The GUI thread is held up in a call of its own that does not serve the script.
    std::atomic<bool> bDone{false};
    QString strResult;
    // post() and not run(), because run() would process events and so serve the call.
    fixture.post(QStringLiteral("result = t.echo('late')"), &bDone, &strResult);
    // Busy without serving events until the script has given up.
    QElapsedTimer clock;
    clock.start();
    // Sleeping without processing events keeps this thread busy from the script's point of view.
    // The loop ends when the script has given up, or at the deadline if it does not.
    while (!bDone.load() && clock.elapsed() < testDeadlineMs())
        QThread::msleep(5);
    QVERIFY(bDone.load());
    QCOMPARE(strResult, QStringLiteral("undefined"));
    QCOMPARE(fixture.errors().size(), 1);
    QVERIFY2(fixture.errors().at(0).contains(QLatin1String("Target.echo: no answer within 300 ms")),
             qPrintable(fixture.errors().at(0)));
    // The abandoned call does not run later.
    QCoreApplication::processEvents();
    QVERIFY(target.m_lThreads.isEmpty());
}

void TestScriptObjects::objectsOfTheScriptsOwnThreadAreWrapped()
{
    Target target(QStringLiteral("target"));
    Fixture fixture(&target);
    QVERIFY(fixture.isLoaded());
    Target *pLocal = nullptr;
    QJSValue wrapped;
    fixture.thread().call([&]() {
        // Created inside the call, so the object belongs to the script's thread. Its parent there
        // takes care of deleting it.
        pLocal = new Target(QStringLiteral("local"), fixture.thread().context());
        Script *pScript = fixture.thread().script();
        wrapped = pScript->objects().toScript(pLocal);
    });
    // The engine's own wrapper: the very object, and no stand-in made for it (only "t" has one).
    int iStandIns = 0;
    QObject *pWrapped = nullptr;
    // The value belongs to the engine, so it is read in the script's thread and also emptied
    // there, before the engine goes away.
    fixture.thread().call([&]() {
        pWrapped = wrapped.toQObject();
        iStandIns = fixture.thread().script()->objects().standInCount();
        wrapped = QJSValue();
    });
    QCOMPARE(pWrapped, pLocal);
    QCOMPARE(iStandIns, 1);
}

// The same checks run for both ways a call can go: handed over to another thread, and made
// directly by the engine in the script's own thread.
void TestScriptObjects::refusedArgumentIsAnErrorOfTheCallingScript_data()
{
    QTest::addColumn<bool>("bLocal");
    QTest::newRow("object of the GUI thread, through its stand-in") << false;
    QTest::newRow("object of the script's own thread") << true;
}

void TestScriptObjects::refusedArgumentIsAnErrorOfTheCallingScript()
{
    QFETCH(bool, bLocal);
    Target target(QStringLiteral("target"));
    Fixture fixture(&target);
    QVERIFY(fixture.isLoaded());
    // Created for both rows, although the first one uses "t", because checked() below asks it in
    // either case.
    Target *pLocal = nullptr;
    fixture.thread().call([&]() {
        pLocal = new Target(QStringLiteral("local"), fixture.thread().context());
        fixture.thread().script()->registerObject(pLocal, QStringLiteral("l"));
    });
    const QString strName = bLocal ? QStringLiteral("l") : QStringLiteral("t");
    QList<int> lChecked;
    // The local object's list is copied in the script's thread, where it is filled. The target
    // belongs to this thread and can be read directly.
    auto checked = [&]() {
        fixture.thread().call([&]() { lChecked = pLocal->m_lChecked; });
        return bLocal ? lChecked : target.m_lChecked;
    };

    // Uncaught: the script's error, and the rest of the entry does not run.
    QCOMPARE(fixture.run(strName + QStringLiteral(".checked(3); ") + strName
                         + QStringLiteral(".checked(12); result = 'went on'")),
             QStringLiteral("undefined"));
    // checked(3) passes and checked(12) throws, so "went on" is not reached and "result" stays
    // undefined.
    QCOMPARE(fixture.errors().size(), 1);
    QVERIFY2(fixture.errors().at(0).contains(QLatin1String("checked: invalid value 12 (allowed 0 to 9)")),
             qPrintable(fixture.errors().at(0)));
    // Caught by the script, like any error.
    QCOMPARE(fixture.run(QStringLiteral("try { %1.checked(10); } catch (e) { result = e.message; }").arg(strName)),
             QStringLiteral("checked: invalid value 10 (allowed 0 to 9)"));
    // Still the one error from before: an error the script catches itself is not reported.
    QCOMPARE(fixture.errors().size(), 1);
    // The refused 12 and 10 left nothing behind, and no -1 either, since both times a script was
    // there to take the error.
    QCOMPARE(checked(), QList<int>{3});
    // Called from outside any script, the refusal reaches no one.
    QVERIFY(!ScriptCaller::raise(QStringLiteral("nobody")));
    // A direct call from the test has no calling script, so raise() returns false and the object
    // notes -1.
    target.checked(11);
    QCOMPARE(target.m_lChecked.constLast(), -1);
}

QTEST_MAIN(TestScriptObjects)
#include "tst_scriptobjects.moc"
