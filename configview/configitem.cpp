/*
 * Implements the picture items of a configuration scene: each shows a settings group as an icon
 * with a title and passes commands, messages and responses along arrows to other items.
 * readSettings fills the target entries by key, restoreTargets turns them into item pointers and
 * lines, and connectTargets makes the signal connections. Traffic then runs from the send methods,
 * guarded by m_roadStop, through the take methods into the receive methods of the neighbours. The
 * device methods tie an item to its worker object by method names. Items hold plain pointers to
 * one another, so the destructor clears both sides.
 */
#include "configview/configitem.h"
#include "configview/configviewlog.h"

#include "configview/callbacktarget.h"
#include "configview/childwindow.h"
#include "configview/childwindowconfigviewer.h"
#include "configview/configitemfactory.h"
#include "configview/configline.h"
#include "configview/configscene.h"
#include "configview/configuredialog.h"
#include "configview/itemidentity.h"
#include "configview/itemkeys.h"
#include "configview/project.h"
#include "configview/windowtitle.h"
#include "core/routingroad.h"
#include "core/settings.h"
#include "devices/threadobjecthandle.h"

#include <QApplication>
#include <QDebug>
#include <QFileInfo>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSimpleTextItem>
#include <QHash>
#include <QJSEngine>
#include <QMainWindow>
#include <QMetaMethod>
#include <QPainter>
#include <QPalette>
#include <QSet>
#include <QToolBar>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Where the title stands beside the picture until it is moved.
const QPointF kTitlePosition(64.0, 1.0);

const QRegularExpression &inactiveSuffix()
{
    // Built once on first use. It finds the mark that writeSettings appends to the key of a
    // switched-off target: "Motor.inactive" matches, and removing the match leaves "Motor".
    static const QRegularExpression re(QStringLiteral(".inactive$"));
    return re;
}

bool isWorkerFrontingKind(ConfigItem::ItemType e)
{
    const ConfigItemKind *pKind = ConfigItemFactory::kind(e);
    return pKind && pKind->bFrontsWorker;
}

} // namespace

// The settings key serves as the title until readSettings or setTitle gives another one. Nothing
// is read from the file here; the constructor just notes where the item's group is.
ConfigItem::ConfigItem(ConfigScene *pScene, QList<ConfigItem *> *pItems, QString strSettingsFile,
                       QString strSettingsKey)
    : QWidget(nullptr)
    , QGraphicsPixmapItem(nullptr)
    , m_pScene(pScene)
    , m_pConfigItems(pItems)
    , m_strSettingsFile(strSettingsFile)
    , m_strSettingsKey(strSettingsKey)
    , m_strTitle(strSettingsKey)
    , m_dirProject(QFileInfo(strSettingsFile).absolutePath())
{
    // The item has no QObject parent, and the script engine may collect a parentless object once
    // scripts drop it. Marking it as owned by C++ keeps its lifetime with the program.
    QJSEngine::setObjectOwnership(this, QJSEngine::CppOwnership);
    setFlag(QGraphicsItem::ItemIsFocusable, true);
    setFlag(QGraphicsItem::ItemIsSelectable, true);
    setFlag(QGraphicsItem::ItemIsMovable, true);
    qCDebug(lcShell).noquote() << QStringLiteral("ConfigItem::ConfigItem: m_strSettingsFile=") + m_strSettingsFile
            + QStringLiteral(" m_strSettingsKey=") + m_strSettingsKey;

    // The title is a child of the picture item, so it moves, scales and fades with the icon and is
    // deleted with it. Its own flags let the user select and move it apart from the icon.
    m_pTitleItem = new QGraphicsSimpleTextItem(this);
    m_pTitleItem->setPos(kTitlePosition);
    m_pTitleItem->setBrush(QBrush(QApplication::palette().color(QPalette::WindowText)));
    m_pTitleItem->setText(shownName(m_strTitle));
    m_pTitleItem->setFlag(QGraphicsItem::ItemIsFocusable, true);
    m_pTitleItem->setFlag(QGraphicsItem::ItemIsSelectable, true);
    m_pTitleItem->setFlag(QGraphicsItem::ItemIsMovable, true);

    // Without a scene the item gets no project from here, so the title and sending code tests
    // m_pProject before using it.
    if (m_pScene)
        m_pProject = m_pScene->getProject();
}

// Neighbours, lines, global marks and the viewer hold plain pointers to this item. Each of them is
// cleared here, or the next click, paste or message would follow a dead pointer.
ConfigItem::~ConfigItem()
{
    delete m_pPixmap;
    m_pPixmap = nullptr;
    if (!m_lTargets.isEmpty())
        removeAllTargets();
    if (!m_lSources.isEmpty())
        removeAllSources();
    deleteLinesOut();
    deleteLinesIn();
    if (g_pLastClickedItem == this)
        g_pLastClickedItem = nullptr;
    if (g_pCopiedConfigItem == this)
        g_pCopiedConfigItem = nullptr;
    if (m_pScene && m_pScene->m_pViewer) {
        ChildWindowConfigViewer *pViewer = m_pScene->m_pViewer;
        if (pViewer->m_pSingleConnectSender == this)
            pViewer->m_pSingleConnectSender = nullptr;
        if (pViewer->m_pSingleConnectReceiver == this)
            pViewer->m_pSingleConnectReceiver = nullptr;
    }
}

// ---------------------------------------------------------------- factory

ConfigItem *ConfigItem::create(ConfigScene *pScene, QList<ConfigItem *> *pItems, QString strSettingsFile,
                               QString strSettingsKey, QString strItemType)
{
    qCDebug(lcShell).noquote() << QStringLiteral("ConfigItem::create: strTmp = ") + strItemType;
    // An unknown type, or a kind registered without a creator, gives a null pointer, so callers
    // must test the result. The same holds when the creator itself returns none.
    const ConfigItemKind *pKind = ConfigItemFactory::kind(strItemType);
    if (!pKind || !pKind->creator)
        return nullptr;
    ConfigItem *pItem = pKind->creator(pScene, pItems, strSettingsFile, strSettingsKey);
    if (!pItem)
        return nullptr;
    pItem->m_strItemType = strItemType;
    // The constructor put the key on the title item alone. Setting the title again also hands it
    // to the child window, or to the project for later when there is no window.
    pItem->setTitle(pItem->m_strTitle);
    return pItem;
}

ConfigItem *ConfigItem::createFromSettings(ConfigScene *pScene, QList<ConfigItem *> *pItems,
                                           QString strSettingsFile, QString strSettingsKey)
{
    // The type has to be known before an object of the right class can be made, so it is read
    // ahead of the item. The inner block closes this reader before create runs. A missing type
    // stays an empty string and goes through the same lookup in create.
    QString strItemType;
    {
        Settings settings(strSettingsFile, QSettings::IniFormat);
        settings.beginGroup(strSettingsKey);
        strItemType = settings.value(ItemKeys::ItemType).toString();
        settings.endGroup();
    }
    return create(pScene, pItems, strSettingsFile, strSettingsKey, strItemType);
}

