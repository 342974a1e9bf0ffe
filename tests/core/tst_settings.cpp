/*
 * Checks the helper functions for INI files, the checked value readers and the Settings class
 * against real files in temporary folders. Most tests come as a pair: a _data method fills a
 * table, and Qt Test runs the method of the same name once for each row, which fetches the columns
 * by name. Input files are made by writeIni, which goes through Settings itself, or by writeBytes
 * where the exact bytes matter. TraceCapture shows what was reported during a call. Tests that
 * compare the bytes on disk first let the Settings object go out of scope or sync it, since its
 * changes reach the file only then.
 */
#include "core/settings.h"
#include "core/settingsstore.h"

#include "common/testfiles.h"
#include "common/tracecapture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {

// Writes an INI file from "group/key=value" lines and returns its path.
QString writeIni(const QTemporaryDir &dir, const QString &strName, const QStringList &lEntries)
{
    // The Settings object writes the file when it is destroyed at the end of this function, so the
    // caller gets the path of a finished file. Entries are added to whatever a file of that name
    // already holds, which is why callers with different content use different names.
    const QString strPath = dir.filePath(strName);
    Settings settings(strPath, QSettings::IniFormat);
    for (const QString &strEntry : lEntries) {
        // Splits at the first '=', so a value may hold further ones: "G/a=1" gives the key "G/a"
        // and the value "1". The part before the last slash becomes the INI group. The value is
        // stored as text.
        const qsizetype iEq = strEntry.indexOf(QLatin1Char('='));
        settings.setValue(strEntry.left(iEq), strEntry.mid(iEq + 1));
    }
    return strPath;
}

// A file "p.nvp" of exactly these bytes; returns its path.
QString writeBytes(const QTemporaryDir &dir, const QByteArray &baContent)
{
    // The name is fixed, so a second call for the same folder replaces the content of the first.
    // The file is closed by its destructor before the path reaches the caller.
    const QString strPath = dir.filePath(QStringLiteral("p.nvp"));
    QFile file(strPath);
    if (file.open(QIODevice::WriteOnly))
        file.write(baContent);
    return strPath;
}

} // namespace

// Qt Test runs the private slots as tests. The one temporary folder lives as long as this object
// and is shared by the tests that use m_dir, so a file written by one test is still there in the
// next; tests that need an empty folder make their own.
class TestSettings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void nextUnusedGroup_data();
    void nextUnusedGroup();
    void nextUnusedKey_data();
    void nextUnusedKey();
    void nextUnusedFileName();
    void groupEntries();
    void prefixSelection_data();
    void prefixSelection();
    void removeKeysWithPrefix();
    void valuesOfKey();
    void joinCapturedTexts_data();
    void joinCapturedTexts();
    void stripTrailingDigits_data();
    void stripTrailingDigits();
    void numbersAreChecked_data();
    void numbersAreChecked();
    void textsWithCommasReadWhole_data();
    void textsWithCommasReadWhole();
    void onlyChangesAreWritten_data();
    void onlyChangesAreWritten();
    void readOnlyFileIsNeverWritten();
    void settingsOnOneFile_data();
    void settingsOnOneFile();

private:
    QTemporaryDir m_dir;
};

void TestSettings::nextUnusedGroup_data()
{
    // The expected name takes the lowest free number counted from 1, whatever the order of the
    // groups: X1, X2 and X4 leave X3. Only the exact spelling occupies a number, so "x1" and "X01"
    // leave X1 free.
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("expected");
    QTest::newRow("gap is filled") << QStringList{"X1/a=1", "X2/a=1", "X4/a=1"} << "X3";
    QTest::newRow("empty file") << QStringList{} << "X1";
    QTest::newRow("other letter case does not count") << QStringList{"x1/a=1"} << "X1";
    QTest::newRow("padded numbers do not count") << QStringList{"X01/a=1", "X1/a=1"} << "X2";
    QTest::newRow("unsorted groups") << QStringList{"X2/a=1", "X3/a=1", "X1/a=1"} << "X4";
}

