/*
 * Builds a throwaway application directory and switches the process to it for the life of one
 * object. The constructor saves the global program path and the working directory before it
 * changes them, and the destructor puts them back. As both are process-wide, objects that overlap
 * must be destroyed in reverse order of creation.
 */
#include "common/tempappdir.h"

#include "core/globals.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {

bool copyTree(const QString &strFrom, const QString &strTo)
{
    if (!QDir().mkpath(strTo))
        return false;
    QDirIterator it(strFrom, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    const QDir from(strFrom);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // The nesting is kept: strFrom/a/b.png becomes strTo/a/b.png.
        const QString strTarget = strTo + QLatin1Char('/') + from.relativeFilePath(info.filePath());
        if (info.isDir()) {
            if (!QDir().mkpath(strTarget))
                return false;
        } else if (!QFile::copy(info.filePath(), strTarget)) {
            return false;
        }
    }
    return true;
}

} // namespace

TempAppDir::TempAppDir()
    : m_strPreviousProgramPath(g_strProgramPath)
    , m_strPreviousWorkingDir(QDir::currentPath())
{
    // Nothing has been switched yet, so the object stays invalid and the destructor restores
    // unchanged values.
    if (!m_dir.isValid())
        return;
    const QString strSource = QStringLiteral(NORVEX_APP_DIR);
    m_bValid = true;
    for (const char *pszSub : {"images", "templates", "doc"}) {
        const QString strFrom = strSource + QLatin1Char('/') + QLatin1String(pszSub);
        const QString strTo = m_dir.path() + QLatin1Char('/') + QLatin1String(pszSub);
        // The copy stands before m_bValid so that it runs even after an earlier folder failed,
        // while a failure still sticks.
        if (QFileInfo(strFrom).isDir())
            m_bValid = copyTree(strFrom, strTo) && m_bValid;
        else
            m_bValid = QDir().mkpath(strTo) && m_bValid;
    }
    g_strProgramPath = QFileInfo(m_dir.path()).absoluteFilePath();
    QDir::setCurrent(g_strProgramPath);
}

TempAppDir::~TempAppDir()
{
    // This runs before m_dir is destroyed, so the process has left the directory when it is
    // removed.
    QDir::setCurrent(m_strPreviousWorkingDir);
    g_strProgramPath = m_strPreviousProgramPath;
}

bool TempAppDir::isValid() const
{
    return m_bValid;
}

QString TempAppDir::path() const
{
    return g_strProgramPath;
}

QString TempAppDir::filePath(const QString &strName) const
{
    return QDir(m_dir.path()).absoluteFilePath(strName);
}