QPixmap ConfigItem::makeIconPixmap(QString strBase, QString strOverlay)
{
    QPixmap pixmap(64, 64);
    // A new pixmap has undefined contents, so it is cleared before painting; parts that neither
    // picture covers stay transparent.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // A base larger than the icon is fitted into it, or only its corner would show.
    QPixmap base(strBase);
    // The aspect ratio is kept: a base of 128 by 96 becomes 64 by 48 and is drawn from the upper
    // left corner. A file that cannot be loaded has the size 0 by 0, skips the scaling and draws
    // nothing.
    if (base.width() > 64 || base.height() > 64)
        base = base.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    painter.drawPixmap(0, 0, base);
    const QPixmap overlay(strOverlay);
    // The overlay fills the square from (16, 16) to (64, 64), the lower right of the icon, so 16
    // units of the base stay visible at the left and at the top. A missing overlay leaves the base
    // alone.
    if (!overlay.isNull())
        painter.drawPixmap(16, 16, overlay.scaled(48, 48, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    return pixmap;
}

// ------------------------------------------------------- virtual operations

void ConfigItem::setItemScale(double dScale)
{
    m_dItemScale = dScale;
    QGraphicsPixmapItem::setScale(dScale);
    if (m_pTitleItem && dScale != 0.0)
        m_pTitleItem->setScale(m_pTitleItem->scale() / dScale);
}

void ConfigItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget)
{
    QGraphicsPixmapItem::paint(painter, option, widget);
    if (m_strDeviceError.isEmpty())
        return;
    // A failed device: a red frame with a cross in its corner.
    painter->save();
    // The error is painted over the finished picture instead of into the pixmap, so it goes away
    // with the next repaint after the reason is cleared.
    QPen pen(Qt::red);
    pen.setWidthF(2.0);
    // A cosmetic pen keeps its width of 2 on the screen whatever the scale of the item or the zoom
    // of the view, so the frame does not fade away in a small picture.
    pen.setCosmetic(true);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    const QRectF rect = QGraphicsPixmapItem::boundingRect().adjusted(1, 1, -1, -1);
    painter->drawRect(rect);
    const QRectF corner(rect.right() - 12, rect.top() + 2, 10, 10);
    painter->drawLine(corner.topLeft(), corner.bottomRight());
    painter->drawLine(corner.topRight(), corner.bottomLeft());
    painter->restore();
}

void ConfigItem::setDeviceError(QString strReason)
{
    // An empty reason means no error: the same code then restores the title colour and clears the
    // tool tip. An unchanged reason returns early and costs neither a log line nor a repaint.
    if (strReason == m_strDeviceError)
        return;
    m_strDeviceError = strReason;
    const bool bFailed = !strReason.isEmpty();
    if (bFailed)
        qCDebug(lcShell).noquote() << QStringLiteral("ConfigItem::setDeviceError: ") + m_strTitle + QStringLiteral(": ")
                + strReason;
    QGraphicsPixmapItem::setToolTip(bFailed ? QStringLiteral("Opening of device failed: ") + strReason : QString());
    if (m_pTitleItem)
        m_pTitleItem->setBrush(bFailed ? QBrush(Qt::red) : QBrush(QApplication::palette().color(QPalette::WindowText)));
    QGraphicsPixmapItem::update();
}

void ConfigItem::setFileName(QString strFileName)
{
    // File and directory have to change together, because setPixmap resolves relative picture
    // names against m_dirProject and uses it in the key of its cache.
    m_strSettingsFile = strFileName;
    m_dirProject = QDir(QFileInfo(strFileName).absolutePath());
}

void ConfigItem::applyOpacity()
{
    // Opacity passes down to child items, so the title of an inactive item fades to a quarter
    // along with its picture.
    QGraphicsPixmapItem::setOpacity(m_bActive ? 1.0 : 0.25);
}

// Reads two groups of the file: the item's own, named by the settings key, and the object group,
// whose name stands in the first one. Target entries already in memory are kept with their flags,
// so a second read adds entries but takes none away.
void ConfigItem::readSettings()
{
    QString strPicture;
    {
        Settings settings(m_strSettingsFile, QSettings::IniFormat);
        settings.beginGroup(m_strSettingsKey);
        const ItemIdentity identity = ItemIdentity::read(settings, m_strSettingsKey);
        const QString strTitle = identity.strTitle;
        // The name is needed before the rest, since it is the name of the object group from which
        // the active flag and the device name may come.
        m_strItemName = identity.strItemName;
        if (m_strItemName.isEmpty() && settings.contains(ItemKeys::ItemName)) {
            // The item takes a new name when it writes its settings: filled in,
            // saved with the next save.
            const QString strWritten = writtenText(settings, ItemKeys::ItemName);
            reportSettingsProblem(settings.fileName(),
                                  QStringLiteral("%1/%2: %3, a new name is given with the next save")
                                      .arg(m_strSettingsKey, ItemKeys::ItemName,
                                           strWritten.isEmpty()
                                               ? QStringLiteral("an empty item name")
                                               : QStringLiteral("invalid value %1 (allowed a text)").arg(strWritten)));
            fillInOver(settings, ItemKeys::ItemName);
        }
        // A group written by hand may give the flag only in the object group,
        // where the workers read it: the item follows it rather than
        // overwriting it with its own default.
        const bool bOwnFlag = settings.contains(QStringLiteral("Active"));
        bool bActive = true;
        if (!bOwnFlag && !m_strItemName.isEmpty()) {
            // Groups nest: without ending the item's group first, the object group would be looked
            // up inside it. The item's group is opened again afterwards because the reads below
            // expect it.
            settings.endGroup();
            settings.beginGroup(m_strItemName);
            bActive = readBool(settings, QStringLiteral("Active"), true);
            settings.endGroup();
            settings.beginGroup(m_strSettingsKey);
        }
        // The value found so far is the fallback, which gives the order of precedence: the item's
        // own flag, then the flag of the object group, then true.
        m_bActive = readBool(settings, QStringLiteral("Active"), bActive);
        applyOpacity();

        // An empty value comes back as a list with one empty text. If it stayed, lOnce would be
        // shorter than the list and a plain empty entry would be treated as a faulty one below.
        QStringList lTargetItems = settings.value(ItemKeys::TargetItem).toStringList();
        // "TargetItem=" names none.
        if (lTargetItems == QStringList{QString()})
            lTargetItems.clear();
        // What the item writes back of the list: each target once, as first given.
        QStringList lOnce;
        QSet<QString> setKeys;
        // For "A, B.inactive, A" the loop keeps the keys A and B, sets B inactive, and fills lOnce
        // with "A" and "B.inactive". Two elements against three then show that the list was not
        // used as written. With "A.inactive, A" the first one counts, so A stays inactive.
        for (const QString &strElement : lTargetItems) {
            TargetEntry entry;
            entry.m_strKey = strElement;
            if (inactiveSuffix().match(strElement).hasMatch()) {
                entry.m_bActive = false;
                entry.m_strKey.remove(inactiveSuffix());
            }
            // The test comes after the suffix is removed, so "A" and "A.inactive" count as the
            // same target, and an element that is nothing but the suffix is dropped as nameless.
            if (entry.m_strKey.isEmpty() || setKeys.contains(entry.m_strKey))
                continue;
            setKeys.insert(entry.m_strKey);
            lOnce.append(strElement);
            const bool bKnown = std::any_of(m_lTargetEntries.cbegin(), m_lTargetEntries.cend(),
                                            [&](const TargetEntry &e) { return e.m_strKey == entry.m_strKey; });
            if (bKnown)
                continue;
            m_lTargetEntries.append(entry);
            qCDebug(lcShell).noquote() << QStringLiteral("ConfigItem::readSettings: m_strSettingsKey=") + m_strSettingsKey
                    + QStringLiteral(", ConnectTo=") + entry.m_strKey;
        }
        if (lOnce.size() < lTargetItems.size())
            keepNotUsedAsWritten(settings, ItemKeys::TargetItem,
                                 QStringLiteral("a target given twice or without a name in"), lOnce);

        // A missing position leaves the item where it is. The title position is relative to the
        // picture, as the title is its child.
        if (settings.contains(ItemKeys::Position))
            QGraphicsPixmapItem::setPos(readPoint(settings, ItemKeys::Position, QPointF()));
        if (settings.contains(ItemKeys::TitlePosition) && m_pTitleItem)
            m_pTitleItem->setPos(readPoint(settings, ItemKeys::TitlePosition, kTitlePosition));
        strPicture = settings.value(QStringLiteral("Picture")).toString();
        settings.endGroup();

        // The object group's flag follows the item's (writeSettings): a value
        // there that is none stays while the item writes its own.
        if (bOwnFlag && !m_strItemName.isEmpty()) {
            settings.beginGroup(m_strItemName);
            readBool(settings, QStringLiteral("Active"), m_bActive);
            settings.endGroup();
        }

        if (!m_strItemName.isEmpty()) {
            settings.beginGroup(m_strItemName);
            m_strDeviceName = settings.value(QStringLiteral("DeviceName"), QString()).toString();
            settings.endGroup();
        }
        // An empty title in the file gives way to m_strTitleInPlace when that has a text.
        // Otherwise the title as read is taken, even if empty.
        setTitle(strTitle.isEmpty() && !m_strTitleInPlace.isEmpty() ? m_strTitleInPlace : strTitle);
    }
    // The picture is loaded after the settings object is gone. No entry in the file leaves the
    // present picture in place.
    if (!strPicture.isEmpty())
        setPixmap(strPicture);
}

// Removes both groups of the item. The object's name is taken from the file when it stands there,
// and this must happen before the item's group is removed, since the name is stored in that group.
void ConfigItem::removeSettings()
{
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(m_strSettingsKey);
    if (settings.contains(ItemKeys::ItemName))
        m_strItemName = settings.value(ItemKeys::ItemName).toString();
    settings.endGroup();
    settings.remove(m_strSettingsKey);
    // Removing an empty key at the top level of a settings file clears all of it, so an item
    // without an object name must not get that far.
    if (!m_strItemName.isEmpty())
        settings.remove(m_strItemName);
}

void ConfigItem::writeSettings()
{
    // Without a file or a key there is no group to write to, so the item stays in memory as it is.
    if (m_strSettingsFile.isEmpty() || m_strSettingsKey.isEmpty()) {
        qCDebug(lcShell) << "ConfigItem::writeSettings: m_strSettingsKey.isEmpty() || m_strItemName.isEmpty() || "
                    "(m_eItemType == IT_INVALID)";
        return;
    }
    SharedSettings shared(m_strSettingsFile);
    Settings &settings = *shared;
    settings.beginGroup(m_strSettingsKey);
    settings.setValue(ItemKeys::Title, m_strTitle);
    settings.setValue(ItemKeys::Position, QGraphicsPixmapItem::pos());
    if (m_pTitleItem)
        settings.setValue(ItemKeys::TitlePosition, m_pTitleItem->pos());
    // The default picture of a kind is not stored. An item that has it keeps no entry, and an
    // older entry is removed when the user goes back to the default.
    if (!m_strPicture.isEmpty() && m_strPicture != m_strDefaultPicture)
        settings.setValue(QStringLiteral("Picture"), m_strPicture);
    else
        settings.remove(QStringLiteral("Picture"));
    settings.setValue(QStringLiteral("Active"), m_bActive);
    applyOpacity();

    // The reverse of the parsing in readSettings: an active target is written as its bare key and
    // a switched-off one with the suffix. Entries for which no item was found are written as well,
    // so they survive a load and save.
    QStringList lTargetItems;
    for (const TargetEntry &entry : std::as_const(m_lTargetEntries))
        lTargetItems.append(entry.m_bActive ? entry.m_strKey : entry.m_strKey + QStringLiteral(".inactive"));
    settings.setValue(ItemKeys::TargetItem, lTargetItems);

    // An item without an object name gets one here, at its first save, built from the name base of
    // its kind. With no such kind the title takes its place. The name has to be settled before the
    // object group below is opened.
    if (const ConfigItemKind *pKind = ConfigItemFactory::kind(m_eItemType)) {
        settings.setValue(ItemKeys::ItemType, pKind->strItemType);
        if (m_strItemName.isEmpty())
            m_strItemName = getNextUnusedGroup(m_strSettingsFile, pKind->strNameBase);
    }
    if (m_strItemName.isEmpty())
        m_strItemName = m_strTitle;
    if (!m_strItemName.isEmpty())
        settings.setValue(ItemKeys::ItemName, m_strItemName);
    settings.endGroup();

    if (!m_strItemName.isEmpty()) {
        settings.beginGroup(m_strItemName);
        settings.setValue(QStringLiteral("Active"), m_bActive);
        settings.endGroup();
    }
}

// Empty at this level, as are the three methods that follow: a plain item has nothing to start or
// stop.
void ConfigItem::startDevice()
{
}

void ConfigItem::stopDevice()
{
}

void ConfigItem::startSimulation()
{
}

void ConfigItem::stopSimulation()
{
}

void ConfigItem::openContextMenu(QMenu *)
{
    qCDebug(lcShell) << "ConfigItem::openContextMenu";
}

void ConfigItem::showToolBar(bool bShow)
{
    // toolBar() is asked for showing alone, so hiding an item that has no bar yet does not bring
    // one into being.
    if (bShow)
        toolBar();
    if (m_pToolBar) {
        // Into the main window when first shown, not at construction: every
        // tool bar added there makes the next addition slower, and a project
        // has thousands of items.
        QMainWindow *pMainWindow = m_pProject ? m_pProject->getMainWindow() : nullptr;
        if (bShow && pMainWindow && m_pToolBar->parentWidget() != pMainWindow)
            pMainWindow->addToolBar(m_pToolBar);
        m_pToolBar->setVisible(bShow);
    }
    // Hidden in both cases, also while the item's own bar is shown, so the bars of the item and of
    // its window do not stand side by side.
    if (m_pChildWindow)
        m_pChildWindow->showToolBar(false);
}

void ConfigItem::mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event)
{
    QGraphicsPixmapItem::mouseDoubleClickEvent(event);
}

