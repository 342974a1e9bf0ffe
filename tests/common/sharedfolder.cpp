/*
 * Builds the surroundings for tests of writing and removing files in a folder that other users can
 * write to. SharedFolder makes the two folders, and plant() puts an entry of the wanted shape in
 * the shared one; privateFiles() then shows whether the private files were touched. TemporaryGroup
 * adds a real group, and a user if asked, through the system's tools and takes them away again.
 * Failures are not thrown but kept as an empty path or an error text, so callers check isValid()
 * or the returned string.
 */
#include "common/sharedfolder.h"

#include "common/deadline.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <atomic>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t kAnotherUser = 65534;

bool writeBytes(const QString &strPath, const QByteArray &baBytes)
{
    QFile file(strPath);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(baBytes) == baBytes.size();
}

// Makes a symbolic link, unlike the ::link call in plant(), which makes a hard one. With bOthers
// the link itself changes owner, which takes root.
bool link(const QString &strTarget, const QString &strLink, bool bOthers)
{
    return QFile::link(strTarget, strLink) && (!bOthers || giveToAnotherUser(strLink));
}

// Runs a tool of the user data base; one that finds the data base locked by
// another (a test beside this one) is run again. "" or what went wrong.
QString runTool(const QString &strTool, const QStringList &lArguments)
{
    QString strError;
    // The function returns true to stop, whether it worked or failed for good, and false to be run
    // again; strError tells the two kinds of stop apart.
    const bool bDone = QTest::qWaitFor(
        [&] {
            QProcess tool;
            tool.start(strTool, lArguments);
            if (!tool.waitForFinished(testDeadlineMs())) {
                strError = strTool + QStringLiteral(": ") + tool.errorString();
                // A tool that cannot be started will not start later either, so this stops the
                // retries and keeps the error.
                return tool.error() == QProcess::FailedToStart;
            }
            if (tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0) {
                // Drops the text of an earlier locked attempt, since an empty string means
                // success.
                strError.clear();
                return true;
            }
            strError = strTool + QLatin1Char(' ') + lArguments.join(QLatin1Char(' ')) + QStringLiteral(": ")
                + QString::fromLocal8Bit(tool.readAllStandardError());
            // Locked (the tools say "try again later") is worth another go.
            return !strError.contains(QStringLiteral("lock"));
        },
        testDeadlineMs());
    return bDone ? strError : strError + QStringLiteral(" (still locked)");
}

} // namespace

TemporaryGroup::TemporaryGroup(Members eMembers)
{
    if (::geteuid() != 0) {
        m_strError = QStringLiteral("needs root to make a group");
        return;
    }
    // With the process id this keeps names apart between tests running side by side and between
    // objects of one process: process 4242 makes nvx4242x1, then nvx4242x2.
    static std::atomic<int> s_iNumber{0};
    const QString strName = QStringLiteral("nvx%1x%2").arg(::getpid()).arg(++s_iNumber);
    QStringList lArguments{QStringLiteral("-U"),
                           eMembers == NamedUser ? QStringLiteral("nobody") : QStringLiteral("root"), strName};
    m_strError = runTool(QStringLiteral("groupadd"), lArguments);
    if (!m_strError.isEmpty())
        return;
    // Set only once groupadd has succeeded, so the destructor removes the group even if a later
    // step fails, and never tries to remove one that was not made.
    m_strGroup = strName;
    const struct group *pGroup = ::getgrnam(strName.toLocal8Bit().constData());
    if (!pGroup) {
        m_strError = QStringLiteral("group %1 made but not found").arg(strName);
        return;
    }
    m_gid = pGroup->gr_gid;
    if (eMembers != OwnGroupOfAUser)
        return;
    // -N keeps useradd from making a group for the user, as -g already gives it this one as its
    // primary group; -M leaves out the home folder.
    m_strError = runTool(QStringLiteral("useradd"),
                         {QStringLiteral("-r"), QStringLiteral("-M"), QStringLiteral("-N"), QStringLiteral("-g"),
                          strName, QStringLiteral("-s"), QStringLiteral("/usr/sbin/nologin"), strName});
    if (!m_strError.isEmpty())
        return;
    m_strUser = strName;
    const struct passwd *pUser = ::getpwnam(strName.toLocal8Bit().constData());
    if (!pUser) {
        m_strError = QStringLiteral("user %1 made but not found").arg(strName);
        return;
    }
    // Replaces the default 65534, which stays in place for the other two choices.
    m_uOther = pUser->pw_uid;
}

