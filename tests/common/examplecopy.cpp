/*
 * Prepares a test's surroundings: settings redirected to a folder of its own, and the example
 * project copied into the application directory.
 */
#include "common/examplecopy.h"

#include "common/tempappdir.h"

#include <QFile>
#include <QRect>
#include <QSettings>
#include <QTemporaryDir>

void useSettingsIn(const QTemporaryDir &dir)
{
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    // This must follow the two calls above, which decide where a default QSettings writes.
    QSettings().setValue(QStringLiteral("MainWindow/Geometry"), QRect(0, 0, 1100, 700));
}

QString copyExample(const TempAppDir &appDir)
{
    for (const char *pszFile : {"loopback.nvp", "ticker.sh"}) {
        // QFile::copy() does not overwrite, so a second copy into the same directory fails.
        if (!QFile::copy(QStringLiteral(NORVEX_SOURCE_DIR "/examples/") + QLatin1String(pszFile),
                         appDir.filePath(QLatin1String(pszFile))))
            return QString();
    }
    return appDir.filePath(QStringLiteral("loopback.nvp"));
}
