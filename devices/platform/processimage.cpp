/*
 * Tells whether two processes run the same executable, using their entries under /proc. The image
 * paths are compared first, then the files behind them, and the command names only when a path
 * cannot be read.
 */
#include "devices/platform/processimage.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

static QString procPath(qint64 iPid, const char *pszEntry)
{
    return QStringLiteral("/proc/%1/%2").arg(iPid).arg(QLatin1String(pszEntry));
}

QString processImagePath(qint64 iPid)
{
    if (iPid <= 0)
        return QString();
    QString strTarget = QFile::symLinkTarget(procPath(iPid, "exe"));
    // The kernel adds this mark once the running file is unlinked; without it, a process started
    // before an update still matches one started after.
    const QLatin1String deleted(" (deleted)");
    if (strTarget.endsWith(deleted))
        strTarget.chop(deleted.size());
    return strTarget;
}

QString processCommandName(qint64 iPid)
{
    if (iPid <= 0)
        return QString();
    QFile file(procPath(iPid, "comm"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLocal8Bit(file.readAll()).trimmed();
}

// Same file on disk: compares device and inode, so hard links and differently
// spelled paths of one executable agree.
static bool sameFile(const QString &strA, const QString &strB)
{
    struct stat a, b;
    // A path whose file is gone cannot be examined, so only the text is left to compare.
    if (::stat(QFile::encodeName(strA).constData(), &a) != 0
        || ::stat(QFile::encodeName(strB).constData(), &b) != 0)
        return strA == strB;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool isProcessOfSameImage(qint64 iPid, qint64 iOwnPid)
{
    if (iPid <= 0 || !QFileInfo::exists(procPath(iPid, "stat")))
        return false;
    const QString strOther = processImagePath(iPid);
    const QString strOwn = processImagePath(iOwnPid);
    if (!strOther.isEmpty() && !strOwn.isEmpty())
        return strOther == strOwn || sameFile(strOther, strOwn);
    // The kernel shortens long command names, so both sides are read from comm and are cut alike.
    const QString strOtherName = processCommandName(iPid);
    return !strOtherName.isEmpty() && strOtherName == processCommandName(iOwnPid);
}
