/*
 * Drives the two rule editors, a table of highlighting rules and a widget that picks a file and a
 * mode per level, and reads the settings files back to see what was stored. Rules come from three
 * levels, Local, Project and Global, each in the mode Synch, read-only or none. A test prepares
 * the files first, since the editors load on construction, then works through buttons or slots and
 * checks what is shown against what is stored. Dialogs wait for no user: a ChooserAnswers object
 * supplies the queued answers and records each request.
 */
#include "core/settings.h"
#include "inifile.h"
#include "regex/highlightrulestore.h"
#include "regex/syntaxhighlighterruleimexportbase.h"
#include "regex/syntaxhighlighterruletablebase.h"

#include "common/chooseranswers.h"
#include "common/tempappdir.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>

namespace {

// The group ConfigItem2 holds an ItemName entry, and its value, TraceViewer1, is the name of the
// group with the item's own keys and Local rules. The editors are given the first name and find
// the second through the file.
const QString s_strKey = QStringLiteral("ConfigItem2");
const QString s_strItem = QStringLiteral("TraceViewer1");

// Font and colours equal those of a rule newly added in the table, so a test can tell its rules
// apart by expression, or by a value it changes itself.
HighlightRule rule(const QString &strExpression)
{
    return {strExpression, QFont(QStringLiteral("Courier New"), 8), Qt::black, Qt::white};
}

QStringList texts(const SyntaxHighlighterRuleTableBase &table)
{
    QStringList l;
    for (const HighlightRule &r : table.rules())
        l.append(r.m_strExpression);
    return l;
}

// The expressions a store group holds, in number order.
QStringList storedExpressions(const QString &strFile, const QString &strGroup)
{
    QStringList l;
    for (const HighlightRule &r : HighlightRuleStore::readGroup(strFile, strGroup, QStringLiteral("Expression")))
        l.append(r.m_strExpression);
    return l;
}

} // namespace

class TestRuleEditors : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void tableLoadsAndAdds();
    void tableMoves_data();
    void tableMoves();
    void tableRemoveSavesAtOnce();
    void tableColourDialog_data();
    void tableColourDialog();
    void tableFontDialog();
    void tableSavesTheWholeTableIntoSynchLevels();
    void tableFollowsRenamedProject();
    void tableOnlyShowsWhatItCannotSave_data();
    void tableOnlyShowsWhatItCannotSave();

    void fileWidgetDefaults();
    void fileWidgetModes_data();
    void fileWidgetModes();
    void fileWidgetFollowsProjectFile_data();
    void fileWidgetFollowsProjectFile();
    void fileWidgetDialogs();
    void fileWidgetExport();

private:
    void setItemKeys(const QList<QPair<QString, QVariant>> &lEntries);

    // Made in init() and deleted in cleanup(), which QTest runs around each test and each data
    // row. No row therefore finds files that an earlier one has left.
    TempAppDir *m_pAppDir = nullptr;
    QString m_strProject;
};

void TestRuleEditors::init()
{
    m_pAppDir = new TempAppDir;
    QVERIFY(m_pAppDir->isValid());
    m_strProject = m_pAppDir->filePath("demo.nvp");
    Settings settings(m_strProject, QSettings::IniFormat);
    // This entry links the item key to the item's group. A project file under another name needs
    // it too, which is why tests that rename the project copy the whole file.
    settings.setValue(s_strKey + "/ItemName", s_strItem);
}

void TestRuleEditors::cleanup()
{
    delete m_pAppDir;
    m_pAppDir = nullptr;
}

// Adds keys to the item's group, not to ConfigItem2, and leaves the keys already there. A test can
// therefore call it several times to build up one set of flags.
void TestRuleEditors::setItemKeys(const QList<QPair<QString, QVariant>> &lEntries)
{
    Settings settings(m_strProject, QSettings::IniFormat);
    settings.beginGroup(s_strItem);
    for (const auto &entry : lEntries)
        settings.setValue(entry.first, entry.second);
}

