/*
 * Runs the main window: it passes requests to open, save, close, connect and start projects on to
 * the project manager and keeps the toolbar in step with them. Commands for a single project act
 * on the manager's current project, which a click in the explorer sets. The window's place is read
 * and judged at construction, corrected by its frame at the first exposure and written back when
 * the window may close. Menu exit, end signals and the close button meet in closeEvent(), which
 * saves and closes the projects before it lets the program end.
 */
#include "app/mainwindow.h"
#include "app/applog.h"

#include "app/dialogabout.h"
#include "app/dialogregexptester.h"
#include "configview/helppage.h"
#include "configview/itemkeys.h"
#include "configview/project.h"
#include "configview/projectexplorer.h"
#include "configview/projectmanager.h"
#include "configview/subwindow.h"
#include "configview/windowplace.h"
#include "configview/windowtitle.h"
#include "core/filechooser.h"
#include "core/globals.h"
#include "core/message.h"
#include "core/msgbox.h"
#include "core/runningcode.h"
#include "core/settings.h"
#include "core/writeguard.h"
#include "devices/pcap.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QJSValue>
#include <QLabel>
#include <QMetaType>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTime>
#include <QTimer>
#include <QToolBar>
#include <QWindow>

namespace {

// Settings group of the window's own keys, also named in the message about an invalid geometry.
const QString kGroup = QStringLiteral("MainWindow");
// The window's geometry without settings, also where no screen shows the stored one.
const QRect kDefaultGeometry(50, 50, 500, 350);
// These texts double as state: slotConnectAll() and slotStartAll() compare the action's text with
// them to tell which way to switch.
const QString kConnectAll = QStringLiteral("ConnectAll");
const QString kStartAll = QStringLiteral("StartAll");
// How long the status bar shows a message.
constexpr int kStatusMessageMs = 4000;

// Kept in a function-local static, so the text can be set before a window exists.
QString &geometryArgument()
{
    static QString strGeometry;
    return strGeometry;
}

// rect with the size and place of an X geometry text ("WxH+X+Y", "=WxH",
// "-X-Y": an offset with "-" counts from the right or bottom of rectScreen);
// *pbWhole: it gave both. The text as it is when it is not one.
QRect withGeometryText(QRect rect, const QString &strGeometry, const QRect &rectScreen, bool *pbWhole)
{
    // Both halves are optional, so an empty text or a lone "=" matches too and changes nothing. At
    // most five digits keep toInt() and the sums below well within an int.
    static const QRegularExpression reGeometry(
        QStringLiteral("^=?(?:(\\d{1,5})[xX](\\d{1,5}))?(?:([+-])(\\d{1,5})([+-])(\\d{1,5}))?$"));
    const QRegularExpressionMatch match = reGeometry.match(strGeometry);
    *pbWhole = false;
    if (!match.hasMatch())
        return rect;
    // The size comes before the place, because an offset from the right or bottom edge needs the
    // new width and height. With a size alone the top left corner stays where it was.
    if (match.hasCaptured(1))
        rect.setSize(QSize(match.captured(1).toInt(), match.captured(2).toInt()));
    if (match.hasCaptured(3)) {
        const int iX = match.captured(4).toInt();
        const int iY = match.captured(6).toInt();
        // QRect::right() is left + width - 1, hence the + 1. On a screen 1920 wide that starts at
        // 0, "400x300-10+20" puts the left edge at 1919 + 1 - 400 - 10 = 1510.
        rect.moveLeft(match.captured(3) == QLatin1String("+") ? rectScreen.left() + iX
                                                              : rectScreen.right() + 1 - rect.width() - iX);
        rect.moveTop(match.captured(5) == QLatin1String("+") ? rectScreen.top() + iY
                                                             : rectScreen.bottom() + 1 - rect.height() - iY);
    }
    *pbWhole = match.hasCaptured(1) && match.hasCaptured(3);
    return rect;
}

} // namespace

