/*
 * Holds RegExpMatcher, RegExpFilter and RegExpRewriter to the answers of Qt's own regular
 * expressions. Table-driven tests check Qt and the matcher against the same expected values, while
 * random tests put patterns and texts together from small pieces and ask both sides. A random test
 * draws everything from one generator per seed, so the order of the draws decides what a seed
 * reproduces. Texts with lone surrogates turn up in both kinds of test, because Qt finds no match
 * in them and the matcher has to do the same. The last test matches with shared compiled code in
 * four threads.
 */
#include "regex/regexpfilter.h"
#include "regex/regexpmatcher.h"
#include "regex/regexprewriter.h"

#include <QRandomGenerator>
#include <QTest>

#include <thread>

namespace {

using Options = QRegularExpression::PatternOptions;

QString lone(char16_t c)
{
    return QString(QChar(c));
}

const QString kGrin = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, a surrogate pair

// What QRegularExpression answers: the reference every answer must equal.
bool qtMatches(const QString &strPattern, Options options, const QString &strText)
{
    const QRegularExpression re(strPattern, options);
    return re.isValid() && re.match(strText).hasMatch();
}

// Pieces of patterns, some of them unbalanced, so that some patterns do not compile.
const QStringList kPatternPieces{
    "a", "b", "A", ".", "\\w", "\\d", "\\s", "\\b", "\\B", "[ab]", "[^a]", "[[:alpha:]]", "(?i)", "^", "$",
    "*", "+", "?", "{2}", "{1,3}", "(a|b)", "(?:ab)?", "(?=a)", "(?<!b)", "(", ")", "[", "\\", "\\1",
    QString::fromUtf8("\xC3\xA9"), QString::fromUtf8("\xC3\x89"), "\\x{e9}", kGrin, "\\x{1F600}", "\\n", "\\p{L}",
    "(*CRLF)", "\\R", "\\X", "\\K", "|", "\\Qa.\\E", "(?m)", "(?s)", "(?x) "};
// Pieces of texts: ASCII, Latin-1 and other letters, a character outside the
// basic plane, line ends, and lone surrogates (texts no expression matches).
const QStringList kTextPieces{
    "a", "b", "A", "B", "ab", " ", "\n", "\r\n", "\r", "1", "_", QString::fromUtf8("\xC3\xA9"), QString::fromUtf8("\xC3\x89"),
    QString::fromUtf8("\xC3\x9F"), kGrin, QString::fromUtf8("\xCE\xA3"), lone(0xD83D), lone(0xDE00)};
const QList<QRegularExpression::PatternOption> kOptions{
    QRegularExpression::CaseInsensitiveOption, QRegularExpression::DotMatchesEverythingOption,
    QRegularExpression::MultilineOption,       QRegularExpression::ExtendedPatternSyntaxOption,
    QRegularExpression::InvertedGreedinessOption, QRegularExpression::DontCaptureOption,
    QRegularExpression::UseUnicodePropertiesOption};

// The code units of a text, for a failure message that shows lone surrogates.
QString utf16Hex(const QString &strText)
{
    QString strHex;
    for (const QChar c : strText)
        strHex += QStringLiteral("%1 ").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    return strHex.trimmed();
}

QString randomText(QRandomGenerator &rng, const QStringList &lPieces, int iMaxPieces)
{
    QString strText;
    // bounded() excludes its upper limit, so the + 1 lets iMaxPieces itself come up: with 5 the
    // count runs from 0 to 5, and 0 gives the empty string.
    const int iPieces = rng.bounded(iMaxPieces + 1);
    for (int i = 0; i < iPieces; ++i)
        strText += lPieces.at(rng.bounded(int(lPieces.size())));
    return strText;
}

// Sets each option with a chance of one in four, independently of the others. One number is drawn
// per entry of kOptions whether or not the option is set, so a longer list changes what a known
// seed yields.
Options randomOptions(QRandomGenerator &rng)
{
    Options options;
    for (const auto option : kOptions) {
        if (rng.bounded(4) == 0)
            options |= option;
    }
    return options;
}

} // namespace

