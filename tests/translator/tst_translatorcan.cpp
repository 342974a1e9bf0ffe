// CAN signals and CAN databases: bit extraction checked against an independent bit slicer,
// the reader's handling of the lines users meet, and translation of CAN frames.
#include "translatorfixture.h"

#include "translator/translatormessage.h"
#include "translator/translatorsignalcan.h"

#include <QRandomGenerator>
#include <QtTest>

#include <cmath>

namespace {

// Independent reading of a signal's raw bits. Intel: payload bit n is bit n % 8 of byte
// n / 8 and the signal's bit j is payload bit start + j. Motorola: bits in transmission
// order (byte 0 bit 7 first) from the start bit, the most significant one, onward.
quint64 sliceBits(const QByteArray &aPayload, bool bMotorola, int iStart, int iLength)
{
    // Bit 0 is the least significant bit of its byte. The result is 64 bits wide, so the Intel
    // branch can shift it up to position 63.
    auto bit = [&](int iByte, int iBit) { return (quint64(uchar(aPayload.at(iByte))) >> iBit) & 1u; };
    quint64 uRaw = 0;
    if (!bMotorola) {
        // Start 4, length 12 on the bytes ab cd: bits 4 to 7 give a, bits 8 to 15 give cd above
        // it, so the raw value is 0xcda.
        for (int j = 0; j < iLength; ++j)
            uRaw |= bit((iStart + j) / 8, (iStart + j) % 8) << j;
        return uRaw;
    }
    // Turns the database's start bit into a position in transmission order, where bit 7 of a byte
    // comes first: start 7 becomes 0, start 3 becomes 4 and start 15 becomes 8.
    const int iFirst = (iStart / 8) * 8 + (7 - iStart % 8);
    for (int j = 0; j < iLength; ++j) {
        const int iLinear = iFirst + j;
        // The first bit read is the most significant, so earlier bits move up. Start 3, length 12
        // on 0a bc reads positions 4 to 15 and gives 0xabc.
        uRaw = (uRaw << 1) | bit(iLinear / 8, 7 - iLinear % 8);
    }
    return uRaw;
}

// Builds the frame layout these tests use: four id bytes, highest first, one length byte, then the
// payload. The payload therefore begins at index 5. The length byte comes from the payload given,
// so a shortened payload still makes a consistent frame.
QByteArray canFrame(quint32 uId, const QByteArray &aPayload)
{
    QByteArray aFrame;
    aFrame.append(char(uId >> 24)).append(char(uId >> 16)).append(char(uId >> 8)).append(char(uId));
    aFrame.append(char(aPayload.size()));
    return aFrame + aPayload;
}

// What a database gave, message by message in id order: id, name, id text, then each
// signal's name, layout, range and multiplexer role.
QString dump(const Translator &translator, const QList<quint64> &lIds)
{
    QStringList lMessages;
    for (quint64 uId : lIds) {
        // An id the translator does not know is left out, so one list of ids can serve databases
        // that hold just some of them.
        TranslatorMessage *pMessage = translator.getMessageByNumericId(uId);
        if (!pMessage)
            continue;
        QString str = QStringLiteral("%1 %2(%3):").arg(uId).arg(pMessage->getName(), pMessage->getMessageId());
        for (TranslatorSignal *pSignal : pMessage->getSignals()) {
            auto *pCan = qobject_cast<TranslatorSignalCan *>(pSignal);
            // Layout and sign are written as in a database line, 1 for Intel and 0 for Motorola,
            // so an expected text can be compared with its SG_ line directly.
            str += QStringLiteral(" %1 %2|%3@%4%5 [%6|%7]")
                       .arg(pCan->getName())
                       .arg(pCan->m_iStartBit)
                       .arg(pCan->m_iBitLength)
                       .arg(pCan->m_bCanBigEndian ? 0 : 1)
                       .arg(pCan->m_bSigned ? '-' : '+')
                       .arg(pCan->m_iMinimum)
                       .arg(pCan->m_iMaximum);
            if (pCan->m_bMultiplexer)
                str += QStringLiteral(" M");
            if (pCan->m_bMultiplexed)
                str += QStringLiteral(" m%1").arg(pCan->m_iMultiplexValue);
        }
        lMessages.append(str);
    }
    return lMessages.join(QStringLiteral("; "));
}

} // namespace

