// Script-built signal types: exact bytes and texts per type in both directions, round
// trips of boundary values, containers, and the limits a script meets.
#include "translatorfixture.h"

#include "translator/translatormessage.h"
#include "translator/translatorprotocol.h"
#include "translator/translatorsignaluser.h"
#include "translator/translatorsignaluserarray.h"
#include "translator/translatorsignaluserstring.h"
#include "translator/translatorsignaluserstruct.h"

#include <QJSEngine>
#include <QtTest>

namespace {

// A signal of the named type ("Int16", "Enum8", ...).
TranslatorSignalUser *makeSignal(Translator &translator, const QString &strType, const QString &strName = "s",
                                 uint uOffset = 0)
{
    // The table holds functions and not signals, so only the requested type is created and the
    // translator gets one object per call.
    const QHash<QString, std::function<TranslatorSignalUser *()>> hFactories{
        {"Bool", [&] { return translator.createBool(strName, uOffset); }},
        {"Int8", [&] { return translator.createInt8(strName, uOffset); }},
        {"Int16", [&] { return translator.createInt16(strName, uOffset); }},
        {"Int32", [&] { return translator.createInt32(strName, uOffset); }},
        {"Int64", [&] { return translator.createInt64(strName, uOffset); }},
        {"Float32", [&] { return translator.createFloat32(strName, uOffset); }},
        {"Float64", [&] { return translator.createFloat64(strName, uOffset); }},
        {"Uint8", [&] { return translator.createUint8(strName, uOffset); }},
        {"Uint16", [&] { return translator.createUint16(strName, uOffset); }},
        {"Uint32", [&] { return translator.createUint32(strName, uOffset); }},
        {"Uint64", [&] { return translator.createUint64(strName, uOffset); }},
        {"Enum8", [&] { return translator.createEnum8(strName, uOffset); }},
        {"Enum16", [&] { return translator.createEnum16(strName, uOffset); }},
        {"Enum32", [&] { return translator.createEnum32(strName, uOffset); }},
        {"Space", [&] { return translator.createSpace(strName, uOffset); }},
        {"String", [&] { return translator.createString(strName, uOffset); }},
        {"Struct", [&] { return translator.createStruct(strName, uOffset); }},
        {"Array", [&] { return translator.createArray(strName, uOffset); }},
    };
    // The type has to be one of the keys above: for another text value() gives an empty function,
    // and calling that throws.
    return hFactories.value(strType)();
}

// Options of a row, comma-separated: "le" little-endian, "hex", "offset=N", "suppress",
// "lf=N" length field, "length=N", "type=N" string type, "bom", "enum=NAME:VALUE" entries.
void applyOptions(TranslatorSignalUser *pSignal, const QString &strOptions)
{
    // Skipping empty parts lets an empty text stand for no options and tolerates a comma left over
    // after a caller has cut an option out.
    for (const QString &strOption : strOptions.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // The key ends at the first equals sign and the rest is the value, so "enum=M:-1" gives
        // the key "enum" and the value "M:-1", split once more at the colon.
        const QString strKey = strOption.section(QLatin1Char('='), 0, 0);
        const QString strValue = strOption.section(QLatin1Char('='), 1);
        // lf, length and enum are called by name through invokeMethod, so one branch serves every
        // type that has such a slot; the check fails for a type without it. The offset is fixed
        // when a signal is created, so no branch handles it: tests cut it out first, or the last
        // branch reports it as unknown.
        if (strKey == "le")
            pSignal->setLittleEndian();
        else if (strKey == "hex")
            pSignal->setHex();
        else if (strKey == "suppress")
            pSignal->suppress();
        else if (strKey == "lf")
            QVERIFY(QMetaObject::invokeMethod(pSignal, "setLengthFieldLength", Q_ARG(uint, strValue.toUInt())));
        else if (strKey == "length")
            QVERIFY(QMetaObject::invokeMethod(pSignal, "setLength", Q_ARG(uint32_t, strValue.toUInt())));
        else if (strKey == "type")
            QVERIFY(qobject_cast<TranslatorSignalUserString *>(pSignal)->setStringType(
                TranslatorSignalUserString::StringType_t(strValue.toInt())));
        else if (strKey == "bom")
            qobject_cast<TranslatorSignalUserString *>(pSignal)->setBomUsage(true);
        else if (strKey == "enum")
            QVERIFY(QMetaObject::invokeMethod(pSignal, "append", Q_ARG(QString, strValue.section(QLatin1Char(':'), 0, 0)),
                                              Q_ARG(int32_t, strValue.section(QLatin1Char(':'), 1).toInt())));
        else
            QFAIL(qPrintable(QStringLiteral("unknown option ") + strOption));
    }
}

QString hex(const QByteArray &aBytes)
{
    // toHex writes lower-case digits, so the expected bytes in the rows have to be lower-case too.
    return QString::fromLatin1(aBytes.toHex());
}

// What a script sees of a value.
QString scriptText(const QJSValue &svValue)
{
    return svValue.isUndefined() ? QStringLiteral("undefined") : svValue.toString();
}

} // namespace

// Signals are called directly from C++ here. Each test function creates its own translator, so
// signals, traces and names do not carry over from one row to another.
class TestTranslatorUser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void valueRx_data();
    void valueRx();
    void valueTx_data();
    void valueTx();
    void roundTrip_data();
    void roundTrip();
    void changeFlags();
    void enumEntries();
    void spaceRx_data();
    void spaceRx();
    void stringRx_data();
    void stringRx();
    void stringTx_data();
    void stringTx();
    void arrayRx_data();
    void arrayRx();
    void arrayTx();
    void arrayZeroByteElementStops();
    void structRx();
    void structTx();
    void containerRoundTrip();
    void containerIntoItselfRefused_data();
    void containerIntoItselfRefused();
    void lengthFieldSettings();
    void clones();
    void setValueRangeIsChecked_data();
    void setValueRangeIsChecked();

private:
    // Used to turn the script expressions of the rows into values. The expressions define no
    // globals, so sharing one engine between rows leaves nothing behind.
    QJSEngine m_engine;
};

