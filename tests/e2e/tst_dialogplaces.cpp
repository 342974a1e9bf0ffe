// The configure dialogs on a real X server under a real window manager (Xvfb
// and openbox, xcb platform; skipped without them): a dialog closed and
// opened again comes back where it was left, frame and all, whether the
// window manager placed it or the user dragged it by its title bar.

#include "app/mainwindow.h"
#include "app/registerfeatures.h"
#include "configview/childwindowconfigviewer.h"
#include "configview/configitem.h"
#include "configview/configuredialog.h"
#include "configview/project.h"
#include "configview/projectmanager.h"

#include "common/deadline.h"
#include "common/examplecopy.h"
#include "common/msgboxanswers.h"
#include "common/tempappdir.h"
#include "common/xserver.h"

#include <QApplication>
#include <QPointer>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Why the X tests cannot run here; empty when the server is up.
QString g_strSkipReason;
const QSize kScreen(1600, 1000);

QString shown(const QRect &rect)
{
    return QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

bool xdotool(const QStringList &lArguments)
{
    return !xClientOutput(QStringLiteral("xdotool"), lArguments).isNull();
}

} // namespace

class TestDialogPlaces : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void reopenedWhereLeft_data();
    void reopenedWhereLeft();

private:
    // Opens the item's configure dialog and waits until the window manager
    // has framed it and the program knows its frame; its frame, or a null
    // rectangle.
    static QRect openFramed(ConfigItem *pItem);
    // Closes the dialog as its window's close button does and waits until
    // it is gone from the screen.
    static bool closeDialog(ConfigureDialog *pDialog);
};

void TestDialogPlaces::initTestCase()
{
    if (!g_strSkipReason.isEmpty())
        QSKIP(qPrintable(g_strSkipReason));
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QCoreApplication::setOrganizationName(QStringLiteral("Velmorik"));
    QCoreApplication::setApplicationName(QStringLiteral("Norvex"));
    registerFeatures();
}

void TestDialogPlaces::reopenedWhereLeft_data()
{
    QTest::addColumn<QByteArray>("itemType");
    QTest::addColumn<QByteArray>("itemName");
    QTest::addColumn<QPoint>("dragBy"); // how far the user drags it first; none: left where it came up
    const struct
    {
        const char *pszWhat;
        const char *pszType;
        const char *pszName;
    } aKinds[] = {{"DLT", "DltObject", "DltObject1"},
                  {"audio", "AudioObject", "AudioObject1"},
                  {"board", "ZemaCanObject", "ZemaCanObject1"},
                  {"translator", "TranslatorObject", "TranslatorObject1"},
                  {"device", "ComObject", "ComDevice1"}};
    for (const auto &kind : aKinds) {
        QTest::addRow("%s, left where it came up", kind.pszWhat)
            << QByteArray(kind.pszType) << QByteArray(kind.pszName) << QPoint();
        QTest::addRow("%s, dragged", kind.pszWhat)
            << QByteArray(kind.pszType) << QByteArray(kind.pszName) << QPoint(-137, 91);
    }
}

