/*
 * Moves a viewer item's title and name between the project file and the dialog. The settings key's
 * group holds the title and ItemName, which names a second group for the item's own data.
 * writeIdentity() empties that second group, so a caller has to write the item's data after it,
 * not before.
 */
#include "regex/itemconfiguredialog.h"

#include "configview/configitem.h"
#include "core/settings.h"
#include "regex/regexkeys.h"

#include <QLineEdit>

void ItemConfigureDialog::setTitle(QString strTitle)
{
    m_strTitle = strTitle;
    aliasNameEdit()->setText(strTitle);
}

void ItemConfigureDialog::slotOk()
{
    applySettings();
    accept();
}

void ItemConfigureDialog::slotCancel()
{
    reject();
}

QString ItemConfigureDialog::readIdentity()
{
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(m_strSettingsKey);
    // An item without a stored title shows its settings key instead.
    m_strTitle = settings.value(RegexKeys::Title, m_strSettingsKey).toString();
    const QString strItemName = settings.value(RegexKeys::ItemName).toString();
    settings.endGroup();
    aliasNameEdit()->setText(m_strTitle);
    setWindowTitle(m_strTitle);
    return strItemName;
}

QString ItemConfigureDialog::writeIdentity(const QString &strSettingsFile, const QString &strSettingsKey,
                                           const char *pszClassName, const QString &strNameBase)
{
    // The empty result tells the caller to stop: no title is stored and no group is cleared.
    if (!beginWrite(strSettingsFile, strSettingsKey, pszClassName))
        return QString();
    QString strItemName;
    {
        Settings settings(m_strSettingsFile, QSettings::IniFormat);
        settings.beginGroup(m_strSettingsKey);
        settings.setValue(RegexKeys::Title, aliasNameEdit()->text());
        strItemName = settings.value(RegexKeys::ItemName).toString();
        settings.endGroup();
    }
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    // A name once stored is kept, so later saves go to the same group.
    if (strItemName.isEmpty()) {
        strItemName = getNextUnusedGroup(m_strSettingsFile, strNameBase);
        settings.setValue(m_strSettingsKey + QLatin1Char('/') + RegexKeys::ItemName, strItemName);
    }
    settings.remove(strItemName);
    return strItemName;
}