// A row gives the frame and the position where reading starts, then what is left afterwards:
// result, text, position and value. In the failing rows the text stays empty and the value
// undefined, but the position depends on how far reading got.
void TestTranslatorUser::valueRx_data()
{
    QTest::addColumn<QString>("strType");
    QTest::addColumn<QString>("strOptions");
    QTest::addColumn<QByteArray>("aFrame");
    QTest::addColumn<int>("iStart");
    QTest::addColumn<bool>("bResult");
    QTest::addColumn<QString>("strText");
    QTest::addColumn<int>("iEnd");
    QTest::addColumn<QString>("strValue"); // getValue() afterwards
    QTest::addColumn<QString>("strTrace"); // empty: none

    const QString strOffsetTrace = "TranslatorSignal::translate: Signal s: Offset is behind the end of the message!";
    QTest::newRow("Bool 01") << "Bool" << "" << fromHex("01") << 0 << true << "s=1" << 1 << "true" << "";
    // The offset skips ff, so the value comes from the second byte and the position ends at 2.
    QTest::newRow("Bool 00 after offset") << "Bool" << "offset=1" << fromHex("ff00") << 0 << true << "s=0" << 2
                                          << "false" << "";
    // The byte is used up although it is refused: the position moves to 1, while no value is
    // stored.
    QTest::newRow("Bool 02 is no bool") << "Bool" << "" << fromHex("02") << 0 << false << "" << 1 << "undefined"
                                        << "TranslatorSignalUserBool::translate: Bool s: Invalid bool!";
    // Reading starts at the end of the frame. That fails without a trace, unlike an offset that
    // leads past the end.
    QTest::newRow("Bool without a byte") << "Bool" << "" << fromHex("01") << 1 << false << "" << 1 << "undefined"
                                         << "";
    QTest::newRow("Int16 FF FE") << "Int16" << "" << fromHex("fffe") << 0 << true << "s=-2" << 2 << "-2" << "";
    // The sign and the magnitude together fill four places: -2 becomes -002 and not the bit
    // pattern FFFE. The value for scripts stays the plain number.
    QTest::newRow("Int16 FF FE hex") << "Int16" << "hex" << fromHex("fffe") << 0 << true << "s=-002" << 2 << "-2"
                                     << "";
    QTest::newRow("Int16 little-endian FE FF") << "Int16" << "le" << fromHex("feff") << 0 << true << "s=-2" << 2
                                               << "-2" << "";
    QTest::newRow("Int16 behind an offset of 2") << "Int16" << "offset=2" << fromHex("aaaa0102") << 0 << true
                                                 << "s=258" << 4 << "258" << "";
    // A value is read whole or not at all, so the position stays at 0 with one of two bytes
    // present.
    QTest::newRow("Int16 one byte short") << "Int16" << "" << fromHex("ff") << 0 << false << "" << 0 << "undefined"
                                          << "";
    QTest::newRow("Int8 0A hex") << "Int8" << "hex" << fromHex("0a") << 0 << true << "s=0A" << 1 << "10" << "";
    QTest::newRow("Int8 0A decimal") << "Int8" << "" << fromHex("0a") << 0 << true << "s=10" << 1 << "10" << "";
    QTest::newRow("Int8 80") << "Int8" << "" << fromHex("80") << 0 << true << "s=-128" << 1 << "-128" << "";
    // The bytes are turned round first and then written as eight digits: 0d 0c 0b 0a becomes
    // 0A0B0C0D, which is 168496141.
    QTest::newRow("Int32 little-endian hex") << "Int32" << "le,hex" << fromHex("0d0c0b0a") << 0 << true
                                             << "s=0A0B0C0D" << 4 << "168496141" << "";
    QTest::newRow("Int32 minimum") << "Int32" << "" << fromHex("80000000") << 0 << true << "s=-2147483648" << 4
                                   << "-2147483648" << "";
    // Every digit has to survive in the script's value. An ordinary script number would round this
    // to 9223372036854775808.
    QTest::newRow("Int64 maximum") << "Int64" << "" << fromHex("7fffffffffffffff") << 0 << true
                                   << "s=9223372036854775807" << 8 << "9223372036854775807" << "";
    // The magnitude alone needs 16 digits here, so the sign makes the text 17 characters long; the
    // width is a minimum and cuts nothing off.
    QTest::newRow("Int64 minimum hex") << "Int64" << "hex" << fromHex("8000000000000000") << 0 << true
                                       << "s=-8000000000000000" << 8 << "-9223372036854775808" << "";
    // The value is 2^53 + 1, the first whole number a double cannot hold; as a double it would
    // read 9007199254740992.
    QTest::newRow("Int64 above 2^53 exact") << "Int64" << "" << fromHex("0020000000000001") << 0 << true
                                            << "s=9007199254740993" << 8 << "9007199254740993" << "";
    // Suppression changes the text alone: the four bytes are read, the position moves and the
    // value is stored.
    QTest::newRow("Int32 suppressed") << "Int32" << "suppress" << fromHex("00000007") << 0 << true
                                      << "s(suppressed)" << 4 << "7" << "";
    QTest::newRow("Float32 3F C0 00 00") << "Float32" << "" << fromHex("3fc00000") << 0 << true
                                         << "s=1.500000E+00" << 4 << "1.5" << "";
    // Byte order applies to floats, while the hex setting leaves their text as it is.
    QTest::newRow("Float32 little-endian, hex ignored") << "Float32" << "le,hex" << fromHex("0000c03f") << 0 << true
                                                        << "s=1.500000E+00" << 4 << "1.5" << "";
    QTest::newRow("Float32 -1") << "Float32" << "" << fromHex("bf800000") << 0 << true << "s=-1.000000E+00" << 4
                                << "-1" << "";
    // The frame's text and the script's value spell this differently, NAN and NaN; the infinity
    // below likewise gives -INF and -Infinity.
    QTest::newRow("Float32 not a number") << "Float32" << "" << fromHex("7fc00000") << 0 << true << "s=NAN" << 4
                                          << "NaN" << "";
    QTest::newRow("Float32 minus infinity") << "Float32" << "" << fromHex("ff800000") << 0 << true << "s=-INF" << 4
                                            << "-Infinity" << "";
    QTest::newRow("Float64 1.5") << "Float64" << "" << fromHex("3ff8000000000000") << 0 << true << "s=1.500000E+00"
                                 << 8 << "1.5" << "";
    QTest::newRow("Float64 little-endian 1e100") << "Float64" << "le" << fromHex("7dc39425ad49b254") << 0 << true
                                                 << "s=1.000000E+100" << 8 << "1e+100" << "";
    // Both texts mean the same smallest double: the frame's text has six decimals, the script
    // prints the shortest form that still names the number.
    QTest::newRow("Float64 smallest") << "Float64" << "" << fromHex("0000000000000001") << 0 << true
                                      << "s=4.940656E-324" << 8 << "5e-324" << "";
    // Hex text is filled with zeros to the full width of the type, four digits for 2 bytes. The
    // next two rows read the same bytes as decimal and in the other byte order.
    QTest::newRow("Uint16 00 AB hex") << "Uint16" << "hex" << fromHex("00ab") << 0 << true << "s=00AB" << 2 << "171"
                                      << "";
    QTest::newRow("Uint16 00 AB decimal") << "Uint16" << "" << fromHex("00ab") << 0 << true << "s=171" << 2 << "171"
                                          << "";
    QTest::newRow("Uint16 little-endian hex") << "Uint16" << "le,hex" << fromHex("00ab") << 0 << true << "s=AB00"
                                              << 2 << "43776" << "";
    QTest::newRow("Uint32 little-endian hex") << "Uint32" << "le,hex" << fromHex("0a0b0c0d") << 0 << true
                                              << "s=0D0C0B0A" << 4 << "218893066" << "";
    QTest::newRow("Uint32 maximum") << "Uint32" << "" << fromHex("ffffffff") << 0 << true << "s=4294967295" << 4
                                    << "4294967295" << "";
    QTest::newRow("Uint64 maximum") << "Uint64" << "" << fromHex("ffffffffffffffff") << 0 << true
                                    << "s=18446744073709551615" << 8 << "18446744073709551615" << "";
    // Starting at 1, the offset leads to 3, exactly the end of the frame. That is still allowed,
    // so there is no trace and the position keeps the offset, but no byte is left to read.
    QTest::newRow("Uint8 offset 2 two bytes before the end")
        << "Uint8" << "offset=2" << fromHex("000000") << 1 << false << "" << 3 << "undefined" << "";
    // An offset of 3 in a frame of 2 bytes goes beyond the end: the position stays at 0 and the
    // trace is written.
    QTest::newRow("Uint8 offset past the end") << "Uint8" << "offset=3" << fromHex("0000") << 0 << false << "" << 0
                                               << "undefined" << strOffsetTrace;
    // Where an entry matches, both the text and the script's value are the entry's name.
    QTest::newRow("Enum8 by name") << "Enum8" << "enum=OFF:0,enum=ON:1" << fromHex("01") << 0 << true << "s=ON" << 1
                                   << "ON" << "";
    // Without an entry the number itself is shown. As the next row tells, hex changes only its
    // text, 05, while the script still sees 5.
    QTest::newRow("Enum8 without an entry") << "Enum8" << "enum=OFF:0" << fromHex("05") << 0 << true << "s=5" << 1
                                            << "5" << "";
    QTest::newRow("Enum8 without an entry, hex") << "Enum8" << "hex,enum=OFF:0" << fromHex("05") << 0 << true
                                                 << "s=05" << 1 << "5" << "";
    QTest::newRow("Enum16 big-endian") << "Enum16" << "enum=X:258" << fromHex("0102") << 0 << true << "s=X" << 2
                                       << "X" << "";
    QTest::newRow("Enum16 little-endian") << "Enum16" << "le,enum=X:258" << fromHex("0201") << 0 << true << "s=X"
                                          << 2 << "X" << "";
    // An entry of -1 matches four bytes ff, so entries and received values meet as 32-bit
    // patterns. A number without an entry is shown unsigned, as the next row has it.
    QTest::newRow("Enum32 entry -1") << "Enum32" << "enum=M:-1" << fromHex("ffffffff") << 0 << true << "s=M" << 4
                                     << "M" << "";
    QTest::newRow("Enum32 above 2^31 without an entry") << "Enum32" << "" << fromHex("80000000") << 0 << true
                                                        << "s=2147483648" << 4 << "2147483648" << "";
    QTest::newRow("Enum8 suppressed") << "Enum8" << "suppress,enum=ON:1" << fromHex("01") << 0 << true
                                      << "s(suppressed)" << 1 << "ON" << "";
}

void TestTranslatorUser::valueRx()
{
    QFETCH(QString, strType);
    QFETCH(QString, strOptions);
    QFETCH(QByteArray, aFrame);
    QFETCH(int, iStart);
    QFETCH(bool, bResult);
    QFETCH(QString, strText);
    QFETCH(int, iEnd);
    QFETCH(QString, strValue);
    QFETCH(QString, strTrace);
    RecordingOwner owner;
    Translator translator(Translator::MODE_SCRIPT);
    translator.setOwner(&owner);
    // Takes a single digit after "offset=", so the offsets in the rows have to stay below 10.
    const uint uOffset = strOptions.contains("offset=") ? strOptions.section("offset=", 1).left(1).toUInt() : 0;
    TranslatorSignalUser *pSignal = makeSignal(translator, strType, "s", uOffset);
    // remove changes strOptions itself, which is why the offset is read from it first. What
    // remains holds only options that applyOptions knows.
    applyOptions(pSignal, strOptions.remove(QRegularExpression("offset=\\d,?")));

    // The text starts with an x to show that translate appends to what is there and, when it
    // fails, leaves it alone.
    QString strOut = QStringLiteral("x");
    int iPos = iStart;
    QCOMPARE(pSignal->translate(aFrame, strOut, iPos), bResult);
    QCOMPARE(strOut, QStringLiteral("x") + strText);
    QCOMPARE(iPos, iEnd);
    QCOMPARE(pSignal->isValid(), bResult);
    QCOMPARE(scriptText(pSignal->getValue()), strValue);
    // The whole list is compared, so a trace that no row expects fails the test as well.
    QCOMPARE(owner.m_lTraces, strTrace.isEmpty() ? QStringList() : QStringList{strTrace});
}

// Two answers are checked separately: bAccepted is what setValue says, strBytes what the signal
// then sends. In rows without a value bAccepted is not looked at, so its false means nothing
// there.
void TestTranslatorUser::valueTx_data()
{
    QTest::addColumn<QString>("strType");
    QTest::addColumn<QString>("strOptions");
    QTest::addColumn<uint>("uOffset");
    QTest::addColumn<QString>("strValue"); // a script expression; empty: no setValue
    QTest::addColumn<QString>("strBytes"); // empty: TX refused
    QTest::addColumn<bool>("bAccepted");

    QTest::newRow("Int16 -2") << "Int16" << "" << 0u << "-2" << "fffe" << true;
    QTest::newRow("Int16 -2 little-endian") << "Int16" << "le" << 0u << "-2" << "feff" << true;
    // Offset bytes are sent as zeros in front of the value: two of them, then 0001.
    QTest::newRow("Int16 behind offset 2") << "Int16" << "" << 2u << "1" << "00000001" << true;
    QTest::newRow("Float32 1.5") << "Float32" << "" << 0u << "1.5" << "3fc00000" << true;
    QTest::newRow("Float32 1.5 little-endian") << "Float32" << "le" << 0u << "1.5" << "0000c03f" << true;
    QTest::newRow("Float64 -2") << "Float64" << "" << 0u << "-2" << "c000000000000000" << true;
    // Any value is judged by its truth in JavaScript, and a text that is not empty counts as true.
    QTest::newRow("Bool from a string") << "Bool" << "" << 0u << "'x'" << "01" << true;
    QTest::newRow("Uint8 from the text 12") << "Uint8" << "" << 0u << "'12'" << "0c" << true;
    // The small types refuse a value outside their range and do not wrap it: 256 does not become
    // 0.
    QTest::newRow("Uint8 256 refused") << "Uint8" << "" << 0u << "256" << "" << false;
    QTest::newRow("Uint8 -1 refused") << "Uint8" << "" << 0u << "-1" << "" << false;
    QTest::newRow("Uint16 little-endian") << "Uint16" << "le" << 0u << "258" << "0201" << true;
    // Uint32 is different from Uint8 above: -1 is accepted and turns into ffffffff, as
    // JavaScript's own conversion to 32 bits would do it.
    QTest::newRow("Uint32 wraps -1 like ToUint32") << "Uint32" << "" << 0u << "-1" << "ffffffff" << true;
    // A conversion through 32 bits would leave 0 here.
    QTest::newRow("Uint64 2^32 kept whole") << "Uint64" << "" << 0u << "4294967296" << "0000000100000000" << true;
    QTest::newRow("Enum8 by name") << "Enum8" << "enum=OFF:0,enum=ON:1" << 0u << "'ON'" << "01" << true;
    QTest::newRow("Enum8 false") << "Enum8" << "enum=OFF:0" << 0u << "false" << "00" << true;
    // A text is taken as the name of an entry and not as a number, so "0" is refused although an
    // entry has the value 0.
    QTest::newRow("Enum8 the text 0 names no entry") << "Enum8" << "enum=OFF:0" << 0u << "'0'" << "" << false;
    QTest::newRow("Enum8 number above 255") << "Enum8" << "" << 0u << "256" << "" << false;
    QTest::newRow("Enum16 number") << "Enum16" << "" << 0u << "65535" << "ffff" << true;
    // The entry's -1 goes out as its 32-bit pattern, four bytes ff, which is what the receiving
    // side matches again.
    QTest::newRow("Enum32 entry -1 by name") << "Enum32" << "enum=M:-1" << 0u << "'M'" << "ffffffff" << true;
    QTest::newRow("Enum32 undefined") << "Enum32" << "" << 0u << "undefined" << "" << false;
    // Without a value not even the three offset bytes are written.
    QTest::newRow("nothing set") << "Int8" << "" << 3u << "" << "" << false;
    // A space needs no value to be sent: 1 byte of offset and 3 of length give four zero bytes.
    QTest::newRow("Space 3 bytes behind offset 1") << "Space" << "length=3" << 1u << "" << "00000000" << false;
    // The length field counts the space and not itself: 0002, then two zero bytes. Little-endian
    // in the next row turns only the field round.
    QTest::newRow("Space with length field") << "Space" << "length=2,lf=2" << 0u << "" << "00020000" << false;
    QTest::newRow("Space little-endian length field") << "Space" << "length=2,lf=2,le" << 0u << "" << "02000000"
                                                      << false;
}

