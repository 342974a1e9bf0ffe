/*
 * Drives a PlainTextEdit in its two roles: an input field whose key presses go out through
 * keyPressed, and a view that takes lines at once or in slices. The input tests set the edit's
 * public members, send synthetic keys and compare what a signal spy collected. The append tests
 * use numbered lines, so a lost, doubled or misplaced line shows in the comparison of the whole
 * text. Sliced lines may arrive later, so those tests wait for pendingLines() to reach 0 before
 * they compare. The last two tests need a project, one for highlighting rules and one for a trace
 * window.
 */
#include "viewers/childwindowtraceviewer.h"
#include "viewerproject.h"
#include "viewers/plaintextedit.h"
#include "viewers/registerviewers.h"

#include "common/deadline.h"
#include "common/screenshots.h"
#include "common/tempappdir.h"
#include "configview/treewidgetitem.h"
#include "core/settings.h"
#include "regex/highlightrulestore.h"
#include "regex/syntaxhighlighter.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTreeWidget>

#include <algorithm>

namespace {

// Takes the first argument of each recorded signal in order of emission, so one comparison covers
// number, order and content. The signal spied on must have an argument, since first() may not be
// called on an empty list.
QStringList emitted(const QSignalSpy &spy)
{
    QStringList l;
    for (const QList<QVariant> &args : spy)
        l.append(args.first().toString());
    return l;
}

// Lines "line <first>" .. "line <first + count - 1>".
QStringList numberedLines(int iFirst, int iCount)
{
    QStringList l;
    for (int i = iFirst; i < iFirst + iCount; ++i)
        l.append(QStringLiteral("line %1").arg(i));
    return l;
}

// Looks at the formats laid over the block's layout, not at the character formats stored in the
// document. One range with the colour is enough, wherever it lies in the line.
bool hasBackground(const QTextBlock &block, const QColor &color)
{
    const QList<QTextLayout::FormatRange> lRanges = block.layout()->formats();
    return std::any_of(lRanges.cbegin(), lRanges.cend(), [&color](const QTextLayout::FormatRange &range) {
        return range.format.background().color() == color;
    });
}

} // namespace

class TestPlainTextEdit : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void lineMode_data();
    void lineMode();
    void characterMode_data();
    void characterMode();
    void echo_data();
    void echo();
    void plainEditor();
    void appendLinesKeepsTheNewest_data();
    void appendLinesKeepsTheNewest();
    void slicedAppendEndsAsOneAppend_data();
    void slicedAppendEndsAsOneAppend();
    void clearDropsPendingLines();
    void slicedLinesAreColouredWhenShown();
    void focusMarksTheWindow();
};

void TestPlainTextEdit::lineMode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cursor");        // -1: at the end
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("one command") << "AT+BAUD=9600" << -1 << QStringList{"AT+BAUD=9600\r\n"};
    QTest::newRow("two lines") << "a\nb" << -1 << QStringList{"a\r\n", "b\r\n"};
    // An empty field still counts as one line, so Return sends the bare delimiter.
    QTest::newRow("empty field") << "" << -1 << QStringList{"\r\n"};
    // Position 3 lies between c and d: Return breaks the text there, and both halves go out as
    // lines with their own delimiter.
    QTest::newRow("cursor inside splits") << "abcdef" << 3 << QStringList{"abc\r\n", "def\r\n"};
    QTest::newRow("digits stay in their line") << "12\n34" << -1 << QStringList{"12\r\n", "34\r\n"};
}

void TestPlainTextEdit::lineMode()
{
    QFETCH(QString, text);
    QFETCH(int, cursor);
    QFETCH(QStringList, lines);
    PlainTextEdit edit(nullptr, true);
    edit.m_bLineInput = true;
    edit.m_strLineDelimiterSend = QStringLiteral("\r\n");
    edit.setPlainText(text);
    // textCursor() returns a copy, so the moved cursor has to be handed back with setTextCursor().
    // For "a\nb" the -1 becomes position 3, behind the b.
    QTextCursor textCursor = edit.textCursor();
    textCursor.setPosition(cursor < 0 ? int(text.size()) : cursor);
    edit.setTextCursor(textCursor);
    QSignalSpy spy(&edit, &PlainTextEdit::keyPressed);
    // A letter alone must send nothing in line mode. The undo then takes the x out again, or it
    // would turn up in the lines compared below.
    QTest::keyClick(&edit, Qt::Key_X);
    QCOMPARE(spy.size(), 0);
    edit.undo();
    QTest::keyClick(&edit, Qt::Key_Return);
    QCOMPARE(emitted(spy), lines);
    QVERIFY(edit.toPlainText().isEmpty());
}