// The steps build on each other: toolbar, dock and manager, then the settings that apply to them,
// then the projects. Projects are opened before the constructor returns, so the caller has no
// pointer to the window while they load.
MainWindow::MainWindow(QStringList projects, QWidget *parent)
    : QMainWindow(parent)
    , m_lCommandLineProjects(projects)
{
    // Each type is looked up by name first, so one registered earlier is left alone. Registered
    // types can travel through queued signal connections.
    if (!QMetaType::fromName("Message").isValid())
        qRegisterMetaType<Message>("Message");
    if (!QMetaType::fromName("QList<QJSValue>").isValid())
        qRegisterMetaType<QList<QJSValue>>("QList<QJSValue>");

    ui.setupUi(this);
    updateWindowTitle(QString());

    setCentralWidget(ui.mdiArea);
    connect(ui.mdiArea, &QMdiArea::subWindowActivated, this, &MainWindow::slotSubWindowActivated);

    connect(ui.actionNewProject, &QAction::triggered, this, &MainWindow::slotCreateProject);
    // The slot is overloaded; this picks the form without arguments, which asks for a file.
    connect(ui.actionOpenProject, &QAction::triggered, this, qOverload<>(&MainWindow::slotOpenProject));
    connect(ui.actionSaveProject, &QAction::triggered, this, &MainWindow::slotSaveProject);
    connect(ui.actionCloseProject, &QAction::triggered, this, &MainWindow::slotCloseProject);
    connect(ui.actionCloseAllProjects, &QAction::triggered, this, &MainWindow::slotCloseProjects);
    connect(ui.actionOpenLastProjects, &QAction::triggered, this, &MainWindow::slotOpenProjects);
    connect(ui.actionExit, &QAction::triggered, this, &MainWindow::slotExit);
    connect(ui.actionShowControlToolbar, &QAction::triggered, this, &MainWindow::slotShowControlToolbar);
    connect(ui.actionShowProjectExplorer, &QAction::triggered, this, &MainWindow::slotShowProjectExplorer);
    connect(ui.actionRegExp_Tester, &QAction::triggered, this, &MainWindow::slotDialogRegExpTester);
    connect(ui.actionExternalTextEditor, &QAction::triggered, this, &MainWindow::slotInstallExternalTextEditor);
    connect(ui.actionLibpcap, &QAction::triggered, this, &MainWindow::slotShowDialogLibpcap);
    connect(ui.actionOpenHelp, &QAction::triggered, this, &MainWindow::slotOpenHelp);
    connect(ui.actionAboutNorvex, &QAction::triggered, this, &MainWindow::slotShowDialogAbout);
    connect(ui.actionAboutQt, &QAction::triggered, qApp, &QApplication::aboutQt);
    // The relative path works because main() has made the program's directory the current one.
    ui.actionOpenHelp->setIcon(QIcon(QStringLiteral("images/help.png")));

    // A daemon shows no window: its clock would only wake it every second.
    if (!g_bDaemon)
        QTimer::singleShot(1000, this, &MainWindow::slotRealtimeTimer);

    // The form's status bar is replaced by one with the clock.
    m_pStatusBar = new QStatusBar(this);
    m_pLabelClock = new QLabel(m_pStatusBar);
    m_pStatusBar->addPermanentWidget(m_pLabelClock, 0);
    setStatusBar(m_pStatusBar);

    // Must precede readSettings(), which shows or hides the toolbar and dock, and the opening of
    // projects, which needs the manager.
    createToolBarAndDock();
    readSettings();
    // By now readSettings() has set the libpcap file name.
    loadOptionalLibraries();

    // Child processes started later must not inherit the program's library paths.
    qunsetenv("QT_PLUGIN_PATH");
    qunsetenv("LD_LIBRARY_PATH");

    // Only a list with this single entry asks for the last session's projects; any other list that
    // is not empty is opened entry by entry.
    if (m_lCommandLineProjects.size() == 1 && m_lCommandLineProjects.first() == QLatin1String("--OpenLastProjects"))
        slotOpenProjects();
    else if (!m_lCommandLineProjects.isEmpty())
        slotOpenProjectList();
}

MainWindow::~MainWindow() = default;

// Null means that no project is current; callers test for it and tell the user or do nothing.
Project *MainWindow::getCurrentProject() const
{
    return m_pProjectManager ? m_pProjectManager->getCurrentProject() : nullptr;
}

// Connect, Start and their "All" forms begin disabled, since no project is open yet. The slots
// enable them as projects are opened, clicked and connected.
void MainWindow::createToolBarAndDock()
{
    m_pToolBarControl = addToolBar(QStringLiteral("Control"));
    m_pToolBarControl->setObjectName(QStringLiteral("ToolBarControl"));
    // The slots take no argument, so the checked flag that triggered() carries is dropped.
    auto addAction = [this](const char *pszIcon, const QString &strText, void (MainWindow::*slot)(), bool bEnabled) {
        QAction *pAction = m_pToolBarControl->addAction(QIcon(QString::fromLatin1(pszIcon)), strText);
        connect(pAction, &QAction::triggered, this, slot);
        pAction->setEnabled(bEnabled);
        return pAction;
    };
    m_pActionNew = addAction("./images/document-new.png", QStringLiteral("New"), &MainWindow::slotCreateProject, true);
    m_pActionOpen = addAction("./images/document-open.png", QStringLiteral("Open"), &MainWindow::slotOpen, true);
    m_pActionSave = addAction("./images/harddisk.png", QStringLiteral("Save"), &MainWindow::slotSave, true);
    m_pToolBarControl->addSeparator();
    m_pActionConnect = addAction("./images/connect.png", QStringLiteral("Connect"), &MainWindow::slotConnect, false);
    m_pActionStart = addAction("./images/start.png", QStringLiteral("Start"), &MainWindow::slotStart, false);
    m_pToolBarControl->addSeparator();
    m_pActionConnectAll = addAction("./images/connectall.png", kConnectAll, &MainWindow::slotConnectAll, false);
    m_pActionStartAll = addAction("./images/startall.png", kStartAll, &MainWindow::slotStartAll, false);

    m_pDockProjectExplorer = new QDockWidget(QStringLiteral("Project Explorer"), this);
    m_pDockProjectExplorer->setObjectName(QStringLiteral("DockProjectExplorer"));
    // The manager comes first because the explorer takes it in its constructor.
    m_pProjectManager = new ProjectManager(this, this);
    m_pProjectExplorer = new ProjectExplorer(m_pProjectManager, this);
    connect(m_pProjectExplorer, &ProjectExplorer::signalProjectClicked, this, &MainWindow::slotProjectClicked);
    m_pDockProjectExplorer->setWidget(m_pProjectExplorer);
    addDockWidget(Qt::LeftDockWidgetArea, m_pDockProjectExplorer);
}

