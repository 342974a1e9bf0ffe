/*
 * Turns the recorded events and verdicts of a test series into three linked HTML pages: Summary,
 * Tests and Details. generateHtmlReport() checks that a report is allowed, brings the project's
 * template up to date, makes the report folder, opens the pages and fills the template once for
 * each. Content is built as strings, from table rows through sections to whole pages, and the
 * parts are tied together only by matching anchor ids. The window's report folder is shared state
 * and must be set before rows are built, since marker files are copied there while a row is made.
 */
#include "testobjects/testreport.h"

#include "core/filenames.h"
#include "core/globals.h"
#include "core/msgbox.h"
#include "core/sidefile.h"
#include "core/writeguard.h"
#include "testobjects/childwindowtestobject.h"
#include "testobjects/configitemtestobject.h"
#include "testobjects/testobjectslog.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QUrl>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#ifndef NORVEX_BUILD_ID
#define NORVEX_BUILD_ID "00000000"
#endif

namespace {

// The order is fixed: counted from 0, createTableRow() takes cell 2 as the test name, 3 as the
// event and 4 as the message, and createEventRow() fills its cells in the same order.
const QStringList kReportColumns = {QStringLiteral("TimeStamp [s]"), QStringLiteral("RealTime"),
                                    QStringLiteral("TestName"), QStringLiteral("TestEvent"),
                                    QStringLiteral("EventMessage")};
constexpr std::array<int, 5> kReportCellWidths = {10, 15, 15, 15, 15};
constexpr int kReportTableColumns = 5;
const QString kReportRefused = QStringLiteral("ChildWindowTestObject::generateHtmlReport: ");
const QString kReportTimeFormat = QStringLiteral("yyyyMMddhhmmss");
// Backups of outdated project templates: "~", then "~2" and on while taken.
constexpr int kReportMaxBackups = 100;

QString flagText(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

bool copyTraced(const QString &strSource, const QString &strTarget, QString *pstrError = nullptr)
{
    QString strError;
    const bool bCopied = WriteGuard::copyFile(strSource, strTarget, &strError);
    qCDebug(lcTestObjects).noquote() << "Copy returned" << flagText(bCopied) << strSource << strTarget << strError;
    if (pstrError)
        *pstrError = strError;
    return bCopied;
}

// A side file's error as a reason: "cannot open" said once.
QString cannotOpen(const QString &strError)
{
    return strError.startsWith(QLatin1String("cannot open")) ? strError : QStringLiteral("cannot open ") + strError;
}

// Finds the first free backup name. For Pump.html it tries Pump.html~, then Pump.html~2 up to
// Pump.html~100; with all of them taken it returns an empty string, and the caller then keeps the
// old template.
QString backupPath(const QString &strFile)
{
    const QString strFirst = strFile + QLatin1Char('~');
    if (!QFileInfo::exists(strFirst))
        return strFirst;
    for (int i = 2; i <= kReportMaxBackups; ++i) {
        const QString strNext = strFirst + QString::number(i);
        if (!QFileInfo::exists(strNext))
            return strNext;
    }
    return QString();
}

} // namespace

// ------------------------------------------------------------------ helpers

QString TestReport::rowClass(Qt::GlobalColor eColour)
{
    switch (eColour) {
    case Qt::green:
        return QStringLiteral("testPassed");
    case Qt::red:
        return QStringLiteral("testFailed");
    case Qt::blue:
        return QStringLiteral("testMarker");
    default:
        return QStringLiteral("testStandard");
    }
}

Qt::GlobalColor TestReport::resultColour(int iState)
{
    if (iState == TS_PASSED)
        return Qt::green;
    if (iState == TS_FAILED || iState == TS_FAILED_BY_TIMEOUT)
        return Qt::red;
    return Qt::white;
}

// Colours a row by the state of its event, which unlike a verdict can also be a marker. States
// without a colour of their own, such as ready or running, stay white.
Qt::GlobalColor TestReport::eventColour(int iState)
{
    if (iState == TS_PASSED || iState == TS_PASSED_BY_TIMEOUT)
        return Qt::green;
    if (iState == TS_FAILED || iState == TS_FAILED_BY_TIMEOUT)
        return Qt::red;
    if (iState == TS_MARKER || iState == TS_FILEMARKER)
        return Qt::blue;
    return Qt::white;
}

// Keeps up to six significant digits: 1 of 3 gives 33.3333, 1 of 4 gives 25. No runs at all give 0
// instead of a division by zero.
QString TestReport::failurePercent(quint32 uFailed, quint32 uTotal)
{
    if (uTotal == 0)
        return QStringLiteral("0");
    const float fPercent = float(uFailed) * 100.0f / float(uTotal);
    return QString::number(double(fPercent), 'g', 6);
}

QString TestReport::timeStampText(qint64 iTimeStamp)
{
    return QString::number(double(float(iTimeStamp) / 1000.0f), 'f', 3);
}

// updateProjectTemplate() looks for this text in the project's template, so changing it makes the
// existing project templates outdated. The program's own template must contain it too, or the next
// report would replace the project's copy again.
QString TestReport::versionText()
{
    return QStringLiteral("Norvex 2.0.b5");
}

QString TestReport::programVersion()
{
    return QStringLiteral("2.0.b5 (") + QStringLiteral(NORVEX_BUILD_ID) + QLatin1Char(')');
}

QString TestReport::escaped(const QString &strText)
{
    return strText.toHtmlEscaped();
}

// The result is percent-encoded but not yet fit for HTML, as '&' passes through. It must be
// escaped exactly once: createTableRow() does so with its links, and fileLink() returns it already
// escaped.
QString TestReport::fileUrl(const QString &strFileName)
{
    // '%', '#' and '?' would end the path part of a relative link.
    return QString::fromLatin1(QUrl::toPercentEncoding(strFileName, " !$&'()*+,;=@[]~-._"));
}

QString TestReport::fileLink(const QString &strFileName)
{
    return escaped(fileUrl(strFileName));
}

QString TestReport::safeFileName(const QString &strTitle)
{
    return fileNameComponent(strTitle);
}

// Replaces each %KEY% found in hValues in one pass from left to right. Inserted values are not
// searched again, so a test name that contains %CHAPTER% stays as it is. An unknown key also stays
// in the text, percent signs included.
QString TestReport::fillTemplate(const QString &strTemplate, const QHash<QString, QString> &hValues)
{
    QString strResult;
    strResult.reserve(strTemplate.size());
    qsizetype i = 0;
    while (i < strTemplate.size()) {
        const qsizetype iStart = strTemplate.indexOf(QLatin1Char('%'), i);
        if (iStart < 0) {
            strResult += QStringView(strTemplate).mid(i);
            break;
        }
        strResult += QStringView(strTemplate).mid(i, iStart - i);
        const qsizetype iEnd = strTemplate.indexOf(QLatin1Char('%'), iStart + 1);
        // In "100% %CHAPTER%" the signs stand at 3, 5 and 13. Between the first two is only a
        // blank, which is no key, so one sign is copied and the search goes on at 4. The next pair
        // encloses CHAPTER, which is replaced, and i becomes 14.
        const auto it = iEnd < 0 ? hValues.cend() : hValues.constFind(strTemplate.mid(iStart + 1, iEnd - iStart - 1));
        if (it != hValues.cend()) {
            strResult += it.value();
            i = iEnd + 1;
        } else {
            // Not a placeholder: the percent sign may open the next one.
            strResult += QLatin1Char('%');
            i = iStart + 1;
        }
    }
    return strResult;
}

// Leaves the project with a template to read: installs the program's one where none exists, and
// replaces an outdated one after a backup. Returns false only when the path is refused, the
// present file can't be read or the install copy fails; the reason then goes to the log and to
// pstrWhy, if given.
bool TestReport::updateProjectTemplate(const QString &strAppTemplate, const QString &strAppLogo,
                                       const QString &strProjectTemplate, const QString &strProjectLogo,
                                       QString *pstrWhy)
{
    // A template another user may have planted is neither read, replaced nor removed.
    const QString strRefusal = WriteGuard::refusal(strProjectTemplate);
    if (!strRefusal.isEmpty()) {
        if (pstrWhy)
            *pstrWhy = strRefusal;
        qCWarning(lcTestObjects).noquote() << kReportRefused + strRefusal;
        return false;
    }
    bool bInstall = true;
    if (QFileInfo::exists(strProjectTemplate)) {
        const SideFile::Content file = SideFile::read(strProjectTemplate, SideFile::kTemplateBytes);
        if (!file.isRead()) {
            if (pstrWhy)
                *pstrWhy = cannotOpen(file.strError);
            qCWarning(lcTestObjects).noquote() << kReportRefused + cannotOpen(file.strError);
            return false;
        }
        const QString strText = QString::fromUtf8(file.baBytes);
        // The version text may stand anywhere in the file, so a template edited by the user is
        // kept as long as it still contains it.
        if (strText.contains(versionText())) {
            bInstall = false;
        } else {
            // The user's copy goes only once it is safe in a backup.
            const QString strBackup = backupPath(strProjectTemplate);
            // The order matters: remove() is reached only after the copy has succeeded. If the
            // backup or the removal fails, the old template stays in use and the function still
            // returns true.
            if (strBackup.isEmpty() || !copyTraced(strProjectTemplate, strBackup)) {
                qCDebug(lcTestObjects).noquote()
                    << "ChildWindowTestObject::generateHtmlReport: no backup, outdated template kept:"
                    << strProjectTemplate;
                bInstall = false;
            } else if (!WriteGuard::remove(strProjectTemplate, nullptr)) {
                qCDebug(lcTestObjects).noquote()
                    << "ChildWindowTestObject::generateHtmlReport: cannot remove" << strProjectTemplate;
                bInstall = false;
            }
        }
    }
    if (bInstall) {
        // Without the template there is no page; without the logo, one without it.
        QString strError;
        if (!copyTraced(strAppTemplate, strProjectTemplate, &strError)) {
            const QString strWhy = QStringLiteral("cannot install the report template: ") + strError;
            if (pstrWhy)
                *pstrWhy = strWhy;
            qCWarning(lcTestObjects).noquote() << kReportRefused + strWhy;
            return false;
        }
        copyTraced(strAppLogo, strProjectLogo);
    }
    return true;
}

// Opens a div and the table in it; createTableEnd() closes both, so the two belong together.
// Columns share the width by whole-number division: 5 get 20% each, 3 would get 33%. A count of
// zero or less returns before the division.
QString TestReport::createTableStart(int iColumns)
{
    QString str = QStringLiteral("<div style=\"overflow-x: auto;\">\n"
                                 "<table width=\"100%\" cellpadding=\"4\" cellspacing=\"0\" "
                                 "style=\"page-break-inside: avoid\">\n");
    if (iColumns <= 0)
        return str;
    const QString strCol =
        QStringLiteral("<col width=\"") + QString::number(100 / iColumns) + QStringLiteral("%\"/>\n");
    for (int i = 0; i < iColumns; ++i)
        str += strCol;
    return str;
}

QString TestReport::createTableEnd()
{
    return QStringLiteral("</table>\n</div>\n");
}

// Builds one row of five cells; a shorter list is filled up with empty ones. Texts, id and links
// are escaped here, so callers must not escape them before. An empty id, link or report folder
// switches off that part.
QString TestReport::createTableRow(const QStringList &lCells, const QString &strFile, Qt::GlobalColor eColour,
                                   bool bBold, const QString &strParagraphId, const QString &strTestLink,
                                   const QString &strEventLink, const QString &strReportFolder)
{
    QString str = QStringLiteral("<tr valign=\"top\" class=\"") + rowClass(eColour) + QStringLiteral("\">\n");
    for (int iCell = 0; iCell < kReportTableColumns; ++iCell) {
        const QString strCell = lCells.value(iCell);
        str += QStringLiteral("<td width=\"") + QString::number(kReportCellWidths[size_t(iCell)])
            + QStringLiteral("%\" style=\"border: none; padding: 0cm\">");
        if (strParagraphId.isEmpty())
            str += QStringLiteral("<p>");
        else
            str += QStringLiteral("<p id=\"") + escaped(strParagraphId) + QStringLiteral("\">");
        if (bBold)
            str += QStringLiteral("<b>");
        // The test name leads to the test's section, event and message to the event's row; the two
        // time cells carry no link.
        QString strLink;
        if (iCell == 2)
            strLink = strTestLink;
        else if (iCell >= 3)
            strLink = strEventLink;
        if (!strLink.isEmpty())
            str += QStringLiteral("<a class=\"testLinks\" href=\"") + escaped(strLink) + QStringLiteral("\">");
        // The message cell of a FileMarker event shows its file as a small linked image. If the
        // file does not exist, the cell stays empty, message included.
        if (iCell == 4 && lCells.value(3) == QLatin1String("FileMarker") && !strFile.isEmpty()) {
            const QFileInfo info(strFile);
            if (info.exists()) {
                const QString strName = info.fileName();
                if (!strReportFolder.isEmpty()) {
                    // The link holds the bare file name, so the file has to lie beside the page.
                    // The outcome of the copy is only traced; the link is written either way.
                    const bool bCopied =
                        WriteGuard::copyFile(strFile, QDir(strReportFolder).filePath(strName), nullptr);
                    qCDebug(lcTestObjects).noquote()
                        << "ChildWindowTestObject::createTableRow: marker file copied" << flagText(bCopied) << strFile;
                }
                const QString strTarget = fileLink(strName);
                str += escaped(strCell) + QStringLiteral(": ") + escaped(strName) + QStringLiteral(": <a href=\"")
                    + strTarget + QStringLiteral("\"><img src=\"") + strTarget + QStringLiteral("\" alt=\"")
                    + escaped(strName) + QStringLiteral("\" width=\"160\" height=\"16\" /></a>");
            }
        } else {
            str += escaped(strCell);
        }
        if (!strLink.isEmpty())
            str += QStringLiteral("</a>");
        if (bBold)
            str += QStringLiteral("</b>");
        str += QStringLiteral("</p></td>\n");
    }
    return str + QStringLiteral("</tr>\n");
}

// ------------------------------------------------------------------- report

TestReport::TestReport(ChildWindowTestObject *pWindow, ConfigItemTestObject *pTo)
    : m_pWindow(pWindow)
    , m_pTo(pTo)
{
}

// Gives the reason why no report can be made now, or an empty string when one can. Only run state
// 2 lets it through. Paused is tested before running, so a paused series with an open run is named
// as paused.
QString TestReport::refusalNow() const
{
    if (!m_pWindow || !m_pTo)
        return QStringLiteral("the test item has no window");
    if (m_pWindow->runState() == 2)
        return QString();
    const QString strNow = m_pTo->m_bPaused ? QStringLiteral("the tests are paused")
        : m_pTo->m_bRunOpen                 ? QStringLiteral("the tests are running")
                                            : QStringLiteral("no test series has finished or stopped");
    return QStringLiteral("no report: %1; one is made once the tests have finished or stopped").arg(strNow);
}

// Returns an empty string on success and the reason otherwise, so a non-empty result means
// failure. A failure after the folder is made leaves there what was written so far.
QString TestReport::generateHtmlReport()
{
    qCDebug(lcTestObjects) << "ChildWindowTestObject::generateHtmlReport";
    // Every refusal is named in the log, and given to the caller.
    const auto refuse = [](const QString &strWhy) {
        qCWarning(lcTestObjects).noquote() << kReportRefused + strWhy;
        return strWhy;
    };
    if (const QString strRefusal = refusalNow(); !strRefusal.isEmpty())
        return refuse(strRefusal);

    // The title goes through safeFileName() because it names files and a folder. With the result
    // Pump, the template is Pump.html beside the settings file and the first page is
    // Pump-Summary.html in a folder below Pump.
    const QString strTitle = safeFileName(m_pWindow->getTitle());
    const QDir dirProject(QFileInfo(m_pWindow->getSettingsFile()).absolutePath());
    const QDir dirApp(g_strProgramPath);
    const QString strProjectTemplate = dirProject.filePath(strTitle + QStringLiteral(".html"));
    const QString strProjectLogo = dirProject.filePath(QStringLiteral("logo.png"));
    QString strError;
    // Named in the log by the update itself.
    if (!updateProjectTemplate(dirApp.filePath(QStringLiteral("templates/TestReport.html")),
                               dirApp.filePath(QStringLiteral("images/Norvex.png")), strProjectTemplate, strProjectLogo,
                               &strError))
        return strError;

    const SideFile::Content fileTemplate = SideFile::read(strProjectTemplate, SideFile::kTemplateBytes);
    if (!fileTemplate.isRead())
        return refuse(cannotOpen(fileTemplate.strError));

    // A series stopped before its first run has no start: the report is dated now.
    const QDateTime tStart = m_pTo->m_tStart.isValid() ? m_pTo->m_tStart : QDateTime::currentDateTime();
    // The start time gives 14 digits, year first, so the folders of a project sort by time. A
    // second report of a series with a valid start goes to the same folder and overwrites its
    // pages.
    const QString strFolder = dirProject.filePath(strTitle + QLatin1Char('/') + tStart.toString(kReportTimeFormat));
    bool bRefused = false;
    if (!WriteGuard::makePath(strFolder, &strError, &bRefused)) {
        const QString strWhy = bRefused ? strError : QStringLiteral("Can't create output folder: ") + strFolder;
        MsgBox::warning(m_pWindow, QStringLiteral("Error on generate HTML report"), strWhy, QMessageBox::Ok);
        return refuse(strWhy);
    }
    // Must be set before the pages are built: markerFolder() hands it to createTableRow(), which
    // copies the marker files into it.
    m_pWindow->m_strReportFolder = strFolder;
    const QDir dirReport(strFolder);
    const QString strReportLogo = dirReport.filePath(QStringLiteral("logo.png"));
    // The LOGO value of headerValues() names logo.png without a path, so the report folder needs
    // its own copy. A failed copy is traced and does not stop the report.
    if (!WriteGuard::copyFile(strProjectLogo, strReportLogo, &strError))
        qCDebug(lcTestObjects).noquote() << "ChildWindowTestObject::generateHtmlReport: Copy failed:" << strProjectLogo
                                         << strReportLogo << strError;

    struct PageFile
    {
        Page ePage;
        QString strChapter;
        QString strName;
        std::unique_ptr<QFile> pFile;
    };
    std::array<PageFile, 3> pages = {
        PageFile{P_SUMMARY, QStringLiteral("Summary"), strTitle + QStringLiteral("-Summary.html"), nullptr},
        PageFile{P_TESTS, QStringLiteral("Tests"), strTitle + QStringLiteral("-Tests.html"), nullptr},
        PageFile{P_DETAILS, QStringLiteral("Details"), strTitle + QStringLiteral("-Details.html"), nullptr}};
    // All pages are opened before any content is built, so a file that can't be opened ends the
    // report before the longer work starts.
    for (PageFile &page : pages) {
        page.pFile = std::make_unique<QFile>();
        if (!WriteGuard::open(page.pFile.get(), dirReport.filePath(page.strName),
                              QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text, &strError))
            return refuse(QStringLiteral("cannot open ") + strError);
    }

    const QString strTemplate = QString::fromUtf8(fileTemplate.baBytes);
    QHash<QString, QString> hValues = headerValues();
    hValues.insert(QStringLiteral("FILENAMESUMMARY"), fileLink(pages[0].strName));
    hValues.insert(QStringLiteral("FILENAMETESTS"), fileLink(pages[1].strName));
    hValues.insert(QStringLiteral("FILENAMEDETAILS"), fileLink(pages[2].strName));
    hValues.insert(QStringLiteral("NORVEXVERSION"), escaped(programVersion()));
    for (PageFile &page : pages) {
        hValues.insert(QStringLiteral("GENERATEDCONTENT"), pageContent(page.ePage, strTitle));
        hValues.insert(QStringLiteral("CHAPTER"), page.strChapter);
        QTextStream stream(page.pFile.get());
        stream << fillTemplate(strTemplate, hValues);
        stream.flush();
        // The text passes two buffers, the stream's and then the file's. Both are flushed before
        // the result counts, since a full disk may show only at the second. The error text is
        // taken before close(), which may reset it.
        const bool bWritten = stream.status() == QTextStream::Ok && page.pFile->flush();
        const QString strFileError = page.pFile->errorString();
        page.pFile->close();
        if (!bWritten)
            return refuse(QStringLiteral("cannot write %1: %2").arg(dirReport.filePath(page.strName), strFileError));
    }

    // Daemon mode ends here, without a browser or a message box. Otherwise a browser that can't be
    // opened brings only a warning, and the result still counts as success.
    if (g_bDaemon)
        return QString();
    const QString strSummary = dirReport.filePath(pages[0].strName);
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(strSummary)))
        MsgBox::warning(m_pWindow, QStringLiteral("Error on opening the Webbowser with report file"), strSummary,
                        QMessageBox::Ok);
    return QString();
}