void TestPlainTextEdit::characterMode_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("delimiter");
    QTest::addColumn<QStringList>("sent");

    QTest::newRow("a letter") << int(Qt::Key_A) << "\n" << QStringList{"a"};
    QTest::newRow("Return sends the delimiter") << int(Qt::Key_Return) << "\r" << QStringList{"\r"};
    QTest::newRow("Enter too") << int(Qt::Key_Enter) << "\r\n" << QStringList{"\r\n"};
    // Shift gives a key event without text, so the expected list is empty and not a list with one
    // empty string.
    QTest::newRow("Shift alone sends nothing") << int(Qt::Key_Shift) << "\n" << QStringList{};
    QTest::newRow("null delimiter: Return sends nothing") << int(Qt::Key_Return) << QString() << QStringList{};
}

void TestPlainTextEdit::characterMode()
{
    QFETCH(int, key);
    QFETCH(QString, delimiter);
    QFETCH(QStringList, sent);
    PlainTextEdit edit(nullptr, true);
    // m_bLineInput and m_bEchoMode stay as constructed, so each key goes out by itself and is not
    // kept.
    edit.m_strLineDelimiterSend = delimiter;
    QSignalSpy spy(&edit, &PlainTextEdit::keyPressed);
    QTest::keyClick(&edit, Qt::Key(key));
    QCOMPARE(emitted(spy), sent);
    // Without echo nothing reaches the edit itself.
    QVERIFY(edit.toPlainText().isEmpty());
}

void TestPlainTextEdit::echo_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("delimiter");
    QTest::addColumn<QString>("text");      // of the edit afterwards, starting from "ab" with the cursor at the end
    QTest::addColumn<int>("cursor");

    QTest::newRow("letter echoed") << int(Qt::Key_C) << "\n" << "abc" << 3;
    QTest::newRow("Return not echoed") << int(Qt::Key_Return) << "\n" << "ab" << 2;
    QTest::newRow("arrow handed on") << int(Qt::Key_Left) << "\n" << "ab" << 1;
    QTest::newRow("arrow kept with an empty delimiter") << int(Qt::Key_Left) << "" << "ab" << 2;
}

void TestPlainTextEdit::echo()
{
    QFETCH(int, key);
    QFETCH(QString, delimiter);
    QFETCH(QString, text);
    QFETCH(int, cursor);
    PlainTextEdit edit(nullptr, true);
    edit.m_bEchoMode = true;
    edit.m_strLineDelimiterSend = delimiter;
    edit.setPlainText(QStringLiteral("ab"));
    // setPlainText() leaves the cursor at the start; without this move a typed c would give "cab".
    edit.moveCursor(QTextCursor::End);
    QTest::keyClick(&edit, Qt::Key(key));
    QCOMPARE(edit.toPlainText(), text);
    QCOMPARE(edit.textCursor().position(), cursor);
}

void TestPlainTextEdit::plainEditor()
{
    PlainTextEdit edit(nullptr, false);
    QSignalSpy spy(&edit, &PlainTextEdit::keyPressed);
    QTest::keyClicks(&edit, QStringLiteral("hi"));
    QTest::keyClick(&edit, Qt::Key_Return);
    QCOMPARE(edit.toPlainText(), QStringLiteral("hi\n"));
    QCOMPARE(spy.size(), 0);
    // "hi\n" is two blocks, the second one empty. Two new paragraphs make 4; filling the empty
    // block with x would make 3.
    edit.appendParagraphs(QStringLiteral("x\ny"));
    QCOMPARE(edit.document()->blockCount(), 4);
}

