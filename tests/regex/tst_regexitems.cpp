/*
 * Checks the regex filter and editor items, and their configuration dialogs, against project files
 * written to disk. Most message tests build a three-item chain from INI text, connect it, push
 * messages in at the source and compare what the recording sink collected. The dialog tests edit
 * through widgets or slots, save or cancel, and then compare three places that must agree: the
 * file, the dialog and the item. Each test creates its own project, so what carries over between
 * tests is the item registration, the URL recorder, the application directory and the prompt hook,
 * which is cleared after each test.
 */
#include "core/settings.h"
#include "inifile.h"
#include "regex/configitemeditorobject.h"
#include "regex/configitemfilterobject.h"
#include "regex/configureeditorobject.h"
#include "regex/configurefilterobject.h"
#include "regex/registerregex.h"

#include "common/tempappdir.h"
#include "common/tracecapture.h"
#include "common/urlrecorder.h"
#include "configview/dialogrename.h"
#include "common/recordingitem.h"

#include <QAction>
#include <QDesktopServices>
#include <QGraphicsSceneMouseEvent>
#include <QTest>
#include <QThread>
#include <QToolBar>

namespace {

// Source (a terminal item passing on what it gets) -> item under test -> Sink.
QByteArray chainProject(const QByteArray &baKind, const QByteArray &baGroup)
{
    // The item's own keys live in the section its ItemName points to, here Middle1. That section
    // comes last, so the caller's text is simply appended to it; each key in that text needs its
    // own line end. An empty text leaves an empty section, which means an item with nothing
    // configured.
    return "[ConfigItem1]\nItemType=TerminalObject\nTitle=Source\nItemName=Terminal1\nTargetItem=ConfigItem2\n"
           "[ConfigItem2]\nItemType=" + baKind + "\nTitle=Middle\nItemName=Middle1\nTargetItem=ConfigItem3\n"
           "[ConfigItem3]\nItemType=LogViewerObject\nTitle=Sink\nItemName=LogViewer1\n"
           "[Middle1]\n" + baGroup;
}

// Returns the first item with the title, or null when there is none. Callers that cast the result
// can pass the null on, since casting a null pointer gives null again.
ConfigItem *itemTitled(const ProjectFixture &fixture, const QString &strTitle)
{
    for (ConfigItem *pItem : std::as_const(fixture.view()->m_lConfigItems)) {
        if (pItem->getTitle() == strTitle)
            return pItem;
    }
    return nullptr;
}

// The cast gives null for a missing item as well as for one that is not a RecordingItem. It
// succeeds for Source and Sink because initTestCase registers the recording items before any
// project is loaded.
RecordingItem *recorder(const ProjectFixture &fixture, const QString &strTitle)
{
    return qobject_cast<RecordingItem *>(itemTitled(fixture, strTitle));
}

// The source is fixed to "Source" and the time is taken at the call. A test that compares
// timestamps must therefore keep the message it sent, as a second call would carry a later time.
Message textMessage(const QString &strPayload, const QString &strMetadata = QString(),
                    const QString &strTarget = QString())
{
    return Message(QStringLiteral("Source"), strTarget, QDateTime::currentDateTime(), strPayload, strMetadata);
}

// Answers the expression prompt once: Ok with a text, or Cancel.
void answerPrompt(const QString &strText, bool bOk)
{
    // The hook runs later, when a prompt opens, and by then the arguments of answerPrompt are
    // gone. That is why the text and the flag are captured by value.
    DialogRename::setScriptHook([strText, bOk](DialogRename *pDialog) {
        pDialog->answer(strText, QString(), bOk);
        QCoreApplication::processEvents();
    });
}

} // namespace

// QTest calls the private slots of this class by name. Tests must not rely on each other's
// projects; a test that counts entries in a shared recorder has to clear it first.
class TestRegexItems : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // QTest runs initTestCase once before the first test, cleanupTestCase once after the last, and
    // cleanup after each test function and data row. A slot whose name ends in _data fills the
    // table for the test of the same name, which then runs once per row.
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void factoryMakesBothKinds();
    void filterChain_data();
    void filterChain();
    void filterTargetsCommandsResponses();
    void filterScriptFunctionsFromAnotherThread();
    void filterScriptExpressionsEndWithDisconnect();
    void editorChain_data();
    void editorChain();
    void editorTargetsCommandsResponses();
    void editorKeepsOrClearsTarget_data();
    void editorKeepsOrClearsTarget();

    void filterDialogReadsDefaults();
    void filterDialogRoundTrip();
    void filterDialogNumberOrder();
    void filterDialogPrompts();
    void filterDialogCancelDiscardsEdits();
    void filterDialogAssignsItemName();
    void editorDialogRoundTrip();
    void dialogsKeepKeysTheyDoNotKnow_data();
    void dialogsKeepKeysTheyDoNotKnow();
    void invalidExpressionsAreReported_data();
    void invalidExpressionsAreReported();
    void itemOpensDialogAndHelp();
    void renamedProjectFile();

private:
    // Lives as long as the test object, so addresses from earlier steps stay in it until clear()
    // is called.
    UrlRecorder m_urls;
    // Created in initTestCase and deleted in cleanupTestCase. The help test builds its expected
    // page paths from it.
    TempAppDir *m_pAppDir = nullptr;
};

// Both registrations have to come before the first ProjectFixture, because a project's items are
// made from their ItemType text. The recording items serve as the ends of the chain, registerRegex
// supplies the two kinds under test.
void TestRegexItems::initTestCase()
{
    RecordingItem::registerAll();
    registerRegex();
    m_pAppDir = new TempAppDir;
}

void TestRegexItems::cleanupTestCase()
{
    delete m_pAppDir;
}

void TestRegexItems::cleanup()
{
    // A failing QCOMPARE returns from the test at once, so the test itself cannot be relied on to
    // remove its hook. A hook left behind would answer prompts of the next test, and one that
    // captured a local variable by reference would write to a variable that no longer exists.
    DialogRename::setScriptHook(nullptr);
}

