// The built program with its window on an X server of the test's own under a
// real window manager (Xvfb and openbox; skipped without them): tool windows
// stored where the area the user sees shows them open there unnamed, with
// the main window maximized by the window manager, sized by the toolkit's
// "-geometry" (a first run of tools/run.sh on the example among them), or at
// the 500x350 of a first run: a place some size of the main window shows is
// kept unnamed; one no size shows is named, with the other values of its
// open, in one box, and comes in where it covers no window in view. A
// main window stored larger than its screen, or beyond where a window system
// places windows, opens fitted to the screen, named in the log file, and a
// SIGTERM ends it in the time an end takes. Pictures of the screen are kept
// (tests/common/screenshots.h).

#include "common/deadline.h"
#include "common/norvexprocess.h"
#include "common/screenshots.h"
#include "common/streamconnect.h"
#include "common/xserver.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QtTest>

namespace {

// Why the X tests cannot run here; empty when they can.
QString g_strNoX;
const QSize kScreen(1920, 1080);

// The main window of the program with that pid once it is mapped, or "".
QString mainWindowId(qint64 iPid)
{
    return QString::fromLatin1(
        xClientOutput(QStringLiteral("xdotool"),
                      {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                       QStringLiteral("--pid"), QString::number(iPid), QStringLiteral("--name"),
                       QStringLiteral("^Norvex")})
            .trimmed()
            .split('\n')
            .value(0));
}

bool writeSettings(const NorvexProcess &norvex, const QByteArray &baText)
{
    const QString strFile = norvex.settingsFile();
    QDir().mkpath(QFileInfo(strFile).path());
    QFile file(strFile);
    return file.open(QIODevice::WriteOnly) && file.write(baText) == baText.size();
}

// The program's next starts on the test's X server, with these per-user
// settings (none: a first run).
bool onTheServer(NorvexProcess &norvex, const QByteArray &baSettings)
{
    norvex.setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return norvex.isValid() && (baSettings.isEmpty() || writeSettings(norvex, baSettings));
}

// A project of log viewers, one group each with these lines.
QByteArray viewersProject(const QByteArrayList &lViewers)
{
    QByteArray baProject = "[Project]\nProjectName=places\n";
    for (int i = 0; i < lViewers.size(); ++i) {
        const QByteArray baNumber = QByteArray::number(i + 1);
        baProject += "[ConfigItem" + baNumber + "]\nItemType=LogViewerObject\nItemName=LogViewer" + baNumber
            + "\nTitle=V" + baNumber + "\n[LogViewer" + baNumber + "]\nActive=true\nDetached=false\nTitle=V" + baNumber
            + '\n' + lViewers.at(i);
    }
    return baProject;
}

} // namespace

class TestWindowPlaces : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void placesTheAreaShows_data();
    void placesTheAreaShows();
    void mainWindowFitsItsScreen_data();
    void mainWindowFitsItsScreen();
    void mainWindowFitsWhateverGaveItsSize_data();
    void mainWindowFitsWhateverGaveItsSize();
};

void TestWindowPlaces::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName().isEmpty(), false);
}

