/*
 * Checks how highlighting rules are stored in INI files and how they colour log lines. The storage
 * tests create a HighlightRuleStore, call resolve() before loading or saving, and then inspect the
 * INI keys directly or load them through a second store. The colouring tests put rules in the
 * project file, attach a SyntaxHighlighter to a QTextDocument, append lines and read the formats
 * from the block layouts. Order matters there: the highlighter takes its rules when it is
 * constructed, so the store must be filled first. What the tests share is a temporary application
 * directory and a small project file, both made anew for each run.
 */
#include "core/settings.h"
#include "inifile.h"
#include "regex/highlightrulestore.h"
#include "regex/syntaxhighlighter.h"
#include "regex/syntaxhighlighterruletablebase.h"

#include "common/tempappdir.h"
#include "common/testfiles.h"
#include "common/tracecapture.h"

#include <QBrush>
#include <QFile>
#include <QPlainTextDocumentLayout>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <sys/stat.h>

namespace {

// The group [ConfigItem3] holds ItemName, whose value "LogViewer1" names the second group where
// the item's rules and mode flags are kept. loadsTheStoredLayout() spells both names out in its
// file text, so they must be changed there too.
const QString s_strKey = QStringLiteral("ConfigItem3");
const QString s_strItem = QStringLiteral("LogViewer1");

// Builds a rule that carries a font of its own, 8 points, which differs from the 10 points of the
// view in ruleWithoutFontKeepsViewFont(). A test that needs a rule without a font clears
// m_bHasFont afterwards.
HighlightRule rule(const QString &strExpression, QColor fg = Qt::black, QColor bg = Qt::white,
                   int iWeight = QFont::Normal)
{
    QFont font(QStringLiteral("Courier New"), 8);
    font.setWeight(QFont::Weight(iWeight));
    return {strExpression, font, fg, bg};
}

// Keeps order and duplicates, so one comparison shows both a wrong order of levels and a rule that
// was loaded twice.
QStringList expressionsOf(const HighlightRuleList &lRules)
{
    QStringList l;
    for (const HighlightRule &r : lRules)
        l.append(r.m_strExpression);
    return l;
}

// Replaces the whole file. The QFile is closed when the function returns, so the text is written
// out before the caller opens the file through a store.
bool writeText(const QString &strFile, const QByteArray &baText)
{
    QFile file(strFile);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(baText) == baText.size();
}

// The format the highlighter gave the character at a position of a block.
QTextCharFormat formatAt(const QTextBlock &block, int iPos)
{
    // Where no range covers the position, this default format is returned; its background style is
    // Qt::NoBrush, which the tests use as the sign of an uncoloured character.
    QTextCharFormat format;
    const QList<QTextLayout::FormatRange> lRanges = block.layout()->formats();
    // A range covers start up to but not including start + length: start 4 with length 2 means
    // positions 4 and 5. If ranges overlap, the last one in the list wins.
    for (const QTextLayout::FormatRange &range : lRanges) {
        if (iPos >= range.start && iPos < range.start + range.length)
            format = range.format;
    }
    return format;
}

// Appends lines one by one, as a viewer adds them to its document.
void appendLines(QTextDocument &document, const QString &strText)
{
    // A viewer's document has a plain-text layout; without one no change is reported.
    if (!qobject_cast<QPlainTextDocumentLayout *>(document.documentLayout()))
        document.setDocumentLayout(new QPlainTextDocumentLayout(&document));
    // A cleared document still has one empty block. The first line fills it and each later line
    // inserts a block first, so "a\nb" gives two blocks, not three, and the block number equals
    // the index of the line. startColumnPerLine() looks its block up by that number.
    document.clear();
    QTextCursor cursor(&document);
    const QStringList lLines = strText.split(QLatin1Char('\n'));
    for (int i = 0; i < lLines.size(); ++i) {
        cursor.movePosition(QTextCursor::End);
        if (i > 0)
            cursor.insertBlock();
        cursor.insertText(lLines.at(i));
    }
}

} // namespace

// Qt Test runs the private slots as tests, with init() before and cleanup() after each run. A slot
// with a matching _data slot runs once per row, so rows can't see each other's files.
class TestHighlighter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void newItemResolvesDefaults();
    void saveGivesEveryLevelTheWholeTable();
    void loadsTheStoredLayout_data();
    void loadsTheStoredLayout();
    void modes_data();
    void modes();
    void saveShrinksAndRewritesPositions();
    void localInSeparateFile();
    void emptyTableWithLocalSynch();
    void noItemName();
    void ruleFileNoRegularFile_data();
    void ruleFileNoRegularFile();
    void storedValuesAreTyped();

    void highlightRulesOnLine();
    void startColumnPerLine_data();
    void startColumnPerLine();
    void highlightEdgeCases();
    void ruleWithoutFontKeepsViewFont_data();
    void ruleWithoutFontKeepsViewFont();
    void highlighterReadsTheLocalStore();
    void deferredBlocksWaitUntilAsked();

private:
    // Adds or overwrites keys in the item's group of the project file and leaves the other keys
    // there alone, so several calls in one test add up.
    void setItemKeys(const QList<QPair<QString, QVariant>> &lEntries);

    // Owned by the test object: init() allocates it and cleanup() deletes it. Relative rule file
    // names such as "global.nvh" are expected to end up in this directory.
    TempAppDir *m_pAppDir = nullptr;
    QString m_strProject;
};

