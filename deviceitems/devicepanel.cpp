/*
 * Holds what the device panels share: the file and item group they work on, the way into the
 * device group for writing, and a combo box helper that preserves unlisted values. It also keeps
 * the table from device type to panel creator, which registerDevicePanel() fills and
 * createDevicePanel() consults.
 */
#include "deviceitems/devicepanel.h"
#include "deviceitems/deviceitemslog.h"

#include "core/settings.h"
#include "devices/devicekeys.h"

#include <QComboBox>
#include <QDebug>
#include <QFileInfo>
#include <QHash>

namespace {

// A function-local static is built on first use, so registration works even during static
// initialisation.
QHash<int, DevicePanelCreator> &panelCreators()
{
    static QHash<int, DevicePanelCreator> hCreators;
    return hCreators;
}

} // namespace

DevicePanel::DevicePanel(QString strSettingsFile, QString strSettingsKey, QWidget *pParent, QString strKeySuffix)
    : QWidget(pParent)
    , m_strSettingsFile(strSettingsFile)
    , m_strSettingsKey(strSettingsKey)
    , m_strKeySuffix(strKeySuffix)
    , m_dirProject(QFileInfo(strSettingsFile).absolutePath())
{
}

void DevicePanel::setFileName(QString strFileName)
{
    m_strSettingsFile = strFileName;
    // The project directory follows the file; otherwise relative file names would be formed
    // against the old place.
    m_dirProject = QDir(QFileInfo(strFileName).absolutePath());
}

DevicePanel::ItemGroup DevicePanel::readItemGroup() const
{
    return ItemIdentity::read(m_strSettingsFile, m_strSettingsKey);
}

// Leaves the group open: the caller writes its keys and then calls endGroup().
void DevicePanel::beginWriteGroup(Settings &settings) const
{
    const ItemGroup item = readItemGroup();
    settings.beginGroup(item.strItemName.isEmpty() ? m_strSettingsKey : item.strItemName);
    settings.setValue(key(SET_CD_TITLE), item.strTitle);
}

void DevicePanel::traceSettings(const char *pszWhere) const
{
    qCDebug(lcDeviceItems).noquote() << QLatin1String(pszWhere) + QStringLiteral(": m_strSettingsFile= ") + m_strSettingsFile
            + QStringLiteral(", m_strSettingsKey=") + m_strSettingsKey;
}

bool DevicePanel::selectKeepingStored(QComboBox *pComboBox, int iFixed, const QString &strValue, bool bStored)
{
    int iIndex = pComboBox->findText(strValue, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (iIndex < 0 && bStored) {
        pComboBox->addItem(strValue);
        iIndex = pComboBox->count() - 1;
    }
    if (iIndex >= 0)
        pComboBox->setCurrentIndex(iIndex);
    // Runs backwards so that a removal does not shift entries still to be visited. With iFixed 3,
    // an old extra at 3 and the new value selected at 4, entry 4 is kept, entry 3 goes and the
    // selection moves to 3.
    for (int i = pComboBox->count() - 1; i >= iFixed; --i) {
        if (i != pComboBox->currentIndex())
            pComboBox->removeItem(i);
    }
    return iIndex >= 0;
}

void registerDevicePanel(int iDeviceType, DevicePanelCreator creator)
{
    panelCreators().insert(iDeviceType, std::move(creator));
}

void unregisterDevicePanel(int iDeviceType)
{
    panelCreators().remove(iDeviceType);
}

DevicePanel *createDevicePanel(int iDeviceType, const DevicePanelArgs &args, QWidget *pParent)
{
    const auto it = panelCreators().constFind(iDeviceType);
    // An empty creator counts as not registered, since calling an empty std::function throws.
    if (it == panelCreators().constEnd() || !*it)
        return nullptr;
    return (*it)(args, pParent);
}
