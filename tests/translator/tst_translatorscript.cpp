// The translator as scripts see it: its slots and those of protocols, messages and
// signals called from JavaScript, ownership of what scripts hold, message handles, and
// a script file run by the script host that builds a protocol of nested messages and
// uses it both ways.
#include "translatorfixture.h"

#include "../script/scriptfixture.h"

#include "translator/translatormessage.h"
#include "translator/translatorprotocol.h"
#include "translator/translatorsignaluser.h"

#include <QJSEngine>
#include <QPointer>
#include <QtTest>

namespace {

// The translator item and its window: traces, callbacks and sends go through the
// window's script host.
class HostOwner : public RecordingOwner
{
public:
    // Holds the script host without owning it, so the host has to outlive this object; in
    // protocolScript the fixture is declared before the owner and is therefore destroyed after it.
    explicit HostOwner(Script *pScript) : m_pScript(pScript) {}

    void traceTranslation(const QString &strText) override { m_pScript->trace(strText); }
    // The base call comes first and fills m_lCallbacks, from which protocolScript later reads
    // callers and argument names. The emit then passes the same values to the script host, so one
    // callback is both recorded and handed on.
    void callCallback(QString strCaller, QString strCallback, QJSValueList args, QStringList argNames,
                      bool bTrace) override
    {
        RecordingOwner::callCallback(strCaller, strCallback, args, argNames, bTrace);
        m_pScript->emitSignalCallCallback(strCaller, strCallback, args, argNames, bTrace);
    }
    void sendScriptMessage(const QString &strTargetProject, const QString &strTarget, const QString &strPayload,
                           const QString &strMetadata) override
    {
        // The host has an overload per number of arguments, so empty parts select the shorter one.
        // An empty project with target Target, a payload and no metadata ends in the two-argument
        // call. The project is tested first, because with a project the metadata goes along even
        // when it is empty.
        if (!strTargetProject.isEmpty())
            m_pScript->sendMessage(strTargetProject, strTarget, strPayload, strMetadata);
        else if (!strMetadata.isEmpty())
            m_pScript->sendMessage(strTarget, strPayload, strMetadata);
        else
            m_pScript->sendMessage(strTarget, strPayload);
    }

private:
    Script *m_pScript;
};

} // namespace

// The test slots share no state: each builds its own translator, so they can run in any order or
// alone.
class TestTranslatorScript : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs the functions by name: it calls the one ending in _data first and then runs
    // the other once for each row.
    void slotsFromScript_data();
    void slotsFromScript();
    void scriptsNeverOwnObjects();
    void messageHandles();
    void protocolScript();
};