// Counterpart of writeSettings(). The geometry is settled in layers: the stored or default
// rectangle, its correction by placeSeen(), then whatever the start's geometry text gives on top.
void MainWindow::readSettings()
{
    QSettings settings;
    settings.beginGroup(kGroup);
    QRect rectGeometry = readRect(settings, ItemKeys::Geometry, kDefaultGeometry);
    // The first pass below only fills bAsked and drops the rectangle: "800x600+10+10" gives true,
    // "800x600" alone gives false.
    bool bAsked = false;
    // A daemon shows no window, so a geometry text is ignored there.
    const QString strArgument = g_bDaemon ? QString() : geometryArgument();
    if (!strArgument.isEmpty())
        withGeometryText(rectGeometry, strArgument, screenInto(nullptr), &bAsked);
    // A size and place asked for at the start take the place of the stored
    // ones, which are judged (and named) only where they are used; the part
    // of them the start did not give (a size alone, a place alone) comes from
    // the stored value as judged.
    m_rectStandIn = QRect();
    // True when at least part of the geometry comes from a stored value. fitFrame() may then
    // adjust the window without its result replacing that value in the settings.
    m_bFitKeepsStored = !bAsked && settings.contains(ItemKeys::Geometry);
    if (!bAsked)
        rectGeometry = placeSeen(settings, rectGeometry);
    // Applied to the judged rectangle: with (100, 80, 500, 350) so far, "800x600" gives (100, 80,
    // 800, 600).
    if (!strArgument.isEmpty())
        rectGeometry = withGeometryText(rectGeometry, strArgument, screenInto(nullptr), &bAsked);
    // Whatever gave its size (settings, the start's "-geometry", the default),
    // the window is fitted by its frame once it has one: no part of it, its
    // title bar and status bar too, is off the screen.
    m_bFitFrame = !g_bDaemon;
    // Set before showMaximized(), so the window has a normal size and place to return to.
    setGeometry(rectGeometry);
    // showMaximized() already brings showEvent(), which looks at m_bFitFrame; that flag has to be
    // set before this point.
    if (settings.value(QStringLiteral("Maximized"), false).toBool())
        showMaximized();
    g_strEditor = settings.value(QStringLiteral("Editor")).toString();
    if (m_pToolBarControl)
        m_pToolBarControl->setVisible(settings.value(QStringLiteral("ShowToolbarControl"), true).toBool());
    if (m_pDockProjectExplorer)
        m_pDockProjectExplorer->setVisible(settings.value(QStringLiteral("ShowProjectExplorer"), true).toBool());
    setLibPcapFileName(settings.value(QStringLiteral("LibPcap"), QStringLiteral("wpcap")).toString());
    settings.endGroup();
}

// Has to be called before the window is constructed, because the constructor reads the text
// through readSettings().
void MainWindow::setGeometryArgument(const QString &strGeometry)
{
    geometryArgument() = strGeometry;
}

// Returns the rectangle to use for the stored one, which comes back unchanged if it can be shown.
// A replacement is reported and remembered in m_rectStandIn, so that writeSettings() leaves the
// stored text alone until the window is moved. Without a stored value there is nothing to judge
// and the default passes through.
QRect MainWindow::placeSeen(const QSettings &settings, const QRect &rectStored)
{
    // A daemon shows nothing.
    if (g_bDaemon || !settings.contains(ItemKeys::Geometry))
        return rectStored;
    // Applied to all four edges, so a corner within the limits is refused too when the size runs
    // past them.
    const auto inLimits = [](int i) { return i >= -kGeometryLimit - 1 && i <= kGeometryLimit; };
    QRect rectSeen;
    QString strAllowed;
    if (!inLimits(rectStored.left()) || !inLimits(rectStored.top()) || !inLimits(rectStored.right())
        || !inLimits(rectStored.bottom())) {
        // Beyond where a window system places a window: as a tool window's, the value is refused.
        rectSeen = seenPlace(kDefaultGeometry, screenAreas(), screenInto(nullptr), kDefaultGeometry, true);
        strAllowed = QStringLiteral("allowed a rectangle within %1 to %2").arg(-kGeometryLimit - 1).arg(kGeometryLimit);
    } else {
        rectSeen = seenPlace(rectStored, screenAreas(), screenInto(nullptr), kDefaultGeometry, true);
        strAllowed = seenPlaceAllowed(rectStored, QStringLiteral("a screen"));
        // Seen, but larger than the screen: the part beyond it, its status bar too, would be out of sight.
        const QRect rectAvailable = availableAreaShowing(rectSeen);
        if (!rectAvailable.isEmpty()
            && (rectSeen.width() > rectAvailable.width() || rectSeen.height() > rectAvailable.height())) {
            // Only if seenPlace() changed nothing; otherwise strAllowed already holds the reason
            // for the first change.
            if (rectSeen == rectStored)
                strAllowed = QStringLiteral("allowed a size the free part of its screen holds, %1x%2")
                                 .arg(rectAvailable.width())
                                 .arg(rectAvailable.height());
            // Each side is bounded on its own before the rectangle is moved: on a free area of
            // 1920x1040, 2000x1200 shrinks to 1920x1040 and 2000x500 to 1920x500.
            rectSeen =
                movedInto(QRect(rectSeen.topLeft(), rectSeen.size().boundedTo(rectAvailable.size())), rectAvailable);
        }
    }
    if (rectSeen == rectStored)
        return rectStored;
    // The form is a parameter because the stored value is shown as the settings file spells it,
    // "@Rect(x y w h)", and the one in use as a plain list.
    const auto shown = [](const QRect &rect, const char *pszForm) {
        return QString::fromLatin1(pszForm).arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
    };
    const QString strText = QStringLiteral("%1/%2: invalid value %3 (%4), using %5")
                                .arg(kGroup, ItemKeys::Geometry, shown(rectStored, "@Rect(%1 %2 %3 %4)"), strAllowed,
                                     shown(rectSeen, "(%1, %2, %3, %4)"));
    // On the output, and in a log file that is not the output.
    const QString strLine = QStringLiteral("MainWindow::readSettings: ") + strText;
    if (g_pLogFile && g_pLogFile != stdout)
        qCDebug(lcApp).noquote() << strLine;
    qCInfo(lcApp).noquote() << strLine;
    // Without a timeout, unlike the other messages here, so it stays until something else is
    // shown.
    if (m_pStatusBar)
        m_pStatusBar->showMessage(strText);
    m_rectStandIn = rectSeen;
    return rectSeen;
}

