/*
 * Turns received payloads into plain running text and typed text into outgoing messages.
 * processMessage passes each payload through terminalText, which strips control sequences and
 * applies backspaces, and inserts what is left into the output area. Keys from the output area and
 * from the input field both arrive in keyPressed, which resolves written escapes and hands the
 * text to sendMessage, and so to ScriptWindowHost with the owning item. The edits work from their
 * own copies of some settings, so they have to exist before readSettings runs. Cursor movements
 * are dropped, not carried out: the output only grows at a cursor or loses its last character.
 */
#include "viewers/childwindowterminalobject.h"
#include "viewers/viewerslog.h"

#include "configview/configitem.h"
#include "configview/itemsupport.h"
#include "configview/subwindow.h"
#include "configview/windowtitle.h"
#include "core/settings.h"
#include "script/scriptwindowhost.h"
#include "viewers/plaintextedit.h"
#include "viewers/terminalkeys.h"

#include <QDateTime>
#include <QDebug>
#include <QMainWindow>
#include <QTextBlock>
#include <QTextCursor>

namespace {

const QChar kCEsc(0x1B);
const QChar kCBell(0x07);
const QChar kCBackspace(0x08);

// The control sequences removed from received text, each as a run of one or
// more; %1 stands for ESC.
const QList<QRegularExpression> &controlSequences()
{
    // Built on the first call and kept for all later ones, because every received message runs
    // through the whole list.
    static const QList<QRegularExpression> s_l = [] {
        const char *const apszPatterns[] = {
            "(%1\\[H)+",                   // cursor home
            "(%1\\[f)+",                   // cursor home
            "(%1\\[[0-9]+;[0-9]+H)+",      // cursor position
            "(%1\\[[0-9]+;[0-9]+f)+",      // cursor position
            "(%1\\[[0-9]+A)+",             // cursor up
            "(%1\\[[0-9]+B)+",             // cursor down
            "(%1\\[[0-9]+C)+",             // cursor forward
            "(%1\\[[0-9]+D)+",             // cursor back
            "(%1\\[s)+",                   // save cursor position
            "(%1\\[u)+",                   // restore cursor position
            "(%1\\[2J)+",                  // erase display
            "(%1\\[K)+",                   // erase to end of line
            "(%1\\[[0-9;]*m)+",            // graphic rendition
            "(%1\\[=[0-9]+h)+",            // set mode
            "(%1\\[=[0-9]+l)+",            // reset mode
            "(%1\\[[0-9;]*p)+",            // keyboard string assignment
        };
        QList<QRegularExpression> l;
        for (const char *pszPattern : apszPatterns)
            l.append(QRegularExpression(QString::fromLatin1(pszPattern).arg(kCEsc)));
        return l;
    }();
    return s_l;
}

// Replaces every match by nothing until none is left.
void removeAll(QString &strText, const QRegularExpression &rx)
{
    // One pass is not enough, since a removal can join its neighbours into a new match. With the
    // pattern for a character and its backspace, "ab" followed by two backspaces first loses "b"
    // and one backspace, and only the second pass removes "a" with the other. The loop ends
    // because every pattern used here matches at least one character, so the text gets shorter
    // each time.
    while (strText.contains(rx))
        strText.remove(rx);
}

} // namespace

ChildWindowTerminalObject *ChildWindowTerminalObject::create(Project *pProject, ConfigItem *pConfigItem, QString strKey)
{
    return new ChildWindowTerminalObject(pProject, pConfigItem, strKey);
}

