// MOST parameter decoders, op-type names, the MOST function catalog (numeric id table) and
// the TolvanCom function catalog (protocol "tolvanCom") with translation of their frames.
#include "translatorfixture.h"

#include "common/tracecapture.h"
#include "translator/translatormessage.h"
#include "translator/translatorprotocol.h"
#include "translator/translatorsignalmost.h"

#include <QtTest>

#include <algorithm>

namespace {

// Function names that dumpTable counts instead of listing. They are compared with the middle part
// of a message name, so "Amp.Version.Status" is counted because of "Version". A catalog function
// with one of these names disappears from the dump text in the same way.
const QStringList s_lMandatoryFunctions{"FktIDs", "Notification", "NotificationCheck", "Version", "FBlockInfo"};

// Builds the decoder named by a data row. Names are compared whole, except for "Number:", whose
// remainder is passed on as the basis type: "Number:TSWord" gives "TSWord". A kind that matches no
// branch becomes a string decoder, so a misspelled kind in a row shows up as wrong text and not as
// an error.
TranslatorSignalMost *createSignal(Translator *pTranslator, const QString &strKind, quint16 uMask)
{
    const QString strName = QStringLiteral("s");
    if (strKind == QLatin1String("Bitfield"))
        return new TranslatorSignalMostBitfield(pTranslator, strName, uMask);
    if (strKind == QLatin1String("Bool"))
        return new TranslatorSignalMostBool(pTranslator, strName, uMask);
    if (strKind == QLatin1String("Enum"))
        return new TranslatorSignalMostEnum(pTranslator, strName, uMask);
    if (strKind.startsWith(QLatin1String("Number:")))
        return new TranslatorSignalMostNumber(pTranslator, strName, uMask, strKind.mid(7));
    if (strKind == QLatin1String("Stream"))
        return new TranslatorSignalMostStream(pTranslator, strName, uMask);
    if (strKind == QLatin1String("StreamShort"))
        return new TranslatorSignalMostStreamShort(pTranslator, strName, uMask);
    if (strKind == QLatin1String("StreamClassified"))
        return new TranslatorSignalMostStreamClassified(pTranslator, strName, uMask);
    return new TranslatorSignalMostString(pTranslator, strName, uMask);
}

// One signal as "name Kind[bytes] mask".
QString describe(TranslatorSignal *pSignal)
{
    // The cast result is used unchecked below, so this helper may be given only signals derived
    // from TranslatorSignalMost.
    auto *pMost = qobject_cast<TranslatorSignalMost *>(pSignal);
    // The prefix "TranslatorSignalMost" is 20 characters long, so "TranslatorSignalMostBitfield"
    // leaves "Bitfield". This relies on the subclasses having their own meta-object and keeping
    // that prefix.
    QString strKind = QString::fromLatin1(pSignal->metaObject()->className()).mid(20);
    if (auto *pNumber = qobject_cast<TranslatorSignalMostNumber *>(pSignal))
        strKind += QString::number(pNumber->m_uByteCount);
    // Bit n of the mask stands for op type n. Four hex digits show its 16 bits: "1003" means op
    // types 0, 1 and 12.
    return QStringLiteral("%1 %2 %3").arg(pSignal->getName(), strKind).arg(pMost->getOpTypeMask(), 4, 16, QLatin1Char('0'));
}

// One message as "key name: signals", for example "1a00c30c Amp.Volume.Status: Vol Number2 1003,
// Balance Enum 1000". A message without signals still ends in a colon and a space, which the
// expected texts have to include.
QString describe(const QString &strKey, TranslatorMessage *pMessage)
{
    QStringList lSignals;
    for (TranslatorSignal *pSignal : pMessage->getSignals())
        lSignals.append(describe(pSignal));
    return QStringLiteral("%1 %2: %3").arg(strKey, pMessage->getName(), lSignals.join(QStringLiteral(", ")));
}

// The messages of a catalog in key order; the mandatory functions only counted.
QString dumpTable(const QHash<QString, TranslatorMessage *> &hTable)
{
    QStringList lKeys = hTable.keys();
    // QHash returns its keys in no fixed order, so the dump would vary between runs without the
    // sort. The keys have eight lower-case hex digits, so text order is also numeric order.
    std::sort(lKeys.begin(), lKeys.end());
    int iMandatory = 0;
    QStringList lMessages;
    for (const QString &strKey : lKeys) {
        TranslatorMessage *pMessage = hTable.value(strKey);
        if (s_lMandatoryFunctions.contains(pMessage->getName().section(QLatin1Char('.'), 1, 1))) {
            ++iMandatory;
            continue;
        }
        lMessages.append(describe(strKey, pMessage));
    }
    // The separator is left out when nothing but mandatory functions was found, so such a table
    // reads just "mandatory 16".
    return QStringLiteral("mandatory %1").arg(iMandatory) + (lMessages.isEmpty() ? QString() : QStringLiteral(" | ")) +
           lMessages.join(QStringLiteral(" | "));
}

// Frame with a zeroed 13-byte header. The op type is its last byte, index 12, and the payload
// starts at index 13, which is why most decoder rows start reading at 13.
QByteArray mostFrame(quint8 uOpType, const QByteArray &aPayload)
{
    QByteArray aFrame(13, '\0');
    aFrame[12] = char(uOpType);
    return aFrame + aPayload;
}

// A TolvanCom frame of message type 3.
QByteArray tolvanComFrame(quint8 uFBlock, quint16 uFunction, quint8 uOpType, const QByteArray &aPayload)
{
    // Ten header bytes, of which index 7 is replaced by the FBlock. The function number follows
    // with its high byte first at 10 and 11, then the op type at 12. FBlock 10, function 12 and op
    // type 12 therefore give the id bytes 0a, 00 0c, 0c, which is the table key "0a000c0c".
    QByteArray aFrame = fromHex("00000300010002000001");
    aFrame[7] = char(uFBlock);
    aFrame.append(char(uFunction >> 8)).append(char(uFunction)).append(char(uOpType));
    return aFrame + aPayload;
}

// Ids here are hexadecimal, and the entries are chosen for their edge cases. The first FBlock has
// no id and becomes ff. "11A" does not fit a byte and becomes 1a, and the last FBlock has no id
// and takes over that 1a. The function id "zz" is not a number and becomes 0. One parameter has no
// name, one is a record and one has the unknown type TFoo: their op types create messages, but no
// signals.
const char s_szMostCatalog[] = R"(<?xml version="1.0"?>
<FunctionCatalog>
  <FBlock>
    <FBlockName>NoId</FBlockName>
    <Function>
      <FunctionID>001</FunctionID>
      <FunctionName>F</FunctionName>
      <FunctionClass><Property><PropertyDef>
        <PropertyParam>
          <ParamName>P</ParamName>
          <PropertyParamType><TEnum/></PropertyParamType>
          <PropertyParamOPType><OpTypes><Get/></OpTypes></PropertyParamOPType>
        </PropertyParam>
      </PropertyDef></Property></FunctionClass>
    </Function>
  </FBlock>
  <FBlock>
    <FBlockID>11A</FBlockID>
    <FBlockName>Amp</FBlockName>
    <Function>
      <FunctionID>0C3</FunctionID>
      <FunctionName>Volume</FunctionName>
      <FunctionClass>
        <FunctionClassDesc>not read</FunctionClassDesc>
        <Property><PropertyDef>
          <PropertyParam>
            <ParamName>Vol</ParamName>
            <PropertyParamType><TNumber><BasisDataType><TUWord/></BasisDataType></TNumber></PropertyParamType>
            <PropertyParamOPType><OpTypes><Set/><Get/><Status/><NoOpType/></OpTypes></PropertyParamOPType>
          </PropertyParam>
          <PropertyParam>
            <ParamName>Balance</ParamName>
            <PropertyParamType><TEnum/></PropertyParamType>
            <PropertyParamOPType><OpTypes><Status/></OpTypes></PropertyParamOPType>
          </PropertyParam>
          <PropertyParam>
            <PropertyParamType><TBool/></PropertyParamType>
            <PropertyParamOPType><OpTypes><OpTypeGetInterface/><SetGet/></OpTypes></PropertyParamOPType>
          </PropertyParam>
          <PropertyParam>
            <ParamName>Table</ParamName>
            <PropertyParamType><TRecord/></PropertyParamType>
            <PropertyParamOPType><OpTypes><Error/></OpTypes></PropertyParamOPType>
          </PropertyParam>
        </PropertyDef></Property>
      </FunctionClass>
    </Function>
    <Function>
      <FunctionID>zz</FunctionID>
      <FunctionName>Play</FunctionName>
      <FunctionClass><Method><MethodDef>
        <MethodParam>
          <ParamName>Track</ParamName>
          <MethodParamType><TFoo/></MethodParamType>
          <MethodParamOPType><OpTypes><StartResult/><StartResultAck/></OpTypes></MethodParamOPType>
        </MethodParam>
        <MethodParam>
          <ParamName>Title</ParamName>
          <MethodParamType><TString/></MethodParamType>
          <MethodParamOPType><OpTypes><Result/></OpTypes></MethodParamOPType>
        </MethodParam>
      </MethodDef></Method></FunctionClass>
    </Function>
  </FBlock>
  <FBlock>
    <FBlockName>Reuse</FBlockName>
    <Function>
      <FunctionID>002</FunctionID>
      <FunctionName>G</FunctionName>
      <FunctionClass><Property><PropertyDef>
        <PropertyParam>
          <ParamName>V</ParamName>
          <PropertyParamType><TVoid/></PropertyParamType>
          <PropertyParamOPType><OpTypes><Get/></OpTypes></PropertyParamOPType>
        </PropertyParam>
      </PropertyDef></Property></FunctionClass>
    </Function>
  </FBlock>
</FunctionCatalog>
)";