TemporaryGroup::~TemporaryGroup()
{
    // The user goes first, because groupdel refuses a group that is still some user's primary
    // group.
    if (!m_strUser.isEmpty())
        runTool(QStringLiteral("userdel"), {m_strUser});
    if (!m_strGroup.isEmpty())
        runTool(QStringLiteral("groupdel"), {m_strGroup});
}

QString TemporaryGroup::membersName(Members eMembers)
{
    switch (eMembers) {
    case NoOtherUser:
        return QStringLiteral("a group of root alone");
    case NamedUser:
        return QStringLiteral("a group naming another user");
    case OwnGroupOfAUser:
        return QStringLiteral("another user's own group");
    }
    return QString();
}

bool giveToAnotherUser(const QString &strPath)
{
    // lchown changes a link itself, where chown would follow it and give away the private file
    // behind it.
    return ::lchown(QFile::encodeName(strPath).constData(), kAnotherUser, kAnotherUser) == 0;
}

SharedFolder::SharedFolder(const QString &strName)
{
    m_strShared = m_dir.filePath(strName);
    m_strPrivate = m_dir.filePath(QStringLiteral("private"));
    QDir dir(m_dir.path());
    // The modes are set by chmod because those given at creation are cut by the umask. Any failure
    // clears m_strShared, which makes isValid() false; strName "private" ends that way too, as the
    // second mkdir finds the name taken.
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
        // The target is written first, with baKept, so a test can later tell whether a write went
        // through the link.
        bOk = writeBytes(strTarget, baKept) && link(strTarget, strEntry, eShape == OthersLink);
        break;
    case OthersDanglingLink:
        // The target is left out on purpose: a write that follows this link would create it, and
        // it would then show up in privateFiles().
        bOk = link(strTarget, strEntry, true);
        break;
    case HardLink:
        // Both names stand for one file, so a write in place through the shared name changes the
        // private one too. Both folders lie in m_dir, as a hard link cannot cross file systems.
        bOk = writeBytes(strTarget, baKept)
            && ::link(QFile::encodeName(strTarget).constData(), QFile::encodeName(strEntry).constData()) == 0;
        break;
    case OwnFolderLink:
    case OthersFolderLink:
        // Folder shapes write no file, so baKept and strLeaf play no part; the link is the folder
        // the caller writes into.
        return link(m_strPrivate, filePath(strFolder), eShape == OthersFolderLink) ? filePath(strFolder) : QString();
    }
    return bOk ? m_strShared : QString();
}

QString SharedFolder::plantForRemoval(Shape eShape, const QString &strLeaf, const QByteArray &baKept,
                                      QMap<QString, QByteArray> *pAfter)
{
    // plant() puts no file behind a folder link, so the one to be removed is written here first.
    if ((eShape == OwnFolderLink || eShape == OthersFolderLink) && !writeBytes(privateFilePath(strLeaf), baKept))
        return QString();
    // The default folder name applies: for OwnFolderLink and leaf "x" the result is "sub/x" in the
    // shared folder, and *pAfter lacks "x". For OthersFolderLink the path is the same, but "x"
    // stays in the map.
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
    // Hidden and System widen the search to dot files and special entries, so a stray file is less
    // likely to be missed.
    QDirIterator it(m_strPrivate, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString strPath = it.next();
        QFile file(strPath);
        // Keys are relative, such as "x" or "sub/x". The marker keeps a file that cannot be opened
        // from looking like an empty one.
        files.insert(QDir(m_strPrivate).relativeFilePath(strPath),
                     file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
    }
    return files;
}

bool SharedFolder::isPlanted(Shape eShape)
{
    // HardLink counts here but not in needsRoot(): the test makes it under its own user, with no
    // change of owner.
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
    // Reached only by a value outside the enumeration.
    return QString();
}
