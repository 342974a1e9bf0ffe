/*
 * Prepares files for tests and looks at processes through Linux's /proc. The functions share no
 * state and need no order of calls; a failure shows in the return value, as false or an empty
 * result.
 */
#include "common/testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <sys/stat.h>

bool writeIniFile(const QString &strFile, const QMap<QString, QVariantMap> &groups)
{
    QDir().mkpath(QFileInfo(strFile).absolutePath());
    // QSettings would otherwise load the old file and keep its keys beside the new ones.
    QFile::remove(strFile);
    QSettings settings(strFile, QSettings::IniFormat);
    for (auto itGroup = groups.cbegin(); itGroup != groups.cend(); ++itGroup) {
        settings.beginGroup(itGroup.key());
        for (auto it = itGroup.value().cbegin(); it != itGroup.value().cend(); ++it)
            settings.setValue(it.key(), it.value());
        settings.endGroup();
    }
    // Writes the file now, so that status() also covers write errors; the destructor's own write
    // would come too late for it.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

QByteArray readFileBytes(const QString &strPath)
{
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool processAlive(qint64 iPid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(iPid));
    if (iPid <= 0 || !stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray baStat = stat.readAll();
    // The name may hold a ')' itself, so the state is read after the last one: "12 (a) b) Z 1"
    // leaves "Z 1", a zombie.
    return !baStat.mid(baStat.lastIndexOf(')') + 1).trimmed().startsWith('Z');
}

QList<qint64> childProcesses(qint64 iPid)
{
    QList<qint64> lChildren;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString &strEntry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool bOk = false;
        const qint64 iEntry = strEntry.toLongLong(&bOk);
        QFile stat(proc.filePath(strEntry + QStringLiteral("/stat")));
        // Skips entries that are not process numbers, and processes that ended since the listing.
        if (!bOk || !stat.open(QIODevice::ReadOnly))
            continue;
        // "<pid> (<name>) <state> <parent> ...": the name may hold blanks and parentheses.
        const QByteArray baStat = stat.readAll();
        // "42 (sh) S 7 ..." leaves "S 7 ...", whose field 1 is the parent, 7.
        if (baStat.mid(baStat.lastIndexOf(')') + 1).trimmed().split(' ').value(1).toLongLong() == iPid)
            lChildren.append(iEntry);
    }
    return lChildren;
}

bool writeProgramFile(const QString &strPath, const QByteArray &baText, bool bExecutable)
{
    QFile file(strPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(baText) != baText.size())
        return false;
    file.close();
    QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (bExecutable)
        permissions |= QFileDevice::ExeOwner;
    // This replaces the whole mode, so group and others end up with no access, whatever the umask
    // gave.
    return file.setPermissions(permissions);
}

bool makeNamedPipe(const QString &strPath)
{
    QDir().mkpath(QFileInfo(strPath).absolutePath());
    // mkfifo does not replace anything: a path that already exists gives false.
    return ::mkfifo(QFile::encodeName(strPath).constData(), 0600) == 0;
}

int openDescriptors()
{
    // Without QDir::System the listing would leave out descriptors of sockets, pipes and devices.
    return int(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}