// closeEvent() calls this after the projects are saved and closed, so a cancelled exit leaves the
// settings untouched.
void MainWindow::writeSettings()
{
    Settings settings(Settings::applicationFile(), QSettings::IniFormat);
    settings.beginGroup(kGroup);
    // A window that stands in for a place no screen shows keeps the stored
    // text until it is moved, maximized or not (a window manager may have put
    // it by its frame).
    const QRect rectGeometry = isMinimized() ? normalGeometry() : geometry();
    const bool bInPlace = m_rectStandIn.isValid()
        && (normalGeometry().topLeft() == m_rectStandIn.topLeft()
            || (!isMaximized() && frameGeometry().topLeft() == m_rectStandIn.topLeft()));
    if (!bInPlace)
        settings.setValue(ItemKeys::Geometry, rectGeometry);
    settings.setValue(QStringLiteral("Maximized"), isMaximized());
    settings.setValue(QStringLiteral("Editor"), g_strEditor);
    // isHidden() gives the toolbar's own setting. isVisible() would also be false when the main
    // window was not shown, as in a daemon, and would store the toolbar as switched off.
    if (m_pToolBarControl)
        settings.setValue(QStringLiteral("ShowToolbarControl"), !m_pToolBarControl->isHidden());
    if (m_pDockProjectExplorer)
        settings.setValue(QStringLiteral("ShowProjectExplorer"), !m_pDockProjectExplorer->isHidden());
    settings.setValue(QStringLiteral("LibPcap"), getLibPcapFileName());
    settings.endGroup();
}

// An empty text gives the bare program name; a project "Demo" gives "Norvex: Demo", provided
// shownName() leaves the name as it is.
void MainWindow::updateWindowTitle(QString strText)
{
    setShownTitle(this, strText.isEmpty() ? QStringLiteral("Norvex") : QStringLiteral("Norvex: ") + shownName(strText));
}

void MainWindow::slotCreateProject()
{
    qCDebug(lcApp) << "MainWindow::slotCreateProject";
    const QString strChosen = FileChooser::getSaveFileName(this, QStringLiteral("Open Project"), QString(),
                                                           QStringLiteral("Norvex Project Files (*.nvp)"));
    if (strChosen.isEmpty()) {
        qCDebug(lcApp) << "MainWindow::slotOpenProject: no project file selected";
        return;
    }
    qCDebug(lcApp).noquote() << "MainWindow::slotCreateProject: " + strChosen;

    const QFileInfo info(strChosen);
    QString strPath;
    QString strFile;
    // It is enough that the suffix contains "nvp" in any case; the file gets the lower-case
    // ending, so Demo.NVP becomes Demo.nvp.
    if (info.suffix().contains(QLatin1String("nvp"), Qt::CaseInsensitive)) {
        qCDebug(lcApp) << "MainWindow::slotCreateProject: a project is given";
        strPath = info.absolutePath();
        strFile = info.baseName() + QStringLiteral(".nvp");
    } else {
        qCDebug(lcApp) << "MainWindow::slotCreateProject: a project directory is given";
        strPath = QDir::cleanPath(info.absoluteFilePath());
        // Takes the last part of the path as the name. Without a slash lastIndexOf() gives -1, so
        // mid(0) takes the whole text.
        strFile = strChosen.mid(strChosen.lastIndexOf(QLatin1Char('/')) + 1) + QStringLiteral(".nvp");
    }
    qCDebug(lcApp).noquote() << "MainWindow::slotCreateProject: Path =" << strPath;
    qCDebug(lcApp).noquote() << "MainWindow::slotCreateProject: File =" << strFile;

    // The directory has to be there first, since opening a file for writing does not create one.
    WriteGuard::makePath(strPath, nullptr);
    const QString strProjectFile = strPath + QLatin1Char('/') + strFile;
    // Checked before the open below, because ReadWrite would open an existing file without an
    // error.
    if (QFileInfo::exists(strProjectFile)) {
        MsgBox::warning(this, QStringLiteral("New Project"), QStringLiteral("Project exists already"), QMessageBox::Ok);
        return;
    }
    {
        // The scope closes the new, empty file before Settings writes to the same path.
        QFile file;
        QString strError;
        bool bRefused = false;
        // bRefused tells a refusal, whose own text is shown, from other failures, which get a
        // general message.
        if (!WriteGuard::open(&file, strProjectFile, QIODevice::ReadWrite | QIODevice::Text, &strError, &bRefused)) {
            MsgBox::warning(this, QStringLiteral("New Project"),
                            bRefused ? strError : QStringLiteral("Error on creating project file"), QMessageBox::Ok);
            return;
        }
    }
    {
        // The scope ends this object before openProject() is given the same file.
        Settings settings(strProjectFile, QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("Project"));
        settings.setValue(QStringLiteral("ProjectName"), info.baseName());
        settings.endGroup();
    }
    m_pProjectManager->openProject(strProjectFile);
}