void TestHighlighter::init()
{
    m_pAppDir = new TempAppDir;
    QVERIFY(m_pAppDir->isValid());
    // The project lies one folder below the application directory. The two base directories
    // therefore differ, and a relative rule path resolved against the project's folder would make
    // localInSeparateFile() fail.
    QDir().mkpath(m_pAppDir->filePath("projects"));
    m_strProject = m_pAppDir->filePath("projects/demo.nvp");
    Settings settings(m_strProject, QSettings::IniFormat);
    // Just the name and title are stored, with no rules and no mode flags, so every test starts
    // from an item with default settings unless it adds keys itself.
    settings.setValue(s_strKey + "/ItemName", s_strItem);
    settings.setValue(s_strKey + "/Title", "Log");
}

void TestHighlighter::cleanup()
{
    delete m_pAppDir;
    m_pAppDir = nullptr;
}

void TestHighlighter::setItemKeys(const QList<QPair<QString, QVariant>> &lEntries)
{
    Settings settings(m_strProject, QSettings::IniFormat);
    settings.beginGroup(s_strItem);
    for (const auto &entry : lEntries)
        settings.setValue(entry.first, entry.second);
}

// With nothing configured, Local and Project share the project file and are kept apart by their
// group names alone, while Global has a file of its own. A level without a stored flag is in
// ModeSynch.
void TestHighlighter::newItemResolvesDefaults()
{
    HighlightRuleStore store(m_strProject, s_strKey);
    store.resolve();
    QCOMPARE(store.itemName(), s_strItem);
    QCOMPARE(store.ruleFile("Local"), m_strProject);
    QCOMPARE(store.ruleFile("Project"), m_strProject);
    // ruleFile() hands out the relative name as it is; the saved file is looked for in the
    // application directory, as the next test does.
    QCOMPARE(store.ruleFile("Global"), QString("global.nvh"));
    QCOMPARE(store.ruleGroup("Local"), s_strItem);
    QCOMPARE(store.ruleGroup("Project"), QString("SyntaxHighlighter-Project"));
    QCOMPARE(store.mode("Local"), HighlightRuleStore::ModeSynch);
    QCOMPARE(store.mode("Project"), HighlightRuleStore::ModeSynch);
    QCOMPARE(store.mode("Global"), HighlightRuleStore::ModeSynch);
    QVERIFY(store.loadRules().isEmpty());
}

void TestHighlighter::saveGivesEveryLevelTheWholeTable()
{
    HighlightRuleStore store(m_strProject, s_strKey);
    store.resolve();
    // The second rule differs from the first in both colours and in weight, so the reload below
    // can tell whether these values survive and not just the expressions.
    const HighlightRuleList lRules{rule("L1"), rule("L2", Qt::red, Qt::yellow, QFont::Bold)};
    QVERIFY(store.saveRules(lRules));

    const QString strGlobal = m_pAppDir->filePath("global.nvh");
    for (const auto &[strFile, strGroup] : {std::pair{m_strProject, s_strItem},
                                            std::pair{m_strProject, QString("SyntaxHighlighter-Project")},
                                            std::pair{strGlobal, QString("SyntaxHighlighter-Global")}}) {
        QCOMPARE(iniValue(strFile, strGroup, "Expression1").toString(), QString("L1"));
        QCOMPARE(iniValue(strFile, strGroup, "Expression2").toString(), QString("L2"));
        QVERIFY(!iniValue(strFile, strGroup, "Expression3").isValid());
    }
    // The position record: the row numbers once for each level saved.
    QStringList lPositions;
    // Two rules saved in three levels make 2 x 3 = 6 entries. The loop reads a seventh, which must
    // be empty, to show that the record ends there.
    for (int k = 1; k <= 7; ++k)
        lPositions.append(iniValue(m_strProject, s_strItem, QStringLiteral("Position%1").arg(k)).toString());
    QCOMPARE(lPositions, (QStringList{"1", "2", "1", "2", "1", "2", ""}));
    // Project and Global groups are counted by their Position keys when loaded. Since a save
    // leaves none in them, their copies of the table add nothing, and the rules come from the
    // Local group alone.
    QVERIFY(getKeysWithPrefix(m_strProject, "SyntaxHighlighter-Project", "Position").isEmpty());
    QVERIFY(getKeysWithPrefix(strGlobal, "SyntaxHighlighter-Global", "Position").isEmpty());

    // The rules load back once, however often they are saved.
    for (int i = 0; i < 3; ++i) {
        HighlightRuleStore reload(m_strProject, s_strKey);
        reload.resolve();
        const HighlightRuleList lLoaded = reload.loadRules();
        QCOMPARE(expressionsOf(lLoaded), (QStringList{"L1", "L2"}));
        QCOMPARE(lLoaded.at(1).m_colorForeground, QColor(Qt::red));
        QCOMPARE(lLoaded.at(1).m_colorBackground, QColor(Qt::yellow));
        QCOMPARE(lLoaded.at(1).m_font.weight(), QFont::Bold);
        QCOMPARE(lLoaded.at(1).m_font.family(), QString("Courier New"));
        // Saves what was just loaded, so a rule that came back twice would show up as a longer
        // list in the next round.
        QVERIFY(reload.saveRules(lLoaded));
    }
}