void TestWindowPlaces::placesTheAreaShows_data()
{
    QTest::addColumn<QByteArray>("settings"); // the per-user settings; none for a first run
    QTest::addColumn<QStringList>("arguments"); // before "-l norvex.log" and the project
    QTest::addColumn<QByteArrayList>("viewers"); // the lines of each log viewer's group; none: the example
    QTest::addColumn<QStringList>("named"); // what the one box names; nothing named and no box when empty

    const QByteArray baMaximized = "[MainWindow]\nGeometry=@Rect(100 100 800 600)\nMaximized=true\n";
    const QByteArray baNormal = "[MainWindow]\nGeometry=@Rect(100 100 800 600)\nMaximized=false\n";
    const QStringList lGeometry{QStringLiteral("-geometry"), QStringLiteral("1560x960+0+0")};
    QTest::newRow("maximized by the window manager, a viewer right of the normal size")
        << baMaximized << QStringList() << QByteArrayList{"Geometry=@Rect(900 100 400 300)\n"} << QStringList();
    QTest::newRow("-geometry 1560x960, three viewers beyond the stored size")
        << baNormal << lGeometry
        << QByteArrayList{"Geometry=@Rect(410 0 500 300)\n", "Geometry=@Rect(650 0 640 420)\n",
                          "Geometry=@Rect(0 440 500 300)\n"}
        << QStringList();
    // The 500x350 default of a fresh HOME, or a main window smaller than the
    // one the project was saved from: what a larger one shows is kept.
    QTest::newRow("no settings yet (500x350), viewers beyond that area")
        << QByteArray()
        << QStringList()
        << QByteArrayList{"Geometry=@Rect(650 0 560 420)\n", "Geometry=@Rect(0 440 500 300)\n"} << QStringList();
    QTest::newRow("a smaller main window than the project was saved from")
        << baNormal << QStringList() << QByteArrayList{"Geometry=@Rect(1300 500 400 300)\n"} << QStringList();
    // A window moved in from where no size shows it covers no window in view.
    QTest::newRow("a viewer no size shows comes in beside the one in view")
        << baNormal << QStringList()
        << QByteArrayList{"Geometry=@Rect(0 0 300 200)\n", "Geometry=@Rect(5000 3000 150 100)\n"}
        << QStringList{QStringLiteral("LogViewer2/Geometry: invalid value @Rect(5000 3000 150 100) (allowed a place "
                                      "the main window's area shows), using (300, 0, 150, 100)")};
    // tools/run.sh on a first run.
    QTest::newRow("the example on a first run, -geometry 1100x620+40+40")
        << QByteArray() << QStringList{QStringLiteral("-geometry"), QStringLiteral("1100x620+40+40")}
        << QByteArrayList() << QStringList();
    // No area shows these: named with the other value of the open, in one box;
    // moved in beside the project's view (at 0, 0, 100 wide), covering no window.
    for (const bool bMaximized : {true, false}) {
        QTest::addRow("%s, a viewer no area shows and a wrong value", bMaximized ? "maximized" : "-geometry 1560x960")
            << (bMaximized ? baMaximized : baNormal) << (bMaximized ? QStringList() : lGeometry)
            << QByteArrayList{"Geometry=@Rect(5000 3000 400 300)\n", "Geometry=@Rect(650 0 640 420)\nHidden=maybe\n"}
            << QStringList{QStringLiteral("LogViewer1/Geometry: invalid value @Rect(5000 3000 400 300) (allowed a "
                                          "place the main window's area shows), using (100, 0, 400, 300)"),
                           QStringLiteral("LogViewer2/Hidden: invalid value maybe")};
    }
}

