/*
 * Runs the non-verbose DLT decoder plugin against FIBEX catalogues that the tests write as XML
 * into a temporary directory. Load cases hand a path to readConfiguration, then compare its
 * result, lastError and what the frame and PDU lookups find. Decoder cases load a shared
 * catalogue, parse raw message bytes and offer the message to acceptsMessage and decodeMessage.
 * The catalogue has to be loaded first, because the frame found for a message supplies the layout
 * of its payload. The directory is shared between the tests, while no plugin outlives its test
 * function.
 */
#include "dlt/decodeddltmessage.h"
#include "dlt/nonverboseplugin.h"

#include "dltbytes.h"
#include "fibexdocs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Renders each argument as type:hex@offset, so that one string comparison covers type, raw bytes
// and position; two bytes 2c 01 at offset 4 give "UnsignedInteger:2c01@4".
QStringList argumentTexts(const DecodedDltMessage &message)
{
    QStringList l;
    for (const DecodedDltArgument &argument : message.m_lArguments)
        l << QStringLiteral("%1:%2@%3").arg(argument.typeName(), QString::fromLatin1(argument.m_baData.toHex())).arg(argument.m_iOffset);
    return l;
}

// The catalogue most decoder cases use.
const QString &catalogue()
{
    // The entries are chosen for their edge cases: ID_10 exists twice under different application
    // and context ids, P_NONE is referenced but never defined, and P_NEG has a negative length.
    // Frames come before the PDUs they name, so references can only be resolved after reading on.
    // Changing an entry shifts the expected values in both accepts_data and decode_data.
    static const QString s = document(
        frame("ID_10", "LOG1", "CTX1", {"P_SPEED", "P_U16"}) + frame("ID_10", "APP2", "CTX2", {"P_STR"}, "DLT_TYPE_APP_TRACE", "DLT_LOG_WARN")
        + frame("ID_11", "LOG1", "CTX1", {"P_STR", "P_U16"}) + frame("ID_12", "LOG1", "CTX1", {"P_U16", "P_NONE", "P_I8"}, "DLT_TYPE_LOG", "DLT_LOG_DEFAULT")
        + frame("ID_13", "LOG1", "CTX1", {"P_NEG", "P_I8"})
        + pdu("P_SPEED", "Speed:", "0", "S_STRG_ASCII") + pdu("P_U16", "", "2", "S_UINT16") + pdu("P_STR", "", "0", "S_STRG_ASCII")
        + pdu("P_I8", "", "1", "S_SINT8") + pdu("P_NEG", "", "-3", "S_UINT32"));
    return s;
}

} // namespace

class TestFibex : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void loadResults_data();
    void loadResults();
    void directoryStopsAtFirstBrokenFile();
    void signalTypes_data();
    void signalTypes();
    void framesAndReferences();
    void duplicateFrames_data();
    void duplicateFrames();
    void numbersAndNames();
    void pluginIdentity();
    void accepts_data();
    void accepts();
    void decode_data();
    void decode();
    void configurationInfo();

private:
    // Lives as long as the test object, so files written by one test or data row are still there
    // for the next. A new test needs file names of its own, and none may create missing.xml, which
    // loadResults expects to be absent.
    QTemporaryDir m_dir;
};

// Qt Test calls this before each test function and data row; a failure here skips that run instead
// of letting it write to an unusable path.
void TestFibex::init()
{
    QVERIFY(m_dir.isValid());
}

// The path and content columns also steer the set-up in loadResults: a trailing slash makes a
// directory, and a null content means that no file is written.
void TestFibex::loadResults_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("frames");

    QTest::newRow("empty path") << QString() << QString() << true << QString() << 0;
    QTest::newRow("directory without xml files") << "emptydir/" << QString() << true << QString() << 0;
    // The %1 stands for the full path, which is known only at run time and filled in by
    // loadResults.
    QTest::newRow("missing file") << "missing.xml" << QString() << false << "Could not open File: %1 for configuration." << 0;
    QTest::newRow("one file") << "one.xml" << document(frame("ID_1", "A", "C", {})) << true << QString() << 1;
    // QString("") is empty but not null, so the file does get written here, unlike in the row for
    // the missing file.
    QTest::newRow("empty file") << "empty.xml" << QString("") << false << "\nXML Parser error: Premature end of document.\n" << 0;
    // The error comes in the second frame; the count of 1 shows that the frame completed before it
    // stays in the catalogue.
    QTest::newRow("text element holding an element")
        << "child.xml" << document(frame("ID_1", "A", "C", {}) + "<fx:FRAME ID=\"ID_2\"><APPLICATION_ID>A<b/></APPLICATION_ID></fx:FRAME>")
        << false << "\nXML Parser error: Expected character data.\n" << 1;
    QTest::newRow("lower-case frame is no frame") << "lower.xml"
        << document("<fx:frame ID=\"ID_1\"><APPLICATION_ID>A</APPLICATION_ID></fx:frame>") << true << QString() << 0;
    // Elements are recognised by their local name, so the fx: prefix is optional, whereas the row
    // above shows that case matters.
    QTest::newRow("unprefixed elements") << "plain.xml"
        << "<FIBEX><FRAME ID=\"ID_1\"><APPLICATION_ID>A</APPLICATION_ID><CONTEXT_ID>C</CONTEXT_ID></FRAME></FIBEX>" << true << QString() << 1;
}