void TestTranslatorUser::valueTx()
{
    QFETCH(QString, strType);
    QFETCH(QString, strOptions);
    QFETCH(uint, uOffset);
    QFETCH(QString, strValue);
    QFETCH(QString, strBytes);
    QFETCH(bool, bAccepted);
    Translator translator(Translator::MODE_SCRIPT);
    TranslatorSignalUser *pSignal = makeSignal(translator, strType, "s", uOffset);
    applyOptions(pSignal, strOptions);
    // Rows without an expression leave the signal untouched, which tests its state right after
    // creation.
    if (!strValue.isEmpty())
        QCOMPARE(pSignal->setValue(m_engine.evaluate(strValue)) != nullptr, bAccepted);
    // A byte already in the buffer shows that translate appends, and that a refused signal adds
    // nothing.
    QByteArray aBytes = "\x42";
    QCOMPARE(pSignal->translate(aBytes), !strBytes.isEmpty());
    QCOMPARE(hex(aBytes), QStringLiteral("42") + strBytes);
    // Without a buffer translate gives the number of bytes it would send, offset included, or 0
    // when it refuses. Two hex digits stand for one byte.
    QCOMPARE(pSignal->translate(), strBytes.size() / 2);
}

void TestTranslatorUser::roundTrip_data()
{
    QTest::addColumn<QString>("strType");
    QTest::addColumn<QString>("strOptions");
    QTest::addColumn<QString>("strValue"); // script expression
    QTest::addColumn<QString>("strBack");  // what getValue() gives after TX and RX

    // One type with its options and pairs of a script expression and the text expected back; the
    // loop below makes a test row of each pair.
    struct Row
    {
        const char *pszType;
        const char *pszOptions;
        QList<QPair<const char *, const char *>> lValues;
    };
    // The limits of the 64-bit types are given as texts, because a script number cannot hold
    // 9223372036854775807 exactly, while -2^53 still fits and stays a number. Some values come
    // back in another form: -1 as Uint32 is 4294967295, and -1 as Enum32 is the entry M. The
    // Float32 limits are written as the doubles that equal them, so they return unchanged.
    const Row aRows[] = {
        {"Bool", "", {{"true", "true"}, {"false", "false"}}},
        {"Int8", "", {{"0", "0"}, {"-1", "-1"}, {"-128", "-128"}, {"127", "127"}}},
        {"Int16", "le", {{"0", "0"}, {"-1", "-1"}, {"-32768", "-32768"}, {"32767", "32767"}}},
        {"Int32", "", {{"0", "0"}, {"-1", "-1"}, {"-2147483648", "-2147483648"}, {"2147483647", "2147483647"}}},
        {"Int64",
         "le",
         {{"0", "0"},
          {"-1", "-1"},
          {"'-9223372036854775808'", "-9223372036854775808"},
          {"'9223372036854775807'", "9223372036854775807"},
          {"-9007199254740992", "-9007199254740992"}}},
        {"Uint8", "", {{"0", "0"}, {"255", "255"}}},
        {"Uint16", "le", {{"0", "0"}, {"65535", "65535"}}},
        {"Uint32", "", {{"0", "0"}, {"4294967295", "4294967295"}, {"-1", "4294967295"}}},
        {"Uint64", "le", {{"0", "0"}, {"'18446744073709551615'", "18446744073709551615"}, {"2**53", "9007199254740992"}}},
        {"Enum8", "enum=ON:1", {{"0", "0"}, {"255", "255"}, {"'ON'", "ON"}}},
        {"Enum16", "le", {{"0", "0"}, {"65535", "65535"}}},
        {"Enum32", "enum=M:-1", {{"0", "0"}, {"4294967294", "4294967294"}, {"'M'", "M"}, {"-1", "M"}}},
        {"Float32",
         "",
         {{"0", "0"},
          {"-1", "-1"},
          {"NaN", "NaN"},
          {"3.4028234663852886e38", "3.4028234663852886e+38"},
          {"-3.4028234663852886e38", "-3.4028234663852886e+38"},
          {"1.401298464324817e-45", "1.401298464324817e-45"},
          {"Infinity", "Infinity"}}},
        {"Float64",
         "le",
         {{"0", "0"},
          {"-1", "-1"},
          {"NaN", "NaN"},
          {"Number.MAX_VALUE", "1.7976931348623157e+308"},
          {"-Number.MAX_VALUE", "-1.7976931348623157e+308"},
          {"Number.MIN_VALUE", "5e-324"}}},
        {"String", "", {{"''", ""}, {"'hi'", "hi"}, {"'\\u00e4\\u20ac\\ud83d\\ude00'", "\u00e4\u20ac\U0001F600"}}},
        {"String", "type=3,bom,lf=1", {{"''", ""}, {"'\\u00e4\\u20ac\\ud83d\\ude00'", "\u00e4\u20ac\U0001F600"}}},
        {"String", "type=4,lf=4", {{"'-1'", "-1"}, {"'\\ud83d\\ude00'", "\U0001F600"}}},
        {"String", "type=0,bom", {{"'x'", "x"}}},
    };
    // The row's name is put together from type, options and expression, which tells rows of the
    // same type apart in the output.
    for (const Row &row : aRows) {
        for (const auto &value : row.lValues)
            QTest::addRow("%s %s %s", row.pszType, row.pszOptions, value.first)
                << row.pszType << row.pszOptions << value.first << QString::fromUtf8(value.second);
    }
}

void TestTranslatorUser::roundTrip()
{
    QFETCH(QString, strType);
    QFETCH(QString, strOptions);
    QFETCH(QString, strValue);
    QFETCH(QString, strBack);
    Translator translator(Translator::MODE_SCRIPT);
    TranslatorSignalUser *pSignal = makeSignal(translator, strType);
    applyOptions(pSignal, strOptions);
    QVERIFY(pSignal->setValue(m_engine.evaluate(strValue)));
    QByteArray aBytes;
    QVERIFY(pSignal->translate(aBytes));
    QString strText;
    int iPos = 0;
    QVERIFY(pSignal->translate(aBytes, strText, iPos));
    // Reading has to use up exactly what was written, including marks, length fields and
    // terminators.
    QCOMPARE(iPos, int(aBytes.size()));
    // getValue reads the received side, so this compares what came out of the bytes and not the
    // value set above.
    QCOMPARE(scriptText(pSignal->getValue()), strBack);
    // What was received goes out again as the same bytes.
    pSignal->copyValue();
    QByteArray aAgain;
    QVERIFY(pSignal->translate(aAgain));
    QCOMPARE(hex(aAgain), hex(aBytes));
}

// The steps build on each other: a signal compares each value with the one it stored before, so
// their order decides the expected flags.
void TestTranslatorUser::changeFlags()
{
    Translator translator(Translator::MODE_SCRIPT);
    TranslatorSignalUser *pInt = translator.createInt32("i");
    TranslatorSignalUser *pFloat = translator.createFloat32("f");
    TranslatorSignalUser *pString = translator.createString("t");
    struct Step
    {
        TranslatorSignalUser *pSignal;
        const char *pszFrame;
        bool bChanged;
    };
    // An integer starts from a stored 0, which is why a first 0 is no change. Texts are compared
    // with case: "Hi" twice gives a change and then none, and "hi" after it is a change again.
    const Step aSteps[] = {
        {pInt, "00000000", false}, // first value 0: no change
        {pInt, "00000005", true},  {pInt, "00000005", false},
        {pFloat, "7fc00000", true}, {pFloat, "7fc00000", true}, // not a number changes every time
        {pFloat, "00000000", true}, {pFloat, "80000000", false}, // -0.0 equals 0.0
        {pString, "486900", true},  {pString, "486900", false}, {pString, "684900", true},
    };
    for (const Step &step : aSteps) {
        QString strText;
        int iPos = 0;
        QVERIFY(step.pSignal->translate(fromHex(step.pszFrame), strText, iPos));
        QVERIFY2(step.pSignal->valueHasChanged() == step.bChanged, step.pszFrame);
    }
    // -0.0 did not replace the stored 0.0.
    QCOMPARE(pFloat->getValue().toString(), QStringLiteral("0"));
    // The text cannot tell the two zeros apart, as JavaScript writes -0 as "0", so the sign bit is
    // asked for as well.
    QVERIFY(!std::signbit(pFloat->getValue().toNumber()));
}

