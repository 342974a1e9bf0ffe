// The HTML report of a test window: the pages of a finished series read back
// as XML, texts from outside that must stay text, the project's template copy
// and its backups, and the summary page in a real browser engine.

#include "common/deadline.h"
#include "common/msgboxanswers.h"
#include "common/screenshots.h"
#include "common/tempappdir.h"
#include "common/testfiles.h"
#include "common/tracecapture.h"
#include "common/urlrecorder.h"
#include "viewers/viewerproject.h"

#include "core/globals.h"
#include "testobjects/childwindowtestobject.h"
#include "testobjects/configitemtestobject.h"
#include "testobjects/registertestobjects.h"
#include "testobjects/test.h"
#include "testobjects/testreport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJSEngine>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace {

// This has to match the version that the report itself writes, because the template tests use it
// to mark a copy as current.
const QString kReportVersion = QStringLiteral("Norvex 2.0.b5");

// A missing file and an empty one both read as an empty string. projectTemplate() relies on this
// to state that no backup was made.
QString readText(const QString &strFile)
{
    QFile file(strFile);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A write of no bytes is a success too, so an empty text gives an empty file and true.
bool writeText(const QString &strFile, const QString &strText)
{
    QFile file(strFile);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(strText.toUtf8()) >= 0;
}

// A report page read as XML: the rows of its tables with the texts, ids,
// links and pictures of their cells, the ids and links of the whole page, and
// the names of all elements.
struct HtmlPage
{
    // The four lists run in parallel: index i in each of them belongs to cell i of the row. The
    // constructor appends to them together, with empty strings where a cell has no id, link or
    // picture.
    struct Row
    {
        QString strClass;
        QStringList lCells;
        QStringList lIds;
        QStringList lLinks;
        QStringList lImages;
    };

    // Empty means that the page was read to its end without an error. The other fields may be
    // partly filled when it is not.
    QString strError;
    QString strTitle;
    // Rows without a class attribute are left out here; their cells go into the header map
    // instead.
    QList<Row> lRows;
    QStringList lIds;
    QStringList lLinks;
    QStringList lImages;
    // Any element a page contains is noted, so outsideTextStaysText() can tell inserted markup
    // from that of the template.
    QSet<QString> elements;
    QMap<QString, QString> headings; // id -> text
    QMap<QString, QString> header; // th text -> td text of the header table
    QString strText;

    // Reads the page in one pass and keeps its place in a few variables. Inside a classed row pRow
    // is set and cells are collected; outside one, th and td texts are paired for the header map.
    explicit HtmlPage(const QString &strFile)
    {
        QFile file(strFile);
        if (!file.open(QIODevice::ReadOnly)) {
            strError = QStringLiteral("cannot open ") + strFile;
            return;
        }
        QXmlStreamReader xml(&file);
        // Points into lRows and would dangle once the list grows. It stays valid because it is
        // cleared at the end of a row and set again right after each append.
        Row *pRow = nullptr;
        // Stays -1 until the first cell of a row opens, so that a link or picture before it is not
        // filed under a cell.
        int iCell = -1;
        QString strHeading;
        QString strHeadingId;
        bool bInHeading = false;
        bool bInTitle = false;
        bool bInCell = false;
        QString strLastTh;
        QString strTh;
        QString strTd;
        int iThDepth = 0;
        int iTdDepth = 0;
        // atEnd() also becomes true after an error, so a malformed page ends the loop and is
        // reported below.
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement()) {
                const QString strName = xml.name().toString();
                const QXmlStreamAttributes attributes = xml.attributes();
                elements.insert(strName);
                const QString strId = attributes.value(QStringLiteral("id")).toString();
                if (!strId.isEmpty())
                    lIds.append(strId);
                if (strName == QLatin1String("title"))
                    bInTitle = true;
                if (strName == QLatin1String("tr") && attributes.hasAttribute(QStringLiteral("class"))) {
                    lRows.append(Row{attributes.value(QStringLiteral("class")).toString(), {}, {}, {}, {}});
                    pRow = &lRows.last();
                    iCell = -1;
                } else if (strName == QLatin1String("td") && pRow) {
                    bInCell = true;
                    ++iCell;
                    pRow->lCells.append(QString());
                    pRow->lIds.append(QString());
                    pRow->lLinks.append(QString());
                    pRow->lImages.append(QString());
                } else if (strName == QLatin1String("p") && pRow && iCell >= 0) {
                    // The id of a cell is that of a paragraph inside it, not of the td. With
                    // several paragraphs the last one counts.
                    pRow->lIds[iCell] = strId;
                } else if (strName == QLatin1String("a")) {
                    const QString strHref = attributes.value(QStringLiteral("href")).toString();
                    lLinks.append(strHref);
                    // The first link of a cell is kept, whereas a later picture in the same cell
                    // replaces an earlier one.
                    if (pRow && iCell >= 0 && pRow->lLinks[iCell].isEmpty())
                        pRow->lLinks[iCell] = strHref;
                } else if (strName == QLatin1String("img")) {
                    const QString strSrc = attributes.value(QStringLiteral("src")).toString();
                    lImages.append(strSrc);
                    if (pRow && iCell >= 0)
                        pRow->lImages[iCell] = strSrc;
                } else if (strName == QLatin1String("h2")) {
                    bInHeading = true;
                    strHeading.clear();
                    strHeadingId = strId;
                } else if (strName == QLatin1String("th") && !pRow) {
                    ++iThDepth;
                    strTh.clear();
                } else if (strName == QLatin1String("td") && !pRow) {
                    ++iTdDepth;
                    strTd.clear();
                }
            } else if (xml.isEndElement()) {
                const QStringView name = xml.name();
                // The end of a row always leaves the collecting of cells, so text between rows
                // goes to strText alone.
                if (name == QLatin1String("tr"))
                    pRow = nullptr;
                else if (name == QLatin1String("td") && pRow)
                    bInCell = false;
                else if (name == QLatin1String("title"))
                    bInTitle = false;
                else if (name == QLatin1String("h2")) {
                    bInHeading = false;
                    // Filed at the end tag, when the whole text of the heading has been gathered.
                    headings.insert(strHeadingId, strHeading);
                } else if (name == QLatin1String("th") && iThDepth > 0) {
                    --iThDepth;
                    // The label waits here for the value cell that follows it. A th "Project" and
                    // a td "Gateway" become header["Project"] = "Gateway", and a repeated label
                    // keeps its last value.
                    strLastTh = strTh;
                } else if (name == QLatin1String("td") && iTdDepth > 0) {
                    --iTdDepth;
                    header.insert(strLastTh, strTd);
                }
            } else if (xml.isCharacters()) {
                // The reader may deliver the text of one element in several pieces, so the pieces
                // are added up. Entities are already resolved: what is compared in the tests is
                // the text a reader of the page sees.
                const QString str = xml.text().toString();
                strText += str;
                if (bInTitle)
                    strTitle += str;
                if (bInHeading)
                    strHeading += str;
                // bInCell is set together with the first step of iCell, so the index is not -1
                // here.
                if (pRow && bInCell)
                    pRow->lCells[iCell] += str;
                if (iThDepth > 0)
                    strTh += str;
                if (iTdDepth > 0)
                    strTd += str;
            }
        }
        // The line number helps to find the spot in the generated page when a test prints this
        // text.
        if (xml.hasError())
            strError = xml.errorString() + QStringLiteral(" at line ") + QString::number(xml.lineNumber());
    }

    bool isValid() const { return strError.isEmpty(); }
};