Project *MainWindow::slotNewProject()
{
    qCDebug(lcApp) << "MainWindow::slotNewProject";
    return m_pProjectManager->newProject();
}

// Asks for the file; a cancelled dialog gives an empty name and changes nothing.
void MainWindow::slotOpenProject()
{
    qCDebug(lcApp) << "MainWindow::slotOpenProject";
    const QString strFile = FileChooser::getOpenFileName(this, QStringLiteral("Open Project"), QString(),
                                                         QStringLiteral("Norvex Project Files (*.nvp)"));
    if (strFile.isEmpty()) {
        qCDebug(lcApp) << "MainWindow::slotOpenProject: no project file selected";
        return;
    }
    m_pProjectManager->openProject(strFile);
}

// Opens a named project without asking. An empty name gives null; otherwise the result is the
// manager's.
Project *MainWindow::slotOpenProject(QString strProject)
{
    qCDebug(lcApp) << "MainWindow::slotOpenProject";
    if (strProject.isEmpty()) {
        qCDebug(lcApp) << "MainWindow::slotOpenProject: no project file selected";
        return nullptr;
    }
    return m_pProjectManager->openProject(strProject);
}

// ConnectAll is enabled only if at least one project was opened; otherwise it stays as it was.
void MainWindow::slotOpenProjects()
{
    qCDebug(lcApp) << "MainWindow::slotOpenProjects";
    if (m_pProjectManager->openLastProjects() > 0)
        m_pActionConnectAll->setEnabled(true);
}

// Results are not looked at, so one project that does not open does not keep the later ones from
// being tried. For a daemon, main() checks the manager's list afterwards.
void MainWindow::slotOpenProjectList()
{
    for (const QString &strProject : std::as_const(m_lCommandLineProjects))
        slotOpenProject(strProject);
}

void MainWindow::slotSaveProject()
{
    qCDebug(lcApp) << "MainWindow::slotSaveProject";
    if (Project *pCurrent = getCurrentProject())
        saveProject(pCurrent);
    else
        tellNoProject(QStringLiteral("Save Project"));
    // Follows the number of open projects, not the outcome of the save.
    m_pActionSave->setEnabled(!m_pProjectManager->m_lProjects.isEmpty());
}

void MainWindow::slotCloseProject()
{
    qCDebug(lcApp) << "MainWindow::slotCloseProject";
    // A close that did not happen (cancelled, or its save failed) keeps the project current.
    if (Project *pCurrent = getCurrentProject())
        closeProject(pCurrent);
    else
        tellNoProject(QStringLiteral("Close Project"));
    // Counted after the close: with two projects open and one closed the action stays enabled, and
    // a cancelled close still counts its project.
    m_pActionConnectAll->setEnabled(!m_pProjectManager->m_lProjects.isEmpty());
}

// Tells an empty project list from a list without a choice, so the user learns whether to open a
// project or to click one.
void MainWindow::tellNoProject(const QString &strAction)
{
    const QString strWhy = m_pProjectManager->m_lProjects.isEmpty()
        ? QStringLiteral("%1: no project is open").arg(strAction)
        : QStringLiteral("%1: no project is chosen; click one in the Project Explorer").arg(strAction);
    m_pStatusBar->showMessage(strWhy, kStatusMessageMs);
}

void MainWindow::slotCloseProjects()
{
    qCDebug(lcApp) << "MainWindow::slotCloseProjects";
    closeProjects();
    m_pActionConnectAll->setEnabled(false);
}

// Runs the same checks as the close button by calling closeEvent() directly, which does not depend
// on the window being shown. The menu, main() for an end signal, and closeEvent() itself, after
// script code has returned, all come through here.
void MainWindow::slotExit()
{
    qCDebug(lcApp) << "MainWindow::slotExit";
    // A new event counts as accepted, so closeEvent() has to ignore it explicitly to stop the
    // exit.
    QCloseEvent event;
    closeEvent(&event);
    if (event.isAccepted())
        QCoreApplication::quit();
}