void TestSettings::nextUnusedGroup()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, expected);
    // Named after the row, so that the groups of an earlier row cannot occupy numbers in this one.
    const QString strFile = writeIni(m_dir, QString::fromLatin1(QTest::currentDataTag()) + ".ini", entries);
    QCOMPARE(getNextUnusedGroup(strFile, QStringLiteral("X")), expected);
    // A file that does not exist counts as one without groups and gives the first name.
    QCOMPARE(getNextUnusedGroup(m_dir.filePath(QStringLiteral("missing.ini")), QStringLiteral("X")),
             QStringLiteral("X1"));
}

void TestSettings::nextUnusedKey_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("expected");
    QTest::newRow("direct keys count") << QStringList{"G/K1=a", "G/K2=b"} << "K3";
    // Only keys directly in the group occupy a number: "Sub/K1" leaves K1 free in G, and so does
    // K1 in the group H.
    QTest::newRow("keys of subgroups do not count") << QStringList{"G/Sub/K1=a"} << "K1";
    QTest::newRow("keys of other groups do not count") << QStringList{"H/K1=a", "G/K2=a"} << "K1";
}

void TestSettings::nextUnusedKey()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, expected);
    const QString strFile = writeIni(m_dir, QString::fromLatin1(QTest::currentDataTag()) + ".ini", entries);
    // Made after the file is written and right before the call, which must trace both the file it
    // was given and the name it found.
    TraceCapture trace;
    QCOMPARE(getNextUnusedKey(strFile, QStringLiteral("G"), QStringLiteral("K")), expected);
    QVERIFY(trace.contains(QStringLiteral("getNextUnusedKey: strSettingsFile=")));
    QVERIFY(trace.contains(QStringLiteral("getNextUnusedKey: ") + expected));
}

void TestSettings::nextUnusedFileName()
{
    const QString strBase = m_dir.filePath(QStringLiteral("log"));
    // The last argument is the number the search starts from. With no file there, 0 gives
    // "log0.txt"; once that exists, 0 gives "log1.txt", while a start at 5 gives "log5.txt"
    // although 1 is free. The closing check shows that the function only names a file and does not
    // make it.
    QCOMPARE(getNextUnusedFileName(strBase, QStringLiteral(".txt"), 0), strBase + "0.txt");
    QFile f0(strBase + "0.txt");
    QVERIFY(f0.open(QIODevice::WriteOnly));
    f0.close();
    QCOMPARE(getNextUnusedFileName(strBase, QStringLiteral(".txt"), 0), strBase + "1.txt");
    QCOMPARE(getNextUnusedFileName(strBase, QStringLiteral(".txt"), 5), strBase + "5.txt");
    QVERIFY(!QFile::exists(strBase + "1.txt"));
}

void TestSettings::groupEntries()
{
    const QString strFile = writeIni(m_dir, "entries.ini", {"G/a=1", "G/b=two", "G/Sub/c=3", "H/d=4"});
    QStringList lEntries = getGroupEntries(strFile, QStringLiteral("G"));
    // The order of the entries is not part of what is tested. Sorted by character code, the
    // capital of "Sub/c=3" comes before "a=1". Keys of subgroups are listed with their path below
    // G, and H stays out.
    lEntries.sort();
    QCOMPARE(lEntries, (QStringList{"Sub/c=3", "a=1", "b=two"}));
    QVERIFY(getGroupEntries(m_dir.filePath("missing.ini"), QStringLiteral("G")).isEmpty());
}

void TestSettings::prefixSelection_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("plain word") << "Expression" << QStringList{"Expression1", "Expression12", "ExpressionFont"};
    // The prefix is used as a regular expression, so the dot matches the x of "AxB1". It must
    // match at the start of a name: "MyExpression1" holds the word and is still not selected.
    QTest::newRow("prefix is a pattern") << "A.B" << QStringList{"AxB1"};
    QTest::newRow("invalid pattern selects nothing") << "Expr(" << QStringList{};
    QTest::newRow("case-sensitive") << "expression" << QStringList{};
}

