// User forms: a designer form loaded with its script, "ui.findChild" from the
// script, control signals reaching script handlers, messages in and out, an
// unreadable form, the dialog and the form designer.

#include "common/recordingitem.h"
#include "common/testfiles.h"
#include "viewerproject.h"
#include "viewers/childwindowui.h"
#include "viewers/configitemui.h"
#include "viewers/configureui.h"
#include "viewers/registerviewers.h"

#include "common/chooseranswers.h"
#include "common/deadline.h"
#include "common/msgboxanswers.h"
#include "common/screenshots.h"
#include "common/tempappdir.h"
#include "common/tracecapture.h"
#include "configview/subwindow.h"

#include <QAction>
#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

// Form with one line edit, one button and one label in a column. The script and the tests find
// these widgets by objectName, so a renamed widget breaks both. The text "hello peer" is what a
// click on the button sends.
const QByteArray g_baForm = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>Form</class>
 <widget class="QWidget" name="Form">
  <property name="geometry"><rect><x>0</x><y>0</y><width>300</width><height>120</height></rect></property>
  <layout class="QVBoxLayout" name="verticalLayout">
   <item><widget class="QLineEdit" name="lineEditIn"><property name="text"><string>hello peer</string></property></widget></item>
   <item><widget class="QPushButton" name="pushButtonSend"><property name="text"><string>Send</string></property></widget></item>
   <item><widget class="QLabel" name="labelOut"><property name="text"><string>nothing yet</string></property></widget></item>
  </layout>
 </widget>
</ui>
)";

// Runs in the item under test, with "ui" for the form and "so" for the item. 'labelout' differs
// from 'labelOut' only in case, so the lookup gives null and connect() sends "connected true". The
// parentheses are needed: "+" binds tighter than "===", so without them the joined string would be
// compared with null and the message would be just false.
const QByteArray g_baScript =
    "function connect() {\n"
    "  ui.findChild('pushButtonSend').clicked.connect(function() {\n"
    "    so.sendMessage(ui.findChild('lineEditIn').text);\n"
    "  });\n"
    "  so.sendMessage('connected ' + (ui.findChild('labelout') === null));\n"
    "}\n"
    "function processMessage(t, s, payload, metadata) { ui.findChild('labelOut').text = 'got ' + payload; }\n"
    "function shout(text) { ui.findChild('labelOut').text = text.toUpperCase(); }\n";

// Two items that name each other as target, so messages and callbacks can go both ways. The form
// file name goes into the ini text as it is; the script is form.js in each project, and a test
// that connects writes it first.
QByteArray project(const QByteArray &baUiFile)
{
    return "[ConfigItem1]\nItemType=UserInterfaceObject\nTitle=Form\nItemName=UserInterface1\nTargetItem=ConfigItem2\n"
           "[ConfigItem2]\nItemType=ComObject\nTitle=Peer\nItemName=ComDevice1\nTargetItem=ConfigItem1\n"
           "[UserInterface1]\nTitle=Form\nUserInterfaceFileName="
        + baUiFile + "\nScriptFileName=form.js\n";
}

// WriteOnly truncates an existing file. True means that the file opened and write() accepted the
// full length; the file is closed when the function returns.
bool writeFile(const QString &strFile, const QByteArray &baData)
{
    QFile file(strFile);
    return file.open(QIODevice::WriteOnly) && file.write(baData) == baData.size();
}

// Payloads the peer has recorded, oldest first. Messages that carry metadata are left out, so a
// test compares just the plain ones. The pointer must not be null.
QStringList sentPayloads(RecordingItem *pPeer)
{
    QStringList l;
    // as_const keeps the range loop from detaching the shared list and copying it.
    for (const Message &mMsg : std::as_const(pPeer->m_lMessages)) {
        if (mMsg.m_strMetadata.isEmpty())
            l.append(mMsg.m_strPayload);
    }
    return l;
}

} // namespace

// Qt Test runs the private slots in the order declared, and a slot ending in _data fills the rows
// for the slot of the same name. Each test builds its own project or form, so just the application
// folder and the registrations last from one test to the next.
class TestUserForm : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void formAndScript();
    void unreadableFormGivesEmptyForm_data();
    void unreadableFormGivesEmptyForm();
    void findChild_data();
    void findChild();

    void dialogNamesNewItem();
    void newFilesFromTemplatesRun();
    void chooserButtonsCarryTheToolTip();
    void designer();