void TestPlainTextEdit::appendLinesKeepsTheNewest_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("existing");
    QTest::addColumn<int>("appended");

    QTest::newRow("room for all") << 10 << 3 << 4;
    QTest::newRow("exactly full") << 10 << 6 << 4;
    QTest::newRow("oldest dropped") << 10 << 8 << 5;
    QTest::newRow("all old dropped") << 10 << 7 << 10;
    QTest::newRow("more than the limit at once") << 10 << 3 << 25;
    QTest::newRow("empty view") << 10 << 0 << 12;
    QTest::newRow("no limit") << 0 << 50 << 50;
}

// The same lines as the document's own limit would leave.
void TestPlainTextEdit::appendLinesKeepsTheNewest()
{
    QFETCH(int, limit);
    QFETCH(int, existing);
    QFETCH(int, appended);
    PlainTextEdit edit(nullptr, false);
    edit.setMaximumBlockCount(limit);
    QStringList lAll;
    for (int i = 0; i < existing + appended; ++i)
        lAll.append(QStringLiteral("line %1").arg(i));
    // Joining no lines gives an empty string, which is not the same as no line, so a view that
    // starts empty gets no first append.
    if (existing > 0)
        edit.appendLines(lAll.mid(0, existing).join(u'\n'), existing);
    edit.appendLines(lAll.mid(existing).join(u'\n'), appended);
    // 13 lines and a limit of 10 give mid(3). qMax keeps the start at 0 when there are fewer lines
    // than the limit allows.
    const QStringList lExpected = limit > 0 ? lAll.mid(qMax(0, int(lAll.size()) - limit)) : lAll;
    QCOMPARE(edit.toPlainText().split(u'\n'), lExpected);
}

void TestPlainTextEdit::slicedAppendEndsAsOneAppend_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("existing");
    QTest::addColumn<QList<int>>("texts"); // lines of each text appended one after the other

    QTest::newRow("one line") << 10 << 3 << QList<int>{1};
    QTest::newRow("a large text") << 0 << 0 << QList<int>{60000};
    QTest::newRow("texts queue behind what is pending") << 0 << 5 << QList<int>{60000, 3, 7000};
    QTest::newRow("the limit drops the oldest pending lines") << 1000 << 10 << QList<int>{60000, 500};
    QTest::newRow("the limit across small texts") << 100 << 50 << QList<int>{80, 80, 1};
}

// However the lines are cut into slices, the view ends with the lines one append
// of everything would have left, in their order.
void TestPlainTextEdit::slicedAppendEndsAsOneAppend()
{
    QFETCH(int, limit);
    QFETCH(int, existing);
    QFETCH(QList<int>, texts);
    PlainTextEdit edit(nullptr, false);
    edit.setMaximumBlockCount(limit);
    if (existing > 0)
        edit.appendLines(numberedLines(0, existing).join(u'\n'), existing);
    int iNext = existing;
    for (int iLines : std::as_const(texts)) {
        edit.appendLinesSliced(numberedLines(iNext, iLines).join(u'\n'));
        iNext += iLines;
    }
    NORVEX_TRY_COMPARE(edit.pendingLines(), qsizetype(0));
    const int iFirst = limit > 0 ? qMax(0, iNext - limit) : 0;
    QCOMPARE(edit.toPlainText().split(u'\n'), numberedLines(iFirst, iNext - iFirst));
}

void TestPlainTextEdit::clearDropsPendingLines()
{
    PlainTextEdit edit(nullptr, false);
    edit.appendLinesSliced(numberedLines(0, 60000).join(u'\n'));
    edit.clearLines();
    QCOMPARE(edit.pendingLines(), qsizetype(0));
    QVERIFY(edit.toPlainText().isEmpty());
    // A slice still scheduled would run here and put old lines back into the cleared view.
    QCoreApplication::processEvents();
    QVERIFY(edit.toPlainText().isEmpty());
    // The view must take lines again after a clear; two short ones are there at once, without a
    // turn of the event loop.
    edit.appendLinesSliced(QStringLiteral("a\nb"));
    QCOMPARE(edit.toPlainText(), QStringLiteral("a\nb"));
}