void TestSettings::prefixSelection()
{
    QFETCH(QString, prefix);
    QFETCH(QStringList, expected);
    // The same names stand once as keys of G and once as groups, so one expected list serves both
    // functions.
    const QString strFile = writeIni(m_dir, "prefix.ini",
                                     {"G/Expression1=a", "G/Expression12=b", "G/ExpressionFont=c", "G/MyExpression1=d",
                                      "G/AxB1=e", "Expression1/k=1", "Expression12/k=1", "ExpressionFont/k=1",
                                      "MyExpression1/k=1", "AxB1/k=1"});
    QStringList lKeys = getKeysWithPrefix(strFile, QStringLiteral("G"), prefix);
    QStringList lGroups = getGroupsWithPrefix(strFile, prefix);
    lKeys.sort();
    lGroups.sort();
    QCOMPARE(lKeys, expected);
    QCOMPARE(lGroups, expected);
}

void TestSettings::removeKeysWithPrefix()
{
    // H holds a key with the same prefix to show that the removal stays within the group it is
    // given. The leading "::" of the calls below is needed because this test method has the name
    // of the function and would hide it.
    const QString strFile = writeIni(m_dir, "remove.ini", {"G/Expression1=a", "G/Expression2=b", "G/Font1=c",
                                                            "H/Expression1=z"});
    ::removeKeysWithPrefix(strFile, QStringLiteral("G"), QStringLiteral("Expression"));
    QCOMPARE(getGroupEntries(strFile, QStringLiteral("G")), QStringList{"Font1=c"});
    QCOMPARE(getGroupEntries(strFile, QStringLiteral("H")), QStringList{"Expression1=z"});
    ::removeKeysWithPrefix(strFile, QStringLiteral("G"), QStringLiteral("Font("));
    QCOMPARE(getGroupEntries(strFile, QStringLiteral("G")), QStringList{"Font1=c"});
}

void TestSettings::valuesOfKey()
{
    const QString strFile = writeIni(m_dir, "values.ini", {"A/K=1", "B/Other=2", "C/K=3"});
    // The result has one value for each group asked for, in the order given, so that the index in
    // one list fits the other: B has no K and gives a null value at index 1. A missing file gives
    // as many null values as there are groups.
    const QList<QVariant> lValues = getValuesOfKey(strFile, {"A", "B", "C"}, QStringLiteral("K"));
    QCOMPARE(lValues.size(), 3);
    QCOMPARE(lValues.at(0).toString(), QStringLiteral("1"));
    QVERIFY(lValues.at(1).isNull());
    QCOMPARE(lValues.at(2).toString(), QStringLiteral("3"));
    const QList<QVariant> lMissing = getValuesOfKey(m_dir.filePath("missing.ini"), {"A", "B"}, QStringLiteral("K"));
    QCOMPARE(lMissing.size(), 2);
    QVERIFY(lMissing.at(0).isNull() && lMissing.at(1).isNull());
}

void TestSettings::joinCapturedTexts_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("expected");
    QTest::newRow("two groups joined") << "(\\d+)-(\\d+)" << "10-20" << "1020";
    QTest::newRow("no groups gives the whole match") << "\\d+" << "ab12" << "12";
    // The expression has a group, but it took no part in the match; the result is then the whole
    // match, as for an expression without groups. In the next row the outer groups did take part,
    // and the missing one adds nothing between "x" and "z".
    QTest::newRow("optional group not taking part") << "(a)?b" << "b" << "b";
    QTest::newRow("middle group not taking part") << "(x)(y)?(z)" << "xz" << "xz";
    QTest::newRow("no match") << "\\d+" << "abc" << "";
    QTest::newRow("invalid expression") << "(" << "abc" << "";
}

void TestSettings::joinCapturedTexts()
{
    QFETCH(QString, pattern);
    QFETCH(QString, subject);
    QFETCH(QString, expected);
    QCOMPARE(::joinCapturedTexts(createRegExp(pattern), subject), expected);
    // createRegExp takes a pattern or a finished expression, and passing its own result through it
    // again must not change what matches.
    QCOMPARE(::joinCapturedTexts(createRegExp(createRegExp(pattern)), subject), expected);
    QCOMPARE(createRegExp(pattern).patternOptions(), QRegularExpression::NoPatternOption);
}

