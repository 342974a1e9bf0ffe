/*
 * Checks the rules for filtering and rewriting messages by regular expression, and how both are
 * read from a settings file. The decision tests fill a RegExpFilter or RegExpRewriter in memory
 * and compare its answers with a table. The reading tests first write an INI group with
 * writeGroup, then let the object load it by file path and group name. Number order matters
 * throughout: keys such as Expression2 and Expression10 have to be taken by number and not as
 * text.
 */
#include "core/settings.h"
#include "regex/numberedkeys.h"
#include "regex/regexpfilter.h"
#include "regex/regexprewriter.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// Writes "key=value" entries into one group of a new INI file.
QString writeGroup(const QTemporaryDir &dir, const QString &strName, const QString &strGroup,
                   const QList<QPair<QString, QVariant>> &lEntries)
{
    const QString strPath = dir.filePath(strName);
    // Settings would add to an existing file, and editor.nvp is written once per data row. The
    // first row stores Replacement3; left in place, it would complete the pair that the second row
    // wants incomplete.
    QFile::remove(strPath);
    Settings settings(strPath, QSettings::IniFormat);
    settings.beginGroup(strGroup);
    for (const auto &entry : lEntries)
        settings.setValue(entry.first, entry.second);
    settings.endGroup();
    return strPath;
}

} // namespace

class TestRegexRules : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void filterDecision_data();
    void filterDecision();
    void filterInternalExpressions();
    void filterReadsInNumberOrder();
    void sortNumberedKeys_data();
    void sortNumberedKeys();
    void rewrite_data();
    void rewrite();
    void rewriterReadsPairsByNumber_data();
    void rewriterReadsPairsByNumber();

private:
    QTemporaryDir m_dir;
};

// With H hits and N expressions, the first two modes forward when H > 0 (OR) or H = N (AND), and
// the two reject modes turn these answers round. One expression found in payload and metadata has
// H = 2 and N = 1, so AND does not hold and the four answers are true, false, false, true.
void TestRegexRules::filterDecision_data()
{
    QTest::addColumn<QStringList>("expressions");
    QTest::addColumn<QStringList>("internal");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("metadata");
    QTest::addColumn<int>("hits");
    // Forwarded in the modes pass/OR, pass/AND, reject/OR, reject/AND.
    QTest::addColumn<QList<bool>>("forwarded");

    const QList<bool> all{true, true, true, true};
    QTest::newRow("no expressions forwards in every mode") << QStringList{} << QStringList{} << "x" << "" << 0 << all;
    QTest::newRow("one expression in payload and metadata counts two")
        << QStringList{"abc"} << QStringList{} << "abc" << "abc" << 2 << QList<bool>{true, false, false, true};
    QTest::newRow("one in payload, one in metadata: H = N")
        << QStringList{"pay", "meta"} << QStringList{} << "pay" << "meta" << 2
        << QList<bool>{true, true, false, false};
    QTest::newRow("no hit") << QStringList{"zzz"} << QStringList{} << "abc" << "def" << 0
                            << QList<bool>{false, false, true, true};
    QTest::newRow("empty expression adds two also for empty texts")
        << QStringList{""} << QStringList{} << "" << "" << 2 << QList<bool>{true, false, false, true};
    QTest::newRow("byte-only message hits only what matches the empty text")
        << QStringList{"^$", "data"} << QStringList{} << "" << "" << 2 << QList<bool>{true, true, false, false};
    QTest::newRow("case-sensitive and not anchored")
        << QStringList{"ERR"} << QStringList{} << "an ERR here" << "err" << 1
        << QList<bool>{true, true, false, false};
    // The payload equals the broken pattern, so a fallback to plain text search would show as a
    // hit. The pattern must still count in N, as a filter with N = 0 forwards in every mode.
    QTest::newRow("invalid pattern never hits but counts")
        << QStringList{} << QStringList{"(("} << "((" << "" << 0 << QList<bool>{false, false, true, true};
    QTest::newRow("configured and internal add up")
        << QStringList{"a"} << QStringList{"b"} << "ab" << "" << 2 << QList<bool>{true, true, false, false};
}