// A TolvanCom function with parameters and one Property node.
QByteArray makeTolvanComFunction(const char *pszId, const char *pszName, const QByteArray &aParameters,
                             const QByteArray &aOpTypes)
{
    // Op types are wrapped in a Property node, so a row that needs a Method node writes its
    // function out by hand. Ids in this format are decimal: "12" ends up as 000c in the key.
    return QByteArray("<Function Id=\"") + pszId + "\" Name=\"" + pszName + "\"><Parameters>" + aParameters +
           "</Parameters><Property>" + aOpTypes + "</Property></Function>";
}

QByteArray makeTolvanComCatalog(const QByteArray &aShared, const QByteArray &aFBlocks)
{
    return "<?xml version=\"1.0\"?>\n<FunctionCatalog>" + aShared + aFBlocks + "</FunctionCatalog>\n";
}

// Definitions placed before the FBlocks that refer to them. The shared parameter has two names:
// "SharedLevel" is used to refer to it, while "Level" is what its signal is called. The shared
// function brings its own id, 20.
const QByteArray s_aShared =
    "<SharedParameters><SharedParameter Name=\"SharedLevel\"><Parameter Name=\"Level\"><DataType><TUWord/>"
    "</DataType></Parameter></SharedParameter></SharedParameters>"
    "<SharedFunctions><SharedFunction Name=\"SharedMute\"><Function Id=\"20\" Name=\"Mute\"><Parameters>"
    "<Parameter Name=\"On\"><DataType><TBool/></DataType></Parameter></Parameters><Property><Set>"
    "<ParameterReference Name=\"On\"/></Set></Property></Function></SharedFunction></SharedFunctions>";

} // namespace