void TestSettings::stripTrailingDigits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("name with number") << "ComObject12" << "ComObject";
    QTest::newRow("only digits") << "12" << "";
    QTest::newRow("digit inside") << "A1B" << "A1B";
    // U+0663 is a digit to Unicode, so a check with QChar::isDigit would strip it; only 0 to 9 may
    // go.
    QTest::newRow("non-ASCII digits stay") << QStringLiteral("A\u0663") << QStringLiteral("A\u0663");
}

void TestSettings::stripTrailingDigits()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(::stripTrailingDigits(text), expected);
}

void TestSettings::numbersAreChecked_data()
{
    QTest::addColumn<QString>("text"); // "<missing>": no such key
    QTest::addColumn<bool>("real");
    // The limits and results are doubles so that one table serves both readers. The whole numbers
    // used as limits and results are far below 2^53 and so are held exactly.
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("fallback");
    QTest::addColumn<bool>("failsOpen"); // an error for the caller instead of a trace
    QTest::addColumn<double>("expected");
    QTest::addColumn<QString>("report"); // the report or the error, "" for none

    QTest::newRow("port in range") << "8080" << false << 0.0 << 65535.0 << 0.0 << false << 8080.0 << "";
    QTest::newRow("blanks around the number") << " 42 " << false << 0.0 << 65535.0 << 0.0 << false << 42.0 << "";
    QTest::newRow("missing key: the default, silently")
        << "<missing>" << false << 0.0 << 65535.0 << 7.0 << false << 7.0 << "";
    QTest::newRow("empty value: the default, silently") << "" << false << 0.0 << 65535.0 << 7.0 << false << 7.0 << "";
    // 4295014419 is 2^32 + 47123. Cut to 32 or 16 bits it would become 47123, a valid port, so the
    // range has to be checked on the full number.
    QTest::newRow("beyond 16 bits is not wrapped")
        << "4295014419" << false << 0.0 << 65535.0 << 0.0 << false << 0.0
        << "Group/Key: invalid value 4295014419 (allowed 0 to 65535), using 0";
    QTest::newRow("beyond 64 bits") << "99999999999999999999" << false << 0.0 << 65535.0 << 0.0 << false << 0.0
                                    << "Group/Key: invalid value 99999999999999999999 (allowed 0 to 65535), using 0";
    QTest::newRow("no number") << "abc" << false << 0.0 << 65535.0 << 0.0 << false << 0.0
                               << "Group/Key: invalid value abc (allowed 0 to 65535), using 0";
    QTest::newRow("below the range") << "-1" << false << 0.0 << 65535.0 << 0.0 << false << 0.0
                                     << "Group/Key: invalid value -1 (allowed 0 to 65535), using 0";
    // Qt's integer parsing would stop at the NUL the escape gives.
    QTest::newRow("whole number with an escaped NUL") << "5\\0" << false << 0.0 << 100.0 << 1.0 << false << 1.0
                                                      << "Group/Key: invalid value 5\\0 (allowed 0 to 100), using 1";
    // Read as its character in text, the '2' of 0x32.
    QTest::newRow("one-byte number in a variant") << "@Variant(\\0\\0\\0%2)" << false << 0.0 << 100.0 << 1.0 << false
                                                  << 50.0 << "";
    QTest::newRow("fraction for a whole number") << "1.5" << false << 0.0 << 100.0 << 1.0 << false << 1.0
                                                 << "Group/Key: invalid value 1.5 (allowed 0 to 100), using 1";
    // The value of an earlier row, but with an error text to fill: the message then has no "using"
    // part, because the caller is told to fail and no default takes the value's place.
    QTest::newRow("open fails instead of a default") << "4295014419" << false << 0.0 << 65535.0 << 0.0 << true << 0.0
                                                     << "Group/Key: invalid value 4295014419 (allowed 0 to 65535)";
    QTest::newRow("factor") << "0.5" << true << 0.0 << 1e6 << 1.0 << false << 0.5 << "";
    QTest::newRow("factor 1e17 out of range") << "1e17" << true << 0.0 << 1e6 << 1.0 << false << 1.0
                                              << "Group/Key: invalid value 1e17 (allowed 0 to 1e+06), using 1";
    QTest::newRow("infinite factor") << "inf" << true << 0.0 << 1e6 << 1.0 << false << 1.0
                                     << "Group/Key: invalid value inf (allowed 0 to 1e+06), using 1";
    // A NaN compares false with both limits, so a check that only asks whether a value is below
    // the minimum or above the maximum would let it through.
    QTest::newRow("factor that is no number") << "nan" << true << 0.0 << 1e6 << 1.0 << false << 1.0
                                              << "Group/Key: invalid value nan (allowed 0 to 1e+06), using 1";
}