void TestTranslatorUser::enumEntries()
{
    RecordingOwner owner;
    Translator translator(Translator::MODE_SCRIPT);
    translator.setOwner(&owner);
    TranslatorSignalUserEnum8 *pEnum = translator.createEnum8("e");
    // An 8-bit entry has to lie between 0 and 255, so both 256 and -1 are refused.
    QVERIFY(!pEnum->append("A", 256));
    QVERIFY(!pEnum->append("A", -1));
    // Given without a value, the first entry gets 0, which the refusal of B with value 0 below
    // confirms. The refused attempts before it left nothing behind, not even the name A.
    QVERIFY(pEnum->append("A"));
    // Name and value each have to be new: A fails although 1 is free, and B fails because 0 is
    // taken.
    QVERIFY(!pEnum->append("A", 1));
    QVERIFY(!pEnum->append("B", 0));
    QCOMPARE(owner.m_lTraces, (QStringList{
                                  "TranslatorSignalUserEnum8::append: Enum e: value is out of range of 8 bit",
                                  "TranslatorSignalUserEnum8::append: Enum e: value is out of range of 8 bit",
                                  "TranslatorSignalUserEnum8::append: Enum e:  enum A already exist",
                                  "TranslatorSignalUserEnum8::append: Enum e: value 0 already exist",
                              }));
    owner.m_lTraces.clear();
    TranslatorSignalUserEnum16 *pEnum16 = translator.createEnum16("w");
    QVERIFY(!pEnum16->append("A", 65536));
    TranslatorSignalUserEnum32 *pEnum32 = translator.createEnum32("d");
    // The 32-bit enum accepts -1, which the 8-bit one refused above. Repeating the value under
    // another name is refused as in the smaller type.
    QVERIFY(pEnum32->append("M", -1));
    QVERIFY(!pEnum32->append("N", -1));
    QCOMPARE(owner.m_lTraces, (QStringList{
                                  "TranslatorSignalUserEnum16::append: Enum w: value is out of range of 16 bit",
                                  "TranslatorSignalUserEnum32::append: Enum d: value -1 already exist",
                              }));

    // A clone shares the entries; adding to the clone leaves the original alone.
    auto *pClone = qobject_cast<TranslatorSignalUserEnum8 *>(pEnum->clone());
    QVERIFY(pClone);
    QVERIFY(pClone->append("B", 1));
    QVERIFY(pClone->setValue(QJSValue("B")));
    // The original must not know B, although the clone started out with the same entries and
    // accepted it.
    QVERIFY(!pEnum->setValue(QJSValue("B")));
    QVERIFY(!pEnum->isTxValid());
    // The mixin answers a cast by name.
    QVERIFY(pEnum->qt_metacast("Enum"));
    // The 8-bit enum is also a Uint8 signal, so code that asks for that class gets it, both by
    // name and through qobject_cast.
    QVERIFY(pEnum->qt_metacast("TranslatorSignalUserUint8"));
    QVERIFY(qobject_cast<TranslatorSignalUserUint8 *>(pEnum));
}

// A space can get its length from setLength or from a length field in the frame. These rows settle
// which one counts, and what text and position remain when the frame is shorter than either.
void TestTranslatorUser::spaceRx_data()
{
    QTest::addColumn<QString>("strOptions");
    QTest::addColumn<uint>("uOffset");
    QTest::addColumn<QByteArray>("aFrame");
    QTest::addColumn<bool>("bResult");
    QTest::addColumn<QString>("strText");
    QTest::addColumn<int>("iEnd");

    QTest::newRow("3 bytes") << "length=3" << 0u << fromHex("010aff") << true << "s=010AFF" << 3;
    // A field that reads 0 leaves the set length of 2 in force, so two bytes follow and the
    // position ends at 1 + 2 = 3.
    QTest::newRow("length field 0 uses the length") << "length=2,lf=1" << 0u << fromHex("00aabb") << true
                                                    << "SpaceLength=0,s=AABB" << 3;
    // A field other than 0 overrides the set length: 2 bytes are taken and not 9, and cc stays
    // unread.
    QTest::newRow("length field 2") << "length=9,lf=1" << 0u << fromHex("02aabbcc") << true << "SpaceLength=2,s=AABB"
                                    << 3;
    // The length is written like a number of the field's own width, four digits for 2 bytes. The
    // bytes of the space are hex in any case.
    QTest::newRow("length field hex") << "lf=2,hex" << 0u << fromHex("0001cc") << true << "SpaceLength=0001,s=CC"
                                      << 3;
    QTest::newRow("length field too short") << "lf=2" << 0u << fromHex("00") << false << "" << 0;
    // The bytes that are there are still shown and used up, and the result is false because two
    // are missing.
    QTest::newRow("bytes past the frame") << "length=4" << 0u << fromHex("0102") << false << "s=0102" << 2;
    // Unlike a signal with a value, a space whose offset leads past the frame succeeds: no text,
    // no movement, no failure.
    QTest::newRow("offset past the frame still succeeds") << "length=1" << 5u << fromHex("01") << true << "" << 0;
    QTest::newRow("suppressed") << "length=2,suppress" << 0u << fromHex("0102") << true << "s(suppressed)" << 2;
    // No length is set and no field is used, so the space covers 0 bytes and still writes its
    // name.
    QTest::newRow("no bytes") << "" << 0u << fromHex("01") << true << "s=" << 0;
}

void TestTranslatorUser::spaceRx()
{
    QFETCH(QString, strOptions);
    QFETCH(uint, uOffset);
    QFETCH(QByteArray, aFrame);
    QFETCH(bool, bResult);
    QFETCH(QString, strText);
    QFETCH(int, iEnd);
    Translator translator(Translator::MODE_SCRIPT);
    TranslatorSignalUser *pSignal = makeSignal(translator, "Space", "s", uOffset);
    applyOptions(pSignal, strOptions);
    QString strOut;
    int iPos = 0;
    QCOMPARE(pSignal->translate(aFrame, strOut, iPos), bResult);
    QCOMPARE(strOut, strText);
    QCOMPARE(iPos, iEnd);
    // No value, always ready to send.
    QVERIFY(pSignal->isValid());
    QVERIFY(pSignal->isTxValid());
    QVERIFY(pSignal->getValue().isUndefined());
    QVERIFY(!pSignal->setValue(QJSValue(1)));
}

// The type numbers show in the rows: 0 is dynamic, where a mark at the start decides, 2 and 3 are
// UTF-16 big- and little-endian, 4 and 5 the same for UTF-32. Without a type the string is UTF-8.
// The end position includes the mark, the length field and the terminator.
void TestTranslatorUser::stringRx_data()
{
    QTest::addColumn<QString>("strOptions");
    QTest::addColumn<QByteArray>("aFrame");
    QTest::addColumn<bool>("bResult");
    QTest::addColumn<QString>("strText");
    QTest::addColumn<int>("iEnd");
    QTest::addColumn<QString>("strTrace");

    // The trace ends in the bytes found where the mark was expected, at most four of them in these
    // rows.
    const QString strNoBom = "TranslatorSignalUserString::translate: String s: Dynamic String type: Unkown BOM: ";
    // Reading stops behind the terminator, so 41 is left for whatever comes next and the position
    // is 3.
    QTest::newRow("UTF-8 up to the terminator") << "" << fromHex("68690041") << true << "s=hi" << 3 << "";
    QTest::newRow("UTF-8 two-byte character") << "" << fromHex("c3a400") << true << "s=\u00e4" << 3 << "";
    QTest::newRow("UTF-8 with mark") << "bom" << fromHex("efbbbf686900") << true << "s=hi" << 6 << "";
    // Two bytes of mark, two characters and a terminator of 2 bytes each add up to 8.
    QTest::newRow("dynamic UTF-16 big-endian") << "type=0" << fromHex("feff006800690000") << true << "s=hi" << 8
                                               << "";
    QTest::newRow("dynamic UTF-16 little-endian") << "type=0" << fromHex("fffe680069000000") << true << "s=hi" << 8
                                                  << "";
    // The mark ff fe 00 00 begins with the UTF-16 mark ff fe, so the longer one has to be tried
    // first; otherwise this frame would be an empty UTF-16 string that ends at once.
    QTest::newRow("dynamic UTF-32 little-endian") << "type=0" << fromHex("fffe00006800000000000000") << true << "s=h"
                                                  << 12 << "";
    QTest::newRow("dynamic UTF-32 big-endian") << "type=0" << fromHex("0000feff0000006800000000") << true << "s=h"
                                               << 12 << "";
    // A mark followed directly by the terminator is a proper empty string: 3 + 1 = 4 bytes.
    QTest::newRow("dynamic UTF-8") << "type=0" << fromHex("efbbbf00") << true << "s=" << 4 << "";
    // The frame has five bytes and the trace shows the first four. Nothing is used up, so the
    // position stays at 0.
    QTest::newRow("dynamic without a mark") << "type=0" << fromHex("68696a6b00") << false << "" << 0
                                            << strNoBom + "68696a6b";
    QTest::newRow("dynamic without a mark, short frame") << "type=0" << fromHex("68") << false << "" << 0
                                                         << strNoBom + "68";
    // With mark usage on, the mark is required even though the type is fixed and the bytes would
    // be readable without it.
    QTest::newRow("fixed type with mark usage, no mark") << "type=3,bom" << fromHex("68006900") << false << "" << 0
                                                         << strNoBom + "68006900";
    // Type 3 is little-endian, but the mark fe ff says big-endian and the text is read that way.
    QTest::newRow("the mark decides over the type") << "type=3,bom" << fromHex("feff006800690000") << true << "s=hi"
                                                    << 8 << "";
    QTest::newRow("UTF-16 little-endian") << "type=3" << fromHex("680069000000") << true << "s=hi" << 6 << "";
    // The bytes are 01 00 00 68 00 00. The two zeros in the middle belong to different characters,
    // so the terminator is looked for in steps of whole characters and not byte by byte.
    QTest::newRow("UTF-16 big-endian, zero low byte is no terminator") << "type=2" << fromHex("010000680000") << true
                                                                       << "s=\u0100h" << 6 << "";
    QTest::newRow("UTF-32 big-endian") << "type=4" << fromHex("0001f60000000000") << true << "s=\U0001F600" << 8
                                       << "";
    QTest::newRow("UTF-32 little-endian") << "type=5" << fromHex("6800000000000000") << true << "s=h" << 8 << "";
    // The field counts the terminator: five letters and one zero byte make 6, and with the field
    // itself the position is 7.
    QTest::newRow("1-byte length field") << "lf=1" << fromHex("0668656c6c6f00") << true
                                         << "StringLength=6,s=hello" << 7 << "";
    // The length of 2 covers just the one character. With a length field no terminator has to be
    // present: the string ends where the length says.
    QTest::newRow("2-byte length field little-endian hex") << "lf=2,le,hex" << fromHex("02006800") << true
                                                           << "StringLength=0002,s=h" << 4 << "";
    QTest::newRow("length field too short") << "lf=2" << fromHex("00") << false << "" << 0
                                            << "TranslatorSignalUserString::translate: String s: Check length field: "
                                               "message is to short!";
    // A missing terminator is accepted, and the string then runs to the end of the frame.
    QTest::newRow("no terminator: the rest of the frame") << "" << fromHex("6869") << true << "s=hi" << 2 << "";
    // The single byte 69 is half a character: it does not appear in the text but is used up, so
    // the position is 3.
    QTest::newRow("UTF-16 without terminator, odd byte left") << "type=3" << fromHex("680069") << true << "s=h" << 3
                                                              << "";
    QTest::newRow("suppressed") << "suppress" << fromHex("686900") << true << "s(suppressed)" << 3 << "";
}

