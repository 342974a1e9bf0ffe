/*
 * Cleans a text in two steps, characters first, then whole names.
 */
#include "core/filenames.h"

QString fileNameComponent(const QString &strText)
{
    QString strName = strText;
    for (QChar &c : strName) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20)
            c = QLatin1Char('_');
    }
    // Tested after the replacing: "../x" is already ".._x" and passes unchanged.
    if (strName.isEmpty() || strName == QLatin1String(".") || strName == QLatin1String(".."))
        strName.prepend(QLatin1Char('_'));
    return strName;
}
