#pragma once

#include <QListWidget>
#include <QString>

#include <initializer_list>

// Pieces the device pickers share: their list of devices and its details list.

// The row of a picker's list the user chose, or -1. A row counts when it is
// selected: a list makes its first row current when it gets the focus, without
// the user choosing it.
inline int chosenRow(const QListWidget *pList)
{
    const QListWidgetItem *pItem = pList->currentItem();
    return pItem && pItem->isSelected() ? pList->currentRow() : -1;
}

// A list row: strFirst, then each non-empty part after ", ".
inline QString pickerRowText(QString strFirst, std::initializer_list<QString> lParts)
{
    for (const QString &strPart : lParts) {
        if (!strPart.isEmpty())
            strFirst += QStringLiteral(", ") + strPart;
    }
    return strFirst;
}

// Shows a row per device (fnText) and preselects the last device whose key
// (fnKey) is strCurrent. Returns that row, or -1.
template <class Device, class TextFn, class KeyFn>
int fillPickerList(QListWidget *pList, const QList<Device> &lDevices, TextFn fnText, KeyFn fnKey,
                   const QString &strCurrent)
{
    int iCurrent = -1;
    for (int i = 0; i < lDevices.size(); ++i) {
        pList->addItem(fnText(lDevices.at(i)));
        if (fnKey(lDevices.at(i)) == strCurrent)
            iCurrent = i;
    }
    if (iCurrent != -1)
        pList->setCurrentRow(iCurrent, QItemSelectionModel::ClearAndSelect);
    return iCurrent;
}

// The row whose details a picker shows next: iRow, or for -1 the preselected
// row. That row becomes the list's current row and the details list is
// emptied. -1, with nothing changed, for a row outside 0..iCount-1.
inline int pickerRowToShow(QListWidget *pList, QListWidget *pDetails, int iRow, int iPreselected, int iCount)
{
    if (iRow == -1)
        iRow = iPreselected;
    if (iRow < 0 || iRow >= iCount)
        return -1;
    if (pList->currentRow() != iRow)
        pList->setCurrentRow(iRow, QItemSelectionModel::ClearAndSelect);
    pDetails->clear();
    return iRow;
}