void TestWindowPlaces::placesTheAreaShows()
{
    QFETCH(QByteArray, settings);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArrayList, viewers);
    QFETCH(QStringList, named);
    if (!g_strNoX.isEmpty())
        QSKIP(qPrintable(g_strNoX));
    NorvexProcess norvex;
    QVERIFY(onTheServer(norvex, settings));
    QString strProject = QStringLiteral("places.nvp");
    QStringList lKeys; // the windows whose place is judged
    if (viewers.isEmpty()) {
        // The example as tools/run.sh runs it, on a port of its own.
        const quint16 uPort = freeLoopbackTcpPort();
        QVERIFY(uPort);
        QFile example(QStringLiteral(NORVEX_SOURCE_DIR "/examples/loopback.nvp"));
        QVERIFY(example.open(QIODevice::ReadOnly));
        QByteArray baExample = example.readAll();
        baExample.replace("Port=47123", QByteArray("Port=" + QByteArray::number(uPort)));
        QVERIFY(baExample.contains("[LogViewer1]\nActive=true\nDetached=false\nGeometry=@Rect(370 0 440 400)"));
        QFile script(QStringLiteral(NORVEX_SOURCE_DIR "/examples/ticker.sh"));
        QVERIFY(script.open(QIODevice::ReadOnly));
        QVERIFY(norvex.writeFile(QStringLiteral("ticker.sh"), script.readAll()));
        strProject = QStringLiteral("loopback.nvp");
        QVERIFY(norvex.writeFile(strProject, baExample));
        arguments << QStringLiteral("-s");
        lKeys << QStringLiteral("ConfigViewer") << QStringLiteral("LogViewer1");
    } else {
        QVERIFY(norvex.writeFile(strProject, viewersProject(viewers)));
        for (int i = 0; i < viewers.size(); ++i)
            lKeys << QStringLiteral("LogViewer%1").arg(i + 1);
    }
    const QByteArray baBefore = norvex.fileContent(strProject);
    QVERIFY2(norvex.start(QStringList{QStringLiteral("-l"), QStringLiteral("norvex.log")} + arguments
                              + QStringList{norvex.filePath(strProject)}),
             qPrintable(norvex.errorString()));
    // Every place judged, in the area as the user sees it.
    for (const QString &strKey : std::as_const(lKeys))
        QVERIFY2(norvex.waitForLog(QStringLiteral("ChildWindow::placeSeen: %1 in ").arg(strKey)),
                 qPrintable(QString::fromLatin1(norvex.log().right(3000))));
    if (!named.isEmpty())
        QVERIFY(norvex.waitForLog(QStringLiteral("Open Project: Values of")));
    QString strWindow;
    NORVEX_TRY_VERIFY(!(strWindow = mainWindowId(norvex.processId())).isEmpty());
    if (viewers.isEmpty())
        QVERIFY(norvex.waitForLog(QStringLiteral("ProjectExplorer::startComObjects")));
    // A picture of the screen for people to look at, once the window manager
    // has framed the window.
    NORVEX_TRY_VERIFY(!framedWindow(strWindow).isNull());
    const QString strShot = QString::fromLatin1(QTest::currentDataTag())
                                .replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
    QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(
        screenshotFile(QStringLiteral("windowplaces-%1.png").arg(strShot))));

    // A box up or none: a SIGTERM ends it in the time an end takes.
    QVERIFY2(stopWithin(norvex, scaledMs(2000)), qPrintable(norvex.errorString()));
    const QString strLog = QString::fromLatin1(norvex.log());
    if (named.isEmpty()) {
        QCOMPARE(norvex.countInLog(QStringLiteral("invalid value")), 0);
        QCOMPARE(norvex.countInLog(QStringLiteral("Open Project: Values of")), 0);
        QCOMPARE(norvex.countInLog(QStringLiteral(": replaced")), 0);
        QCOMPARE(norvex.countInLog(QStringLiteral(": as stored")), lKeys.size());
    } else {
        QCOMPARE(norvex.countInLog(QStringLiteral("Open Project: Values of")), 1);
        const QString strBox = strLog.mid(strLog.indexOf(QStringLiteral("Open Project: Values of")));
        for (const QString &strNamed : std::as_const(named))
            QVERIFY2(strBox.contains(strNamed), qPrintable(strBox.left(2000)));
        QCOMPARE(norvex.countInLog(QStringLiteral(": replaced")), 1);
    }
    // The stored text stays: nothing was moved by the user.
    if (!viewers.isEmpty())
        QCOMPARE(norvex.fileContent(strProject), baBefore);
}

void TestWindowPlaces::mainWindowFitsItsScreen_data()
{
    QTest::addColumn<QByteArray>("stored"); // the main window's geometry text
    QTest::addColumn<QString>("allowed"); // what the notice says is allowed; empty: nothing named

    const QString strFits = QStringLiteral("allowed a size the free part of its screen holds, %1x%2")
                                .arg(kScreen.width())
                                .arg(kScreen.height());
    QTest::newRow("wider than the screen") << QByteArray("@Rect(0 0 2560 800)") << strFits;
    QTest::newRow("four screens large") << QByteArray("@Rect(100 100 7680 2160)") << strFits;
    QTest::newRow("at the window system's limit") << QByteArray("@Rect(0 0 32767 32767)") << strFits;
    QTest::newRow("beyond the window system's limit")
        << QByteArray("@Rect(0 0 99999999 99999999)") << QStringLiteral("allowed a rectangle within -32768 to 32767");
    QTest::newRow("off the screen") << QByteArray("@Rect(3000 2000 1200 800)")
                                    << QStringLiteral("allowed a place a screen shows");
    QTest::newRow("on the screen") << QByteArray("@Rect(100 100 800 600)") << QString();
    // Its client area on the screen, its frame's title bar above it: fitted by the frame, unnamed.
    QTest::newRow("at the screen's corner") << QByteArray("@Rect(0 0 1200 800)") << QString();
}