// LOGO is the one value that holds markup. The others are plain texts and are escaped here,
// because fillTemplate() inserts values as they are. Without a window their keys are missing, and
// the placeholders stay visible in the page.
QHash<QString, QString> TestReport::headerValues() const
{
    QHash<QString, QString> h;
    h.insert(QStringLiteral("LOGO"),
             QStringLiteral("<img src=\"logo.png\" width=\"100\" height=\"125\" border=\"0\" />"));
    if (!m_pWindow)
        return h;
    // What the script or the configure dialog set, kept by the item.
    const std::array<std::pair<const char *, QString ConfigItemTestObject::*>, 9> itemTexts = {{
        {"PROJECTNAME", &ConfigItemTestObject::m_strProjectName},
        {"PROJECTINFO", &ConfigItemTestObject::m_strProjectInfo},
        {"TESTNAME", &ConfigItemTestObject::m_strTestName},
        {"TESTINFO", &ConfigItemTestObject::m_strTestInfo},
        {"TESTVERSION", &ConfigItemTestObject::m_strTestVersion},
        {"DUT", &ConfigItemTestObject::m_strDutName},
        {"DUTINFO", &ConfigItemTestObject::m_strDutInfo},
        {"DUTSN", &ConfigItemTestObject::m_strDutVersion},
        {"TESTERNAME", &ConfigItemTestObject::m_strTesterName},
    }};
    // Without an item the keys still get an empty text, so that their placeholders vanish from the
    // page.
    for (const auto &[pszKey, pText] : itemTexts)
        h.insert(QString::fromLatin1(pszKey), m_pTo ? escaped(m_pTo->*pText) : QString());
    // What the window took when the last series finished or stopped.
    const std::array<std::pair<const char *, const QString *>, 4> seriesTexts = {{
        {"TESTSTARTDATE", &m_pWindow->m_strStartDate},
        {"TESTSTOPDATE", &m_pWindow->m_strStopDate},
        {"TESTDURATION", &m_pWindow->m_strDuration},
        {"TESTCOUNT", &m_pWindow->m_strRunCount},
    }};
    for (const auto &[pszKey, pText] : seriesTexts)
        h.insert(QString::fromLatin1(pszKey), escaped(*pText));
    return h;
}