private:
    // Held by the test object, so the temporary application folder exists for the whole run and
    // not just for the slot that makes it.
    std::unique_ptr<TempAppDir> m_pAppDir;
};

// Qt Test calls this before the first test and runs none of them if a check fails here.
void TestUserForm::initTestCase()
{
    m_pAppDir = std::make_unique<TempAppDir>();
    QVERIFY(m_pAppDir->isValid());
    RecordingItem::registerAll();
    registerViewers();
}

void TestUserForm::formAndScript()
{
    // The fixture comes first because it gives the folder the two files are written to. Both must
    // be there before connect, which the checks below rely on for a loaded form and a running
    // script.
    ViewerProject fixture(project("form.ui"));
    QVERIFY(writeFile(fixture.filePath(QStringLiteral("form.ui")), g_baForm));
    QVERIFY(writeFile(fixture.filePath(QStringLiteral("form.js")), g_baScript));
    fixture.connect();
    // The window is looked up by the item's title. The peer is a ComObject in the project, and the
    // cast gives null if that item is not a RecordingItem, so the check below covers this too.
    auto *pWindow = fixture.window<ChildWindowUi>(QStringLiteral("Form"));
    auto *pPeer = qobject_cast<RecordingItem *>(fixture.item(QStringLiteral("Peer")));
    QVERIFY(pWindow && pPeer && pWindow->form());
    // First message, sent by the script's connect(). It is waited for, as it need not have reached
    // the peer when connect returns.
    NORVEX_TRY_COMPARE(sentPayloads(pPeer), QStringList{"connected true"});

    // A click runs the handler the script bound; its message leaves the item.
    auto *pButton = pWindow->form()->findChild<QPushButton *>(QStringLiteral("pushButtonSend"));
    QVERIFY(pButton);
    // The click emits clicked, the bound function reads lineEditIn and sends its text. The peer
    // keeps what it got earlier, so the list grows to two entries.
    QTest::mouseClick(pButton, Qt::LeftButton);
    NORVEX_TRY_COMPARE(sentPayloads(pPeer), QStringList({"connected true", "hello peer"}));

    // A message reaching the item goes to the script, which writes into the form.
    fixture.item(QStringLiteral("Form"))
        ->receiveMessage(Message(QStringLiteral("Peer"), QString(), QDateTime::currentDateTime(),
                                 QStringLiteral("42"), QString()));
    // Payload "42" comes in from Peer, processMessage puts 'got ' before it and sets the label.
    // This findChild is Qt's own search on the form, not the one the script uses.
    auto *pLabel = pWindow->form()->findChild<QLabel *>(QStringLiteral("labelOut"));
    NORVEX_TRY_COMPARE(pLabel->text(), QStringLiteral("got 42"));

    // Another item calls a function of the script by name.
    QJSValueList args{QJSValue(QStringLiteral("loud"))};
    // The call starts at Peer, whose target is the form item, so shout() of the form's script
    // runs. "loud" becomes "LOUD" in the label. The last list names the argument as the script's
    // parameter does.
    fixture.item(QStringLiteral("Peer"))->callTargetCallBack(QStringLiteral("shout"), args, QStringList{"text"});
    NORVEX_TRY_COMPARE(pLabel->text(), QStringLiteral("LOUD"));

    // The window may sit in a sub window, and then the outer one is shown and grabbed. The cast
    // gives both branches of the conditional the common type QWidget.
    QWidget *pShown = pWindow->getSubWindow() ? static_cast<QWidget *>(pWindow->getSubWindow()) : pWindow;
    pShown->show();
    // The shot is taken only after the window is exposed, so it shows the laid out form.
    QVERIFY(QTest::qWaitForWindowExposed(pShown, testDeadlineMs()));
    QVERIFY(pShown->grab().save(screenshotFile(QStringLiteral("norvex-userform.png"))));
    fixture.disconnect();
    // The form stays after disconnect.
    QVERIFY(pWindow->form()->findChild<QLabel *>(QStringLiteral("labelOut")));
}