void TestWindowPlaces::mainWindowFitsItsScreen()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, allowed);
    if (!g_strNoX.isEmpty())
        QSKIP(qPrintable(g_strNoX));
    NorvexProcess norvex;
    QVERIFY(onTheServer(norvex, "[MainWindow]\nGeometry=" + stored + "\nMaximized=false\n"));
    QVERIFY2(norvex.start({QStringLiteral("-l"), QStringLiteral("norvex.log")}), qPrintable(norvex.errorString()));
    QString strWindow;
    NORVEX_TRY_VERIFY(!(strWindow = mainWindowId(norvex.processId())).isEmpty());
    // Within the screen, frame and all, once the window manager has framed it.
    const QRect rectScreen(QPoint(0, 0), kScreen);
    QRect rectFramed;
    NORVEX_TRY_VERIFY2(rectScreen.contains(rectFramed = framedWindow(strWindow)),
                       qPrintable(QStringLiteral("%1,%2 %3x%4")
                                      .arg(rectFramed.x())
                                      .arg(rectFramed.y())
                                      .arg(rectFramed.width())
                                      .arg(rectFramed.height())));
    const QString strNotice = QStringLiteral("MainWindow::readSettings: MainWindow/Geometry: invalid value %1 (%2)")
                                  .arg(QString::fromLatin1(stored), allowed);
    QCOMPARE(norvex.countInLog(strNotice), allowed.isEmpty() ? 0 : 1);
    QCOMPARE(norvex.countInLog(QStringLiteral("MainWindow::readSettings:")), allowed.isEmpty() ? 0 : 1);
    if (QByteArray(QTest::currentDataTag()) == "four screens large")
        QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(
            screenshotFile(QStringLiteral("windowplaces-main-window-fitted.png"))));

    QVERIFY2(stopWithin(norvex, scaledMs(2000)), qPrintable(norvex.errorString()));
    // The stored text stays until the user moves the window.
    if (!allowed.isEmpty() || rectFramed.topLeft() != QPoint(0, 0)) {
        QFile file(norvex.settingsFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains(QByteArray("Geometry=" + stored + "\n")));
    }
}

void TestWindowPlaces::mainWindowFitsWhateverGaveItsSize_data()
{
    QTest::addColumn<QByteArray>("settings"); // the per-user settings; none for a first run
    QTest::addColumn<QString>("geometry"); // the -geometry value; none when empty
    QTest::addColumn<QSize>("size"); // the size asked for; invalid: maximized
    QTest::addColumn<QPoint>("place"); // where the frame is asked to be; (-1, -1): nowhere in particular
    QTest::addColumn<QString>("shot"); // the name of a picture of the screen; none when empty

    const QPoint ptAny(-1, -1);
    QTest::newRow("a first run: 500x350")
        << QByteArray() << QString() << QSize(500, 350) << ptAny << QStringLiteral("first-run");
    QTest::newRow("maximized") << QByteArray("[MainWindow]\nGeometry=@Rect(100 100 800 600)\nMaximized=true\n")
                               << QString() << QSize() << ptAny << QStringLiteral("maximized");
    // A size alone: the window at the place of a first run, which the size runs off the screen.
    for (const QSize &size : {QSize(kScreen.width() - 40, kScreen.height() - 40), kScreen, kScreen * 2}) {
        const QString strGeometry = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        QTest::addRow("-geometry %s on a first run", qPrintable(strGeometry))
            << QByteArray() << strGeometry << size << ptAny
            << (size == kScreen ? QStringLiteral("size-only") : QString());
        QTest::addRow("-geometry %s over a stored place", qPrintable(strGeometry))
            << QByteArray("[MainWindow]\nGeometry=@Rect(300 200 800 600)\nMaximized=false\n") << strGeometry << size
            << ptAny << QString();
    }
    // A size and place: as asked where the screen holds it, else fitted.
    const struct
    {
        QSize size;
        QPoint place;
        const char *pszShot;
    } aPlaced[] = {{QSize(1560, 960), QPoint(0, 0), nullptr},
                   {QSize(1000, 700), QPoint(200, 100), nullptr},
                   {kScreen - QSize(40, 40), QPoint(0, 0), nullptr},
                   {kScreen, QPoint(0, 0), "size-and-place"},
                   {kScreen * 2, QPoint(0, 0), nullptr},
                   {QSize(1000, 700), QPoint(1500, 900), nullptr}};
    for (const auto &placed : aPlaced) {
        const QString strGeometry = QStringLiteral("%1x%2+%3+%4")
                                        .arg(placed.size.width())
                                        .arg(placed.size.height())
                                        .arg(placed.place.x())
                                        .arg(placed.place.y());
        QTest::addRow("-geometry %s", qPrintable(strGeometry))
            << QByteArray() << strGeometry << placed.size << placed.place << QString::fromLatin1(placed.pszShot);
    }
    // A place alone, off the screen with a first run's size.
    QTest::newRow("-geometry +1700+900 on a first run")
        << QByteArray() << QStringLiteral("+1700+900") << QSize(500, 350) << QPoint(1700, 900) << QString();
}

