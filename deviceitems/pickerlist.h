#pragma once

#include <QListWidget>

// The row of a picker's list the user chose, or -1. A row counts when it is
// selected: a list makes its first row current when it gets the focus, without
// the user choosing it.
inline int chosenRow(const QListWidget *pList)
{
    const QListWidgetItem *pItem = pList->currentItem();
    return pItem && pItem->isSelected() ? pList->currentRow() : -1;
}
