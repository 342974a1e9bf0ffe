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
    // False for a rule without a font of its own ("Font<n>" not stored): its
    // lines keep the viewer's font, and m_font only shows the rule in a table.
    bool m_bHasFont = true;
};

using HighlightRuleList = QList<HighlightRule>;