// One row for each way a form file can fail: its name, what to put there and a piece of the trace
// expected. Empty content means that no file is made.
void TestUserForm::unreadableFormGivesEmptyForm_data()
{
    QTest::addColumn<QByteArray>("baUiFile");
    QTest::addColumn<QByteArray>("baContent");
    // The rows stream plain literals into this column, which Qt Test stores as QString.
    QTest::addColumn<QString>("strTrace");
    QTest::newRow("missing file") << QByteArray("missing.ui") << QByteArray() << "ChildWindowUi::createUi: cannot open";
    // The text breaks off inside an attribute, so the file opens but does not parse. That is why
    // the trace says "cannot load" here and "cannot open" in the row above.
    QTest::newRow("not a form") << QByteArray("bad.ui") << QByteArray("<ui><widget class=")
                                << "ChildWindowUi::createUi: cannot load";
    // Content "fifo": a named pipe nobody writes; "/dev/zero": a link to that device.
    QTest::newRow("a named pipe nobody writes")
        << QByteArray("form.fifo") << QByteArray("fifo") << "form.fifo is a named pipe, not a regular file";
    // A read until the end of such a device would not finish, so the load has to refuse it by its
    // file type before reading.
    QTest::newRow("an endless device") << QByteArray("zero.ui") << QByteArray("/dev/zero")
                                       << "zero.ui is a character device, not a regular file";
}

// However the form fails, the connect must come back, report the failure once, leave an empty form
// and still run the script.
void TestUserForm::unreadableFormGivesEmptyForm()
{
    QFETCH(QByteArray, baUiFile);
    QFETCH(QByteArray, baContent);
    QFETCH(QString, strTrace);
    ViewerProject fixture(project(baUiFile));
    const QString strUiFile = fixture.filePath(QString::fromLatin1(baUiFile));
    // Two contents are markers that choose how the path is made and are not written as bytes;
    // other content is written as it is. For "missing file" no branch is taken and the path stays
    // free.
    if (baContent == "fifo")
        QVERIFY(makeNamedPipe(strUiFile));
    else if (baContent == "/dev/zero")
        QVERIFY(QFile::link(QString::fromLatin1(baContent), strUiFile));
    else if (!baContent.isEmpty())
        QVERIFY(writeFile(strUiFile, baContent));
    // The script is a good one in each row. Its message proves that it ran without a loaded form:
    // the lookup gives null, and 'found ' + null is "found null".
    QVERIFY(writeFile(fixture.filePath(QStringLiteral("form.js")),
                      "function connect() { so.sendMessage('found ' + ui.findChild('lineEditIn')); }\n"));
    // Both recorders have to exist before connect, since the failed load is traced and reported
    // while connecting.
    TraceCapture trace;
    MsgBoxAnswers boxes;
    fixture.connect();
    auto *pWindow = fixture.window<ChildWindowUi>(QStringLiteral("Form"));
    QVERIFY(trace.contains(strTrace));
    // Named at the connect, as a simulation's script is, with the file.
    QCOMPARE(boxes.boxes().size(), 1);
    QCOMPARE(boxes.boxes().at(0).eKind, MsgBox::Warning);
    QCOMPARE(boxes.boxes().at(0).strTitle, QStringLiteral("Error on loading form"));
    const QString strText = boxes.boxes().at(0).strText;
    QVERIFY2(strText.startsWith(QStringLiteral("Loading of form 'Form' failed:\n")) && strText.contains(strUiFile),
             qPrintable(strText));
    // The project marks the item as for a device that failed.
    const QStringList lFailed = fixture.project()->getDeviceErrors();
    // One entry for one failed item, led by the item's title and naming the form file, so the same
    // failure is not listed twice.
    QCOMPARE(lFailed.size(), 1);
    QVERIFY2(lFailed.first().startsWith(QStringLiteral("Form: ")) && lFailed.first().contains(strUiFile),
             qPrintable(lFailed.first()));
    QVERIFY(pWindow->form());
    // children() counts layouts as well as widgets. An empty form may hold one such object at
    // most.
    QVERIFY(pWindow->form()->children().size() <= 1);
    auto *pPeer = qobject_cast<RecordingItem *>(fixture.item(QStringLiteral("Peer")));
    NORVEX_TRY_COMPARE(sentPayloads(pPeer), QStringList{"found null"});
    fixture.disconnect();
}

