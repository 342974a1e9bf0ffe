#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class ChildWindowTestObject;
class ConfigItemTestObject;
class Test;
struct DetailedEvent;

// Writes the HTML report of a test window: three linked pages (summary, tests,
// details) made from the project's copy of the report template, in a folder
// named after the series' start beside the project. Every text that comes from
// outside (names, payloads, found texts, header texts) is escaped, and the
// placeholders of a page are filled in one pass, so an inserted text is never
// read as markup or as another placeholder. Folders, copies and pages are
// made through WriteGuard: nothing is written through a link or into a file
// another user may have planted. GUI thread only.
class TestReport
{
public:
    // Row colours of the tables: green passed, red failed, blue markers.
    static QString rowClass(Qt::GlobalColor eColour);
    // Verdicts of the run tables: 4 green; 5 and 7 red.
    static Qt::GlobalColor resultColour(int iState);
    // Events: 4 and 6 green; 5 and 7 red; 11 and 12 blue.
    static Qt::GlobalColor eventColour(int iState);

    // Failed runs of all runs in percent, in single precision; "0" without runs.
    static QString failurePercent(quint32 uFailed, quint32 uTotal);
    // Milliseconds as seconds with three decimals, in single precision.
    static QString timeStampText(qint64 iTimeStamp);
    // The text a current project template carries, and the program version of the pages.
    static QString versionText();
    static QString programVersion();

    static QString escaped(const QString &strText);
    // A file name of the report folder as a relative link, and that link
    // escaped for an attribute.
    static QString fileUrl(const QString &strFileName);
    static QString fileLink(const QString &strFileName);
    // The window title as one file name component: never a path of its own.
    static QString safeFileName(const QString &strTitle);
    // Replaces every "%NAME%" whose NAME is a key of hValues, left to right in
    // one pass; inserted values are not searched again.
    static QString fillTemplate(const QString &strTemplate, const QHash<QString, QString> &hValues);

    // Brings the project's template up to date: an outdated one is backed up
    // (kept when no backup could be made), a missing one copied from the
    // application together with the logo. False when the project template
    // cannot be read or installed, or is one another user may have planted
    // (WriteGuard): the reason is logged and put in *pstrWhy.
    static bool updateProjectTemplate(const QString &strAppTemplate, const QString &strAppLogo,
                                      const QString &strProjectTemplate, const QString &strProjectLogo,
                                      QString *pstrWhy = nullptr);

    static QString createTableStart(int iColumns);
    static QString createTableEnd();
    // One table row of five cells; a "FileMarker" row with a file shows the
    // file, copied into strReportFolder, as a linked picture.
    static QString createTableRow(const QStringList &lCells, const QString &strFile, Qt::GlobalColor eColour,
                                  bool bBold, const QString &strParagraphId, const QString &strTestLink,
                                  const QString &strEventLink, const QString &strReportFolder);

    TestReport(ChildWindowTestObject *pWindow, ConfigItemTestObject *pTo);

    // The whole report, made only once the window's tests have finished or
    // stopped. "" when it was written, else why not (also in the log).
    QString generateHtmlReport();
    // Why no report can be made now, or "".
    QString refusalNow() const;

    enum Page { P_SUMMARY, P_TESTS, P_DETAILS };
    // The generated content of a page, with its links made from strFileBaseName.
    QString pageContent(Page ePage, const QString &strFileBaseName) const;
    // strTemplate with "%GENERATEDCONTENT%" filled by pageContent.
    QString fillPage(Page ePage, const QString &strFileBaseName, const QString &strTemplate) const;
    // The values of the fourteen header placeholders, escaped.
    QHash<QString, QString> headerValues() const;

    struct TestStatistics
    {
        int iIndex = -1;
        QString strName;
        quint32 uFailed = 0;
        quint32 uTotal = 0;
    };
    // Of a test, or of the whole item for null.
    TestStatistics getTestStatistics(Test *pTest) const;

    QString createOverview() const;
    QString createTestSummary(Test *pTest) const;
    QString createTestFailedRuns(const QString &strFileBaseName, Test *pTest) const;
    QString createTestRuns(const QString &strFileBaseName, Test *pTest) const;
    QString createTestDetails(const QString &strFileBaseName, Test *pTest) const;
    QString createTestSection(const QString &strFileBaseName, Test *pTest) const;
    QString createAllTestSections(const QString &strFileBaseName) const;
    QString createEventTable(const QString &strFileBaseName) const;

private:
    QString createHeaderRow() const;
    QString createEventRow(const QString &strFileBaseName, int iEvent, Qt::GlobalColor eColour,
                           bool bDetailsPage) const;
    QString createResultRows(const QString &strFileBaseName, Test *pTest, bool bFailedOnly) const;
    QString testLink(const QString &strFileBaseName, const Test *pTest) const;
    QString markerFolder() const;

    ChildWindowTestObject *m_pWindow;
    ConfigItemTestObject *m_pTo;
};