// Qt Test calls a slot ending in _data first and then runs the slot of the same name once for each
// row. The tests build up from op-type names, through single decoders on hand-made frames, to
// whole catalogs. Catalog tests write XML into the temporary directory, load it into a new
// Translator, compare the resulting table as one text and, in two of them, send frames through it.
class TestTranslatorMost : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void opTypeNames_data();
    void opTypeNames();
    void decoders_data();
    void decoders();
    void mostCatalog();
    void mostCatalogRefusals();
    void tolvanComCatalog_data();
    void tolvanComCatalog();
    void tolvanComTranslation();
    void tolvanComReferencesAndTypes();

private:
    // Holds the catalogs written by the tests and is removed together with the test object. File
    // names such as "most.xml" are used by more than one test, so a test has to write its file
    // before loading it.
    QTemporaryDir m_dir;
};

// Text in front of the op-type name is tolerated, as "PropStatus" shows, so a longer name has to
// win over a shorter one inside it: "SetGet" must not end up as Set or Get. The flag picks the
// name set, because numbers are shared: 2 is SetGet for a Property but StartResult for a Method. A
// name that is not in the set gives 0xff and "TranslateError".
void TestTranslatorMost::opTypeNames_data()
{
    QTest::addColumn<QString>("strElement");
    QTest::addColumn<bool>("bProperty");
    QTest::addColumn<int>("iOpType");
    QTest::addColumn<QString>("strCanonical");
    QTest::newRow("SetGet before Get") << "SetGet" << true << 2 << "SetGet";
    QTest::newRow("prefixed GetInterface before Interface") << "OpTypeGetInterface" << true << 5 << "GetInterface";
    QTest::newRow("ErrorAck before Error") << "ErrorAck" << true << 9 << "ErrorAck";
    QTest::newRow("Status") << "PropStatus" << true << 12 << "Status";
    QTest::newRow("Start is no Property op type") << "Start" << true << 0xff << "TranslateError";
    QTest::newRow("StartResult before Start") << "StartResult" << false << 2 << "StartResult";
    QTest::newRow("StartResultAck") << "StartResultAck" << false << 6 << "StartResultAck";
    QTest::newRow("ResultAck after Result") << "ResultAck" << false << 13 << "ResultAck";
    QTest::newRow("ProcessingAck") << "ProcessingAck" << false << 10 << "ProcessingAck";
    QTest::newRow("Result") << "Result" << false << 12 << "Result";
    QTest::newRow("Set is no Method op type") << "Set" << false << 0xff << "TranslateError";
    QTest::newRow("case matters") << "status" << true << 0xff << "TranslateError";
}

void TestTranslatorMost::opTypeNames()
{
    QFETCH(QString, strElement);
    QFETCH(bool, bProperty);
    QFETCH(int, iOpType);
    QFETCH(QString, strCanonical);
    QString strName;
    // QCOMPARE needs both operands to have the same type, hence the cast to int. The canonical
    // name comes back through the pointer, also when the lookup fails.
    QCOMPARE(int(TranslatorSignalMost::opTypeFromName(strElement, bProperty, &strName)), iOpType);
    QCOMPARE(strName, strCanonical);
}

