#pragma once

#include <QColor>
#include <QPushButton>

class QTableWidgetItem;

// A push button that shows an on/off state as a coloured lamp. A click only
// emits clicked(); the owner decides and sets the state. Sits in a table cell
// and remembers that cell's item. GUI thread only.
class LedButton : public QPushButton
{
    Q_OBJECT

public:
    LedButton();
    ~LedButton() override;

    void setOnColor(const QColor &color) { m_colorOn = color; }
    void setOffColor(const QColor &color) { m_colorOff = color; }
    // Stores the state and paints the button face in its colour (every call).
    void setState(bool bOn);
    bool state() const { return m_bState; }
    void setTableItem(QTableWidgetItem *pItem) { m_pTableItem = pItem; }
    QTableWidgetItem *tableItem() const { return m_pTableItem; }

private:
    QTableWidgetItem *m_pTableItem = nullptr;
    QColor m_colorOn;
    QColor m_colorOff;
    bool m_bState = false;
};