void TestFibex::loadResults()
{
    QFETCH(QString, path);
    QFETCH(QString, content);
    QFETCH(bool, ok);
    QFETCH(QString, error);
    QFETCH(int, frames);

    QString strPath;
    if (!path.isEmpty()) {
        strPath = m_dir.filePath(path);
        if (path.endsWith(QLatin1Char('/')))
            QVERIFY(QDir().mkpath(strPath));
        else if (!content.isNull())
            writeFile(strPath, content);
    }
    NonverbosePlugin plugin;
    // A load first empties what an earlier one left.
    QVERIFY(plugin.readConfiguration(QString()));
    writeFile(m_dir.filePath("earlier.xml"), document(frame("ID_99", "A", "C", {})));
    QVERIFY(plugin.readConfiguration(m_dir.filePath("earlier.xml")));
    QCOMPARE(plugin.frameCount(), 1);

    QCOMPARE(plugin.readConfiguration(strPath), ok);
    QCOMPARE(plugin.lastError(), error.contains(QLatin1String("%1")) ? error.arg(strPath) : error);
    QCOMPARE(plugin.frameCount(), frames);
    // Checked in the failing rows too: a load that fails does not bring the earlier catalogue
    // back.
    QVERIFY(!plugin.frameById("ID_99"));
}

// Covers which directory entries are read, in which order, and what remains when one of them is
// broken. The files depend on each other: a.xml refers to a PDU that only B.XML defines.
void TestFibex::directoryStopsAtFirstBrokenFile()
{
    const QString strDir = m_dir.filePath("catalogues");
    // A directory whose name ends in .xml, which must not be taken for a catalogue file.
    QVERIFY(QDir().mkpath(strDir + "/sub.xml"));
    writeFile(strDir + "/a.xml", document(frame("ID_1", "A", "C", {"P_LATER"}) + frame("ID_5", "A", "C", {}) + frame("ID_5", "A", "C", {})));
    // Cutting off the tail leaves the XML unfinished, so the parser fails only after P_LATER has
    // been read. The upper-case name checks both the suffix match and the order: sorted by case,
    // B.XML would come before a.xml.
    writeFile(strDir + "/B.XML", document(pdu("P_LATER", "", "1", "S_UINT8") + "<fx:FRAME ID=\"ID_2\">") .chopped(30));
    writeFile(strDir + "/c.xml", document(frame("ID_3", "A", "C", {})));
    // This file and notes.txt hold no XML, so reading either would make the second load below
    // fail.
    writeFile(strDir + "/.hidden.xml", QStringLiteral("not xml"));
    writeFile(strDir + "/notes.txt", QStringLiteral("not xml"));

    NonverbosePlugin plugin;
    QVERIFY(!plugin.readConfiguration(strDir));
    // The message starts with the broken file's name, followed by the duplicates collected so far,
    // here from a.xml, and then the parser's error. Only the beginning is compared, which leaves
    // the parser's own wording open.
    QVERIFY2(plugin.lastError().startsWith(QLatin1String("B.XML:\nDuplicated FRAMES ignored: \nID_5\nXML Parser error: ")),
             qPrintable(plugin.lastError()));
    QVERIFY(plugin.lastError().endsWith(QLatin1Char('\n')));
    // a.xml stays, with its reference to a PDU of the broken file resolved; c.xml was not read.
    QVERIFY(plugin.frameById("ID_1"));
    QCOMPARE(plugin.frameById("ID_1")->m_lPduReferences.at(0).m_pPdu, plugin.pduById("P_LATER"));
    // Two null pointers would also pass the comparison above, so the PDU itself must be shown to
    // exist.
    QVERIFY(plugin.pduById("P_LATER"));
    QVERIFY(!plugin.frameById("ID_3"));

    // Without the broken file every file is read, in name order ignoring case.
    QVERIFY(QFile::remove(strDir + "/B.XML"));
    writeFile(strDir + "/B.XML", document(pdu("P_LATER", "", "1", "S_UINT8")));
    QVERIFY(plugin.readConfiguration(strDir));
    // Duplicates are only a notice: the load succeeds and lastError is still not empty.
    QCOMPARE(plugin.lastError(), QStringLiteral("Duplicated FRAMES ignored: \nID_5"));
    QVERIFY(plugin.frameById("ID_3"));
    QVERIFY(plugin.frameById("ID_1")->m_lPduReferences.at(0).m_pPdu);
}