// Each test builds its own translator; the temporary directory is the one thing they share. Data
// rows reuse the same file name in it, which works because opening a file for writing empties it
// first.
class TestTranslatorCan : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void randomLayoutsMatchBitSlicer();
    void layoutEdges_data();
    void layoutEdges();
    void databaseLines_data();
    void databaseLines();
    void refusedLayoutsAreNamed();
    void practicalDatabase_data();
    void practicalDatabase();
    void kindOfTranslator();
    void identifierKinds_data();
    void identifierKinds();

private:
    QTemporaryDir m_dir;
};

void TestTranslatorCan::randomLayoutsMatchBitSlicer()
{
    // The fixed seed gives the same 4000 cases in each run, so the case number in a failure
    // message can be found again. Adding or moving a draw changes the cases after it.
    QRandomGenerator random(20240611);
    Translator translator(Translator::MODE_CAN);
    const double adFactors[] = {1.0, 0.5, 0.1, 2.0, -1.5, 0.001, 1e-7};
    const double adOffsets[] = {0.0, -40.0, 100.5, 0.25, -1e6};
    for (int iCase = 0; iCase < 4000; ++iCase) {
        // Cases 0, 3, 6 and so on use 64 bytes, the longest CAN FD payload; the others use the 8
        // bytes of classic CAN.
        const int iPayloadBytes = (iCase % 3 == 0) ? 64 : 8;
        const bool bMotorola = random.bounded(2) == 1;
        const int iLength = 1 + random.bounded(64);
        // Start anywhere the signal fits: in transmission order for Motorola.
        const int iFirst = random.bounded(iPayloadBytes * 8 - iLength + 1);
        // The same formula as in sliceBits() serves here the other way round, as it is its own
        // inverse: position 8 gives start bit 15, and 15 gives 8 again.
        const int iStart = bMotorola ? (iFirst / 8) * 8 + (7 - iFirst % 8) : iFirst;
        auto *pSignal = new TranslatorSignalCan(&translator, QStringLiteral("s"), bMotorola, iStart, iLength);
        pSignal->m_bSigned = random.bounded(2) == 1;
        const bool bScaled = random.bounded(3) != 0;
        if (bScaled) {
            pSignal->m_dFactor = adFactors[random.bounded(int(std::size(adFactors)))];
            pSignal->m_dOffset = adOffsets[random.bounded(int(std::size(adOffsets)))];
        }
        QByteArray aPayload(iPayloadBytes, '\0');
        for (char &c : aPayload)
            c = char(random.bounded(256));
        // The number of payload bytes the signal reaches into. A shortened payload gets 0 to
        // iNeeded - 1 bytes and so lacks at least one; since the length is at least 1, iNeeded is
        // never 0 for bounded().
        const int iNeeded = TranslatorSignalCan::requiredBytes(bMotorola, iStart, iLength);
        // Now and then a payload too short for the signal.
        const bool bShort = random.bounded(10) == 0;
        const QByteArray aFrame = canFrame(0x123, bShort ? aPayload.left(random.bounded(iNeeded)) : aPayload);
        const QString strCase = QStringLiteral("case %1: %2|%3@%4%5 factor %6 offset %7")
                                    .arg(iCase)
                                    .arg(iStart)
                                    .arg(iLength)
                                    .arg(bMotorola ? 0 : 1)
                                    .arg(pSignal->m_bSigned ? '-' : '+')
                                    .arg(pSignal->m_dFactor)
                                    .arg(pSignal->m_dOffset);

        // The text starts with a character of its own, which shows that translate() appends to it
        // on success and leaves it alone on failure.
        QString strText = QStringLiteral("x");
        // Index of the first payload byte, behind four id bytes and the length byte. The signal
        // must leave it there, whether it succeeds or fails, because the signals of a message all
        // count their start bits from the same payload.
        int iPos = 5;
        const bool bOk = pSignal->translate(aFrame, strText, iPos);
        QCOMPARE(iPos, 5);
        if (bShort) {
            QVERIFY2(!bOk, qPrintable(strCase));
            QCOMPARE(strText, QStringLiteral("x"));
            continue;
        }
        QVERIFY2(bOk, qPrintable(strCase));
        // The text: the raw bits as value bytes, least significant first, in lower-case hex.
        const quint64 uRaw = sliceBits(aPayload, bMotorola, iStart, iLength);
        // The bit length is rounded up to whole bytes: 12 bits take two, so the raw value 0xcda
        // becomes da 0c.
        QByteArray aValueBytes;
        for (int i = 0; i < (iLength + 7) / 8; ++i)
            aValueBytes.append(char(uRaw >> (8 * i)));
        QVERIFY2(strText == QStringLiteral("xs=") + QString::fromLatin1(aValueBytes.toHex()),
                 qPrintable(strCase + QStringLiteral(": ") + strText));

        // The physical value, apart from the translation.
        qint64 iRaw = 0;
        QVERIFY(pSignal->readRaw(aFrame, iRaw));
        QString strValue;
        pSignal->appendValueText(strValue, iRaw);
        // The top bit of the field is its sign. For 8 bits and raw 0xff bit 7 is set, and the
        // magnitude below is 256 - 255 = 1. For 64 bits, 1 << 64 would be undefined, so 0 takes
        // its place and the unsigned subtraction wraps to the right magnitude.
        const bool bNegative = pSignal->m_bSigned && (uRaw >> (iLength - 1)) & 1u;
        // Two's complement of the field, without relying on shifts of signed values.
        const quint64 uMagnitude = bNegative ? ((iLength == 64 ? 0 : (quint64(1) << iLength)) - uRaw) : uRaw;
        // Unscaled values are compared as exact text, because a double cannot hold every integer
        // beyond 2^53. Cases that draw factor 1 and offset 0 take this path as well.
        if (pSignal->m_dFactor == 1.0 && pSignal->m_dOffset == 0.0) {
            const QString strExpected = bNegative ? QStringLiteral("-") + QString::number(uMagnitude)
                                                  : QString::number(uRaw);
            QVERIFY2(strValue == strExpected, qPrintable(strCase + QStringLiteral(": ") + strValue +
                                                          QStringLiteral(" != ") + strExpected));
        } else {
            const double dRaw = bNegative ? -double(uMagnitude) : double(uRaw);
            const double dExpected = dRaw * pSignal->m_dFactor + pSignal->m_dOffset;
            bool bNumber = false;
            const double dValue = strValue.toDouble(&bNumber);
            QVERIFY2(bNumber, qPrintable(strCase + QStringLiteral(": ") + strValue));
            // The allowed error is relative, so it suits values of any size: a text rounded to six
            // digits would fail. When the expected value is 0, as for raw 80 with factor 0.5 and
            // offset -40, the tiny constant alone is left and the value has to be practically 0.
            QVERIFY2(std::fabs(dValue - dExpected) <= 1e-12 * std::fabs(dExpected) + 1e-300,
                     qPrintable(strCase + QStringLiteral(": ") + strValue + QStringLiteral(" != ") +
                                QString::number(dExpected, 'g', 17)));
        }
    }
}