// A row gives the name to look for and the widget expected, written as class name, colon and text.
// An empty string means that nothing may be found.
void TestUserForm::findChild_data()
{
    QTest::addColumn<QString>("strName");
    QTest::addColumn<QString>("strFound");
    QTest::newRow("by name") << "edit" << "QLineEdit:first";
    // Two labels are named "twice". "inner" lies in the box, which was made before "outer", so a
    // search that goes down into each child finds it first; one that takes the direct children
    // first would return "outer".
    QTest::newRow("first of two, depth first") << "twice" << "QLabel:inner";
    QTest::newRow("case-sensitive") << "Edit" << "";
    // The layout and the action were made earlier under the same name but are no widgets, so the
    // button is the first match.
    QTest::newRow("action and layout passed over") << "layoutName" << "QPushButton:button";
    QTest::newRow("form itself is no candidate") << "form" << "";
    // The empty name is compared like any other and matches a widget whose objectName was not set;
    // it does not mean "any widget".
    QTest::newRow("empty name finds unnamed widget") << "" << "QLabel:unnamed";
}

void TestUserForm::findChild()
{
    QFETCH(QString, strName);
    QFETCH(QString, strFound);
    QWidget form;
    form.setObjectName(QStringLiteral("form"));
    // Qt keeps children in the order they were made, so the order of the lines below is the order
    // of the search. The form owns all of them and deletes them at the end of the test.
    auto *pLayout = new QVBoxLayout(&form);
    pLayout->setObjectName(QStringLiteral("layoutName"));
    auto *pAction = new QAction(&form);
    pAction->setObjectName(QStringLiteral("layoutName"));
    auto *pBox = new QWidget(&form);
    pBox->setObjectName(QStringLiteral("box"));
    auto *pInner = new QLabel(QStringLiteral("inner"), pBox);
    pInner->setObjectName(QStringLiteral("twice"));
    auto *pEdit = new QLineEdit(QStringLiteral("first"), &form);
    pEdit->setObjectName(QStringLiteral("edit"));
    auto *pOuter = new QLabel(QStringLiteral("outer"), &form);
    pOuter->setObjectName(QStringLiteral("twice"));
    auto *pButton = new QPushButton(QStringLiteral("button"), &form);
    pButton->setObjectName(QStringLiteral("layoutName"));
    new QLabel(QStringLiteral("unnamed"), &form);
    // Declared after the form, so the wrapper is gone before the form it points to.
    Widget ui(&form);
    ui.setObjectName(QStringLiteral("ui"));

    QWidget *pFound = ui.findChild(strName);
    QString strDescribed;
    if (pFound) {
        // A label with the text "inner" gives "QLabel:inner". With no widget found the string
        // stays empty and equals the "" of the rows.
        strDescribed = QLatin1String(pFound->metaObject()->className()) + QLatin1Char(':')
            + pFound->property("text").toString();
    }
    QCOMPARE(strDescribed, strFound);
    // A wrapper without a widget must answer with null instead of reaching through the null
    // pointer.
    QVERIFY(!Widget(nullptr).findChild(QStringLiteral("edit")));
}

