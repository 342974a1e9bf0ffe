/*
 * Shows what a translator holds as a tree of protocols, messages and nested signals, and hosts the
 * script that works with it. The constructor builds the tree without starting the script;
 * startDevice() builds a fresh tree and then starts the script if the item names one. The tree is
 * filled only by rebuildTree(), which reads everything anew from the item's translator, either
 * directly from createUi() or queued through scheduleTreeRebuild(). Incoming message batches
 * bypass the tree and go to the item. Column widths are kept in the settings file under the
 * window's key.
 */
#include "translator/childwindowtranslatorobject.h"
#include "translator/translatorlog.h"

#include "configview/columnfit.h"
#include "configview/itemsupport.h"
#include "configview/subwindow.h"
#include "core/settings.h"
#include "translator/configitemtranslatorobject.h"
#include "translator/translatormessage.h"
#include "translator/translatorprotocol.h"
#include "translator/translatorsignaluserarray.h"
#include "translator/translatorsignaluserstruct.h"

#include <QDebug>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMetaObject>
#include <QStatusBar>

namespace {
const char *boolText(bool b)
{
    return b ? "true" : "false";
}
// Containers nest; deeper than this the tree stops.
constexpr int kMaxDepth = 32;
} // namespace

TreeWidgetTranslatorObject::TreeWidgetTranslatorObject(QWidget *pParent) : QTreeWidget(pParent) {}

// The base class is not called, so the usual effects of a double click, such as expanding a branch
// or activating an entry, do not happen; only the signal goes out.
void TreeWidgetTranslatorObject::mouseDoubleClickEvent(QMouseEvent *event)
{
    Q_UNUSED(event)
    qCDebug(lcTranslator) << "TreeWidgetTranslatorObject::mouseDoubleClickEvent";
    Q_EMIT treeWidgetDoubleClicked();
}

// Fires for every key, not just the arrows. currentItem() is null when no entry is current, so a
// receiver must accept a null item.
void TreeWidgetTranslatorObject::keyReleaseEvent(QKeyEvent *event)
{
    Q_UNUSED(event)
    Q_EMIT itemReleased(currentItem());
}

ChildWindowTranslatorObject *ChildWindowTranslatorObject::create(Project *pProject, ConfigItem *pConfigItem,
                                                                 QString strKey)
{
    return new ChildWindowTranslatorObject(pProject, pConfigItem, strKey);
}

// m_pItem is null when the config item is of another class, which is why the methods below test it
// before use.
ChildWindowTranslatorObject::ChildWindowTranslatorObject(Project *pProject, ConfigItem *pConfigItem, QString strKey)
    : ChildWindowScript(pProject, pConfigItem, strKey, Qt::QueuedConnection, ScriptWindowHost::Route::ItemLines)
    , m_pItem(qobject_cast<ConfigItemTranslatorObject *>(pConfigItem))
{
    // Without an item the inbox is never held.
    m_inbox.setHold([this]() { return m_pItem && m_pItem->holdsInput(); });
    createToolBar();
    // There is no tree yet, so this call skips the column widths; createUi() reads the settings
    // again once the tree exists.
    readSettings();
    if (m_pSubWindow)
        connect(m_pSubWindow, &QMdiSubWindow::windowStateChanged, this, &ChildWindow::windowStateChanged);
    createUi(false, false);
    // Runs the base class handler once by hand, as if the window had just become active.
    ChildWindow::windowStateChanged(Qt::WindowNoState, Qt::WindowActive);
}

// The item takes the batches if there is one; otherwise the base class handles them.
void ChildWindowTranslatorObject::handleInbox(ScriptInbox::Kind eKind, const MessageBatch &vMessages)
{
    if (m_pItem)
        m_pItem->handleInbox(eKind, vMessages);
    else
        ChildWindowScript::handleInbox(eKind, vMessages);
}

// The tree may be a child of the sub window instead of this window, so it is deleted here
// explicitly. Deleting a widget also takes it off its parent's child list, so the parent does not
// delete it again.
ChildWindowTranslatorObject::~ChildWindowTranslatorObject()
{
    delete m_pTree;
    m_pTree = nullptr;
}