void TestTranslatorUser::stringRx()
{
    QFETCH(QString, strOptions);
    QFETCH(QByteArray, aFrame);
    QFETCH(bool, bResult);
    QFETCH(QString, strText);
    QFETCH(int, iEnd);
    QFETCH(QString, strTrace);
    RecordingOwner owner;
    Translator translator(Translator::MODE_SCRIPT);
    translator.setOwner(&owner);
    TranslatorSignalUser *pSignal = translator.createString("s");
    applyOptions(pSignal, strOptions);
    QString strOut;
    int iPos = 0;
    QCOMPARE(pSignal->translate(aFrame, strOut, iPos), bResult);
    QCOMPARE(strOut, strText);
    QCOMPARE(iPos, iEnd);
    QCOMPARE(owner.m_lTraces, strTrace.isEmpty() ? QStringList() : QStringList{strTrace});
    // The text's last part is the string itself: "StringLength=6,s=hello" gives "s=hello". The
    // suppressed row hides its value in the text, so the value it holds, hi, is put in before
    // comparing. This works as long as no string in the rows contains a comma.
    if (bResult)
        QCOMPARE(QStringLiteral("s=") + pSignal->getValue().toString(), strText.section(',', -1).replace("(suppressed)", "=hi"));
    else
        QVERIFY(pSignal->getValue().isUndefined());
}

// Where strBytes is empty the string has to be refused even though its value was accepted.
void TestTranslatorUser::stringTx_data()
{
    QTest::addColumn<QString>("strOptions");
    QTest::addColumn<uint>("uOffset");
    QTest::addColumn<QString>("strValue");
    QTest::addColumn<QString>("strBytes"); // empty: refused
    QTest::addColumn<QString>("strTrace");

    // The field counts everything behind it: 2 bytes of mark, 4 of text and 2 of terminator make
    // 8.
    QTest::newRow("UTF-16 little-endian, mark, 1-byte length field")
        << "type=3,bom,lf=1" << 0u << "hi" << "08fffe680069000000" << "";
    // A dynamic type has no encoding of its own, so sending settles on UTF-8; the mark is added
    // only when asked for, as in the next row.
    QTest::newRow("dynamic sends UTF-8") << "type=0" << 0u << "hi" << "686900" << "";
    QTest::newRow("dynamic with mark") << "type=0,bom" << 0u << "hi" << "efbbbf686900" << "";
    QTest::newRow("UTF-16 big-endian") << "type=2" << 0u << "hi" << "006800690000" << "";
    QTest::newRow("UTF-32 little-endian with mark") << "type=5,bom" << 0u << "h" << "fffe00006800000000000000" << "";
    QTest::newRow("UTF-32 big-endian, 2-byte length field") << "type=4,lf=2" << 0u << "h" << "00080000006800000000"
                                                            << "";
    // An empty string still sends its terminator, so the length is 1 and not 0. Little-endian puts
    // that 1 in the first of the four bytes.
    QTest::newRow("4-byte length field little-endian") << "lf=4,le" << 0u << "" << "0100000000" << "";
    QTest::newRow("UTF-8 characters") << "" << 0u << "\u00e4\u20ac" << "c3a4e282ac00" << "";
    // For a string the offset bytes stand before the length field and are not counted: 03 is two
    // letters and a terminator. Arrays and structs do both differently.
    QTest::newRow("offset bytes first") << "lf=1" << 2u << "hi" << "000003686900" << "";
    // 255 letters and the terminator make 256 bytes, one more than a single byte can state.
    QTest::newRow("length above a 1-byte field")
        << "lf=1" << 0u << QString(255, 'a') << ""
        << "TranslatorSignalUserString::translate: String s: String length exceeds length field length 1!";
}

void TestTranslatorUser::stringTx()
{
    QFETCH(QString, strOptions);
    QFETCH(uint, uOffset);
    QFETCH(QString, strValue);
    QFETCH(QString, strBytes);
    QFETCH(QString, strTrace);
    RecordingOwner owner;
    Translator translator(Translator::MODE_SCRIPT);
    translator.setOwner(&owner);
    TranslatorSignalUser *pSignal = translator.createString("s", uOffset);
    applyOptions(pSignal, strOptions);
    QByteArray aBytes;
    // Without a value nothing is sent and nothing traced: the comparison of the whole trace list
    // below would show a line from here.
    QVERIFY(!pSignal->translate(aBytes));
    QVERIFY(pSignal->setValue(QJSValue(strValue)));
    QCOMPARE(pSignal->translate(aBytes), !strBytes.isEmpty());
    if (!strBytes.isEmpty())
        QCOMPARE(hex(aBytes), strBytes);
    QCOMPARE(owner.m_lTraces, strTrace.isEmpty() ? QStringList() : QStringList{strTrace});
}

// Two counts are kept apart: uDimension is the number of elements the frame delivered, uCount the
// number of element objects held. The element set as a pattern counts among the latter, so it is 1
// even when a frame brings none.
void TestTranslatorUser::arrayRx_data()
{
    QTest::addColumn<QString>("strElement"); // element type, "" for none
    QTest::addColumn<QString>("strOptions");
    QTest::addColumn<QByteArray>("aFrame");
    QTest::addColumn<int>("iStart");
    QTest::addColumn<bool>("bResult");
    QTest::addColumn<QString>("strText");
    QTest::addColumn<int>("iEnd");
    QTest::addColumn<uint>("uDimension");
    QTest::addColumn<uint>("uCount"); // elements held afterwards

    QTest::newRow("1-byte length field, two Int8")
        << "Int8" << "lf=1" << fromHex("020507") << 0 << true << "a(ArrayLength=2,a[0](x=5),a[1](x=7))" << 3 << 2u
        << 2u;
    // With no element type the length field is still read and shown, but the two bytes behind it
    // stay unread.
    QTest::newRow("no elements") << "" << "lf=1" << fromHex("020507") << 0 << true << "a(ArrayLength=2,)" << 1 << 0u
                                 << 0u;
    // Neither a length nor a length field is given, so the array covers 0 bytes, which is a
    // success with empty parentheses.
    QTest::newRow("byte length 0") << "Int8" << "" << fromHex("05") << 0 << true << "a()" << 0 << 0u << 1u;
    QTest::newRow("length field at the last byte") << "Int8" << "lf=1" << fromHex("0500") << 1 << true
                                                   << "a(ArrayLength=0,)" << 2 << 0u << 1u;
    // Here there is no byte for the field itself, so the result is false and, unlike the row
    // before, not even the name is written.
    QTest::newRow("length field beyond the frame") << "Int8" << "lf=1" << fromHex("05") << 1 << false << "" << 1
                                                   << 0u << 1u;
    // The length counts bytes and not elements: 4 bytes hold two Int16, and with the field the
    // position is 6.
    QTest::newRow("2-byte length field, Int16 elements")
        << "Int16" << "lf=2" << fromHex("000400010002") << 0 << true << "a(ArrayLength=4,a[0](x=1),a[1](x=2))" << 6
        << 2u << 2u;
    QTest::newRow("hex length text") << "Int8" << "lf=2,hex" << fromHex("000105") << 0 << true
                                     << "a(ArrayLength=0001,a[0](x=5))" << 3 << 1u << 1u;
    // The limit of one element ends the reading early, but the position still moves to the full
    // length of 6, so the next signal starts at the right byte.
    QTest::newRow("rx dimension 1 skips the rest") << "Int16" << "length=6,rxdim=1" << fromHex("000100020003ff") << 0
                                                   << true << "a(a[0](x=1))" << 6 << 1u << 1u;
    QTest::newRow("fixed length 3") << "Uint8" << "length=3" << fromHex("01020304") << 0 << true
                                    << "a(a[0](x=1),a[1](x=2),a[2](x=3))" << 3 << 3u << 3u;
    // A frame that ends before the set length is no failure as long as it ends between two
    // elements.
    QTest::newRow("length not met runs to the frame's end") << "Uint8" << "length=5" << fromHex("0102") << 0 << true
                                                            << "a(a[0](x=1),a[1](x=2))" << 2 << 2u << 2u;
    // The second Uint16 has a single byte left. The array fails, yet the broken element is counted
    // and leaves its empty parentheses in the text.
    QTest::newRow("element fails") << "Uint16" << "length=3" << fromHex("000102") << 0 << false
                                   << "a(a[0](x=1),a[1]())" << 2 << 2u << 2u;
    QTest::newRow("suppressed") << "Int8" << "lf=1,suppress" << fromHex("0105") << 0 << true << "a(suppressed)" << 2
                                << 1u << 1u;
    // The offset of an array comes after its length field, so the field is read first. The offset
    // then leads past the frame, and the array succeeds without elements.
    QTest::newRow("offset past the frame") << "Int8" << "lf=1,offset" << fromHex("01") << 0 << true
                                           << "a(ArrayLength=1,)" << 1 << 0u << 1u;
}