// Neither section has an ItemName, which the last block needs in order to see one assigned. Only
// the editor names a picture, so the filter shows the default and the editor shows that an own
// picture wins over it.
void TestRegexItems::factoryMakesBothKinds()
{
    ProjectFixture fixture("[ConfigItem1]\nItemType=FilterObject\nTitle=F\n"
                           "[ConfigItem2]\nItemType=EditorObject\nTitle=E\nPicture=./images/norvex.png\n");
    auto *pFilter = dynamic_cast<ConfigItemFilterObject *>(itemTitled(fixture, "F"));
    auto *pEditor = dynamic_cast<ConfigItemEditorObject *>(itemTitled(fixture, "E"));
    // A wrong item type turns up as a null pointer here, and the test ends before the pointers are
    // used.
    QVERIFY(pFilter && pEditor);
    QCOMPARE(pFilter->getItemType(), ConfigItem::IT_FILTEROBJECT);
    QCOMPARE(pEditor->getItemType(), ConfigItem::IT_EDITOROBJECT);
    QCOMPARE(pFilter->getItemScale(), 1.0);
    QCOMPARE(pEditor->getItemScale(), 0.75);
    QCOMPARE(pFilter->m_strDefaultPicture, QString("./images/filter.png"));
    QCOMPARE(pFilter->m_strPicture, QString("./images/filter.png"));
    QVERIFY(!pFilter->pixmap().isNull());
    QStringList lActions;
    // Separators are listed as "|" so that the comparison covers their place in the tool bar as
    // well as the action texts.
    for (QAction *pAction : pFilter->toolBar()->actions())
        lActions.append(pAction->isSeparator() ? QStringLiteral("|") : pAction->text());
    QCOMPARE(lActions, (QStringList{"Configure FilterObject", "|", "FilterObject Help"}));
    QVERIFY(pEditor->toolBar()->actions().first()->text() == "Configure EditorObject");
    QVERIFY(pFilter->toolBar()->isHidden());

    // A picture of the item's own survives reading and writing.
    QCOMPARE(pEditor->m_strDefaultPicture, QString("./images/editor.png"));
    // Writing comes before reading so that a default picture stored by mistake would come back in
    // the read. Both the file and the member are then checked.
    pEditor->writeSettings();
    pEditor->readSettings();
    QCOMPARE(iniValue(fixture.file(), "ConfigItem2/Picture").toString(), QString("./images/norvex.png"));
    QCOMPARE(pEditor->m_strPicture, QString("./images/norvex.png"));

    // The item names are assigned at the first write.
    pFilter->writeSettings();
    // The project has no Filter sections yet, so numbering starts at 1.
    // filterDialogAssignsItemName covers the case where lower numbers are taken.
    QCOMPARE(iniValue(fixture.file(), "ConfigItem1/ItemName").toString(), QString("Filter1"));
    QCOMPARE(iniValue(fixture.file(), "ConfigItem1/ItemType").toString(), QString("FilterObject"));
}

// The column "passed" lists the payloads expected at the sink, in the order they are sent. The
// same list serves for sending one by one and for sending as a batch.
void TestRegexItems::filterChain_data()
{
    QTest::addColumn<QByteArray>("group");
    QTest::addColumn<QStringList>("passed");
    // Each expression is tried on the payload and on the metadata, and each match counts as one
    // hit. With these two expressions the four messages score 1, 1, 3 and 0 hits.
    const QByteArray baTwo = "Expression1=ERR\nExpression2=meta\n";
    // Sent: "ERR x" (payload hit), "ok" with metadata "meta" (metadata hit), "ERR meta" with metadata
    // "meta" (three hits), "plain" (none).
    QTest::newRow("pass-through, OR") << baTwo << QStringList{"ERR x", "ok", "ERR meta"};
    // AND asks for exactly as many hits as there are expressions, here 2. The scores 1, 1, 3 and 0
    // all miss that number, even the message in which both expressions match.
    QTest::newRow("pass-through, AND: hits equal the count")
        << baTwo + "ModeWireAnd=true\n" << QStringList{};
    // Reject mode turns the decision round: under OR one hit is enough to drop a message, so the
    // one with 0 hits is left.
    QTest::newRow("reject, OR") << baTwo + "ModePassThrough=false\n" << QStringList{"plain"};
    // No message scores exactly 2, so none meets the AND condition and reject mode lets all four
    // through.
    QTest::newRow("reject, AND") << baTwo + "ModePassThrough=false\nModeWireAnd=true\n"
                                 << QStringList{"ERR x", "ok", "ERR meta", "plain"};
    // One expression needs exactly one hit. "ok" matches in its metadata alone and passes; "ERR
    // meta" matches in payload and metadata, scores 2 and is held back.
    QTest::newRow("one expression, AND: a hit in both texts counts two")
        << QByteArray("Expression1=meta\nModeWireAnd=true\n") << QStringList{"ok"};
    // An empty list is a case of its own. By counting alone, 0 hits would equal 0 expressions, AND
    // would be met, and reject mode would drop each message.
    QTest::newRow("no expressions pass everything, also as reject filter")
        << QByteArray("ModePassThrough=false\nModeWireAnd=true\n") << QStringList{"ERR x", "ok", "ERR meta", "plain"};
    // None of a1 to a10 occurs in the messages sent, so "plain" arrives only if the key with the
    // two-digit number 11 is read too.
    QTest::newRow("eleven expressions, read in number order")
        << QByteArray("Expression1=a1\nExpression2=a2\nExpression3=a3\nExpression4=a4\nExpression5=a5\n"
                      "Expression6=a6\nExpression7=a7\nExpression8=a8\nExpression9=a9\nExpression10=a10\n"
                      "Expression11=plain\n")
        << QStringList{"plain"};
}