void MainWindow::slotShowControlToolbar()
{
    qCDebug(lcApp) << "MainWindow::slotShowControlToolbar";
    // isHidden() is the toolbar's own state; handing it to setVisible() inverts that state.
    m_pToolBarControl->setVisible(m_pToolBarControl->isHidden());
}

void MainWindow::slotShowProjectExplorer()
{
    qCDebug(lcApp) << "MainWindow::slotShowProjectExplorer";
    m_pDockProjectExplorer->setVisible(m_pDockProjectExplorer->isHidden());
}

void MainWindow::slotDialogRegExpTester()
{
    auto *pDialog = new DialogRegExpTester(QStringLiteral("RegExp Tester"), this);
    // show() returns at once, so the main window stays usable beside the tester.
    pDialog->show();
    pDialog->raise();
    pDialog->activateWindow();
}

void MainWindow::slotInstallExternalTextEditor()
{
    const QString strFile = FileChooser::getOpenFileName(this, QStringLiteral("External TextEditor to use"), QString(),
                                                         QStringLiteral("Executable (*)"), g_strEditor);
    if (strFile.isEmpty())
        return;
    qCDebug(lcApp).noquote() << "MainWindow::slotInstallExternalTextEditor:" << strFile;
    // Takes effect through the global; writeSettings() stores it when the window closes.
    g_strEditor = strFile;
}

void MainWindow::slotShowDialogLibpcap()
{
    const QString strFile = FileChooser::getOpenFileName(this, QStringLiteral("Optional Library to use"), QString(),
                                                         QStringLiteral("Shared Library (*.so*)"), getLibPcapFileName());
    if (strFile.isEmpty())
        return;
    qCDebug(lcApp).noquote() << "MainWindow::slotShowDialogLibpcap:" << strFile;
    // writeSettings() stores the name, and at the next start readSettings() sets it before
    // loadOptionalLibraries() runs.
    setLibPcapFileName(strFile);
}

void MainWindow::slotOpenHelp()
{
    openHelpPage(QStringLiteral("MainWindow::slotOpenHelp:"), QStringLiteral("index.html"));
}

void MainWindow::slotShowDialogAbout()
{
    // exec() returns only after the box is closed, so the dialog can live on the stack.
    DialogAbout dialog(nullptr);
    dialog.exec();
}

void MainWindow::slotSubWindowActivated(QMdiSubWindow *pSubWindow)
{
    // The cast gives null both when no subwindow is active and when the active one is not a
    // SubWindow; the title then falls back to the program name.
    auto *pSub = dynamic_cast<SubWindow *>(pSubWindow);
    updateWindowTitle(pSub ? pSub->getProjectName() : QString());
}

// Icon, text and enabled state change together because one action serves two opposite commands.
// Callers that want to keep the enabled state pass the current one.
void MainWindow::setAction(QAction *pAction, const char *pszIcon, const QString &strText, bool bEnabled)
{
    pAction->setIcon(QIcon(QString::fromLatin1(pszIcon)));
    pAction->setText(strText);
    pAction->setEnabled(bEnabled);
}

// With the text back at kConnectAll, the next press of that action connects again. StartAll is
// locked, as it needs connected projects.
void MainWindow::resetConnectAll()
{
    setAction(m_pActionConnectAll, "./images/connectall.png", kConnectAll, m_pActionConnectAll->isEnabled());
    m_pActionStartAll->setEnabled(false);
}

// Makes the project current and derives both buttons from its state. Disconnected allows only
// Connect; connected allows Start and Disconnect; a running simulation allows only Stop, so it has
// to be stopped before it can be disconnected.
void MainWindow::slotProjectClicked(Project *pProject)
{
    if (!m_pProjectManager)
        return;
    // A null project stands for the only open one if there is just one. With none or several open,
    // no project is current afterwards.
    if (!pProject && m_pProjectManager->m_lProjects.size() == 1)
        pProject = m_pProjectManager->m_lProjects.first();
    // slotConnect() and slotStart() act on the current project, so it has to match the names the
    // buttons get below.
    m_pProjectManager->setCurrentProject(pProject);

    Project *pCurrent = pProject;
    if (!pCurrent) {
        setAction(m_pActionStart, "./images/start.png", QStringLiteral("Start"), false);
        setAction(m_pActionConnect, "./images/connect.png", QStringLiteral("Connect"), false);
        return;
    }
    const QString strName = shownName(pCurrent->getProjectName());
    if (!pCurrent->isConnected()) {
        setAction(m_pActionStart, "./images/start.png", QStringLiteral("Start ") + strName, false);
        setAction(m_pActionConnect, "./images/connect.png", QStringLiteral("Connect ") + strName, true);
    } else if (!pCurrent->isSimulationStarted()) {
        setAction(m_pActionStart, "./images/start.png", QStringLiteral("Start ") + strName, true);
        setAction(m_pActionConnect, "./images/disconnect.png", QStringLiteral("Disconnect ") + strName, true);
    } else {
        setAction(m_pActionStart, "./images/stop.png", QStringLiteral("Stop ") + strName, true);
        setAction(m_pActionConnect, "./images/disconnect.png", QStringLiteral("Disconnect ") + strName, false);
    }
}