void TestTranslatorUser::arrayRx()
{
    QFETCH(QString, strElement);
    QFETCH(QString, strOptions);
    QFETCH(QByteArray, aFrame);
    QFETCH(int, iStart);
    QFETCH(bool, bResult);
    QFETCH(QString, strText);
    QFETCH(int, iEnd);
    QFETCH(uint, uDimension);
    QFETCH(uint, uCount);
    Translator translator(Translator::MODE_SCRIPT);
    // The word offset in a row has no number and always means 4 bytes.
    TranslatorSignalUserArray *pArray = translator.createArray("a", strOptions.contains("offset") ? 4 : 0);
    if (!strElement.isEmpty())
        QVERIFY(pArray->setSignal(makeSignal(translator, strElement, "x")));
    // rxdim and offset are for this function alone, so both are cut out before applyOptions, which
    // would report them as unknown. As remove changes strOptions, both have to be looked for
    // before that.
    if (strOptions.contains("rxdim=1"))
        pArray->setRxDimension(1);
    applyOptions(pArray, strOptions.remove(QRegularExpression(",?(rxdim=1|offset)")));
    QString strOut;
    int iPos = iStart;
    QCOMPARE(pArray->translate(aFrame, strOut, iPos), bResult);
    QCOMPARE(strOut, strText);
    QCOMPARE(iPos, iEnd);
    QCOMPARE(pArray->getDimension(), uDimension);
    QCOMPARE(pArray->getSignalCount(), uCount);
}

void TestTranslatorUser::arrayTx()
{
    RecordingOwner owner;
    Translator translator(Translator::MODE_SCRIPT);
    translator.setOwner(&owner);
    TranslatorSignalUserArray *pArray = translator.createArray("a");
    QVERIFY(pArray->setSignal(translator.createInt8("x")));
    QVERIFY(pArray->setLengthFieldLength(1));
    // Nothing to send yet: the length field alone.
    QCOMPARE(pArray->translate(), 1);
    // Index 0 is the element given by setSignal. Index 1 equals the number of elements held, which
    // adds one; a higher index such as 5 would leave a gap and is refused.
    QVERIFY(pArray->setValue(0, QJSValue(5)));
    QVERIFY(pArray->setValue(1, QJSValue(7)));
    QVERIFY(!pArray->setValue(5, QJSValue(1)));
    QCOMPARE(owner.m_lTraces.last(), QStringLiteral("TranslatorSignalUserArray::setValue: a: Signal index is to big. "
                                                    "Allowed as index is only the actual signal count. See: "
                                                    "tr.getSignalCount()"));
    // The tx dimension alone decides how many elements go out; setting their values does not raise
    // it.
    pArray->setTxDimension(2);
    QByteArray aBytes;
    QVERIFY(pArray->translate(aBytes));
    // The length of 2 bytes, then 5 and 7.
    QCOMPARE(hex(aBytes), QStringLiteral("020507"));
    // A third element without a value stops the send.
    pArray->setTxDimension(3);
    // Index 2 may be added, but 1000 does not fit an Int8. The third element stays without a
    // value, and as the tx dimension includes it, the whole array is held back.
    QVERIFY(!pArray->setValue(2, QJSValue(1000)));
    QVERIFY(!pArray->isTxValid());
    QCOMPARE(pArray->translate(), 0);
    QVERIFY(pArray->setValue(2, QJSValue(-1)));
    // One byte of length field and three elements.
    QCOMPARE(pArray->translate(), 4);
    QCOMPARE(pArray->getValue(2).toInt(), 0); // not received yet
    QVERIFY(pArray->getValue().isUndefined());
    QVERIFY(!pArray->setValue(QJSValue(1)));

    // Offset bytes count in the length; a 1-byte field refuses more than 255 bytes.
    TranslatorSignalUserArray *pLong = translator.createArray("b", 2);
    QVERIFY(pLong->setSignal(translator.createUint8("y")));
    pLong->setLengthFieldLength(1);
    QVERIFY(pLong->setValue(0, QJSValue(9)));
    pLong->setTxDimension(1);
    aBytes.clear();
    QVERIFY(pLong->translate(aBytes));
    // The length field comes first and states 3: two offset bytes and one value.
    QCOMPARE(hex(aBytes), QStringLiteral("03000009"));
    // Fills the elements up to index 253, which makes 254 of them, enough for both sides of the
    // limit.
    for (uint i = 1; i < 254; ++i)
        QVERIFY(pLong->setValue(i, QJSValue(1)));
    pLong->setTxDimension(253);
    // 253 values and 2 offset bytes make 255, the most one byte can state; the field itself brings
    // the total to 256.
    QCOMPARE(pLong->translate(), 256);
    pLong->setTxDimension(254);
    // One element more makes the length 256, so nothing is sent.
    QCOMPARE(pLong->translate(), 0);
    QCOMPARE(owner.m_lTraces.last(),
             QStringLiteral("TranslatorSignalUserArray::translate: Array b: Array length exceeds length field length 1!"));
}

void TestTranslatorUser::arrayZeroByteElementStops()
{
    // An element that reads no bytes must not repeat without end.
    RecordingOwner owner;
    Translator translator(Translator::MODE_SCRIPT);
    translator.setOwner(&owner);
    TranslatorSignalUserArray *pArray = translator.createArray("a");
    // A struct without elements succeeds on any frame and moves the position by 0 bytes, so the
    // length of 4 set below would never be reached.
    QVERIFY(pArray->setSignal(translator.createStruct("e")));
    pArray->setLength(4);
    QString strOut;
    int iPos = 0;
    // Stopping counts as success: the first element is shown and counted, and the position stays
    // where it was.
    QVERIFY(pArray->translate(fromHex("01020304"), strOut, iPos));
    QCOMPARE(strOut, QStringLiteral("a(a[0](e()))"));
    QCOMPARE(iPos, 0);
    QCOMPARE(pArray->getDimension(), 1u);
    QCOMPARE(pArray->getSignalCount(), 1u);
    QCOMPARE(owner.m_lTraces,
             QStringList{"TranslatorSignalUserArray::translate: Array a: Signal e[0] read no bytes, decoding stopped!"});
}

void TestTranslatorUser::structRx()
{
    // A length field limits the struct from within. At 0 no element is read; at 1 reading ends
    // after a. At 2 the limit falls inside b: b is read whole, but the position goes back to 1 + 2
    // = 3, where the length says the struct ends. Without a field the elements alone decide.
    struct Case
    {
        const char *pszName;
        const char *pszOptions;
        const char *pszFrame;
        bool bResult;
        const char *pszText;
        int iEnd;
    };
    // Struct s of a (Uint8) and b (Uint16); the options go to s.
    const Case aCases[] = {
        {"length field 1", "lf=1", "03010002", true, "s(StructLength=3,a=1,b=2)", 4},
        {"no length field", "", "010002", true, "s(a=1,b=2)", 3},
        {"length field reads 0", "lf=1", "00010002", true, "s(StructLength=0,)", 1},
        {"length ends after a", "lf=1", "01010002", true, "s(StructLength=1,a=1,)", 2},
        {"length 2 given back", "lf=1", "02010002", true, "s(StructLength=2,a=1,b=2)", 3},
        {"length field too short", "lf=2", "00", false, "s()", 0},
        {"little-endian hex length", "lf=2,le,hex", "0300010002", true, "s(StructLength=0003,a=1,b=2)", 5},
        {"element fails", "", "0100", false, "s(a=1,)", 1},
        {"suppressed", "suppress", "010002", true, "s(suppressed)", 3},
    };
    for (const Case &c : aCases) {
        RecordingOwner owner;
        Translator translator(Translator::MODE_SCRIPT);
        translator.setOwner(&owner);
        TranslatorSignalUserStruct *pStruct = translator.createStruct("s");
        pStruct->append(translator.createUint8("a"));
        pStruct->append(translator.createUint16("b"));
        // Applied after the elements were appended: byte order and hex of the struct concern its
        // length field, and a and b are read and shown as before.
        applyOptions(pStruct, c.pszOptions);
        QString strOut;
        int iPos = 0;
        QVERIFY2(pStruct->translate(fromHex(c.pszFrame), strOut, iPos) == c.bResult, c.pszName);
        QVERIFY2(strOut == QLatin1String(c.pszText), qPrintable(QStringLiteral("%1: %2").arg(c.pszName, strOut)));
        QVERIFY2(iPos == c.iEnd, c.pszName);
        QVERIFY2(pStruct->isValid() == c.bResult, c.pszName);
        // A failing case writes exactly one trace and a good one none, so a failure deep inside is
        // not reported again further up.
        QVERIFY2(owner.m_lTraces.size() == (c.bResult ? 0 : 1), c.pszName);
    }

    // Nested: the inner struct's text inside the outer one; two 2-byte elements behind a
    // length of 3 give one byte back.
    Translator translator(Translator::MODE_SCRIPT);
    TranslatorSignalUserStruct *pOuter = translator.createStruct("o");
    TranslatorSignalUserStruct *pInner = translator.createStruct("i");
    pInner->append(translator.createInt8("a"));
    pOuter->append(pInner);
    pOuter->append(translator.createInt8("b"));
    QString strOut;
    int iPos = 0;
    QVERIFY(pOuter->translate(fromHex("0102"), strOut, iPos));
    QCOMPARE(strOut, QStringLiteral("o(i(a=1),b=2)"));
    QCOMPARE(pOuter->getValue("b").toInt(), 2);
    // Element 0 is the inner struct, which has no value of its own, and index 2 is past the end;
    // both give undefined. The inner value has to be asked from the inner struct.
    QVERIFY(pOuter->getValue(0u).isUndefined());
    QVERIFY(pOuter->getValue(2u).isUndefined());
    QCOMPARE(pInner->getValue("a").toInt(), 1);
    // Names are compared with case: the element is called b.
    QVERIFY(!pOuter->getSignal("B"));

    TranslatorSignalUserStruct *pBack = translator.createStruct("t");
    pBack->setLengthFieldLength(2);
    pBack->append(translator.createUint16("a"));
    pBack->append(translator.createUint16("b"));
    strOut.clear();
    iPos = 0;
    QVERIFY(pBack->translate(fromHex("0003000100020009"), strOut, iPos));
    QCOMPARE(strOut, QStringLiteral("t(StructLength=3,a=1,b=2)"));
    // The field takes 2 bytes and states 3, so the struct ends at 5, although reading b went as
    // far as 6.
    QCOMPARE(iPos, 5);
}

