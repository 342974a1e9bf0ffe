#pragma once

#include <QTreeWidgetItem>

class ConfigItem;
class Project;
class Test;
class TestCondition;

// Entries of the project tree and of the test tree that carry the objects they
// stand for. The pointers are not owned and never used by the entries; tell
// the kinds apart with dynamic_cast, they all keep the default item type.

class TreeWidgetItem : public QTreeWidgetItem
{
public:
    TreeWidgetItem(QStringList strings, Project *pProject, QObject *pObject, QString strIcon);

    void setIcon(QString strIcon);
    // The name shown (the first column: a project's or window's title) is
    // bounded (shownName); the kind and the project's file (a path, which the
    // system bounds) are shown whole.
    void setData(int iColumn, int iRole, const QVariant &value) override;

    Project *m_pProject;
    QObject *m_pObject;
};

// A test of a test item's tree; m_pOwner is the test item.
class TreeWidgetItemTest : public QTreeWidgetItem
{
public:
    TreeWidgetItemTest(QStringList strings, ConfigItem *pOwner, Test *pTest, QString strIcon);

    Test *getTest() const { return m_pTest; }

    ConfigItem *m_pOwner;
    Test *m_pTest;
};

// A condition of a test, below the test's entry.
class TreeWidgetItemCondition : public QTreeWidgetItem
{
public:
    TreeWidgetItemCondition(QStringList strings, ConfigItem *pOwner, Test *pTest,
                            TestCondition *pCondition, QString strIcon);

    TestCondition *getCondition() const { return m_pCondition; }

    ConfigItem *m_pOwner;
    Test *m_pTest;
    TestCondition *m_pCondition;
};
