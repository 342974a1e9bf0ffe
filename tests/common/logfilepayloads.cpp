/*
 * Takes the text after the second ":  " of each non-empty line; the search starts past the first,
 * so later separators stay in the payload.
 */
#include "common/logfilepayloads.h"

#include <QString>

QStringList logFilePayloads(const QByteArray &baFile)
{
    QStringList l;
    for (const QString &strLine : QString::fromUtf8(baFile).split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype iSource = strLine.indexOf(QStringLiteral(":  "));
        const qsizetype iPayload = strLine.indexOf(QStringLiteral(":  "), iSource + 3);
        l.append(iPayload < 0 ? QString() : strLine.mid(iPayload + 3));
    }
    return l;
}