// While it lives, the calling thread obeys file modes even when it runs as
// root (its effective capabilities to override them are dropped).
class ObeyFileModes
{
public:
    ObeyFileModes()
    {
        // Version 3 of this kernel interface splits the capability sets into two 32-bit halves,
        // which is why the data arrays have two elements.
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        // A pid of 0 means the calling thread. Other threads of the process keep their rights.
        m_header.pid = 0;
        // When the sets cannot be read nothing is changed, and m_bSaved tells the destructor to
        // leave them alone as well.
        if (syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        m_bSaved = true;
        __user_cap_data_struct reduced[2];
        std::memcpy(reduced, m_saved, sizeof reduced);
        // Both capabilities have numbers below 32 and so sit in the first half. Only the effective
        // bits are cleared; the permitted ones stay, and without them the destructor could not
        // raise the effective bits again.
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        (void)syscall(SYS_capset, &m_header, reduced);
    }
    ~ObeyFileModes()
    {
        if (m_bSaved)
            (void)syscall(SYS_capset, &m_header, m_saved);
    }
    // A copy would put the saved sets back a second time, possibly in the middle of the other
    // object's life.
    ObeyFileModes(const ObeyFileModes &) = delete;
    ObeyFileModes &operator=(const ObeyFileModes &) = delete;

private:
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_saved[2]{};
    bool m_bSaved = false;
};

// The test data carries these as int, which a column can hold without registering the enum as a
// meta type.
enum Lock { NoLock, FolderReadOnly, TemplateUnreadable };

// A folder made read-only for its lifetime; writable again afterwards, so
// that its temporary parent can be removed.
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder(const QString &strPath)
        : m_strPath(strPath)
    {
        // The execute bits stay set: a folder without them could not be entered, and the files in
        // it could then not even be read.
        QFile::setPermissions(m_strPath,
                              QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                  | QFile::ExeOther);
    }
    ~ReadOnlyFolder()
    {
        // Sets a fixed mode that gives the owner write access again; the mode from before is not
        // remembered.
        QFile::setPermissions(m_strPath,
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                  | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    }
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;

    bool refusesFiles() const
    {
        // Asks the system by creating a file instead of looking at the mode, because a process
        // with extra rights may write in spite of it. The probe is removed again when it could be
        // made.
        QFile probe(QDir(m_strPath).filePath(QStringLiteral(".probe")));
        if (!probe.open(QIODevice::WriteOnly))
            return true;
        probe.remove();
        return false;
    }

private:
    QString m_strPath;
};

// A project with one test item (title strTitle) running data/report.js, in a
// private application directory.
class ReportProject
{
public:
    // Writes the project in two steps: the ini text is made in m_iniDir and then handed to
    // ViewerProject, which gives it a folder of its own. Script and picture can follow only after
    // that, since their paths come from the project.
    explicit ReportProject(const QString &strTitle = QStringLiteral("Tests"),
                           const QString &strScript = QStringLiteral("report.js"))
    {
        const QString strIni = m_iniDir.filePath(QStringLiteral("project.nvp"));
        // The title goes through writeIniFile() because some tests use quotes, backslashes and
        // percent signs in it. outsideTextStaysText() checks that it comes back unchanged.
        writeIniFile(
            strIni,
            {{QStringLiteral("ConfigItem1"),
              {{QStringLiteral("ItemType"), QStringLiteral("TestObject")},
               {QStringLiteral("Title"), strTitle},
               {QStringLiteral("ItemName"), QStringLiteral("TestObject1")}}},
             {QStringLiteral("TestObject1"),
              {{QStringLiteral("ScriptFileName"), QStringLiteral("tests.js")}, {QStringLiteral("Title"), strTitle}}}});
        m_pProject = std::make_unique<ViewerProject>(readText(strIni).toUtf8());
        writeText(m_pProject->filePath(QStringLiteral("tests.js")),
                  readText(QStringLiteral(NORVEX_TEST_DATA "/") + strScript));
        // The file marker's picture lies beside the project.
        QImage image(16, 16, QImage::Format_RGB32);
        // A new QImage has undefined pixels, so it is filled before it is saved.
        image.fill(Qt::darkCyan);
        image.save(m_pProject->filePath(QStringLiteral("shot.png")));
    }

    ConfigItemTestObject *item() const
    {
        // Taken by position, because the title differs from test to test. value(0) gives null for
        // an empty list, and the cast passes that on.
        return qobject_cast<ConfigItemTestObject *>(m_pProject->project()->getConfigViewer()->m_lConfigItems.value(0));
    }
    ChildWindowTestObject *window() const { return item() ? item()->window() : nullptr; }
    QString projectDir() const { return QFileInfo(m_pProject->file()).absolutePath(); }
    QString filePath(const QString &strName) const { return m_pProject->filePath(strName); }

    void connect() const { m_pProject->connect(); }
    // The script's to.generateHtmlReport(): "" once written, else why not.
    QJSValue evaluate(const QString &strCode) const { return window()->script().engine()->evaluate(strCode); }
    // An exception in the script also comes back as text, so anything but the empty string means
    // that no report was made.
    QString reportFromTheScript() const
    {
        return window()->script().engine()->evaluate(QStringLiteral("to.generateHtmlReport()")).toString();
    }
    // The texts of the item's own events.
    QStringList itemEvents() const
    {
        // Only the event texts are kept here, without their messages, so a passed run reads "Test
        // run 1 passed".
        QStringList l;
        for (const DetailedEvent &e : item()->m_lDetailedEvents) {
            if (!e.m_pTest)
                l.append(e.m_strTestEvent);
        }
        return l;
    }
    void send(const QString &strPayload) const
    {
        // The queued call to the window is not delivered here. The wait in runSeries() runs the
        // event loop and takes care of it.
        item()->receiveMessage(
            Message(QStringLiteral("Dev"), QString(), QDateTime::currentDateTime(), strPayload, QString()));
    }
    // Runs the series: Login waits for READY and the found text, Check fails.
    bool runSeries(const QString &strFound = QStringLiteral("ok")) const
    {
        // The order matters: connect() runs the script that makes the tests, start() sets their
        // conditions waiting, and only then can the message match one.
        connect();
        item()->start();
        send(QStringLiteral("READY ") + strFound);
        // True once the window shows the end of the series, false when the deadline passes first.
        // The verdict is of no interest here; the failing test Check makes it a failed run.
        return QTest::qWaitFor([this] { return window()->runState() == 2; }, testDeadlineMs());
    }
    // The folder of the last report, and a page of it.
    QString reportFolder() const { return window()->m_strReportFolder; }
    QString page(const QString &strChapter) const
    {
        // Built by the same rule as the report's own names: for the title "Tests" and the chapter
        // "Summary" it is "Tests-Summary.html". A title with separators goes through
        // safeFileName() first.
        return QDir(reportFolder())
            .filePath(TestReport::safeFileName(window()->getTitle()) + QLatin1Char('-') + strChapter
                      + QStringLiteral(".html"));
    }

private:
    // Members are destroyed in reverse order, so the project goes first and the two folders
    // outlive it. Keep m_pProject last.
    TempAppDir m_appDir;
    QTemporaryDir m_iniDir;
    std::unique_ptr<ViewerProject> m_pProject;
};

// Every file below strDir, relative to it.
QStringList filesBelow(const QString &strDir)
{
    QStringList l;
    // Hidden files are included so that nothing left behind by the report escapes the comparison.
    QDirIterator it(strDir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        l.append(QDir(strDir).relativeFilePath(it.next()));
    // The iterator promises no order, so the list is sorted to be comparable.
    l.sort();
    return l;
}

} // namespace

// The test slots that make a report build a ReportProject of their own. What they share is
// g_bDaemon, which initTestCase() sets for the whole class.
class TestTestReport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void fillTemplate_data();
    void fillTemplate();
    void numbers_data();
    void numbers();
    void reportOfASeries();
    void reportOnlyAfterTheSeries();
    void refusalsSayWhy_data();
    void refusalsSayWhy();
    void reportAfterAVerdictHeldByAPause();
    void noRunsShowZeroPercent();
    void outsideTextStaysText_data();
    void outsideTextStaysText();
    void projectTemplate_data();
    void projectTemplate();
    void userTemplate_data();
    void userTemplate();
    void folderThatCannotBeMade();
    void summaryInABrowser();

private:
    bool m_bDaemon = false;
};

