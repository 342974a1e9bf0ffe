#include "core/globals.h"

#include "common/deadline.h"
#include "common/tempappdir.h"
#include "common/tracecapture.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <QThread>

namespace {

QStringList s_lOuterLines;

void outerHandler(QtMsgType, const QMessageLogContext &, const QString &strMsg)
{
    s_lOuterLines.append(strMsg);
}

} // namespace

class TestTestSupport : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void traceCaptureRecordsAndRestores();
    void traceCaptureRecordsWorkerThreads();
    void tempAppDirCopiesAndRestores();
};

void TestTestSupport::traceCaptureRecordsAndRestores()
{
    const QtMessageHandler previous = qInstallMessageHandler(outerHandler);
    s_lOuterLines.clear();
    {
        TraceCapture outer;
        {
            TraceCapture inner;
            qDebug() << "inner line";
            qInfo() << "info line";
            QCOMPARE(inner.lines(), (QStringList{"inner line", "info line"}));
            QCOMPARE(inner.count(QStringLiteral("line")), 2);
        }
        qDebug() << "outer line";
        QCOMPARE(outer.lines(), QStringList{"outer line"});
        qWarning() << "a warning";
        QVERIFY(outer.contains(QStringLiteral("a warning")));
    }
    qDebug() << "after";
    qInstallMessageHandler(previous);
    // Debug lines stayed with the captures; the warning and the line after them reached the old handler.
    QCOMPARE(s_lOuterLines, (QStringList{"a warning", "after"}));
}

void TestTestSupport::traceCaptureRecordsWorkerThreads()
{
    TraceCapture trace;
    QThread *pThread = QThread::create([] { qDebug() << "from worker"; });
    pThread->start();
    QVERIFY(trace.waitFor(QStringLiteral("from worker")));
    QVERIFY(pThread->wait(testDeadlineMs()));
    delete pThread;
}

void TestTestSupport::tempAppDirCopiesAndRestores()
{
    const QString strWorkingDir = QDir::currentPath();
    const QString strProgramPath = g_strProgramPath;
    QString strPath;
    {
        TempAppDir appDir;
        QVERIFY(appDir.isValid());
        strPath = appDir.path();
        QCOMPARE(g_strProgramPath, strPath);
        QCOMPARE(QFileInfo(QDir::currentPath()).canonicalFilePath(), QFileInfo(strPath).canonicalFilePath());
        QVERIFY(QFileInfo::exists(appDir.filePath(QStringLiteral("images/norvex.png"))));
        QVERIFY(QFileInfo::exists(appDir.filePath(QStringLiteral("doc/html/index.html"))));
        QVERIFY(QFileInfo(appDir.filePath(QStringLiteral("templates"))).isDir());
        QVERIFY(strPath != QStringLiteral(NORVEX_APP_DIR));
    }
    QCOMPARE(g_strProgramPath, strProgramPath);
    QCOMPARE(QDir::currentPath(), strWorkingDir);
    QVERIFY(!QFileInfo::exists(strPath));
}

QTEST_GUILESS_MAIN(TestTestSupport)
#include "tst_testsupport.moc"