void TestTranslatorUser::structTx()
{
    RecordingOwner owner;
    Translator translator(Translator::MODE_SCRIPT);
    translator.setOwner(&owner);
    TranslatorSignalUserStruct *pEmpty = translator.createStruct("e", 2);
    pEmpty->setLengthFieldLength(1);
    // With no element there is none whose value could be missing, so an empty struct is ready to
    // send.
    QVERIFY(pEmpty->isTxValid());
    QByteArray aBytes;
    QVERIFY(pEmpty->translate(aBytes));
    // As in an array the field comes first and counts the offset: 02, then two zero bytes.
    QCOMPARE(hex(aBytes), QStringLiteral("020000"));

    TranslatorSignalUserStruct *pStruct = translator.createStruct("s");
    pStruct->append(translator.createUint8("a"));
    pStruct->append(translator.createUint16("b"));
    QVERIFY(pStruct->setValue("a", QJSValue(1)));
    // One element without a value is enough to hold the struct back, and the trace names that
    // element.
    QVERIFY(!pStruct->isTxValid());
    QCOMPARE(owner.m_lTraces.last(),
             QStringLiteral("TranslatorSignalUserStruct::isTxValid: Struct s: txValue of Signal b is invalid!"));
    QVERIFY(!pStruct->setValue("c", QJSValue(1)));
    QCOMPARE(owner.m_lTraces.last(), QStringLiteral("TranslatorSignalUserStruct::setValue: Signal c: not found!"));
    // The index finds the same elements as the names, so this sets b. Index 2 is past the end, and
    // a value without name or index has no element to go to.
    QVERIFY(pStruct->setValue(1u, QJSValue(2)));
    QVERIFY(!pStruct->setValue(2u, QJSValue(2)));
    QVERIFY(!pStruct->setValue(QJSValue(2)));
    struct Case
    {
        const char *pszOptions;
        const char *pszBytes;
    };
    // The little-endian rows turn only the length field round. b keeps its own byte order and goes
    // out as 00 02 each time.
    const Case aCases[] = {
        {"", "010002"},
        {"lf=1", "03010002"},
        {"lf=2,le", "0300010002"},
        {"lf=4", "00000003010002"},
        {"lf=4,le", "03000000010002"},
    };
    for (const Case &c : aCases) {
        // The byte order set by one case would stay for the next, so it is put back first. The
        // width of the field is not: the first case relies on the width a new struct has, and the
        // later ones each set their own.
        pStruct->setBigEndian();
        applyOptions(pStruct, c.pszOptions);
        aBytes.clear();
        QVERIFY(pStruct->translate(aBytes));
        QCOMPARE(hex(aBytes), QLatin1String(c.pszBytes));
    }

    // A 4-byte field carries at most 0xFFFFFF bytes.
    TranslatorSignalUserStruct *pHuge = translator.createStruct("h", 0x1000000);
    pHuge->setLengthFieldLength(4);
    // The offset alone makes a length of 0x1000000, one above the limit, so the struct needs no
    // elements to reach it.
    QCOMPARE(pHuge->translate(), 0);
    QCOMPARE(owner.m_lTraces.last(),
             QStringLiteral("TranslatorSignalUserStruct::translate: Struct h: Struct length exceeds length field "
                            "length 4!"));
}

void TestTranslatorUser::containerRoundTrip()
{
    // A message of a struct holding a string, a float and an array of Int16: TX of
    // values, then RX of those bytes through a protocol gives them back.
    Translator translator(Translator::MODE_SCRIPT);
    TranslatorProtocol *pProtocol = translator.createProtocol("p", "0");
    TranslatorMessage *pMessage = translator.createMessage("M", qulonglong(0x42));
    TranslatorSignalUserStruct *pStruct = translator.createStruct("st");
    pStruct->setLengthFieldLength(2);
    TranslatorSignalUserString *pName = translator.createString("name");
    pName->setStringType(TranslatorSignalUserString::ST_UTF16LE);
    pStruct->append(pName);
    pStruct->append(translator.createFloat64("f"));
    TranslatorSignalUserArray *pArray = translator.createArray("arr");
    pArray->setLengthFieldLength(1);
    pArray->setSignal(translator.createInt16("v"));
    pStruct->append(pArray);
    TranslatorSignalUserUint8 *pId = translator.createUint8("id");
    QVERIFY(pMessage->append(pId));
    QVERIFY(pMessage->append(pStruct));
    QVERIFY(pProtocol->append(pMessage));

    // The message's id does not go out by itself. The first byte is an ordinary signal, and it has
    // to carry 0x42 for the protocol to find the message when the bytes come back.
    QVERIFY(pId->setValue(QJSValue(0x42)));
    QVERIFY(pStruct->setValue("name", QJSValue(QString::fromUtf8("Gr\u00fc\u00df"))));
    QVERIFY(pStruct->setValue(1u, QJSValue(-0.25)));
    // Values are set up to index 2, so the dimension has to be 3; the order of the two does not
    // matter, because the dimension is looked at when sending.
    pArray->setTxDimension(3);
    for (int i = 0; i < 3; ++i)
        QVERIFY(pArray->setValue(uint(i), QJSValue(i == 0 ? -32768 : i == 1 ? -1 : 32767)));
    QVERIFY(pStruct->isTxValid());
    QByteArray aBytes;
    // Added up: the id 1, the struct's field 2, the name 10 for four characters and a terminator
    // of 2 bytes each, the float 8, and the array 7 for its field and three Int16.
    QCOMPARE(pMessage->translate(aBytes), 1 + 2 + 10 + 8 + 7);
    // The struct states 0019, which is 25 = 10 + 8 + 7, and the array 06. The name is
    // little-endian by its own type, while the numbers around it are big-endian.
    QCOMPARE(hex(aBytes), QStringLiteral("42001947007200fc00df000000bfd0000000000000068000ffff7fff"));
    QCOMPARE(translator.translate(QString::fromLatin1(aBytes)),
             QStringLiteral("M,id=66,st(StructLength=25,name=Gr\u00fc\u00df,f=-2.500000E-01,"
                            "arr(ArrayLength=6,arr[0](v=-32768),arr[1](v=-1),arr[2](v=32767)))"));
    // The protocol got the message itself and not a clone, so the received values can be read from
    // the signals created above.
    QCOMPARE(pStruct->getValue("name").toString(), QStringLiteral("Gr\u00fc\u00df"));
    QCOMPARE(pArray->getValue(2u).toInt(), 32767);
    QCOMPARE(pArray->getDimension(), 3u);
    // What came in goes out again unchanged.
    pMessage->copyValues();
    QByteArray aAgain;
    QCOMPARE(pMessage->translate(aAgain), int(aBytes.size()));
    QCOMPARE(hex(aAgain), hex(aBytes));
}

void TestTranslatorUser::lengthFieldSettings()
{
    RecordingOwner owner;
    Translator translator(Translator::MODE_SCRIPT);
    translator.setOwner(&owner);
    TranslatorSignalUserArray *pArray = translator.createArray("a");
    TranslatorSignalUserString *pString = translator.createString("s");
    TranslatorSignalUserStruct *pStruct = translator.createStruct("t");
    TranslatorSignalUserSpace *pSpace = translator.createSpace("p");
    // Four widths are accepted by all four types: none, 1, 2 and 4 bytes. The loop ends at 4,
    // which the last part of this block relies on.
    for (uint u : {0u, 1u, 2u, 4u}) {
        QVERIFY(pArray->setLengthFieldLength(u));
        QVERIFY(pString->setLengthFieldLength(u));
        QVERIFY(pStruct->setLengthFieldLength(u));
        QVERIFY(pSpace->setLengthFieldLength(u));
    }
    QVERIFY(owner.m_lTraces.isEmpty());
    // 257 would become the valid width 1 if it were cut to 8 bits before the check.
    for (uint u : {3u, 5u, 8u, 256u + 1u}) {
        QVERIFY(!pArray->setLengthFieldLength(u));
        QVERIFY(!pString->setLengthFieldLength(u));
        QVERIFY(!pStruct->setLengthFieldLength(u));
        QVERIFY(!pSpace->setLengthFieldLength(u));
    }
    // Four widths and four types, with one trace for each refusal.
    QCOMPARE(owner.m_lTraces.size(), 16);
    QCOMPARE(owner.m_lTraces.mid(0, 4),
             (QStringList{"TranslatorSignalUserArray::setLengthFieldLength: Array a: Invalid length field length!",
                          "TranslatorSignalUserString::setLengthFieldLength: String s: Invalid length field length!",
                          "TranslatorSignalUserStruct::setLengthFieldLength: Struct t: Invalid length field length!",
                          "TranslatorSignalUserSpace::setLengthFieldLength: Space p: Invalid length field length!"}));
    // The last accepted width (4) stays.
    QVERIFY(pStruct->setValue(QJSValue()) == nullptr);
    // The empty struct sends its length field alone, so the 4 bytes show the width that is still
    // in force.
    QCOMPARE(pStruct->translate(), 4);

    owner.m_lTraces.clear();
    // Type 6 is above the last known type and changes nothing: the string keeps UTF-8.
    QVERIFY(!pString->setStringType(TranslatorSignalUserString::StringType_t(6)));
    QCOMPARE(pString->getStringType(), TranslatorSignalUserString::ST_UTF8);
    QCOMPARE(owner.m_lTraces, QStringList{"TranslatorSignalUserString::setStringType: String s: Unknown type!"});
    // A negative type is kept, and refused when sending.
    QVERIFY(pString->setStringType(TranslatorSignalUserString::StringType_t(-1)));
    pString->setValue(QJSValue("x"));
    QCOMPARE(pString->translate(), 0);
    // The trace prints the type as an unsigned 32-bit number, in which -1 reads 4294967295.
    QCOMPARE(owner.m_lTraces.last(), QStringLiteral("TranslatorSignalUserString::translate: String s: Static String "
                                                    "type: Unsupported TX type 4294967295!"));
}