class TestRegExpMatcher : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void matchesAsQRegularExpression_data();
    void matchesAsQRegularExpression();
    void validUtf16_data();
    void validUtf16();
    void randomExpressionsAgree_data();
    void randomExpressionsAgree();
    void replacesAsQString_data();
    void replacesAsQString();
    void randomRewritesAgree_data();
    void randomRewritesAgree();
    void copiesMatchInOtherThreads();
};

// The valid and matches columns are demanded of Qt and the matcher alike. A row with valid false
// has matches false too, since a pattern that does not compile matches nothing.
void TestRegExpMatcher::matchesAsQRegularExpression_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<Options>("options");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("matches");

    // A row's values must have exactly the type of their column. A bare enum value is another type
    // than Options, hence these two constants and the Options(...) casts in the rows below.
    const Options none = QRegularExpression::NoPatternOption;
    const Options caseless = QRegularExpression::CaseInsensitiveOption;
    // Anchors: start and end of the text; the end also before a final line feed.
    QTest::newRow("start anchor at the start") << "^abc" << none << "abcdef" << true << true;
    QTest::newRow("start anchor not inside") << "^abc" << none << "xabc" << true << false;
    QTest::newRow("end anchor") << "abc$" << none << "xabc" << true << true;
    QTest::newRow("end anchor before a final line feed") << "abc$" << none << "abc\n" << true << true;
    QTest::newRow("end anchor not before inner line") << "abc$" << none << "abc\nx" << true << false;
    QTest::newRow("start anchor after a line feed: not without multiline") << "^b" << none << "a\nb" << true << false;
    QTest::newRow("start anchor after a line feed with multiline")
        << "^b" << Options(QRegularExpression::MultilineOption) << "a\nb" << true << true;
    QTest::newRow("inline multiline") << "(?m)^b$" << none << "a\nb\nc" << true << true;
    QTest::newRow("not anchored: anywhere") << "bc" << none << "abcd" << true << true;
    QTest::newRow("word boundary") << "\\bor\\b" << none << "door or" << true << true;
    QTest::newRow("word boundary missing") << "\\bor\\b" << none << "door" << true << false;
    // Unicode: the text is UTF-16, a character outside the basic plane is one character.
    QTest::newRow("Latin-1 letter") << QString::fromUtf8("caf\xC3\xA9") << none << QString::fromUtf8("un caf\xC3\xA9")
                                    << true << true;
    QTest::newRow("one dot for a surrogate pair") << "^.$" << none << kGrin << true << true;
    QTest::newRow("code point escape outside the basic plane") << "\\x{1F600}" << none << "x" + kGrin << true << true;
    QTest::newRow("word class is ASCII without Unicode properties")
        << "^\\w$" << none << QString::fromUtf8("\xC3\xA9") << true << false;
    QTest::newRow("word class with Unicode properties")
        << "^\\w$" << Options(QRegularExpression::UseUnicodePropertiesOption) << QString::fromUtf8("\xC3\xA9")
        << true << true;
    QTest::newRow("letter property") << "^\\p{L}+$" << none << QString::fromUtf8("\xCE\xA3\xC3\xA9") << true << true;
    // The pattern stands in the first three characters, yet the answer is false: the engine checks
    // the whole text as UTF-16 before it matches and refuses it for the one bad unit at the end.
    QTest::newRow("lone high surrogate: the text matches nothing")
        << "abc" << none << "abc" + lone(0xD800) << true << false;
    QTest::newRow("lone low surrogate: not even the empty expression") << "" << none << lone(0xDC00) << true << false;
    QTest::newRow("reversed pair") << "a" << none << "a" + lone(0xDE00) + lone(0xD83D) << true << false;
    // Case.
    QTest::newRow("case-sensitive by default") << "ERR" << none << "an err" << true << false;
    QTest::newRow("inline case-insensitive") << "(?i)ERR" << none << "an err" << true << true;
    QTest::newRow("case-insensitive option") << "ERR" << caseless << "an err" << true << true;
    QTest::newRow("case-insensitive beyond ASCII")
        << QString::fromUtf8("\xC3\x84") << caseless << QString::fromUtf8("\xC3\xA4") << true << true;
    QTest::newRow("no folding of one letter into two")
        << QString::fromUtf8("stra\xC3\x9F") << caseless << "STRASSE" << true << false;
    // Empty expressions and texts.
    QTest::newRow("empty expression, empty text") << "" << none << "" << true << true;
    QTest::newRow("empty expression, null text") << "" << none << QString() << true << true;
    QTest::newRow("only the empty text") << "^$" << none << "" << true << true;
    QTest::newRow("only the empty text, not a blank") << "^$" << none << " " << true << false;
    // Patterns that do not compile never match.
    QTest::newRow("unbalanced group") << "((" << none << "((" << false << false;
    QTest::newRow("open class") << "[a-" << none << "[a-" << false << false;
    QTest::newRow("surrogate escape") << "\\x{D800}" << none << lone(0xD800) << false << false;
    QTest::newRow("lone surrogate in the pattern") << lone(0xD800) << none << lone(0xD800) << false << false;
    QTest::newRow("back reference to a missing group") << "(a)\\2" << none << "aa" << false << false;
    // What the engine gives up on: match limit and JIT stack.
    QTest::newRow("catastrophic backtracking") << "^(a+)+$" << none << QString(40, 'a') + "!" << true << false;
    // The expected answer is asked of Qt when the table is built, because whether 200000
    // repetitions fit depends on the engine's stack and limits. The row demands agreement, not one
    // fixed answer; the next row, with 2000 letters, does demand a match.
    QTest::newRow("deep repetition") << "^(a|b)*$" << none << QString(200000, 'a') << true
                                     << qtMatches("^(a|b)*$", none, QString(200000, 'a'));
    QTest::newRow("deep repetition that fits") << "^(a|b)*$" << none << QString(2000, 'a') << true << true;
}