void TestTranslatorMost::decoders_data()
{
    QTest::addColumn<QString>("strKind");
    QTest::addColumn<int>("iMask");
    QTest::addColumn<QByteArray>("aFrame");
    QTest::addColumn<int>("iPos");
    QTest::addColumn<QString>("strText");
    QTest::addColumn<int>("iPosAfter");
    // Bit 12, matching the op type 12 that most rows put into their frame. A decoder reads only
    // when the bit of the frame's op type is set in its mask.
    const int iStatus = 0x1000;
    QTest::newRow("bitfield at the last byte") << "Bitfield" << iStatus << mostFrame(12, fromHex("ab")) << 13 << "s=ab" << 14;
    QTest::newRow("bool") << "Bool" << iStatus << mostFrame(12, fromHex("0102")) << 13 << "s=01" << 14;
    QTest::newRow("enum") << "Enum" << iStatus << mostFrame(12, fromHex("7f")) << 13 << "s=7f" << 14;
    // Numbers are shown as the hex digits of the frame, with no sign applied: fffe stays "fffe"
    // and does not become -2.
    QTest::newRow("signed word in frame order") << "Number:TSWord" << iStatus << mostFrame(12, fromHex("fffe")) << 13
                                                << "s=fffe" << 15;
    // TULong takes four bytes, but only two are left. The decoder shows those two and stops at the
    // frame end, 13 + 2 = 15.
    QTest::newRow("long cut by the frame end") << "Number:TULong" << iStatus << mostFrame(12, fromHex("0102")) << 13
                                               << "s=0102" << 15;
    QTest::newRow("long long") << "Number:TSLongLong" << iStatus << mostFrame(12, fromHex("0102030405060708ff"))
                               << 13 << "s=0102030405060708" << 21;
    QTest::newRow("unknown basis type reads one byte") << "Number:TFoo" << iStatus << mostFrame(12, fromHex("0102"))
                                                       << 13 << "s=01" << 14;
    // Streams print upper-case hex, while numbers, enums and bitfields print lower case.
    QTest::newRow("stream to the end, upper case") << "Stream" << iStatus << mostFrame(12, fromHex("0a1b")) << 13
                                                   << "s=0A1B" << 15;
    QTest::newRow("stream at the last byte") << "Stream" << iStatus << mostFrame(12, fromHex("0a1b")) << 14 << "s=1B"
                                             << 15;
    // The text must not be shortened, however long the stream is: 300 bytes give 600 digits and
    // move the position to 13 + 300 = 313.
    QTest::newRow("stream of 300 bytes shown whole")
        << "Stream" << iStatus << mostFrame(12, QByteArray(300, '\x5a')) << 13
        << QStringLiteral("s=") + QStringLiteral("5A").repeated(300) << 313;
    // The first byte is the length, 3. The next byte, ff, is skipped without being shown, then
    // three content bytes follow. The position moves by 1 + 1 + 3 to 18, leaving ee unread.
    QTest::newRow("short stream") << "StreamShort" << iStatus << mostFrame(12, fromHex("03ff0a0b0cee")) << 13
                                  << "s={3.0A0B0C}" << 18;
    QTest::newRow("short stream of length 0") << "StreamShort" << iStatus << mostFrame(12, fromHex("00ff")) << 13
                                              << "s={0.}" << 15;
    // The announced length 5 is printed unchanged although just one content byte is present, so
    // the text can reveal a cut frame.
    QTest::newRow("short stream cut by the frame end") << "StreamShort" << iStatus << mostFrame(12, fromHex("05ff0a"))
                                                       << 13 << "s={5.0A}" << 16;
    // A two-byte length of 7 covers the zero-terminated classification "abc" (4 bytes) and the
    // three data bytes. The position ends at 13 + 2 + 7 = 22, before ee.
    QTest::newRow("classified stream") << "StreamClassified" << iStatus << mostFrame(12, fromHex("000761626300010203ee"))
                                       << 13 << "s={7.\"abc\".010203}" << 22;
    QTest::newRow("classified stream of classification only") << "StreamClassified" << iStatus
                                                              << mostFrame(12, fromHex("0004616263 00")) << 13
                                                              << "s={4.\"abc\".}" << 19;
    // When length and content do not fit together, the decoder falls back to raw hex inside the
    // braces. Here only the two length bytes are taken and ff stays unread. In the next row,
    // length 9 with two bytes left, the rest of the frame is taken as well.
    QTest::newRow("classified length 1 shown raw") << "StreamClassified" << iStatus << mostFrame(12, fromHex("0001ff"))
                                                   << 13 << "s={0001}" << 15;
    QTest::newRow("classified content past the frame shown raw")
        << "StreamClassified" << iStatus << mostFrame(12, fromHex("00096162")) << 13 << "s={00096162}" << 17;
    QTest::newRow("classified with one length byte in the frame")
        << "StreamClassified" << iStatus << mostFrame(12, fromHex("00")) << 13 << "s={00}" << 14;
    // 0x0090 is 144: one letter, its zero byte and 142 data bytes. Read as a signed char, 0x90
    // would be -112 and the length would be wrong. The two length bytes bring the payload to 146.
    QByteArray aLong = fromHex("0090") + "a" + QByteArray(1, '\0') + QByteArray(142, '\x11');
    QTest::newRow("classified length byte 0x90 read unsigned")
        << "StreamClassified" << iStatus << mostFrame(12, aLong) << 13
        << QStringLiteral("s={144.\"a\".") + QStringLiteral("11").repeated(142) + QStringLiteral("}") << 13 + 146;
    // The first byte selects the encoding and is not part of the text. The position passes the
    // encoding byte, two letters and the zero byte: 13 + 1 + 2 + 1 = 17.
    QTest::newRow("string") << "String" << iStatus << mostFrame(12, fromHex("01414200ff")) << 13 << "s=AB" << 17;
    // The terminator is counted even when it is absent. The frame has 16 bytes, yet the position
    // becomes 17, so a caller cannot expect it to stay within the frame size.
    QTest::newRow("string without zero byte ends one past the frame")
        << "String" << iStatus << mostFrame(12, fromHex("014142")) << 13 << "s=AB" << 17;
    QTest::newRow("UTF-8 string") << "String" << iStatus << mostFrame(12, fromHex("02c3a400")) << 13
                                  << QStringLiteral("s=\u00e4") << 17;
    // Encoding 0 uses two bytes per character, high byte first, and a two-byte terminator: 13 + 1
    // + 4 + 2 = 20.
    QTest::newRow("16-bit string") << "String" << iStatus << mostFrame(12, fromHex("00004100e40000ff")) << 13
                                   << QStringLiteral("s=A\u00e4") << 20;
    // One zero byte is left after the letter, half a terminator. Two bytes are counted for it all
    // the same, so the position is 13 + 1 + 2 + 2 = 18 in a frame of 17 bytes.
    QTest::newRow("16-bit string of encoding 7 without terminator")
        << "String" << iStatus << mostFrame(12, fromHex("07004100")) << 13 << "s=A" << 18;
    // A signal that does not apply to the op type leaves text and position untouched, so the next
    // signal can read from the same place. It still reports success, as decoders() requires for
    // these rows too.
    QTest::newRow("op type outside the mask") << "Bitfield" << iStatus << mostFrame(0, fromHex("ab")) << 13 << "" << 13;
    // The mask has bits for op types 0 to 15 only, so 16 is refused even when the whole mask is
    // set.
    QTest::newRow("op type 16 matches no mask") << "Stream" << 0xffff << mostFrame(16, fromHex("ab")) << 13 << "" << 13;
    // The frame ends before index 12, so there is no op type to test against the mask and nothing
    // is read.
    QTest::newRow("frame without op-type byte") << "Bitfield" << 0xffff << fromHex("0102") << 1 << "" << 1;
}