ChildWindowTerminalObject::ChildWindowTerminalObject(Project *pProject, ConfigItem *pConfigItem, QString strKey)
    : ChildWindow(pProject, pConfigItem, strKey)
{
    // The tool bar is built when it is first shown or asked for.

    QFont font(QStringLiteral("Courier New"), 8);
    // Where Courier New is not installed, the hint makes Qt look for another fixed-pitch font, so
    // that columns still line up.
    font.setStyleHint(QFont::Monospace);

    m_pPlainTextEdit = new PlainTextEdit(this, true);
    QPalette palette = m_pPlainTextEdit->palette();
    // All three colour groups are set, so that a selection keeps its white on blue when the window
    // loses the focus or is disabled.
    for (QPalette::ColorGroup eGroup : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setBrush(eGroup, QPalette::Highlight, QBrush(Qt::blue));
        palette.setBrush(eGroup, QPalette::HighlightedText, QBrush(Qt::white));
    }
    m_pPlainTextEdit->setPalette(palette);
    m_pPlainTextEdit->setWordWrapMode(QTextOption::NoWrap);
    m_pPlainTextEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Selectable but not editable: Qt's own editing keys leave the document alone, and what is
    // typed comes to this window through the keyPressed signal.
    m_pPlainTextEdit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_pPlainTextEdit->setCenterOnScroll(true);
    m_iMaxBlockCount = TerminalKeys::LineLimit;
    // When the limit is exceeded the document drops its oldest blocks, which bounds the memory of
    // a long session.
    m_pPlainTextEdit->setMaximumBlockCount(m_iMaxBlockCount);
    m_pPlainTextEdit->setFont(font);
    insertWidget(m_pPlainTextEdit);
    connect(m_pPlainTextEdit, &PlainTextEdit::keyPressed, this, &ChildWindowTerminalObject::keyPressed);

    m_pPlainTextEditInput = new PlainTextEdit(this, true);
    m_pPlainTextEditInput->setFont(font);
    m_pPlainTextEditInput->setMinimumHeight(50);
    m_pPlainTextEditInput->setMaximumHeight(100);
    m_pPlainTextEditInput->m_bLineInput = true;
    insertWidget(m_pPlainTextEditInput);
    // Both edits share one slot; keyPressed tells them apart by sender().
    connect(m_pPlainTextEditInput, &PlainTextEdit::keyPressed, this, &ChildWindowTerminalObject::keyPressed);
    // Without a sub-window the edits still need an owner.
    for (QWidget *pEdit : {static_cast<QWidget *>(m_pPlainTextEdit), static_cast<QWidget *>(m_pPlainTextEditInput)}) {
        if (!pEdit->parent())
            pEdit->setParent(this);
    }

    // Has to follow the creation of both edits: readSettings copies values into them and shows or
    // hides the input field, and it passes over an edit that is still null.
    readSettings();

    if (m_pSubWindow)
        connect(m_pSubWindow, &QMdiSubWindow::windowStateChanged, this, &ChildWindow::windowStateChanged);
    // Runs the handler once by hand, as a change from no state to active, because the connection
    // above reports only later changes.
    ChildWindow::windowStateChanged(Qt::WindowStates(), Qt::WindowActive);
}

ChildWindowTerminalObject::~ChildWindowTerminalObject() = default;

void ChildWindowTerminalObject::createToolBar()
{
    // Safe to call repeatedly: an existing tool bar is kept. Without a main window or an item none
    // is made, so getToolBar can return null.
    if (m_pToolBar || !m_pMainWindow || !m_pConfigItem)
        return;
    m_pToolBar = createItemToolBar(m_pConfigItem, QStringLiteral("TerminalObject"));
    m_pToolBar->addSeparator();
    QAction *pClear = m_pToolBar->addAction(QIcon(QStringLiteral("./images/clear.png")),
                                            shownName(m_strTitle) + QStringLiteral(": clear"));
    connect(pClear, &QAction::triggered, this, &ChildWindowTerminalObject::slotDelete);
}

