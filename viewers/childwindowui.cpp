/*
 * Loads a Qt Designer form at run time, puts it into the window and runs the item's script against
 * it. The constructor builds the form without the script; startDevice builds it afresh and starts
 * the script with a new Widget, a child of the form through which named controls are found.
 * createUi does both jobs and replaces the earlier form, so pointers into a form do not outlive
 * the next start.
 */
#include "viewers/childwindowui.h"
#include "viewers/viewerslog.h"

#include "configview/configitem.h"
#include "configview/itemsupport.h"
#include "configview/project.h"
#include "configview/subwindow.h"
#include "core/settings.h"
#include "core/sidefile.h"
#include "viewers/uikeys.h"

#include <QBuffer>
#include <QDebug>
#include <QUiLoader>

Widget::Widget(QWidget *pParent)
    : QWidget(pParent)
{
}

namespace {

// Searches depth first: a child is compared, then its whole subtree, before the next sibling.
// Children that are no widgets, such as layouts, are not candidates but are still searched. The
// first match wins if a name occurs twice.
QWidget *findWidget(const QObject *pParent, const QString &strName)
{
    for (QObject *pChild : pParent->children()) {
        auto *pWidget = qobject_cast<QWidget *>(pChild);
        if (pWidget && pWidget->objectName() == strName)
            return pWidget;
        if (QWidget *pFound = findWidget(pChild, strName))
            return pFound;
    }
    return nullptr;
}

} // namespace

// Starts from the parent, so it finds the controls beside this object at any depth, but not the
// form itself. An unknown name gives null.
QWidget *Widget::findChild(QString strChild)
{
    // The search passes over this object itself, a child of the form.
    if (!parent())
        return nullptr;
    for (QObject *pChild : parent()->children()) {
        if (pChild == this)
            continue;
        auto *pWidget = qobject_cast<QWidget *>(pChild);
        if (pWidget && pWidget->objectName() == strChild)
            return pWidget;
        if (QWidget *pFound = findWidget(pChild, strChild))
            return pFound;
    }
    return nullptr;
}

ChildWindowUi *ChildWindowUi::create(Project *pProject, ConfigItem *pConfigItem, QString strSettingsKey)
{
    return new ChildWindowUi(pProject, pConfigItem, strSettingsKey);
}

ChildWindowUi::ChildWindowUi(Project *pProject, ConfigItem *pConfigItem, QString strSettingsKey)
    : ChildWindowScript(pProject, pConfigItem, strSettingsKey, Qt::AutoConnection, ScriptWindowHost::Route::ItemOwn)
{
    createToolBar();
    readSettings();
    if (m_pSubWindow)
        connect(m_pSubWindow, &QMdiSubWindow::windowStateChanged, this, &ChildWindow::windowStateChanged);
    // Shows the form without running the script, which waits for startDevice.
    createUi(false, false);
    ChildWindow::windowStateChanged(Qt::WindowStates(), Qt::WindowActive);
}

ChildWindowUi::~ChildWindowUi()
{
    delete m_pUi;
}

void ChildWindowUi::createToolBar()
{
    if (m_pToolBar || !m_pMainWindow || !m_pConfigItem)
        return;
    m_pToolBar = createItemToolBar(m_pConfigItem, QStringLiteral("UserInterface"));
    m_pToolBar->addSeparator();
}

void ChildWindowUi::readSettings()
{
    qCDebug(lcViewers).noquote() << QStringLiteral("ChildWindowUi::readSettings: m_strSettingsFile=") + m_strSettingsFile
            + QStringLiteral(", m_strSettingsKey=") + m_strSettingsKey;
    ChildWindow::readSettings();
    {
        Settings settings(m_strSettingsFile, QSettings::IniFormat);
        settings.beginGroup(m_strSettingsKey);
        // Without a configured name the settings key serves as the file name, so the path is not
        // empty even then. m_bFormNamed records whether a name was really given, as only then is a
        // failed load reported at connect.
        m_strUiFile = m_dirProject.path() + QLatin1Char('/')
            + settings.value(UiKeys::UserInterfaceFileName, m_strSettingsKey).toString();
        m_bFormNamed = !settings.value(UiKeys::UserInterfaceFileName).toString().isEmpty();
        settings.endGroup();
    }
    m_host.readSettings(m_strSettingsFile, m_strSettingsKey, m_dirProject.path());
}