void TestTranslatorMost::decoders()
{
    QFETCH(QString, strKind);
    QFETCH(int, iMask);
    QFETCH(QByteArray, aFrame);
    QFETCH(int, iPos);
    QFETCH(QString, strText);
    QFETCH(int, iPosAfter);
    Translator translator(Translator::MODE_MOST);
    TranslatorSignalMost *pSignal = createSignal(&translator, strKind, quint16(iMask));
    QString strOut;
    // Text and position are passed by reference: the decoder appends "s=..." to the text and moves
    // the position past what it used. True is expected for skipped signals as well.
    QVERIFY(pSignal->translate(aFrame, strOut, iPos));
    QCOMPARE(strOut, strText);
    QCOMPARE(iPos, iPosAfter);
    // Decode only.
    QCOMPARE(pSignal->translate(), 0);
    // Nothing is ever kept as a value. setValue accepts the 5 and returns the signal itself, but
    // the signal stays invalid for reading and sending, and clone returns null.
    QCOMPARE(pSignal->getValue().toInt(), 0);
    QCOMPARE(pSignal->setValue(QJSValue(5)), pSignal);
    QVERIFY(!pSignal->isTxValid());
    QVERIFY(!pSignal->isValid());
    QVERIFY(!pSignal->clone());
}

void TestTranslatorMost::mostCatalog()
{
    const QString strFile = writeTextFile(m_dir, QStringLiteral("most.xml"), s_szMostCatalog);
    // The capture has to exist before the catalog is loaded, since the messages about unknown
    // types are written during the load.
    TraceCapture capture;
    Translator translator;
    QVERIFY(translator.openMostXmlFile(strFile));
    QCOMPARE(translator.getMode(), Translator::MODE_MOST);
    // This reader fills the numeric id table and creates no protocol, unlike the TolvanCom reader.
    QVERIFY(translator.getProtocols().isEmpty());
    QHash<QString, TranslatorMessage *> hTable;
    // Turns the numeric ids into the eight-digit keys that dumpTable sorts, so one dump function
    // serves both kinds of catalog.
    for (auto it = translator.getNumericIdTable().cbegin(); it != translator.getNumericIdTable().cend(); ++it)
        hTable.insert(QStringLiteral("%1").arg(it.key(), 8, 16, QLatin1Char('0')), it.value());
    // A key is the FBlock byte, two function bytes and the op type: 1a, 00c3, 0c. Masks grow as
    // the op types of a parameter are read. Vol lists Set, Get and Status, so its masks are 0001,
    // then 0003, then 1003. NoOpType creates no message.
    const QStringList lExpected{
        "mandatory 0",
        "1a000002 Amp.Play.StartResult: ",
        "1a000006 Amp.Play.StartResultAck: ",
        "1a00000c Amp.Play.Result: Title String 1000",
        "1a000201 Reuse.G.Get: V Number1 0002",
        "1a00c300 Amp.Volume.Set: Vol Number2 0001",
        "1a00c301 Amp.Volume.Get: Vol Number2 0003",
        "1a00c302 Amp.Volume.SetGet: ",
        "1a00c305 Amp.Volume.GetInterface: ",
        "1a00c30c Amp.Volume.Status: Vol Number2 1003, Balance Enum 1000",
        "1a00c30f Amp.Volume.Error: ",
        "ff000101 NoId.F.Get: P Enum 0002"};
    QCOMPARE(dumpTable(hTable), lExpected.join(QStringLiteral(" | ")));
    // Unknown types are logged, records and arrays are not.
    QCOMPARE(capture.count(QStringLiteral("Translator::openMostXmlFile: unknown parameter type:")), 2);
    // The type is logged without its leading T. TFoo is the only unknown type in the catalog and
    // its parameter has two op types, which matches the count of 2 above.
    QVERIFY(capture.contains(QStringLiteral("\"Foo\"")));

    // MOST frames reach the catalog through its ids: FBlock byte 7, function 10-11, op type 12.
    QByteArray aFrame(13, '\0');
    // Together with the zero at index 10, these bytes form the id 1a00c30c. The payload supplies
    // two bytes for Vol and one for Balance, and the result is the position after them, 13 + 3 =
    // 16.
    aFrame[7] = 0x1a;
    aFrame[11] = char(0xc3);
    aFrame[12] = 0x0c;
    aFrame += fromHex("01f405");
    QString strText;
    int iPosition = 0;
    QCOMPARE(translator.translate(aFrame, strText, iPosition), 16);
    QCOMPARE(strText, QStringLiteral("Amp.Volume.Status,Vol=01f4,Balance=05"));
    // The function has no message for op type 3, so the lookup finds nothing and the result is 0.
    aFrame[12] = 0x03;
    QCOMPARE(translator.translate(aFrame, strText, iPosition), 0);

    // A second read adds a second signal of each parameter to the same messages.
    QVERIFY(translator.openMostXmlFile(strFile));
    // Loading again finds the 11 existing ids and keeps their messages, but appends to them: the
    // two signals of Amp.Volume.Status become four.
    QCOMPARE(translator.getNumericIdTable().size(), 11);
    QCOMPARE(translator.getMessageByNumericId(0x1a00c30c)->getSignals().size(), 4);
}