void TestTestReport::initTestCase()
{
    // The test item's type must be known before the first ReportProject is built from its ini
    // text.
    registerTestObjects();
    // The report opens the browser only with a window.
    m_bDaemon = g_bDaemon;
    g_bDaemon = false;
}

void TestTestReport::fillTemplate_data()
{
    QTest::addColumn<QString>("strTemplate");
    QTest::addColumn<QString>("strValue");
    QTest::addColumn<QString>("strExpected");

    // Each row gives the value for A; B is always "b".
    QTest::newRow("every occurrence") << "<h1>%A%</h1>%A%"
                                      << "x"
                                      << "<h1>x</h1>x";
    // A is replaced by the text %B%, which must not be filled in its turn. Replacing one name
    // after the other would give "b-b" here.
    QTest::newRow("placeholder in a value stays") << "%A%-%B%"
                                                  << "%B%"
                                                  << "%B%-b";
    // The value is inserted as it is and not read as a replacement pattern of a regular
    // expression.
    QTest::newRow("back reference in a value stays") << "%A%"
                                                     << "\\1$1\\0"
                                                     << "\\1$1\\0";
    // An unknown name stays, and its closing percent sign must not swallow the start of the
    // placeholder behind it.
    QTest::newRow("unknown word kept") << "%NOPE%%A%"
                                       << "v"
                                       << "%NOPE%v";
    // The first percent sign belongs to the number. The search has to go on at the second one to
    // find the placeholder.
    QTest::newRow("percent before a placeholder") << "100%%A%"
                                                  << "v"
                                                  << "100%v";
    QTest::newRow("single percent at the end") << "%A% 50%"
                                               << "v"
                                               << "v 50%";
    // The inserted percent sign must not join with the text behind it: "%" followed by "b" is the
    // whole result.
    QTest::newRow("value with percent signs") << "%A%%B%"
                                              << "%"
                                              << "%b";
}

void TestTestReport::fillTemplate()
{
    QFETCH(QString, strTemplate);
    QFETCH(QString, strValue);
    QFETCH(QString, strExpected);
    QCOMPARE(TestReport::fillTemplate(strTemplate,
                                      {{QStringLiteral("A"), strValue}, {QStringLiteral("B"), QStringLiteral("b")}}),
             strExpected);
}

void TestTestReport::numbers_data()
{
    // The values are computed while the rows are built, so numbers() has nothing left to do but
    // compare two texts.
    QTest::addColumn<QString>("strActual");
    QTest::addColumn<QString>("strExpected");

    QTest::newRow("1 of 4 failed") << TestReport::failurePercent(1, 4) << "25";
    // Six significant digits, with trailing zeros dropped: 33.3333 here but plain 25 for a
    // quarter.
    QTest::newRow("1 of 3 failed") << TestReport::failurePercent(1, 3) << "33.3333";
    QTest::newRow("2 of 3 failed") << TestReport::failurePercent(2, 3) << "66.6667";
    QTest::newRow("0 of 5 failed") << TestReport::failurePercent(0, 5) << "0";
    // Without any runs the division would be 0 by 0, so this case has to give 0 by a rule of its
    // own.
    QTest::newRow("no runs") << TestReport::failurePercent(0, 0) << "0";
    // Milliseconds become seconds with three decimals.
    QTest::newRow("1234 ms") << TestReport::timeStampText(1234) << "1.234";
    QTest::newRow("0 ms") << TestReport::timeStampText(0) << "0.000";
    // In single precision the numbers near 100000001 lie 8 apart, so it is rounded to 100000000
    // and the last millisecond is lost: 100000.000 and not 100000.001.
    QTest::newRow("beyond 2^24 ms in single precision") << TestReport::timeStampText(100000001) << "100000.000";
}

void TestTestReport::numbers()
{
    QFETCH(QString, strActual);
    QFETCH(QString, strExpected);
    QCOMPARE(strActual, strExpected);
}