void TestUserForm::dialogNamesNewItem()
{
    // The item has a type and a title but no ItemName, so it has no settings group of its own
    // until Ok gives it one.
    ViewerProject fixture("[ConfigItem1]\nItemType=UserInterfaceObject\nTitle=New\n");
    ConfigureUi dialog(fixture.file(), QStringLiteral("ConfigItem1"), nullptr);
    // The dialog is not shown yet, and isVisible() would be false for each widget in it.
    // isHidden() tells that this box was hidden on its own.
    QVERIFY(dialog.ui.checkBoxDebug->isHidden());
    QVERIFY(!dialog.ui.pushButtonEditUi->isEnabled());
    QVERIFY(!dialog.ui.pushButtonEditScript->isEnabled());
    dialog.ui.lineEditUiFile->setText(QStringLiteral("panel.ui"));
    dialog.ui.checkBoxIntermediateFiles->setChecked(true);
    QTest::mouseClick(dialog.ui.pushButtonOk, Qt::LeftButton);
    // Reads the stored keys through a separate object. ItemName in the item's group names the
    // group that holds the rest, here UserInterface1.
    QSettings settings(fixture.file(), QSettings::IniFormat);
    QCOMPARE(settings.value(QStringLiteral("ConfigItem1/ItemName")).toString(), QStringLiteral("UserInterface1"));
    QCOMPARE(settings.value(QStringLiteral("UserInterface1/UserInterfaceFileName")).toString(),
             QStringLiteral("panel.ui"));
    QCOMPARE(settings.value(QStringLiteral("UserInterface1/WriteIntermediateFiles")).toBool(), true);
    QVERIFY(dialog.ui.pushButtonEditUi->isEnabled());
    // Shown just for the shot; the checks above work on the dialog without showing it.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, testDeadlineMs()));
    QVERIFY(dialog.grab().save(screenshotFile(QStringLiteral("norvex-userform-dialog.png"))));
}

void TestUserForm::newFilesFromTemplatesRun()
{
    // Only the panel has a target. That is enough, as this test sends from the form to the peer
    // and not back.
    ViewerProject fixture("[ConfigItem1]\nItemType=UserInterfaceObject\nTitle=Panel\nTargetItem=ConfigItem2\n"
                          "[ConfigItem2]\nItemType=ComObject\nTitle=Peer\nItemName=ComDevice1\n");
    auto *pItem = qobject_cast<ConfigItemUi *>(fixture.item(QStringLiteral("Panel")));
    QVERIFY(pItem);
    // The dialog is asked for only after slotConfigure has opened it.
    pItem->slotConfigure();
    ConfigureUi *pDialog = pItem->configureDialog();
    {
        // Names typed without suffix get theirs; the files are made from the templates.
        ChooserAnswers answers;
        // Answers are used up in the order queued: the first goes to the form chooser, the second
        // to the script chooser. The slots below must be called in the same order.
        answers.enqueueFile(fixture.filePath(QStringLiteral("panel")));
        answers.enqueueFile(fixture.filePath(QStringLiteral("logic")));
        pDialog->slotUiFile();
        pDialog->slotScriptFile();
        // The form chooser asks before naming an existing file; the script
        // chooser never does, as it never replaces one.
        QCOMPARE(answers.fileRequests().size(), 2);
        QCOMPARE(answers.fileRequests().at(0).eMode, FileChooser::SaveFile);
        QCOMPARE(answers.fileRequests().at(1).eMode, FileChooser::NewOrExistingFile);
        QCOMPARE(answers.captions(), (QStringList{"Open ui file", "Open script file"}));
    }
    // The chooser returned a full path without suffix; the field holds the name relative to the
    // project folder, so ".../panel" became "panel.ui".
    QCOMPARE(pDialog->ui.lineEditUiFile->text(), QStringLiteral("panel.ui"));
    QCOMPARE(pDialog->ui.lineEditScriptFile->text(), QStringLiteral("logic.js"));
    QVERIFY(QFile::exists(fixture.filePath(QStringLiteral("panel.ui"))));
    QVERIFY(QFile::exists(fixture.filePath(QStringLiteral("logic.js"))));
    // Ok and writeSettings come before connect, so that the connect works with the new file names.
    QTest::mouseClick(pDialog->ui.pushButtonOk, Qt::LeftButton);
    pItem->writeSettings();

    fixture.connect();
    auto *pWindow = fixture.window<ChildWindowUi>(QStringLiteral("Panel"));
    // The test writes no form or script here. These widget names come from the form template, and
    // the message below proves that the two new files fit together.
    auto *pEdit = pWindow->form()->findChild<QLineEdit *>(QStringLiteral("lineEditSend"));
    QVERIFY(pEdit);
    pEdit->setText(QStringLiteral("from the template"));
    QTest::mouseClick(pWindow->form()->findChild<QPushButton *>(QStringLiteral("pushButtonSend")), Qt::LeftButton);
    auto *pPeer = qobject_cast<RecordingItem *>(fixture.item(QStringLiteral("Peer")));
    NORVEX_TRY_COMPARE(sentPayloads(pPeer), QStringList{"from the template"});
    fixture.disconnect();
}