void ConfigItem::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    updateLinesIn();
    updateLinesOut();
    QGraphicsPixmapItem::mouseMoveEvent(event);
    if (QGraphicsScene *pScene = QGraphicsPixmapItem::scene())
        pScene->update();
}

void ConfigItem::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    if (QGraphicsScene *pScene = QGraphicsPixmapItem::scene())
        pScene->update();
    QGraphicsPixmapItem::mouseReleaseEvent(event);

    // The previous item hides its bar before this one shows its own. When the same item is clicked
    // again, the bar is hidden and then shown, so the order matters here too.
    if (g_pLastClickedItem)
        g_pLastClickedItem->showToolBar(false);
    g_pLastClickedItem = this;
    g_pLastClickedLine = nullptr;
    showToolBar(true);

    ChildWindowConfigViewer *pViewer = m_pScene ? m_pScene->m_pViewer : nullptr;
    if (!pViewer)
        return;
    // The menu opens after g_pLastClickedItem has been set, so whatever is run from it already
    // finds this item as the one last clicked.
    if (event->button() == Qt::RightButton)
        pViewer->openContextMenu(event->lastScreenPos());
    if (event->button() == Qt::LeftButton && pViewer->m_pSingleConnectSender) {
        pViewer->singleConnectSender(this);
        pViewer->writeSettings();
    }
    if (event->button() == Qt::LeftButton && pViewer->m_pSingleConnectReceiver) {
        pViewer->singleConnectReceiver(this);
        pViewer->writeSettings();
    }
}

// ------------------------------------------------- identity, picture, state

void ConfigItem::setTitle(QString strTitle)
{
    // The title is more than a label: senders match the target name of a message against it, so a
    // new title changes which messages reach this item.
    m_strTitle = strTitle;
    if (m_pTitleItem)
        m_pTitleItem->setText(shownName(strTitle));
    // Without a window the project keeps the title for the item until it is needed; with one, the
    // window takes it at once.
    if (m_pChildWindow)
        m_pChildWindow->setTitle(strTitle);
    else if (m_pProject)
        m_pProject->setDeferredTitle(this, strTitle);
    if (m_pConfigureDialog)
        m_pConfigureDialog->setTitle(strTitle);
}

void ConfigItem::setActive(bool bActive)
{
    // Sending stops at once, as the send methods test the flag. Connections to and from neighbours
    // stay as they were made; they follow the flag when connectTargets runs again. writeSettings
    // also applies the opacity.
    m_bActive = bActive;
    writeSettings();
}

void ConfigItem::setPixmap(QString strFile)
{
    qCDebug(lcShell).noquote() << QStringLiteral("ConfigItem::setPixmap: ") + strFile;
    delete m_pPixmap;
    // Cleared first and set again at the very end, so m_strPicture names a file just when that
    // picture was really loaded.
    m_strPicture.clear();
    // Thousands of items show a handful of pictures: each file is read and
    // scaled once (GUI thread only).
    static QHash<QString, QPixmap> s_hashPictures;
    // The directory is part of the key, since the same relative name can mean different files in
    // two projects. The line break keeps directory and name apart.
    const QString strCacheKey = m_dirProject.absolutePath() + QLatin1Char('\n') + strFile;
    const auto itCached = s_hashPictures.constFind(strCacheKey);
    if (itCached != s_hashPictures.cend()) {
        m_pPixmap = new QPixmap(*itCached);
    } else {
        // The name is tried as it stands first, which serves absolute and resource paths, and then
        // relative to the project directory. A failure is not put into the cache, so a later call
        // looks for the file again.
        m_pPixmap = new QPixmap(strFile);
        if (m_pPixmap->isNull())
            m_pPixmap->load(m_dirProject.absolutePath() + QLatin1Char('/') + strFile);
        if (m_pPixmap->isNull()) {
            qCDebug(lcShell) << "ConfigItem::setPixmap: m_pPixmap is null pixmap";
            return;
        }
        // Height alone decides: 64 by 96 becomes 32 by 48, while 200 by 40 stays as it is. The
        // scaled copy goes into the cache, so later items skip this step.
        if (m_pPixmap->height() > 48) {
            const QPixmap scaled = m_pPixmap->scaled(48, 48, Qt::KeepAspectRatio, Qt::FastTransformation);
            if (!scaled.isNull())
                *m_pPixmap = scaled;
        }
        s_hashPictures.insert(strCacheKey, *m_pPixmap);
    }
    QGraphicsPixmapItem::setPixmap(*m_pPixmap);
    m_strPicture = strFile;
}