void TestTestReport::reportOfASeries()
{
    ReportProject p;
    UrlRecorder urls;
    QVERIFY(p.window());
    p.item()->setProjectName(QStringLiteral("Gateway"));
    p.item()->setDutName(QStringLiteral("ECU 7"));
    // The text sent is "READY 42", of which the condition finds "42". Both parts come back in the
    // details page below.
    QVERIFY(p.runSeries(QStringLiteral("42")));
    p.window()->generateHtmlReport();

    // Template and logo copied beside the project; the pages in a dated folder.
    QCOMPARE(readText(p.filePath(QStringLiteral("Tests.html"))),
             readText(g_strProgramPath + "/templates/TestReport.html"));
    QVERIFY(QFileInfo(p.filePath(QStringLiteral("logo.png"))).size() > 0);
    // The folder is named after the start of the series and not after the time of the report. That
    // is why a second report, at the end of this test, lands in the same place.
    const QString strExpectedFolder =
        p.filePath(QStringLiteral("Tests/") + p.item()->m_tStart.toString(QStringLiteral("yyyyMMddhhmmss")));
    QCOMPARE(p.reportFolder(), strExpectedFolder);
    // Of the two file markers only the picture that exists has been copied, beside the logo and
    // the three pages.
    QCOMPARE(filesBelow(p.reportFolder()),
             (QStringList{"Tests-Details.html", "Tests-Summary.html", "Tests-Tests.html", "logo.png", "shot.png"}));
    // The browser is asked for the summary page.
    QCOMPARE(urls.urls(), QList<QUrl>{QUrl::fromLocalFile(p.page(QStringLiteral("Summary")))});

    const HtmlPage summary(p.page(QStringLiteral("Summary")));
    const HtmlPage tests(p.page(QStringLiteral("Tests")));
    const HtmlPage details(p.page(QStringLiteral("Details")));
    // Checked before the content, since a page that broke off would otherwise fail later with a
    // missing row and no reason.
    QVERIFY2(summary.isValid(), qPrintable(summary.strError));
    QVERIFY2(tests.isValid(), qPrintable(tests.strError));
    QVERIFY2(details.isValid(), qPrintable(details.strError));

    // Summary: totals and percentages of the whole item, the header texts.
    QCOMPARE(summary.strTitle, QStringLiteral(" - Summary"));
    QVERIFY(summary.strText.contains(QStringLiteral("Failed test runs: 1 of 1 (100%)")));
    QVERIFY(summary.strText.contains(QStringLiteral("1 runs failed (100%)")));
    QCOMPARE(summary.header.value(QStringLiteral("Project")), QStringLiteral("Gateway"));
    QCOMPARE(summary.header.value(QStringLiteral("Device under test")), QStringLiteral("ECU 7"));
    QCOMPARE(summary.header.value(QStringLiteral("Runs")), QStringLiteral("1"));
    QVERIFY(
        summary.strText.contains(QRegularExpression(QStringLiteral("Written by Norvex 2\\.0\\.b5 \\([0-9a-f]{8}\\)"))));
    // An anchor is TLink, the index of the test and the number of the section, with -1 for the
    // whole item. mid(1) drops the # to get from the link to the id it must lead to.
    for (const QString &strLink : {QStringLiteral("#TLink-1.1"), QStringLiteral("#TLink-1.2")}) {
        QVERIFY2(summary.lLinks.contains(strLink), qPrintable(strLink));
        QVERIFY2(summary.lIds.contains(strLink.mid(1)), qPrintable(strLink));
    }
    QCOMPARE(summary.lImages.value(0), QStringLiteral("logo.png"));
    for (const QString &strPage : {QStringLiteral("Tests-Summary.html"), QStringLiteral("Tests-Tests.html"),
                                   QStringLiteral("Tests-Details.html")})
        QVERIFY2(summary.lLinks.contains(strPage), qPrintable(strPage));

    // The failed run of the whole item: one red row, whose event is the verdict.
    const QList<HtmlPage::Row> lFailed = [&] {
        QList<HtmlPage::Row> l;
        for (const HtmlPage::Row &r : summary.lRows) {
            if (r.strClass == QLatin1String("testFailed") && r.lCells.value(3) == QLatin1String("Test run 1 failed"))
                l.append(r);
        }
        return l;
    }();
    // The same run stands in three tables of the page, and the lookup above finds it once in each.
    QCOMPARE(lFailed.size(), 3); // failed runs, all runs, details
    // Cell 2 leads to the test on the tests page, and cell 3 to the event on the details page.
    QCOMPARE(lFailed.at(0).lLinks.value(2), QStringLiteral("Tests-Tests.html#TLink-1.0"));
    QVERIFY(lFailed.at(0).lLinks.value(3).startsWith(QStringLiteral("Tests-Details.html#DLink")));

    // Tests page: the item and the two tests that ran, not the deselected one.
    for (const QString &strId : {QStringLiteral("TLink-1.0"), QStringLiteral("TLink0.0"), QStringLiteral("TLink0.1"),
                                 QStringLiteral("TLink0.2"), QStringLiteral("TLink0.3"), QStringLiteral("TLink1.0")})
        QVERIFY2(tests.lIds.contains(strId), qPrintable(strId));
    // Test 2 did not take part in the run, so it has no section. The loop over the events below
    // makes an exception for it.
    QVERIFY(!tests.lIds.contains(QStringLiteral("TLink2.0")));
    QCOMPARE(tests.headings.value(QStringLiteral("TLink0.0")), QStringLiteral("Summary of Login"));
    QCOMPARE(tests.headings.value(QStringLiteral("TLink1.1")), QStringLiteral("Failed test runs of Check"));

    // Details page: one row per event, each cell carrying the event's id.
    const QList<DetailedEvent> &lEvents = p.item()->m_lDetailedEvents;
    // The heading line of the table is a classed row as well, which accounts for the one extra row
    // and for the offset of 1 in the loop.
    QCOMPARE(details.lRows.size(), lEvents.size() + 1);
    QCOMPARE(details.lRows.at(0).lCells,
             (QStringList{"TimeStamp [s]", "RealTime", "TestName", "TestEvent", "EventMessage"}));
    for (int i = 0; i < lEvents.size(); ++i) {
        const HtmlPage::Row &r = details.lRows.at(i + 1);
        // The five cells carry the same id, so a link to the event works from any of the columns.
        QCOMPARE(r.lIds, QStringList(5, QStringLiteral("DLink%1").arg(i)));
        QCOMPARE(r.lCells.value(1), lEvents.at(i).m_strRealTime);
        QCOMPARE(r.lCells.value(2), lEvents.at(i).m_strTestName);
        QCOMPARE(r.lCells.value(3), lEvents.at(i).m_strTestEvent);
        // The link in the row must use the same index as the item does. Its target has to exist on
        // the tests page, apart from test 2, which has no section there.
        const int iTest = p.item()->testIndex(lEvents.at(i).m_pTest);
        QCOMPARE(r.lLinks.value(2), QStringLiteral("Tests-Tests.html#TLink%1.0").arg(iTest));
        // The test link of every row leads to a heading of the tests page.
        QVERIFY2(tests.lIds.contains(r.lLinks.value(2).section('#', 1)) || iTest == 2, qPrintable(r.lLinks.value(2)));
    }
    // One row per condition verdict with what was found and where.
    const auto row = [&](const QString &strName, const QString &strEvent) {
        // Gives the first row with this name and event, or an empty row, which then fails the
        // comparison that uses it.
        for (const HtmlPage::Row &r : details.lRows) {
            if (r.lCells.value(2) == strName && r.lCells.value(3) == strEvent)
                return r;
        }
        return HtmlPage::Row{};
    };
    const HtmlPage::Row found = row(QStringLiteral("ready"), QStringLiteral("Condition passed"));
    QCOMPARE(found.strClass, QStringLiteral("testPassed"));
    QCOMPARE(found.lCells.value(4), QStringLiteral("Found: \"42\" in \"READY 42\""));
    QCOMPARE(row(QStringLiteral("Login"), QStringLiteral("Marker")).strClass, QStringLiteral("testMarker"));
    QCOMPARE(row(QStringLiteral("Check"), QStringLiteral("Test failed")).strClass, QStringLiteral("testFailed"));
    // File markers: the picture, copied beside the pages, or nothing when missing.
    const QList<HtmlPage::Row> lMarkers = [&] {
        QList<HtmlPage::Row> l;
        for (const HtmlPage::Row &r : details.lRows) {
            if (r.lCells.value(3) == QLatin1String("FileMarker"))
                l.append(r);
        }
        return l;
    }();
    // The script sets two file markers. The second names a file that does not exist, and its
    // message cell stays empty instead of showing a broken picture.
    QCOMPARE(lMarkers.size(), 2);
    QCOMPARE(lMarkers.at(0).lCells.value(4), QStringLiteral("screen: shot.png: "));
    QCOMPARE(lMarkers.at(0).lImages.value(4), QStringLiteral("shot.png"));
    QCOMPARE(lMarkers.at(0).strClass, QStringLiteral("testMarker"));
    QCOMPARE(lMarkers.at(1).lCells.value(4), QString());

    // The header alone, and a page alone, fill only their own placeholders.
    QCOMPARE(p.window()->generateHeader(QStringLiteral("%PROJECTNAME%|%DUT%|%CHAPTER%|%LOGO%")),
             QStringLiteral("Gateway|ECU 7|%CHAPTER%|<img src=\"logo.png\" width=\"100\" height=\"125\" border=\"0\" />"));
    // The first argument is the base name for links to the other pages, so with "B" they lead to
    // "B-Tests.html".
    const QString strPage = p.window()->generatePageSummary(QStringLiteral("B"), QStringLiteral("%GENERATEDCONTENT%|%CHAPTER%"));
    QVERIFY(strPage.startsWith(QStringLiteral("<a href=\"#TLink-1.1\">Failed test runs: 1 of 1 (100%)</a>")));
    // A page fills in its content and leaves the placeholder of the chapter for whoever puts the
    // page together.
    QVERIFY(strPage.endsWith(QStringLiteral("|%CHAPTER%")));
    QVERIFY(strPage.contains(QStringLiteral("href=\"B-Tests.html#TLink1.0\"")));
    QVERIFY(p.window()->generatePageDetails(QStringLiteral("B"), QStringLiteral("%GENERATEDCONTENT%")).contains(QStringLiteral("id=\"DLink0\"")));
    QVERIFY(p.window()->generatePageTests(QStringLiteral("B"), QStringLiteral("%GENERATEDCONTENT%")).contains(QStringLiteral("id=\"TLink0.3\"")));

    // A second report of the series rewrites the same folder.
    const QString strFolder = p.reportFolder();
    // Spoils one page first. If the second report skipped files that exist, this text would still
    // be there.
    writeText(p.page(QStringLiteral("Tests")), QStringLiteral("stale"));
    p.window()->generateHtmlReport();
    QCOMPARE(p.reportFolder(), strFolder);
    QVERIFY(HtmlPage(p.page(QStringLiteral("Tests"))).lIds.contains(QStringLiteral("TLink0.0")));
}