void ChildWindowTerminalObject::readSettings()
{
    qCDebug(lcViewers).noquote() << QStringLiteral("ChildWindowTerminalObject::readSettings: m_strSettingsFile=")
            + m_strSettingsFile + QStringLiteral(", m_strSettingsKey=") + m_strSettingsKey;
    ChildWindow::readSettings();
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(m_strSettingsKey);
    m_rxLineDelimiterReceive.setPattern(settings.value(TerminalKeys::LineDelimiterReceive).toString());
    m_strLineDelimiterSend = settings.value(TerminalKeys::LineDelimiterSend).toString();
    m_bEchoMode = readBool(settings, TerminalKeys::EchoMode, false);
    m_bInputField = readBool(settings, TerminalKeys::InputField, false);
    settings.endGroup();

    if (m_pPlainTextEdit) {
        // The edits hold copies, so a changed setting reaches them only through this assignment;
        // the members of this window alone would not do.
        m_pPlainTextEdit->m_bEchoMode = m_bEchoMode;
        m_pPlainTextEdit->m_strLineDelimiterSend = m_strLineDelimiterSend;
    }
    if (m_pPlainTextEditInput) {
        m_pPlainTextEditInput->m_strLineDelimiterSend = m_strLineDelimiterSend;
        m_pPlainTextEditInput->setVisible(m_bInputField);
    }
}

void ChildWindowTerminalObject::writeSettings()
{
    ChildWindow::writeSettings(QString());
}

void ChildWindowTerminalObject::connectSignalToDevice() {}
void ChildWindowTerminalObject::disconnectSignalToDevice() {}

void ChildWindowTerminalObject::connectSignalFromDevice()
{
    m_bConnected = true;
}

void ChildWindowTerminalObject::disconnectSignalFromDevice()
{
    m_bConnected = false;
}

void ChildWindowTerminalObject::startDevice() {}
void ChildWindowTerminalObject::stopDevice() {}
void ChildWindowTerminalObject::startSimulation() {}
void ChildWindowTerminalObject::stopSimulation() {}

// Commands and responses are ignored; only messages reach the output area.
void ChildWindowTerminalObject::processCommand(const Message &mMsg)
{
    Q_UNUSED(mMsg)
}

void ChildWindowTerminalObject::processResponse(const Message &mMsg)
{
    Q_UNUSED(mMsg)
}

// Works on one payload at a time and carries nothing over to the next call. The order of the steps
// matters: sequences and bells go before backspaces are applied, so that a backspace takes the
// visible character before it and not the last letter of a control sequence. For "a", ESC[K and a
// backspace, the sequence goes first and the backspace then erases "a".
QString ChildWindowTerminalObject::terminalText(QString strText, bool *pbEraseLast)
{
    static const QRegularExpression s_rxReturns(QStringLiteral("(\r)+"));
    static const QRegularExpression s_rxLineFeeds(QStringLiteral("(\n)+"));
    static const QRegularExpression s_rxBells(QStringLiteral("(%1)+").arg(kCBell));
    static const QRegularExpression s_rxCharBackspace(QStringLiteral(".%1").arg(kCBackspace));

    *pbEraseLast = false;
    // Carriage returns become line feeds first, so the next replacement sees one run. "\r\n\r\n"
    // turns into four line feeds and then into a single one; empty lines are therefore not shown.
    strText.replace(s_rxReturns, QStringLiteral("\n"));
    strText.replace(s_rxLineFeeds, QStringLiteral("\n"));
    for (const QRegularExpression &rx : controlSequences())
        removeAll(strText, rx);
    removeAll(strText, s_rxBells);
    // The dot does not match a line feed, so a backspace right after one survives this step and is
    // handled below.
    removeAll(strText, s_rxCharBackspace);

    if (!strText.contains(kCBackspace))
        return strText;
    // Only a payload that has come down to exactly one backspace reaches back into text that is
    // already shown; the caller does the erasing.
    if (strText == kCBackspace) {
        // Erases the last character shown.
        *pbEraseLast = true;
        return QString();
    }
    // A backspace at the start erases nothing; one after a line feed erases it.
    QStringList lParts = strText.split(kCBackspace);
    // Every part but the last was followed by a backspace and loses its final character. "ab\n",
    // backspace, "cd" splits into "ab\n" and "cd" and gives "abcd". An empty first part stays
    // empty, as chop does nothing there.
    for (qsizetype i = 0; i + 1 < lParts.size(); ++i)
        lParts[i].chop(1);
    return lParts.join(QString());
}