// The numbers are the values of the argument type enumeration. 0 is both the ASCII string type and
// the result for an unknown name.
void TestFibex::signalTypes_data()
{
    QTest::addColumn<QString>("signal");
    QTest::addColumn<int>("type");
    QTest::newRow("S_BOOL") << "S_BOOL" << 1;
    QTest::newRow("S_SINT64") << "S_SINT64" << 2;
    QTest::newRow("S_UINT8") << "S_UINT8" << 3;
    QTest::newRow("S_FLOA32") << "S_FLOA32" << 4;
    QTest::newRow("S_STRG_ASCII") << "S_STRG_ASCII" << 0;
    QTest::newRow("S_STRG_UTF8") << "S_STRG_UTF8" << 7;
    QTest::newRow("S_RAW") << "S_RAW" << 5;
    QTest::newRow("S_RAWD") << "S_RAWD" << 5;
    // Names are matched by case, so this one falls back to 0.
    QTest::newRow("lower case s_uint8") << "s_uint8" << 0;
    QTest::newRow("S_UINT without width") << "S_UINT" << 0;
}

void TestFibex::signalTypes()
{
    QFETCH(QString, signal);
    QFETCH(int, type);
    // The closing tag is removed to append a second SIGNAL-REF after S_BOOL. The later reference
    // decides, and an unknown one yields 0 instead of leaving the 1 of S_BOOL.
    writeFile(m_dir.filePath("types.xml"), document(pdu("P", "", "1", "S_BOOL").replace("</fx:PDU>", "") +
                                                    QStringLiteral("<fx:SIGNAL-REF ID-REF=\"%1\"/></fx:PDU>").arg(signal)));
    NonverbosePlugin plugin;
    QVERIFY(plugin.readConfiguration(m_dir.filePath("types.xml")));
    QVERIFY(plugin.pduById("P"));
    QCOMPARE(int(plugin.pduById("P")->m_eArgumentType), type);
}

void TestFibex::framesAndReferences()
{
    writeFile(m_dir.filePath("refs.xml"),
              document(frame("ID_5", "APP1", "C", {"P_LATE", "P_NONE"}) + frame("ID_5", "APP2", "C", {"P_LATE"})
                       + frame("ID_6", QString(), QString(), {}) + pdu("P_LATE", "first", "1", "S_UINT8")
                       + pdu("P_LATE", "second", "2", "S_UINT16")));
    NonverbosePlugin plugin;
    QVERIFY(plugin.readConfiguration(m_dir.filePath("refs.xml")));
    // A frame's key is its id together with application and context id, so the two ID_5 frames are
    // both kept; the two PDUs share a bare id and count once.
    QCOMPARE(plugin.frameCount(), 3);
    QCOMPARE(plugin.pduCount(), 1);
    const FibexFrame *pFirst = plugin.frameById("ID_5");
    QVERIFY(pFirst);
    QCOMPARE(pFirst->m_strApplicationId, QStringLiteral("APP1"));
    const FibexFrame *pSecond = plugin.frameByKey({"ID_5", "APP2", "C"});
    QVERIFY(pSecond && pSecond != pFirst);
    // The later PDU of the same id replaced the earlier; every reference names it.
    QCOMPARE(pFirst->m_lPduReferences.at(0).m_pPdu->m_strDescription, QStringLiteral("second"));
    QCOMPARE(pSecond->m_lPduReferences.at(0).m_pPdu, pFirst->m_lPduReferences.at(0).m_pPdu);
    // A reference to an undefined PDU keeps its place in the list with a null pointer, so users of
    // the list have to check for null.
    QVERIFY(!pFirst->m_lPduReferences.at(1).m_pPdu);
    QVERIFY(plugin.frameByKey({"ID_6", "", ""}));
    plugin.clearCatalogue();
    QCOMPARE(plugin.frameCount(), 0);
    QCOMPARE(plugin.pduCount(), 0);
    QVERIFY(!plugin.frameById("ID_5"));
}