void TestRegexRules::filterDecision()
{
    QFETCH(QStringList, expressions);
    QFETCH(QStringList, internal);
    QFETCH(QString, payload);
    QFETCH(QString, metadata);
    QFETCH(int, hits);
    QFETCH(QList<bool>, forwarded);

    RegExpFilter filter;
    filter.setExpressions(expressions);
    for (const QString &strExpression : internal)
        filter.appendInternal(strExpression);
    QCOMPARE(filter.hitCount(payload, metadata), hits);
    // The order must be that of the forwarded column. The first value of a pair is pass through,
    // the second AND; a failure prints the index.
    const bool modes[4][2] = {{true, false}, {true, true}, {false, false}, {false, true}};
    for (int i = 0; i < 4; ++i) {
        filter.setModes(modes[i][0], modes[i][1]);
        QVERIFY2(filter.accepts(payload, metadata) == forwarded.at(i), qPrintable(QString::number(i)));
    }
}

void TestRegexRules::filterInternalExpressions()
{
    RegExpFilter filter;
    filter.setExpressions({"conf"});
    QCOMPARE(filter.internalCount(), 0);
    filter.appendInternal("a(b)?");
    QCOMPARE(filter.internalAt(0), QString("a(b)?"));
    // An index outside the list, below or above, yields an empty string, and removeInternal
    // answers such an index with false and removes nothing.
    QCOMPARE(filter.internalAt(-1), QString());
    QCOMPARE(filter.internalAt(1), QString());
    QVERIFY(!filter.removeInternal(1));
    QCOMPARE(filter.internalCount(), 1);
    filter.appendInternal("x");
    filter.appendInternal("y");
    QVERIFY(filter.removeInternal(0));
    QCOMPARE(filter.internalAt(0), QString("x"));
    QCOMPARE(filter.internalAt(1), QString("y"));
    // One configured expression and the two internal ones left, x and y, make three.
    QCOMPARE(filter.expressionCount(), 3);
    filter.clearInternal();
    QCOMPARE(filter.internalCount(), 0);
    QCOMPARE(filter.expressions(), QStringList{"conf"});
}

void TestRegexRules::filterReadsInNumberOrder()
{
    // Both modes are the opposite of what the filter falls back to, so values that were not read
    // would be noticed.
    QList<QPair<QString, QVariant>> lEntries{{"ModePassThrough", false}, {"ModeWireAnd", true}};
    // Twelve entries are enough to tell the orders apart: as text, Expression10 to Expression12
    // would come before Expression2.
    for (int i = 1; i <= 12; ++i)
        lEntries.append({QStringLiteral("Expression%1").arg(i), QStringLiteral("e%1").arg(i)});
    // A value with a comma that the settings library would read as a list.
    lEntries.append({"Expression13", QStringList{"\\d{1", "3}"}});
    const QString strFile = writeGroup(m_dir, "filter.nvp", "Filter1", lEntries);

    RegExpFilter filter;
    filter.appendInternal("kept");
    filter.readSettings(strFile, "Filter1");
    QStringList lExpected;
    for (int i = 1; i <= 12; ++i)
        lExpected.append(QStringLiteral("e%1").arg(i));
    // Stored as the two list items \d{1 and 3}, the expression has to come back joined by the
    // comma it was split at.
    lExpected.append("\\d{1,3}");
    QCOMPARE(filter.expressions(), lExpected);
    QVERIFY(!filter.modePassThrough());
    QVERIFY(filter.modeWireAnd());
    QCOMPARE(filter.internalAt(0), QString("kept"));

    // This file has no group Filter1. Reading it must still replace what was loaded before: pass
    // through on, AND off, and no configured expressions.
    filter.readSettings(writeGroup(m_dir, "empty.nvp", "Other", {{"a", 1}}), "Filter1");
    QVERIFY(filter.modePassThrough());
    QVERIFY(!filter.modeWireAnd());
    QVERIFY(filter.expressions().isEmpty());
}

void TestRegexRules::sortNumberedKeys_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("sorted");
    QTest::newRow("text order becomes number order")
        << QStringList{"Expression1", "Expression10", "Expression11", "Expression2", "Expression9"}
        << QStringList{"Expression1", "Expression2", "Expression9", "Expression10", "Expression11"};
    QTest::newRow("gaps stay gaps") << QStringList{"Expression7", "Expression3"}
                                    << QStringList{"Expression3", "Expression7"};
    QTest::newRow("unnumbered keys follow in text order")
        << QStringList{"ExpressionB", "Expression2", "ExpressionA", "Expression"}
        << QStringList{"Expression2", "Expression", "ExpressionA", "ExpressionB"};
}