// Summary holds the totals and the section of the whole series, Tests adds the sections of single
// tests, and Details lists the events. strFileBaseName is the common start of the page names,
// needed for links between them.
QString TestReport::pageContent(Page ePage, const QString &strFileBaseName) const
{
    switch (ePage) {
    case P_SUMMARY:
        qCDebug(lcTestObjects) << "ChildWindowTestObject::generatePageSummary";
        return createOverview() + createTestSection(strFileBaseName, nullptr);
    case P_TESTS:
        qCDebug(lcTestObjects) << "ChildWindowTestObject::generatePageTests";
        return createAllTestSections(strFileBaseName);
    case P_DETAILS:
        qCDebug(lcTestObjects) << "ChildWindowTestObject::generatePageDetails";
        return createEventTable(strFileBaseName);
    }
    return QString();
}

QString TestReport::fillPage(Page ePage, const QString &strFileBaseName, const QString &strTemplate) const
{
    return fillTemplate(strTemplate, {{QStringLiteral("GENERATEDCONTENT"), pageContent(ePage, strFileBaseName)}});
}

// A null test stands for the whole series, here and in the section builders below: name and counts
// then come from the item, and iIndex keeps its initial value.
TestReport::TestStatistics TestReport::getTestStatistics(Test *pTest) const
{
    TestStatistics s;
    if (!m_pTo)
        return s;
    if (!pTest) {
        s.strName = m_pTo->m_strTestName;
        s.uFailed = m_pTo->m_uFailedRuns;
        s.uTotal = m_pTo->m_uRunCount;
        return s;
    }
    s.iIndex = m_pTo->testIndex(pTest);
    s.strName = pTest->m_strTestName;
    s.uFailed = pTest->m_uFailedRuns;
    s.uTotal = pTest->m_uTotalRuns;
    return s;
}

