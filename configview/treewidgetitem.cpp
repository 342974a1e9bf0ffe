/*
 * Builds tree entries that carry object pointers and a picture loaded from a file. Project tree
 * entries also bound their name, at construction and at later changes through setData; test and
 * condition entries pass their texts on whole.
 */
#include "configview/treewidgetitem.h"

#include "configview/windowtitle.h"

#include <QIcon>
#include <QPixmap>

// A file that holds no readable picture leaves the entry without decoration.
static void setDecoration(QTreeWidgetItem *pItem, const QString &strIcon)
{
    const QPixmap pixmap(strIcon);
    // The invalid QVariant also clears an earlier picture, so a failed change leaves no old icon.
    pItem->setData(0, Qt::DecorationRole, pixmap.isNull() ? QVariant() : QVariant(QIcon(pixmap)));
}

// The texts of an entry as it shows them: its name bounded.
static QStringList shownNames(QStringList lTexts)
{
    if (!lTexts.isEmpty())
        lTexts.first() = shownName(lTexts.first());
    return lTexts;
}

// While the base constructor runs, the setData override is not reached, so the texts are bounded
// beforehand.
TreeWidgetItem::TreeWidgetItem(QStringList strings, Project *pProject, QObject *pObject, QString strIcon)
    : QTreeWidgetItem(shownNames(strings))
    , m_pProject(pProject)
    , m_pObject(pObject)
{
    setDecoration(this, strIcon);
}

void TreeWidgetItem::setData(int iColumn, int iRole, const QVariant &value)
{
    // QTreeWidgetItem keeps one value for both roles, so both are bounded; column 1 or an icon
    // passes unchanged.
    if (iColumn == 0 && (iRole == Qt::DisplayRole || iRole == Qt::EditRole) && value.typeId() == QMetaType::QString)
        QTreeWidgetItem::setData(iColumn, iRole, shownName(value.toString()));
    else
        QTreeWidgetItem::setData(iColumn, iRole, value);
}

void TreeWidgetItem::setIcon(QString strIcon)
{
    setDecoration(this, strIcon);
}

TreeWidgetItemTest::TreeWidgetItemTest(QStringList strings, ConfigItem *pOwner, Test *pTest, QString strIcon)
    : QTreeWidgetItem(strings)
    , m_pOwner(pOwner)
    , m_pTest(pTest)
{
    setDecoration(this, strIcon);
}

TreeWidgetItemCondition::TreeWidgetItemCondition(QStringList strings, ConfigItem *pOwner, Test *pTest,
                                                 TestCondition *pCondition, QString strIcon)
    : QTreeWidgetItem(strings)
    , m_pOwner(pOwner)
    , m_pTest(pTest)
    , m_pCondition(pCondition)
{
    setDecoration(this, strIcon);
}