void MainWindow::saveProject(Project *pProject)
{
    qCDebug(lcApp) << "MainWindow::saveProject";
    if (!m_pProjectManager || !pProject)
        return;
    // The status bar confirms only a save that the manager reports as done.
    if (m_pProjectManager->saveProject(pProject))
        m_pStatusBar->showMessage(QStringLiteral("Project %1 saved").arg(shownName(pProject->getProjectName())),
                                  kStatusMessageMs);
}

// Returns false if the manager did not close the project, which then also stays current.
bool MainWindow::closeProject(Project *pProject)
{
    qCDebug(lcApp) << "MainWindow::closeProject";
    // Compared before the close, since pProject may no longer be usable afterwards.
    const bool bCurrent = pProject == getCurrentProject();
    if (!m_pProjectManager->closeProject(pProject))
        return false;
    if (bCurrent)
        m_pProjectManager->setCurrentProject(nullptr);
    return true;
}

// closeEvent() relies on a false result to call off the exit.
bool MainWindow::closeProjects()
{
    qCDebug(lcApp) << "MainWindow::closeProjects";
    return m_pProjectManager->closeProjects();
}

void MainWindow::slotConfigure()
{
}

// Switches the current project between connected and disconnected. The buttons are set for the
// expected outcome first, and the manager's result then confirms or corrects them.
void MainWindow::slotConnect()
{
    Project *pProject = getCurrentProject();
    if (!pProject)
        return;
    const QString strName = shownName(pProject->getProjectName());
    qCDebug(lcApp).noquote() << "MainWindow::slotConnect:" << pProject << strName;
    int iConnected = 0;
    if (pProject->isConnected()) {
        qCDebug(lcApp) << "MainWindow::slotConnect: disconnect";
        setAction(m_pActionConnect, "./images/connect.png", QStringLiteral("Connect ") + strName, true);
        m_pActionStart->setEnabled(false);
        iConnected = m_pProjectManager->disconnectProject(pProject);
    } else {
        qCDebug(lcApp) << "MainWindow::slotConnect: connect";
        setAction(m_pActionConnect, "./images/disconnect.png", QStringLiteral("Disconnect ") + strName, true);
        m_pActionStart->setEnabled(true);
        iConnected = m_pProjectManager->connectProject(pProject);
    }
    // Zero, from either call, means nothing is connected. After a connect that reached nothing,
    // the button goes from "Disconnect" back to "Connect", Start is locked again and ConnectAll
    // returns to its first state.
    if (iConnected == 0) {
        setAction(m_pActionConnect, "./images/connect.png", QStringLiteral("Connect ") + strName, true);
        m_pActionStart->setEnabled(false);
        resetConnectAll();
    }
}

// Starts or stops the simulation, depending on what the project reports and not on the button's
// text. Without a current project nothing happens.
void MainWindow::slotStart()
{
    Project *pProject = getCurrentProject();
    if (!pProject)
        return;
    if (pProject->isSimulationStarted()) {
        qCDebug(lcApp) << "MainWindow::slotStart: stop";
        setAction(m_pActionStart, "./images/start.png", QStringLiteral("Start"), m_pActionStart->isEnabled());
        m_pActionConnect->setEnabled(true);
        m_pProjectManager->stopProject(pProject);
    } else {
        qCDebug(lcApp) << "MainWindow::slotStart: start";
        setAction(m_pActionStart, "./images/stop.png", QStringLiteral("Stop"), m_pActionStart->isEnabled());
        // Locked while the simulation runs, the same rule as in slotProjectClicked(); the stop
        // branch opens it again.
        m_pActionConnect->setEnabled(false);
        m_pProjectManager->startProject(pProject);
    }
}

// The action's own text says which way to go: kConnectAll connects, any other text disconnects.
void MainWindow::slotConnectAll()
{
    if (m_pActionConnectAll->text() != kConnectAll) {
        qCDebug(lcApp) << "MainWindow::slotConnectAll: disconnect";
        // The current project is disconnected along with the rest, so its own Connect and Start
        // buttons are set back as well.
        setAction(m_pActionConnect, "./images/connect.png", QStringLiteral("Connect"), m_pActionConnect->isEnabled());
        m_pActionStart->setEnabled(false);
        resetConnectAll();
        m_pProjectManager->disconnectAllProjects();
    } else {
        qCDebug(lcApp) << "MainWindow::slotConnectAll: connect";
        setAction(m_pActionConnectAll, "./images/disconnectall.png", QStringLiteral("DisconnectAll"),
                  m_pActionConnectAll->isEnabled());
        // StartAll becomes available only through this branch; resetConnectAll() takes it away
        // again.
        m_pActionStartAll->setEnabled(true);
        m_pProjectManager->connectAllProjects();
    }
}