// The two targets are fixed text. They hit their headings only while the index of the whole series
// is -1, as createTestFailedRuns() and createTestRuns() build their ids from that index.
QString TestReport::createOverview() const
{
    const TestStatistics s = getTestStatistics(nullptr);
    return QStringLiteral("<a href=\"#TLink-1.1\">Failed test runs: ") + QString::number(s.uFailed)
        + QStringLiteral(" of ") + QString::number(s.uTotal) + QStringLiteral(" (")
        + failurePercent(s.uFailed, s.uTotal) + QStringLiteral("%)</a><br/>")
        + QStringLiteral("<a href=\"#TLink-1.2\">All test runs</a><br/><br/>");
}

// Anchors are made of TLink, the test index, a dot and the part: 0 is this summary, 1 the failed
// runs, 2 all runs, 3 the details. For test 4 the links lead to TLink4.1, TLink4.2 and TLink4.3,
// which the other three builders must write as ids.
QString TestReport::createTestSummary(Test *pTest) const
{
    const TestStatistics s = getTestStatistics(pTest);
    const QString strIndex = QString::number(s.iIndex);
    return QStringLiteral("<h2 id=\"TLink") + strIndex + QStringLiteral(".0\">Summary of ") + escaped(s.strName)
        + QStringLiteral("</h2>\n") + QStringLiteral("<a href=\"#TLink") + strIndex + QStringLiteral(".1\">")
        + QString::number(s.uFailed) + QStringLiteral(" runs failed (") + failurePercent(s.uFailed, s.uTotal)
        + QStringLiteral("%)</a><br/>\n") + QStringLiteral("<a href=\"#TLink") + strIndex + QStringLiteral(".2\">")
        + QString::number(s.uTotal) + QStringLiteral(" runs at all</a><br/>\n") + QStringLiteral("<a href=\"#TLink")
        + strIndex + QStringLiteral(".3\">Details</a><br/>\n") + QStringLiteral("<br/>\n");
}