void TestTranslatorCan::layoutEdges_data()
{
    QTest::addColumn<bool>("bMotorola");
    QTest::addColumn<int>("iStart");
    QTest::addColumn<int>("iLength");
    QTest::addColumn<bool>("bSigned");
    QTest::addColumn<QByteArray>("aPayload");
    QTest::addColumn<QString>("strText");  // empty: RX fails
    QTest::addColumn<QString>("strValue"); // the physical value
    QTest::newRow("last byte of 8") << false << 56 << 8 << false << fromHex("00000000000000fe") << "s=fe" << "254";
    // Bits 57 to 64 are needed, but eight bytes end at bit 63.
    QTest::newRow("one bit past the payload") << false << 57 << 8 << false << fromHex("00000000000000fe") << ""
                                              << "";
    // The raw value is 0xcda, 3290 in decimal; the text lists its bytes with the lowest first, da
    // 0c.
    QTest::newRow("start 4 length 12 crosses a byte") << false << 4 << 12 << false << fromHex("abcd") << "s=da0c"
                                                      << "3290";
    // The payload is read as 0x1234 = 4660, while the text turns the bytes round to 3412, since
    // value bytes are shown least significant first for both byte orders.
    QTest::newRow("Motorola 16 bits from bit 7") << true << 7 << 16 << false << fromHex("1234") << "s=3412"
                                                 << "4660";
    QTest::newRow("Motorola 12 bits from bit 3") << true << 3 << 12 << false << fromHex("0abc") << "s=bc0a"
                                                 << "2748";
    QTest::newRow("Motorola runs past the payload") << true << 7 << 16 << false << fromHex("12") << "" << "";
    QTest::newRow("signed Intel byte") << false << 8 << 8 << true << fromHex("00ff") << "s=ff" << "-1";
    // Just the sign bit is set, which is the smallest 64-bit number. Its magnitude does not fit a
    // qint64, so plain negation would overflow.
    QTest::newRow("signed Motorola 64 bits") << true << 7 << 64 << true << fromHex("8000000000000000")
                                             << "s=0000000000000080" << "-9223372036854775808";
    // The raw value travels in a qint64, which cannot hold this number. The signal's sign setting
    // has to decide how those bits are printed, or the result would be -1.
    QTest::newRow("unsigned 64 bits") << false << 0 << 64 << false << fromHex("ffffffffffffffff")
                                      << "s=ffffffffffffffff" << "18446744073709551615";
    // Bit 63 is the highest bit of the last byte, hence 80.
    QTest::newRow("single bit") << false << 63 << 1 << false << fromHex("0000000000000080") << "s=01" << "1";
    QTest::newRow("empty payload") << false << 0 << 1 << false << QByteArray() << "" << "";
}