void TestTestReport::reportOnlyAfterTheSeries()
{
    ReportProject p;
    UrlRecorder urls;
    // The capture has to exist before the calls whose trace it counts.
    TraceCapture trace;
    p.connect();
    p.window()->generateHtmlReport();
    p.item()->start();
    p.window()->generateHtmlReport();
    p.item()->pause();
    p.window()->generateHtmlReport();
    // One trace entry for each of the three calls: before a series, while it runs and while it is
    // paused.
    QCOMPARE(trace.lines().count(QStringLiteral("ChildWindowTestObject::generateHtmlReport")), 3);
    QVERIFY(!QFileInfo::exists(p.filePath(QStringLiteral("Tests"))));
    // A refused report must leave nothing behind, not even the project's copy of the template.
    QVERIFY(!QFileInfo::exists(p.filePath(QStringLiteral("Tests.html"))));
    QVERIFY(urls.urls().isEmpty());
    QVERIFY(p.reportFolder().isEmpty());
}

void TestTestReport::refusalsSayWhy_data()
{
    // The state says how far the series is taken before the report is asked for.
    QTest::addColumn<QString>("strState"); // "new", "running", "paused" or "ended"
    // What stands where the report goes: "", "folder", "page"; or "no template": the
    // program's own is gone.
    QTest::addColumn<QString>("strInTheWay");
    QTest::addColumn<QString>("strWhy"); // %F the title's folder beside the project

    // The three rows about the state differ only in the middle part, which arg() puts in.
    const QString strNotYet = QStringLiteral("no report: %1; one is made once the tests have finished or stopped");
    QTest::newRow("before any series") << "new"
                                       << "" << strNotYet.arg(QStringLiteral("no test series has finished or stopped"));
    QTest::newRow("while the tests run") << "running"
                                         << "" << strNotYet.arg(QStringLiteral("the tests are running"));
    QTest::newRow("while the tests are paused") << "paused"
                                                << "" << strNotYet.arg(QStringLiteral("the tests are paused"));
    // A plain file has the name that the report needs for a folder, so the folder cannot be
    // created.
    QTest::newRow("a file where the title's folder goes") << "ended"
                                                          << "folder"
                                                          << "Can't create output folder: %F/";
    // Here the folders can be made but one page cannot be opened, because a folder already has its
    // name.
    QTest::newRow("a folder where a page goes") << "ended"
                                                << "page"
                                                << "cannot open %F/";
    QTest::newRow("the program's template missing") << "ended"
                                                    << "no template"
                                                    << "cannot install the report template: ";
}

// A report that cannot be made says why, to the script that asked and in
// the log, and writes no page.
void TestTestReport::refusalsSayWhy()
{
    QFETCH(QString, strState);
    QFETCH(QString, strInTheWay);
    QFETCH(QString, strWhy);
    ReportProject p;
    UrlRecorder urls;
    MsgBoxAnswers answers;
    // runSeries() connects by itself, so the other states do it in their own branch. A pause needs
    // a running series, which is why "paused" goes through start() as well.
    if (strState == QLatin1String("ended")) {
        QVERIFY(p.runSeries());
    } else {
        p.connect();
        if (strState != QLatin1String("new"))
            p.item()->start();
        if (strState == QLatin1String("paused"))
            p.item()->pause();
    }
    const QString strFolder = p.filePath(QStringLiteral("Tests"));
    if (strInTheWay == QLatin1String("folder"))
        QVERIFY(writeText(strFolder, QStringLiteral("in the way")));
    if (strInTheWay == QLatin1String("page")) {
        // Builds the same folder name as the report will, from the start of the series, so that
        // the obstacle stands exactly where the page goes.
        const QString strReport =
            strFolder + QLatin1Char('/') + p.item()->m_tStart.toString(QStringLiteral("yyyyMMddhhmmss"));
        QVERIFY(QDir().mkpath(strReport + QStringLiteral("/Tests-Tests.html")));
    }
    if (strInTheWay == QLatin1String("no template"))
        QVERIFY(QFile::remove(g_strProgramPath + QStringLiteral("/templates/TestReport.html")));
    // The project folder is known only now, so the expected text gets its path here.
    strWhy.replace(QStringLiteral("%F"), strFolder);

    // Created after the preparations, so that only the traces of the one report are counted.
    TraceCapture trace;
    const QString strSaid = p.reportFromTheScript();
    // The beginning is enough, because the details behind it depend on the case and the system.
    QVERIFY2(strSaid.startsWith(strWhy), qPrintable(strSaid));
    // The reason is passed up through several calls, and none of them may put the same words in
    // front of it again.
    QVERIFY2(!strSaid.contains(QLatin1String("cannot open cannot open")), qPrintable(strSaid));
    QCOMPARE(trace.count(QStringLiteral("ChildWindowTestObject::generateHtmlReport: ") + strSaid), 1);
    QVERIFY(urls.urls().isEmpty());
    // In the "page" case the report got as far as its folder before it failed, so nothing is said
    // about the folder there.
    if (strInTheWay != QLatin1String("page"))
        QVERIFY(p.reportFolder().isEmpty());
}

// A test's verdict given while its run is paused: the resume is recorded
// first, then the verdict ends the run and the series, and the report is
// written.
void TestTestReport::reportAfterAVerdictHeldByAPause()
{
    ReportProject p(QStringLiteral("Tests"), QStringLiteral("pausedverdict.js"));
    UrlRecorder urls;
    p.connect();
    p.item()->start();
    // The script pauses the tests during the start, so the pause is already recorded when start()
    // returns.
    QCOMPARE(p.itemEvents().last(), QStringLiteral("Tests paused"));
    // The verdict is not visible while the pause lasts: the test shows paused and not passed.
    QCOMPARE(p.item()->getTest(0)->getState(), int(TS_PAUSED));
    p.evaluate(QStringLiteral("to.resume()"));
    NORVEX_TRY_COMPARE(p.window()->runState(), 2);
    // The order is the point. If the held verdict were applied before the resume was recorded, the
    // run would end ahead of "Tests resumed".
    QCOMPARE(p.itemEvents(),
             (QStringList{"Tests started", "Test 1 of 1 running", "Tests paused", "Tests resumed", "Test run 1 passed",
                          "Tests finished"}));
    QCOMPARE(p.reportFromTheScript(), QString());
    const HtmlPage summary(p.page(QStringLiteral("Summary")));
    QVERIFY2(summary.isValid(), qPrintable(summary.strError));
    QVERIFY(summary.strText.contains(QStringLiteral("Failed test runs: 0 of 1 (0%)")));
    QCOMPARE(urls.urls().size(), 1);
}

void TestTestReport::noRunsShowZeroPercent()
{
    ReportProject p;
    UrlRecorder urls;
    p.connect();
    // A stop without a start still counts as the end of a series. This is how a report without a
    // single run can come about.
    p.item()->stop();
    QCOMPARE(p.window()->runState(), 2);
    p.window()->generateHtmlReport();
    const HtmlPage summary(p.page(QStringLiteral("Summary")));
    QVERIFY2(summary.isValid(), qPrintable(summary.strError));
    // 0 of 0 must read as 0%, and the search for "nan" below makes sure that no division by zero
    // reached the page.
    QVERIFY2(summary.strText.contains(QStringLiteral("Failed test runs: 0 of 0 (0%)")), qPrintable(summary.strText));
    QVERIFY(summary.strText.contains(QStringLiteral("0 runs failed (0%)")));
    QVERIFY(!summary.strText.contains(QStringLiteral("nan"), Qt::CaseInsensitive));
    // The tables without rows say "none".
    QVERIFY(summary.strText.contains(QStringLiteral("none")));
}