QString TestReport::createHeaderRow() const
{
    return createTableRow(kReportColumns, QString(), Qt::white, true, QString(), QString(), QString(), QString());
}

// Leads to the summary of a test on the Tests page, for example Pump-Tests.html#TLink4.0. Without
// a test the index is -1.
QString TestReport::testLink(const QString &strFileBaseName, const Test *pTest) const
{
    const int iIndex = pTest && m_pTo ? m_pTo->testIndex(pTest) : -1;
    return fileUrl(strFileBaseName + QStringLiteral("-Tests.html")) + QStringLiteral("#TLink") + QString::number(iIndex)
        + QStringLiteral(".0");
}

QString TestReport::markerFolder() const
{
    return m_pWindow ? m_pWindow->m_strReportFolder : QString();
}

// The item must be set and iEvent must be a valid index; the callers see to both. On the Details
// page the row carries an id, elsewhere it links to that id: event 12 is DLink12.
QString TestReport::createEventRow(const QString &strFileBaseName, int iEvent, Qt::GlobalColor eColour,
                                   bool bDetailsPage) const
{
    const DetailedEvent &e = m_pTo->m_lDetailedEvents.at(iEvent);
    const QStringList lCells = {timeStampText(e.m_iTimeStamp), e.m_strRealTime, e.m_strTestName, e.m_strTestEvent,
                                e.m_strEventMessage};
    // Marker files named by a script are found beside the project.
    QString strFile = e.m_strFile;
    // A relative name is joined to the folder of the settings file; an absolute path stays as it
    // is.
    if (!strFile.isEmpty() && m_pWindow)
        strFile = QFileInfo(m_pWindow->getSettingsFile()).absoluteDir().absoluteFilePath(strFile);
    const QString strAnchor = QStringLiteral("DLink") + QString::number(iEvent);
    const QString strEventLink = bDetailsPage
        ? QString()
        : QString(fileUrl(strFileBaseName + QStringLiteral("-Details.html")) + QLatin1Char('#') + strAnchor);
    return createTableRow(lCells, strFile, eColour, false, bDetailsPage ? strAnchor : QString(),
                          testLink(strFileBaseName, e.m_pTest), strEventLink, markerFolder());
}