// Each ignored copy is listed, not each id: three equal frames give ID_5 twice.
void TestFibex::duplicateFrames_data()
{
    QTest::addColumn<int>("copies");
    QTest::addColumn<QString>("error");
    QTest::newRow("two") << 2 << "Duplicated FRAMES ignored: \nID_5";
    QTest::newRow("three") << 3 << "Duplicated FRAMES ignored: \nID_5, ID_5";
}

void TestFibex::duplicateFrames()
{
    QFETCH(int, copies);
    QFETCH(QString, error);
    QString strBody;
    for (int i = 0; i < copies; ++i)
        strBody += frame("ID_5", "A", "C", {}, "DLT_TYPE_LOG", i == 0 ? "DLT_LOG_INFO" : "DLT_LOG_WARN");
    writeFile(m_dir.filePath("dup.xml"), document(strBody));
    NonverbosePlugin plugin;
    QVERIFY(plugin.readConfiguration(m_dir.filePath("dup.xml")));
    QCOMPARE(plugin.lastError(), error);
    QCOMPARE(plugin.frameCount(), 1);
    // The first copy has level INFO, which is 4, and the later ones WARN, which is 3; so 4 proves
    // that the first one was kept.
    QCOMPARE(plugin.frameById("ID_5")->m_uMessageInfo, quint8(4));
}

// Checks the fallbacks for malformed numbers and names; none of them makes the load fail.
void TestFibex::numbersAndNames()
{
    writeFile(m_dir.filePath("numbers.xml"),
              document(frame("ID_1", "A", "C", {}, "DLT_TYPE_NW_TRACE", "DLT_LOG_DEFAULT", "abc")
                       + frame("ID_2", "A", "C", {}, " DLT_TYPE_APP_TRACE", "DLT_LOG_VERBOSE", "")
                       + frame("ID_3", "A", "C", {}, "DLT_TYPE_CONTROL", "unknown", "2147483648")
                       + frame("ID_4", "A", "C", {}, "DLT_TYPE_APP_TRACE", "DLT_LOG_OFF", "-12")));
    NonverbosePlugin plugin;
    QVERIFY(plugin.readConfiguration(m_dir.filePath("numbers.xml")));
    const FibexFrame *p1 = plugin.frameById("ID_1");
    const FibexFrame *p2 = plugin.frameById("ID_2");
    const FibexFrame *p3 = plugin.frameById("ID_3");
    const FibexFrame *p4 = plugin.frameById("ID_4");
    QVERIFY(p1 && p2 && p3 && p4);
    // A length that is no number, is empty or exceeds the int range becomes 0; 2147483648 in ID_3
    // is one above the largest 32-bit int. A negative length such as -12 is kept.
    QCOMPARE(p1->m_iByteLength, 0);
    QCOMPARE(p1->m_uMessageType, quint8(2));
    QCOMPARE(p1->m_uMessageInfo, quint8(0xFF));
    QCOMPARE(p2->m_iByteLength, 0);
    // The leading blank in the name is not trimmed, so it matches no type and gives 0 instead of
    // 1.
    QCOMPARE(p2->m_uMessageType, quint8(0));
    QCOMPARE(p2->m_uMessageInfo, quint8(6));
    QCOMPARE(p3->m_iByteLength, 0);
    QCOMPARE(p3->m_uMessageType, quint8(3));
    QCOMPARE(p3->m_uMessageInfo, quint8(0));
    QCOMPARE(p4->m_iByteLength, -12);
    QCOMPARE(p4->m_uMessageType, quint8(1));
}