void TestTranslatorMost::mostCatalogRefusals()
{
    // A translator already set to another mode refuses the catalog and keeps its mode.
    Translator can(Translator::MODE_CAN);
    QVERIFY(!can.openMostXmlFile(writeTextFile(m_dir, QStringLiteral("most.xml"), s_szMostCatalog)));
    QCOMPARE(can.getMode(), Translator::MODE_CAN);
    Translator translator;
    // The mode is switched even though the load fails on the empty file name, so a failed call is
    // not free of effects.
    QVERIFY(!translator.openMostXmlFile(QString()));
    QCOMPARE(translator.getMode(), Translator::MODE_MOST);
    QVERIFY(!translator.openMostXmlFile(m_dir.filePath(QStringLiteral("missing.xml"))));
    // Malformed XML does not make the call fail. A file that can be opened returns true, and the
    // unfinished FBlock leaves no messages behind.
    QVERIFY(translator.openMostXmlFile(writeTextFile(m_dir, QStringLiteral("broken.xml"), "<FunctionCatalog><FBlock>")));
    QVERIFY(translator.getNumericIdTable().isEmpty());
    // By now the translator is in MOST mode, which rules out the other catalog format.
    QVERIFY(!translator.openTolvanComXmlFile(writeTextFile(m_dir, QStringLiteral("t.xml"), "<FunctionCatalog/>")));
}

