#include "common/sharedfolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t kAnotherUser = 65534;

bool writeBytes(const QString &strPath, const QByteArray &baBytes)
{
    QFile file(strPath);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(baBytes) == baBytes.size();
}

bool link(const QString &strTarget, const QString &strLink, bool bOthers)
{
    return QFile::link(strTarget, strLink) && (!bOthers || giveToAnotherUser(strLink));
}

} // namespace

bool giveToAnotherUser(const QString &strPath)
{
    return ::lchown(QFile::encodeName(strPath).constData(), kAnotherUser, kAnotherUser) == 0;
}

SharedFolder::SharedFolder(const QString &strName)
{
    m_strShared = m_dir.filePath(strName);
    m_strPrivate = m_dir.filePath(QStringLiteral("private"));
    QDir dir(m_dir.path());
    if (!dir.mkdir(strName) || !dir.mkdir(QStringLiteral("private"))
        || ::chmod(QFile::encodeName(m_strShared).constData(), 01777) != 0
        || ::chmod(QFile::encodeName(m_strPrivate).constData(), 0700) != 0)
        m_strShared.clear();
}

bool SharedFolder::isValid() const
{
    return m_dir.isValid() && !m_strShared.isEmpty();
}

QString SharedFolder::plant(Shape eShape, const QString &strLeaf, const QByteArray &baKept, const QString &strFolder)
{
    const QString strEntry = filePath(strLeaf);
    const QString strTarget = privateFilePath(strLeaf);
    bool bOk = true;
    switch (eShape) {
    case Nothing:
        break;
    case PlainFile:
        bOk = writeBytes(strEntry, baKept);
        break;
    case OwnLink:
    case OthersLink:
        bOk = writeBytes(strTarget, baKept) && link(strTarget, strEntry, eShape == OthersLink);
        break;
    case OthersDanglingLink:
        bOk = link(strTarget, strEntry, true);
        break;
    case HardLink:
        bOk = writeBytes(strTarget, baKept)
            && ::link(QFile::encodeName(strTarget).constData(), QFile::encodeName(strEntry).constData()) == 0;
        break;
    case OwnFolderLink:
    case OthersFolderLink:
        return link(m_strPrivate, filePath(strFolder), eShape == OthersFolderLink) ? filePath(strFolder) : QString();
    }
    return bOk ? m_strShared : QString();
}

QString SharedFolder::plantForRemoval(Shape eShape, const QString &strLeaf, const QByteArray &baKept,
                                      QMap<QString, QByteArray> *pAfter)
{
    if ((eShape == OwnFolderLink || eShape == OthersFolderLink) && !writeBytes(privateFilePath(strLeaf), baKept))
        return QString();
    const QString strFolder = plant(eShape, strLeaf, baKept);
    if (strFolder.isEmpty())
        return QString();
    *pAfter = privateFiles();
    // Our own folder link leads the removal into the private folder.
    if (eShape == OwnFolderLink)
        pAfter->remove(strLeaf);
    return strFolder + QLatin1Char('/') + strLeaf;
}

QMap<QString, QByteArray> SharedFolder::privateFiles() const
{
    QMap<QString, QByteArray> files;
    QDirIterator it(m_strPrivate, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString strPath = it.next();
        QFile file(strPath);
        files.insert(QDir(m_strPrivate).relativeFilePath(strPath),
                     file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
    }
    return files;
}

bool SharedFolder::isPlanted(Shape eShape)
{
    return eShape == OthersLink || eShape == OthersFolderLink || eShape == OthersDanglingLink || eShape == HardLink;
}

bool SharedFolder::needsRoot(Shape eShape)
{
    return eShape == OthersLink || eShape == OthersFolderLink || eShape == OthersDanglingLink;
}

QString SharedFolder::shapeName(Shape eShape)
{
    switch (eShape) {
    case Nothing:
        return QStringLiteral("nothing there");
    case PlainFile:
        return QStringLiteral("a plain file");
    case OwnLink:
        return QStringLiteral("our own link");
    case OwnFolderLink:
        return QStringLiteral("our own folder link");
    case OthersLink:
        return QStringLiteral("another user's link");
    case OthersFolderLink:
        return QStringLiteral("another user's folder link in the middle");
    case OthersDanglingLink:
        return QStringLiteral("another user's dangling link");
    case HardLink:
        return QStringLiteral("a hard link");
    }
    return QString();
}