// As in slotConnectAll(), the text is the state: kStartAll starts the script objects, any other
// text stops them.
void MainWindow::slotStartAll()
{
    qCDebug(lcApp).noquote() << "MainWindow::slotStartAll:" << m_pActionStartAll->text();
    if (m_pActionStartAll->text() != kStartAll) {
        qCDebug(lcApp) << "MainWindow::slotStartAll: stop";
        m_pActionConnectAll->setEnabled(true);
        setAction(m_pActionStartAll, "./images/startall.png", kStartAll, m_pActionStartAll->isEnabled());
        m_pProjectManager->stopAllScriptObjects();
    } else {
        qCDebug(lcApp) << "MainWindow::slotStartAll: start";
        // Keeps the projects from being disconnected through this action while the scripts run;
        // stopping them enables it again.
        m_pActionConnectAll->setEnabled(false);
        setAction(m_pActionStartAll, "./images/stopall.png", QStringLiteral("StopAll"), m_pActionStartAll->isEnabled());
        m_pProjectManager->startAllScriptObjects();
    }
}

void MainWindow::slotNew()
{
    slotNewProject();
}

void MainWindow::slotOpen()
{
    slotOpenProject();
}

void MainWindow::slotSave()
{
    qCDebug(lcApp) << "MainWindow::slotSave: saved";
    if (getCurrentProject())
        m_pProjectManager->saveSelectedProject();
    else
        tellNoProject(QStringLiteral("Save"));
}

// Each call arms the next single shot a second later. The constructor starts the chain, except in
// a daemon, so the clock stays empty for the first second.
void MainWindow::slotRealtimeTimer()
{
    m_pLabelClock->setText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
    QTimer::singleShot(1000, this, &MainWindow::slotRealtimeTimer);
}

// The native window is there once the widget is shown, so the filter for its first exposure is
// installed here. A repeated show does no harm: Qt keeps a filter object only once per watched
// object.
void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_bFitFrame && windowHandle())
        windowHandle()->installEventFilter(this);
}

// Waits for the native window's exposure to run fitFrame(). Events are only watched, not consumed:
// the result is the base class's.
bool MainWindow::eventFilter(QObject *pWatched, QEvent *pEvent)
{
    // A window manager frames a window before the window is exposed.
    if (pWatched == windowHandle() && pEvent->type() == QEvent::Expose) {
        fitFrame();
        // While the flag is still set no frame was found, so the filter stays and the next
        // exposure tries again.
        if (!m_bFitFrame)
            pWatched->removeEventFilter(this);
    }
    return QMainWindow::eventFilter(pWatched, pEvent);
}

// Shrinks and moves the window once, so that its whole frame lies in the free part of the screen.
// m_bFitFrame marks this as still to be done: returning for a missing screen, a hidden window or a
// missing frame leaves it set for a later exposure.
void MainWindow::fitFrame()
{
    const QScreen *pScreen = screen();
    if (!m_bFitFrame || !pScreen || !isVisible())
        return;
    // The window manager fits it.
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
        // Cleared for good, so a window that starts maximized is not fitted when it is restored
        // later.
        m_bFitFrame = false;
        return;
    }
    const QRect rectFrame = frameGeometry();
    // The frame's thickness in both directions: contents of 1398x871 in a frame of 1400x900 give
    // 2x29.
    const QSize sizeFrame = rectFrame.size() - size();
    // No frame yet.
    if (sizeFrame == QSize(0, 0))
        return;
    // Cleared before resize() and move(), which can bring further exposures and with them another
    // call.
    m_bFitFrame = false;
    const QRect rectAvailable = pScreen->availableGeometry();
    // What sticks out on each side, never below 0: a frame of 1400x900 on a free area of 1366x768
    // gives 34x132.
    const QSize sizeOver = (rectFrame.size() - rectAvailable.size()).expandedTo(QSize(0, 0));
    if (sizeOver == QSize(0, 0) && rectAvailable.contains(rectFrame))
        return;
    const QRect rectFitted = movedInto(QRect(rectFrame.topLeft(), rectFrame.size() - sizeOver), rectAvailable);
    // resize() takes the size without the frame, so the excess comes off the contents: 1398x871
    // less 34x132 is 1364x739, which with the 2x29 frame fills 1366x768. move() places the frame's
    // corner, so it gets the corner of the fitted frame.
    resize(size() - sizeOver);
    move(rectFitted.topLeft());
    // Fitted, not moved by the user: a stored text stays until the user moves it.
    if (m_bFitKeepsStored)
        m_rectStandIn = QRect(rectFitted.topLeft(), size());
}

// Decides whether the program may end. The event is accepted only after all projects are saved and
// closed; a step that fails or is cancelled ignores it and the window stays. slotExit() reads the
// answer from the same event.
void MainWindow::closeEvent(QCloseEvent *event)
{
    qCDebug(lcApp) << "MainWindow::closeEvent";
    if (RunningCode::isRunning()) {
        // Asked from a script's wait, which serves events: the projects go once
        // the script code and deliveries below have returned; the scripts end now.
        event->ignore();
        RunningCode::endScripts();
        // The callback starts the exit again from the top, when no script code is running. The
        // QPointer turns it into nothing if the window has been deleted by then.
        RunningCode::whenIdle([pThis = QPointer<MainWindow>(this)]() {
            if (pThis)
                pThis->slotExit();
        });
        return;
    }
    // The order is binding: if saving fails or is cancelled, closeProjects() is not called and the
    // projects stay open.
    if (m_pProjectManager->saveProjects() && closeProjects()) {
        writeSettings();
        event->accept();
    } else {
        event->ignore();
    }
}