// Each row gives the text of the three stores, the expressions expected from a first load, and
// those expected after saving that result. For Project and Global, the number of Position keys
// decides how many rules are read, whatever their values: two keys leave Expression3 out, and a
// single Position1=7 still yields g1. Local rules need no such keys.
void TestHighlighter::loadsTheStoredLayout_data()
{
    QTest::addColumn<QByteArray>("itemGroup");    // keys of [LogViewer1]
    QTest::addColumn<QByteArray>("projectGroup"); // keys of [SyntaxHighlighter-Project] of the project file
    QTest::addColumn<QByteArray>("globalFile");   // global.nvh
    QTest::addColumn<QStringList>("loaded");
    QTest::addColumn<QStringList>("afterSave");   // loaded again after a save of what was loaded

    // These flags spell out the mode that also applies when none is stored; the second row leaves
    // them out and expects the same result.
    const QByteArray baAllSynch("SyncFileLocal=true\nReadFileLocal=false\nNoneFileLocal=false\n"
                                "SyncFileProject=true\nReadFileProject=false\nNoneFileProject=false\n"
                                "SyncFileGlobal=true\nReadFileGlobal=false\nNoneFileGlobal=false\n");
    const QByteArray baTwoRules("Expression1=ERROR\nExpression2=Timeout\n");
    const QByteArray baSixPositions("Position1=1\nPosition2=2\nPosition3=1\nPosition4=2\nPosition5=1\nPosition6=2\n");
    QTest::newRow("two rules saved in all three levels load once")
        << baAllSynch + baTwoRules + baSixPositions << baTwoRules
        << "[SyntaxHighlighter-Global]\n" + baTwoRules << QStringList{"ERROR", "Timeout"}
        << QStringList{"ERROR", "Timeout"};
    QTest::newRow("no mode flags: every level in Synch")
        << baTwoRules + baSixPositions << baTwoRules << "[SyntaxHighlighter-Global]\n" + baTwoRules
        << QStringList{"ERROR", "Timeout"} << QStringList{"ERROR", "Timeout"};
    // Read-only levels stay as they are, while the Local store in Synch takes in
    // the whole table: their rules then come from both.
    QTest::newRow("prepared read-only groups are counted by their Position keys")
        << QByteArray("ReadFileProject=true\nReadFileGlobal=true\nExpression1=local\n")
        << QByteArray("Expression1=p1\nExpression2=p2\nExpression3=not counted\nPosition1=1\nPosition2=2\n")
        << QByteArray("[SyntaxHighlighter-Global]\nExpression1=g1\nPosition1=7\n")
        << QStringList{"local", "p1", "p2", "g1"} << QStringList{"local", "p1", "p2", "g1", "p1", "p2", "g1"};
    // The first load takes "local" from the item and, because of Position1, "p1" from Project. The
    // save puts both rules in both groups. If Project still had its Position key afterwards, the
    // reload would bring "local" a second time.
    QTest::newRow("a prepared Project group in Synch is saved into, and then adds nothing")
        << QByteArray("NoneFileGlobal=true\nExpression1=local\n")
        << QByteArray("Expression1=p1\nPosition1=1\n") << QByteArray()
        << QStringList{"local", "p1"} << QStringList{"local", "p1"};
    // Here no level accepts the table, since Local is read-only and the others are off.
    // saveRules() is still expected to return true, and the reload finds the item group's rule
    // unchanged.
    QTest::newRow("levels in None are not loaded")
        << QByteArray("NoneFileProject=true\nNoneFileGlobal=true\nReadFileLocal=true\nExpression1=local\n")
        << QByteArray("Expression1=p1\nPosition1=1\n") << QByteArray("[SyntaxHighlighter-Global]\nExpression1=g1\nPosition1=1\n")
        << QStringList{"local"} << QStringList{"local"};
}

// Project files and rule files written by hand in the stored layout.
void TestHighlighter::loadsTheStoredLayout()
{
    QFETCH(QByteArray, itemGroup);
    QFETCH(QByteArray, projectGroup);
    QFETCH(QByteArray, globalFile);
    // Replaces the file made by init(). The row's keys follow directly after the [LogViewer1]
    // header, which is what places them in the item's group.
    QVERIFY(writeText(m_strProject, "[ConfigItem3]\nItemName=LogViewer1\nTitle=Log\n\n[LogViewer1]\n" + itemGroup
                                        + "\n[SyntaxHighlighter-Project]\n" + projectGroup));
    // An empty column means that global.nvh doesn't exist at all, which is a different case from a
    // file with an empty group.
    if (!globalFile.isEmpty())
        QVERIFY(writeText(m_pAppDir->filePath("global.nvh"), globalFile));

    HighlightRuleStore store(m_strProject, s_strKey);
    store.resolve();
    const HighlightRuleList lLoaded = store.loadRules();
    QTEST(expressionsOf(lLoaded), "loaded");
    // Traced for the read-only row: the first load gives local, p1, p2, g1. Local takes in all
    // four, the other two groups stay as they were, and the reload finds 4 + 2 + 1 = 7 rules.
    QVERIFY(store.saveRules(lLoaded));
    // A second store has to get its rules from the files, so the check covers what was written and
    // not what the first store may still hold.
    HighlightRuleStore reload(m_strProject, s_strKey);
    reload.resolve();
    QTEST(expressionsOf(reload.loadRules()), "afterSave");
}