// -------------------------------------------------------------- relations

static TargetEntry *findEntry(QList<TargetEntry> &lEntries, const QString &strKey)
{
    // Gives a pointer into the list so that callers can change the flag in place. It holds until
    // the list is next changed; null means that there is no such key.
    for (TargetEntry &entry : lEntries) {
        if (entry.m_strKey == strKey)
            return &entry;
    }
    return nullptr;
}

void ConfigItem::addTarget(ConfigItem *pTarget)
{
    if (!pTarget)
        return;
    // Records one side of the relation; the caller has to call addSource on the target for the
    // other. An existing entry is left alone, so a target stored as inactive stays inactive when
    // restoreTargets adds its item.
    if (!m_lTargets.contains(pTarget))
        m_lTargets.append(pTarget);
    if (!findEntry(m_lTargetEntries, pTarget->m_strSettingsKey))
        m_lTargetEntries.append(TargetEntry{pTarget->m_strSettingsKey, true});
}

void ConfigItem::addSource(ConfigItem *pSource)
{
    if (pSource && !m_lSources.contains(pSource))
        m_lSources.append(pSource);
}

void ConfigItem::removeTarget(ConfigItem *pTarget)
{
    if (!pTarget)
        return;
    // Walks backwards so that removing an entry does not shift those still to be looked at. With
    // the entry gone, the next save no longer names the target. The target's own list of sources
    // is not touched.
    for (int i = m_lTargetEntries.size() - 1; i >= 0; --i) {
        if (m_lTargetEntries.at(i).m_strKey == pTarget->m_strSettingsKey)
            m_lTargetEntries.removeAt(i);
    }
    m_lTargets.removeAll(pTarget);
}

void ConfigItem::removeSource(ConfigItem *pSource)
{
    m_lSources.removeAll(pSource);
}

void ConfigItem::removeAllTargets()
{
    // The targets forget this item first, then both lists are emptied. That includes entries for
    // which no item was ever found, so the next save writes no targets.
    const QList<ConfigItem *> lTargets = m_lTargets;
    for (ConfigItem *pTarget : lTargets)
        pTarget->removeSource(this);
    m_lTargets.clear();
    m_lTargetEntries.clear();
}

void ConfigItem::removeAllSources()
{
    // Goes through removeTarget, so each source also loses its entry for this key and does not
    // save an arrow to an item that is gone.
    const QList<ConfigItem *> lSources = m_lSources;
    for (ConfigItem *pSource : lSources)
        pSource->removeTarget(this);
    m_lSources.clear();
}

void ConfigItem::removeFromSource(ConfigItem *pSource)
{
    // addSource refuses duplicates and null, so the count is 0 or 1 and works as a membership
    // test: a stranger or a null pointer is not called. This item's own list of sources stays
    // unchanged.
    const int iCount = int(m_lSources.count(pSource));
    for (int i = 0; i < iCount; ++i)
        pSource->removeTarget(this);
}

void ConfigItem::removeFromTarget(ConfigItem *pTarget)
{
    const int iCount = int(m_lTargets.count(pTarget));
    for (int i = 0; i < iCount; ++i)
        pTarget->removeSource(this);
}

QMultiHash<QString, ConfigItem *> ConfigItem::itemsByKey(const QList<ConfigItem *> &lItems)
{
    // Several items may share a key, hence a multi hash. Built once for a whole view and passed to
    // the items, it spares them a walk through the list for each target entry.
    QMultiHash<QString, ConfigItem *> hashItems;
    hashItems.reserve(lItems.size());
    for (ConfigItem *pItem : lItems)
        hashItems.insert(pItem->m_strSettingsKey, pItem);
    return hashItems;
}

QList<ConfigItem *> ConfigItem::itemsOfKey(const QMultiHash<QString, ConfigItem *> &hashItems, const QString &strKey)
{
    // In the order of the view's list, as a walk through it finds them.
    QList<ConfigItem *> lItems = hashItems.values(strKey);
    // values() gives the item inserted last first: for two items added as first and second under
    // one key it returns second, first, and the reversal restores the order of the list.
    std::reverse(lItems.begin(), lItems.end());
    return lItems;
}

void ConfigItem::connectTargets(const QMultiHash<QString, ConfigItem *> &hashItems)
{
    // Wired anew: what an earlier connect made goes first.
    disconnectTargets();
    // The flags are read just now, at wiring time: this item, the entry and the target must all be
    // active. A later change of any of them needs another call to reach the connections.
    if (!m_bActive || !m_pConfigItems)
        return;
    for (const TargetEntry &entry : std::as_const(m_lTargetEntries)) {
        // An entry that names the item's own key is skipped, or the item would feed its messages
        // back to itself.
        if (!entry.m_bActive || entry.m_strKey == m_strSettingsKey)
            continue;
        for (ConfigItem *pItem : itemsOfKey(hashItems, entry.m_strKey)) {
            if (!pItem->m_bActive)
                continue;
            // kConnectionsPerTarget connections per target: sendAlongArrows counts targets by them.
            m_lTargetConnections.append(connect(this, &ConfigItem::signalHCommand, pItem, &ConfigItem::takeCommand));
            m_lTargetConnections.append(connect(this, &ConfigItem::signalHMessages, pItem, &ConfigItem::takeMessages));
            m_lTargetConnections.append(connect(pItem, &ConfigItem::signalHResponse, this, &ConfigItem::takeResponse));
        }
    }
}

// Undoes every connection connectTargets made, whatever became of the
// entries, the targets and the flags since.
void ConfigItem::disconnectTargets()
{
    for (const QMetaObject::Connection &conn : std::as_const(m_lTargetConnections))
        disconnect(conn);
    m_lTargetConnections.clear();
}

void ConfigItem::setTargetActive(ConfigItem *pTarget, bool bActive)
{
    if (!pTarget)
        return;
    TargetEntry *pEntry = findEntry(m_lTargetEntries, pTarget->m_strSettingsKey);
    if (!pEntry)
        return;
    // Changes the flag and repaints, but makes or cuts no connection. Routing by name reads the
    // flag at each send; the connections follow with the next connectTargets.
    pEntry->m_bActive = bActive;
    if (QGraphicsScene *pScene = QGraphicsPixmapItem::scene())
        pScene->update();
}

bool ConfigItem::isTargetLineActive(const QString &strKey) const
{
    for (const TargetEntry &entry : m_lTargetEntries) {
        if (entry.m_strKey == strKey)
            return entry.m_bActive;
    }
    // A key without an entry counts as switched off, so nothing is routed by name to an item that
    // has no arrow from here.
    return false;
}

// ------------------------------------------------------------------ lines

void ConfigItem::removeLineFromView(ConfigLine *pLine)
{
    if (m_pScene) {
        if (QList<ConfigLine *> *pLines = m_pScene->getConfigLines())
            pLines->removeAll(pLine);
    }
}

void ConfigItem::createLine(ConfigItem *pSource)
{
    if (!pSource)
        return;
    // One line for each pair of items: a second call for the same source changes nothing.
    for (ConfigLine *pLine : std::as_const(m_lLinesIn)) {
        if (pLine->m_pSource == pSource)
            return;
    }
    const QPointF s = pSource->QGraphicsPixmapItem::pos();
    const QPointF t = QGraphicsPixmapItem::pos();
    // Runs from centre to centre at first: 32 is half the icon size of 64, so an icon at (100, 50)
    // gives the end point (132, 82).
    auto *pLine = new ConfigLine(s.x() + 32, s.y() + 32, t.x() + 32, t.y() + 32, pSource, this, true);
    pLine->setFlag(QGraphicsItem::ItemIsSelectable, true);
    if (QGraphicsScene *pScene = QGraphicsPixmapItem::scene())
        pScene->addItem(pLine);
    pSource->addLineOut(pLine);
    addLineIn(pLine);
    // Moves the ends from the centres to the facing edges. The source's other lines are routed
    // again along with it.
    pSource->updateLinesOut();
    if (m_pScene) {
        if (QList<ConfigLine *> *pLines = m_pScene->getConfigLines())
            pLines->append(pLine);
    }
}