// Makes a row for each verdict from the event it points to, coloured by the verdict's own state.
// The item must be set. A verdict whose index lies outside the record gets no row, since
// createEventRow() does not check it.
QString TestReport::createResultRows(const QString &strFileBaseName, Test *pTest, bool bFailedOnly) const
{
    const QList<TestResult> &lResults = pTest ? pTest->m_lResults : m_pTo->m_lResults;
    const qsizetype iEvents = m_pTo->m_lDetailedEvents.size();
    QString str;
    for (const TestResult &r : lResults) {
        if (bFailedOnly) {
            if (r.m_iState != TS_FAILED && r.m_iState != TS_FAILED_BY_TIMEOUT)
                continue;
            if (r.m_iEventIndex < 0 || r.m_iEventIndex > iEvents)
                qCDebug(lcTestObjects) << "ChildWindowTestObject::createTestFailedRuns: r.m_iEventIndex > "
                                          "m_pTo->m_lDetailedEvents.length()";
        }
        if (r.m_iEventIndex >= 0 && r.m_iEventIndex < iEvents)
            str += createEventRow(strFileBaseName, r.m_iEventIndex, resultColour(r.m_iState), false);
    }
    return str;
}

QString TestReport::createTestFailedRuns(const QString &strFileBaseName, Test *pTest) const
{
    const TestStatistics s = getTestStatistics(pTest);
    QString str = QStringLiteral("<h2 id=\"TLink") + QString::number(s.iIndex)
        + QStringLiteral(".1\">Failed test runs of ") + escaped(s.strName) + QStringLiteral("</h2>\n");
    if (!m_pTo)
        return str + QStringLiteral("none<br/>\n<br/>\n");
    const QList<TestResult> &lResults = pTest ? pTest->m_lResults : m_pTo->m_lResults;
    // Whether "none" appears depends on the verdicts, not on the rows: a failed verdict without a
    // stored event leaves a table with just its header.
    const bool bAnyFailed = std::any_of(lResults.cbegin(), lResults.cend(), [](const TestResult &r) {
        return r.m_iState == TS_FAILED || r.m_iState == TS_FAILED_BY_TIMEOUT;
    });
    const QString strRows = createResultRows(strFileBaseName, pTest, true);
    if (!bAnyFailed)
        str += QStringLiteral("none<br/>\n");
    else
        str += createTableStart(kReportTableColumns) + createHeaderRow() + QStringLiteral("\n") + strRows
            + createTableEnd();
    return str + QStringLiteral("<br/>\n");
}