void ChildWindowTerminalObject::processMessage(const Message &mMsg)
{
    bool bEraseLast = false;
    const QString strText = terminalText(mMsg.m_strPayload, &bEraseLast);
    QTextCursor cursor = m_pPlainTextEdit->textCursor();
    if (bEraseLast) {
        // One character goes; the rest of the document stays as it is.
        cursor.movePosition(QTextCursor::End);
        cursor.deletePreviousChar();
    } else {
        // A payload of nothing but control sequences or bells ends here, leaving cursor and scroll
        // position alone.
        if (strText.isEmpty())
            return;
        // Moving without KeepAnchor also drops a selection, which insertText would otherwise
        // replace with the new text.
        cursor.movePosition(QTextCursor::EndOfBlock);
        cursor.insertText(strText);
    }
    cursor.movePosition(QTextCursor::EndOfBlock);
    // textCursor() returned a copy, and ensureCursorVisible scrolls to the edit's own cursor, so
    // the moved copy has to be set back first.
    m_pPlainTextEdit->setTextCursor(cursor);
    m_pPlainTextEdit->ensureCursorVisible();
}

void ChildWindowTerminalObject::showToolBar(bool bShow)
{
    showToolBarBuilt(bShow);
}

QToolBar *ChildWindowTerminalObject::getToolBar()
{
    createToolBar();
    return m_pToolBar;
}

// This and the two senders below differ only in the kind they pass; all take the ItemOwn route of
// the owning item.
void ChildWindowTerminalObject::sendCommand(const Message &mMsg)
{
    ScriptWindowHost::send(m_pConfigItem, ScriptWindowHost::Route::ItemOwn, ScriptWindowHost::Kind::Command, mMsg);
}

void ChildWindowTerminalObject::sendMessage(const Message &mMsg)
{
    ScriptWindowHost::send(m_pConfigItem, ScriptWindowHost::Route::ItemOwn, ScriptWindowHost::Kind::Message, mMsg);
}

void ChildWindowTerminalObject::sendResponse(const Message &mMsg)
{
    ScriptWindowHost::send(m_pConfigItem, ScriptWindowHost::Route::ItemOwn, ScriptWindowHost::Kind::Response, mMsg);
}

void ChildWindowTerminalObject::keyPressed(QString strKey)
{
    // Typed text may be a password: only its length is traced.
    qCDebug(lcViewers).noquote() << QStringLiteral("ChildWindowTerminalObject::keyPressed: %1 characters").arg(strKey.size());
    // A backslash and a letter typed as two characters become the real control character: "AT\r"
    // typed as four characters leaves as three.
    strKey.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    strKey.replace(QStringLiteral("\\r"), QStringLiteral("\r"));
    qCDebug(lcViewers).noquote() << QStringLiteral("ChildWindowTerminalObject::keyPressed: send %1 characters").arg(strKey.size());
    sendMessage(Message(QString(), QString(), QDateTime::currentDateTime(), strKey, QString()));
    // sender() is set only while a signal is being delivered, so a direct call of this slot sends
    // the text but leaves the input field as it is. The output area is not cleared either.
    if (sender() == m_pPlainTextEditInput)
        m_pPlainTextEditInput->clear();
}

void ChildWindowTerminalObject::slotDelete()
{
    m_pPlainTextEdit->clear();
}

void ChildWindowTerminalObject::slotPause() {}
void ChildWindowTerminalObject::slotPlay() {}
void ChildWindowTerminalObject::slotStop() {}
