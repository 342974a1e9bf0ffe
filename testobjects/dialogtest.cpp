/*
 * Shows one test's settings and run statistics and builds a table of its events. The constructor
 * links itself into the test, writes the header row and replays the events the item has already
 * recorded; later ones arrive one by one through appendEvent(), which takes an index into that
 * same record. Both ways end in appendRow(), which creates the table on its first call and extends
 * it afterwards. The test is held by a guarded pointer, so an event that comes after its deletion
 * is ignored.
 */
#include "testobjects/dialogtest.h"
#include "testobjects/testobjectslog.h"

#include "configview/windowtitle.h"
#include "testobjects/childwindowtestobject.h"
#include "testobjects/configitemtestobject.h"
#include "testobjects/testreport.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QIcon>
#include <QTextCursor>
#include <QTextTable>

namespace {

const QString kEventStyleSheet = QStringLiteral(
    ".testStandard { background-color: white; font-family: monospace; }\n"
    ".testFailed   { background-color: salmon; font-family: monospace; }\n"
    ".testPassed   { background-color: lightgreen; font-family: monospace; }\n"
    ".testMarker   { background-color: lightblue; font-family: monospace; }\n");

// The background the style sheet above gives a row of the report's colour.
QColor rowBackground(Qt::GlobalColor eColour)
{
    // Translates the report's strong colours into the pale ones of the style sheet, for example
    // Qt::red into salmon. A colour without a case here gives a white row.
    switch (eColour) {
    case Qt::green:
        return QColor(QStringLiteral("lightgreen"));
    case Qt::red:
        return QColor(QStringLiteral("salmon"));
    case Qt::blue:
        return QColor(QStringLiteral("lightblue"));
    default:
        return QColor(Qt::white);
    }
}

// Has to match the number of cells appendRow() is given, and the widths below, which are
// percentages and add up to 100 (17 + 22 + 15 + 19 + 27).
const int kColumns = 5;
// The real time breaks between date and time; the message gets the most room.
const qreal kColumnWidths[kColumns] = {17, 22, 15, 19, 27};

} // namespace

void showResultDialogSource(ChildWindowTestObject *pWindow, QLineEdit *pAliasName, QLineEdit *pScriptFile)
{
    pAliasName->setText(pWindow->getTitle());
    // A window without a script gives an empty field. Otherwise the path is shown relative to the
    // directory of the settings file, so a script in its sub folder "scripts" reads
    // "scripts/a.js".
    const QString strScript = pWindow->script().scriptFileName();
    const QDir dirProject(QFileInfo(pWindow->getSettingsFile()).absolutePath());
    pScriptFile->setText(strScript.isEmpty() ? QString() : dirProject.relativeFilePath(strScript));
}

DialogTest::DialogTest(QString strTitle, QWidget *pParent, Test *pTest)
    : QDialog(pParent)
    , m_pWindow(qobject_cast<ChildWindowTestObject *>(pParent))
    , m_pTest(pTest)
{
    m_ui.setupUi(this);
    setWindowIcon(QIcon(QStringLiteral("images/testobject.png")));
    setShownTitle(this, strTitle);
    // Connected before the early return below, so that the buttons also close a dialog that has no
    // window or test to show.
    connect(m_ui.pushButtonOk, &QPushButton::clicked, this, &DialogTest::slotButtonOk);
    connect(m_ui.pushButtonCancel, &QPushButton::clicked, this, &DialogTest::slotButtonCancel);
    if (!m_pWindow || !pTest)
        return;
    m_pTestObject = qobject_cast<ConfigItemTestObject *>(m_pWindow->getConfigItem());
    pTest->m_pDialog = this;
    showResultDialogSource(m_pWindow, m_ui.lineEditAliasName, m_ui.lineEditScriptFile);
    // A test without a parent is a top-level one and shows "-".
    m_ui.lineEditParentName->setText(pTest->m_pParent ? pTest->m_pParent->m_strTestName : QStringLiteral("-"));
    m_ui.lineEditTestName->setText(pTest->m_strTestName);
    m_ui.lineEditTestInfo->setText(pTest->m_strTestInfo);
    m_ui.lineEditTestFunction->setText(pTest->m_strTestFunction);
    m_ui.lineEditTimeout->setText(QString::number(pTest->m_uTimeout));
    // Retries are stored as total runs, the first one included, so one is taken off again:
    // setRetryCount(2) stores 3 and the field shows 2. A repeat count is shown as stored.
    if (pTest->m_bRetry) {
        m_ui.labelRetryCount->setText(QStringLiteral("RetryCount"));
        m_ui.lineEditRetryCount->setText(QString::number(pTest->m_uRepeatCount - 1));
    } else {
        m_ui.labelRetryCount->setText(QStringLiteral("RepeatCount"));
        m_ui.lineEditRetryCount->setText(QString::number(pTest->m_uRepeatCount));
    }
    m_ui.lineEditRuns->setText(QString::number(pTest->m_uTotalRuns));
    m_ui.lineEditFailed->setText(QString::number(pTest->m_uFailedRuns));

    m_ui.textEditTestEvents->document()->setDefaultStyleSheet(kEventStyleSheet);
    // This first call also creates the table, so the header row is always row 0.
    appendRow({QStringLiteral("TimeStamp [s]"), QStringLiteral("RealTime"), QStringLiteral("TestName"),
               QStringLiteral("TestEvent"), QStringLiteral("EventMessage")},
              TS_INACTIVE, true);
    if (m_pTestObject) {
        for (int i = 0; i < m_pTestObject->m_lDetailedEvents.size(); ++i)
            appendEvent(i);
    }
}