void TestSettings::textsWithCommasReadWhole_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("expected");
    QTest::newRow("items written by hand")
        << QByteArray("TargetAddress=127.0.0.1,TargetPort=5000") << "TargetAddress=127.0.0.1,TargetPort=5000";
    QTest::newRow("quoted") << QByteArray("\"a,b\"") << "a,b";
    QTest::newRow("blanks around items") << QByteArray("x, y ,z") << "x,y,z";
    // The reader splits this into "one" and an empty item; joined again with a comma they give the
    // text as written. Blanks around the items are lost in the split, as the row above shows.
    QTest::newRow("trailing comma") << QByteArray("one,") << "one,";
    QTest::newRow("plain") << QByteArray("plain text") << "plain text";
    QTest::newRow("missing") << QByteArray() << "fallback";
}

// The INI reader takes a value with a comma outside quotes as a list: it is
// read as the text written, not as an empty one.
void TestSettings::textsWithCommasReadWhole()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString strPath =
        writeBytes(dir, QByteArray("[Group]\n") + (line.isEmpty() ? QByteArray() : "Key=" + line + "\n"));
    Settings settings(strPath, QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("Group"));
    QCOMPARE(readString(settings, QStringLiteral("Key"), QStringLiteral("fallback")), expected);
}

void TestSettings::numbersAreChecked()
{
    QFETCH(QString, text);
    QFETCH(bool, real);
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(double, fallback);
    QFETCH(bool, failsOpen);
    QFETCH(double, expected);
    QFETCH(QString, report);

    QTemporaryDir dir;
    const QString strPath =
        writeBytes(dir, text == QLatin1String("<missing>") ? QByteArray("[Group]\n")
                                                           : QByteArray("[Group]\nKey=") + text.toUtf8() + "\n");

    Settings settings(strPath, QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("Group"));
    TraceCapture trace;
    QString strError;
    // A non-null error text switches the reader from tracing a bad value to handing the message to
    // its caller.
    QString *pstrError = failsOpen ? &strError : nullptr;
    const double dValue = real ? readReal(settings, QStringLiteral("Key"), fallback, min, max, pstrError)
                               : double(readInteger(settings, QStringLiteral("Key"), qint64(fallback), qint64(min),
                                                    qint64(max), pstrError));
    QCOMPARE(dValue, expected);
    QCOMPARE(strError, failsOpen ? report : QString());
    // Rows that report nothing and rows that fail through the error text both expect a silent
    // trace; in the latter the message must not come out twice.
    if (failsOpen || report.isEmpty())
        QVERIFY2(!trace.contains(QStringLiteral("invalid value")), qPrintable(trace.lines().join('\n')));
    else
        QVERIFY2(trace.contains(report), qPrintable(trace.lines().join('\n')));
}