void TestRuleEditors::tableLoadsAndAdds()
{
    // The rules must be in the file before the table is made, because the constructor loads them.
    HighlightRuleStore::writeGroup(m_strProject, s_strItem, {rule("A"), rule("B")});
    SyntaxHighlighterRuleTableBase table(m_strProject, s_strKey);
    QCOMPARE(texts(table), (QStringList{"A", "B"}));
    QCOMPARE(table.table()->columnCount(), 4);
    QCOMPARE(table.table()->horizontalHeaderItem(2)->text(), QString("FG_Color"));
    QCOMPARE(table.table()->currentRow(), -1);
    // The table is never shown in this test, so isVisible() would be false for both buttons.
    // isHidden() tells the button that was hidden on purpose from the one that was not.
    QVERIFY(table.findChild<QPushButton *>("pushButtonAddProjectRule")->isHidden());
    QVERIFY(!table.findChild<QPushButton *>("pushButtonAddLocalRule")->isHidden());

    // A level name must be written exactly: neither local in lower case nor an empty name adds a
    // row.
    table.slotAddRule("local");
    table.slotAddRule("");
    QCOMPARE(table.rules().size(), 2);

    QTest::mouseClick(table.findChild<QPushButton *>("pushButtonAddLocalRule"), Qt::LeftButton);
    const HighlightRule added = table.rules().at(2);
    QCOMPARE(added.m_strExpression, QString());
    QCOMPARE(added.m_font.family(), QString("Courier New"));
    QCOMPARE(added.m_font.pointSize(), 8);
    QCOMPARE(added.m_colorForeground, QColor(Qt::black));
    QCOMPARE(added.m_colorBackground, QColor(Qt::white));
    QCOMPARE(table.table()->item(2, 1)->flags(), Qt::ItemIsEnabled);
    // Not saved until the dialog saves.
    QCOMPARE(storedExpressions(m_strProject, s_strItem), (QStringList{"A", "B"}));
    table.writeSettings(QString(), QString());
    QCOMPARE(storedExpressions(m_strProject, s_strItem), (QStringList{"A", "B", ""}));
}

void TestRuleEditors::tableMoves_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<QString>("moves");
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<int>("currentAfter");
    QTest::newRow("no current row: nothing moves") << -1 << "tudb" << QStringList{"A", "B", "C"} << -1;
    QTest::newRow("up") << 1 << "u" << QStringList{"B", "A", "C"} << 0;
    // From row 1, up gives B, A, C with the current row 0; bottom then takes B from there to the
    // end, A, C, B, with the current row 2. The current row follows the moved rule, so a second
    // click moves the same rule again.
    QTest::newRow("up, then bottom") << 1 << "ub" << QStringList{"A", "C", "B"} << 2;
    QTest::newRow("top") << 2 << "t" << QStringList{"C", "A", "B"} << 0;
    QTest::newRow("down") << 0 << "d" << QStringList{"B", "A", "C"} << 1;
    QTest::newRow("up on the first row") << 0 << "ut" << QStringList{"A", "B", "C"} << 0;
    QTest::newRow("down on the last row") << 2 << "db" << QStringList{"A", "B", "C"} << 2;
}

void TestRuleEditors::tableMoves()
{
    QFETCH(int, current);
    QFETCH(QString, moves);
    QFETCH(QStringList, order);
    QFETCH(int, currentAfter);
    HighlightRuleStore::writeGroup(m_strProject, s_strItem, {rule("A"), rule("B"), rule("C")});
    SyntaxHighlighterRuleTableBase table(m_strProject, s_strKey);
    QFont fontB("Courier New", 12);
    // Only B gets 12 points, the others have 8. This marks the row, so a move that carried the
    // text alone would be noticed.
    table.table()->item(1, 1)->setFont(fontB);
    if (current >= 0)
        table.table()->setCurrentCell(current, 0);
    const QHash<QChar, const char *> buttons{{'t', "pushButtonOrderTop"},
                                              {'u', "pushButtonOrderUp"},
                                              {'d', "pushButtonOrderDown"},
                                              {'b', "pushButtonOrderBottom"}};
    for (const QChar c : moves)
        QTest::mouseClick(table.findChild<QPushButton *>(buttons.value(c)), Qt::LeftButton);
    QCOMPARE(texts(table), order);
    QCOMPARE(table.table()->currentRow(), currentAfter);
    if (currentAfter >= 0)
        QCOMPARE(table.table()->currentColumn(), 0);
    // Whole rows move: B keeps its font.
    QCOMPARE(table.rules().at(int(order.indexOf("B"))).m_font.pointSize(), 12);
    // Moves are not saved.
    QCOMPARE(storedExpressions(m_strProject, s_strItem), (QStringList{"A", "B", "C"}));
}