void TestTranslatorCan::layoutEdges()
{
    QFETCH(bool, bMotorola);
    QFETCH(int, iStart);
    QFETCH(int, iLength);
    QFETCH(bool, bSigned);
    QFETCH(QByteArray, aPayload);
    QFETCH(QString, strText);
    QFETCH(QString, strValue);
    Translator translator(Translator::MODE_CAN);
    auto *pSignal = new TranslatorSignalCan(&translator, QStringLiteral("s"), bMotorola, iStart, iLength);
    pSignal->m_bSigned = bSigned;
    QString strOut;
    int iPos = 5;
    const QByteArray aFrame = canFrame(1, aPayload);
    // An empty expected text stands for failure, so the row also fixes the return value. No row
    // can expect success with an empty text.
    QCOMPARE(pSignal->translate(aFrame, strOut, iPos), !strText.isEmpty());
    QCOMPARE(strOut, strText);
    QCOMPARE(iPos, 5);
    qint64 iRaw = 0;
    QCOMPARE(pSignal->readRaw(aFrame, iRaw), !strValue.isEmpty());
    QString strPhysical;
    // After a failed read iRaw has no meaning, so no value text is made and the empty expectation
    // holds.
    if (!strValue.isEmpty())
        pSignal->appendValueText(strPhysical, iRaw);
    QCOMPARE(strPhysical, strValue);
    // Decode only: no bytes to send, no value for scripts, no clone.
    QCOMPARE(pSignal->translate(), 0);
    QCOMPARE(pSignal->getValue().toInt(), 0);
    QVERIFY(!pSignal->clone());
    QVERIFY(!pSignal->isValid());
}