void TestSettings::onlyChangesAreWritten_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("written");

    QTest::newRow("same text") << "Title" << QVariant(QStringLiteral("Bench")) << false;
    QTest::newRow("same number") << "Port" << QVariant(4000) << false;
    QTest::newRow("same flag") << "Active" << QVariant(true) << false;
    QTest::newRow("same list") << "Targets" << QVariant(QStringList{"a", "b"}) << false;
    QTest::newRow("same one-item list") << "Title" << QVariant(QStringList{"Bench"}) << false;
    // The lone byte 0xFC of the file is no valid UTF-8 and reads as U+FFFD. Writing that text back
    // must count as unchanged, or the original byte would be lost.
    QTest::newRow("same undecodable text, as it reads back") << "Name" << QVariant(QStringLiteral("Pr\uFFFDfstand"))
                                                             << false;
    QTest::newRow("same flag, written as a number") << "Flag" << QVariant(true) << false;
    QTest::newRow("empty list over an empty text") << "Empty" << QVariant(QStringList()) << false;
    // readRect's whole numbers of a floating rectangle; a point that is not equal to itself.
    QTest::newRow("rectangle as read from a floating one")
        << "Frame" << QVariant(QRectF(10.4, 20.6, 30.2, 40.7).toRect()) << false;
    QTest::newRow("same point holding a NaN") << "Spot" << QVariant(QPointF(qQNaN(), 1.0)) << false;
    QTest::newRow("other rectangle over a floating one") << "Frame" << QVariant(QRect(11, 21, 30, 41)) << true;
    QTest::newRow("flag over a text that spells none") << "Title" << QVariant(true) << true;
    QTest::newRow("other flag") << "Flag" << QVariant(false) << true;
    QTest::newRow("other number") << "Port" << QVariant(4001) << true;
    // The key is not in the file, so even an empty value is a change and has to add it.
    QTest::newRow("new key with an empty value") << "Missing" << QVariant(QString()) << true;
}

void TestSettings::onlyChangesAreWritten()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(bool, written);

    QTemporaryDir dir;
    // The library's own lines of a floating rectangle and of a point holding a NaN.
    QByteArray baFigures;
    {
        const QString strFigures = dir.filePath(QStringLiteral("figures.ini"));
        {
            QSettings figures(strFigures, QSettings::IniFormat);
            figures.setValue(QStringLiteral("Frame"), QRectF(10.4, 20.6, 30.2, 40.7));
            figures.setValue(QStringLiteral("Spot"), QPointF(qQNaN(), 1.0));
        }
        for (const QByteArray &baLine : readFileBytes(strFigures).split('\n')) {
            if (baLine.startsWith("Frame=") || baLine.startsWith("Spot="))
                baFigures += baLine + '\n';
        }
        // Both lines must have been found; without them the rows for Frame and Spot would write
        // keys the file lacks and test something else.
        QVERIFY(baFigures.count('\n') == 2);
    }
    // A rewrite by the settings library drops comments, so the first line makes the byte
    // comparison below notice a rewrite even if the values stay the same. The literal is split
    // after \xfc because the following "f" would count as a further hex digit.
    const QByteArray baContent = "; a comment that a rewrite would lose\n[Group]\nTitle=Bench\nPort=4000\n"
                                 "Active=true\nTargets=a, b\nName=Pr\xfc"
                                 "fstand\nFlag=1\nEmpty=\n"
        + baFigures;
    const QString strPath = writeBytes(dir, baContent);

    {
        Settings settings(strPath, QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("Group"));
        settings.setValue(key, value);
        settings.endGroup();
    }
    QCOMPARE(readFileBytes(strPath) != baContent, written);
    if (written)
        QCOMPARE(Settings(strPath, QSettings::IniFormat).value(QStringLiteral("Group/") + key), value);
}