void TestTranslatorMost::tolvanComCatalog_data()
{
    QTest::addColumn<QByteArray>("aCatalog");
    QTest::addColumn<QString>("strDump");
    const QByteArray aLevel = "<Parameter Name=\"Level\"><DataType><TUWord/></DataType></Parameter>";
    // An FBlock id above 7 gets the mandatory functions in addition to its own, 16 messages in
    // total. Id 10 is above the limit, and the row for 8 marks the first id that qualifies.
    QTest::newRow("Status of a parameter, FBlock above 7")
        << makeTolvanComCatalog("", "<FBlock Id=\"10\" Name=\"Amp\">" +
                                    makeTolvanComFunction("12", "Vol", aLevel,
                                                      "<Status><ParameterReference Name=\"Level\"/></Status>") +
                                    "</FBlock>")
        << "mandatory 16 | 0a000c0c Amp.Vol.Status: Level Number2 1000";
    // Id 7 is the last one without mandatory functions. Each op type gets its own message, whose
    // mask also contains the op types read before it in the same Property: 0001, 0003, 1003.
    QTest::newRow("op types add up within the Property, FBlock 7")
        << makeTolvanComCatalog("", "<FBlock Id=\"7\" Name=\"Amp\">" +
                                    makeTolvanComFunction("12", "Vol", aLevel,
                                                      "<Set><ParameterReference Name=\"Level\"/></Set>"
                                                      "<Get><ParameterReference Name=\"Level\"/></Get>"
                                                      "<Status><ParameterReference Name=\"Level\"/></Status>") +
                                    "</FBlock>")
        << "mandatory 0 | 07000c00 Amp.Vol.Set: Level Number2 0001 | 07000c01 Amp.Vol.Get: Level Number2 0003 | "
           "07000c0c Amp.Vol.Status: Level Number2 1003";
    QTest::newRow("FBlock 8 gets the mandatory functions")
        << makeTolvanComCatalog("", "<FBlock Id=\"8\" Name=\"Empty\"/>") << "mandatory 16";
    // With no id read yet, the FBlock becomes ff. That is above 7, so the mandatory functions are
    // added here too.
    QTest::newRow("FBlock without Id read first is 0xff, Method op types")
        << makeTolvanComCatalog("", "<FBlock Name=\"X\"><Function Id=\"1\" Name=\"F\"><Method><StartResult/><Processing/>"
                                "</Method></Function></FBlock>")
        << "mandatory 16 | ff000102 X.F.StartResult:  | ff00010b X.F.Processing: ";
    // The shared function keeps its own id 20, hex 14, and the 21 given in the reference has no
    // effect. A shared parameter can be reached in two ways: G pulls it into its parameters and
    // uses "Level", while H names "SharedLevel" directly. Both produce a signal called Level.
    QTest::newRow("shared function and shared parameters")
        << makeTolvanComCatalog(s_aShared,
                            "<FBlock Id=\"3\" Name=\"Amp\"><SharedFunctionReference Name=\"SharedMute\" Id=\"21\"/>" +
                                makeTolvanComFunction("5", "G", "<SharedParameterReference Name=\"SharedLevel\"/>",
                                                  "<Get><ParameterReference Name=\"Level\"/></Get>") +
                                makeTolvanComFunction("6", "H", "",
                                                  "<Get><ParameterReference Name=\"SharedLevel\"/></Get>") +
                                "</FBlock>")
        << "mandatory 0 | 03000501 Amp.G.Get: Level Number2 0002 | 03000601 Amp.H.Get: Level Number2 0002 | "
           "03001400 Amp.Mute.Set: On Bool 0001";
    // Both functions lead to the key 0400010c. The message created first keeps its name,
    // Amp.A.Status, and the second function only adds its signal.
    QTest::newRow("one identifier from two functions shares the first one's message")
        << makeTolvanComCatalog("", "<FBlock Id=\"4\" Name=\"Amp\">" +
                                    makeTolvanComFunction("1", "A", aLevel,
                                                      "<Status><ParameterReference Name=\"Level\"/></Status>") +
                                    makeTolvanComFunction("1", "B",
                                                      "<Parameter Name=\"Other\"><DataType><TEnum/></DataType>"
                                                      "</Parameter>",
                                                      "<Status><ParameterReference Name=\"Other\"/></Status>") +
                                    "</FBlock>")
        << "mandatory 0 | 0400010c Amp.A.Status: Level Number2 1000, Other Enum 1000";
    QTest::newRow("unknown shared function skipped")
        << makeTolvanComCatalog("", "<FBlock Id=\"2\" Name=\"Amp\"><SharedFunctionReference Name=\"Nowhere\" Id=\"9\"/>"
                                "</FBlock>")
        << "mandatory 0";
}

void TestTranslatorMost::tolvanComCatalog()
{
    QFETCH(QByteArray, aCatalog);
    QFETCH(QString, strDump);
    Translator translator;
    // The call succeeds in all rows, including the one whose shared function is unknown: that
    // reference is skipped and the load goes on.
    QVERIFY(translator.openTolvanComXmlFile(writeTextFile(m_dir, QStringLiteral("tolvancom.xml"), aCatalog)));
    QCOMPARE(translator.getMode(), Translator::MODE_ZEMACOM);
    TranslatorProtocol *pProtocol = translator.getProtocol(QStringLiteral("tolvanCom"));
    QVERIFY(pProtocol);
    // The positions count from the offset: 3 + 4 is byte 7, the FBlock, and 3 + 7 to 3 + 9 are
    // bytes 10 to 12, function and op type. tolvanComFrame has to keep this layout, or its frames
    // would match no message.
    QCOMPARE(pProtocol->getOffset(), 3u);
    QCOMPARE(pProtocol->getMessageIdPositions(), QStringLiteral("4,7-9"));
    QCOMPARE(dumpTable(pProtocol->getMessageTable()), strDump);
}