// A row passes when its script's last value, turned into text, equals the second column. Rows that
// check several things end in an array, which JavaScript joins with commas, null and undefined
// becoming empty parts: "b4,,b2" is a name, a null and a name.
void TestTranslatorScript::slotsFromScript_data()
{
    QTest::addColumn<QString>("strScript");
    QTest::addColumn<QString>("strResult"); // String() of the script's value

    QTest::newRow("open a script file") << "tr.openScriptFile('x.js')" << "true";
    // An array with no element and no length field takes 0 bytes, with or without the offset
    // argument. The comparison shows that two calls with the same name give two objects.
    QTest::newRow("create with and without offset")
        << "var a = tr.createArray('a'); var b = tr.createArray('a', 0); a.translate() + ',' + b.translate() + ',' + "
           "(a === b)"
        << "0,0,false";
    // append gives the message itself on success and null on refusal, hence "true" followed by an
    // empty part.
    QTest::newRow("second signal of a name refused")
        << "var m = tr.createMessage('M', 1); [m.append(tr.createInt8('x')) === m, m.append(tr.createInt8('x'))]"
        << "true,";
    QTest::newRow("empty text translates to nothing") << "tr.translate('')" << "";
    // Here the null is the script's own value and not part of an array, so its text is "null" and
    // not empty.
    QTest::newRow("getMessage of a text") << "tr.getMessage('abc')" << "null";
    // The number is 2 to the power of 32, which would turn into 0 if the handle were cut to 32
    // bits.
    QTest::newRow("getMessage of an unknown number") << "tr.createMessage('M', 1); tr.getMessage('4294967296')"
                                                     << "null";
    // With five signals, b0 to b4, index 4 is the last and index 5 gives null. A text argument is
    // looked up as a name instead.
    QTest::newRow("getSignal past the end")
        << "var m = tr.createMessage('M', 1); for (var i = 0; i < 5; ++i) m.append(tr.createBool('b' + i)); "
           "[m.getSignal(4).getName(), m.getSignal(5), m.getSignal('b2').getName()]"
        << "b4,,b2";
    QTest::newRow("extractSignal found") << "tr.extractSignal('Msg,speed=12,rpm=3000', 'rpm')" << "3000";
    // The name must match as a whole: "sp" is only the start of "speed". A miss gives undefined,
    // while the lookups of objects give null.
    QTest::newRow("extractSignal missing") << "tr.extractSignal('Msg,speed=12,rpm=3000', 'sp')" << "undefined";
    // Two signals are called x; the first one in the text wins, and its value ends before the
    // closing parenthesis.
    QTest::newRow("extractSignal inside parentheses") << "tr.extractSignal('M,a(a[0](x=5),a[1](x=7))', 'x')" << "5";
    // Ids are compared as numbers, so "05" finds the message with id 5. append returns the
    // protocol, which is what lets the lookup be chained to it.
    QTest::newRow("numeric id text") << "tr.createMessage('M', 0x1a3).getName() + tr.createProtocol('P', '0')"
                                        ".append(tr.createMessage('N', 5)).getMessageById('05').getName()"
                                     << "MN";
    QTest::newRow("chained setters") << "var s = tr.createInt16('i').setLittleEndian().setHex(); "
                                        "[s.isLittleEndian(), s.isHex(), s.isDecimal()]"
                                     << "true,true,false";
    QTest::newRow("clone with a null tree item") << "var s = tr.createUint8('u'); s.setValue(3); var c = "
                                                    "s.clone(null); [c.getName(), c.isTxValid(), c === s]"
                                                 << "u,false,false";
    // The two 2s are byte counts of a 16-bit enum, not values. The empty parts are refusals: no
    // entry is called C, and 70000 is above 65535.
    QTest::newRow("enum entries and values")
        << "var e = tr.createEnum16('e'); e.append('A', 1).append('B'); [e.setValue('A').translate(), "
           "e.setValue('C'), e.setValue(true).translate(), e.append('C', 70000)]"
        << "2,,2,";
    // Type 6 is refused and type 3 stays in force: two characters and a terminator of 2 bytes each
    // make 6 bytes.
    QTest::newRow("string type from a number")
        << "var s = tr.createString('s'); [s.setStringType(3) === s, s.setStringType(6), s.setValue('hi').translate()]"
        << "true,,6";
    // Setting index 1 adds a second element, so two Int8 give 2 bytes. The array as a whole has no
    // value to read or set, and index 3 lies beyond the two elements held.
    QTest::newRow("array overloads")
        << "var a = tr.createArray('a'); a.setSignal(tr.createInt8('x')); a.setValue(0, 5); a.setValue(1, -7); "
           "a.setTxDimension(2); [a.getSignalCount(), a.translate(), a.getValue(), a.setValue(1), "
           "a.setValue(3, 1)]"
        << "2,2,,,";
    // Elements are reached by name or by index, so index 1 is f. The 9 bytes are 1 for the Uint8
    // and 8 for the Float64.
    QTest::newRow("struct overloads")
        << "var s = tr.createStruct('s'); s.append(tr.createUint8('a')).append(tr.createFloat64('f')); "
           "[s.setValue('a', 200) === s, s.setValue(1, 0.5) === s, s.translate(), s.getSignal('f').getName(), "
           "s.getValue(), s.setValue('g', 1)]"
        << "true,true,9,f,,";
    QTest::newRow("Int64 from a text") << "var i = tr.createInt64('i'); i.setValue('-9223372036854775808') === i"
                                       << "true";
    // The 4 bytes are 1 of offset, 1 of length field and 2 of space.
    QTest::newRow("space") << "var p = tr.createSpace('p', 1); p.setLength(2).setLengthFieldLength(1); "
                              "[p.translate(), p.setValue(1), p.getValue(), p.isValid()]"
                           << "4,,,true";
    QTest::newRow("protocols by name") << "tr.createProtocol('P', 2, '0-1'); [tr.getProtocol('P').getName(), "
                                          "tr.getProtocol('p'), tr.createProtocol('P', '0')]"
                                       << "P,,";
    // The id byte picks the message but is not used up by that: the signal id reads the same 07
    // again, then v takes 34 12 as 0x1234.
    QTest::newRow("a script translating a frame")
        << "var p = tr.createProtocol('P', '0'); var m = tr.createMessage('M', 7); m.append(tr.createUint8('id')); "
           "m.append(tr.createUint16('v').setLittleEndian().setHex()); p.append(m); "
           "tr.translate(String.fromCharCode(7, 0x34, 0x12))"
        << "M,id=7,v=1234";
}