void ConfigItem::createLineTo(ConfigItem *pTarget, bool bActive)
{
    if (!pTarget)
        return;
    // The counterpart of createLine, called on the source. It takes the flag of the entry, so a
    // switched-off arrow is drawn as such from the beginning.
    for (ConfigLine *pLine : std::as_const(m_lLinesOut)) {
        if (pLine->m_pTarget == pTarget)
            return;
    }
    const QPointF s = QGraphicsPixmapItem::pos();
    const QPointF t = pTarget->QGraphicsPixmapItem::pos();
    auto *pLine = new ConfigLine(s.x() + 32, s.y() + 32, t.x() + 32, t.y() + 32, this, pTarget, bActive);
    pLine->setFlag(QGraphicsItem::ItemIsSelectable, true);
    pLine->setFlag(QGraphicsItem::ItemIsMovable, true);
    if (QGraphicsScene *pScene = QGraphicsPixmapItem::scene())
        pScene->addItem(pLine);
    pTarget->addLineIn(pLine);
    addLineOut(pLine);
    if (m_pScene) {
        if (QList<ConfigLine *> *pLines = m_pScene->getConfigLines())
            pLines->append(pLine);
    }
}

void ConfigItem::addLineIn(ConfigLine *pLine)
{
    if (pLine && !m_lLinesIn.contains(pLine))
        m_lLinesIn.append(pLine);
}

void ConfigItem::addLineOut(ConfigLine *pLine)
{
    if (pLine && !m_lLinesOut.contains(pLine))
        m_lLinesOut.append(pLine);
}

void ConfigItem::removeLineIn(ConfigLine *pLine)
{
    m_lLinesIn.removeOne(pLine);
}

void ConfigItem::removeLineOut(ConfigLine *pLine)
{
    m_lLinesOut.removeOne(pLine);
}

void ConfigItem::discardLine(ConfigLine *pLine)
{
    // Both ends let go before the line is deleted, and the view's list drops it too, so no list is
    // left with a dead pointer. Deleting a graphics item also takes it out of its scene.
    pLine->detachSource();
    pLine->detachTarget();
    removeLineFromView(pLine);
    delete pLine;
}

void ConfigItem::deleteLinesOut()
{
    // Walks a copy, because detaching a line can change the member list during the loop.
    const QList<ConfigLine *> lLines = m_lLinesOut;
    for (ConfigLine *pLine : lLines)
        discardLine(pLine);
    m_lLinesOut.clear();
}

void ConfigItem::deleteLinesIn()
{
    const QList<ConfigLine *> lLines = m_lLinesIn;
    for (ConfigLine *pLine : lLines)
        discardLine(pLine);
    m_lLinesIn.clear();
}

void ConfigItem::deleteLineTo(ConfigItem *pTarget)
{
    for (ConfigLine *pLine : std::as_const(m_lLinesOut)) {
        if (pLine->m_pTarget == pTarget) {
            // The loop must end here: after discardLine the line is gone and the list being walked
            // may have changed.
            discardLine(pLine);
            return;
        }
    }
}

void ConfigItem::deleteLineFrom(ConfigItem *pSource)
{
    for (ConfigLine *pLine : std::as_const(m_lLinesIn)) {
        if (pLine->m_pSource == pSource) {
            discardLine(pLine);
            return;
        }
    }
}

// Routes one line between the facing edges of its source and its target.
static void routeLine(ConfigLine *pLine, const ConfigItem *pSource, const ConfigItem *pTarget)
{
    constexpr double dPi = 3.14159265359;
    constexpr double dSqrt2 = 1.4142135623730951;
    const QPointF posS = pSource->QGraphicsPixmapItem::pos();
    const QPointF posT = pTarget->QGraphicsPixmapItem::pos();
    const double sS = pSource->m_dItemScale;
    const double sT = pTarget->m_dItemScale;
    const QPointF centreS = posS + QPointF(32 * sS, 32 * sS);
    const QPointF centreT = posT + QPointF(32 * sT, 32 * sT);
    // Degrees from 0 up to 360, counter-clockwise from the right, although y grows downwards in
    // the scene. A target straight above gives 90, one straight below 270.
    const double dTheta = QLineF(centreS, centreT).angle();
    const double dThetaR = dTheta * 2 * dPi / 360;

    enum Edge { Right, Top, Left, Bottom };
    Edge eSource, eTarget;
    // Each edge owns a quarter of the circle around its direction, and the target takes the
    // opposite edge. A target straight below, at 270, leaves the source at the bottom and arrives
    // at the top; exactly 45 still counts as right.
    if (dTheta <= 45 || (dTheta > 315 && dTheta <= 405)) {
        eSource = Right;
        eTarget = Left;
    } else if (dTheta <= 135) {
        eSource = Top;
        eTarget = Bottom;
    } else if (dTheta <= 225) {
        eSource = Left;
        eTarget = Right;
    } else if (dTheta <= 315) {
        eSource = Bottom;
        eTarget = Top;
    } else {
        return;
    }

    // Slides the end along its edge with the angle. At 0 degrees the right edge gives (64, 32),
    // its middle. At 45 the sine times the root of 2 is 1, so y is 0 and the end reaches the upper
    // corner (64, 0). The top edge gives the same corner for 45, so the line does not jump when
    // the edge changes.
    const auto edgePoint = [&](Edge e, const QPointF &pos, double s, double dPhi) {
        switch (e) {
        case Right:
            return QPointF(pos.x() + 64 * s, pos.y() + (32 - 32 * dSqrt2 * std::sin(dPhi)) * s);
        case Left:
            return QPointF(pos.x(), pos.y() + (32 - 32 * dSqrt2 * std::sin(dPhi)) * s);
        case Top:
            return QPointF(pos.x() + (32 + 32 * dSqrt2 * std::cos(dPhi)) * s, pos.y());
        case Bottom:
            break;
        }
        return QPointF(pos.x() + (32 + 32 * dSqrt2 * std::cos(dPhi)) * s, pos.y() + 64 * s);
    };
    // The target sees the source from the opposite direction, hence half a turn more. With icons
    // at (0, 0) and (200, 0) and scale 1 the line runs from (64, 32) to (200, 32).
    pLine->setLine(QLineF(edgePoint(eSource, posS, sS, dThetaR), edgePoint(eTarget, posT, sT, dThetaR + dPi)));
}

void ConfigItem::updateLinesIn()
{
    for (ConfigLine *pLine : std::as_const(m_lLinesIn)) {
        if (pLine->m_pSource)
            routeLine(pLine, pLine->m_pSource, this);
    }
}

void ConfigItem::updateLinesOut()
{
    for (ConfigLine *pLine : std::as_const(m_lLinesOut)) {
        if (pLine->m_pTarget)
            routeLine(pLine, this, pLine->m_pTarget);
    }
}

void ConfigItem::restoreTargets()
{
    if (!m_pConfigItems)
        return;
    restoreTargets(itemsByKey(*m_pConfigItems));
}

void ConfigItem::restoreTargets(const QMultiHash<QString, ConfigItem *> &hashItems)
{
    if (!m_pConfigItems)
        return;
    // Turns stored keys into relations on both sides and a drawn line, for inactive entries too. A
    // key without an item matches nothing and stays in the entries. The signals are not wired
    // here; that is the task of connectTargets.
    const QList<TargetEntry> lEntries = m_lTargetEntries;
    for (const TargetEntry &entry : lEntries) {
        for (ConfigItem *pItem : itemsOfKey(hashItems, entry.m_strKey)) {
            addTarget(pItem);
            pItem->addSource(this);
            createLineTo(pItem, entry.m_bActive);
        }
    }
}

// ---------------------------------------------------------------- routing

const QRegularExpression &ConfigItem::targetRegExp(const QString &strTarget)
{
    // Keeps the pattern compiled last, as messages in a row often name the same target. The
    // reference is to a member that the next call with another pattern replaces.
    if (m_reTarget.pattern() != strTarget || strTarget.isEmpty())
        m_reTarget = QRegularExpression(strTarget);
    return m_reTarget;
}

