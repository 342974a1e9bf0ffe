#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

#include <sys/types.h>

// A folder like /tmp (sticky, anyone may make entries: mode 1777), named
// strName inside a temporary folder, and beside it a private folder (0700)
// whose files an entry planted in the shared one leads a write to. Entries
// of another user are made as root and given to uid 65534 (nobody).
class SharedFolder
{
public:
    // What stands at a name of the shared folder before a write.
    enum Shape {
        Nothing, // no entry: the file is made
        PlainFile, // our own file
        OwnLink, // our link to a file of the private folder
        OwnFolderLink, // the folder written into is our link to the private folder
        OthersLink, // another user's link to a file of the private folder
        OthersFolderLink, // the folder written into is another user's link to the private folder
        OthersDanglingLink, // another user's link to a name of the private folder that is not there
        HardLink, // a second name of a file of the private folder
    };

    explicit SharedFolder(const QString &strName = QStringLiteral("shared"));

    bool isValid() const;
    QString path() const { return m_strShared; }
    QString filePath(const QString &strName) const { return m_strShared + QLatin1Char('/') + strName; }
    QString privatePath() const { return m_strPrivate; }
    QString privateFilePath(const QString &strName) const { return m_strPrivate + QLatin1Char('/') + strName; }

    // Plants shape for a file strLeaf written into a folder of the shared
    // one; files it leads to hold baKept. Returns the folder to write into:
    // the shared folder, or for the folder shapes its entry strFolder (a
    // link to the private folder); "" when it could not be planted.
    QString plant(Shape eShape, const QString &strLeaf, const QByteArray &baKept,
                  const QString &strFolder = QStringLiteral("sub"));

    // For a removal: plants eShape for an entry strLeaf that stands wherever
    // the shape leads (behind a folder link, a file of the private folder
    // holding baKept). Returns the entry's path ("" when it could not be
    // planted) and in *pAfter the private folder's files as the removal of
    // that entry leaves them.
    QString plantForRemoval(Shape eShape, const QString &strLeaf, const QByteArray &baKept,
                            QMap<QString, QByteArray> *pAfter);

    // Every file below the private folder with its bytes.
    QMap<QString, QByteArray> privateFiles() const;

    // Whether the shape is one another user could have planted.
    static bool isPlanted(Shape eShape);
    // Whether planting it takes root (an entry given to another user).
    static bool needsRoot(Shape eShape);
    static QString shapeName(Shape eShape);

private:
    QTemporaryDir m_dir;
    QString m_strShared;
    QString m_strPrivate;
};

// Gives an entry (a link itself, not what it leads to) to another user.
bool giveToAnotherUser(const QString &strPath);

// A group of the system's data base made for a test (groupadd, as root) and
// removed with the object, with the users the test asks for.
class TemporaryGroup
{
public:
    enum Members {
        NoOtherUser, // only root is named in it
        NamedUser, // another user (nobody) is named in it
        OwnGroupOfAUser, // it is the own group of a user made with it
    };

    explicit TemporaryGroup(Members eMembers);
    ~TemporaryGroup();
    TemporaryGroup(const TemporaryGroup &) = delete;
    TemporaryGroup &operator=(const TemporaryGroup &) = delete;

    bool isValid() const { return m_strError.isEmpty(); }
    QString errorString() const { return m_strError; }
    gid_t gid() const { return m_gid; }
    // The user of the group other than root (nobody for a root-only group).
    uid_t otherUser() const { return m_uOther; }
    static QString membersName(Members eMembers);

private:
    QString m_strGroup;
    QString m_strUser;
    QString m_strError;
    gid_t m_gid = 0;
    uid_t m_uOther = 65534;
};