void TestRuleEditors::tableRemoveSavesAtOnce()
{
    HighlightRuleStore::writeGroup(m_strProject, s_strItem, {rule("A"), rule("B"), rule("C")});
    SyntaxHighlighterRuleTableBase table(m_strProject, s_strKey);
    // This row exists in the table only. It shows up in the file after the next click, which
    // proves that the save writes the whole table.
    table.slotAddRule("Local");
    // Without a current row nothing is removed, yet the table is saved.
    QTest::mouseClick(table.findChild<QPushButton *>("pushButtonRemoveRule"), Qt::LeftButton);
    QCOMPARE(storedExpressions(m_strProject, s_strItem), (QStringList{"A", "B", "C", ""}));
    table.table()->setCurrentCell(1, 0);
    table.slotRemoveRule();
    QCOMPARE(texts(table), (QStringList{"A", "C", ""}));
    QCOMPARE(storedExpressions(m_strProject, s_strItem), (QStringList{"A", "C", ""}));
    // The Project level has no file of its own here, so its copy goes into another group of the
    // same project file.
    QCOMPARE(storedExpressions(m_strProject, "SyntaxHighlighter-Project"), (QStringList{"A", "C", ""}));
    // Three levels in Synch (no flags stored): the rows 1 to 3 once for each.
    QStringList lPositions;
    // The loop reads one key more than the nine expected. The first save held four rows and the
    // second three, so a Position key left over from the longer table would show up as the tenth.
    for (int k = 1; k <= 10; ++k)
        lPositions.append(iniValue(m_strProject, s_strItem, QStringLiteral("Position%1").arg(k)).toString());
    QCOMPARE(lPositions, (QStringList{"1", "2", "3", "1", "2", "3", "1", "2", "3", ""}));
}

void TestRuleEditors::tableColourDialog_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("title");
    QTest::newRow("foreground chosen") << 2 << true << "Select Foreground Color";
    QTest::newRow("background cancelled") << 3 << false << "Select Background Color";
}

void TestRuleEditors::tableColourDialog()
{
    QFETCH(int, column);
    QFETCH(bool, accept);
    QFETCH(QString, title);
    HighlightRuleStore::writeGroup(m_strProject, s_strItem, {rule("A")});
    SyntaxHighlighterRuleTableBase table(m_strProject, s_strKey);
    table.slotAddRule("Local"); // unsaved until the dialog closes
    ChooserAnswers answers;
    // An invalid QColor is how a colour dialog reports that it was cancelled, so it stands for
    // Cancel here.
    answers.enqueueColor(accept ? QColor(Qt::darkGreen) : QColor());
    table.table()->setCurrentCell(0, column);
    table.slotDoubleClickInWidget();
    QCOMPARE(answers.colorRequests().size(), 1);
    const QString strTitle = answers.colorRequests().at(0).strTitle;
    // The dialog opens on the cell's colour.
    QCOMPARE(answers.colorRequests().at(0).colorInitial, column == 2 ? QColor(Qt::black) : QColor(Qt::white));
    QCOMPARE(strTitle, title);
    const HighlightRule first = table.rules().at(0);
    const QColor color = column == 2 ? first.m_colorForeground : first.m_colorBackground;
    QCOMPARE(color, accept ? QColor(Qt::darkGreen) : (column == 2 ? QColor(Qt::black) : QColor(Qt::white)));
    // Saved at once, chosen or not.
    HighlightRuleStore store(m_strProject, s_strKey);
    // A second store reads the file afresh and has to resolve the item's levels before it can
    // load. Comparing with the table alone would not show whether anything was saved.
    store.resolve();
    const HighlightRuleList lStored = store.loadRules();
    QCOMPARE(lStored.size(), 2);
    QCOMPARE(column == 2 ? lStored.at(0).m_colorForeground : lStored.at(0).m_colorBackground, color);
}