void ConfigItem::routeToNamedTargets(const Message &msg, void (ConfigItem::*pReceive)(const Message &))
{
    // A message that names the sender itself goes nowhere; it is not handed back to this item
    // either.
    if (msg.m_strTarget == m_strTitle)
        return;
    // A copy, since a receiver may send through this item again during the loop and so replace the
    // member pattern.
    const QRegularExpression re = targetRegExp(msg.m_strTarget);
    const QPointer<ConfigItem> pThis(this);
    // Receivers can delete items or change arrows while they run, so the loop walks a snapshot of
    // guarded pointers, and checks before each step that this item still exists.
    for (const QPointer<ConfigItem> &pTarget : targetsNow()) {
        if (!pThis)
            return;
        // Everything is tested again at the moment of delivery. The pattern is not anchored:
        // "Pump" reaches "Pump" and "Pump2" alike, while "^Pump$" reaches the first alone.
        if (!isStillTarget(pTarget) || !re.match(pTarget->m_strTitle).hasMatch() || !pTarget->m_bActive
            || !isTargetLineActive(pTarget->m_strSettingsKey))
            continue;
        pTarget->take(pReceive, msg);
    }
}

QList<QPointer<ConfigItem>> ConfigItem::targetsNow() const
{
    return QList<QPointer<ConfigItem>>(m_lTargets.cbegin(), m_lTargets.cend());
}

bool ConfigItem::isStillTarget(const ConfigItem *pTarget) const
{
    // The null test covers a target deleted since the snapshot, the list test one that is alive
    // but no longer connected by an arrow.
    return pTarget && m_lTargets.contains(pTarget);
}

void ConfigItem::sendCommand(const Message &msg)
{
    if (!m_bActive)
        return;
    const RoutingGuard guard(m_roadStop, RoadStop::Commands, "ConfigItem::sendCommand", m_strTitle, &msg, 1);
    if (!guard.passes())
        return;
    // The number of deliveries is given before they start, since the receivers run within the emit
    // or the loop. An unnamed command counts the wired targets; a named one counts the whole
    // target list, the most it can reach.
    RoutingGuard::handsOn(1, msg.m_strTarget.isEmpty() ? wiredTargets() : m_lTargets.size());
    if (msg.m_strTarget.isEmpty())
        Q_EMIT signalHCommand(msg);
    else
        routeToNamedTargets(msg, &ConfigItem::receiveCommand);
}

void ConfigItem::sendMessage(const Message &msg)
{
    // Wrapped as a batch of one, so single messages and batches share the same guard and the same
    // order rules.
    sendMessages(BatchOfOne(msg));
}

bool ConfigItem::goesAlongEveryArrow(const Message &msg) const
{
    // True for a message without any address. A project name counts as an address just when this
    // item has a project to pass it to.
    return msg.m_strTarget.isEmpty() && (msg.m_strTargetProject.isEmpty() || !m_pProject);
}

void ConfigItem::sendMessages(const MessageBatch &vMessages)
{
    if (!m_bActive || vMessages.empty())
        return;
    const RoutingGuard guard(m_roadStop, RoadStop::Messages, "ConfigItem::sendMessage", m_strTitle,
                             vMessages.data(), qsizetype(vMessages.size()));
    if (!guard.passes())
        return;
    const auto itNamed = std::find_if(vMessages.cbegin(), vMessages.cend(),
                                      [this](const Message &msg) { return !goesAlongEveryArrow(msg); });
    // The usual case: no message has an address, and the batch goes on as it is, without being
    // copied.
    if (itNamed == vMessages.cend()) {
        sendAlongArrows(vMessages);
        return;
    }
    // Runs of messages for every target between those that name one, in order.
    MessageBatch vRun(vMessages.cbegin(), itNamed);
    // For a, b, X, c with X named, the run starts as a, b. At X that run is sent, then X itself,
    // and c begins a new run that is sent after the loop. The active flag is tested again between
    // the parts because a receiver may switch this item off.
    for (auto it = itNamed; it != vMessages.cend() && m_bActive; ++it) {
        if (goesAlongEveryArrow(*it)) {
            vRun.push_back(*it);
            continue;
        }
        if (!vRun.empty()) {
            sendAlongArrows(vRun);
            vRun.clear();
        }
        if (m_bActive)
            sendNamed(*it);
    }
    if (!vRun.empty() && m_bActive)
        sendAlongArrows(vRun);
}

void ConfigItem::sendAlongArrows(const MessageBatch &vMessages)
{
    // Several targets take each message in turn before the next, as one message
    // at a time goes: where their roads meet again the lines keep that order.
    if (m_lTargetConnections.size() > kConnectionsPerTarget && vMessages.size() > 1) {
        // With two targets and the messages m1 and m2 the order is m1 to both, then m2 to both,
        // and 4 deliveries are counted. With one target there is no order to keep between targets,
        // so the batch goes in one piece below.
        RoutingGuard::handsOn(1, qint64(wiredTargets()) * qint64(vMessages.size()));
        for (auto it = vMessages.cbegin(); it != vMessages.cend(); ++it) {
            // The road is put off from here: the rest of the turns go on as one.
            if (it != vMessages.cbegin() && RoutingGuard::deferring()) {
                putOffTurns(std::make_shared<const MessageBatch>(it, vMessages.cend()), 0);
                return;
            }
            // The first message goes out in any case, so a batch that is put off has always moved
            // on by at least one.
            emitTurn(*it);
        }
        return;
    }
    static const QMetaMethod s_messageSignal = QMetaMethod::fromSignal(&ConfigItem::signalHMessage);
    RoutingGuard::handsOn(qsizetype(vMessages.size()), wiredTargets());
    Q_EMIT signalHMessages(vMessages);
    // The single-message signal is for other listeners; connectTargets wires the batch signal
    // alone. Without a listener the walk through the batch is saved.
    if (!isSignalConnected(s_messageSignal))
        return;
    for (const Message &msg : vMessages)
        Q_EMIT signalHMessage(msg);
}

void ConfigItem::emitTurn(const Message &msg)
{
    static const QMetaMethod s_messageSignal = QMetaMethod::fromSignal(&ConfigItem::signalHMessage);
    Q_EMIT signalHMessages(BatchOfOne(msg));
    if (isSignalConnected(s_messageSignal))
        Q_EMIT signalHMessage(msg);
}

void ConfigItem::sendTurns(const std::shared_ptr<const MessageBatch> &pBatch, size_t iFrom)
{
    const MessageBatch &vMessages = *pBatch;
    // The wiring may have changed while the turns were put off, so the number of targets is looked
    // at again; with one left, the rest goes as a batch. iFrom must not lie beyond the end, as the
    // difference is unsigned.
    if (m_lTargetConnections.size() <= kConnectionsPerTarget || vMessages.size() - iFrom <= 1) {
        sendAlongArrows(MessageBatch(vMessages.cbegin() + qsizetype(iFrom), vMessages.cend()));
        return;
    }
    RoutingGuard::handsOn(1, qint64(wiredTargets()) * qint64(vMessages.size() - iFrom));
    for (size_t i = iFrom; i < vMessages.size(); ++i) {
        // Testing from the second turn on makes sure that each resumption sends at least one
        // message. The shared batch is passed along with a new index instead of being copied
        // again.
        if (i != iFrom && RoutingGuard::deferring()) {
            putOffTurns(pBatch, i);
            return;
        }
        emitTurn(vMessages[i]);
    }
}

void ConfigItem::putOffTurns(std::shared_ptr<const MessageBatch> pBatch, size_t iFrom)
{
    // The rest of the turns is tied to the stops of the targets it is meant for. By the time it
    // runs, this item may have been deleted or switched off, so the stored call holds a guarded
    // pointer and tests both.
    std::vector<RoadStop *> vStops;
    vStops.reserve(size_t(m_lTargets.size()));
    for (ConfigItem *pTarget : std::as_const(m_lTargets))
        vStops.push_back(&pTarget->m_roadStop);
    RoutingGuard::putOffTurns(vStops.data(), qsizetype(vStops.size()),
                              [pThis = QPointer<ConfigItem>(this), pBatch = std::move(pBatch), iFrom] {
                                  if (pThis && pThis->m_bActive)
                                      pThis->sendTurns(pBatch, iFrom);
                              });
}

