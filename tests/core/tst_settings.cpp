#include "core/settings.h"

#include "common/tracecapture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Writes an INI file from "group/key=value" lines and returns its path.
QString writeIni(const QTemporaryDir &dir, const QString &strName, const QStringList &lEntries)
{
    const QString strPath = dir.filePath(strName);
    Settings settings(strPath, QSettings::IniFormat);
    for (const QString &strEntry : lEntries) {
        const qsizetype iEq = strEntry.indexOf(QLatin1Char('='));
        settings.setValue(strEntry.left(iEq), strEntry.mid(iEq + 1));
    }
    return strPath;
}

} // namespace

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

private:
    QTemporaryDir m_dir;
};

void TestSettings::nextUnusedGroup_data()
{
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
    const QString strFile = writeIni(m_dir, QString::fromLatin1(QTest::currentDataTag()) + ".ini", entries);
    QCOMPARE(getNextUnusedGroup(strFile, QStringLiteral("X")), expected);
    QCOMPARE(getNextUnusedGroup(m_dir.filePath(QStringLiteral("missing.ini")), QStringLiteral("X")),
             QStringLiteral("X1"));
}

void TestSettings::nextUnusedKey_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("expected");
    QTest::newRow("direct keys count") << QStringList{"G/K1=a", "G/K2=b"} << "K3";
    QTest::newRow("keys of subgroups do not count") << QStringList{"G/Sub/K1=a"} << "K1";
    QTest::newRow("keys of other groups do not count") << QStringList{"H/K1=a", "G/K2=a"} << "K1";
}

void TestSettings::nextUnusedKey()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, expected);
    const QString strFile = writeIni(m_dir, QString::fromLatin1(QTest::currentDataTag()) + ".ini", entries);
    TraceCapture trace;
    QCOMPARE(getNextUnusedKey(strFile, QStringLiteral("G"), QStringLiteral("K")), expected);
    QVERIFY(trace.contains(QStringLiteral("getNextUnusedKey: strSettingsFile=")));
    QVERIFY(trace.contains(QStringLiteral("getNextUnusedKey: ") + expected));
}

void TestSettings::nextUnusedFileName()
{
    const QString strBase = m_dir.filePath(QStringLiteral("log"));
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
    lEntries.sort();
    QCOMPARE(lEntries, (QStringList{"Sub/c=3", "a=1", "b=two"}));
    QVERIFY(getGroupEntries(m_dir.filePath("missing.ini"), QStringLiteral("G")).isEmpty());
}

void TestSettings::prefixSelection_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("plain word") << "Expression" << QStringList{"Expression1", "Expression12", "ExpressionFont"};
    QTest::newRow("prefix is a pattern") << "A.B" << QStringList{"AxB1"};
    QTest::newRow("invalid pattern selects nothing") << "Expr(" << QStringList{};
    QTest::newRow("case-sensitive") << "expression" << QStringList{};
}

void TestSettings::prefixSelection()
{
    QFETCH(QString, prefix);
    QFETCH(QStringList, expected);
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
    QTest::newRow("non-ASCII digits stay") << QStringLiteral("A\u0663") << QStringLiteral("A\u0663");
}

void TestSettings::stripTrailingDigits()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(::stripTrailingDigits(text), expected);
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