void TestRegexItems::filterChain()
{
    QFETCH(QByteArray, group);
    QFETCH(QStringList, passed);
    ProjectFixture fixture(chainProject("FilterObject", group));
    // Links the items along their TargetItem keys. The chain tests all do this before the first
    // message is sent.
    fixture.view()->connectConfigItems();
    RecordingItem *pSource = recorder(fixture, "Source");
    RecordingItem *pSink = recorder(fixture, "Sink");
    const MessageBatch vSent{textMessage("ERR x"), textMessage("ok", "meta"), textMessage("ERR meta", "meta"),
                             textMessage("plain")};
    // Reads the sink's list anew at each call, so the same lambda serves for the single messages
    // and, after the list is cleared, for the batch.
    const auto arrived = [pSink] {
        QStringList l;
        for (const Message &msg : pSink->m_lMessages)
            l.append(msg.m_strPayload);
        return l;
    };
    for (const Message &msg : vSent)
        pSource->sendMessage(msg);
    QCOMPARE(arrived(), passed);

    // Sent together, what passes goes on together, in order.
    pSink->m_lMessages.clear();
    // Clearing the list does not reset this counter, so the value before the batch is kept and the
    // difference compared. A batch with survivors must arrive as one batch; if nothing passes, no
    // empty batch may be sent on.
    const int iBatches = pSink->m_iBatches;
    pSource->sendMessages(vSent);
    QCOMPARE(arrived(), passed);
    QCOMPARE(pSink->m_iBatches - iBatches, passed.isEmpty() ? 0 : 1);
}

void TestRegexItems::filterTargetsCommandsResponses()
{
    // An empty group means no expressions, so the filter lets everything through and the test sees
    // routing alone.
    ProjectFixture fixture(chainProject("FilterObject", ""));
    fixture.view()->connectConfigItems();
    RecordingItem *pSource = recorder(fixture, "Source");
    RecordingItem *pSink = recorder(fixture, "Sink");
    pSource->m_bForward = true;

    // Addressed to the filter: it leaves without target, along the arrows.
    pSource->sendMessage(textMessage("to filter", QString(), "Middle"));
    // Addressed to the sink: delivered by title, the target kept.
    itemTitled(fixture, "Middle")->receiveMessage(textMessage("to sink", QString(), "Sink"));
    // Index 0 is the message addressed to the filter and index 1 the one addressed to the sink.
    // The second was handed straight to the filter, not sent by the source.
    QCOMPARE(pSink->m_lMessages.size(), 2);
    QCOMPARE(pSink->m_lMessages.at(0).m_strTarget, QString());
    QCOMPARE(pSink->m_lMessages.at(1).m_strTarget, QString("Sink"));
    // Passing a message on does not make the filter its source; the original sender stays in it.
    QCOMPARE(pSink->m_lMessages.at(1).m_strSource, QString("Source"));

    // A byte payload with empty metadata is forwarded untouched when nothing is configured.
    Message bytes(QStringLiteral("Source"), QString(), QDateTime::currentDateTime(), QByteArray("\x01\x02", 2),
                  QString());
    pSource->sendMessage(bytes);
    QCOMPARE(pSink->m_lMessages.at(2).m_baPayload, QByteArray("\x01\x02", 2));

    // Commands end here, responses go back unchanged.
    pSource->sendCommand(textMessage("cmd"));
    // filter() keeps the entries containing the word, so a size of 0 means that no kind of command
    // call was recorded at the sink.
    QCOMPARE(pSink->m_lReceived.filter("Command").size(), 0);
    pSink->sendResponse(textMessage("resp"));
    // Comparing the whole list also shows that the source received nothing besides the response.
    QCOMPARE(pSource->m_lReceived, QStringList{"receiveResponse:resp"});

    // An inactive filter still decides but passes nothing.
    itemTitled(fixture, "Middle")->setActive(false);
    pSource->sendMessage(textMessage("late"));
    // Still the two addressed messages and the byte message; "late" has not been added.
    QCOMPARE(pSink->m_lMessages.size(), 3);
}

// Runs the script functions in a second thread while the GUI thread sends messages through the
// same filter. The script's results are exact, but how many messages pass meanwhile depends on
// timing and is checked only against an upper limit.
void TestRegexItems::filterScriptFunctionsFromAnotherThread()
{
    ProjectFixture fixture(chainProject("FilterObject", "Expression1=conf\n"));
    fixture.view()->connectConfigItems();
    auto *pFilter = dynamic_cast<ConfigItemFilterObject *>(itemTitled(fixture, "Middle"));
    RecordingItem *pSource = recorder(fixture, "Source");
    RecordingItem *pSink = recorder(fixture, "Sink");

    // A script thread calls the functions by name while messages flow in the GUI thread.
    QStringList lResults;
    // A direct connection runs each function in the calling thread, so access to the expression
    // list really is concurrent. The results are captured by reference, which works because the
    // test reads them only after waiting for the thread.
    QThread *pScript = QThread::create([pFilter, &lResults]() {
        for (int i = 0; i < 50; ++i)
            QMetaObject::invokeMethod(pFilter, "append", Qt::DirectConnection, Q_ARG(QString, QString("s%1").arg(i)));
        // Removing index 0 from s0 to s49 leaves 49 entries, s1 to s49, at the indexes 0 to 48.
        // The following remove(49) is therefore out of range and must change nothing.
        QMetaObject::invokeMethod(pFilter, "remove", Qt::DirectConnection, Q_ARG(int, 0));
        QMetaObject::invokeMethod(pFilter, "remove", Qt::DirectConnection, Q_ARG(int, 49));
        int iLength = -1;
        QMetaObject::invokeMethod(pFilter, "length", Qt::DirectConnection, Q_RETURN_ARG(int, iLength));
        QString strFirst;
        // Starts with a text that is not empty, so that the empty result for an index beyond the
        // end is known to come from the call.
        QString strOutside = "x";
        QMetaObject::invokeMethod(pFilter, "get", Qt::DirectConnection, Q_RETURN_ARG(QString, strFirst), Q_ARG(int, 0));
        QMetaObject::invokeMethod(pFilter, "get", Qt::DirectConnection, Q_RETURN_ARG(QString, strOutside),
                                  Q_ARG(int, iLength));
        lResults << QString::number(iLength) << strFirst << strOutside;
    });
    pScript->start();
    int iSent = 0;
    // Sends for as long as the script runs. Processing events in between keeps the GUI thread
    // responsive to anything queued for it.
    while (!pScript->isFinished()) {
        pSource->sendMessage(textMessage(QStringLiteral("s7 %1").arg(iSent++)));
        QCoreApplication::processEvents();
    }
    // isFinished() may turn true shortly before the thread has ended completely, and a QThread
    // must not be deleted while it runs. The wait also makes the script's results ready to be read
    // here.
    pScript->wait();
    delete pScript;
    QCOMPARE(lResults, (QStringList{"49", "s1", ""}));
    // The configured expression "conf" is not counted; length() covers the expressions added by
    // script.
    QCOMPARE(pFilter->length(), 49);
    // Messages sent before "s7" was appended match nothing and are dropped, so fewer may arrive
    // than were sent.
    QVERIFY(pSink->m_lMessages.size() <= iSent);

    // From now on "s7" passes, "s0" (removed) does not.
    pSink->m_lMessages.clear();
    pSource->sendMessage(textMessage("s7 again"));
    pSource->sendMessage(textMessage("s0 removed"));
    QCOMPARE(pSink->m_lMessages.size(), 1);

    // In the GUI thread the functions work at once.
    QMetaObject::invokeMethod(pFilter, "clear");
    QCOMPARE(pFilter->length(), 0);
    // A text that is not a valid expression is still stored and can be read back unchanged.
    pFilter->append("(");
    QCOMPARE(pFilter->get(0), QString("("));
    // An index below zero gives an empty text, like one beyond the end.
    QCOMPARE(pFilter->get(-1), QString());
    // With one entry the only valid index is 0, so this call leaves the list as it is.
    pFilter->remove(1);
    QCOMPARE(pFilter->length(), 1);
}