void TestRegExpMatcher::matchesAsQRegularExpression()
{
    QFETCH(QString, pattern);
    QFETCH(Options, options);
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(bool, matches);

    const RegExpMatcher matcher(pattern, options);
    QCOMPARE(matcher.isValid(), valid);
    QCOMPARE(QRegularExpression(pattern, options).isValid(), valid);
    // Compares the table with Qt before the matcher's answers are checked, so a wrong expectation
    // fails here and is not blamed on the matcher.
    QCOMPARE(qtMatches(pattern, options, text), matches);
    QCOMPARE(matcher.matches(text), matches);
    QCOMPARE(matcher.matches(RegExpMatcher::Subject(text)), matches);
    QCOMPARE(RegExpMatcher(QRegularExpression(pattern, options)).matches(text), matches);
    // A copy shares the compiled code and answers alike.
    const RegExpMatcher copy = matcher;
    QCOMPARE(copy.matches(text), matches);
}

// The runs of 37, 19, 17 and 9 letters are longer than 8 and divide by neither 4 nor 8, so a check
// that takes several code units per step must also handle the rest at the end.
void TestRegExpMatcher::validUtf16_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("empty") << QString() << true;
    QTest::newRow("ASCII longer than one step") << QString(37, 'x') << true;
    QTest::newRow("pair") << kGrin << true;
    // The first pair takes the indexes 19 and 20. With steps of four units its halves fall into
    // different steps, and neither half may be judged without the other.
    QTest::newRow("pairs after a long ASCII run") << QString(19, 'x') + kGrin + kGrin + "y" << true;
    QTest::newRow("lone high at the end") << QString(17, 'x') + lone(0xD800) << false;
    QTest::newRow("lone high before a letter") << lone(0xDBFF) + "x" << false;
    QTest::newRow("lone low") << QString(9, 'x') + lone(0xDFFF) + QString(9, 'x') << false;
    // The last two units form a proper pair. The first one is followed by another high surrogate,
    // and this alone makes the text invalid.
    QTest::newRow("high, high, low") << lone(0xD800) + lone(0xD800) + lone(0xDC00) << false;
    QTest::newRow("letters next to the surrogates") << lone(0xD7FF) + lone(0xE000) << true;
}