// "loaded" tells whether a rule already in the level's group is read, and "saved" whether a save
// replaces it.
void TestHighlighter::modes_data()
{
    QTest::addColumn<QString>("level");
    QTest::addColumn<QString>("flag"); // "" = no flag stored
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<bool>("saved");
    QTest::newRow("Local without flags is synchronised") << "Local" << "" << true << true;
    QTest::newRow("Local read-only") << "Local" << "ReadFileLocal" << true << false;
    // Local differs from the other levels here: the None flag stops saving but not loading,
    // whereas Project and Global in None do neither.
    QTest::newRow("Local none still loads") << "Local" << "NoneFileLocal" << true << false;
    QTest::newRow("Global without flags is synchronised") << "Global" << "" << true << true;
    QTest::newRow("Global synch") << "Global" << "SyncFileGlobal" << true << true;
    QTest::newRow("Global read-only") << "Global" << "ReadFileGlobal" << true << false;
    QTest::newRow("Global none") << "Global" << "NoneFileGlobal" << false << false;
    QTest::newRow("Project without flags is synchronised") << "Project" << "" << true << true;
    QTest::newRow("Project read-only") << "Project" << "ReadFileProject" << true << false;
    QTest::newRow("Project none") << "Project" << "NoneFileProject" << false << false;
}

void TestHighlighter::modes()
{
    QFETCH(QString, level);
    QFETCH(QString, flag);
    QFETCH(bool, loaded);
    QFETCH(bool, saved);

    // The level's store already holds one rule (a Project or Global group counted
    // by its Position key, as prepared by another program).
    HighlightRuleStore store(m_strProject, s_strKey);
    store.resolve();
    // Writes the group directly, past the mode flags. It is done with the level's own file and
    // group names, so the same code prepares all three levels; Project and Global then also need a
    // Position key to be counted.
    HighlightRuleStore::writeGroup(store.ruleFile(level), store.ruleGroup(level), {rule("old")});
    if (level != "Local")
        Settings(store.ruleFile(level), QSettings::IniFormat).setValue(store.ruleGroup(level) + "/Position1", 1);
    if (!flag.isEmpty())
        setItemKeys({{flag, true}});
    // The other levels stay out of the way.
    for (const QString &strOther : {QString("Project"), QString("Global")}) {
        // Local isn't in this list and stays on when another level is tested. Its group has no
        // rules at that point, so "old" can come only from the level under test.
        if (strOther != level)
            setItemKeys({{"NoneFile" + strOther, true}});
    }

    // The flags were written after the first store was resolved, so a new store has to read them.
    HighlightRuleStore loading(m_strProject, s_strKey);
    loading.resolve();
    QCOMPARE(expressionsOf(loading.loadRules()).contains("old"), loaded);

    // The save succeeds in every mode, even where the level is read-only or off. Whether it
    // reached the level shows only in the stored expression.
    QVERIFY(loading.saveRules({rule("new")}));
    const QString strStored =
        iniValue(store.ruleFile(level), store.ruleGroup(level), "Expression1").toString();
    QCOMPARE(strStored, QString(saved ? "new" : "old"));
}

void TestHighlighter::saveShrinksAndRewritesPositions()
{
    // With Project and Global off, the Position record covers one level, so three rules give
    // Position1 to Position3 and not nine entries.
    setItemKeys({{"NoneFileProject", true}, {"NoneFileGlobal", true}});
    HighlightRuleStore store(m_strProject, s_strKey);
    store.resolve();
    HighlightRuleList lFive;
    for (int i = 1; i <= 5; ++i)
        lFive.append(rule(QStringLiteral("r%1").arg(i)));
    QVERIFY(store.saveRules(lFive));
    // The shorter table must also remove what the longer one left behind: every numbered key with
    // 4 or 5. Otherwise the deleted rules would return at the next load.
    QVERIFY(store.saveRules(lFive.mid(0, 3)));
    // iniKeys() sorts, so the expected list is alphabetical: five kinds of key for three rules,
    // plus the two mode flags, which a save must keep.
    QCOMPARE(iniKeys(m_strProject, s_strItem),
             (QStringList{"BGColor1", "BGColor2", "BGColor3", "Expression1", "Expression2", "Expression3", "FGColor1",
                          "FGColor2", "FGColor3", "Font1", "Font2", "Font3", "NoneFileGlobal", "NoneFileProject",
                          "Position1", "Position2", "Position3"}));
    // Nothing was written to the shared files.
    QVERIFY(!QFile::exists(m_pAppDir->filePath("global.nvh")));
    QVERIFY(iniKeys(m_strProject, "SyntaxHighlighter-Project").isEmpty());
}