void TestTranslatorCan::databaseLines_data()
{
    QTest::addColumn<QByteArray>("aDatabase");
    QTest::addColumn<bool>("bResult");
    QTest::addColumn<QString>("strDump");
    // The common end of a signal line: factor, offset, range, unit and receiver. Rows that use it
    // vary just the part before it.
    const QByteArray aSignal = " (1,0) [0|0] \"\" X\n";
    QTest::newRow("message and signal")
        << QByteArray("BO_ 100 Engine: 8 ECU\n SG_ Speed : 0|16@1+ (0.1,0) [0|6553] \"km/h\" Dash\n\n") << true
        << "100 Engine(64): Speed 0|16@1+ [0|6553]";
    QTest::newRow("signed Intel and Motorola")
        << QByteArray("BO_ 1 M: 8 X\n SG_ A : 0|8@1-" + aSignal + " SG_ B : 15|12@0-" + aSignal) << true
        << "1 M(01): A 0|8@1- [0|0] B 15|12@0- [0|0]";
    // The number behind m is decimal, so m10 gives 10. C carries both roles, switching others and
    // being switched itself; dump() writes M before m3 whatever the order in the file.
    QTest::newRow("multiplexer indicators, values decimal")
        << QByteArray("BO_ 1 M: 8 X\n SG_ Sw M : 0|8@1+" + aSignal + " SG_ A m2 : 8|8@1+" + aSignal +
                      " SG_ B m10 : 8|8@1+" + aSignal + " SG_ C m3M : 16|8@1+" + aSignal)
        << true << "1 M(01): Sw 0|8@1+ [0|0] M A 8|8@1+ [0|0] m2 B 8|8@1+ [0|0] m10 C 16|8@1+ [0|0] M m3";
    // One fractional limit is enough to turn both into 0, while whole limits such as -5 and 300
    // are kept.
    QTest::newRow("fractional range gives zeros")
        << QByteArray("BO_ 1 M: 8 X\n SG_ A : 0|8@1+ (1,0) [-1.5|2.5] \"\" X\n SG_ B : 8|8@1+ (1,0) [-5|300] \"\" X\n")
        << true << "1 M(01): A 0|8@1+ [0|0] B 8|8@1+ [-5|300]";
    // Early stands before the first BO_ line, and Late follows the blank line that ends the block.
    // Ignoring them is no error, so the result stays true.
    QTest::newRow("signals outside a block ignored")
        << QByteArray(" SG_ Early : 0|8@1+" + aSignal + "BO_ 1 M: 8 X\n SG_ A : 0|8@1+" + aSignal + "\n SG_ Late : 0|8@1+" +
                      aSignal)
        << true << "1 M(01): A 0|8@1+ [0|0]";
    QTest::newRow("message right after a block starts its own")
        << QByteArray("BO_ 1 First: 8 X\n SG_ A : 0|8@1+" + aSignal + "BO_ 2 Second: 8 X\n SG_ B : 0|8@1+" + aSignal)
        << true << "1 First(01): A 0|8@1+ [0|0]; 2 Second(02): B 0|8@1+ [0|0]";
    // The signal under the unusable message is dropped with it instead of joining another one. The
    // result is false, yet reading goes on and the second message is there.
    QTest::newRow("unusable id, later message loaded")
        << QByteArray("BO_ x1 Bad: 8 X\n SG_ A : 0|8@1+" + aSignal + "\nBO_ 2 Good: 8 X\n SG_ B : 0|8@1+" + aSignal)
        << false << "2 Good(02): B 0|8@1+ [0|0]";
    QTest::newRow("message line too short") << QByteArray("BO_ 5\nBO_ 6 Ok: 0 X\n") << false << "6 Ok(06):";
    // 4294967296 is 2^32, one more than the largest 32-bit id.
    QTest::newRow("id beyond 32 bits") << QByteArray("BO_ 4294967296 Big: 8 X\n") << false << "";
    QTest::newRow("signal without a name")
        << QByteArray("BO_ 1 M: 8 X\n SG_  : 0|8@1+" + aSignal + " SG_ B : 8|8@1+" + aSignal) << false
        << "1 M(01): B 8|8@1+ [0|0]";
    // 2147484672 is 0x80000400. Bit 31 marks the extended id and stays part of the number and of
    // the id text.
    QTest::newRow("extended id, bit 31 in the file")
        << QByteArray("BO_ 2147484672 Ext: 8 X\n SG_ A : 0|8@1+" + aSignal) << true
        << "2147484672 Ext(80000400): A 0|8@1+ [0|0]";
    // SG_ and BO_ also occur inside attribute lines here. Neither may be taken for a signal or a
    // message, as the keyword at the start of the line decides.
    QTest::newRow("message without signals, empty BS_, attribute lines")
        << QByteArray("BS_:\n\nBU_: X\nBA_DEF_ SG_  \"GenSigStartValue\" INT 0 100;\n"
                      "BO_ 7 Empty: 0 X\n\nBA_ \"GenMsgCycleTime\" BO_ 7 10;\n")
        << true << "7 Empty(07):";
    QTest::newRow("signal without receivers, unit or range")
        << QByteArray("BO_ 1 M: 8 X\n SG_ A : 0|8@1+ (1,0) [0|255] \"\"\n SG_ B : 8|8@1+ (2,1)\n") << true
        << "1 M(01): A 0|8@1+ [0|255] B 8|8@1+ [0|0]";
    QTest::newRow("blanks around the colon and tabs")
        << QByteArray("BO_ 9 Tabs : 8 X\n\tSG_ A:0|8@1+ (1,0) [0|0] \"\" X\n") << true << "9 Tabs(09): A 0|8@1+ [0|0]";
    QTest::newRow("empty file") << QByteArray() << true << "";
}

