#include "zema/ledbutton.h"

#include <QPalette>

LedButton::LedButton()
    : QPushButton(nullptr)
{
}

LedButton::~LedButton() = default;

void LedButton::setState(bool bOn)
{
    m_bState = bOn;
    QPalette pal = palette();
    // Before its colours are set a lamp keeps the style's button face.
    const QColor color = bOn ? m_colorOn : m_colorOff;
    if (color.isValid())
        pal.setBrush(QPalette::All, QPalette::Button, QBrush(color, Qt::SolidPattern));
    else
        pal.setBrush(QPalette::All, QPalette::Button, QPalette().brush(QPalette::Button));
    setAutoFillBackground(true);
    setPalette(pal);
    update();
}