// Once Local has a rule file of its own, its rules go to a fixed group in that file instead of the
// group named after the item.
void TestHighlighter::localInSeparateFile()
{
    // Rule keys left in the item group by earlier saves.
    setItemKeys({{"Expression1", "stale"}, {"Local-Highlighter-File", "rules/local.nvh"}});
    QDir().mkpath(m_pAppDir->filePath("rules"));
    HighlightRuleStore store(m_strProject, s_strKey);
    store.resolve();
    QCOMPARE(store.ruleGroup("Local"), QString("SyntaxHighlighter-Local"));
    QVERIFY(store.saveRules({rule("sep")}));
    // Relative to the application directory, not to the project.
    const QString strRuleFile = m_pAppDir->filePath("rules/local.nvh");
    QCOMPARE(iniValue(strRuleFile, "SyntaxHighlighter-Local", "Expression1").toString(), QString("sep"));
    // The project's item group is no longer the Local store, so its old rule keys are neither
    // updated nor loaded. The Position record is still written there, as the next check shows.
    QCOMPARE(iniValue(m_strProject, s_strItem, "Expression1").toString(), QString("stale"));
    QCOMPARE(iniValue(m_strProject, s_strItem, "Position1").toInt(), 1);

    HighlightRuleStore reload(m_strProject, s_strKey);
    reload.resolve();
    QCOMPARE(expressionsOf(reload.loadRules()), QStringList{"sep"});

    // Only the project file's own path names the item group: another spelling of
    // it is a rule file of its own, read and written alike.
    setItemKeys({{"Local-Highlighter-File", "projects/../projects/demo.nvp"}});
    // The same store is resolved again after the key has changed and must pick up the new file
    // name, so resolve() can be repeated.
    reload.resolve();
    QCOMPARE(reload.ruleGroup("Local"), QString("SyntaxHighlighter-Local"));
}

void TestHighlighter::emptyTableWithLocalSynch()
{
    HighlightRuleStore store(m_strProject, s_strKey);
    store.resolve();
    QVERIFY(store.saveRules({rule("a"), rule("b")}));
    // Two further keys in the item's group, to see which of them outlast the save of an empty
    // table.
    setItemKeys({{"View1", 1}, {"ShowGraph", true}});
    QVERIFY(store.saveRules({}));
    // After mid(1) the expected list is just "ShowGraph". The rule and Position keys are gone, and
    // so is View1. ItemName was never in this group; it belongs to [ConfigItem3].
    QCOMPARE(iniKeys(m_strProject, s_strItem), (QStringList{"ItemName", "ShowGraph"}).mid(1));
}

// Opening a pipe without a writer can block and reading /dev/zero never ends, so a store that
// tried either would hang the test. With Global refused, "kept" still comes back from Local. With
// Local refused nothing is loaded, as the groups written by a save have no Position keys and add
// no rules.
void TestHighlighter::ruleFileNoRegularFile_data()
{
    QTest::addColumn<QString>("strLevel");
    QTest::addColumn<QString>("strFile"); // "rules.fifo", made in the application folder, or absolute
    QTest::addColumn<QStringList>("lLoaded");
    QTest::newRow("Local: a named pipe nobody writes") << "Local"
                                                       << "rules.fifo" << QStringList();
    QTest::newRow("Local: an endless device") << "Local"
                                              << "/dev/zero" << QStringList();
    QTest::newRow("Global: a named pipe nobody writes") << "Global"
                                                        << "rules.fifo" << QStringList{"kept"};
    QTest::newRow("Global: an endless device") << "Global"
                                               << "/dev/zero" << QStringList{"kept"};
}

// A level whose rule file is no regular file is neither read nor written, and
// says why; the other levels work as ever.
void TestHighlighter::ruleFileNoRegularFile()
{
    QFETCH(QString, strLevel);
    QFETCH(QString, strFile);
    QFETCH(QStringList, lLoaded);
    const QString strPath = strFile.startsWith(QLatin1Char('/')) ? strFile : m_pAppDir->filePath(strFile);
    // A relative name stands for the pipe, which has to be created first. The device has an
    // absolute path and already exists.
    if (strFile != strPath)
        QVERIFY(makeNamedPipe(strPath));
    setItemKeys({{strLevel + "-Highlighter-File", strFile}});
    // Set up before the store, so that messages are captured from its first resolve() on.
    TraceCapture trace;
    HighlightRuleStore store(m_strProject, s_strKey);
    store.resolve();
    // The table of a refused Local file is only shown, never saved.
    QCOMPARE(store.savesLocalRules(), strLevel != QLatin1String("Local"));
    // A refused level doesn't make the save fail as a whole; the return value stays true and the
    // refusal is found in the trace.
    QVERIFY(store.saveRules({rule("kept")}));
    HighlightRuleStore reload(m_strProject, s_strKey);
    reload.resolve();
    QCOMPARE(expressionsOf(reload.loadRules()), lLoaded);
    QVERIFY(trace.contains(QStringLiteral("HighlightRuleStore: rule file refused: ") + strFile));
    // The path must still be the pipe or device afterwards. A save that wrote a new file and
    // renamed it into place would leave a regular file here. stat() doesn't open the path, so this
    // check can't block.
    struct stat st = {};
    QCOMPARE(::stat(QFile::encodeName(strPath).constData(), &st), 0);
    QVERIFY(!S_ISREG(st.st_mode));
}

void TestHighlighter::noItemName()
{
    // The project file has no ConfigItem9 group, so there is no ItemName and no group to hold
    // rules. Loading then gives an empty list, while saving reports failure.
    HighlightRuleStore store(m_strProject, "ConfigItem9");
    store.resolve();
    QVERIFY(store.itemName().isEmpty());
    QVERIFY(store.loadRules().isEmpty());
    QVERIFY(!store.saveRules({rule("a")}));
    // Without a project file the save must fail too, even for an empty table and without resolve()
    // having been called.
    QVERIFY(!HighlightRuleStore(QString(), s_strKey).saveRules({}));
}