void TestTestReport::outsideTextStaysText_data()
{
    // The title ends up in file and folder names, the header text in the page heading and title,
    // and the found text in the details table. Each of them comes from outside the program.
    QTest::addColumn<QString>("strTitle");
    QTest::addColumn<QString>("strHeader");
    QTest::addColumn<QString>("strFound");

    QTest::newRow("markup") << "Tests"
                            << "<b>bold</b><script>alert(1)</script>"
                            << "<i>x</i><img src=x onerror=alert(1)>";
    // The values name placeholders of the template. In a second pass over the finished page they
    // would be filled in.
    QTest::newRow("placeholders") << "Tests"
                                  << "%NORVEXVERSION%%CHAPTER%"
                                  << "%CHAPTER% %GENERATEDCONTENT% %TESTNAME%";
    // These would be changed if the texts went through a pattern replacement or through a chain of
    // arg() calls.
    QTest::newRow("back references and arg markers") << "Tests"
                                                     << "\\1 $0"
                                                     << "\\1 $1 %1 %2";
    // An unescaped quote would end an attribute, and an entity that is not escaped again would be
    // shown as the character it stands for.
    QTest::newRow("quotes and ampersands") << "Q\"&'"
                                           << "\" onmouseover=\"x\" &amp;"
                                           << "'\"&lt;";
    // Used as a path this title would leave the project folder by two levels.
    QTest::newRow("title climbing out") << "../../escape"
                                        << "h"
                                        << "f";
    QTest::newRow("title with separators") << "a/b\\c"
                                           << "h"
                                           << "f";
    QTest::newRow("title of two dots") << ".."
                                       << "h"
                                       << "f";
    // In a link # starts the fragment and ? the query, so file names with these characters must be
    // encoded there. The link check below resolves them the way a browser does.
    QTest::newRow("title with link characters") << "T#1 100%?x"
                                                << "h"
                                                << "f";
}

void TestTestReport::outsideTextStaysText()
{
    QFETCH(QString, strTitle);
    QFETCH(QString, strHeader);
    QFETCH(QString, strFound);

    ReportProject p(strTitle);
    UrlRecorder urls;
    QVERIFY(p.window());
    // Makes sure the title has survived the ini file. Otherwise the rest would test some other
    // text.
    QCOMPARE(p.window()->getTitle(), strTitle);
    p.item()->setProjectName(strHeader);
    p.item()->setTestName(strHeader);
    QVERIFY(p.runSeries(strFound));
    p.window()->generateHtmlReport();

    // Everything stays below the project's folder, in the folder of its title.
    const QString strSafe = TestReport::safeFileName(strTitle);
    QVERIFY(!strSafe.contains(QLatin1Char('/')));
    const QString strFolder = QDir::cleanPath(p.reportFolder());
    // The slash at the end matters: without it a folder whose name merely begins with this one
    // would pass too.
    QVERIFY2(strFolder.startsWith(p.projectDir() + QLatin1Char('/') + strSafe + QLatin1Char('/')),
             qPrintable(strFolder));
    // The folder of the series lies exactly two levels below the project, so two steps up must
    // lead back to it.
    QCOMPARE(QFileInfo(QFileInfo(strFolder).absolutePath()).absolutePath(), p.projectDir());
    QVERIFY(QFileInfo::exists(QDir(p.projectDir()).filePath(strSafe + QStringLiteral(".html"))));
    // Nothing where the raw title would have led.
    const QString strRawFolder = QDir::cleanPath(p.projectDir() + QLatin1Char('/') + strTitle + QLatin1Char('/')
                                                 + QFileInfo(strFolder).fileName());
    // For a plain title like "Tests" both paths are the same and the folder rightly exists, so
    // there is nothing to check.
    if (strRawFolder != strFolder)
        QVERIFY2(!QFileInfo::exists(strRawFolder), qPrintable(strRawFolder));

    // The elements the template and the report use. "script" and "i" are not among them, so they
    // would stand out if inserted. "b" is, and an inserted one is caught by the comparisons of
    // title and header text instead.
    QSet<QString> allowed = {"html", "head",   "meta", "title", "style", "body", "header", "div",
                             "h1",   "p",      "nav",  "a",     "table", "tr",   "th",     "td",
                             "main", "footer", "img",  "br",    "h2",    "col",  "b"};
    for (const QString &strChapter : {QStringLiteral("Summary"), QStringLiteral("Tests"), QStringLiteral("Details")}) {
        const QString strFile = p.page(strChapter);
        const HtmlPage page(strFile);
        // The strict XML reader already fails on a bare ampersand or on an angle bracket that
        // opens nothing sensible.
        QVERIFY2(page.isValid(), qPrintable(strChapter + ": " + page.strError));
        // Inserted texts never become elements or placeholders.
        const QSet<QString> extra = page.elements - allowed;
        QVERIFY2(extra.isEmpty(), qPrintable(QStringList(extra.values()).join(',')));
        // The text is compared after the entities are resolved, so it must come out exactly as it
        // was set.
        QCOMPARE(page.strTitle, strHeader + QStringLiteral(" - ") + strChapter);
        QCOMPARE(page.header.value(QStringLiteral("Project")), strHeader);
        QVERIFY(page.strText.contains(
            QRegularExpression(QStringLiteral("Written by Norvex 2\\.0\\.b5 \\([0-9a-f]{8}\\)"))));
        // Only the logo and the marker picture.
        for (const QString &strImage : page.lImages)
            QVERIFY2(strImage == QLatin1String("logo.png") || strImage == QLatin1String("shot.png"),
                     qPrintable(strImage));
        // Every link to a page leads to an existing file and anchor.
        for (const QString &strLink : page.lLinks) {
            // The link is resolved against the address of the page it stands on. One that is just
            // a fragment leads to the page itself.
            const QUrl url = QUrl::fromLocalFile(strFile).resolved(QUrl(strLink));
            QVERIFY2(QFileInfo::exists(url.toLocalFile()), qPrintable(strLink + " -> " + url.toString()));
            // Anchors on other pages are looked up in the page they lead to, which is read again
            // for each link.
            if (url.hasFragment() && url.toLocalFile() != strFile)
                QVERIFY2(HtmlPage(url.toLocalFile()).lIds.contains(url.fragment()), qPrintable(strLink));
        }
    }
    // What the condition found stays as it was received.
    bool bFound = false;
    // Both markers are replaced by one arg() call, so a %1 within the found text itself is left
    // alone. The temporary page lives as long as the loop, because the loop holds a reference to
    // its member.
    for (const HtmlPage::Row &r : HtmlPage(p.page(QStringLiteral("Details"))).lRows)
        bFound = bFound || r.lCells.value(4) == QStringLiteral("Found: \"%1\" in \"READY %1\"").arg(strFound);
    QVERIFY(bFound);
}