// The main window is fitted to its screen, frame and all, whatever gave its
// size: the settings of a first run, a stored geometry, "-geometry" with or
// without a place, or the window manager maximizing it. Where the screen
// holds the size and place asked for, they stand as asked.
void TestWindowPlaces::mainWindowFitsWhateverGaveItsSize()
{
    QFETCH(QByteArray, settings);
    QFETCH(QString, geometry);
    QFETCH(QSize, size);
    QFETCH(QPoint, place);
    QFETCH(QString, shot);
    if (!g_strNoX.isEmpty())
        QSKIP(qPrintable(g_strNoX));
    NorvexProcess norvex;
    QVERIFY(onTheServer(norvex, settings));
    QStringList lArguments{QStringLiteral("-l"), QStringLiteral("norvex.log")};
    if (!geometry.isEmpty())
        lArguments << QStringLiteral("-geometry") << geometry;
    QVERIFY2(norvex.start(lArguments), qPrintable(norvex.errorString()));
    QString strWindow;
    NORVEX_TRY_VERIFY(!(strWindow = mainWindowId(norvex.processId())).isEmpty());
    const QRect rectScreen(QPoint(0, 0), kScreen);
    const auto shown = [](const QRect &rect) {
        return QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
    };
    // The client area's place and size, with the frame's extents.
    const auto client = [&strWindow]() {
        const QString strInfo =
            QString::fromLatin1(xClientOutput(QStringLiteral("xwininfo"), {QStringLiteral("-id"), strWindow}));
        const auto number = [&strInfo](const char *pszField) {
            return QRegularExpression(QStringLiteral("%1:\\s*(-?\\d+)").arg(QLatin1String(pszField)))
                .match(strInfo)
                .captured(1)
                .toInt();
        };
        return QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"),
                     number("Height"));
    };
    // What is expected once the window manager has framed it, by the frame's extents.
    const auto expected = [&](const QRect &rectFramed) {
        if (!size.isValid())
            return rectScreen;
        const QRect rectClient = client();
        const QSize sizeExtents = rectFramed.size() - rectClient.size();
        QRect rectAsked(place.x() < 0 ? rectFramed.topLeft() : place,
                        size.boundedTo(kScreen - sizeExtents) + sizeExtents);
        // Moved onto the screen as far as it must.
        rectAsked.moveLeft(qBound(0, rectAsked.left(), kScreen.width() - rectAsked.width()));
        rectAsked.moveTop(qBound(0, rectAsked.top(), kScreen.height() - rectAsked.height()));
        return rectAsked;
    };
    QRect rectFramed;
    NORVEX_TRY_VERIFY2(!(rectFramed = framedWindow(strWindow)).isNull() && rectFramed == expected(rectFramed),
                       qPrintable(QStringLiteral("framed at %1, the client at %2, expected %3")
                                      .arg(shown(rectFramed), shown(client()), shown(expected(rectFramed)))));
    // A value stored and seen is not named; none from the command line either.
    QCOMPARE(norvex.countInLog(QStringLiteral("MainWindow::readSettings:")), 0);
    if (!shot.isEmpty())
        QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(
            screenshotFile(QStringLiteral("windowplaces-main-window-%1.png").arg(shot))));

    QVERIFY2(stopWithin(norvex, scaledMs(2000)), qPrintable(norvex.errorString()));
}

int main(int argc, char *argv[])
{
    XServer server;
    if (!server.start(kScreen))
        g_strNoX = server.skipReason();
    else if (!server.startWindowManager())
        g_strNoX = server.skipReason();
    else if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        g_strNoX = QStringLiteral("xdotool is not installed (package xdotool)");
    else if (QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty())
        g_strNoX = QStringLiteral("xwininfo is not installed (package x11-utils)");
    qputenv("QT_QPA_PLATFORM", g_strNoX.isEmpty() ? "xcb" : "offscreen");
    QGuiApplication app(argc, argv);
    TestWindowPlaces test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowplaces.moc"