void TestRegExpMatcher::validUtf16()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(RegExpMatcher::isValidUtf16(text), valid);
    // The engine's own check agrees: the empty expression matches every valid text.
    QCOMPARE(qtMatches(QString(), {}, text), valid);
}

void TestRegExpMatcher::randomExpressionsAgree_data()
{
    QTest::addColumn<quint32>("seed");
    for (const quint32 uSeed : {1u, 2u, 3u, 86u, 2024u})
        QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(uSeed))) << uSeed;
    // The fresh seed stands in the row's name, so a failure can be repeated by adding that number
    // to the fixed list.
    const quint32 uFresh = QRandomGenerator::global()->generate();
    QTest::newRow(qPrintable(QStringLiteral("seed %1 (fresh)").arg(uFresh))) << uFresh;
}

// Random patterns and options against random texts: the matcher answers as
// QRegularExpression does, on the filter's texts too.
void TestRegExpMatcher::randomExpressionsAgree()
{
    QFETCH(quint32, seed);
    QRandomGenerator rng(seed);
    // 300 patterns with 20 texts each make 6000 comparisons per seed. The pattern is drawn first,
    // then the options, then the texts; another order would turn a known seed into other cases.
    for (int iPattern = 0; iPattern < 300; ++iPattern) {
        const QString strPattern = randomText(rng, kPatternPieces, 5);
        const Options options = randomOptions(rng);
        const QRegularExpression re(strPattern, options);
        const RegExpMatcher matcher(strPattern, options);
        // Both sides must agree on whether the pattern compiles. Without this check a matcher that
        // refuses a good pattern would pass wherever Qt finds no match.
        QVERIFY2(matcher.isValid() == re.isValid(), qPrintable(strPattern));
        for (int iText = 0; iText < 20; ++iText) {
            const QString strText = randomText(rng, kTextPieces, 8);
            const bool bExpected = re.isValid() && re.match(strText).hasMatch();
            QVERIFY2(matcher.matches(strText) == bExpected,
                     qPrintable(QStringLiteral("pattern %1 (options %2), text %3")
                                    .arg(strPattern)
                                    .arg(int(options))
                                    .arg(utf16Hex(strText))));
        }
    }
    // The filter with the default options: its hits are Qt's.
    for (int iFilter = 0; iFilter < 50; ++iFilter) {
        QStringList lPatterns;
        // The count starts at 0 to 3 and the loop still runs for 0, so a filter has one to four
        // patterns and never none. A filter without expressions forwards everything, and the
        // comparison with iHits > 0 below would then fail.
        for (int i = rng.bounded(4); i >= 0; --i)
            lPatterns.append(randomText(rng, kPatternPieces, 4));
        RegExpFilter filter;
        filter.setExpressions(lPatterns);
        for (int iText = 0; iText < 10; ++iText) {
            const QString strPayload = randomText(rng, kTextPieces, 6);
            const QString strMetadata = randomText(rng, kTextPieces, 3);
            int iHits = 0;
            for (const QString &strPattern : lPatterns)
                iHits += int(qtMatches(strPattern, {}, strPayload)) + int(qtMatches(strPattern, {}, strMetadata));
            QCOMPARE(filter.hitCount(strPayload, strMetadata), iHits);
            // Pass through, joined by OR: in this mode one hit is enough to accept the message, so
            // iHits > 0 is the whole rule.
            filter.setModes(true, false);
            QCOMPARE(filter.accepts(strPayload, strMetadata), iHits > 0);
        }
    }
}