DialogTest::~DialogTest() = default;

void DialogTest::appendRow(const QStringList &lCells, int iState, bool bBold)
{
    // The table is made with a single row, which the first call fills; each later call adds one
    // row. In both cases the row to fill is the last one.
    if (!m_pEventTable) {
        QTextTableFormat format;
        format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        format.setCellPadding(4);
        format.setCellSpacing(0);
        format.setBorder(0);
        QList<QTextLength> lWidths;
        for (const qreal dWidth : kColumnWidths)
            lWidths.append(QTextLength(QTextLength::PercentageLength, dWidth));
        format.setColumnWidthConstraints(lWidths);
        QTextCursor cursor(m_ui.textEditTestEvents->document());
        cursor.movePosition(QTextCursor::End);
        m_pEventTable = cursor.insertTable(1, kColumns, format);
    } else {
        m_pEventTable->appendRows(1);
    }
    const int iRow = m_pEventTable->rows() - 1;
    QTextCharFormat charFormat;
    charFormat.setFontFamilies({QStringLiteral("monospace")});
    if (bBold)
        charFormat.setFontWeight(QFont::Bold);
    for (int iColumn = 0; iColumn < kColumns; ++iColumn) {
        QTextTableCell cell = m_pEventTable->cellAt(iRow, iColumn);
        // Starts from the cell's present format and changes the background only, so its other
        // properties survive.
        QTextCharFormat cellFormat = cell.format();
        cellFormat.setBackground(rowBackground(TestReport::eventColour(iState)));
        cell.setFormat(cellFormat);
        // Plain text: names and messages come from the tested device.
        cell.firstCursorPosition().insertText(lCells.value(iColumn), charFormat);
    }
}

void DialogTest::appendEvent(int iEventIndex)
{
    // The guarded pointer turns null when the test is deleted, and the item is null when the
    // window's item is of another class.
    if (!m_pTest || !m_pTestObject)
        return;
    if (iEventIndex >= 0 && iEventIndex < m_pTestObject->m_lDetailedEvents.size()) {
        const DetailedEvent &event = m_pTestObject->m_lDetailedEvents.at(iEventIndex);
        // Takes events of the test itself and of its direct sub tests. Those of a sub test's own
        // sub tests are left out and show up in that sub test's dialog.
        if (event.m_pTest && (event.m_pTest == m_pTest || event.m_pTest->m_pParent == m_pTest)) {
            appendRow({TestReport::timeStampText(event.m_iTimeStamp), event.m_strRealTime,
                       event.m_strTestName, event.m_strTestEvent, event.m_strEventMessage},
                      event.m_eState, false);
        }
    }
    // Refreshed for every event, even one that adds no row or has an index out of range.
    m_ui.lineEditRuns->setText(QString::number(m_pTest->m_uTotalRuns));
    m_ui.lineEditFailed->setText(QString::number(m_pTest->m_uFailedRuns));
}

QList<QStringList> DialogTest::eventRows() const
{
    QList<QStringList> lRows;
    if (!m_pEventTable)
        return lRows;
    for (int iRow = 0; iRow < m_pEventTable->rows(); ++iRow) {
        QStringList lCells;
        for (int iColumn = 0; iColumn < m_pEventTable->columns(); ++iColumn) {
            const QTextTableCell cell = m_pEventTable->cellAt(iRow, iColumn);
            QTextCursor cursor = cell.firstCursorPosition();
            // Selecting from the first to the last position of the cell gives its whole text. A
            // line break inside comes back as Qt's paragraph separator character, not as a
            // newline.
            cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
            lCells.append(cursor.selectedText());
        }
        lRows.append(lCells);
    }
    return lRows;
}

void DialogTest::slotButtonOk()
{
    // Posted, not sent, so the dialog closes after this click has been handled. The event queue
    // owns the event, which is why it is made with new.
    QCoreApplication::postEvent(this, new QCloseEvent);
}

void DialogTest::slotButtonCancel()
{
    QCoreApplication::postEvent(this, new QCloseEvent);
}