void TestTranslatorScript::slotsFromScript()
{
    QFETCH(QString, strScript);
    QFETCH(QString, strResult);
    // A fresh engine for each row keeps script globals such as m or s from reaching the next row.
    QJSEngine engine;
    Translator translator;
    engine.globalObject().setProperty(QStringLiteral("tr"), engine.newQObject(&translator));
    QVERIFY(translator.openScriptFile(QString()));
    const QJSValue svResult = engine.evaluate(strScript);
    // evaluate hands back a thrown exception as an ordinary value; checking it here reports the
    // script's error text instead of a mere mismatch of results.
    QVERIFY2(!svResult.isError(), qPrintable(svResult.toString()));
    QCOMPARE(svResult.toString(), strResult);
}

void TestTranslatorScript::scriptsNeverOwnObjects()
{
    // Declared outside the inner block, so the translator is still alive when the engine is
    // destroyed.
    Translator translator(Translator::MODE_SCRIPT);
    QPointer<TranslatorSignal> pSignal;
    QPointer<TranslatorMessage> pMessage;
    {
        QJSEngine engine;
        engine.globalObject().setProperty(QStringLiteral("tr"), engine.newQObject(&translator));
        // Setting m to null drops the script's last variable for M, and the struct never had one,
        // so both are open to garbage collection. N is still held through the result.
        const QJSValue svResult =
            engine.evaluate(QStringLiteral("var m = tr.createMessage('M', 1); m.append(tr.createStruct('s')); "
                                           "m = null; tr.createMessage('N', 2)"));
        QVERIFY(!svResult.isError());
        engine.collectGarbage();
        // The pointers watch both situations: pMessage is N, which the script still holds, and
        // pSignal is the struct inside M, which it has let go.
        pMessage = qobject_cast<TranslatorMessage *>(svResult.toQObject());
        QVERIFY(pMessage);
        pSignal = translator.getMessages().at(0)->getSignal(0u);
    }
    // The engine is gone; everything it handed out is still the translator's.
    QVERIFY(pMessage);
    QVERIFY(pSignal);
    QCOMPARE(translator.getMessages().size(), 2);
    translator.clear();
    QVERIFY(!pMessage);
    QVERIFY(!pSignal);
}

void TestTranslatorScript::messageHandles()
{
    // Handles are looked up, never taken as addresses.
    RecordingOwner owner;
    Translator translator(Translator::MODE_SCRIPT);
    translator.setOwner(&owner);
    TranslatorProtocol *pFirst = translator.createProtocol(QStringLiteral("a"), QStringLiteral("0"));
    TranslatorProtocol *pSecond = translator.createProtocol(QStringLiteral("b"), QStringLiteral("1"));
    TranslatorMessage *pMessage = translator.createMessage(QStringLiteral("M"), qulonglong(5));
    pMessage->setCallback(QStringLiteral("onM"));
    QVERIFY(pFirst->append(pMessage));
    // The message already belongs to the first protocol, so this append files a clone and not
    // pMessage itself.
    QVERIFY(pSecond->append(pMessage));
    const QString strHandle = Translator::getMessageHandle(pMessage);
    QCOMPARE(translator.getMessage(strHandle), pMessage);
    // The address as a number is a well-formed text but no handle. The cases below add -1 and
    // 18446744073709551615, the value -1 takes when it wraps to 64 bits unsigned.
    QVERIFY(!translator.getMessage(QString::number(quintptr(pMessage))));
    QVERIFY(!translator.getMessage(QStringLiteral("-1")));
    QVERIFY(!translator.getMessage(QStringLiteral("0")));
    QVERIFY(!translator.getMessage(QStringLiteral("18446744073709551615")));
    QVERIFY(!translator.getMessage(QString()));

    // A frame that only the second protocol knows reaches the clone filed there; the
    // callback's handle names that clone.
    QString strText;
    int iPosition = 0;
    // The first protocol reads byte 0 and finds id 0, which it does not know; the second reads
    // byte 1 and finds 5.
    QVERIFY(translator.translate(fromHex("0005"), strText, iPosition) == 0);
    QCOMPARE(owner.m_lCallbacks.size(), 1);
    TranslatorMessage *pClone = translator.getMessage(owner.m_lCallbacks.at(0).lArgs.at(0));
    QVERIFY(pClone && pClone != pMessage);
    QCOMPARE(pClone->getProtocol(), pSecond);

    // After clear the old handles name nothing, and new messages get new ones.
    translator.clear();
    QVERIFY(!translator.getMessage(strHandle));
    TranslatorMessage *pNew = translator.createMessage(QStringLiteral("N"), qulonglong(1));
    // Handles are not reused after clear, so a script holding an old one cannot reach a new
    // message by it.
    QVERIFY(Translator::getMessageHandle(pNew) != strHandle);
    QCOMPARE(translator.getMessage(Translator::getMessageHandle(pNew)), pNew);
}