void TestRuleEditors::tableFontDialog()
{
    HighlightRuleStore::writeGroup(m_strProject, s_strItem, {rule("A")});
    SyntaxHighlighterRuleTableBase table(m_strProject, s_strKey);
    // Changes the text behind the font cell's back; the dialog has to take over the new expression
    // and not the one that was loaded.
    table.table()->item(0, 0)->setText("edited");
    ChooserAnswers answers;
    const QFont fontChosen(QStringLiteral("Courier New"), 14);
    answers.enqueueFont(fontChosen);
    table.table()->setCurrentCell(0, 1);
    table.slotDoubleClickInWidget();
    QCOMPARE(answers.fontRequests().size(), 1);
    QCOMPARE(answers.fontRequests().at(0).fontInitial.pointSize(), 8);
    // The font cell shows the current expression in the chosen font.
    QCOMPARE(table.table()->item(0, 1)->text(), QString("edited"));
    QCOMPARE(table.table()->item(0, 1)->font().pointSize(), 14);
    QCOMPARE(table.table()->item(0, 1)->font().family(), fontChosen.family());
    QCOMPARE(storedExpressions(m_strProject, s_strItem), QStringList{"edited"});

    // Cancelled: the chosen font stays.
    table.slotDoubleClickInWidget();
    // No second font was queued, so the chooser answers as if cancelled. The request is still
    // recorded, and it shows that the dialog opened with the 14 points chosen before.
    QCOMPARE(answers.fontRequests().size(), 2);
    QCOMPARE(answers.fontRequests().at(1).fontInitial.pointSize(), 14);
    QCOMPARE(table.table()->item(0, 1)->font().pointSize(), 14);
}

void TestRuleEditors::tableSavesTheWholeTableIntoSynchLevels()
{
    // Global read-only, prepared with a Position key; Project not used.
    const QString strGlobal = m_pAppDir->filePath("global.nvh");
    HighlightRuleStore::writeGroup(strGlobal, "SyntaxHighlighter-Global", {rule("G1")});
    // A Global group counts as many rules as it has Position keys, so without this one G1 would
    // not be loaded. The temporary Settings object is gone at the end of the statement, before the
    // file is read again.
    Settings(strGlobal, QSettings::IniFormat).setValue("SyntaxHighlighter-Global/Position1", 1);
    HighlightRuleStore::writeGroup(m_strProject, s_strItem, {rule("L1")});
    // Local gets no flag and so stays in Synch. It is the only level left to save to, as Global is
    // read-only and Project is not used.
    setItemKeys({{"ReadFileGlobal", true}, {"NoneFileProject", true}});
    // The bytes are taken after the preparation and before the table exists, so a difference later
    // on can only come from the table.
    const QByteArray baGlobal = [&strGlobal]() {
        QFile file(strGlobal);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    SyntaxHighlighterRuleTableBase table(m_strProject, s_strKey);
    QCOMPARE(texts(table), (QStringList{"L1", "G1"}));
    // Moves L1 below G1, so that the saved order differs from the loaded one and a rule of the
    // Global level stands first.
    table.table()->setCurrentCell(0, 0);
    table.slotOrderBottom();
    table.writeSettings(QString(), QString());
    // The global file was read, not rewritten; the Local store holds the whole table.
    QFile file(strGlobal);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), baGlobal);
    QCOMPARE(storedExpressions(m_strProject, s_strItem), (QStringList{"G1", "L1"}));
    // Two rows saved for one Synch level give Position1 and Position2. A third key would mean that
    // a level in another mode had been counted too.
    QCOMPARE(iniValue(m_strProject, s_strItem, "Position2").toInt(), 2);
    QVERIFY(!iniValue(m_strProject, s_strItem, "Position3").isValid());
    QVERIFY(iniKeys(m_strProject, "SyntaxHighlighter-Project").isEmpty());
}

void TestRuleEditors::tableFollowsRenamedProject()
{
    HighlightRuleStore::writeGroup(m_strProject, s_strItem, {rule("A")});
    SyntaxHighlighterRuleTableBase table(m_strProject, s_strKey);
    const QString strRenamed = m_pAppDir->filePath("renamed.nvp");
    // The copy carries the ItemName entry along, without which the new file would not lead to the
    // item's group.
    QFile::copy(m_strProject, strRenamed);
    table.slotAddRule("Local");
    table.writeSettings(strRenamed, QString());
    // The rules go to the item group of the new project file, where the next load looks.
    QCOMPARE(storedExpressions(strRenamed, s_strItem), (QStringList{"A", ""}));
    QCOMPARE(storedExpressions(m_strProject, s_strItem), QStringList{"A"});
    QVERIFY(storedExpressions(m_strProject, "SyntaxHighlighter-Local").isEmpty());
    QCOMPARE(table.store().ruleFile("Local"), strRenamed);
}

