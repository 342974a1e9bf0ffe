/*
 * Edits the settings of a filter item: two pairs of radio buttons for its modes and a list of
 * expressions. readSettings() loads them from the item's settings group and writeSettings() stores
 * them back, with the list order kept through numbered keys. New and changed expressions come from
 * promptExpression(), which tells Ok from Cancel so that a cancelled prompt changes nothing. The
 * slots work only on the widgets; the settings change when writeSettings() runs.
 */
#include "regex/configurefilterobject.h"
#include "regex/regexlog.h"

#include "configview/dialogrename.h"
#include "core/settings.h"
#include "regex/numberedkeys.h"
#include "regex/regexkeys.h"

#include <QDebug>

namespace {

// Runs the expression prompt; the typed text after Ok, nothing after Cancel or close.
std::optional<QString> promptExpression(const QString &strTitle, const QString &strValue)
{
    // The dialog lives on the stack and has no parent, so it is gone when this function returns.
    DialogRename dialog(strTitle, QString(), strValue, QString(), QString(), nullptr);
    bool bOk = false;
    // The result rests on the Ok button found by its object name. Without a button of that name
    // bOk stays false and the prompt counts as cancelled.
    if (auto *pOk = dialog.findChild<QPushButton *>(QStringLiteral("pushButtonOk")))
        QObject::connect(pOk, &QPushButton::clicked, &dialog, [&bOk]() { bOk = true; });
    // Blocks until the dialog closes. The lambda above refers to the local bOk, which is still
    // alive during this call.
    dialog.exec();
    if (!bOk)
        return std::nullopt;
    // May be an empty text, which is still an answer and differs from nullopt.
    return dialog.m_strValue1;
}

} // namespace

ConfigureFilterObject::ConfigureFilterObject(QString strSettingsFile, QString strSettingsKey,
                                             ConfigItem *pConfigItem)
    : ItemConfigureDialog(strSettingsFile, strSettingsKey, pConfigItem)
{
    // Creates the widgets that the connections and the readSettings() call below depend on.
    ui.setupUi(this);
    ui.pushButtonChooseFilter->hide();
    connect(ui.pushButtonNew, &QPushButton::clicked, this, &ConfigureFilterObject::slotNewExpression);
    connect(ui.pushButtonEdit, &QPushButton::clicked, this, &ConfigureFilterObject::slotEditExpression);
    connect(ui.pushButtonDelete, &QPushButton::clicked, this, &ConfigureFilterObject::slotDeleteExpression);
    connect(ui.pushButtonChooseFilter, &QPushButton::clicked, this, &ConfigureFilterObject::slotChooseFilter);
    connect(ui.pushButtonOk, &QPushButton::clicked, this, &ConfigureFilterObject::slotOk);
    connect(ui.pushButtonCancel, &QPushButton::clicked, this, &ConfigureFilterObject::slotCancel);
    readSettings();
}

ConfigureFilterObject::~ConfigureFilterObject() = default;

// Reads the visible list itself, so entries added, edited or deleted since the last load are
// included.
QStringList ConfigureFilterObject::expressions() const
{
    QStringList lExpressions;
    for (int i = 0; i < ui.listWidgetExpressions->count(); ++i)
        lExpressions.append(ui.listWidgetExpressions->item(i)->text());
    return lExpressions;
}

void ConfigureFilterObject::readSettings()
{
    qCDebug(lcRegex).noquote() << "ConfigureFilterObject::readSettings: m_strSettingsFile=" + m_strSettingsFile
                              + ", m_strSettingsKey=" + m_strSettingsKey;
    const QString strItemName = readIdentity();

    // Emptied before loading, because the entries below are appended.
    ui.listWidgetExpressions->clear();
    {
        // The block ends the life of this Settings object before readNumberedValues() opens the
        // same file by its name.
        Settings settings(m_strSettingsFile, QSettings::IniFormat);
        settings.beginGroup(strItemName);
        // Without a stored value the filter passes hits through and is OR-wired. Both branches
        // check a button, so a reload also replaces a choice made earlier in the dialog.
        if (readBool(settings, RegexKeys::ModePassThrough, true))
            ui.radioButtonPassThroughFilter->setChecked(true);
        else
            ui.radioButtonRejectFilter->setChecked(true);
        if (readBool(settings, RegexKeys::ModeWireAnd, false))
            ui.radioButtonAndWired->setChecked(true);
        else
            ui.radioButtonOrWired->setChecked(true);
        settings.endGroup();
    }
    // In number order, as they were written and as the filter applies them.
    for (const NumberedValue &value : readNumberedValues(m_strSettingsFile, strItemName, RegexKeys::Expression))
        ui.listWidgetExpressions->addItem(value.strValue);
}

// An empty name from writeIdentity() means there is no group for the modes and expressions, so
// nothing more is stored.
void ConfigureFilterObject::writeSettings(QString strSettingsFile, QString strSettingsKey)
{
    const QString strItemName =
        writeIdentity(strSettingsFile, strSettingsKey, "ConfigureFilterObject", RegexKeys::FilterNameBase);
    if (strItemName.isEmpty())
        return;
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(strItemName);
    // One flag is stored for each pair of buttons: false stands for reject here and for OR-wired
    // in the next line.
    settings.setValue(RegexKeys::ModePassThrough, ui.radioButtonPassThroughFilter->isChecked());
    settings.setValue(RegexKeys::ModeWireAnd, ui.radioButtonAndWired->isChecked());
    writeNumberedValues(settings, RegexKeys::Expression, expressions());
    settings.endGroup();
}

void ConfigureFilterObject::slotAppend(QString expression)
{
    ui.listWidgetExpressions->addItem(expression);
}

void ConfigureFilterObject::slotChooseFilter()
{
    qCDebug(lcRegex) << "ConfigureFilterObject::slotChooseFilter";
}

void ConfigureFilterObject::slotNewExpression()
{
    qCDebug(lcRegex) << "ConfigureFilterObject::slotNewExpression";
    // Tests the optional, not the text, so an empty text confirmed with Ok is also added.
    if (const std::optional<QString> expression =
            promptExpression(QStringLiteral("Enter a new expression:"), QStringLiteral("Empty Filter")))
        ui.listWidgetExpressions->addItem(*expression);
}

void ConfigureFilterObject::slotEditExpression()
{
    qCDebug(lcRegex) << "ConfigureFilterObject::slotEditExpression";
    // No current entry, as in an empty list, means there is nothing to edit.
    QListWidgetItem *pItem = ui.listWidgetExpressions->currentItem();
    if (!pItem)
        return;
    // Changes the entry in place and so keeps its position, which is its number when stored.
    if (const std::optional<QString> expression = promptExpression(QStringLiteral("Edit an expression:"), pItem->text()))
        pItem->setText(*expression);
}

// Ignores an index outside 0 to count - 1. takeItem() only removes the entry from the list and
// hands over its ownership, hence the delete.
void ConfigureFilterObject::slotDelete(int index)
{
    if (index >= 0 && index < ui.listWidgetExpressions->count())
        delete ui.listWidgetExpressions->takeItem(index);
}

void ConfigureFilterObject::slotDeleteAll()
{
    ui.listWidgetExpressions->clear();
}

void ConfigureFilterObject::slotDeleteExpression()
{
    qCDebug(lcRegex) << "ConfigureFilterObject::slotDeleteExpression";
    // Deleting a QListWidgetItem also removes it from its list, so no takeItem() is needed here.
    if (QListWidgetItem *pItem = ui.listWidgetExpressions->currentItem())
        delete pItem;
}