void ConfigItem::sendNamed(const Message &msg)
{
    RoutingGuard::handsOn(1, m_lTargets.size());
    // A message with a project name is handed to the project when it is meant for another one and
    // names a target there. The return keeps messages addressed by project away from this item's
    // own targets.
    if (!msg.m_strTargetProject.isEmpty() && m_pProject) {
        if (msg.m_strTargetProject != m_pProject->getProjectName() && !msg.m_strTarget.isEmpty())
            m_pProject->sendMessage(msg);
        return;
    }
    routeToNamedTargets(msg, &ConfigItem::receiveMessage);
}

void ConfigItem::receiveMessage(const Message &mMsg)
{
    receiveMessages(BatchOfOne(mMsg));
}

template <typename Handed>
void ConfigItem::take(void (ConfigItem::*pReceive)(const Handed &), const Handed &handed)
{
    // Two ways are offered: an immediate call that uses the argument by reference, and a maker of
    // a call for later, which holds its own copy and a guarded pointer. The argument is copied
    // just when the second one is asked for.
    RoutingGuard::deliver(
        m_roadStop, [&] { (this->*pReceive)(handed); },
        [&] {
            return [pThis = QPointer<ConfigItem>(this), pReceive, handed] {
                if (pThis)
                    (pThis.data()->*pReceive)(handed);
            };
        });
}

void ConfigItem::takeMessages(const MessageBatch &vMessages)
{
    // The slot that connectTargets wires for batches. It does not call receiveMessages directly,
    // since take lets the routing code decide whether the call happens now or later.
    take(&ConfigItem::receiveMessages, vMessages);
}

void ConfigItem::takeCommand(const Message &mMsg)
{
    take(&ConfigItem::receiveCommand, mMsg);
}

void ConfigItem::takeResponse(const Message &mMsg)
{
    take(&ConfigItem::receiveResponse, mMsg);
}

void ConfigItem::processMessage(const Message &mMsg)
{
    processMessages(BatchOfOne(mMsg));
}

void ConfigItem::sendResponse(const Message &msg)
{
    if (!m_bActive)
        return;
    const RoutingGuard guard(m_roadStop, RoadStop::Responses, "ConfigItem::sendResponse", m_strTitle, &msg, 1);
    if (!guard.passes())
        return;
    RoutingGuard::handsOn(1, m_lSources.size());
    // Responses run against the arrows. Without a name they use the connections that
    // connectTargets made from the target back to its source.
    if (msg.m_strTarget.isEmpty()) {
        Q_EMIT signalHResponse(msg);
        return;
    }
    const QRegularExpression re = targetRegExp(msg.m_strTarget);
    const QList<QPointer<ConfigItem>> lSources(m_lSources.cbegin(), m_lSources.cend());
    for (const QPointer<ConfigItem> &pSource : lSources) {
        // The flag of an arrow is kept at its source, so each source is asked whether its arrow to
        // this item is switched on.
        if (pSource && re.match(pSource->m_strTitle).hasMatch() && pSource->m_bActive
            && pSource->isTargetLineActive(m_strSettingsKey))
            pSource->take(&ConfigItem::receiveResponse, msg);
    }
}

void ConfigItem::slotConfigure()
{
    qCDebug(lcShell) << "ConfigItem::slotConfigure";
}

void ConfigItem::slotHelp()
{
    qCDebug(lcShell) << "ConfigItem::slotHelp";
}

void ConfigItem::slotMove()
{
    qCDebug(lcShell) << "ConfigItem::slotMove";
    if (ChildWindow *pWindow = itemWindow())
        pWindow->moveSubWindow();
}

void ConfigItem::trace(QString strMessage)
{
    // Goes through sendCommand, so an inactive item traces nothing and the routing guard applies
    // to traces as well.
    sendCommand(Message(m_strTitle, QString(), QDateTime::currentDateTime(), strMessage, QStringLiteral("trace")));
}

// ------------------------------------------------------- script callbacks

void ConfigItem::callTargetCallBack(QString strCallback, QJSValueList &args, QStringList argNames, bool bTrace)
{
    if (!m_bActive)
        return;
    const QPointer<ConfigItem> pThis(this);
    // A script callback can delete items or change arrows, so the same snapshot and checks are
    // used as for routing by name.
    for (const QPointer<ConfigItem> &pTarget : targetsNow()) {
        if (!pThis)
            return;
        if (!isStillTarget(pTarget))
            continue;
        // At most one receiver for each target: the open simulation script comes first, then a
        // child window that takes callbacks. A target without a window is no special case, as the
        // cast of a null pointer gives null.
        CallbackTarget *pReceiver = nullptr;
        if (pTarget->m_pSimTypeScript && pTarget->m_pSimTypeScript->isCallbackOpen())
            pReceiver = pTarget->m_pSimTypeScript;
        else if (auto *pWindow = dynamic_cast<CallbackTarget *>(pTarget->m_pChildWindow);
                 pWindow && pWindow->isCallbackOpen())
            pReceiver = pWindow;
        if (pReceiver)
            pReceiver->callCallback(m_strTitle, strCallback, args, argNames, bTrace);
    }
}

void ConfigItem::callTargetCallBack(QString strCallback, QJSValueList &args, QStringList argNames)
{
    callTargetCallBack(strCallback, args, argNames, true);
}

void ConfigItem::callTargetCallBack(QString strCallback, QJSValueList &args)
{
    callTargetCallBack(strCallback, args, QStringList(), true);
}

// ---------------------------------------------- counting and finding

template <typename Pred>
static quint32 countMatching(const QList<ConfigItem *> &lItems, const QString &strPattern, Pred pred)
{
    // The pattern may match any part of the title: "Motor" counts both "Motor1" and "Motor2",
    // "^Motor1$" just the one, and an empty pattern fits every title.
    const QRegularExpression re(strPattern);
    quint32 uCount = 0;
    for (ConfigItem *pItem : lItems) {
        if (re.match(pItem->getTitle()).hasMatch() && pred(pItem))
            ++uCount;
    }
    return uCount;
}

static ConfigItem *firstMatching(const QList<ConfigItem *> &lItems, const QString &strPattern)
{
    const QRegularExpression re(strPattern);
    // Takes the first match in the order in which the items were added, whether it is active or
    // not, unlike the counting above.
    for (ConfigItem *pItem : lItems) {
        if (re.match(pItem->getTitle()).hasMatch())
            return pItem;
    }
    return nullptr;
}

quint32 ConfigItem::countTargets(QString strTarget)
{
    return countMatching(m_lTargets, strTarget, [](ConfigItem *p) { return p->isActive(); });
}

quint32 ConfigItem::countSources(QString strTarget)
{
    return countMatching(m_lSources, strTarget, [](ConfigItem *p) { return p->isActive(); });
}

bool ConfigItem::checkConfigLine(QString strTarget)
{
    // An exact key goes before a pattern. With the entries "Item10" and "Item1", asking for
    // "Item1" must give the flag of the second, whereas the pattern alone would stop at the first.
    // Keys are compared here, not titles.
    for (const TargetEntry &entry : std::as_const(m_lTargetEntries)) {
        if (entry.m_strKey == strTarget)
            return entry.m_bActive;
    }
    const QRegularExpression re(strTarget);
    for (const TargetEntry &entry : std::as_const(m_lTargetEntries)) {
        if (re.match(entry.m_strKey).hasMatch())
            return entry.m_bActive;
    }
    return false;
}

ConfigItem *ConfigItem::findTarget(QString strTarget)
{
    return firstMatching(m_lTargets, strTarget);
}

ConfigItem *ConfigItem::findSource(QString strSource)
{
    return firstMatching(m_lSources, strSource);
}

// ---------------------------------------------------------- device wiring