QString TestReport::createTestRuns(const QString &strFileBaseName, Test *pTest) const
{
    const TestStatistics s = getTestStatistics(pTest);
    return QStringLiteral("<h2 id=\"TLink") + QString::number(s.iIndex) + QStringLiteral(".2\">All test runs of ")
        + escaped(s.strName) + QStringLiteral("</h2>\n") + createTableStart(kReportTableColumns) + createHeaderRow()
        + QStringLiteral("\n") + (m_pTo ? createResultRows(strFileBaseName, pTest, false) : QString())
        + createTableEnd() + QStringLiteral("<br/>\n");
}

QString TestReport::createTestDetails(const QString &strFileBaseName, Test *pTest) const
{
    const TestStatistics s = getTestStatistics(pTest);
    QString str = QStringLiteral("<h2 id=\"TLink") + QString::number(s.iIndex) + QStringLiteral(".3\">Test details of ")
        + escaped(s.strName) + QStringLiteral("</h2>\n") + createTableStart(kReportTableColumns) + createHeaderRow()
        + QStringLiteral("\n");
    const qsizetype iEvents = m_pTo ? m_pTo->m_lDetailedEvents.size() : 0;
    for (qsizetype i = 0; i < iEvents; ++i) {
        const DetailedEvent &e = m_pTo->m_lDetailedEvents.at(i);
        // A test's details hold its own events and those of its direct sub tests; the series holds
        // events without a test or of tests without a parent. An event of sub test B in test A
        // thus shows under A and B, but not under the series. The test is read through the event's
        // pointer, so it must live as long as the record.
        const Test *pOwner = e.m_pTest ? e.m_pTest->m_pParent : nullptr;
        const bool bBelongs = pTest ? (e.m_pTest == pTest || pOwner == pTest) : pOwner == nullptr;
        if (bBelongs)
            str += createEventRow(strFileBaseName, int(i), eventColour(e.m_eState), false);
    }
    return str + createTableEnd() + QStringLiteral("<br/>\n");
}