void ChildWindowTranslatorObject::createUi(bool bStartDebugger, bool bStartScript)
{
    qCDebug(lcTranslator).noquote() << QStringLiteral("ChildWindowTranslatorObject::createUi: bStartDebugger=%1, bStartScript=%2")
                              .arg(QLatin1String(boolText(bStartDebugger)), QLatin1String(boolText(bStartScript)));
    // A restart replaces the tree. The insert position goes back by one with the old tree, before
    // insertWidget() places the new one.
    if (m_pTree) {
        delete m_pTree;
        m_pTree = nullptr;
        --m_iInsertPosition;
    }
    m_pTree = new TreeWidgetTranslatorObject(m_pSubWindow ? static_cast<QWidget *>(m_pSubWindow) : this);
    m_pTree->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Function"), QStringLiteral("Result")});
    insertWidget(m_pTree);
    connect(m_pTree, &QTreeWidget::itemActivated, this, &ChildWindowTranslatorObject::itemClicked);
    connect(m_pTree, &QTreeWidget::itemClicked, this, &ChildWindowTranslatorObject::itemClicked);
    connect(m_pTree, &TreeWidgetTranslatorObject::treeWidgetDoubleClicked, this,
            &ChildWindowTranslatorObject::treeWidgetDoubleClicked);
    connect(m_pTree, &TreeWidgetTranslatorObject::itemReleased, this, &ChildWindowTranslatorObject::itemReleased);
    // Must follow the creation of the tree, since the widths are applied to its columns.
    readSettings();
    // The new tree shows what the translator holds already (a catalog loaded before).
    rebuildTree();
    // Comes last, so the script starts with the tree already in place and filled.
    if (bStartScript && m_pItem && !m_pItem->scriptFileName().isEmpty())
        m_host.start(m_pItem->getTranslator(), QStringLiteral("tr"), false); // the item names a missing one
    qCDebug(lcTranslator) << "ChildWindowTranslatorObject::createUi: finished successful";
}

// Empties the view only; the translator keeps its content, and the next rebuildTree() shows it
// again.
void ChildWindowTranslatorObject::clearTree()
{
    if (m_pTree)
        m_pTree->clear();
}

// Merges bursts of requests: the first one sets the flag and queues a rebuild, and later ones
// return until it has run. A hundred calls in one pass of the event loop cost one rebuild.
void ChildWindowTranslatorObject::scheduleTreeRebuild()
{
    if (m_bRebuildPending)
        return;
    m_bRebuildPending = true;
    QMetaObject::invokeMethod(this, &ChildWindowTranslatorObject::rebuildTree, Qt::QueuedConnection);
}

void ChildWindowTranslatorObject::rebuildTree()
{
    // Cleared before the early return; a flag left set there would block all later scheduled
    // rebuilds.
    m_bRebuildPending = false;
    if (!m_pTree || !m_pItem)
        return;
    m_pTree->clear();
    Translator *pTranslator = m_pItem->getTranslator();
    for (TranslatorProtocol *pProtocol : pTranslator->getProtocols()) {
        auto *pProtocolEntry = new QTreeWidgetItem(m_pTree, {pProtocol->getName()});
        QList<TranslatorMessage *> lMessages = pProtocol->getMessages();
        // Sorts the local list, not the protocol's own. The ids are compared as text, so "10"
        // comes before "9", and messages with equal ids keep their order.
        std::stable_sort(lMessages.begin(), lMessages.end(), [](TranslatorMessage *p1, TranslatorMessage *p2) {
            return p1->getMessageId() < p2->getMessageId();
        });
        for (TranslatorMessage *pMessage : std::as_const(lMessages)) {
            auto *pMessageEntry = new QTreeWidgetItem(pProtocolEntry, {pMessage->getName(), pMessage->getMessageId()});
            appendSignalEntries(pMessageEntry, pMessage->getSignals(), 0);
        }
    }
    // CAN databases and MOST catalogs file their messages by number only.
    const QHash<quint64, TranslatorMessage *> &hIds = pTranslator->getNumericIdTable();
    if (!hIds.isEmpty()) {
        const QString strName = pTranslator->getMode() == Translator::MODE_CAN ? QStringLiteral("CAN")
                                                                                : QStringLiteral("MOST");
        auto *pCatalogEntry = new QTreeWidgetItem(m_pTree, {strName});
        // The hash has no defined order, so the keys are sorted by number to keep the tree the
        // same from one rebuild to the next.
        QList<quint64> lIds = hIds.keys();
        std::sort(lIds.begin(), lIds.end());
        for (quint64 uId : std::as_const(lIds)) {
            TranslatorMessage *pMessage = hIds.value(uId);
            // The id is shown in hexadecimal without a prefix: 291 appears as 123.
            auto *pMessageEntry = new QTreeWidgetItem(
                pCatalogEntry, {pMessage->getName(), QStringLiteral("%1").arg(uId, 0, 16)});
            appendSignalEntries(pMessageEntry, pMessage->getSignals(), 0);
        }
    }
}