namespace {

bool isWorkerFedKind(ConfigItem::ItemType e)
{
    const ConfigItemKind *pKind = ConfigItemFactory::kind(e);
    return pKind && pKind->bFeedsWorker;
}

// Connects or disconnects by signature text, as the worker classes are not
// known here. A signal or slot the object lacks makes no connection (a
// simulation takes no commands); a connection refused, or one that is gone when
// it is to be undone, is traced.
void wireByName(bool bConnect, QObject *pSender, const char *pszSignal, QObject *pReceiver, const char *pszSlot)
{
    const QMetaObject *pSenderMeta = pSender->metaObject();
    const QMetaObject *pReceiverMeta = pReceiver->metaObject();
    // Normalizing brings the text into the form of the meta object, which drops blanks and
    // constant references; an index below zero means that the class has no such method.
    const int iSignal = pSenderMeta->indexOfSignal(QMetaObject::normalizedSignature(pszSignal).constData());
    const int iSlot = pReceiverMeta->indexOfMethod(QMetaObject::normalizedSignature(pszSlot).constData());
    if (iSignal < 0 || iSlot < 0)
        return;
    const QMetaMethod signal = pSenderMeta->method(iSignal);
    const QMetaMethod slot = pReceiverMeta->method(iSlot);
    // A lambda, so that the text is put together just when something has to be reported.
    const auto what = [&] {
        return QStringLiteral("%1 of %2 %3 %4 of %5")
            .arg(QLatin1String(pszSignal), QLatin1String(pSenderMeta->className()),
                 bConnect ? QStringLiteral("to") : QStringLiteral("from"), QLatin1String(pszSlot),
                 QLatin1String(pReceiverMeta->className()));
    };
    if (bConnect) {
        if (!QObject::connect(pSender, signal, pReceiver, slot))
            qCWarning(lcShell).noquote() << QStringLiteral("ConfigItem: could not connect ") + what();
    } else if (!QObject::disconnect(pSender, signal, pReceiver, slot)) {
        qCDebug(lcShell).noquote() << QStringLiteral("ConfigItem: no connection to undo: ") + what();
    }
}

bool hasMethod(const QObject *pObject, const char *pszSignature)
{
    return pObject->metaObject()->indexOfMethod(QMetaObject::normalizedSignature(pszSignature).constData()) >= 0;
}

void wireFromWorker(bool bConnect, QObject *pWorker, ConfigItem *pItem)
{
    // Connecting and undoing share this function, so both make the same choice between batches and
    // single messages, and what was connected is found again.
    wireByName(bConnect, pWorker, "signalVCommand(Message)", pItem, "processCommand(Message)");
    // A worker that hands up batches also emits each message of them, for
    // other listeners: the item takes the batches only.
    if (hasMethod(pWorker, "signalVMessages(MessageBatch)"))
        wireByName(bConnect, pWorker, "signalVMessages(MessageBatch)", pItem, "processMessages(MessageBatch)");
    else
        wireByName(bConnect, pWorker, "signalVMessage(Message)", pItem, "processMessage(Message)");
    wireByName(bConnect, pWorker, "signalVResponse(Message)", pItem, "processResponse(Message)");
}

void wireToWorker(bool bConnect, ConfigItem *pItem, QObject *pWorker)
{
    // Responses go down to the device as messages.
    wireByName(bConnect, pItem, "signalVCommand(Message)", pWorker, "sendCommand(Message)");
    wireByName(bConnect, pItem, "signalVMessage(Message)", pWorker, "sendMessage(Message)");
    wireByName(bConnect, pItem, "signalVMessages(MessageBatch)", pWorker, "sendMessages(MessageBatch)");
    wireByName(bConnect, pItem, "signalVResponse(Message)", pWorker, "sendMessage(Message)");
}

// For a worker that takes messages one at a time: each message of the
// item's batches, in order, by direct call of its sendMessage; no connection
// when it has none.
QMetaObject::Connection unbatchToWorker(ConfigItem *pItem, QObject *pWorker)
{
    // A worker that takes batches is wired by wireToWorker already; a second path would deliver
    // its messages twice.
    if (hasMethod(pWorker, "sendMessages(MessageBatch)"))
        return {};
    const int iSend = pWorker->metaObject()->indexOfMethod("sendMessage(Message)");
    if (iSend < 0)
        return {};
    // With the worker as context the lambda runs in the worker's thread, and the connection ends
    // when the worker is deleted.
    return QObject::connect(pItem, &ConfigItem::signalVMessages, pWorker,
                            [pWorker, iSend](const MessageBatch &vMessages) {
                                for (const Message &msg : vMessages) {
                                    // The calling convention of qt_metacall: the first place is
                                    // for a return value, unused here, and the addresses of the
                                    // arguments follow. The method index was looked up once, at
                                    // wiring time.
                                    void *args[] = {nullptr, const_cast<Message *>(&msg)};
                                    pWorker->qt_metacall(QMetaObject::InvokeMetaMethod, iSend, args);
                                }
                            });
}

// The registry entry of the worker an item wired to. Entries that share one
// device each count their own items.
ThreadObjectHandle *entryOf(QObject *pWorker)
{
    for (ThreadObjectHandle &entry : g_lThreadObjectHandles) {
        if (entry.m_pObject == pWorker)
            return &entry;
    }
    return nullptr;
}

} // namespace

QObject *ConfigItem::findWorker() const
{
    // The worker is found by project and object name, so the item needs its name, from the file or
    // from the first save, before it can be wired.
    return ThreadObjectHandle::getObject(m_pProject, m_strItemName);
}

void ConfigItem::connectSignalFromDevice()
{
    // The stored pointer marks the item as wired, so a second call neither doubles the connections
    // nor raises the usage count again. When there is no worker yet, nothing is marked and the
    // call can be repeated later.
    if (!m_bActive || !isWorkerFrontingKind(m_eItemType) || m_pWiredFromWorker)
        return;
    QObject *pWorker = findWorker();
    if (!pWorker)
        return;
    wireFromWorker(true, pWorker, this);
    m_pWiredFromWorker = pWorker;
    if (auto *pScripted = dynamic_cast<ScriptedWorker *>(pWorker)) {
        if (CallbackTarget *pScript = pScripted->simulationScript()) {
            // For a scripted worker both directions are set: callTargetCallBack finds the script
            // through this item, and the script knows the item it belongs to.
            m_pSimTypeScript = pScript;
            pScript->setConfigItem(this);
        }
    }
    if (ThreadObjectHandle *pEntry = entryOf(pWorker)) {
        ++pEntry->m_iUsageCount;
        qCDebug(lcShell) << "ConfigItem::connectSignalFromDevice: new usage count of ThreadObject =" << pEntry->m_iUsageCount;
    }
}

// Undoes what this item wired, also when it was set inactive meanwhile.
void ConfigItem::disconnectSignalFromDevice()
{
    // Uses the worker noted at wiring time instead of searching again, since the name or the
    // registry may have changed since. An item that was not wired leaves the usage count alone.
    QObject *pWorker = m_pWiredFromWorker;
    if (!pWorker)
        return;
    m_pWiredFromWorker = nullptr;
    // The script belongs to the worker, which is deleted after the unwiring; it
    // no longer reaches this item.
    if (m_pSimTypeScript)
        m_pSimTypeScript->releaseConfigItem(this);
    m_pSimTypeScript = nullptr;
    qCDebug(lcShell).noquote() << QStringLiteral("ConfigItem::disconnectSignalFromDevice: disconnecting the ThreadObject")
                       << pWorker << m_strDeviceName;
    wireFromWorker(false, pWorker, this);
    if (ThreadObjectHandle *pEntry = entryOf(pWorker)) {
        // The count stops at zero, so an entry that was set back in the meantime does not go
        // negative.
        if (pEntry->m_iUsageCount > 0)
            --pEntry->m_iUsageCount;
        qCDebug(lcShell) << "ConfigItem::disconnectSignalFromDevice: new usage count of ThreadObject ="
                 << pEntry->m_iUsageCount;
    }
}

void ConfigItem::connectSignalToDevice()
{
    // Has a mark of its own, apart from the direction from the device, so either can be wired or
    // undone alone. The usage count is kept by the other direction.
    if (!m_bActive || !isWorkerFedKind(m_eItemType) || m_pWiredToWorker)
        return;
    QObject *pWorker = findWorker();
    if (!pWorker)
        return;
    qCDebug(lcShell).noquote() << QStringLiteral("ConfigItem::connectSignalToDevice: connecting the ThreadObject ")
            + m_strDeviceName;
    wireToWorker(true, this, pWorker);
    // Empty for a worker that takes batches itself; otherwise kept, because a connection to a
    // lambda can be undone through its handle alone.
    m_connBatchToWorker = unbatchToWorker(this, pWorker);
    m_pWiredToWorker = pWorker;
}

void ConfigItem::disconnectSignalToDevice()
{
    QObject *pWorker = m_pWiredToWorker;
    if (!pWorker)
        return;
    m_pWiredToWorker = nullptr;
    qCDebug(lcShell).noquote() << QStringLiteral("ConfigItem::disconnectSignalToDevice: disconnecting the ThreadObject")
                       << pWorker << m_strDeviceName;
    wireToWorker(false, this, pWorker);
    // An empty handle is allowed here: disconnect then just returns false.
    disconnect(m_connBatchToWorker);
}
