/*
 * Picks the path for a saved picture, creating the chosen folder when needed; otherwise all calls
 * share one temporary folder.
 */
#include "common/screenshots.h"

#include <QDir>
#include <QTemporaryDir>

QString screenshotFile(const QString &strName)
{
    const QString strChosen = qEnvironmentVariable("NORVEX_SCREENSHOT_DIR");
    if (!strChosen.isEmpty()) {
        QDir().mkpath(strChosen);
        return QDir(strChosen).filePath(strName);
    }
    static QTemporaryDir dir;
    return dir.filePath(strName);
}