// Adds one entry per signal and descends into structs and arrays; other signals become leaves.
void ChildWindowTranslatorObject::appendSignalEntries(QTreeWidgetItem *pParent,
                                                      const QList<TranslatorSignal *> &lSignals, int iDepth)
{
    // The messages' own signals are depth 0, so entries appear for depths 0 to 32, which makes 33
    // levels. The limit also ends the recursion if containers refer to each other in a circle.
    if (iDepth > kMaxDepth)
        return;
    for (TranslatorSignal *pSignal : lSignals) {
        if (!pSignal)
            continue;
        auto *pEntry = new QTreeWidgetItem(pParent, {pSignal->getName()});
        if (auto *pStruct = qobject_cast<TranslatorSignalUserStruct *>(pSignal))
            appendSignalEntries(pEntry, pStruct->getSignals(), iDepth + 1);
        else if (auto *pArray = qobject_cast<TranslatorSignalUserArray *>(pSignal))
            appendSignalEntries(pEntry, pArray->getSignals(), iDepth + 1);
    }
}

// Called before the tree exists as well as after each new one, so only the column part depends on
// m_pTree.
void ChildWindowTranslatorObject::readSettings()
{
    qCDebug(lcTranslator).noquote() << "ChildWindowTranslatorObject::readSettings: m_strSettingsFile=" + m_strSettingsFile +
                              ", m_strSettingsKey=" + m_strSettingsKey;
    ChildWindow::readSettings();
    if (m_pTree) {
        Settings settings(m_strSettingsFile, QSettings::IniFormat);
        settings.beginGroup(m_strSettingsKey);
        for (int i = 0; i < 3; ++i) {
            const QString strKey = QStringLiteral("Column%1Width").arg(i);
            // Without a stored width the names show whole; the last column
            // takes the rest of the tree.
            if (settings.contains(strKey))
                ColumnFit::setWidth(m_pTree, i, settings.value(strKey).toInt());
            else if (i < 2)
                ColumnFit::fit(m_pTree, i);
        }
        settings.endGroup();
    }
    // Outside the tree check, so the script host gets its settings on the first call too.
    m_host.readSettings(m_strSettingsFile, m_strSettingsKey, m_dirProject.path());
}

// Stores the widths under the keys readSettings() looks for. Once they are saved, all three
// columns have a stored width and the fitting to the names no longer applies.
void ChildWindowTranslatorObject::writeSettings()
{
    ChildWindow::writeSettings(QString());
    if (!m_pTree || m_strSettingsFile.isEmpty())
        return;
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(m_strSettingsKey);
    settings.setValue(QStringLiteral("Column0Width"), m_pTree->columnWidth(0));
    settings.setValue(QStringLiteral("Column1Width"), m_pTree->columnWidth(1));
    settings.setValue(QStringLiteral("Column2Width"), m_pTree->columnWidth(2));
    settings.endGroup();
}

void ChildWindowTranslatorObject::connectSignalToDevice() {}

void ChildWindowTranslatorObject::disconnectSignalToDevice() {}

// Only records the state; no signal is connected here.
void ChildWindowTranslatorObject::connectSignalFromDevice()
{
    m_bConnected = true;
}

void ChildWindowTranslatorObject::disconnectSignalFromDevice()
{
    m_bConnected = false;
}

// Clears the old status message, then rebuilds the tree and starts the script through createUi().
void ChildWindowTranslatorObject::startDevice()
{
    if (m_pStatusBar)
        m_pStatusBar->clearMessage();
    createUi(true, true);
}

void ChildWindowTranslatorObject::showToolBar(bool bShow)
{
    showToolBarBuilt(bShow);
}

// Does nothing if a tool bar exists already, or if the main window or config item it needs is
// absent.
void ChildWindowTranslatorObject::createToolBar()
{
    if (m_pToolBar || !m_pMainWindow || !m_pConfigItem)
        return;
    m_pToolBar = createItemToolBar(m_pConfigItem, QStringLiteral("TranslatorObject"));
    m_pToolBar->addSeparator();
}

void ChildWindowTranslatorObject::itemClicked(QTreeWidgetItem *pItem, int iColumn)
{
    Q_UNUSED(pItem)
    Q_UNUSED(iColumn)
}

void ChildWindowTranslatorObject::treeWidgetDoubleClicked()
{
    qCDebug(lcTranslator) << "ChildWindowTranslatorObject::treeWidgetDoubleClicked";
}

void ChildWindowTranslatorObject::itemReleased(QTreeWidgetItem *pItem)
{
    Q_UNUSED(pItem)
}

// Passes the call on unchanged to the script host, which runs the window's script.
void ChildWindowTranslatorObject::callCallback(QString strCaller, QString strCallback, QJSValueList args,
                                               QStringList argNames, bool bTrace)
{
    m_host.callCallback(strCaller, strCallback, args, argNames, bTrace);
}