void ChildWindowUi::writeSettings()
{
    ChildWindow::writeSettings(QString());
}

void ChildWindowUi::createUi(bool bStartDebugger, bool bStartScript)
{
    qCDebug(lcViewers).noquote() << QStringLiteral("ChildWindowUi::createUi: bStartDebugger=%1, bStartScript=%2")
                              .arg(bStartDebugger ? "true" : "false", bStartScript ? "true" : "false");
    // Deleting the form also deletes its child Widget from the last start. The insert position
    // goes back to 0 so that the new form takes the old one's place.
    if (m_pUi) {
        delete m_pUi;
        m_pUi = nullptr;
        m_iInsertPosition = 0;
    }
    QWidget *pParent = m_pSubWindow ? static_cast<QWidget *>(m_pSubWindow) : this;
    QString strFormError;
    if (!m_strUiFile.isEmpty()) {
        qCDebug(lcViewers).noquote() << QStringLiteral("ChildWindowUi::createUi: open ui file") << m_strUiFile;
        SideFile::Content form = SideFile::read(m_strUiFile, SideFile::kFormBytes);
        if (form.isRead()) {
            // The buffer reads straight from the bytes in form, which therefore has to stay alive
            // until the load is done.
            QBuffer file(&form.baBytes);
            file.open(QIODevice::ReadOnly);
            QUiLoader loader;
            m_pUi = loader.load(&file, pParent);
            if (!m_pUi)
                strFormError =
                    QStringLiteral("cannot load ") + m_strUiFile + QStringLiteral(": ") + loader.errorString();
        } else {
            strFormError = form.strError;
        }
        if (!strFormError.isEmpty())
            qCDebug(lcViewers).noquote() << QStringLiteral("ChildWindowUi::createUi: ") + strFormError;
    }
    // A form the settings name that cannot be loaded is named at connect, as
    // the script is.
    if (bStartScript && m_bFormNamed && !strFormError.isEmpty() && m_pProject && m_pConfigItem)
        m_pProject->reportLoadFailure(m_pConfigItem->getItemName(), m_pConfigItem->getTitle(), QStringLiteral("form"),
                                      strFormError);
    // A form that could not be read leaves an empty one: the script still has a "ui".
    if (!m_pUi)
        m_pUi = new QWidget(pParent);
    insertWidget(m_pUi);
    m_pCurrentWidget = m_pUi;
    // The form is the parent of the new Widget: that makes its findChild search this form, and
    // ties its lifetime to it. It has to come after the fallback above, which makes sure there is
    // a form.
    if (bStartScript)
        m_host.start(new Widget(m_pUi), UiKeys::ScriptObjectName);
    qCDebug(lcViewers).noquote() << QStringLiteral("ChildWindowUi::createUi: finished successful");
}

void ChildWindowUi::connectSignalToDevice() {}
void ChildWindowUi::disconnectSignalToDevice() {}

void ChildWindowUi::connectSignalFromDevice()
{
    m_bConnected = true;
}

void ChildWindowUi::disconnectSignalFromDevice()
{
    m_bConnected = false;
}

void ChildWindowUi::startDevice()
{
    // The form is rebuilt on every start, so whatever was entered or changed in it during the last
    // run is gone and the script meets the form as loaded.
    createUi(true, true);
}

void ChildWindowUi::showToolBar(bool bShow)
{
    showToolBarBuilt(bShow);
}

void ChildWindowUi::callCallback(QString strCaller, QString strCallback, QJSValueList args, QStringList argNames,
                                 bool bTrace)
{
    m_host.callCallback(strCaller, strCallback, args, argNames, bTrace);
}