void TestTestReport::projectTemplate_data()
{
    QTest::addColumn<QString>("strTemplate"); // the project's copy before; empty: none
    QTest::addColumn<QString>("strBackup"); // "~" before; empty: none
    QTest::addColumn<QString>("strLogo"); // the project's logo before; empty: none
    QTest::addColumn<int>("eLock");
    QTest::addColumn<bool>("bOpened");
    QTest::addColumn<QString>("strTemplateAfter"); // "APP": the application's template
    QTest::addColumn<QString>("strBackupAfter");
    QTest::addColumn<QString>("strBackup2After");
    QTest::addColumn<QString>("strLogoAfter"); // "APP": the application's logo

    // A copy counts as current by the version in its text. This one is edited but has the right
    // version, while the next has an older one.
    const QString strCurrent = QStringLiteral("<p>mine</p> ") + kReportVersion;
    const QString strOld = QStringLiteral("<p>mine</p> Norvex 1.9.a1");
    const QString strApp = QStringLiteral("APP");
    const QString strNone;
    // Keeps the rows in the order of the columns and turns the lock into the int that its column
    // expects.
    const auto row = [](const char *pszName, const QString &strTemplate, const QString &strBackup,
                        const QString &strLogo, Lock eLock, bool bOpened, const QString &strTemplateAfter,
                        const QString &strBackupAfter, const QString &strBackup2After, const QString &strLogoAfter) {
        QTest::newRow(pszName) << strTemplate << strBackup << strLogo << int(eLock) << bOpened << strTemplateAfter
                               << strBackupAfter << strBackup2After << strLogoAfter;
    };
    row("first report copies template and logo", strNone, strNone, strNone, NoLock, true, strApp, strNone, strNone,
        strApp);
    // The logo of the project is left alone although the template is copied in the same call.
    row("logo present is not replaced", strNone, strNone, "my logo", NoLock, true, strApp, strNone, strNone,
        "my logo");
    // With a current template nothing is copied at all: the missing logo stays missing, so a user
    // may have removed it on purpose.
    row("current edited template kept", strCurrent, strNone, strNone, NoLock, true, strCurrent, strNone, strNone,
        strNone);
    row("outdated template backed up", strOld, strNone, strNone, NoLock, true, strApp, strOld, strNone, strApp);
    // The first backup name is taken, so the old template goes to "~2" and the earlier backup
    // keeps its content.
    row("earlier backup kept", strOld, "older", strNone, NoLock, true, strApp, "older", strOld, strApp);
    // The old template must not be overwritten when it cannot be saved first. The report still
    // goes ahead with it.
    row("no backup possible keeps template", strOld, strNone, strNone, FolderReadOnly, true, strOld, strNone,
        strNone, strNone);
    // If the copy cannot be read, its version is unknown. It is neither replaced nor used, and the
    // report is refused.
    row("unreadable template stops the report", strOld, strNone, strNone, TemplateUnreadable, false, strOld,
        strNone, strNone, strNone);
}

void TestTestReport::projectTemplate()
{
    QFETCH(QString, strTemplate);
    QFETCH(QString, strBackup);
    QFETCH(QString, strLogo);
    QFETCH(int, eLock);
    QFETCH(bool, bOpened);
    QFETCH(QString, strTemplateAfter);
    QFETCH(QString, strBackupAfter);
    QFETCH(QString, strBackup2After);
    QFETCH(QString, strLogoAfter);

    // Two separate folders, one for what the program ships and one for the project, so a row can
    // lock the project's side alone.
    QTemporaryDir app;
    QTemporaryDir project;
    const QString strAppTemplate = app.filePath(QStringLiteral("TestReport.html"));
    const QString strAppLogo = app.filePath(QStringLiteral("Norvex.png"));
    QVERIFY(writeText(strAppTemplate, QStringLiteral("<p>shipped</p> ") + kReportVersion));
    QVERIFY(writeText(strAppLogo, QStringLiteral("shipped logo")));
    const QString strProjectTemplate = project.filePath(QStringLiteral("Tests.html"));
    const QString strProjectLogo = project.filePath(QStringLiteral("logo.png"));
    if (!strTemplate.isEmpty())
        QVERIFY(writeText(strProjectTemplate, strTemplate));
    if (!strBackup.isEmpty())
        QVERIFY(writeText(strProjectTemplate + QLatin1Char('~'), strBackup));
    if (!strLogo.isEmpty())
        QVERIFY(writeText(strProjectLogo, strLogo));

    {
        // These two live until the end of the block, so the files are accessible again when the
        // results are read. The rights are given up only in the rows that need it.
        std::unique_ptr<ObeyFileModes> pObey;
        std::unique_ptr<ReadOnlyFolder> pReadOnly;
        if (eLock == FolderReadOnly) {
            pObey = std::make_unique<ObeyFileModes>();
            pReadOnly = std::make_unique<ReadOnlyFolder>(project.path());
            // Asks whether the lock really works. Dropping the capabilities can fail, and the row
            // would then prove nothing.
            if (!pReadOnly->refusesFiles())
                QSKIP("this process writes into read-only folders");
        } else if (eLock == TemplateUnreadable) {
            pObey = std::make_unique<ObeyFileModes>();
            // An empty set of permissions takes away reading from the owner too.
            QFile::setPermissions(strProjectTemplate, QFile::Permissions());
            if (QFile(strProjectTemplate).open(QIODevice::ReadOnly))
                QSKIP("this process reads files without read permission");
        }
        TraceCapture trace;
        QCOMPARE(TestReport::updateProjectTemplate(strAppTemplate, strAppLogo, strProjectTemplate, strProjectLogo),
                 bOpened);
        // The trace names the file that cannot be opened in the refused case, and must say nothing
        // of the kind otherwise.
        QCOMPARE(trace.contains(QStringLiteral("ChildWindowTestObject::generateHtmlReport: cannot open ")), !bOpened);
    }
    // The row with the unreadable template has left it without permissions, and readText() would
    // take it for empty.
    QFile::setPermissions(strProjectTemplate, QFile::ReadOwner | QFile::WriteOwner);

    // Lets the table write "APP" for the shipped content, which exists only once the temporary
    // folders do.
    const auto expected = [&](const QString &str, const QString &strApp) {
        return str == QLatin1String("APP") ? strApp : str;
    };
    QCOMPARE(readText(strProjectTemplate), expected(strTemplateAfter, readText(strAppTemplate)));
    // An expected empty text means that there must be no backup, since readText() returns the same
    // for a missing file.
    QCOMPARE(readText(strProjectTemplate + QLatin1Char('~')), strBackupAfter);
    QCOMPARE(readText(strProjectTemplate + QStringLiteral("~2")), strBackup2After);
    QCOMPARE(readText(strProjectLogo), expected(strLogoAfter, readText(strAppLogo)));
}

void TestTestReport::userTemplate_data()
{
    QTest::addColumn<QString>("strVersion");
    QTest::addColumn<bool>("bUsed");

    // The version alone decides. Both rows use the same edited page, and only the version inside
    // it differs.
    QTest::newRow("edited template of this version is used") << kReportVersion << true;
    QTest::newRow("edited template of an older version is saved and replaced") << "Norvex 1.0.0" << false;
}

void TestTestReport::userTemplate()
{
    QFETCH(QString, strVersion);
    QFETCH(bool, bUsed);

    ReportProject p;
    UrlRecorder urls;
    // The page must be well-formed XML for HtmlPage to read it. The version sits in a comment, so
    // it does not show up in the page text.
    const QString strMine = QStringLiteral("<!DOCTYPE html>\n<html><!-- ") + strVersion
        + QStringLiteral(" --><head><title>%CHAPTER%</title></head><body><h1 id=\"mine\">My report %PROJECTNAME%</h1>"
                         "<main>%GENERATEDCONTENT%</main></body></html>\n");
    // The copy has to lie in the project before the report is made, which would otherwise install
    // the shipped one.
    QVERIFY(writeText(p.filePath(QStringLiteral("Tests.html")), strMine));
    p.item()->setProjectName(QStringLiteral("P1"));
    QVERIFY(p.runSeries());
    p.window()->generateHtmlReport();

    const HtmlPage summary(p.page(QStringLiteral("Summary")));
    QVERIFY2(summary.isValid(), qPrintable(summary.strError));
    // The id exists only in the edited page, so it tells which of the two templates was filled.
    QCOMPARE(summary.lIds.contains(QStringLiteral("mine")), bUsed);
    QCOMPARE(summary.strText.contains(QStringLiteral("My report P1")), bUsed);
    // The content is inserted with either template.
    QVERIFY(summary.lIds.contains(QStringLiteral("TLink-1.1")));
    QCOMPARE(readText(p.filePath(QStringLiteral("Tests.html"))),
             bUsed ? strMine : readText(g_strProgramPath + "/templates/TestReport.html"));
    // The replaced template is kept under the name with "~", and a used one leaves no backup.
    QCOMPARE(readText(p.filePath(QStringLiteral("Tests.html~"))), bUsed ? QString() : strMine);
}