void TestTranslatorCan::databaseLines()
{
    QFETCH(QByteArray, aDatabase);
    QFETCH(bool, bResult);
    QFETCH(QString, strDump);
    const QString strFile = writeTextFile(m_dir, QStringLiteral("lines.dbc"), aDatabase);
    Translator translator;
    QCOMPARE(translator.openCanDbcFile(strFile), bResult);
    // The mode is CAN in the rows with a false result too, so a database with bad lines still sets
    // the kind of the translator.
    QCOMPARE(translator.getMode(), Translator::MODE_CAN);
    // A row whose message has an id outside this list would not show up in the dump; extend the
    // list along with the rows.
    QCOMPARE(dump(translator, {1, 2, 5, 6, 7, 9, 100, 2147484672u}), strDump);
}

void TestTranslatorCan::refusedLayoutsAreNamed()
{
    // In order: negative start, no bits, more than 64 bits, first bit past the 512 of a 64-byte
    // payload, second bit past them, a Motorola signal that starts at position 511 and runs on, a
    // start too large for an int, a length that is no number, and a byte order other than 0 or 1.
    const QStringList lBitFields{"-1|8@1+", "0|0@1+", "0|65@1+",  "512|1@1+", "511|2@1+",
                                 "504|16@0+", "99999999999|8@1+", "5|x@1+", "0|8@2+"};
    QByteArray aDatabase = "BO_ 1 M: 64 X\n";
    for (int i = 0; i < lBitFields.size(); ++i)
        aDatabase += QStringLiteral(" SG_ Bad%1 : %2 (1,0) [0|0] \"\" X\n").arg(i).arg(lBitFields.at(i)).toLatin1();
    // The counterparts that just fit: bits 504 to 511 are the last byte of the payload, and 7|64@0
    // covers bytes 0 to 7 completely.
    aDatabase += " SG_ Good : 504|8@1+ (1,0) [0|0] \"\" X\n SG_ GoodToo : 7|64@0+ (1,0) [0|0] \"\" X\n";
    const QString strFile = writeTextFile(m_dir, QStringLiteral("refused.dbc"), aDatabase);
    // Declared before the translator and so destroyed after it, which keeps the owner's address
    // valid for the translator's whole life.
    RecordingOwner owner;
    Translator translator;
    translator.setOwner(&owner);
    QVERIFY(!translator.openCanDbcFile(strFile));
    QCOMPARE(dump(translator, {1}), QStringLiteral("1 M(01): Good 504|8@1+ [0|0] GoodToo 7|64@0+ [0|0]"));
    for (int i = 0; i < lBitFields.size(); ++i) {
        // The colon ends the number, so a signal Bad1 would not also match Bad10 if the list grew.
        const QString strName = QStringLiteral("Signal Bad%1: ").arg(i);
        QVERIFY2(owner.m_lTraces.filter(strName).size() == 1, qPrintable(strName));
    }
}

void TestTranslatorCan::practicalDatabase_data()
{
    QTest::addColumn<bool>("bCrLf");
    QTest::newRow("LF") << false;
    QTest::newRow("CR LF") << true;
}

