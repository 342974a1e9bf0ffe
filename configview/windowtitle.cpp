#include "configview/windowtitle.h"

#include <QWidget>

namespace {

// strText cut to at most iMax characters, an ellipsis last where it was cut.
QString bounded(const QString &strText, qsizetype iMax)
{
    if (strText.size() <= iMax)
        return strText;
    qsizetype iKept = iMax - 1;
    if (strText.at(iKept - 1).isHighSurrogate())
        --iKept;
    return strText.left(iKept) + QChar(0x2026);
}

} // namespace

QString shownName(const QString &strName)
{
    return bounded(strName, kShownNameMax);
}

void setShownTitle(QWidget *pWindow, const QString &strTitle)
{
    pWindow->setWindowTitle(bounded(strTitle, kShownTitleMax));
}