// Colours are held as QColor in a rule but stored as QBrush. Code that reads these keys depends on
// the stored type, so both the type and its form in the file are fixed here.
void TestHighlighter::storedValuesAreTyped()
{
    HighlightRuleStore store(m_strProject, s_strKey);
    store.resolve();
    QVERIFY(store.saveRules({rule("x", Qt::green, Qt::blue)}));
    QCOMPARE(iniValue(m_strProject, s_strItem, "FGColor1").typeId(), int(QMetaType::QBrush));
    QCOMPARE(iniValue(m_strProject, s_strItem, "Font1").typeId(), int(QMetaType::QFont));
    // Reads the raw text, because a value read back through Settings wouldn't show how it is
    // written. QSettings uses the @Variant( form for types that have no plain text form in an INI
    // file.
    QFile file(m_strProject);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("FGColor1=@Variant("));
}

void TestHighlighter::highlightRulesOnLine()
{
    HighlightRuleStore store(m_strProject, s_strKey);
    store.resolve();
    // The order counts: the first rule that matches gives the whole line its format, and a later
    // match changes the text it covers but not the line's background.
    QVERIFY(store.saveRules({rule("ERROR", Qt::black, Qt::red),
                             rule("Timeout", Qt::blue, Qt::white, QFont::Bold)}));

    QTextDocument document;
    SyntaxHighlighter highlighter(&document, m_strProject, s_strKey);
    QCOMPARE(highlighter.rules().size(), 2);
    appendLines(document, "12:00:01.000:  ERROR in step: Timeout\n12:00:02.000:  only Timeout here");

    const QTextBlock both = document.firstBlock();
    const int iTimeout = int(both.text().indexOf("Timeout"));
    // Position 0 is in the time text and the other one is the last character; both being red shows
    // that the background spans the line and not just the word ERROR.
    QCOMPARE(formatAt(both, 0).background().color(), QColor(Qt::red));
    QCOMPARE(formatAt(both, int(both.text().size()) - 1).background().color(), QColor(Qt::red));
    QCOMPARE(formatAt(both, iTimeout).foreground().color(), QColor(Qt::blue));
    QCOMPARE(formatAt(both, iTimeout).fontWeight(), int(QFont::Bold));
    // The Timeout rule has a white background, yet the line stays red under the word: only its
    // text colour and weight are applied there.
    QCOMPARE(formatAt(both, iTimeout).background().color(), QColor(Qt::red));
    // The time and its separator take up positions 0 to 14, so ERROR starts at 15 and position 16
    // is its first R. Bold from the second rule must not reach this far.
    QCOMPARE(formatAt(both, 16).fontWeight(), int(QFont::Normal));

    const QTextBlock only = both.next();
    // Without ERROR, Timeout is the first matching rule, so now its own white background fills the
    // line from position 0.
    QCOMPARE(formatAt(only, 0).background().color(), QColor(Qt::white));
    QCOMPARE(formatAt(only, int(only.text().indexOf("Timeout"))).foreground().color(), QColor(Qt::blue));
}

// The search starts after the time text, which ends with a colon and two spaces, and that start is
// found for each line separately. In the absolute line the payload begins at column 26. The
// relative line has 18 characters with "2024" at column 14, so a start column carried over from
// the line before would miss it.
void TestHighlighter::startColumnPerLine_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("line");
    QTest::addColumn<bool>("yearMatched");
    const QString strAbsolute = QStringLiteral("2024.05.01 10:00:00.000:  payload");
    const QString strAbsoluteHit = QStringLiteral("2024.05.01 10:00:00.000:  year 2024");
    const QString strRelative = QStringLiteral("1.5:  payload 2024");
    QTest::newRow("absolute time is not searched") << QStringList{strAbsolute} << 0 << false;
    QTest::newRow("payload after absolute time is") << QStringList{strAbsoluteHit} << 0 << true;
    QTest::newRow("relative line after an absolute one")
        << QStringList{strAbsolute, strRelative} << 1 << true;
    QTest::newRow("absolute line after a relative one") << QStringList{strRelative, strAbsolute} << 1 << false;
    QTest::newRow("first line without separator does not shift later lines")
        << QStringList{"", "1.5:  year 2024"} << 1 << true;
    QTest::newRow("line without separator is searched whole") << QStringList{"2024 plain"} << 0 << true;
}

void TestHighlighter::startColumnPerLine()
{
    QFETCH(QStringList, lines);
    QFETCH(int, line);
    QFETCH(bool, yearMatched);
    HighlightRuleStore store(m_strProject, s_strKey);
    store.resolve();
    QVERIFY(store.saveRules({rule("2024", Qt::red, Qt::yellow)}));

    QTextDocument document;
    SyntaxHighlighter highlighter(&document, m_strProject, s_strKey);
    appendLines(document, lines.join('\n'));
    const QTextBlock block = document.findBlockByNumber(line);
    // A match colours the whole line, the time text included.
    QCOMPARE(formatAt(block, 0).background().color() == QColor(Qt::yellow), yearMatched);
}