void TestRegExpMatcher::replacesAsQString_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("replaced");

    QTest::newRow("no match leaves the text") << "x" << "abc" << "-" << "abc";
    QTest::newRow("every match, left to right") << "o" << "foo boo" << "0" << "f00 b00";
    QTest::newRow("groups swap") << "(\\d+)-(\\d+)" << "12-34 5-6" << "\\2-\\1" << "34-12 6-5";
    QTest::newRow("an unset group adds nothing") << "(a)|(b)" << "ab" << "[\\1\\2]" << "[a][b]";
    QTest::newRow("a group number beyond the groups is text") << "(a)" << "a" << "\\2\\0" << "\\2\\0";
    // The replacement is backslash, backslash, 1. The first backslash has no digit after it and
    // stays; the second one together with the 1 becomes group 1, which leaves a backslash and an
    // a.
    QTest::newRow("a backslash before a backslash and a digit") << "(a)" << "a" << "\\\\1" << "\\a";
    // Ten groups exist, so \10 is the tenth, j. \11 would need an eleventh, so it is read as \1
    // followed by a plain 1, which gives a1.
    QTest::newRow("two digits when they name a group")
        << "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)" << "abcdefghij" << "\\10\\11" << "ja1";
    QTest::newRow("a digit of another script names a group") << "(a)" << "a" << QStringLiteral(u"<\\\u0661>") << "<a>";
    QTest::newRow("empty matches between characters") << "" << "ab" << "-" << "-a-b-";
    QTest::newRow("empty matches step over a surrogate pair") << "" << "a" + kGrin << "-" << "-a-" + kGrin + "-";
    // An empty match comes before b, then aaa is one match from index 1 to 4. At 4, before c, an
    // empty match follows directly, hence two dashes side by side; the last dash is the empty
    // match at the end.
    QTest::newRow("an empty match after a match") << "a*" << "baaac" << "-" << "-b--c-";
    QTest::newRow("the empty text") << "^$" << "" << "empty" << "empty";
    // With CRLF as the line end the search steps from index 1 over both units to 3, so the matches
    // lie at 0, 1, 3 and 4. Without the setting there is one more at 2, between the two units.
    QTest::newRow("line ends: one step over a carriage return and line feed")
        << "(*CRLF)" << "a\r\nb" << "-" << "-a-\r\n-b-";
    QTest::newRow("line ends: two steps without the option") << "" << "a\r\nb" << "-" << "-a-\r-\n-b-";
    QTest::newRow("any line end") << "(*ANYCRLF)(?m)$" << "a\r\nb" << "!" << "a!\r\nb!";
    QTest::newRow("a match that keeps its start out") << "a\\Kb" << "abab" << "-" << "a-a-";
    QTest::newRow("a lookbehind sees what came before the offset") << "(?<=a)b" << "abab" << "-" << "a-a-";
    QTest::newRow("a text with a lone surrogate stays") << "a" << "a" + lone(0xD800) << "-" << "a" + lone(0xD800);
    QTest::newRow("an invalid expression replaces nothing") << "((" << "((" << "-" << "((";
    QTest::newRow("case folding beyond ASCII") << "(?i)\u00e4" << QStringLiteral(u"\u00c4\u00e4") << "a" << "aa";
}

void TestRegExpMatcher::replacesAsQString()
{
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    QFETCH(QString, after);
    QFETCH(QString, replaced);

    const QRegularExpression re(pattern);
    QString strQt = text;
    if (re.isValid())
        strQt.replace(re, after);
    QCOMPARE(strQt, replaced);
    // Shares its buffer with text until something writes to it; the pointer comparison at the end
    // relies on this.
    QString strOurs = text;
    const bool bReplaced = RegExpMatcher(pattern).replaceAll(strOurs, after);
    QCOMPARE(strOurs, replaced);
    QCOMPARE(bReplaced, re.isValid() && re.match(text).hasMatch());
    // Without a match the text is the same text, not a copy.
    if (!bReplaced)
        QCOMPARE(strOurs.constData(), text.constData());
}