// Opened, dragged by the title bar or not, closed and opened twice more: the
// same frame each time, at the place it was left.
void TestDialogPlaces::reopenedWhereLeft()
{
    QFETCH(QByteArray, itemType);
    QFETCH(QByteArray, itemName);
    QFETCH(QPoint, dragBy);
    QTemporaryDir settingsDir;
    useSettingsIn(settingsDir);
    TempAppDir appDir;
    QTemporaryDir projectDir;
    const QString strProject = projectDir.filePath(QStringLiteral("dialogs.nvp"));
    {
        QSettings project(strProject, QSettings::IniFormat);
        project.setValue(QStringLiteral("Project/ProjectName"), QStringLiteral("dialogs"));
        project.setValue(QStringLiteral("ConfigItem1/ItemType"), QString::fromLatin1(itemType));
        project.setValue(QStringLiteral("ConfigItem1/ItemName"), QString::fromLatin1(itemName));
        project.setValue(QStringLiteral("ConfigItem1/Title"), QStringLiteral("Configured"));
        project.setValue(QStringLiteral("ConfigItem1/Position"), QPointF(0, 0));
        project.setValue(QString::fromLatin1(itemName) + QStringLiteral("/Title"), QStringLiteral("Configured"));
    }

    MsgBoxAnswers answers(QMessageBox::Discard);
    MainWindow window({strProject});
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window, testDeadlineMs()));
    QCOMPARE(window.getProjectManager()->m_lProjects.size(), 1);
    Project *pProject = window.getProjectManager()->m_lProjects.first();
    QCOMPARE(pProject->getConfigViewer()->m_lConfigItems.size(), 1);
    ConfigItem *pItem = pProject->getConfigViewer()->m_lConfigItems.first();

    QRect rectLeft = openFramed(pItem);
    QVERIFY(!rectLeft.isNull());
    QPointer<ConfigureDialog> pDialog = pItem->m_pConfigureDialog;
    QVERIFY(pDialog);
    const QString strId = QString::number(pDialog->winId());
    if (!dragBy.isNull()) {
        // By the title bar, as a user drags it.
        const QPoint ptGrip(rectLeft.center().x(), rectLeft.top() + (pDialog->geometry().top() - rectLeft.top()) / 2);
        const QPoint ptTo = ptGrip + dragBy;
        QVERIFY(xdotool({QStringLiteral("mousemove"), QString::number(ptGrip.x()), QString::number(ptGrip.y()),
                         QStringLiteral("mousedown"), QStringLiteral("1")}));
        for (int i = 1; i <= 4; ++i) {
            const QPoint pt = ptGrip + dragBy * i / 4;
            QVERIFY(xdotool({QStringLiteral("mousemove"), QString::number(pt.x()), QString::number(pt.y())}));
        }
        QVERIFY(xdotool({QStringLiteral("mousemove"), QString::number(ptTo.x()), QString::number(ptTo.y()),
                         QStringLiteral("mouseup"), QStringLiteral("1")}));
        // Moved, and the program knows where.
        QRect rectMoved;
        NORVEX_TRY_VERIFY2((rectMoved = framedWindow(strId)).topLeft() != rectLeft.topLeft()
                               && pDialog->windowHandle()->frameGeometry() == rectMoved,
                           qPrintable(QStringLiteral("framed at %1, the program's frame at %2")
                                          .arg(shown(rectMoved), shown(pDialog->windowHandle()->frameGeometry()))));
        rectLeft = rectMoved;
    }
    for (int i = 1; i <= 2; ++i) {
        QVERIFY(closeDialog(pDialog));
        const QRect rectAgain = openFramed(pItem);
        QCOMPARE(pItem->m_pConfigureDialog, pDialog.data());
        QVERIFY2(rectAgain == rectLeft,
                 qPrintable(QStringLiteral("opened the %1. time again at %2, left at %3")
                                .arg(i)
                                .arg(shown(rectAgain), shown(rectLeft))));
    }
    QVERIFY(closeDialog(pDialog));
    QVERIFY(window.getProjectManager()->closeProjects());
}

QRect TestDialogPlaces::openFramed(ConfigItem *pItem)
{
    pItem->slotConfigure();
    ConfigureDialog *pDialog = pItem->m_pConfigureDialog;
    if (!pDialog || !QTest::qWaitForWindowExposed(pDialog, testDeadlineMs()))
        return QRect();
    const QString strId = QString::number(pDialog->winId());
    QRect rectFramed;
    // Framed, and the program has heard of its frame.
    if (!QTest::qWaitFor(
            [&] {
                rectFramed = framedWindow(strId);
                return !rectFramed.isNull() && rectFramed != pDialog->geometry()
                    && pDialog->windowHandle()->frameGeometry() == rectFramed;
            },
            testDeadlineMs())) {
        qWarning("framed at %s, the program's frame at %s", qPrintable(shown(rectFramed)),
                 qPrintable(shown(pDialog->windowHandle()->frameGeometry())));
        return QRect();
    }
    return rectFramed;
}

bool TestDialogPlaces::closeDialog(ConfigureDialog *pDialog)
{
    pDialog->close();
    const QString strId = QString::number(pDialog->winId());
    return QTest::qWaitFor(
        [&] {
            return !pDialog->isVisible()
                && xClientOutput(QStringLiteral("xwininfo"), {QStringLiteral("-id"), strId}).contains("IsUnMapped");
        },
        testDeadlineMs());
}

int main(int argc, char *argv[])
{
    XServer server;
    if (!server.start(kScreen) || !server.startWindowManager())
        g_strSkipReason = server.skipReason();
    else if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        g_strSkipReason = QStringLiteral("xdotool is not installed (package xdotool)");
    else if (QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty())
        g_strSkipReason = QStringLiteral("xwininfo is not installed (package x11-utils)");
    qputenv("QT_QPA_PLATFORM", g_strSkipReason.isEmpty() ? "xcb" : "offscreen");
    QApplication app(argc, argv);
    TestDialogPlaces test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dialogplaces.moc"