void TestTranslatorCan::practicalDatabase()
{
    QFETCH(bool, bCrLf);
    QFile source(QStringLiteral(NORVEX_TEST_DATA "/practical.dbc"));
    QVERIFY(source.open(QIODevice::ReadOnly));
    // Line ends are first brought to LF, whatever the file on disk has. Otherwise the replacement
    // for the CR LF row could turn an existing CR LF into CR CR LF.
    QByteArray aDatabase = source.readAll().replace("\r\n", "\n");
    if (bCrLf)
        aDatabase.replace("\n", "\r\n");
    const QString strFile = writeTextFile(m_dir, QStringLiteral("practical.dbc"), aDatabase);
    RecordingOwner owner;
    Translator translator;
    translator.setOwner(&owner);
    QVERIFY(translator.openCanDbcFile(strFile));

    // Comments with line breaks and escaped quotes belong to their objects; the message
    // line inside a comment is no message.
    TranslatorMessage *pEngine = translator.getMessageByNumericId(100);
    QVERIFY(pEngine);
    // Both rows expect a plain line feed, so the reader has to drop the CR inside a comment that
    // spans lines.
    QCOMPARE(pEngine->getComment(), QStringLiteral("Engine values,\nsent every 10 ms"));
    auto *pSpeed = qobject_cast<TranslatorSignalCan *>(pEngine->getSignal(QStringLiteral("EngineSpeed")));
    QVERIFY(pSpeed);
    QVERIFY(pSpeed->m_strComment.startsWith(QStringLiteral("Crank speed; \"quoted\" words\nBO_ 999 Fake")));
    QVERIFY(!translator.getMessageByNumericId(999));
    QCOMPARE(qobject_cast<TranslatorSignalCan *>(pEngine->getSignal(QStringLiteral("Torque")))->m_strUnit,
             QStringLiteral("N m"));
    // 3221225472 is 0xC0000000, beyond a signed 32-bit number, so the id has to be handled
    // unsigned throughout.
    QVERIFY(translator.getMessageByNumericId(3221225472u));
    // It says what it skipped.
    const QStringList lSkipped = owner.m_lTraces.filter(QStringLiteral("Translator::openCanDbcFile: skipped lines: "));
    // One trace sums up the skipped lines, with a count for each keyword, instead of one trace a
    // line.
    QCOMPARE(lSkipped.size(), 1);
    for (const char *pszSkipped : {"BA_DEF_ (2)", "BA_DEF_DEF_ (2)", "BA_ (1)", "BS_: (1)", "VAL_TABLE_ (1)",
                                   "SIG_VALTYPE_ (1)", "BO_TX_BU_ (1)", "VERSION (1)"})
        QVERIFY2(lSkipped.at(0).contains(QLatin1String(pszSkipped)), pszSkipped);

    struct Case
    {
        quint32 uId;
        const char *pszPayload;
        const char *pszText; // null: not translated
    };
    // Bit 31 of the frame's id marks a 29-bit id: 0x80000064 has the value of message 100 but does
    // not match it, and 0x98fef1fe matches where 0x18fef1fe does not. The Muxed rows expect each
    // page in the text whatever the selector holds. Heartbeat has no signals, so its name alone is
    // a full translation.
    const Case aCases[] = {
        {100, "401f5af9c0030000", "EngineData,EngineSpeed=401f,CoolantTemp=5a,Torque=9c0f,Gear=03"},
        {100, "0000c4000f000000", "EngineData,EngineSpeed=0000,CoolantTemp=c4,Torque=0000,Gear=00"},
        // A 29-bit id of the value of a standard id of the database is another message.
        {0x80000064u, "0000000000010000", nullptr},
        {0x98fef1feu, "a07f", "ExtendedStatus,Counter=0a,NoReceivers=7f"},
        {0x18fef1feu, "a07f", nullptr},
        {200, "0085ff", "Muxed,Selector=00,PageA=85ff,PageB=85ff,PageTen=85"},
        {200, "0185ff", "Muxed,Selector=01,PageA=85ff,PageB=85ff,PageTen=85"},
        {200, "0a85ff", "Muxed,Selector=0a,PageA=85ff,PageB=85ff,PageTen=85"},
        {200, "1085ff", "Muxed,Selector=10,PageA=85ff,PageB=85ff,PageTen=85"},
        {300, "", "Heartbeat"},
        // No payload for a message with signals: no translation.
        {100, "", nullptr},
        // Too short for the torque: no translation.
        {100, "401f5af9", nullptr},
        {101, "00", nullptr},
    };
    for (const Case &c : aCases) {
        const QByteArray aFrame = canFrame(c.uId, QByteArray::fromHex(c.pszPayload));
        QString strText;
        int iPosition = 0;
        const int iResult = translator.translate(aFrame, strText, iPosition);
        if (!c.pszText) {
            // A failed translation must leave no partial text, even when the first signals would
            // still have fitted, as with the four-byte payload of message 100.
            QCOMPARE(iResult, 0);
            QVERIFY(strText.isEmpty());
            continue;
        }
        QCOMPARE(strText, QLatin1String(c.pszText));
        // The whole frame is read.
        QCOMPARE(iResult, int(aFrame.size()));
        QCOMPARE(iPosition, int(aFrame.size()));
    }

    // Factor, offset, sign and value descriptions of the database give the physical values.
    const QByteArray aFrame = canFrame(100, fromHex("401f5af9c0030000"));
    // The same payload as in the first case, now as physical values: raw 0x1f40 = 8000 gives 2000,
    // raw 0x5a = 90 gives 50, and the 12-bit raw 0xf9c is 3996 - 4096 = -100 and gives -50. Gear 3
    // is shown by its description.
    QStringList lPhysical;
    for (TranslatorSignal *pSignal : pEngine->getSignals()) {
        auto *pCan = qobject_cast<TranslatorSignalCan *>(pSignal);
        qint64 iRaw = 0;
        QVERIFY(pCan->readRaw(aFrame, iRaw));
        QString strValue;
        pCan->appendValueText(strValue, iRaw);
        lPhysical.append(pCan->getName() + QLatin1Char('=') + strValue);
    }
    QCOMPARE(lPhysical.join(QLatin1Char(',')), QStringLiteral("EngineSpeed=2000,CoolantTemp=50,Torque=-50,Gear=Drive"));
}