void TestFibex::pluginIdentity()
{
    NonverbosePlugin plugin;
    QCOMPARE(plugin.displayName(), QStringLiteral("Non Verbose Mode Plugin"));
    QCOMPARE(plugin.implementationVersion(), QStringLiteral("1.0.0"));
    QCOMPARE(plugin.interfaceRevision(), QStringLiteral("1.0.0"));
    QVERIFY(plugin.summaryText().isEmpty());
    QVERIFY(plugin.storeConfiguration(QString()));
    QObject *pObject = &plugin;
    QVERIFY(qobject_cast<QDLTPluginInterface *>(pObject));
    QVERIFY(qobject_cast<QDLTPluginDecoderInterface *>(pObject));
    QCOMPARE(pObject->qt_metacast("NonverbosePlugin"), static_cast<void *>(&plugin));
    // With several base classes the interface part may lie at another address than the object, so
    // the expected pointer is cast to the interface before it becomes a void pointer.
    QCOMPARE(pObject->qt_metacast("QDLTPluginDecoderInterface"),
             static_cast<void *>(static_cast<QDLTPluginDecoderInterface *>(&plugin)));
}

// With both ids present, a frame must match id, application and context. Without an extended
// header, or with an empty context id, the message id alone finds the first frame.
void TestFibex::accepts_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("no extended header, known id") << nonVerboseMessage(10, "") << true;
    QTest::newRow("no extended header, unknown id") << nonVerboseMessage(77, "") << false;
    QTest::newRow("ids of the second frame") << nonVerboseWithIds(10, "APP2", "CTX2", "") << true;
    QTest::newRow("ids of no frame") << nonVerboseWithIds(11, "APP2", "CTX2", "") << false;
    QTest::newRow("short id keeps its zero padding") << nonVerboseWithIds(10, "LOG1", "CTX", "") << false;
    QTest::newRow("application id alone looks up the first frame") << nonVerboseWithIds(11, "APPX", "", "") << true;
    QTest::newRow("verbose") << verboseMessage(0, {}, false, "LOG1", "CTX1", 0x41) << false;
    // Overwrites the message info byte: in 0x26 bit 0 is clear, meaning non-verbose, and bits 1 to
    // 3 hold 3, the control type.
    QTest::newRow("control") << nonVerboseWithIds(10, "LOG1", "CTX1", "").replace(4, 1, "\x26", 1) << false;
}

void TestFibex::accepts()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, accepted);
    writeFile(m_dir.filePath("cat.xml"), catalogue());
    NonverbosePlugin plugin;
    QVERIFY(plugin.readConfiguration(m_dir.filePath("cat.xml")));
    DecodedDltMessage message;
    QVERIFY(message.parse(bytes, false));
    // A verbose message claims a catalogued id all the same.
    if (message.m_eMode == DltModeVerbose)
        message.m_uMessageId = 10;
    // Taken after the id was changed, so a later difference can only come from the plugin. A
    // rejected message must leave decodeMessage unaltered.
    const QString strBefore = message.headerText() + message.payloadText();
    QCOMPARE(plugin.acceptsMessage(message, 1), accepted);
    QCOMPARE(plugin.decodeMessage(message, 1), accepted);
    if (!accepted)
        QCOMPARE(message.headerText() + message.payloadText(), strBefore);
}

// The ids column holds application id, context id, type, subtype and argument count. Offsets start
// at 4, behind the four-byte message id.
void TestFibex::decode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("ids");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("payloadText");

    // P_SPEED has length 0 and a description, so its text becomes an argument without consuming
    // payload; both arguments therefore sit at offset 4. The bytes 2c 01 are little-endian 0x012C,
    // which is 300.
    QTest::newRow("static text and a number") << nonVerboseMessage(10, hexBytes("2c01")) << "LOG1 CTX1 0 4 2"
        << QStringList{"String:5370656564 3a@4", "UnsignedInteger:2c01@4"} << "Speed: 300";
    QTest::newRow("second frame by its ids") << nonVerboseWithIds(10, "APP2", "CTX2", hexBytes("0300 'abc'")) << "APP2 CTX2 1 3 1"
        << QStringList{"String:616263@4"} << "abc";
    // The message keeps its own APPX and only the empty context id is filled in. The empty string
    // still uses two bytes for its length, which puts the number at 4 + 2 = 6.
    QTest::newRow("context id taken from the frame") << nonVerboseWithIds(11, "APPX", "", hexBytes("0000 0700"))
        << "APPX CTX1 0 4 2" << QStringList{"String:@4", "UnsignedInteger:0700@6"} << " 7";
    // The string claims 10 bytes but only 3 follow. It takes those 3, while the offset advances by
    // the claimed length: 4 + 2 + 10 = 16. The number then has no bytes left and shows as a
    // question mark.
    QTest::newRow("string length beyond the payload") << nonVerboseMessage(11, hexBytes("0a00 'abc'")) << "LOG1 CTX1 0 4 2"
        << QStringList{"String:616263@4", "UnsignedInteger:@16"} << "abc ?";
    // A length prefix needs two bytes, so decoding ends without arguments, yet the count stays at
    // the frame's 2 references.
    QTest::newRow("one byte left for a string length") << nonVerboseMessage(11, hexBytes("0a")) << "LOG1 CTX1 0 4 2"
        << QStringList{} << "";
    // The message's byte order applies to the length prefix as well: 00 05 is 5, the number
    // follows at 4 + 2 + 5 = 11, and 01 02 is 258.
    QTest::newRow("big-endian string length") << nonVerboseMessage(11, hexBytes("0005 'hello' 0102"), true) << "LOG1 CTX1 0 4 2"
        << QStringList{"String:68656c6c6f@4", "UnsignedInteger:0102@11"} << "hello 258";
    // P_NONE yields no argument and moves no offset but is included in the count of 3. The default
    // level appears as 255.
    QTest::newRow("unresolved middle reference, default level") << nonVerboseMessage(12, hexBytes("0100 ff")) << "LOG1 CTX1 0 255 3"
        << QStringList{"UnsignedInteger:0100@4", "SignedInteger:ff@6"} << "1 -1";
    // The length of -3 must not move the offset backwards: the second argument also starts at 4
    // and reads fe as -2.
    QTest::newRow("negative length takes nothing") << nonVerboseMessage(13, hexBytes("fe")) << "LOG1 CTX1 0 4 2"
        << QStringList{"UnsignedInteger:@4", "SignedInteger:fe@4"} << "? -2";
}

