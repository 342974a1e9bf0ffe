#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>

// One highlighting rule of a log or trace viewer, with the level ("Local",
// "Project" or "Global") of the rule store it was read from or is written to.
struct HighlightRule
{
    QString m_strExpression;
    QFont m_font;
    QColor m_colorForeground;
    QColor m_colorBackground;
    QString m_strLevel;
};

using HighlightRuleList = QList<HighlightRule>;
