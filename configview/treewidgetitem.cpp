#include "configview/treewidgetitem.h"

#include <QIcon>
#include <QPixmap>

// A file that holds no readable picture leaves the entry without decoration.
static void setDecoration(QTreeWidgetItem *pItem, const QString &strIcon)
{
    const QPixmap pixmap(strIcon);
    pItem->setData(0, Qt::DecorationRole, pixmap.isNull() ? QVariant() : QVariant(QIcon(pixmap)));
}

TreeWidgetItem::TreeWidgetItem(QStringList strings, Project *pProject, QObject *pObject, QString strIcon)
    : QTreeWidgetItem(strings)
    , m_pProject(pProject)
    , m_pObject(pObject)
{
    setDecoration(this, strIcon);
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