void TestTranslatorScript::protocolScript()
{
    ScriptFixture fixture;
    HostOwner owner(&fixture.script());
    Translator translator;
    translator.setOwner(&owner);
    QVERIFY(translator.openScriptFile(QString()));
    QVERIFY(fixture.copyData(QStringLiteral("userprotocol.js")));
    QVERIFY(fixture.load(&translator, QStringLiteral("tr")));
    // Checked before any function runs, so that an error while loading is not mistaken for one in
    // translateFrames.
    QCOMPARE(fixture.errorReports(), QStringList());

    fixture.run(QStringLiteral("translateFrames()"));
    QCOMPARE(fixture.errorReports(), QStringList());
    // The callback's line stands before the frame's text because the callback runs while translate
    // is still at work. The lengths count bytes: two Int16 make 4, and "ab" and "c" with their
    // terminators make 3 + 2 = 5.
    QCOMPARE(fixture.traces(), (QStringList{
                                   "callback Status mode=ON x=-2 y=300 names=ab|c",
                                   "Status,id=16,mode=ON,pos(StructLength=4,x=-2,y=300),names(ArrayLength=5,"
                                   "names[0](name=ab),names[1](name=c))",
                                   "y is 300",
                                   "callback Temp t=1.5 unknown=null",
                                   "Temp,id=33,t=1.500000E+00",
                                   "unknown id gives ''",
                               }));
    // Status and Temp each gave one callback; the unknown id gave none.
    QCOMPARE(owner.m_lCallbacks.size(), 2);
    QCOMPARE(owner.m_lCallbacks.at(0).strCaller, QStringLiteral("Translator1"));
    QCOMPARE(owner.m_lCallbacks.at(0).lArgNames, QStringList{"hMessage"});

    fixture.clearSpies();
    fixture.run(QStringLiteral("buildFrames()"));
    QCOMPARE(fixture.errorReports(), QStringList());
    // 40000 is above 32767, and the refused value leaves x with nothing to send. That makes the
    // struct and with it the whole message unsendable, hence 0 bytes and a single sent message
    // below.
    QCOMPARE(fixture.traces(), (QStringList{
                                   "Status has 16 bytes",
                                   "TranslatorSignalUserInt16::setValue: Int16 x: value 40000 is out of range!",
                                   "x=40000 refused",
                                   "TranslatorSignalUserStruct::isTxValid: Struct pos: txValue of Signal x is invalid!",
                                   "Status now has 0 bytes",
                                   "TranslatorSignalUserStruct::isTxValid: Struct pos: txValue of Signal x is invalid!",
                               }));
    QCOMPARE(fixture.messages().size(), 1);
    const Message mSent = spiedMessage(fixture.messages(), 0);
    QCOMPARE(mSent.m_strTarget, QStringLiteral("Target"));
    // In order: id 10, mode 00, struct length 04, x 8000, y 7FFF, array length 08, then three
    // strings ending in 00, the middle one empty. That is 16 bytes, as traced above.
    QCOMPARE(mSent.m_strPayload, QStringLiteral("10000480007FFF08C3A4000078797A00"));

    // The frame built goes back through translation unchanged, and the callback sees it.
    fixture.clearSpies();
    const QByteArray aFrame = QByteArray::fromHex(mSent.m_strPayload.toLatin1());
    // fromLatin1 makes one character of each byte, so bytes above 7F such as C3 A4 reach the
    // translator unchanged.
    QCOMPARE(translator.translate(QString::fromLatin1(aFrame)),
             QStringLiteral("Status,id=16,mode=OFF,pos(StructLength=4,x=-32768,y=32767),names(ArrayLength=8,"
                            "names[0](name=\u00e4),names[1](name=),names[2](name=xyz))"));
    QCOMPARE(fixture.traces(), QStringList{"callback Status mode=OFF x=-32768 y=32767 names=\u00e4||xyz"});
}

QTEST_GUILESS_MAIN(TestTranslatorScript)
#include "tst_translatorscript.moc"