void TestRegexItems::filterScriptExpressionsEndWithDisconnect()
{
    ProjectFixture fixture(chainProject("FilterObject", "Expression1=conf\n"));
    fixture.view()->connectConfigItems();
    auto *pFilter = dynamic_cast<ConfigItemFilterObject *>(itemTitled(fixture, "Middle"));
    TraceCapture trace;
    pFilter->append("x");
    // The traced size is 1 although "conf" is configured, which shows that the script's
    // expressions are kept in a list apart from the configured ones.
    QVERIFY(trace.contains("ConfigItemFilterObject::append: m_lInternalExpressions.size 1"));
    // Reading the settings and saving leave them alone ...
    pFilter->readSettings();
    pFilter->writeSettings();
    QCOMPARE(pFilter->length(), 1);
    // ... the end of the connection does not.
    fixture.view()->stopDevice();
    fixture.view()->disconnectConfigItems();
    QCOMPARE(pFilter->length(), 0);
    // Only the script's list is emptied; the expression from the project file stays in force.
    QCOMPARE(pFilter->filter().expressions(), QStringList{"conf"});
}

void TestRegexItems::editorChain_data()
{
    QTest::addColumn<QByteArray>("group");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    QTest::newRow("no pairs") << QByteArray() << "abc" << "abc";
    // The second pair works on the result of the first: "a" becomes "b", and that "b" becomes "c".
    // Applied to the original text, the second pair would find nothing.
    QTest::newRow("pairs in sequence") << QByteArray("Expression1=a\nReplacement1=b\nExpression2=b\nReplacement2=c\n")
                                       << "a" << "c";
    // The backslashes are halved twice, once by the C++ literal and once by the INI reader, so the
    // expression ends up as (\d+)-(\d+) and the replacement as \2-\1. The quotes keep the value
    // together in the file.
    QTest::newRow("captured groups") << QByteArray("Expression1=\"(\\\\d+)-(\\\\d+)\"\nReplacement1=\"\\\\2-\\\\1\"\n")
                                     << "12-34" << "34-12";
    QByteArray baTen = "RowCount=10\n";
    for (int i = 1; i <= 10; ++i) {
        const QByteArray n = QByteArray::number(i);
        // Rows 2 and 10 do the work and the others match nothing. Sorted as text, row 10 would
        // come before row 2 and "a" would stop at "b"; in number order it goes on to "c".
        const QByteArray baExpression = i == 2 ? QByteArray("a") : i == 10 ? QByteArray("b") : "none" + n;
        baTen += "Expression" + n + "=" + baExpression + "\n";
        baTen += "Replacement" + n + "=" + (i == 2 ? "b" : i == 10 ? "c" : "x") + "\n";
    }
    QTest::newRow("ten rows apply in row order") << baTen << "a" << "c";
    // The third expression has no replacement and must not be applied. Taken as a pair with an
    // empty replacement it would delete the "c" and leave an empty text.
    QTest::newRow("three expressions, two replacements")
        << QByteArray("Expression1=a\nReplacement1=b\nExpression2=b\nReplacement2=c\nExpression3=c\n") << "a" << "c";
}

void TestRegexItems::editorChain()
{
    QFETCH(QByteArray, group);
    QFETCH(QString, input);
    QFETCH(QString, output);
    ProjectFixture fixture(chainProject("EditorObject", group));
    fixture.view()->connectConfigItems();
    // Kept in a variable so that the timestamp which arrives can be compared with the one that was
    // sent.
    Message msg = textMessage(input, "meta");
    recorder(fixture, "Source")->sendMessage(msg);
    RecordingItem *pSink = recorder(fixture, "Sink");
    // Exactly one message has to arrive in each row, also when no pair changes the text.
    QCOMPARE(pSink->m_lMessages.size(), 1);
    QCOMPARE(pSink->m_lMessages.at(0).m_strPayload, output);
    QCOMPARE(pSink->m_lMessages.at(0).m_strMetadata, QString("meta"));
    QCOMPARE(pSink->m_lMessages.at(0).m_tTimestamp, msg.m_tTimestamp);
}

