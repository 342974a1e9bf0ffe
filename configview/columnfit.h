#pragma once

#include <QList>
#include <QObject>
#include <QTimer>

class QTreeView;

// Keeps columns of a tree as wide as their texts (header and rows) while no
// width of theirs is known: none stored yet and none set by the user. It fits
// them at once and again after rows come, change or unfold (once per burst of
// changes). A width set otherwise (the user drags the column, or a stored
// width is applied) ends the fitting of that column. GUI thread only.
class ColumnFit : public QObject
{
    Q_OBJECT

public:
    // Fits the column of the tree from now on; the fit lives with the tree.
    static void fit(QTreeView *pTree, int iColumn);
    // A known width (a stored one): the column takes it and is fitted no more.
    static void setWidth(QTreeView *pTree, int iColumn, int iWidth);

private:
    explicit ColumnFit(QTreeView *pTree);
    void fitNow();
    void sectionResized(int iColumn);

    QTreeView *m_pTree;
    QList<int> m_lColumns;
    QTimer m_timer;
    bool m_bFitting = false;
};
