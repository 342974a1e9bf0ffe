/*
 * Connects the alias field of an item dialog with the stored title and ends the dialog through Ok
 * or Cancel. readIdentity and writeIdentity move the title between field and file and return the
 * item name, with which a caller goes on to its own keys.
 */
#include "configview/itemconfiguredialog.h"

#include "configview/itemidentity.h"
#include "configview/windowtitle.h"

#include <QLineEdit>

void ItemConfigureDialog::setTitle(QString strTitle)
{
    m_strTitle = strTitle;
    aliasNameEdit()->setText(strTitle);
}

void ItemConfigureDialog::slotOk()
{
    applySettings();
    // Sets the result that showConfigureDialog tests, and comes after the write so that slots on
    // accepted() find the settings up to date.
    accept();
}

void ItemConfigureDialog::slotCancel()
{
    reject();
}

QString ItemConfigureDialog::readIdentity()
{
    const ItemIdentity identity = ItemIdentity::read(m_strSettingsFile, m_strSettingsKey, m_strSettingsKey);
    m_strTitle = identity.strTitle;
    aliasNameEdit()->setText(m_strTitle);
    setShownTitle(this, m_strTitle);
    return identity.strItemName;
}

QString ItemConfigureDialog::writeIdentity(const QString &strSettingsFile, const QString &strSettingsKey,
                                           const char *pszClassName, const QString &strNameBase)
{
    if (!beginWrite(strSettingsFile, strSettingsKey, pszClassName))
        return QString();
    return ItemIdentity::write(m_strSettingsFile, m_strSettingsKey, aliasNameEdit()->text(), strNameBase);
}