void TestRegExpMatcher::randomRewritesAgree_data()
{
    randomExpressionsAgree_data();
}

// The editor's pairs skip a text their expression does not match: the result
// is QString::replace's with every pair, in order.
void TestRegExpMatcher::randomRewritesAgree()
{
    QFETCH(quint32, seed);
    QRandomGenerator rng(seed);
    // Some of these references name no group. A pattern of at most four pieces has at most four
    // groups, so \10 and \12 are read as group 1 and a digit, or stay as text where the pattern
    // has no group.
    const QStringList lReplacements{"", "-", "\\1", "<\\2\\1>", "\\0", "\\\\", "x\\10y", kGrin, "\\\\1", "\\12"};
    const QStringList lNewlines{"(*CRLF)", "(*ANYCRLF)", "(*ANY)", "(*CR)", "(*LF)"};
    for (int iEditor = 0; iEditor < 100; ++iEditor) {
        RegExpRewriter rewriter;
        QList<QPair<QRegularExpression, QString>> lPairs;
        for (int i = rng.bounded(3); i >= 0; --i) {
            QString strPattern = randomText(rng, kPatternPieces, 4);
            // One pattern in four gets a line end setting. It goes in front because such a setting
            // counts only at the very start of a pattern, not after other pieces.
            if (rng.bounded(4) == 0)
                strPattern.prepend(lNewlines.at(rng.bounded(int(lNewlines.size()))));
            const QString strReplacement = lReplacements.at(rng.bounded(int(lReplacements.size())));
            rewriter.appendPair(strPattern, strReplacement);
            lPairs.append({QRegularExpression(strPattern), strReplacement});
        }
        for (int iText = 0; iText < 10; ++iText) {
            const QString strText = randomText(rng, kTextPieces, 8);
            QString strExpected = strText;
            // Each pair works on the result of the one before, so the order of lPairs counts.
            for (const auto &pair : std::as_const(lPairs)) {
                if (pair.first.isValid())
                    strExpected.replace(pair.first, pair.second);
            }
            QCOMPARE(rewriter.apply(strText), strExpected);
        }
    }
}

void TestRegExpMatcher::copiesMatchInOtherThreads()
{
    // The compiled code is shared; each thread matches with its own data.
    const RegExpMatcher matcher("^(\\d+)-(\\d+)$");
    const RegExpMatcher deep("^(a|b)*$");
    const QString strDeep(2000, 'a');
    // The threads only count wrong answers, and the comparison is made in the test's own thread
    // after the join. The counter is atomic because several threads may raise it at once.
    std::atomic<int> iWrong{0};
    std::vector<std::thread> vThreads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value since the loop goes on changing it while the thread runs. The
        // rest is captured by reference, which holds because the threads are joined before these
        // objects go out of scope.
        vThreads.emplace_back([&, t] {
            const RegExpMatcher copy = matcher;
            for (int i = 0; i < 2000; ++i) {
                // Threads with an even and an odd t expect opposite answers in the same round, so
                // match data shared by mistake could mix them up.
                const bool bDigits = (i + t) % 2 == 0;
                if (copy.matches(bDigits ? QStringLiteral("12-34") : QStringLiteral("12-x")) != bDigits)
                    ++iWrong;
                if (i % 100 == 0 && !deep.matches(strDeep))
                    ++iWrong;
            }
        });
    }
    // The join comes before the count is read. A std::thread destroyed while still joinable would
    // also end the program.
    for (std::thread &thread : vThreads)
        thread.join();
    QCOMPARE(iWrong.load(), 0);
}

QTEST_GUILESS_MAIN(TestRegExpMatcher)
#include "tst_regexpmatcher.moc"