QString TestReport::createTestSection(const QString &strFileBaseName, Test *pTest) const
{
    return createTestSummary(pTest) + createTestFailedRuns(strFileBaseName, pTest)
        + createTestRuns(strFileBaseName, pTest) + createTestDetails(strFileBaseName, pTest)
        + QStringLiteral("<br/>\n");
}

QString TestReport::createAllTestSections(const QString &strFileBaseName) const
{
    QString str = createTestSection(strFileBaseName, nullptr);
    if (!m_pTo)
        return str;
    for (Test *pTest : std::as_const(m_pTo->m_lTests)) {
        // Inactive tests and those without a row in the tree get no section; the others follow the
        // series in list order.
        if (pTest && pTest->m_iState != TS_INACTIVE && pTest->m_pTreeItem)
            str += createTestSection(strFileBaseName, pTest);
    }
    return str;
}

// Lists each event once, in the order of the record. The index passed on becomes the DLink id that
// rows on the other pages link to, so leaving an event out here would break those links.
QString TestReport::createEventTable(const QString &strFileBaseName) const
{
    QString str = createTableStart(kReportTableColumns) + createHeaderRow() + QStringLiteral("\n");
    const qsizetype iEvents = m_pTo ? m_pTo->m_lDetailedEvents.size() : 0;
    for (qsizetype i = 0; i < iEvents; ++i)
        str += createEventRow(strFileBaseName, int(i), eventColour(m_pTo->m_lDetailedEvents.at(i).m_eState), true);
    return str + createTableEnd();
}
