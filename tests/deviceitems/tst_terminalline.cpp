// A terminal item on a serial line: a device item on one side of a pty pair,
// the test as the peer on the other.

#include "deviceworker.h"

#include "common/deadline.h"
#include "common/ptypair.h"
#include "common/tempappdir.h"
#include "deviceitems/registerdeviceitems.h"
#include "viewers/childwindowterminalobject.h"
#include "viewers/plaintextedit.h"
#include "viewers/registerviewers.h"

#include <QtTest>

// Runs two linked items of a project over a real pseudo-terminal: keys typed in the terminal
// window leave through the serial item and are read by the test, and bytes the test writes come
// back as text in the window. TargetItem links each item to the other. The item and viewer types
// are registered before the project is built, and the line is opened before the items are
// connected; at the end they are disconnected before it is closed.
class TestTerminalLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void typedReachesPeerAndPeerShows();

private:
    std::unique_ptr<TempAppDir> m_pAppDir;
};

void TestTerminalLine::initTestCase()
{
    m_pAppDir = std::make_unique<TempAppDir>();
    QVERIFY(m_pAppDir->isValid());
    registerDeviceItems();
    registerViewers();
}

void TestTerminalLine::typedReachesPeerAndPeerShows()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    // Terminal -> Line (the serial device) -> Terminal.
    ProjectFixture fixture(("[ConfigItem1]\nItemType=TerminalObject\nTitle=Term\nItemName=TerminalObject1\n"
                            "TargetItem=ConfigItem2\n"
                            "[ConfigItem2]\nItemType=ComObject\nTitle=Line\nItemName=ComDevice1\n"
                            "TargetItem=ConfigItem1\n"
                            "[TerminalObject1]\nTitle=Term\nLineDelimiterSend=\\\\r\n"
                            "[ComDevice1]\nTitle=Line\nDeviceType=RS232\nDeviceName="
                            + pty.slavePath()
                            + "\nOpenMode=ReadWrite\nBaudRate=115200\nDataBits=8\nParity=None\nStopBits=1\n"
                              "Handshake=None\nLineMode=false\nBinaryMode=false\n")
                               .toUtf8());
    std::unique_ptr<ComObject> pLine = openWorker(fixture, QStringLiteral("ComDevice1"));
    QVERIFY(pLine);
    fixture.view()->connectConfigItems();
    ConfigItem *pTerm = nullptr;
    // The item is found by its title from the project text; if none has it, the pointer stays null
    // and the check below stops the test.
    for (ConfigItem *pItem : std::as_const(fixture.view()->m_lConfigItems)) {
        if (pItem->getTitle() == QStringLiteral("Term"))
            pTerm = pItem;
    }
    QVERIFY(pTerm);
    auto *pWindow = qobject_cast<ChildWindowTerminalObject *>(pTerm->getChildWindow());
    QVERIFY(pWindow);

    QTest::keyClicks(pWindow->outputArea(), QStringLiteral("ls"));
    QTest::keyClick(pWindow->outputArea(), Qt::Key_Return);
    // Three bytes: two letters and the single carriage return set as LineDelimiterSend.
    QCOMPARE(pty.readExactly(3), QByteArray("ls\r"));

    // Carriage returns and colour sequences must not show up in the window's text, while the
    // double space must stay.
    QVERIFY(pty.writeAll(QByteArray("bin  etc\r\n\x1b[1;34musr\x1b[0m\r\n$ ")));
    NORVEX_TRY_COMPARE(pWindow->outputArea()->toPlainText(), QStringLiteral("bin  etc\nusr\n$ "));

    fixture.view()->disconnectConfigItems();
    pLine->close();
    g_lThreadObjectHandles.clear();
}

QTEST_MAIN(TestTerminalLine)
#include "tst_terminalline.moc"
