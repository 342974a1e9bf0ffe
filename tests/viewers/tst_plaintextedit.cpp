#include "viewers/childwindowtraceviewer.h"
#include "viewerproject.h"
#include "viewers/plaintextedit.h"
#include "viewers/registerviewers.h"

#include "common/tempappdir.h"
#include "configview/treewidgetitem.h"

#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

namespace {

QStringList emitted(const QSignalSpy &spy)
{
    QStringList l;
    for (const QList<QVariant> &args : spy)
        l.append(args.first().toString());
    return l;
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
    void focusMarksTheWindow();
};

void TestPlainTextEdit::lineMode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cursor");        // -1: at the end
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("one command") << "AT+BAUD=9600" << -1 << QStringList{"AT+BAUD=9600\r\n"};
    QTest::newRow("two lines") << "a\nb" << -1 << QStringList{"a\r\n", "b\r\n"};
    QTest::newRow("empty field") << "" << -1 << QStringList{"\r\n"};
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
    QTextCursor textCursor = edit.textCursor();
    textCursor.setPosition(cursor < 0 ? int(text.size()) : cursor);
    edit.setTextCursor(textCursor);
    QSignalSpy spy(&edit, &PlainTextEdit::keyPressed);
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
    QTest::newRow("Shift alone sends nothing") << int(Qt::Key_Shift) << "\n" << QStringList{};
    QTest::newRow("null delimiter: Return sends nothing") << int(Qt::Key_Return) << QString() << QStringList{};
}

void TestPlainTextEdit::characterMode()
{
    QFETCH(int, key);
    QFETCH(QString, delimiter);
    QFETCH(QStringList, sent);
    PlainTextEdit edit(nullptr, true);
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
    if (existing > 0)
        edit.appendLines(lAll.mid(0, existing).join(u'\n'), existing);
    edit.appendLines(lAll.mid(existing).join(u'\n'), appended);
    const QStringList lExpected = limit > 0 ? lAll.mid(qMax(0, int(lAll.size()) - limit)) : lAll;
    QCOMPARE(edit.toPlainText().split(u'\n'), lExpected);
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
    pProjectEntry->setSelected(true);
    QFocusEvent event(QEvent::FocusIn);
    QCoreApplication::sendEvent(pWindow->textEdit(), &event);
    QVERIFY(pWindow->getProjectTreeItem()->isSelected());
    QVERIFY(!pProjectEntry->isSelected());

    // Without a window the event is dropped.
    PlainTextEdit edit(nullptr, false);
    QFocusEvent again(QEvent::FocusIn);
    QCoreApplication::sendEvent(&edit, &again);
}

QTEST_MAIN(TestPlainTextEdit)
#include "tst_plaintextedit.moc"