void TestSettings::readOnlyFileIsNeverWritten()
{
    QTemporaryDir dir;
    const QByteArray baContent = "[Group]\nPort=4000\n";
    const QString strPath = writeBytes(dir, baContent);
    // No write permission for anybody: root could still write, but must not.
    QVERIFY(QFile::setPermissions(strPath, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));

    QVERIFY(Settings::isReadOnlyFile(strPath));
    QVERIFY(!Settings::takeRefusedWrite(strPath));
    {
        Settings settings(strPath, QSettings::IniFormat);
        TraceCapture trace;
        settings.setValue(QStringLiteral("Group/Port"), 4000); // unchanged: nothing to refuse
        QVERIFY(!Settings::takeRefusedWrite(strPath));
        settings.setValue(QStringLiteral("Group/Port"), 4001);
        settings.remove(QStringLiteral("Group"));
        QVERIFY(trace.contains(QStringLiteral("is read-only, not written: Group/Port")));
    }
    // Asking for the refused write also clears it, hence the second call that gives false. The
    // unchanged value above must not have set it.
    QVERIFY(Settings::takeRefusedWrite(strPath));
    QVERIFY(!Settings::takeRefusedWrite(strPath)); // reported once
    QCOMPARE(readFileBytes(strPath), baContent);
    QCOMPARE(QFileInfo(strPath).permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther),
             QFile::Permissions());
}

void TestSettings::settingsOnOneFile_data()
{
    QTest::addColumn<QString>("strName");
    QTest::addColumn<QByteArray>("baBefore");
    QTest::newRow("an existing file") << "f.ini" << QByteArray("[G]\nold=0\n");
    // No file is written beforehand, so the first write has to make both folders as well.
    QTest::newRow("a file in folders still to be made") << "new/sub/f.ini" << QByteArray();
}

// Settings open on one file share what they changed before it is written, as
// the library's objects on one file do, and each sync writes the file whole.
// The private folder does not grow with every file a Settings was open on.
void TestSettings::settingsOnOneFile()
{
    QFETCH(QString, strName);
    QFETCH(QByteArray, baBefore);
    QTemporaryDir dir;
    const QString strPath = dir.filePath(strName);
    if (!baBefore.isEmpty()) {
        QFile file(strPath);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(baBefore) == baBefore.size());
    }
    const QDir privateFolder = QFileInfo(privateFilePath(QStringLiteral("probe"), QString())).dir();
    const auto entries = [&privateFolder] {
        return privateFolder.entryList({QStringLiteral("settings*")}, QDir::AllEntries | QDir::System);
    };
    const QStringList lBefore = entries();
    // Lines are compared sorted and without blank ones, since neither their order nor the spacing
    // between groups matters here. '[' sorts before the small letters, so "[G]" comes first and
    // "old=0" last.
    const auto lines = [&strPath] {
        QByteArrayList l = readFileBytes(strPath).split('\n');
        l.removeAll(QByteArray());
        std::sort(l.begin(), l.end());
        return l;
    };
    const QByteArrayList lOld = baBefore.isEmpty() ? QByteArrayList() : QByteArrayList{"old=0"};
    {
        Settings first(strPath, QSettings::IniFormat);
        first.setValue(QStringLiteral("G/a"), 1);
        {
            Settings second(strPath, QSettings::IniFormat);
            QCOMPARE(second.value(QStringLiteral("G/a")).toInt(), 1);
            second.setValue(QStringLiteral("G/b"), 2);
            QCOMPARE(first.value(QStringLiteral("G/b")).toInt(), 2);
            // Each object already sees the other's key, but nothing has been synced, so the disk
            // still holds the old bytes. When the second object goes, the file gets the keys of
            // both, although the first is still open.
            QCOMPARE(readFileBytes(strPath), baBefore);
        }
        QCOMPARE(lines(), QByteArrayList({"[G]", "a=1", "b=2"}) + lOld);
        first.setValue(QStringLiteral("G/c"), 3);
        first.sync();
        QCOMPARE(lines(), QByteArrayList({"[G]", "a=1", "b=2", "c=3"}) + lOld);
    }
    QCOMPARE(Settings(strPath, QSettings::IniFormat).value(QStringLiteral("G/c")).toInt(), 3);
    const int iFiles = 200;
    for (int i = 0; i < iFiles; ++i)
        QVERIFY(!Settings(dir.filePath(QStringLiteral("other%1.ini").arg(i)), QSettings::IniFormat).contains("k"));
    // Opening 200 files one after another may add fewer than 50 entries to the private folder, so
    // entries made for a file cannot all stay.
    QVERIFY2(entries().size() - lBefore.size() < iFiles / 4, qPrintable(entries().join(QLatin1Char(' '))));
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