void TestRegexItems::editorTargetsCommandsResponses()
{
    ProjectFixture fixture(chainProject("EditorObject", "Expression1=^$\nReplacement1=empty\n"));
    fixture.view()->connectConfigItems();
    RecordingItem *pSource = recorder(fixture, "Source");
    RecordingItem *pSink = recorder(fixture, "Sink");
    // A byte payload keeps its bytes; the empty text becomes the replacement.
    pSource->sendMessage(Message(QStringLiteral("Source"), QStringLiteral("Middle"), QDateTime::currentDateTime(),
                                 QByteArray("\xff", 1), QString()));
    // The expression ^$ matches an empty text only. A message built from bytes has an empty text
    // payload, so "empty" shows up there while the bytes travel alongside.
    QCOMPARE(pSink->m_lMessages.size(), 1);
    QCOMPARE(pSink->m_lMessages.at(0).m_baPayload, QByteArray("\xff", 1));
    QCOMPARE(pSink->m_lMessages.at(0).m_strPayload, QString("empty"));
    // The message was addressed to the editor by its title, so that target is used up on the way.
    QCOMPARE(pSink->m_lMessages.at(0).m_strTarget, QString());

    pSource->sendCommand(textMessage("cmd"));
    QCOMPARE(pSink->m_lReceived.filter("Command").size(), 0);
    TraceCapture trace;
    pSink->sendResponse(textMessage("resp"));
    QCOMPARE(pSource->m_lReceived, QStringList{"receiveResponse:resp"});
    QVERIFY(trace.contains("ConfigItemEditorObject::processResponse:resp"));
}

// Whether the editor rewrites a message or leaves it as it came, a message
// addressed to the editor goes on without target and one addressed further on
// keeps its target; source, metadata and time stay.
void TestRegexItems::editorKeepsOrClearsTarget_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("arrivedTarget");
    // "a1" contains the configured "a" and is rewritten to "b1"; "zz" does not and takes the path
    // without a change. Each of the three targets is run with both inputs, so that the two paths
    // cannot treat the target differently.
    QTest::newRow("to the editor, rewritten") << "Middle"
                                              << "a1"
                                              << "b1"
                                              << "";
    QTest::newRow("to the editor, nothing replaced") << "Middle"
                                                     << "zz"
                                                     << "zz"
                                                     << "";
    QTest::newRow("no target, rewritten") << ""
                                          << "a1"
                                          << "b1"
                                          << "";
    QTest::newRow("no target, nothing replaced") << ""
                                                 << "zz"
                                                 << "zz"
                                                 << "";
    QTest::newRow("to the sink, rewritten") << "Sink"
                                            << "a1"
                                            << "b1"
                                            << "Sink";
    QTest::newRow("to the sink, nothing replaced") << "Sink"
                                                   << "zz"
                                                   << "zz"
                                                   << "Sink";
}

void TestRegexItems::editorKeepsOrClearsTarget()
{
    QFETCH(QString, target);
    QFETCH(QString, input);
    QFETCH(QString, output);
    QFETCH(QString, arrivedTarget);
    ProjectFixture fixture(chainProject("EditorObject", "Expression1=a\nReplacement1=b\n"));
    fixture.view()->connectConfigItems();
    RecordingItem *pSink = recorder(fixture, "Sink");
    const Message msg = textMessage(input, "meta", target);
    // Handed directly to the editor, so that the editor handles it even when the target names the
    // sink.
    itemTitled(fixture, "Middle")->receiveMessage(msg);
    QCOMPARE(pSink->m_lMessages.size(), 1);
    const Message &arrived = pSink->m_lMessages.at(0);
    QCOMPARE(arrived.m_strPayload, output);
    QCOMPARE(arrived.m_strTarget, arrivedTarget);
    QCOMPARE(arrived.m_strSource, QString("Source"));
    QCOMPARE(arrived.m_strMetadata, QString("meta"));
    QCOMPARE(arrived.m_tTimestamp, msg.m_tTimestamp);
}

void TestRegexItems::filterDialogReadsDefaults()
{
    // There is no Title key and the item's section is empty. The dialog has to fall back on its
    // defaults and use the section name ConfigItem4 as title.
    ProjectFixture fixture("[ConfigItem4]\nItemType=FilterObject\nItemName=Filter1\n[Filter1]\n");
    ConfigureFilterObject dialog(fixture.file(), "ConfigItem4", nullptr);
    QVERIFY(dialog.ui.radioButtonPassThroughFilter->isChecked());
    QVERIFY(dialog.ui.radioButtonOrWired->isChecked());
    QCOMPARE(dialog.ui.listWidgetExpressions->count(), 0);
    QCOMPARE(dialog.ui.lineEditAliasName->text(), QString("ConfigItem4"));
    QCOMPARE(dialog.windowTitle(), QString("ConfigItem4"));
    QVERIFY(dialog.ui.pushButtonChooseFilter->isHidden());
    // Differs from both Accepted (1) and Rejected (0), so a dialog that was not closed yet can be
    // told from one that was.
    QCOMPARE(dialog.result(), -1);
}

void TestRegexItems::filterDialogRoundTrip()
{
    ProjectFixture fixture(chainProject("FilterObject", "Expression1=old\nOther=kept\n"));
    auto *pFilter = dynamic_cast<ConfigItemFilterObject *>(itemTitled(fixture, "Middle"));
    pFilter->slotConfigure();
    ConfigureFilterObject *pDialog = pFilter->configureDialog();
    QVERIFY(pDialog && pDialog->isVisible());
    QCOMPARE(pDialog->expressions(), QStringList{"old"});
    pDialog->ui.radioButtonRejectFilter->setChecked(true);
    pDialog->ui.radioButtonAndWired->setChecked(true);
    pDialog->slotAppend("new, with comma");
    pDialog->slotAppend("third");
    // The list holds three entries at this point, so index 5 is out of range and ignored. The next
    // call removes "old", which leaves two entries to be saved as Expression1 and Expression2.
    pDialog->slotDelete(5);
    pDialog->slotDelete(0);
    pDialog->ui.lineEditAliasName->setText("Renamed");
    QTest::mouseClick(pDialog->ui.pushButtonOk, Qt::LeftButton);

    QVERIFY(!pDialog->isVisible());
    QCOMPARE(pDialog->result(), int(QDialog::Accepted));
    // A key the dialog does not know stays, so does the item's own "Active".
    QCOMPARE(iniKeys(fixture.file(), "Middle1"),
             (QStringList{"Active", "Expression1", "Expression2", "ModePassThrough", "ModeWireAnd", "Other"}));
    // A bare comma splits an INI value into a list. The expression has to come back as one text.
    QCOMPARE(iniValue(fixture.file(), "Middle1/Expression1").toString(), QString("new, with comma"));
    QCOMPARE(iniValue(fixture.file(), "ConfigItem2/Title").toString(), QString("Renamed"));
    // The item read its keys back.
    QCOMPARE(pFilter->getTitle(), QString("Renamed"));
    QCOMPARE(pFilter->filter().expressions(), (QStringList{"new, with comma", "third"}));
    QVERIFY(!pFilter->filter().modePassThrough());
    QVERIFY(pFilter->filter().modeWireAnd());

    // The dialog is merely hidden by Ok, so it can still be used here.
    pDialog->slotDeleteAll();
    QCOMPARE(pDialog->ui.listWidgetExpressions->count(), 0);
}