void TestFibex::decode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, ids);
    QFETCH(QStringList, arguments);
    QFETCH(QString, payloadText);
    writeFile(m_dir.filePath("cat.xml"), catalogue());
    NonverbosePlugin plugin;
    QVERIFY(plugin.readConfiguration(m_dir.filePath("cat.xml")));
    DecodedDltMessage message;
    QVERIFY(message.parse(bytes, false));
    QVERIFY(plugin.acceptsMessage(message, 1));
    QVERIFY(plugin.decodeMessage(message, 1));
    QCOMPARE(QStringLiteral("%1 %2 %3 %4 %5")
                 .arg(message.m_strApplicationId, message.m_strContextId)
                 .arg(message.m_eType)
                 .arg(message.m_iSubtype)
                 .arg(message.noar()),
             ids);
    // Blanks are dropped on both sides, so the expected hex may be grouped for reading.
    QCOMPARE(argumentTexts(message).join(QLatin1Char('|')).remove(QLatin1Char(' ')), arguments.join(QLatin1Char('|')).remove(QLatin1Char(' ')));
    QCOMPARE(message.payloadText(), payloadText);
}

// The listing has one line for each id, taken from its first frame: ID_10 of LOG2 does not appear.
void TestFibex::configurationInfo()
{
    writeFile(m_dir.filePath("info.xml"),
              document(frame("ID_10", "LOG1", "CTX1", {"PDU_1"}, "DLT_TYPE_LOG", "DLT_LOG_INFO", "6")
                       + frame("ID_10", "LOG2", "CTX1", {}) + frame("ID_12", "A", "C", {}, "DLT_TYPE_NW_TRACE", "DLT_LOG_DEFAULT", "0")
                       + frame("ID_13", "A", "C", {"PDU_1", "NONE"}, "DLT_TYPE_LOG", "DLT_LOG_WARN", "3")
                       + pdu("PDU_1", "", "2", "S_UINT16")));
    NonverbosePlugin plugin;
    QVERIFY(plugin.readConfiguration(m_dir.filePath("info.xml")));
    QStringList lInfo = plugin.configurationInfo();
    // Sorted so that the comparison does not depend on the order in which the plugin lists its
    // frames.
    lInfo.sort();
    // The default level, stored as 0xFF, is printed as -1, and an unresolved reference shows its
    // bare name without description, type or length.
    QCOMPARE(lInfo, QStringList({"ID_10 AppI:LOG1 CtI:CTX1 Len:6 MT:0 MI:4 (PDU_1 Des: TI:3 Len:2)",
                                 "ID_12 AppI:A CtI:C Len:0 MT:2 MI:-1",
                                 "ID_13 AppI:A CtI:C Len:3 MT:0 MI:3 (PDU_1 Des: TI:3 Len:2) (NONE)"}));
}

QTEST_GUILESS_MAIN(TestFibex)
#include "tst_fibex.moc"