void TestTranslatorMost::tolvanComTranslation()
{
    const QByteArray aCatalog = makeTolvanComCatalog(
        "", "<FBlock Id=\"10\" Name=\"Amp\">" +
                makeTolvanComFunction("0", "FktIDs", "<Parameter Name=\"Own\"><DataType><TEnum/></DataType></Parameter>",
                                  "<Get><ParameterReference Name=\"Own\"/></Get>") +
                makeTolvanComFunction("12", "Vol", "<Parameter Name=\"Level\"><DataType><TUWord/></DataType></Parameter>",
                                  "<Status><ParameterReference Name=\"Level\"/></Status>") +
                "</FBlock>");
    const QString strFile = writeTextFile(m_dir, QStringLiteral("amp.xml"), aCatalog);
    RecordingOwner owner;
    Translator translator;
    // The owner is set before loading so that its traces include those written while the catalog
    // is read.
    translator.setOwner(&owner);
    QVERIFY(translator.openTolvanComXmlFile(strFile));
    TranslatorProtocol *pProtocol = translator.getProtocol(QStringLiteral("tolvanCom"));
    // The mandatory FktIDs.Get replaces the catalog's own.
    QCOMPARE(pProtocol->getMessageByKey(QStringLiteral("0a000001"))->getSignals().size(), 0);
    // The message id is written without the leading zero that the eight-digit table key has, so
    // the two texts are not interchangeable.
    QCOMPARE(pProtocol->getMessageByKey(QStringLiteral("0a000001"))->getMessageId(), QStringLiteral("a000001"));

    // One frame and its expected translation. A null pszText stands for a frame that matches no
    // message and leaves the text empty.
    struct Case
    {
        quint16 uFunction;
        quint8 uOpType;
        const char *pszPayload;
        const char *pszText;
        int iResult;
    };
    // The result is the position after the last signal, 13 header bytes plus the payload: 15, 16,
    // 17 and 13. The last case asks for Get on a function that has only Status in the catalog, so
    // it returns 0.
    const Case aCases[] = {{12, 12, "01f4", "Amp.Vol.Status,Level=01f4", 15},
                           {0x10, 12, "010203", "Amp.Version.Status,Major=01,Minor=02,Build=03", 16},
                           {0x01, 15, "0709aabb", "Amp.Notification.Error,ErrorCode=07,ErrorInfo=09,Data=AABB", 17},
                           {0x00, 1, "", "Amp.FktIDs.Get", 13},
                           {12, 1, "01f4", nullptr, 0}};
    // The first pass checks the frames after one load, the second pass after two, so a repeated
    // load must not change what a frame translates to.
    for (int iLoad = 0; iLoad < 2; ++iLoad) {
        for (const Case &c : aCases) {
            QString strText;
            int iPosition = 0;
            const QByteArray aFrame = tolvanComFrame(0x0a, c.uFunction, c.uOpType, fromHex(c.pszPayload));
            QCOMPARE(translator.translate(aFrame, strText, iPosition), c.iResult);
            QCOMPARE(strText, c.pszText ? QString::fromLatin1(c.pszText) : QString());
        }
        // A second catalog goes into the same protocol: frames still translate.
        QVERIFY(translator.openTolvanComXmlFile(strFile));
        // Loading again has to reuse the protocol. A second one, or an "already exists" trace,
        // would mean the reader tried to create or register things twice.
        QCOMPARE(translator.getProtocols().size(), 1);
        QVERIFY(owner.m_lTraces.filter(QStringLiteral("already exists")).isEmpty());
    }
    // After clear the reader starts a fresh protocol.
    translator.clear();
    QVERIFY(translator.openTolvanComXmlFile(strFile));
    QCOMPARE(translator.getProtocols().size(), 1);
    // As with the MOST reader, broken XML in a readable file still counts as a successful load.
    QVERIFY(translator.openTolvanComXmlFile(writeTextFile(m_dir, QStringLiteral("broken.xml"), "<Function")));
}

void TestTranslatorMost::tolvanComReferencesAndTypes()
{
    // Parameters and references are built side by side, so P0 to P12 in the dump point back to the
    // position of the type in the array.
    QByteArray aParameters;
    QByteArray aReferences;
    const char *apszTypes[] = {"TBitField", "TBoolean", "TEnum", "TSLong", "TUByteArray", "TCStream", "TShortStream",
                               "TStream",   "TLengthCodedString", "TVoid", "TArray", "TRecord", "TFoo"};
    int i = 0;
    for (const char *pszType : apszTypes) {
        aParameters += QStringLiteral("<Parameter Name=\"P%1\"><DataType><%2/></DataType></Parameter>")
                           .arg(i)
                           .arg(QLatin1String(pszType))
                           .toLatin1();
        aReferences += QStringLiteral("<ParameterReference Name=\"P%1\"/>").arg(i).toLatin1();
        ++i;
    }
    // Two further references produce no signal: one parameter is declared without a data type, the
    // other is not declared at all.
    aParameters += "<Parameter Name=\"NoType\"/>";
    aReferences += "<ParameterReference Name=\"NoType\"/><ParameterReference Name=\"Unknown\"/>";
    const QByteArray aCatalog = makeTolvanComCatalog(
        "", "<FBlock Id=\"2\" Name=\"Amp\">" +
                makeTolvanComFunction("1", "T", aParameters, "<Status>" + aReferences + "</Status>") + "</FBlock>");
    RecordingOwner owner;
    TraceCapture capture;
    Translator translator;
    translator.setOwner(&owner);
    QVERIFY(translator.openTolvanComXmlFile(writeTextFile(m_dir, QStringLiteral("types.xml"), aCatalog)));
    // The dump ends at P9, since TArray, TRecord and TFoo yield no signals. TVoid and TUByteArray
    // are both read as one-byte numbers.
    QCOMPARE(dumpTable(translator.getProtocol(QStringLiteral("tolvanCom"))->getMessageTable()),
             QStringLiteral("mandatory 0 | 0200010c Amp.T.Status: P0 Bitfield 1000, P1 Bool 1000, P2 Enum 1000, "
                            "P3 Number4 1000, P4 Number1 1000, P5 StreamClassified 1000, P6 StreamShort 1000, "
                            "P7 Stream 1000, P8 String 1000, P9 Number1 1000"));
    // Only TFoo is reported as unknown; arrays and records are left out silently. A reference to
    // an undeclared parameter is reported elsewhere, as a trace to the owner.
    QCOMPARE(capture.count(QStringLiteral("Translator::openZemaXmlFile: unknown parameter type:")), 1);
    QVERIFY(capture.contains(QStringLiteral("\"TFoo\"")));
    QCOMPARE(owner.m_lTraces.filter(QStringLiteral("no parameter Unknown")).size(), 1);
}

// Creates the test's main function with a QCoreApplication, so it runs without a display.
QTEST_GUILESS_MAIN(TestTranslatorMost)
#include "tst_translatormost.moc"
