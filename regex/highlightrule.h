#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>

// One highlighting rule of a log or trace viewer.
struct HighlightRule
{
    QString m_strExpression;
    QFont m_font;
    QColor m_colorForeground;
    QColor m_colorBackground;
};

using HighlightRuleList = QList<HighlightRule>;