void TestTranslatorUser::clones()
{
    Translator translator(Translator::MODE_SCRIPT);
    TranslatorSignalUserInt16 *pInt = translator.createInt16("i", 2);
    pInt->setHex();
    pInt->setLittleEndian();
    pInt->suppress();
    QString strOut;
    int iPos = 0;
    // Behind the offset of 2 the bytes 01 00 give 1. Receiving this and setting 5 below gives the
    // original a value on both sides, so the clone's empty state means something.
    QVERIFY(pInt->translate(fromHex("00000100"), strOut, iPos));
    QVERIFY(pInt->setValue(QJSValue(5)));
    auto *pClone = qobject_cast<TranslatorSignalUserInt16 *>(pInt->clone());
    QVERIFY(pClone);
    QVERIFY(pClone->isHex() && pClone->isLittleEndian() && pClone->isSuppressed());
    QCOMPARE(pClone->getOffset(), 2u);
    // A clone takes over the settings, such as offset, hex, byte order and suppression, but
    // neither the received value nor the one to send.
    QVERIFY(!pClone->isValid());
    QVERIFY(!pClone->isTxValid());
    QCOMPARE(pClone->getName(), QStringLiteral("i"));
    // A null source is allowed and leaves the settings as they are.
    pClone->copyUserSettings(nullptr);
    pClone->copyTypeSettings(nullptr);
    QVERIFY(pClone->isHex());

    // Containers clone their elements; an array copies its first element only into the
    // tree, a struct all of them; the tx dimension is not copied.
    TranslatorSignalUserArray *pArray = translator.createArray("a");
    pArray->setSignal(translator.createInt8("x"));
    // A second call of setSignal adds an element behind the first, which is why the clone below
    // counts two.
    pArray->setSignal(translator.createInt8("y"));
    pArray->setLengthFieldLength(1);
    pArray->setTxDimension(2);
    auto *pArrayClone = qobject_cast<TranslatorSignalUserArray *>(pArray->clone());
    QCOMPARE(pArrayClone->getSignalCount(), 2u);
    // The clone has element objects of its own, so values set in one array do not show in the
    // other.
    QVERIFY(pArrayClone->getSignal(0) != pArray->getSignal(0));
    QCOMPARE(pArrayClone->translate(), 1); // tx dimension 0: the length field alone

    TranslatorSignalUserString *pString = translator.createString("s");
    pString->setStringType(TranslatorSignalUserString::ST_UTF16BE);
    pString->setBomUsage(true);
    auto *pStringClone = qobject_cast<TranslatorSignalUserString *>(pString->clone());
    QCOMPARE(pStringClone->getStringType(), TranslatorSignalUserString::ST_UTF16BE);
    // Of the two settings only the type is carried over; mark usage has to be set again on a
    // clone.
    QVERIFY(!pStringClone->getBomUsage());

    TranslatorSignalUserSpace *pSpace = translator.createSpace("p");
    pSpace->setLength(2);
    TranslatorSignal *pSpaceClone = pSpace->clone();
    // A space has no value that could be missing, so its clone is ready at once, and the length of
    // 2 came along.
    QVERIFY(pSpaceClone->isValid() && pSpaceClone->isTxValid());
    QCOMPARE(pSpaceClone->translate(), 2);

    // Appending to a second message clones a struct with its elements.
    TranslatorSignalUserStruct *pStruct = translator.createStruct("t");
    pStruct->append(translator.createUint8("a"));
    TranslatorMessage *pFirst = translator.createMessage("A", qulonglong(1));
    TranslatorMessage *pSecond = translator.createMessage("B", qulonglong(2));
    QVERIFY(pFirst->append(pStruct));
    QVERIFY(pSecond->append(pStruct));
    auto *pStructClone = qobject_cast<TranslatorSignalUserStruct *>(pSecond->getSignal(0u));
    QVERIFY(pStructClone && pStructClone != pStruct);
    QCOMPARE(pStructClone->getSignalCount(), 1u);
    // The elements inside a struct name the message their struct went into, so the clone's element
    // belongs to the second message and the original's still to the first.
    QCOMPARE(pStructClone->getSignal("a")->getMessage(), pSecond);
    QCOMPARE(pStruct->getSignal("a")->getMessage(), pFirst);
}

// Each shape is a list of steps that put one container into another, and its last step would close
// a ring. The longer shapes show that the check looks through several levels: in the last row a
// holds t and t holds s, so s must not take a.
void TestTranslatorUser::containerIntoItselfRefused_data()
{
    QTest::addColumn<QString>("strShape");
    QTest::addColumn<QString>("strTrace");
    QTest::newRow("struct into itself") << "s<s" << "Struct s: Signal contains the struct!";
    QTest::newRow("array into itself") << "a<a" << "Array a: Signal contains the array!";
    QTest::newRow("struct holding the array into the array") << "s<a,a<s" << "Array a: Signal contains the array!";
    QTest::newRow("array holding the struct into the struct, deeper") << "a<t,t<s,s<a"
                                                                       << "Struct s: Signal contains the struct!";
}

void TestTranslatorUser::containerIntoItselfRefused()
{
    QFETCH(QString, strShape);
    QFETCH(QString, strTrace);
    RecordingOwner owner;
    Translator translator(Translator::MODE_SCRIPT);
    translator.setOwner(&owner);
    QHash<QString, TranslatorSignalUser *> hSignals{{"s", translator.createStruct(QStringLiteral("s"))},
                                                   {"t", translator.createStruct(QStringLiteral("t"))},
                                                   {"a", translator.createArray(QStringLiteral("a"))}};
    // "x<y": y goes into x; only the last step closes a ring.
    const QStringList lSteps = strShape.split(QLatin1Char(','));
    for (qsizetype i = 0; i < lSteps.size(); ++i) {
        TranslatorSignalUser *pContainer = hSignals.value(lSteps.at(i).left(1));
        TranslatorSignalUser *pElement = hSignals.value(lSteps.at(i).right(1));
        // Both kinds of container answer with null when they refuse, so one variable serves for
        // either call.
        TranslatorSignal *pResult = nullptr;
        if (auto *pStruct = qobject_cast<TranslatorSignalUserStruct *>(pContainer))
            pResult = pStruct->append(pElement);
        else
            pResult = qobject_cast<TranslatorSignalUserArray *>(pContainer)->setSignal(pElement);
        // The steps before the last have to succeed, as otherwise the ring would not be there to
        // be refused.
        QCOMPARE(pResult == nullptr, i == lSteps.size() - 1);
    }
    // Asks for exactly one matching trace and prints the full list when that does not hold.
    QVERIFY2(owner.m_lTraces.filter(strTrace).size() == 1, qPrintable(owner.m_lTraces.join(QLatin1Char('\n'))));
    // The containers stay usable: a message of them translates and ends.
    TranslatorMessage *pMessage = translator.createMessage(QStringLiteral("M"), qulonglong(1));
    QVERIFY(pMessage->append(hSignals.value(lSteps.last().left(1))));
    QString strText;
    int iPos = 0;
    // The result is not compared. What matters is that the call returns, which it would not if the
    // containers led back into themselves.
    pMessage->translate(QByteArray(8, '\0'), strText, iPos);
}

// The rows sit on both sides of each limit. They also show that texts and numbers take different
// ways into the 64-bit types: a text is read digit by digit, while a number arrives as a double.
void TestTranslatorUser::setValueRangeIsChecked_data()
{
    QTest::addColumn<QString>("strType");
    QTest::addColumn<QString>("strValue");
    QTest::addColumn<QString>("strBytes"); // empty: refused with a trace

    QTest::newRow("Int8 127") << "Int8" << "127" << "7f";
    QTest::newRow("Int8 -128") << "Int8" << "-128" << "80";
    QTest::newRow("Int8 128") << "Int8" << "128" << "";
    QTest::newRow("Int8 300") << "Int8" << "300" << "";
    QTest::newRow("Int8 -129") << "Int8" << "-129" << "";
    // A fraction is cut towards zero and not rounded: -1.9 becomes -1, sent as ff.
    QTest::newRow("Int8 fraction cut") << "Int8" << "-1.9" << "ff";
    QTest::newRow("Int8 not a number") << "Int8" << "'x'" << "";
    QTest::newRow("Int16 32767") << "Int16" << "32767" << "7fff";
    // 65535 has the same bits as -1 in 16 bits, but the value is judged as a number and refused.
    QTest::newRow("Int16 65535") << "Int16" << "65535" << "";
    QTest::newRow("Int16 -32769") << "Int16" << "-32769" << "";
    QTest::newRow("Int64 2^32") << "Int64" << "4294967296" << "0000000100000000";
    // The limit up to which a double holds every whole number; it goes out as ffe0000000000000
    // without loss.
    QTest::newRow("Int64 -2^53") << "Int64" << "-(2**53)" << "ffe0000000000000";
    // 2^63 is one above the largest Int64, while -(2^63) in the next row is exactly the smallest.
    // Both are exact as doubles, so the limits can be judged without rounding.
    QTest::newRow("Int64 2^63 as number") << "Int64" << "2**63" << "";
    QTest::newRow("Int64 -2^63 as number") << "Int64" << "-(2**63)" << "8000000000000000";
    // One above the maximum. As a number this could not be told from the maximum itself, as a text
    // it can.
    QTest::newRow("Int64 text above the range") << "Int64" << "'9223372036854775808'" << "";
    QTest::newRow("Int64 infinity") << "Int64" << "Infinity" << "";
    QTest::newRow("Uint64 text maximum") << "Uint64" << "'18446744073709551615'" << "ffffffffffffffff";
    QTest::newRow("Uint64 text above the range") << "Uint64" << "'18446744073709551616'" << "";
    // Unlike Uint32, which wraps -1, the 64-bit type refuses it, whether it comes as a number or
    // as a text.
    QTest::newRow("Uint64 -1") << "Uint64" << "-1" << "";
    QTest::newRow("Uint64 text -1") << "Uint64" << "'-1'" << "";
    QTest::newRow("Uint64 2^64 as number") << "Uint64" << "2**64" << "";
    QTest::newRow("Uint64 not a number") << "Uint64" << "NaN" << "";
}

void TestTranslatorUser::setValueRangeIsChecked()
{
    QFETCH(QString, strType);
    QFETCH(QString, strValue);
    QFETCH(QString, strBytes);
    RecordingOwner owner;
    Translator translator(Translator::MODE_SCRIPT);
    translator.setOwner(&owner);
    TranslatorSignalUser *pSignal = makeSignal(translator, strType);
    // A value accepted before does not survive a refused one.
    QVERIFY(pSignal->setValue(QJSValue(1)));
    const QJSValue svValue = m_engine.evaluate(strValue);
    QCOMPARE(pSignal->setValue(svValue) != nullptr, !strBytes.isEmpty());
    QByteArray aBytes;
    // After a refusal nothing is sent, not even the 1 that was accepted before, so a script cannot
    // send an old value by mistake.
    QCOMPARE(pSignal->translate(aBytes), !strBytes.isEmpty());
    QCOMPARE(hex(aBytes), strBytes);
    // The trace names the type twice and gives the value as the script would print it: for 128 in
    // an Int8 it ends in "value 128 is out of range!".
    if (strBytes.isEmpty())
        QCOMPARE(owner.m_lTraces, QStringList{QStringLiteral("TranslatorSignalUser%1::setValue: %1 s: value %2 is out "
                                                             "of range!")
                                                  .arg(strType, svValue.toString())});
    else
        QVERIFY(owner.m_lTraces.isEmpty());
}

// Gives this test a main of its own with an application object that needs no display. The moc file
// is included below because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestTranslatorUser)
#include "tst_translatoruser.moc"