void TestRuleEditors::tableOnlyShowsWhatItCannotSave_data()
{
    QTest::addColumn<QString>("flag"); // a mode flag of the Local level
    QTest::addColumn<QString>("localFile"); // relative to the application folder; "" the project file
    // Without a file name the rules go into the project file whatever this column says; with one,
    // 0 means that the test creates no file at that path.
    QTest::addColumn<int>("permissions"); // of an existing local file; 0 none there
    QTest::addColumn<bool>("editable");

    const int iReadOnly = int(QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    const int iReadWrite = iReadOnly | int(QFile::WriteOwner);
    QTest::newRow("Local in Synch in the project file") << QString() << QString() << 0 << true;
    QTest::newRow("Local in Synch in a rule file") << "SyncFileLocal"
                                                   << "local.nvh" << iReadWrite << true;
    QTest::newRow("Local rule file made by the first save") << QString() << "new.nvh" << 0 << true;
    QTest::newRow("Local read-only") << "ReadFileLocal" << QString() << 0 << false;
    QTest::newRow("Local none") << "NoneFileLocal" << QString() << 0 << false;
    QTest::newRow("Local rule file without write permission") << QString() << "local.nvh" << iReadOnly << false;
    // The level is in Synch and no file forbids writing, but the folder is not there, so a save
    // could not create the file.
    QTest::newRow("Local rule file in a missing folder") << QString() << "missing/local.nvh" << 0 << false;
}

// A table whose save would not reach the Local store, which the next load and
// the highlighter read, offers no change that the next load would drop.
void TestRuleEditors::tableOnlyShowsWhatItCannotSave()
{
    QFETCH(QString, flag);
    QFETCH(QString, localFile);
    QFETCH(int, permissions);
    QFETCH(bool, editable);
    if (!flag.isEmpty())
        setItemKeys({{flag, true}});
    const QString strStore = localFile.isEmpty() ? m_strProject : m_pAppDir->filePath(localFile);
    // The group depends on the file: inside the project file Local rules lie in the item's own
    // group, in a separate rule file in a group named after the level.
    const QString strGroup = localFile.isEmpty() ? s_strItem : QStringLiteral("SyntaxHighlighter-Local");
    if (!localFile.isEmpty())
        setItemKeys({{"Local-Highlighter-File", strStore}});
    if (permissions != 0) {
        // The rules are written before the permissions are set, since a read-only file would not
        // take them any more.
        HighlightRuleStore::writeGroup(strStore, strGroup, {rule("A"), rule("B")});
        QVERIFY(QFile::setPermissions(strStore, QFile::Permissions(permissions)));
    } else if (localFile.isEmpty()) {
        HighlightRuleStore::writeGroup(strStore, strGroup, {rule("A"), rule("B")});
    }
    SyntaxHighlighterRuleTableBase table(m_strProject, s_strKey);
    table.show();
    const int iRows = table.table()->rowCount();
    for (const char *pszButton : {"pushButtonAddLocalRule", "pushButtonRemoveRule", "pushButtonOrderTop",
                                  "pushButtonOrderUp", "pushButtonOrderDown", "pushButtonOrderBottom"})
        QCOMPARE(table.findChild<QPushButton *>(pszButton)->isEnabled(), editable);
    QCOMPARE(table.table()->editTriggers() == QAbstractItemView::NoEditTriggers, !editable);
    QCOMPARE(table.findChild<QGroupBox *>("groupBoxSyntax")->title().contains("read-only"), !editable);

    // The font dialog and the rule menu's insert, reached without the buttons.
    ChooserAnswers answers;
    // The answer is queued in the read-only rows as well. Should the dialog open there in spite of
    // the mode, it would return a font at once and the request count would give it away.
    answers.enqueueFont(QFont(QStringLiteral("Courier New"), 14));
    // A rule file that does not exist yet gives an empty table, which has no cell to make current.
    if (iRows > 0) {
        table.table()->setCurrentCell(0, 1);
        table.slotDoubleClickInWidget();
        QCOMPARE(answers.fontRequests().size(), editable ? 1 : 0);
        table.slotInsertRule("Local");
        QCOMPARE(table.table()->rowCount(), editable ? iRows + 1 : iRows);
    }
    // In the read-only rows the button is disabled and the click has no effect; in the others it
    // adds one more unsaved rule for the write below.
    QTest::mouseClick(table.findChild<QPushButton *>("pushButtonAddLocalRule"), Qt::LeftButton);
    table.writeSettings(QString(), QString());
    // What the table holds after a save is what the next load gives.
    const QStringList lShown = texts(table);
    // Reloading throws away what exists in the table only. The lists can agree only if the changes
    // were saved, or if none were let through in the first place.
    table.readSettings();
    QCOMPARE(texts(table), lShown);
}

void TestRuleEditors::fileWidgetDefaults()
{
    SyntaxHighlighterRuleImExportBase widget(m_strProject, s_strKey);
    // Local has a button for the mode none like the other levels, but it is not offered; a stored
    // flag can still check it.
    QVERIFY(widget.findChild<QRadioButton *>("radioButtonNoneLocal")->isHidden());
    QVERIFY(widget.findChild<QRadioButton *>("radioButtonSynchLocal")->isChecked());
    QVERIFY(widget.findChild<QRadioButton *>("radioButtonSynchProject")->isChecked());
    QVERIFY(widget.findChild<QRadioButton *>("radioButtonSynchGlobal")->isChecked());
    QCOMPARE(widget.levelFile("Local"), m_strProject);
    QCOMPARE(widget.levelFile("Project"), m_strProject);
    QCOMPARE(widget.levelFile("Global"), QString("global.nvh"));
    QCOMPARE(widget.findChild<QLineEdit *>("lineEditCurrentNvhGlobal")->text(), QString("global.nvh"));
    widget.writeSettings(QString(), QString());
    // Each level has three flags, of which one is true. A missing key reads as false as well, so
    // the true ones are what prove that the write happened.
    const QList<QPair<QString, bool>> lFlags{{"SyncFileLocal", true},    {"ReadFileLocal", false},
                                             {"NoneFileLocal", false},   {"SyncFileProject", true},
                                             {"ReadFileProject", false}, {"NoneFileProject", false},
                                             {"SyncFileGlobal", true},   {"ReadFileGlobal", false},
                                             {"NoneFileGlobal", false}};
    for (const auto &flag : lFlags)
        QVERIFY2(iniValue(m_strProject, s_strItem, flag.first).toBool() == flag.second, qPrintable(flag.first));
    QCOMPARE(iniValue(m_strProject, s_strItem, "Global-Highlighter-File").toString(), QString("global.nvh"));
    QCOMPARE(iniValue(m_strProject, s_strItem, "Local-Highlighter-File").toString(), m_strProject);
}

void TestRuleEditors::fileWidgetModes_data()
{
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<QString>("checked");
    QTest::addColumn<QString>("storedAfterWrite");
    QTest::newRow("none on Local checks the hidden button")
        << QStringList{"NoneFileLocal"} << "radioButtonNoneLocal" << "NoneFileLocal";
    QTest::newRow("none wins over read-only")
        << QStringList{"NoneFileProject", "ReadFileProject"} << "radioButtonNoneProject" << "NoneFileProject";
    QTest::newRow("synch chosen for Global")
        << QStringList{"SyncFileGlobal"} << "radioButtonSynchGlobal" << "SyncFileGlobal";
    QTest::newRow("read-only Local") << QStringList{"ReadFileLocal"} << "radioButtonReadOnlyLocal"
                                     << "ReadFileLocal";
}

void TestRuleEditors::fileWidgetModes()
{
    QFETCH(QStringList, flags);
    QFETCH(QString, checked);
    QFETCH(QString, storedAfterWrite);
    for (const QString &strFlag : flags)
        setItemKeys({{strFlag, true}});
    SyntaxHighlighterRuleImExportBase widget(m_strProject, s_strKey);
    QVERIFY(widget.findChild<QRadioButton *>(checked)->isChecked());
    widget.writeSettings(QString(), QString());
    QVERIFY(iniValue(m_strProject, s_strItem, storedAfterWrite).toBool());
    // One flag per level.
    const QString strLevel = storedAfterWrite.mid(8);
    int iTrue = 0;
    // The three prefixes are eight characters long each, so mid(8) above turns NoneFileProject
    // into Project. Adding a prefix to this gives the level's other flags.
    for (const QString &strMode : QStringList{"SyncFile", "ReadFile", "NoneFile"})
        iTrue += iniValue(m_strProject, s_strItem, strMode + strLevel).toBool() ? 1 : 0;
    QCOMPARE(iTrue, 1);

    // A click on a radio button changes nothing stored until the next write.
    QRadioButton *pReadOnly = widget.findChild<QRadioButton *>("radioButtonReadOnlyProject");
    QRadioButton *pSynch = widget.findChild<QRadioButton *>("radioButtonSynchProject");
    // Picks a button that is not checked yet, as a click on the checked one would change nothing.
    // With the present rows this is the read-only button, since no row loads Project as read-only.
    QRadioButton *pClick = pReadOnly->isChecked() ? pSynch : pReadOnly;
    QTest::mouseClick(pClick, Qt::LeftButton);
    QVERIFY(pClick->isChecked());
    // If read-only was clicked, the stored flag must still be false; if Synch was clicked,
    // read-only was the stored mode and must still be true. In the row with both Project flags,
    // the write before the click has already cleared ReadFileProject.
    QCOMPARE(iniValue(m_strProject, s_strItem, "ReadFileProject").toBool(), pClick != pReadOnly);
    // The three levels stay apart.
    QVERIFY(widget.findChild<QRadioButton *>(checked)->isChecked() || checked.endsWith("Project"));
}

void TestRuleEditors::fileWidgetFollowsProjectFile_data()
{
    QTest::addColumn<QString>("level");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("follows");
    QTest::newRow("Local in another project file follows") << "Local" << "other.nvp" << true;
    QTest::newRow("Local rule file stays") << "Local" << "rules.nvh" << false;
    QTest::newRow("Project in another project file follows") << "Project" << "old.nvp" << true;
    QTest::newRow("Global never follows") << "Global" << "other.nvp" << false;
    QTest::newRow("suffix in other case stays") << "Local" << "other.NVP" << false;
}

void TestRuleEditors::fileWidgetFollowsProjectFile()
{
    QFETCH(QString, level);
    QFETCH(QString, path);
    QFETCH(bool, follows);
    setItemKeys({{level + "-Highlighter-File", path}});
    SyntaxHighlighterRuleImExportBase widget(m_strProject, s_strKey);
    QCOMPARE(widget.levelFile(level), path);
    const QString strNew = m_pAppDir->filePath("new.nvp");
    // The new file starts as a copy, so the item can be found in it under the same key.
    QFile::copy(m_strProject, strNew);
    widget.writeSettings(strNew, QString());
    const QString strExpected = follows ? strNew : path;
    QCOMPARE(widget.levelFile(level), strExpected);
    QCOMPARE(iniValue(strNew, s_strItem, level + "-Highlighter-File").toString(), strExpected);
}

void TestRuleEditors::fileWidgetDialogs()
{
    setItemKeys({{"Global-Highlighter-File", "mine.nvh"}});
    SyntaxHighlighterRuleImExportBase widget(m_strProject, s_strKey);
    QCOMPARE(widget.levelFile("Global"), QString("mine.nvh"));

    // Default shows the default file and stores nothing.
    QTest::mouseClick(widget.findChild<QPushButton *>("pushButtonDefaultNvhGlobal"), Qt::LeftButton);
    QCOMPARE(widget.levelFile("Global"), QString("global.nvh"));
    QCOMPARE(iniValue(m_strProject, s_strItem, "Global-Highlighter-File").toString(), QString("mine.nvh"));

    // New, cancelled: the path stays, and the state of all levels is stored.
    ChooserAnswers answers;
    widget.slotNewNVH("Project");
    const QString strCaption = answers.captions().value(0);
    QCOMPARE(strCaption, QString("Create Project-Zema-Highlighter-File"));
    QCOMPARE(widget.levelFile("Project"), m_strProject);
    QCOMPARE(iniValue(m_strProject, s_strItem, "Project-Highlighter-File").toString(), m_strProject);
    // The cancelled dialog stored more than its own level: the default file for Global, so far
    // only shown, has now replaced mine.nvh in the project file.
    QCOMPARE(iniValue(m_strProject, s_strItem, "Global-Highlighter-File").toString(), QString("global.nvh"));

    // Open, chosen: shown at once, stored with the next write.
    const QString strChosen = m_pAppDir->filePath("chosen.nvh");
    QFile touch(strChosen);
    QVERIFY(touch.open(QIODevice::WriteOnly));
    touch.close();
    answers.enqueueFile(strChosen);
    widget.slotOpenNVH("Local");
    // The chooser starts at the level's current file.
    QCOMPARE(answers.fileRequests().size(), 2);
    // Request 0 was the cancelled New dialog, so this is the first one made by Open.
    QCOMPARE(answers.fileRequests().at(1).eMode, FileChooser::OpenFile);
    QCOMPARE(answers.fileRequests().at(1).strDirectory, m_strProject);
    QCOMPARE(widget.levelFile("Local"), strChosen);
    // The project file still has the path that the cancelled New stored for Local. The chosen one
    // replaces it only with the write that follows.
    QCOMPARE(iniValue(m_strProject, s_strItem, "Local-Highlighter-File").toString(), m_strProject);
    widget.writeSettings(QString(), QString());
    QCOMPARE(iniValue(m_strProject, s_strItem, "Local-Highlighter-File").toString(), strChosen);

    // A level name in other case opens nothing; New still stores.
    setItemKeys({{"Global-Highlighter-File", "x.nvh"}});
    widget.slotNewNVH("global");
    // Still two requests, so no chooser was opened for the misspelt level. The call stored the
    // shown paths all the same, which is why x.nvh has given way to global.nvh.
    QCOMPARE(answers.fileRequests().size(), 2);
    QCOMPARE(iniValue(m_strProject, s_strItem, "Global-Highlighter-File").toString(), QString("global.nvh"));
}

void TestRuleEditors::fileWidgetExport()
{
    HighlightRuleStore::writeGroup(m_strProject, s_strItem, {rule("E1"), rule("E2")});
    SyntaxHighlighterRuleImExportBase widget(m_strProject, s_strKey);
    const QString strExport = m_pAppDir->filePath("export.nvh");
    ChooserAnswers answers;
    answers.enqueueFile(strExport);
    widget.slotSaveAsNVH("Local");
    QCOMPARE(widget.levelFile("Local"), strExport);
    // Unlike Open, Save As stores the new path at once, with no writeSettings call in between, and
    // copies the level's rules into the file.
    QCOMPARE(iniValue(m_strProject, s_strItem, "Local-Highlighter-File").toString(), strExport);
    QCOMPARE(storedExpressions(strExport, "SyntaxHighlighter-Local"), (QStringList{"E1", "E2"}));

    // A table loaded afterwards reads the exported file.
    SyntaxHighlighterRuleTableBase table(m_strProject, s_strKey);
    QCOMPARE(texts(table), (QStringList{"E1", "E2"}));
    QCOMPARE(table.store().ruleFile("Local"), strExport);

    // Importing: another item opens the exported file as its Global level.
    Settings(m_strProject, QSettings::IniFormat).setValue("ConfigItem5/ItemName", "LogViewer2");
    SyntaxHighlighterRuleImExportBase other(m_strProject, "ConfigItem5");
    // A Global group holds as many rules as it has Position keys.
    const QString strShared = m_pAppDir->filePath("shared.nvh");
    // Two rules are written but the group gets a single Position key, so S1 is loaded and S2 is
    // not. This makes the count itself something the export below has to preserve.
    HighlightRuleStore::writeGroup(strShared, "SyntaxHighlighter-Global", {rule("S1"), rule("S2")});
    Settings(strShared, QSettings::IniFormat).setValue("SyntaxHighlighter-Global/Position1", 1);
    answers.enqueueFile(strShared);
    other.slotOpenNVH("Global");
    other.writeSettings(QString(), QString());
    SyntaxHighlighterRuleTableBase otherTable(m_strProject, "ConfigItem5");
    QCOMPARE(texts(otherTable), QStringList{"S1"});

    // Exporting that level gives the new file the same rules, counted the same way.
    const QString strCopy = m_pAppDir->filePath("copy.nvh");
    answers.enqueueFile(strCopy);
    other.slotSaveAsNVH("Global");
    QCOMPARE(storedExpressions(strCopy, "SyntaxHighlighter-Global"), QStringList{"S1"});
    // The new file has one Position key for its one rule, so a later load counts the same number
    // as before.
    QCOMPARE(iniKeys(strCopy, "SyntaxHighlighter-Global").filter("Position"), QStringList{"Position1"});
    // The table reads the project file again, in which the export has made copy.nvh the Global
    // file of this item.
    otherTable.readSettings();
    QCOMPARE(texts(otherTable), QStringList{"S1"});
}

// The editors are widgets and need a full QApplication, so the variant without a GUI would not do
// here.
QTEST_MAIN(TestRuleEditors)
#include "tst_ruleeditors.moc"
