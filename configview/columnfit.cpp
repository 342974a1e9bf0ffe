/*
 * Keeps chosen columns of a tree as wide as their contents, through one helper object that is a
 * direct child of the tree and is found again there. Model changes and unfolding restart a zero
 * timer, so a burst ends in one fitNow once the event loop runs. m_bFitting marks resizes made by
 * fitNow itself; a resize without it drops the column.
 */
#include "configview/columnfit.h"

#include <QHeaderView>
#include <QTreeView>

ColumnFit::ColumnFit(QTreeView *pTree)
    : QObject(pTree)
    , m_pTree(pTree)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &ColumnFit::fitNow);
    const auto later = [this]() { m_timer.start(); };
    // The model is fetched once here, so the tree needs its model before the first fit.
    QAbstractItemModel *pModel = pTree->model();
    connect(pModel, &QAbstractItemModel::rowsInserted, this, later);
    connect(pModel, &QAbstractItemModel::dataChanged, this, later);
    connect(pModel, &QAbstractItemModel::modelReset, this, later);
    connect(pModel, &QAbstractItemModel::layoutChanged, this, later);
    connect(pTree, &QTreeView::expanded, this, later);
    connect(pTree->header(), &QHeaderView::sectionResized, this, &ColumnFit::sectionResized);
}

void ColumnFit::fit(QTreeView *pTree, int iColumn)
{
    auto *pFit = pTree->findChild<ColumnFit *>(QString(), Qt::FindDirectChildrenOnly);
    if (!pFit)
        pFit = new ColumnFit(pTree);
    if (!pFit->m_lColumns.contains(iColumn))
        pFit->m_lColumns.append(iColumn);
    pFit->fitNow();
}

void ColumnFit::setWidth(QTreeView *pTree, int iColumn, int iWidth)
{
    // setColumnWidth reports no resize when the width stays the same, so the column is taken off
    // the list explicitly.
    if (auto *pFit = pTree->findChild<ColumnFit *>(QString(), Qt::FindDirectChildrenOnly))
        pFit->m_lColumns.removeAll(iColumn);
    pTree->setColumnWidth(iColumn, iWidth);
}

void ColumnFit::fitNow()
{
    m_bFitting = true;
    for (int iColumn : std::as_const(m_lColumns))
        m_pTree->resizeColumnToContents(iColumn);
    m_bFitting = false;
}

void ColumnFit::sectionResized(int iColumn)
{
    if (!m_bFitting)
        m_lColumns.removeAll(iColumn);
}