void TestUserForm::chooserButtonsCarryTheToolTip()
{
    ViewerProject fixture(project("panel.ui"));
    ConfigureUi dialog(fixture.file(), QStringLiteral("ConfigItem1"), nullptr);
    const QString strTip = QStringLiteral("<html><head/><body><p>To create a new File, click on the 3 dots "
                                          "&quot;...&quot; and type a new file name.</p></body></html>");
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, testDeadlineMs()));
    for (QPushButton *pButton : {dialog.ui.pushButtonUiFile, dialog.ui.pushButtonScriptFile}) {
        QCOMPARE(pButton->toolTip(), strTip);
        QCOMPARE(pButton->text(), QStringLiteral("..."));
        // The help event is sent by hand, so the test need not wait for the mouse to rest. It
        // carries the place in the button and the same place on the screen, where the tip opens.
        QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), pButton->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(pButton, &help);
        NORVEX_TRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), strTip);
        QToolTip::hideText();
        // hideText() closes the tip after a short delay. Without this wait the second button's
        // check could pass on the first one's tip, as both have the same text.
        NORVEX_TRY_VERIFY(!QToolTip::isVisible());
    }
    // The dialog with the tip shown over the script's "..." button.
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), dialog.ui.pushButtonScriptFile->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(dialog.ui.pushButtonScriptFile, &help);
    NORVEX_TRY_VERIFY(QToolTip::isVisible());
    QVERIFY(dialog.grab().save(screenshotFile(QStringLiteral("norvex-userform-dialog-buttons.png"))));
    // QToolTip gives no pointer to its window, so the tip is found among the top level widgets by
    // the name of Qt's internal class.
    for (QWidget *pWidget : QApplication::topLevelWidgets()) {
        if (pWidget->isVisible() && pWidget->inherits("QTipLabel"))
            QVERIFY(pWidget->grab().save(screenshotFile(QStringLiteral("norvex-userform-tooltip.png"))));
    }
    QToolTip::hideText();
}

void TestUserForm::designer()
{
    // The blank in the file name is the point: it shows whether the name is passed on whole.
    ViewerProject fixture(project("my form.ui"));
    ConfigureUi dialog(fixture.file(), QStringLiteral("ConfigItem1"), nullptr);
    const QString strProgram = ConfigureUi::designerProgram();
    // A program left from elsewhere would hide the first case, so the test starts without one.
    QFile::remove(strProgram);
    {
        // Missing: a message names it.
        MsgBoxAnswers boxes;
        dialog.slotEditUi();
        QCOMPARE(boxes.boxes().size(), 1);
        QVERIFY(boxes.boxes().at(0).strText.contains(strProgram));
    }
    // Present: started directly, the file name (with its blank) one argument.
    const QString strOut = fixture.filePath(QStringLiteral("args.txt"));
    // The shell script writes each argument in brackets on a line of its own. A name split at the
    // blank would give two lines instead of one.
    QVERIFY(writeFile(strProgram, "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > '" + strOut.toUtf8() + "'\n"));
    // Without the execute permission the program could not be started.
    QFile(strProgram).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    MsgBoxAnswers boxes;
    dialog.slotEditUi();
    // The shell creates the output file before echo writes to it, so the wait is for a size above
    // zero and not just for the file.
    NORVEX_TRY_VERIFY(QFile::exists(strOut) && QFileInfo(strOut).size() > 0);
    QFile out(strOut);
    QVERIFY(out.open(QIODevice::ReadOnly));
    QCOMPARE(out.readAll(), "[" + QFileInfo(fixture.file()).absolutePath().toUtf8() + "/my form.ui]\n");
    QVERIFY(boxes.boxes().isEmpty());
    // Removed again, so no later run finds the script where the designer is looked for.
    QFile::remove(strProgram);
}

// Makes the QApplication the widgets need and runs the slots. The class is declared in a source
// file, so its moc output is included below.
QTEST_MAIN(TestUserForm)
#include "tst_userform.moc"