// Twelve keys are enough to tell number order from text order, in which Expression10 would come
// before Expression2.
void TestRegexItems::filterDialogNumberOrder()
{
    QByteArray baGroup;
    for (int i = 1; i <= 12; ++i)
        baGroup += "Expression" + QByteArray::number(i) + "=e" + QByteArray::number(i) + "\n";
    ProjectFixture fixture(chainProject("FilterObject", baGroup));
    ConfigureFilterObject dialog(fixture.file(), "ConfigItem2", itemTitled(fixture, "Middle"));
    QStringList lExpected;
    for (int i = 1; i <= 12; ++i)
        lExpected.append(QStringLiteral("e%1").arg(i));
    QCOMPARE(dialog.expressions(), lExpected);
    // Saving without a change must put each expression back under its own number. If the order
    // were lost between reading and writing, e10 would move to another key.
    dialog.slotOk();
    QCOMPARE(iniValue(fixture.file(), "Middle1/Expression10").toString(), QString("e10"));
    QCOMPARE(iniValue(fixture.file(), "Middle1/Expression2").toString(), QString("e2"));
    dialog.readSettings();
    QCOMPARE(dialog.expressions(), lExpected);
}

void TestRegexItems::filterDialogPrompts()
{
    ProjectFixture fixture(chainProject("FilterObject", "Expression1=one\n"));
    ConfigureFilterObject dialog(fixture.file(), "ConfigItem2", nullptr);

    // New, then Cancel: nothing is added.
    QString strPromptTitle;
    // The title is captured by reference so that it can be checked once the prompt is gone. It
    // also proves that the prompt was opened, since the variable would otherwise stay empty.
    DialogRename::setScriptHook([&strPromptTitle](DialogRename *pDialog) {
        strPromptTitle = pDialog->windowTitle();
        QCOMPARE(pDialog->lineEdit1()->text(), QString("Empty Filter"));
        QVERIFY(pDialog->lineEdit2()->isHidden());
        pDialog->answer("typed", QString(), false);
    });
    QTest::mouseClick(dialog.ui.pushButtonNew, Qt::LeftButton);
    QCOMPARE(strPromptTitle, QString("Enter a new expression:"));
    QCOMPARE(dialog.expressions(), QStringList{"one"});

    // New, then Ok: the typed text, also an empty one.
    answerPrompt("two", true);
    dialog.slotNewExpression();
    // Ok with an empty text adds an empty entry; the flag tells it apart from Cancel, not the
    // text.
    answerPrompt("", true);
    dialog.slotNewExpression();
    QCOMPARE(dialog.expressions(), (QStringList{"one", "two", ""}));

    // Edit needs a current entry; Cancel keeps it, Ok replaces it.
    answerPrompt("never", true);
    // Row -1 means no current entry. The hook is set all the same: if a prompt did open, its text
    // "never" would show up in the list.
    dialog.ui.listWidgetExpressions->setCurrentRow(-1);
    dialog.slotEditExpression();
    QCOMPARE(dialog.expressions(), (QStringList{"one", "two", ""}));
    dialog.ui.listWidgetExpressions->setCurrentRow(1);
    answerPrompt("changed", false);
    dialog.slotEditExpression();
    QCOMPARE(dialog.expressions(), (QStringList{"one", "two", ""}));
    answerPrompt("changed", true);
    dialog.slotEditExpression();
    QCOMPARE(dialog.expressions(), (QStringList{"one", "changed", ""}));

    // Delete acts on the current entry, which is still row 1, so "changed" goes and its neighbours
    // stay.
    QTest::mouseClick(dialog.ui.pushButtonDelete, Qt::LeftButton);
    QCOMPARE(dialog.expressions(), (QStringList{"one", ""}));
}

void TestRegexItems::filterDialogCancelDiscardsEdits()
{
    ProjectFixture fixture(chainProject("FilterObject", "ModeWireAnd=false\nExpression1=one\n"));
    auto *pFilter = dynamic_cast<ConfigItemFilterObject *>(itemTitled(fixture, "Middle"));
    pFilter->slotConfigure();
    ConfigureFilterObject *pDialog = pFilter->configureDialog();
    pDialog->ui.radioButtonAndWired->setChecked(true);
    pDialog->slotAppend("edited");
    QTest::mouseClick(pDialog->ui.pushButtonCancel, Qt::LeftButton);
    QCOMPARE(pDialog->result(), int(QDialog::Rejected));
    QVERIFY(!iniValue(fixture.file(), "Middle1/Expression2").isValid());

    // Shown again: the stored state, the item did not re-read.
    pFilter->slotConfigure();
    // It is the same dialog object as before, so opening it again has to reload the widgets from
    // the file; otherwise the cancelled edits would still be in them.
    QVERIFY(pDialog->ui.radioButtonOrWired->isChecked());
    QCOMPARE(pDialog->expressions(), (QStringList{"one"}));
    QVERIFY(!pFilter->filter().modeWireAnd());

    // Renaming the item shows in the open dialog.
    pFilter->setTitle("Other");
    QCOMPARE(pDialog->ui.lineEditAliasName->text(), QString("Other"));

    // Saving the project writes nothing of what was cancelled.
    pFilter->writeSettings();
    // The item writes its own state and its new title, not what the dialog's widgets held when it
    // was cancelled.
    QVERIFY(!iniValue(fixture.file(), "Middle1/Expression2").isValid());
    QVERIFY(!iniValue(fixture.file(), "Middle1/ModeWireAnd").toBool());
    QCOMPARE(iniValue(fixture.file(), "ConfigItem2/Title").toString(), QString("Other"));

    // A re-read shows the stored state again.
    Settings(fixture.file(), QSettings::IniFormat).setValue("Middle1/ModeWireAnd", true);
    // The temporary Settings object ends with its statement, so the new value is in the file by
    // the time the dialog reads it.
    pDialog->readSettings();
    QVERIFY(pDialog->ui.radioButtonAndWired->isChecked());
}