void TestRegexRules::sortNumberedKeys()
{
    QFETCH(QStringList, keys);
    QFETCH(QStringList, sorted);
    // The leading :: is needed because the test method has the same name and would hide the free
    // function.
    QCOMPARE(::sortNumberedKeys(keys, "Expression"), sorted);
}

void TestRegexRules::rewrite_data()
{
    QTest::addColumn<QStringList>("pairs"); // expression, replacement, ...
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    QTest::newRow("no pairs") << QStringList{} << "abc" << "abc";
    QTest::newRow("pairs apply in sequence") << QStringList{"a", "b", "b", "c"} << "a" << "c";
    QTest::newRow("captured groups swap") << QStringList{"(\\d+)-(\\d+)", "\\2-\\1"} << "12-34" << "34-12";
    QTest::newRow("empty expression matches between characters") << QStringList{"", "-"} << "ab" << "-a-b-";
    QTest::newRow("empty text becomes the replacement") << QStringList{"^$", "empty"} << "" << "empty";
    QTest::newRow("every match is replaced") << QStringList{"o", "0"} << "foo boo" << "f00 b00";
    // Taken as plain text, (( would turn the input into xb. The pair is skipped instead, and the
    // next one changes the a, which gives ((b.
    QTest::newRow("invalid expression is skipped, later pairs run")
        << QStringList{"((", "x", "a", "b"} << "((a" << "((b";
}

void TestRegexRules::rewrite()
{
    QFETCH(QStringList, pairs);
    QFETCH(QString, input);
    QFETCH(QString, output);
    RegExpRewriter rewriter;
    // Takes the list two by two; a last entry without a partner would be left out.
    for (int i = 0; i + 1 < pairs.size(); i += 2)
        rewriter.appendPair(pairs.at(i), pairs.at(i + 1));
    QCOMPARE(rewriter.apply(input), output);
}

void TestRegexRules::rewriterReadsPairsByNumber_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QStringList>("missing");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("pairs");
    // Row 2 turns a into b, row 10 turns b into c: in row order a becomes c.
    QTest::newRow("ten rows apply in number order") << 10 << QStringList{} << "a" << "c" << 10;
    QTest::newRow("expression without replacement is left out") << 3 << QStringList{"Replacement3"} << "a" << "b" << 2;
    // Row 2 is the one that changes a, so without its expression the input stays as it is and nine
    // of the ten pairs remain.
    QTest::newRow("replacement without expression is left out") << 10 << QStringList{"Expression2"} << "a" << "a" << 9;
}

void TestRegexRules::rewriterReadsPairsByNumber()
{
    QFETCH(int, rows);
    QFETCH(QStringList, missing);
    QFETCH(QString, input);
    QFETCH(QString, output);
    QFETCH(int, pairs);
    QList<QPair<QString, QVariant>> lEntries{{"RowCount", rows}};
    for (int i = 1; i <= rows; ++i) {
        QString strExpression = QStringLiteral("nomatch%1").arg(i);
        QString strReplacement = QStringLiteral("r%1").arg(i);
        // Rows 2 and 10 are the ones that can touch the input; nomatch1 and the like never occur
        // in it. In text order row 10 would run before row 2 and the result would be b instead of
        // c.
        if (i == 2) {
            strExpression = "a";
            strReplacement = "b";
        } else if (i == 10) {
            strExpression = "b";
            strReplacement = "c";
        }
        for (const auto &entry : {qMakePair(QStringLiteral("Expression%1").arg(i), strExpression),
                                  qMakePair(QStringLiteral("Replacement%1").arg(i), strReplacement)}) {
            if (!missing.contains(entry.first))
                lEntries.append({entry.first, entry.second});
        }
    }
    RegExpRewriter rewriter;
    rewriter.readSettings(writeGroup(m_dir, "editor.nvp", "Editor1", lEntries), "Editor1");
    // The count tells a pair that was left out from one that was loaded but did not match.
    QCOMPARE(rewriter.count(), pairs);
    QCOMPARE(rewriter.apply(input), output);
}

QTEST_GUILESS_MAIN(TestRegexRules)
#include "tst_regexrules.moc"