void TestHighlighter::highlightEdgeCases()
{
    HighlightRuleStore store(m_strProject, s_strKey);
    store.resolve();
    // The invalid and the empty expression come first and are green, so if either took effect,
    // green would show up in the checks below.
    QVERIFY(store.saveRules({rule("((", Qt::green, Qt::green), rule("", Qt::green, Qt::green),
                             rule("ab", Qt::blue, Qt::gray), rule("x*", Qt::red, Qt::red)}));
    QTextDocument document;
    SyntaxHighlighter highlighter(&document, m_strProject, s_strKey);
    // The empty expression is dropped; the invalid one stays but never matches.
    QCOMPARE(highlighter.rules().size(), 3);
    appendLines(document, "t:  ab cd ab\nt:  none");
    const QTextBlock first = document.firstBlock();
    // Both matches of "ab" get its colour, the line its background.
    QCOMPARE(formatAt(first, 4).foreground().color(), QColor(Qt::blue));
    QCOMPARE(formatAt(first, 10).foreground().color(), QColor(Qt::blue));
    // Position 7 is the "c" between the matches at 4 and 10. It has the text colour of "ab" as
    // well, since the first matching rule formats the entire line.
    QCOMPARE(formatAt(first, 7).foreground().color(), QColor(Qt::blue));
    QCOMPARE(formatAt(first, 7).background().color(), QColor(Qt::gray));
    // "x*" matches the empty text: as first matching rule it colours the whole line only.
    const QTextBlock second = first.next();
    QCOMPARE(formatAt(second, 0).background().color(), QColor(Qt::red));
    // Position 5 lies inside "none", where there is no "x". Red text there comes from the format
    // of the line, not from a matched piece.
    QCOMPARE(formatAt(second, 5).foreground().color(), QColor(Qt::red));
}

// "points" is the size the line is expected to be drawn in: 10 is the view's font, 14 the rule's
// own. "fontStored" tells whether Font1 may be in the file once the rule has been made.
void TestHighlighter::ruleWithoutFontKeepsViewFont_data()
{
    QTest::addColumn<QString>("made");
    QTest::addColumn<int>("points");
    QTest::addColumn<bool>("fontStored");

    QTest::newRow("stored without a font") << "stored" << 10 << false;
    QTest::newRow("stored without a font, saved again by the table") << "table save" << 10 << false;
    QTest::newRow("added in the table, no font chosen") << "table add" << 10 << false;
    QTest::newRow("stored with its own font, and one without") << "stored font" << 14 << true;
}

// The view's font is "Courier New" 10 points: a rule without a font of its own
// colours its lines in that font; a rule's own font replaces it, and a rule
// without one that matches in such a line keeps it.
void TestHighlighter::ruleWithoutFontKeepsViewFont()
{
    QFETCH(QString, made);
    QFETCH(int, points);
    QFETCH(bool, fontStored);

    if (made == QLatin1String("stored font")) {
        HighlightRuleStore store(m_strProject, s_strKey);
        store.resolve();
        HighlightRule error = rule("ERROR", Qt::red, Qt::yellow);
        // 14 differs from both the 8 points of rule() and the 10 of the view, so the size alone
        // tells which font was used.
        error.m_font.setPointSize(14);
        HighlightRule here = rule("here", Qt::blue, Qt::white);
        here.m_bHasFont = false;
        QVERIFY(store.saveRules({error, here}));
        // A rule without a font gets no Font key, which is how the next load can tell that it has
        // none.
        QVERIFY(!iniValue(m_strProject, s_strItem, "Font2").isValid());
    } else if (made == QLatin1String("table add")) {
        // Fills in the row as a user would, setting text and background but choosing no font. The
        // store was empty, so the new rule is in row 0.
        SyntaxHighlighterRuleTableBase table(m_strProject, s_strKey);
        table.slotAddRule(QStringLiteral("Local"));
        table.table()->item(0, SyntaxHighlighterRuleTableBase::ColumnText)->setText(QStringLiteral("ERROR"));
        table.table()->item(0, SyntaxHighlighterRuleTableBase::ColumnBackground)->setBackground(QBrush(Qt::yellow));
        table.writeSettings(QString(), QString());
    } else {
        // Writes the rule's keys by hand with no Font1, and the colours as brushes, the type that
        // a save stores.
        setItemKeys({{"Expression1", "ERROR"},
                     {"FGColor1", QVariant::fromValue(QBrush(Qt::red))},
                     {"BGColor1", QVariant::fromValue(QBrush(Qt::yellow))}});
        // The table has loaded the rule when its constructor returns. Writing it back unchanged
        // must not turn the view's font into a stored one.
        if (made == QLatin1String("table save")) {
            SyntaxHighlighterRuleTableBase table(m_strProject, s_strKey);
            QCOMPARE(table.rules().size(), 1);
            table.writeSettings(QString(), QString());
        }
    }
    QCOMPARE(iniValue(m_strProject, s_strItem, "Font1").isValid(), fontStored);

    QTextDocument document;
    const QFont fontView(QStringLiteral("Courier New"), 10);
    document.setDefaultFont(fontView);
    SyntaxHighlighter highlighter(&document, m_strProject, s_strKey);
    appendLines(document, "12:00:01.000:  ERROR here\n12:00:02.000:  fine");
    const QTextBlock block = document.firstBlock();
    // Checks the time text, the matched word and "here". In the "stored font" row, "here" also
    // matches the second rule, which has no font, and must keep the 14 points of the first.
    for (int iPos : {0, int(block.text().indexOf("ERROR")), int(block.text().indexOf("here"))}) {
        const QTextCharFormat format = formatAt(block, iPos);
        QCOMPARE(format.background().color(), QColor(Qt::yellow));
        // The font the line is drawn in: the format's over the document's.
        const QFont fontDrawn = format.font().resolve(document.defaultFont());
        QCOMPARE(fontDrawn.pointSize(), points);
        QCOMPARE(fontDrawn.family(), fontView.family());
    }
}