// Lines put in ahead of the last slice are coloured when they come into view, with
// the colours of their rule.
void TestPlainTextEdit::slicedLinesAreColouredWhenShown()
{
    TempAppDir appDir;
    const QString strProject = appDir.filePath(QStringLiteral("demo.nvp"));
    Settings(strProject, QSettings::IniFormat)
        .setValue(QStringLiteral("ConfigItem1/ItemName"), QStringLiteral("LogViewer1"));
    {
        // The store lives in a block of its own, so it is gone before the highlighter is built for
        // the same project and item.
        HighlightRuleStore store(strProject, QStringLiteral("ConfigItem1"));
        store.resolve();
        QVERIFY(store.saveRules({{QStringLiteral("ERROR"), QFont(), Qt::black, Qt::red}}));
    }
    PlainTextEdit edit(nullptr, false);
    SyntaxHighlighter highlighter(edit.document(), strProject, QStringLiteral("ConfigItem1"));
    edit.setHighlighter(&highlighter);
    edit.resize(600, 300);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    QStringList lLines;
    for (int i = 0; i < 20000; ++i)
        lLines.append(QStringLiteral("t:  ERROR %1").arg(i));
    edit.appendLinesSliced(lLines.join(u'\n'));
    NORVEX_TRY_COMPARE(edit.pendingLines(), qsizetype(0));

    // The first lines came in an earlier slice and are out of view.
    QVERIFY(SyntaxHighlighter::isPending(edit.document()->firstBlock()));
    // repaint() paints at once and not through the event loop, so the colours can be checked right
    // after it.
    edit.viewport()->repaint();
    QVERIFY(hasBackground(edit.cursorForPosition(QPoint(1, 1)).block(), Qt::red));
    QVERIFY(hasBackground(edit.document()->lastBlock(), Qt::red));

    // Brings the first block, found pending above, into view; one paint must clear the mark and
    // colour the lines.
    edit.verticalScrollBar()->setValue(0);
    edit.viewport()->repaint();
    QCOMPARE(edit.cursorForPosition(QPoint(1, 1)).block().blockNumber(), 0);
    for (QTextBlock block = edit.document()->firstBlock(); block.blockNumber() < 5; block = block.next()) {
        QVERIFY(!SyntaxHighlighter::isPending(block));
        QVERIFY(hasBackground(block, Qt::red));
    }
    QVERIFY(edit.grab().save(screenshotFile(QStringLiteral("sliced-log-view.png"))));
}

void TestPlainTextEdit::focusMarksTheWindow()
{
    TempAppDir appDir;
    registerViewers();
    QTreeWidget tree;
    auto *pProjectEntry = new QTreeWidgetItem(&tree, QStringList{"P"});
    ViewerProject fixture("[ConfigItem1]\nItemType=TraceViewerObject\nTitle=Trace\nItemName=TraceViewer1\n", false,
                          pProjectEntry);
    auto *pWindow = fixture.window<ChildWindowTraceViewer>(QStringLiteral("Trace"));
    QVERIFY(pWindow && pWindow->getProjectTreeItem());
    // Selected beforehand, so the checks show that the focus moves the selection away from this
    // entry.
    pProjectEntry->setSelected(true);
    // Sent straight to the edit, because real focus depends on the window system. sendEvent()
    // returns after the event was handled.
    QFocusEvent event(QEvent::FocusIn);
    QCoreApplication::sendEvent(pWindow->textEdit(), &event);
    QVERIFY(pWindow->getProjectTreeItem()->isSelected());
    QVERIFY(!pProjectEntry->isSelected());

    // Without a window the event is dropped.
    PlainTextEdit edit(nullptr, false);
    QFocusEvent again(QEvent::FocusIn);
    // There is nothing to compare here; the test passes if the call returns.
    QCoreApplication::sendEvent(&edit, &again);
}

QTEST_MAIN(TestPlainTextEdit)
#include "tst_plaintextedit.moc"