void TestTranslatorCan::kindOfTranslator()
{
    Translator script(Translator::MODE_SCRIPT);
    QVERIFY(!script.openCanDbcFile(QStringLiteral(NORVEX_TEST_DATA "/practical.dbc")));
    // The refusal leaves the script translator's kind as it was.
    QCOMPARE(script.getMode(), Translator::MODE_SCRIPT);
    Translator fresh;
    QVERIFY(!fresh.openCanDbcFile(m_dir.filePath(QStringLiteral("missing.dbc"))));
    // A file that cannot be opened still fixes the kind, so a fresh translator is a CAN translator
    // after the failed attempt.
    QCOMPARE(fresh.getMode(), Translator::MODE_CAN);
    QVERIFY(!fresh.openCanDbcFile(QString()));
    // A CAN translator leaves a script's frames alone, also one it reads as CAN.
    QVERIFY(fresh.openCanDbcFile(QStringLiteral(NORVEX_TEST_DATA "/practical.dbc")));
    const QByteArray aFrame = canFrame(100, QByteArray(8, '\0'));
    QString strText;
    int iPosition = 0;
    QVERIFY(fresh.translate(aFrame, strText, iPosition) > 0);
    // The one-argument overload for text gives an empty result for the frame the byte overload has
    // just translated.
    QCOMPARE(fresh.translate(QString::fromLatin1(aFrame)), QString());
}

void TestTranslatorCan::identifierKinds_data()
{
    // Frames carry bit 31 for a 29-bit id. 0x18fef1fe exceeds 0x7ff, the largest standard id, so
    // it can only be an extended one, even though the file stores it without that bit.
    QTest::addColumn<quint32>("uId");
    QTest::addColumn<QString>("strText");

    // Std 0x100 standard; Ext 0x101 extended, stored with bit 31; Bare 0x18fef1fe
    // extended, stored without it.
    QTest::newRow("standard id") << 0x100u << "Std,A=01";
    QTest::newRow("29-bit id of a standard id's value") << 0x80000100u << "";
    QTest::newRow("29-bit id stored with bit 31") << 0x80000101u << "Ext,A=01";
    QTest::newRow("standard id of an extended one's value") << 0x101u << "";
    QTest::newRow("29-bit id stored without bit 31") << 0x98fef1feu << "Bare,A=01";
    QTest::newRow("29-bit id of none") << 0x80000102u << "";
}

void TestTranslatorCan::identifierKinds()
{
    QFETCH(quint32, uId);
    QFETCH(QString, strText);

    // The decimal ids are 256 = 0x100, 2147483905 = 0x80000101 and 419361278 = 0x18fef1fe.
    const QString strFile = writeTextFile(m_dir, QStringLiteral("kinds.dbc"),
                                          "BO_ 256 Std: 1 Ecu\n SG_ A : 0|8@1+ (1,0) [0|255] \"\" Dash\n\n"
                                          "BO_ 2147483905 Ext: 1 Ecu\n SG_ A : 0|8@1+ (1,0) [0|255] \"\" Dash\n\n"
                                          "BO_ 419361278 Bare: 1 Ecu\n SG_ A : 0|8@1+ (1,0) [0|255] \"\" Dash\n");
    Translator translator;
    QVERIFY(translator.openCanDbcFile(strFile));
    QString strTranslated;
    int iPosition = 0;
    const int iResult = translator.translate(canFrame(uId, fromHex("01")), strTranslated, iPosition);
    QCOMPARE(strTranslated, strText);
    // A translated frame is consumed whole: four id bytes, the length byte and one data byte make
    // 6.
    QCOMPARE(iResult, strText.isEmpty() ? 0 : 6);
}

// These tests need no window, so a core application is enough. The moc include below is required
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestTranslatorCan)
#include "tst_translatorcan.moc"