void TestRegexItems::filterDialogAssignsItemName()
{
    ProjectFixture fixture("[ConfigItem1]\nItemType=FilterObject\nTitle=A\n"
                           "[Filter1]\nActive=true\n[Filter2]\nActive=true\n");
    // Filter1 and Filter2 already exist as sections although no item names them, so the new name
    // must be Filter3; a lower number would take over another section's keys.
    ConfigureFilterObject dialog(fixture.file(), "ConfigItem1", nullptr);
    dialog.slotAppend("x");
    // Two empty arguments make the dialog write to the file and section it was constructed with.
    dialog.writeSettings(QString(), QString());
    QCOMPARE(iniValue(fixture.file(), "ConfigItem1/ItemName").toString(), QString("Filter3"));
    QCOMPARE(iniValue(fixture.file(), "Filter3/Expression1").toString(), QString("x"));

    ConfigureEditorObject editor(fixture.file(), "ConfigItem1", nullptr);
    TraceCapture trace;
    // Without a settings file there is nowhere to write to, and the call leaves a trace line
    // instead.
    ConfigureEditorObject empty(QString(), "ConfigItem1", nullptr);
    empty.writeSettings(QString(), QString());
    QVERIFY(trace.contains("ConfigureEditorObject::writeSettings: m_strSettingsFile is empty"));
}

void TestRegexItems::editorDialogRoundTrip()
{
    ProjectFixture fixture(chainProject("EditorObject", "RowCount=3\nExpression1=a\nReplacement1=b\n"
                                                        "Expression3=\nReplacement3=z\n"));
    auto *pEditor = dynamic_cast<ConfigItemEditorObject *>(itemTitled(fixture, "Middle"));
    pEditor->slotConfigure();
    ConfigureEditorObject *pDialog = pEditor->configureDialog();
    QVERIFY(pDialog);
    QCOMPARE(pDialog->ui.tableWidgetExpressions->columnCount(), 2);
    QCOMPARE(pDialog->ui.tableWidgetExpressions->horizontalHeaderItem(1)->text(), QString("Replacement"));
    // Row 2 is missing: skipped; row 3 has a replacement: kept.
    QCOMPARE(pDialog->rows(), (QList<QPair<QString, QString>>{{"a", "b"}, {"", "z"}}));

    // Adds an empty row after the two that were read; newRow() then adds a fourth. Deleting row 1,
    // the pair of "" and "z", leaves three.
    QTest::mouseClick(pDialog->ui.pushButtonNew, Qt::LeftButton);
    pDialog->newRow("(\\d)", "<\\1>");
    // The current cell is set explicitly because Delete works on the current row.
    pDialog->ui.tableWidgetExpressions->setCurrentCell(1, 0);
    QTest::mouseClick(pDialog->ui.pushButtonDelete, Qt::LeftButton);
    QCOMPARE(pDialog->rows().size(), 3);
    pDialog->slotOk();

    // Written without gaps; the empty row is counted, then dropped by the re-read.
    QCOMPARE(iniValue(fixture.file(), "Middle1/RowCount").toInt(), 3);
    QCOMPARE(iniValue(fixture.file(), "Middle1/Expression2").toString(), QString());
    QCOMPARE(iniValue(fixture.file(), "Middle1/Expression3").toString(), QString("(\\d)"));
    QCOMPARE(pDialog->rows(), (QList<QPair<QString, QString>>{{"a", "b"}, {"(\\d)", "<\\1>"}}));
    // The item applies what was stored, the empty pair included.
    QCOMPARE(pEditor->rewriter().count(), 3);
    QCOMPARE(pEditor->rewriter().apply("a1"), QString("b<1>"));
}

void TestRegexItems::dialogsKeepKeysTheyDoNotKnow_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<QStringList>("keys");
    // The keys are in text order, as iniKeys returns them. "Active" is not in the project text;
    // the item adds it. Expression2, Expression3 and the stale Expression03 are expected to be
    // gone.
    QTest::newRow("filter") << QByteArray("FilterObject")
                            << QStringList{"Active",          "Expression1", "FileName",
                                           "ModePassThrough", "ModeWireAnd", "StartDebugger"};
    QTest::newRow("editor") << QByteArray("EditorObject")
                            << QStringList{"Active",       "Expression1", "FileName",
                                           "Replacement1", "RowCount",    "StartDebugger"};
}