void TestTestReport::folderThatCannotBeMade()
{
    ReportProject p;
    UrlRecorder urls;
    // Takes the error box that the report shows, so the test can look at it afterwards.
    MsgBoxAnswers answers;
    QVERIFY(p.runSeries());
    // A file where the title's folder should be.
    QVERIFY(writeText(p.filePath(QStringLiteral("Tests")), QStringLiteral("in the way")));
    p.window()->generateHtmlReport();
    // One failure gives one box, not a further one for each page that could not be written.
    QCOMPARE(answers.boxes().size(), 1);
    QCOMPARE(answers.boxes().at(0).strTitle, QStringLiteral("Error on generate HTML report"));
    QVERIFY(answers.boxes().at(0).strText.startsWith(QStringLiteral("Can't create output folder: ")
                                                     + p.filePath("Tests/")));
    QVERIFY(urls.urls().isEmpty());
    // No folder is remembered for a report that failed, so nothing later can lead to it.
    QVERIFY(p.reportFolder().isEmpty());
}

void TestTestReport::summaryInABrowser()
{
    // An empty path means that no such program is on the PATH. The test is then skipped and does
    // not fail.
    const QString strChromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (strChromium.isEmpty())
        QSKIP("chromium is not installed");

    ReportProject p;
    UrlRecorder urls;
    p.item()->setProjectName(QStringLiteral("Gateway"));
    p.item()->setTestName(QStringLiteral("Gateway smoke test"));
    QVERIFY(p.runSeries(QStringLiteral("42")));
    p.window()->generateHtmlReport();
    const QString strSummary = p.page(QStringLiteral("Summary"));
    QVERIFY(QFileInfo::exists(strSummary));

    QTemporaryDir profile;
    const QString strPng = profile.filePath(QStringLiteral("summary.png"));
    // The profile lies in the temporary folder, so neither the user's settings nor a browser that
    // is already open plays a part. Logging to stderr is what makes console messages visible to
    // the checks at the end.
    const QStringList lCommon = {QStringLiteral("--headless"),
                                 QStringLiteral("--no-sandbox"),
                                 QStringLiteral("--disable-gpu"),
                                 QStringLiteral("--no-first-run"),
                                 QStringLiteral("--user-data-dir=") + profile.filePath(QStringLiteral("profile")),
                                 QStringLiteral("--enable-logging=stderr"),
                                 QStringLiteral("--v=0")};
    // A browser's start and page load is the heaviest wait of the suite: on a
    // busy machine it takes tens of seconds, so it gets several deadlines.
    const int iBrowserMs = 4 * testDeadlineMs();
    // Returns the exit code, or -1 when the browser did not start, -2 when it ran too long and -3
    // when it crashed. The two buffers are filled only after it has finished.
    const auto run = [&](const QStringList &lArguments, QByteArray *pbaOut, QByteArray *pbaErr) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), profile.path());
        process.setProcessEnvironment(env);
        process.start(strChromium, lCommon + lArguments);
        if (!process.waitForStarted(testDeadlineMs()))
            return -1;
        if (!process.waitForFinished(iBrowserMs)) {
            process.kill();
            // Waits for the killed process to end, because a QProcess should not be destroyed
            // while its program runs.
            process.waitForFinished(testDeadlineMs());
            return -2;
        }
        *pbaOut = process.readAllStandardOutput();
        *pbaErr = process.readAllStandardError();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -3;
    };
    // Taken as a URL, so characters in the path that mean something in an address are encoded.
    const QString strUrl = QUrl::fromLocalFile(strSummary).toString();

    QByteArray baOut;
    QByteArray baErr;
    QCOMPARE(run({QStringLiteral("--screenshot=") + strPng, QStringLiteral("--window-size=1200,900"),
                  QStringLiteral("--hide-scrollbars"), strUrl},
                 &baOut, &baErr),
             0);
    const QImage image(strPng);
    // The exit code can be 0 without a picture, so the image is checked as well, with the
    // browser's own messages as the reason.
    QVERIFY2(!image.isNull(), baErr.constData());
    image.save(screenshotFile(QStringLiteral("norvex-testreport-summary.png")));
    QCOMPARE(image.size(), QSize(1200, 900));
    // A drawn page: the dark heading band and the light page both appear.
    QSet<QRgb> colours;
    // Steps of 9 and 12 pixels give 100 x 100 samples. A blank page would yield a single colour,
    // whereas smoothed text yields many.
    for (int y = 0; y < image.height(); y += 9) {
        for (int x = 0; x < image.width(); x += 12)
            colours.insert(image.pixel(x, y));
    }
    QVERIFY2(colours.size() > 20, qPrintable(QString::number(colours.size())));
    // Lightness runs from 0 to 255, and this corner lies in the dark heading band.
    QVERIFY(image.pixelColor(5, 5).lightness() < 100);
    // Mostly light below the heading band.
    int iLight = 0;
    int iProbes = 0;
    // The lower half gives 45 rows of 120 probes, 5400 in all, of which more than 2700 have to be
    // light.
    for (int y = 450; y < image.height(); y += 10) {
        for (int x = 0; x < image.width(); x += 10, ++iProbes)
            iLight += image.pixelColor(x, y).lightness() > 150 ? 1 : 0;
    }
    QVERIFY2(iLight * 2 > iProbes, qPrintable(QStringLiteral("%1 of %2").arg(iLight).arg(iProbes)));
    // The logo was found and drawn into the heading band.
    const QColor band = image.pixelColor(5, 5);
    // Counts the samples in the area of the logo that differ from the band. There are 30 x 23 =
    // 690 of them, and without a picture nearly all would have the colour of the band.
    int iLogoPixels = 0;
    for (int y = 20; y < 140; y += 4) {
        for (int x = 28; x < 120; x += 4)
            iLogoPixels += image.pixelColor(x, y) != band ? 1 : 0;
    }
    QVERIFY2(iLogoPixels > 50, qPrintable(QString::number(iLogoPixels)));

    // The DOM the browser built holds the report, and the page wrote no console error.
    QCOMPARE(run({QStringLiteral("--dump-dom"), strUrl}, &baOut, &baErr), 0);
    const QString strDom = QString::fromUtf8(baOut);
    QVERIFY2(strDom.contains(QStringLiteral("Failed test runs: 1 of 1 (100%)")), qPrintable(strDom.left(2000)));
    QVERIFY(strDom.contains(QStringLiteral("id=\"TLink-1.3\"")));
    QVERIFY(strDom.contains(QStringLiteral("<td>Gateway</td>")));
    const QString strErr = QString::fromUtf8(baErr);
    QVERIFY2(!strErr.contains(QStringLiteral(":CONSOLE:")), qPrintable(strErr));
    // A picture or page that the summary names but the folder lacks would be reported with this
    // code.
    QVERIFY2(!strErr.contains(QStringLiteral("ERR_FILE_NOT_FOUND")), qPrintable(strErr));
}

// The message boxes and the window need a QApplication, which this macro creates before it runs
// the tests.
QTEST_MAIN(TestTestReport)
#include "tst_testreport.moc"