// A store loads the rules of all three levels, but the highlighter uses those of Local alone.
void TestHighlighter::highlighterReadsTheLocalStore()
{
    // Project and Global rules a load would add (prepared groups with Position keys).
    HighlightRuleStore::writeGroup(m_pAppDir->filePath("global.nvh"), "SyntaxHighlighter-Global",
                                   {rule("GLOBAL", Qt::black, Qt::cyan)});
    Settings(m_pAppDir->filePath("global.nvh"), QSettings::IniFormat).setValue("SyntaxHighlighter-Global/Position1", 1);
    HighlightRuleStore::writeGroup(m_strProject, "SyntaxHighlighter-Project", {rule("PROJECT", Qt::black, Qt::magenta)});
    Settings(m_strProject, QSettings::IniFormat).setValue("SyntaxHighlighter-Project/Position1", 1);
    HighlightRuleStore::writeGroup(m_strProject, s_strItem, {rule("LOCAL", Qt::black, Qt::yellow)});

    HighlightRuleStore store(m_strProject, s_strKey);
    store.resolve();
    QCOMPARE(expressionsOf(store.loadRules()), (QStringList{"LOCAL", "PROJECT", "GLOBAL"}));
    QTextDocument document;
    {
        // The inner scope ends this highlighter before another one is attached to the same
        // document.
        SyntaxHighlighter highlighter(&document, m_strProject, s_strKey);
        QCOMPARE(expressionsOf(highlighter.rules()), QStringList{"LOCAL"});
        appendLines(document, "t:  GLOBAL");
        // "GLOBAL" would match the Global rule, so a character without any brush proves that this
        // rule wasn't taken.
        QCOMPARE(formatAt(document.firstBlock(), 0).background().style(), Qt::NoBrush);
    }

    // A Local store in a rule file of its own.
    HighlightRuleStore::writeGroup(m_pAppDir->filePath("mine.nvh"), "SyntaxHighlighter-Local",
                                   {rule("MINE", Qt::black, Qt::green)});
    // The LOCAL rule is still in the item's group, but with a rule file named the highlighter must
    // read that file instead.
    setItemKeys({{"Local-Highlighter-File", "mine.nvh"}});
    SyntaxHighlighter highlighter(&document, m_strProject, s_strKey);
    QCOMPARE(expressionsOf(highlighter.rules()), QStringList{"MINE"});

    // Without an item name there are no rules.
    SyntaxHighlighter none(&document, m_strProject, "ConfigItem9");
    QVERIFY(none.rules().isEmpty());
}

// While deferred, changed lines are only marked; asked for, a marked line gets
// the colours it would have had, and a line changed afterwards is coloured at once.
void TestHighlighter::deferredBlocksWaitUntilAsked()
{
    HighlightRuleStore store(m_strProject, s_strKey);
    store.resolve();
    QVERIFY(store.saveRules({rule("ERROR", Qt::black, Qt::red)}));
    QTextDocument document;
    SyntaxHighlighter highlighter(&document, m_strProject, s_strKey);
    // Must come before the lines are added, otherwise they would be coloured at once and there
    // would be nothing left to wait for.
    highlighter.setDeferred(true);
    appendLines(document, "t:  ERROR one\nt:  ERROR two\nt:  fine");
    for (QTextBlock block = document.firstBlock(); block.isValid(); block = block.next()) {
        // isPending() needs just the block, so a caller can find waiting lines without having the
        // highlighter at hand.
        QVERIFY(SyntaxHighlighter::isPending(block));
        QCOMPARE(formatAt(block, 0).background().style(), Qt::NoBrush);
    }
    // Still deferred: asking changes nothing.
    highlighter.highlightPending(document.firstBlock());
    QVERIFY(SyntaxHighlighter::isPending(document.firstBlock()));

    // Ending the deferral colours nothing by itself. Marked lines keep their mark until
    // highlightPending() is called for them, one block per call.
    highlighter.setDeferred(false);
    const QTextBlock first = document.firstBlock();
    highlighter.highlightPending(first);
    QVERIFY(!SyntaxHighlighter::isPending(first));
    QCOMPARE(formatAt(first, 0).background().color(), QColor(Qt::red));
    // The others wait until they are asked for.
    QVERIFY(SyntaxHighlighter::isPending(first.next()));
    QCOMPARE(formatAt(first.next(), 0).background().style(), Qt::NoBrush);
    highlighter.highlightPending(first.next());
    QCOMPARE(formatAt(first.next(), 0).background().color(), QColor(Qt::red));
    // A line without a match loses its mark too.
    const QTextBlock last = document.lastBlock();
    // The mark says that a line hasn't been looked at, not that it lacks colours. If it stayed on
    // lines without a match, they would be searched again at every request.
    highlighter.highlightPending(last);
    QVERIFY(!SyntaxHighlighter::isPending(last));
    QCOMPARE(formatAt(last, 0).background().style(), Qt::NoBrush);

    // Not deferred, a new line is coloured and never marked.
    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("t:  ERROR three"));
    QVERIFY(!SyntaxHighlighter::isPending(document.lastBlock()));
    QCOMPARE(formatAt(document.lastBlock(), 0).background().color(), QColor(Qt::red));
}

// Supplies main() with an application object, which the fonts and the table widget need. Because
// the class with Q_OBJECT is declared in a .cpp file, its moc output has to be included below.
QTEST_MAIN(TestHighlighter)
#include "tst_highlighter.moc"