void TestRegexItems::dialogsKeepKeysTheyDoNotKnow()
{
    QFETCH(QByteArray, kind);
    QFETCH(QStringList, keys);
    // Keys of another program version or written by hand, and a list of three
    // that the dialog shortens to one.
    ProjectFixture fixture(chainProject(kind,
                                        "StartDebugger=true\nFileName=x.js\nRowCount=3\nExpression1=a\n"
                                        "Replacement1=b\nExpression2=c\nReplacement2=d\nExpression3=e\n"
                                        "Replacement3=f\nExpression03=stale\n"));
    if (kind == "FilterObject") {
        ConfigureFilterObject dialog(fixture.file(), "ConfigItem2", itemTitled(fixture, "Middle"));
        // Index 1 is deleted until a single entry is left, so the loop does not depend on how many
        // the dialog read.
        while (dialog.expressions().size() > 1)
            dialog.slotDelete(1);
        QCOMPARE(dialog.expressions(), QStringList{"a"});
        dialog.slotOk();
        // To a filter the editor's keys are unknown, so all of them stay, including those numbered
        // 2 and 3. Sorting restores the order in which the keys are compared.
        keys.append({"Replacement1", "Replacement2", "Replacement3", "RowCount"});
        keys.sort();
    } else {
        ConfigureEditorObject dialog(fixture.file(), "ConfigItem2", itemTitled(fixture, "Middle"));
        // Shortens the table directly; the dialog saves the rows the table holds.
        dialog.ui.tableWidgetExpressions->setRowCount(1);
        dialog.slotOk();
    }
    QCOMPARE(iniKeys(fixture.file(), "Middle1"), keys);
    QCOMPARE(iniValue(fixture.file(), "Middle1/StartDebugger").toBool(), true);
    QCOMPARE(iniValue(fixture.file(), "Middle1/FileName").toString(), QString("x.js"));
    QCOMPARE(iniValue(fixture.file(), "Middle1/Expression1").toString(), QString("a"));
}

void TestRegexItems::invalidExpressionsAreReported_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<QString>("report");
    // The part in parentheses is the error text and offset from QRegularExpression, so its wording
    // depends on the regex library behind Qt. The two rows differ in the ending, which names the
    // consequence for each kind.
    QTest::newRow("filter") << QByteArray("FilterObject")
                            << "Middle1/Expression2: invalid expression ( (missing closing parenthesis at offset 1), "
                               "it matches nothing";
    QTest::newRow("editor") << QByteArray("EditorObject")
                            << "Middle1/Expression2: invalid expression ( (missing closing parenthesis at offset 1), "
                               "it replaces nothing";
}

void TestRegexItems::invalidExpressionsAreReported()
{
    QFETCH(QByteArray, kind);
    QFETCH(QString, report);
    // Capturing must start before the project is loaded, because the invalid expression is
    // reported during loading.
    TraceCapture trace;
    ProjectFixture fixture(
        chainProject(kind, "RowCount=2\nExpression1=ok\nReplacement1=fine\nExpression2=(\nReplacement2=x\n"));
    QVERIFY2(trace.contains(report), qPrintable(trace.lines().join('\n')));
    // Only the expression that does not compile.
    QVERIFY(!trace.contains(QStringLiteral("Expression1: invalid")));
}

void TestRegexItems::itemOpensDialogAndHelp()
{
    ProjectFixture fixture(chainProject("EditorObject", ""));
    auto *pEditor = dynamic_cast<ConfigItemEditorObject *>(itemTitled(fixture, "Middle"));
    QGraphicsSceneMouseEvent event(QEvent::GraphicsSceneMouseDoubleClick);
    // The handler is called directly, so no scene has to deliver the event.
    pEditor->mouseDoubleClickEvent(&event);
    QVERIFY(event.isAccepted());
    QVERIFY(pEditor->configureDialog() && pEditor->configureDialog()->isVisible());
    QCOMPARE(pEditor->configureDialog()->ui.lineEditAliasName->text(), QString("Middle"));

    // Ok elsewhere, then opened again: the item re-reads its keys first.
    pEditor->configureDialog()->slotOk();
    // Changes the file behind the item's back. The project started without any pairs, so a count
    // of 1 after slotConfigure() shows that the item read the file again.
    Settings(fixture.file(), QSettings::IniFormat).setValue("Middle1/Expression1", "x");
    Settings(fixture.file(), QSettings::IniFormat).setValue("Middle1/Replacement1", "y");
    pEditor->slotConfigure();
    QCOMPARE(pEditor->rewriter().count(), 1);

    // The recorder is shared by all tests, and the next check counts its entries.
    m_urls.clear();
    TraceCapture trace;
    pEditor->toolBar()->actions().last()->trigger();
    QCOMPARE(m_urls.urls().size(), 1);
    QCOMPARE(m_urls.urls().first().toLocalFile(), m_pAppDir->filePath("doc/html/pageEditorObject.html"));
    QVERIFY(trace.contains("ConfigItemEditorObject::slotHelp: file:///"));
    // Help needs neither a project section nor a view: ConfigItem9 does not exist in the file and
    // both pointers are null. Nothing owns this item, so the test deletes it.
    auto *pFilter = new ConfigItemFilterObject(nullptr, nullptr, fixture.file(), "ConfigItem9");
    pFilter->slotHelp();
    QCOMPARE(m_urls.urls().last().toLocalFile(), m_pAppDir->filePath("doc/html/pageFilterObject.html"));
    delete pFilter;
}

void TestRegexItems::renamedProjectFile()
{
    ProjectFixture fixture(chainProject("FilterObject", "Expression1=a\n"));
    auto *pFilter = dynamic_cast<ConfigItemFilterObject *>(itemTitled(fixture, "Middle"));
    pFilter->slotConfigure();
    // The dialog is opened before the file name changes, so it starts out bound to the old file.
    // The copy must exist before setFileName() points the item to it.
    const QString strNew = fixture.dirPath() + "/renamed.nvp";
    QVERIFY(QFile::copy(fixture.file(), strNew));
    TraceCapture trace;
    pFilter->setFileName(strNew);
    QVERIFY(trace.contains("ConfigItemFilterObject::setFileName: m_strSettingsFile=" + strNew));
    pFilter->configureDialog()->slotAppend("b");
    pFilter->configureDialog()->slotOk();
    // The open dialog has to follow the item to the new file: the added expression lands there,
    // while the old file stays without it.
    QCOMPARE(iniValue(strNew, "Middle1/Expression2").toString(), QString("b"));
    QVERIFY(!iniValue(fixture.file(), "Middle1/Expression2").isValid());
}

// Supplies main() with an application object, which the widgets need. The moc output is included
// below because the Q_OBJECT class is defined in a source file instead of a header.
QTEST_MAIN(TestRegexItems)
#include "tst_regexitems.moc"
