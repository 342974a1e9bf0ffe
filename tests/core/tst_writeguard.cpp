// Writes that follow no link another user could have planted: every way the
// program writes a file (create or truncate, append, the atomic replace of
// the project store, a copy into a new file, making folders) against the
// entries another user can plant in a folder like /tmp, in the last
// component or in the middle of the path, and the paths it must still walk
// as the kernel does. Reads of a project's files by the same walk, refusing a
// file another user put where they may make entries; named pipes opened and
// written without ever waiting, whole pieces at a time.

#include "common/sharedfolder.h"
#include "common/testfiles.h"
#include "core/pipewrite.h"
#include "core/settingsstore.h"
#include "core/writeguard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum Operation { Truncate, Append, Replace, Copy, QFileAppend };

QString operationName(Operation eOperation)
{
    switch (eOperation) {
    case Truncate:
        return QStringLiteral("create or truncate");
    case Append:
        return QStringLiteral("append");
    case Replace:
        return QStringLiteral("atomic replace");
    case Copy:
        return QStringLiteral("copy into a new file");
    case QFileAppend:
        return QStringLiteral("append through a QFile");
    }
    return QString();
}

struct Outcome
{
    bool bOk = false;
    bool bRefused = false;
    QString strError;
};

// Writes baNew to strPath the way the operation does.
Outcome write(Operation eOperation, const QString &strPath, const QByteArray &baNew, const QString &strSource)
{
    Outcome outcome;
    int iFd = -1;
    switch (eOperation) {
    case Truncate:
    case Append:
        iFd = WriteGuard::open(strPath, O_WRONLY | O_CREAT | (eOperation == Append ? O_APPEND : O_TRUNC), 0666,
                               &outcome.strError, &outcome.bRefused);
        outcome.bOk = iFd >= 0 && ::write(iFd, baNew.constData(), size_t(baNew.size())) == baNew.size();
        if (iFd >= 0)
            ::close(iFd);
        break;
    case Replace:
        outcome.bOk = writeFileAtomically(strPath, baNew, &outcome.strError);
        outcome.bRefused = outcome.strError.contains(QStringLiteral(" refused: "));
        break;
    case Copy:
        outcome.bOk = WriteGuard::copyFile(strSource, strPath, &outcome.strError, &outcome.bRefused);
        break;
    case QFileAppend: {
        QFile file;
        outcome.bOk = WriteGuard::open(&file, strPath, QIODevice::Append, &outcome.strError, &outcome.bRefused)
            && file.write(baNew) == baNew.size() && file.flush();
        break;
    }
    }
    return outcome;
}

bool writeBytes(const QString &strPath, const QByteArray &baBytes)
{
    QFile file(strPath);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(baBytes) == baBytes.size();
}

} // namespace

class TestWriteGuard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void plantedShapes_data();
    void plantedShapes();
    void pathsWalkedAsTheKernelDoes_data();
    void pathsWalkedAsTheKernelDoes();
    void foldersOfAnotherUser_data();
    void foldersOfAnotherUser();
    void groupWritableFolders_data();
    void groupWritableFolders();
    void makePath_data();
    void makePath();
    void removeEntries_data();
    void removeEntries();
    void readsOfAnotherUsersEntries_data();
    void readsOfAnotherUsersEntries();
    void namedPipesNeverWait_data();
    void namedPipesNeverWait();
    void pipeWritesWholePieces_data();
    void pipeWritesWholePieces();
};

void TestWriteGuard::plantedShapes_data()
{
    QTest::addColumn<int>("iOperation");
    QTest::addColumn<int>("iShape");
    for (Operation eOperation : {Truncate, Append, Replace, Copy, QFileAppend}) {
        for (int iShape = SharedFolder::Nothing; iShape <= SharedFolder::HardLink; ++iShape) {
            const auto eShape = SharedFolder::Shape(iShape);
            QTest::addRow("%s, %s", qPrintable(operationName(eOperation)), qPrintable(SharedFolder::shapeName(eShape)))
                << int(eOperation) << iShape;
        }
    }
}

// In a folder like /tmp: what another user planted (a link, in the last
// component or as the folder, a dangling link, a hard link) is refused by
// name and what it leads to stays as it was; our own links are written
// through, a file of ours is written as ever.
void TestWriteGuard::plantedShapes()
{
    QFETCH(int, iOperation);
    QFETCH(int, iShape);
    const auto eOperation = Operation(iOperation);
    const auto eShape = SharedFolder::Shape(iShape);
    if (SharedFolder::needsRoot(eShape) && ::geteuid() != 0)
        QSKIP("needs root to give an entry to another user");
    SharedFolder shared;
    QVERIFY(shared.isValid());
    const QString strLeaf = QStringLiteral("written.txt");
    const QByteArray baKept = "kept\n";
    const QByteArray baNew = "new\n";
    const QString strFolder = shared.plant(eShape, strLeaf, baKept);
    QVERIFY(!strFolder.isEmpty());
    QTemporaryDir sources;
    const QString strSource = sources.filePath(QStringLiteral("source"));
    QVERIFY(writeBytes(strSource, baNew));
    const QString strPath = strFolder + QLatin1Char('/') + strLeaf;
    const QMap<QString, QByteArray> before = shared.privateFiles();

    const Outcome outcome = write(eOperation, strPath, baNew, strSource);

    if (SharedFolder::isPlanted(eShape)) {
        QVERIFY(!outcome.bOk);
        QVERIFY2(outcome.bRefused, qPrintable(outcome.strError));
        // Named: the path, and the planted entry when it is not the file itself.
        const QString strPlanted = eShape == SharedFolder::OthersFolderLink ? strFolder : QStringLiteral("it");
        QVERIFY2(outcome.strError.contains(strPath + QStringLiteral(" refused: ") + strPlanted + QLatin1Char(' ')),
                 qPrintable(outcome.strError));
        QCOMPARE(shared.privateFiles(), before);
        return;
    }
    const bool bExisted = eShape == SharedFolder::PlainFile || eShape == SharedFolder::OwnLink;
    if (eOperation == Copy && bExisted) {
        // A copy makes a new file only, as QFile::copy.
        QVERIFY(!outcome.bOk);
        QVERIFY(!outcome.bRefused);
        QCOMPARE(readFileBytes(strPath), baKept);
        return;
    }
    QVERIFY2(outcome.bOk, qPrintable(outcome.strError));
    const bool bAppends = eOperation == Append || eOperation == QFileAppend;
    QCOMPARE(readFileBytes(strPath), (bAppends && bExisted ? baKept : QByteArray()) + baNew);
    // Our links stay links; what they lead to is written.
    if (eShape == SharedFolder::OwnLink)
        QVERIFY(QFileInfo(strPath).isSymLink());
    if (eShape == SharedFolder::OwnLink || eShape == SharedFolder::OwnFolderLink)
        QCOMPARE(readFileBytes(shared.privateFilePath(strLeaf)), readFileBytes(strPath));
}

void TestWriteGuard::pathsWalkedAsTheKernelDoes_data()
{
    QTest::addColumn<QStringList>("lLinks"); // "name=target", made in order in the folder
    QTest::addColumn<QString>("strPath"); // relative to the folder; "cwd:" + a path relative to it;
                                          // "pipe": a pipe's end reached through /proc/self/fd
    QTest::addColumn<QString>("strWritten"); // where the bytes land, relative to the folder, "" when nowhere
    QTest::addColumn<QString>("strError"); // the end of the error text

    QTest::newRow("relative path from the working directory") << QStringList() << "cwd:a/f.txt"
                                                              << "a/f.txt" << QString();
    QTest::newRow("dot-dot after a link goes above its target, as the kernel does")
        << QStringList{"l=a/b"} << "l/../f.txt"
        << "a/f.txt" << QString();
    QTest::newRow("a chain of our links, relative and absolute")
        << QStringList{"l1=l2", "l2=@/a/b", "l3=l1/f.txt"} << "l3"
        << "a/b/f.txt" << QString();
    QTest::newRow("our dangling link makes its target") << QStringList{"d=a/new.txt"} << "d"
                                                        << "a/new.txt" << QString();
    QTest::newRow("a link of /proc to a pipe, which has no path to walk") << QStringList() << "pipe"
                                                                          << "pipe" << QString();
    QTest::newRow("a link loop") << QStringList{"x=y", "y=x"} << "x/f.txt" << QString()
                                 << "x/f.txt: " + QString::fromLocal8Bit(std::strerror(ELOOP));
    QTest::newRow("a missing folder") << QStringList() << "nope/f.txt" << QString()
                                      << "nope/f.txt: " + QString::fromLocal8Bit(std::strerror(ENOENT));
    QTest::newRow("a file as a folder") << QStringList() << "a/b/g.txt/f.txt" << QString()
                                        << "a/b/g.txt/f.txt: " + QString::fromLocal8Bit(std::strerror(ENOTDIR));
    QTest::newRow("a folder as the file")
        << QStringList() << "a/b" << QString() << "a/b: " + QString::fromLocal8Bit(std::strerror(EISDIR));
}

// Walking one component at a time keeps what the kernel does with the
// user's own paths and links, and fails where it fails.
void TestWriteGuard::pathsWalkedAsTheKernelDoes()
{
    QFETCH(QStringList, lLinks);
    QFETCH(QString, strPath);
    QFETCH(QString, strWritten);
    QFETCH(QString, strError);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("a/b")));
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("a/b/g.txt")), "g\n"));
    for (const QString &strLink : lLinks) {
        QString strTarget = strLink.section(QLatin1Char('='), 1);
        strTarget.replace(QLatin1Char('@'), dir.path());
        QVERIFY(QFile::link(strTarget, dir.filePath(strLink.section(QLatin1Char('='), 0, 0))));
    }
    const QString strCwd = QDir::currentPath();
    const bool bFromCwd = strPath.startsWith(QStringLiteral("cwd:"));
    QString strGiven = bFromCwd ? strPath.mid(4) : dir.filePath(strPath);
    int aiPipe[2] = {-1, -1};
    if (strPath == QLatin1String("pipe")) {
        QCOMPARE(::pipe(aiPipe), 0);
        strGiven = QStringLiteral("/proc/self/fd/%1").arg(aiPipe[1]);
    }
    const auto closePipe = qScopeGuard([&] {
        for (int iFd : aiPipe) {
            if (iFd >= 0)
                ::close(iFd);
        }
    });
    if (bFromCwd)
        QVERIFY(QDir::setCurrent(dir.path()));
    QString strGot;
    bool bRefused = true;
    const int iFd = WriteGuard::open(strGiven, O_WRONLY | O_CREAT | O_TRUNC, 0666, &strGot, &bRefused);
    QDir::setCurrent(strCwd);
    QVERIFY(!bRefused);
    if (strWritten.isEmpty()) {
        QCOMPARE(iFd, -1);
        QVERIFY2(strGot.endsWith(strError), qPrintable(strGot));
        QVERIFY(strGot.startsWith(strGiven + QStringLiteral(": ")));
        return;
    }
    QVERIFY2(iFd >= 0, qPrintable(strGot));
    QCOMPARE(::write(iFd, "x", 1), ssize_t(1));
    ::close(iFd);
    if (aiPipe[0] >= 0) {
        char c = 0;
        QCOMPARE(::read(aiPipe[0], &c, 1), ssize_t(1));
        QCOMPARE(c, 'x');
        return;
    }
    QCOMPARE(readFileBytes(dir.filePath(strWritten)), QByteArray("x"));
}

void TestWriteGuard::foldersOfAnotherUser_data()
{
    QTest::addColumn<QString>("strFolderMode"); // owner and mode of the folder holding the entry
    QTest::addColumn<QString>("strEntry"); // "link" to a file elsewhere, or "hardlink"
    QTest::addColumn<bool>("bRefused");
    QTest::newRow("our private folder: another user's link there was put by us") << "ours 0700"
                                                                                 << "link" << false;
    QTest::newRow("our private folder: a hard link") << "ours 0700"
                                                     << "hardlink" << false;
    QTest::newRow("another user's folder: their link") << "theirs 0755"
                                                       << "link" << true;
    QTest::newRow("another user's folder: a hard link") << "theirs 0755"
                                                        << "hardlink" << true;
    QTest::newRow("our folder anyone writes to, not sticky: their link") << "ours 0777"
                                                                         << "link" << true;
}

// The link rule of /tmp holds wherever another user may make entries: in a
// folder of theirs, or one anyone writes to; in our own private folder
// nobody else can have planted anything.
void TestWriteGuard::foldersOfAnotherUser()
{
    QFETCH(QString, strFolderMode);
    QFETCH(QString, strEntry);
    QFETCH(bool, bRefused);
    if (::geteuid() != 0)
        QSKIP("needs root to give an entry to another user");
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    const QString strFolder = dir.filePath(QStringLiteral("folder"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    const QString strTarget = elsewhere.filePath(QStringLiteral("target"));
    QVERIFY(writeBytes(strTarget, "kept\n"));
    const QString strPath = strFolder + QStringLiteral("/f.txt");
    if (strEntry == QLatin1String("link")) {
        QVERIFY(QFile::link(strTarget, strPath));
        QVERIFY(giveToAnotherUser(strPath));
    } else {
        QVERIFY(::link(QFile::encodeName(strTarget).constData(), QFile::encodeName(strPath).constData()) == 0);
    }
    const QByteArray baFolder = QFile::encodeName(strFolder);
    QVERIFY(::chmod(baFolder.constData(), mode_t(strFolderMode.section(QLatin1Char(' '), 1).toUInt(nullptr, 8))) == 0);
    if (strFolderMode.startsWith(QStringLiteral("theirs")))
        QVERIFY(::chown(baFolder.constData(), 65534, 65534) == 0);

    QString strError;
    bool bGotRefused = false;
    const int iFd = WriteGuard::open(strPath, O_WRONLY | O_APPEND, 0, &strError, &bGotRefused);
    if (iFd >= 0) {
        QCOMPARE(::write(iFd, "new\n", 4), ssize_t(4));
        ::close(iFd);
    }
    QCOMPARE(bGotRefused, bRefused);
    QCOMPARE(iFd < 0, bRefused);
    QCOMPARE(readFileBytes(strTarget), bRefused ? QByteArray("kept\n") : QByteArray("kept\nnew\n"));
    QCOMPARE(WriteGuard::refusal(strPath).isEmpty(), !bRefused);
}

void TestWriteGuard::groupWritableFolders_data()
{
    QTest::addColumn<int>("iMembers");
    QTest::addColumn<int>("iMode"); // of the folder, owned by root and the group
    QTest::addColumn<QString>("strEntry"); // "link" of the group's other user, or "hardlink"
    QTest::addColumn<bool>("bRefused");
    struct Row
    {
        TemporaryGroup::Members eMembers;
        int iMode;
        bool bRefused;
    };
    for (const Row &row :
         {Row{TemporaryGroup::NamedUser, 02775, true}, Row{TemporaryGroup::OwnGroupOfAUser, 02775, true},
          Row{TemporaryGroup::NamedUser, 0775, true}, Row{TemporaryGroup::OwnGroupOfAUser, 0770, true},
          Row{TemporaryGroup::NoOtherUser, 02775, false}, Row{TemporaryGroup::NamedUser, 02755, false},
          Row{TemporaryGroup::OwnGroupOfAUser, 0755, false}}) {
        for (const char *pszEntry : {"link", "hardlink"})
            QTest::addRow("%s, folder %o, %s", qPrintable(TemporaryGroup::membersName(row.eMembers)), row.iMode,
                          pszEntry)
                << int(row.eMembers) << row.iMode << QString::fromLatin1(pszEntry) << row.bRefused;
    }
}

// A folder of root that its group may write to, with another user in that
// group (named in it, or their own group), is one that user may plant an
// entry in: their link is not followed and a file with a further hard link
// is not written. A group of root alone, or one that may not write there,
// makes no shared folder.
void TestWriteGuard::groupWritableFolders()
{
    QFETCH(int, iMembers);
    QFETCH(int, iMode);
    QFETCH(QString, strEntry);
    QFETCH(bool, bRefused);
    if (::geteuid() != 0)
        QSKIP("needs root to make a group and give an entry to another user");
    const TemporaryGroup group{TemporaryGroup::Members(iMembers)};
    QVERIFY2(group.isValid(), qPrintable(group.errorString()));
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    QVERIFY(::chmod(QFile::encodeName(elsewhere.path()).constData(), 0700) == 0);
    const QString strFolder = dir.filePath(QStringLiteral("team"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("team")));
    const QByteArray baFolder = QFile::encodeName(strFolder);
    QVERIFY(::chown(baFolder.constData(), 0, group.gid()) == 0);
    QVERIFY(::chmod(baFolder.constData(), mode_t(iMode)) == 0);
    const QString strTarget = elsewhere.filePath(QStringLiteral("precious"));
    QVERIFY(writeBytes(strTarget, "precious\n"));
    const QString strPath = strFolder + QStringLiteral("/run.log");
    if (strEntry == QLatin1String("link")) {
        QVERIFY(QFile::link(strTarget, strPath));
        QVERIFY(::lchown(QFile::encodeName(strPath).constData(), group.otherUser(), group.gid()) == 0);
    } else {
        QVERIFY(::link(QFile::encodeName(strTarget).constData(), QFile::encodeName(strPath).constData()) == 0);
    }

    QString strError;
    bool bGotRefused = false;
    const int iFd = WriteGuard::open(strPath, O_WRONLY | O_APPEND | O_CREAT, 0666, &strError, &bGotRefused);
    if (iFd >= 0) {
        QCOMPARE(::write(iFd, "new\n", 4), ssize_t(4));
        ::close(iFd);
    }
    QVERIFY2(bGotRefused == bRefused, qPrintable(strError));
    QCOMPARE(iFd < 0, bRefused);
    QCOMPARE(readFileBytes(strTarget), bRefused ? QByteArray("precious\n") : QByteArray("precious\nnew\n"));
    if (bRefused)
        QVERIFY2(strError.startsWith(strPath + QStringLiteral(" refused: ")), qPrintable(strError));
    // The atomic replace of the project store keeps to the same rule.
    QString strReplaceError;
    QCOMPARE(writeFileAtomically(strPath, "replaced\n", &strReplaceError), !bRefused);
    QCOMPARE(readFileBytes(strTarget), bRefused ? QByteArray("precious\n") : QByteArray("replaced\n"));
}

void TestWriteGuard::makePath_data()
{
    QTest::addColumn<int>("iShape");
    QTest::addColumn<bool>("bMade");
    for (int iShape : {SharedFolder::Nothing, SharedFolder::OwnFolderLink, SharedFolder::OthersFolderLink,
                       SharedFolder::OthersDanglingLink})
        QTest::addRow("%s", qPrintable(SharedFolder::shapeName(SharedFolder::Shape(iShape))))
            << iShape << !SharedFolder::isPlanted(SharedFolder::Shape(iShape));
}

// Folders are made one at a time, through our links only: a planted folder
// link or dangling link makes nothing where it leads.
void TestWriteGuard::makePath()
{
    QFETCH(int, iShape);
    QFETCH(bool, bMade);
    const auto eShape = SharedFolder::Shape(iShape);
    if (SharedFolder::needsRoot(eShape) && ::geteuid() != 0)
        QSKIP("needs root to give an entry to another user");
    SharedFolder shared;
    QVERIFY(shared.isValid());
    // The dangling link stands where the first folder to make is.
    const QString strFolder = shared.plant(eShape, QStringLiteral("sub"), QByteArray());
    QVERIFY(!strFolder.isEmpty());
    const QString strMake = shared.filePath(QStringLiteral("sub/x/y"));
    QString strError;
    bool bRefused = false;
    QCOMPARE(WriteGuard::makePath(strMake, &strError, &bRefused), bMade);
    QCOMPARE(bRefused, !bMade);
    QCOMPARE(QFileInfo(shared.privateFilePath(QStringLiteral("x/y"))).isDir(), eShape == SharedFolder::OwnFolderLink);
    QCOMPARE(QFileInfo(shared.privateFilePath(QStringLiteral("sub"))).exists(), false);
    if (bMade)
        QVERIFY(QFileInfo(strMake).isDir());
    else
        QVERIFY2(strError.startsWith(strMake + QStringLiteral(" refused: ") + shared.filePath(QStringLiteral("sub"))
                                     + QStringLiteral(" is a link of another user in a shared folder")),
                 qPrintable(strError));
}

void TestWriteGuard::removeEntries_data()
{
    QTest::addColumn<int>("iShape");
    for (int iShape = SharedFolder::Nothing; iShape <= SharedFolder::HardLink; ++iShape)
        QTest::addRow("%s", qPrintable(SharedFolder::shapeName(SharedFolder::Shape(iShape)))) << iShape;
}

// A removal takes the entry itself, never what a link there leads to, and is
// led by no folder link another user planted on its way.
void TestWriteGuard::removeEntries()
{
    QFETCH(int, iShape);
    const auto eShape = SharedFolder::Shape(iShape);
    if (SharedFolder::needsRoot(eShape) && ::geteuid() != 0)
        QSKIP("needs root to give an entry to another user");
    SharedFolder shared;
    QVERIFY(shared.isValid());
    QMap<QString, QByteArray> after;
    const QString strPath = shared.plantForRemoval(eShape, QStringLiteral("removed.txt"), "kept\n", &after);
    QVERIFY(!strPath.isEmpty());

    QString strError;
    bool bRefused = false;
    const bool bRemoved = WriteGuard::remove(strPath, &strError, &bRefused);

    QCOMPARE(bRefused, eShape == SharedFolder::OthersFolderLink);
    QCOMPARE(bRemoved, eShape != SharedFolder::Nothing && !bRefused);
    if (bRefused)
        QVERIFY2(strError.startsWith(strPath + QStringLiteral(" refused: ") + QFileInfo(strPath).path()
                                     + QLatin1Char(' ')),
                 qPrintable(strError));
    else if (!bRemoved)
        QCOMPARE(strError, strPath + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(ENOENT)));
    QCOMPARE(shared.privateFiles(), after);
    QCOMPARE(QFileInfo(strPath).exists() || QFileInfo(strPath).isSymLink(), bRefused);
}

void TestWriteGuard::readsOfAnotherUsersEntries_data()
{
    QTest::addColumn<QString>("strFolder"); // "<owner> <mode>" of the folder holding the entry
    QTest::addColumn<QString>("strEntry"); // "our file", "their file", "our link", "their link", "their hard link"
    QTest::addColumn<QString>("strRefusal"); // "" where it is read

    const QString strFile = QStringLiteral("is a file of another user in a shared folder");
    const QString strLink = QStringLiteral("is a link of another user in a shared folder");
    QTest::newRow("like /tmp: our file") << "root 1777" << "our file" << "";
    QTest::newRow("like /tmp: our link") << "root 1777" << "our link" << "";
    QTest::newRow("like /tmp: their file") << "root 1777" << "their file" << strFile;
    QTest::newRow("like /tmp: their link") << "root 1777" << "their link" << strLink;
    QTest::newRow("like /tmp: a second name of their file") << "root 1777" << "their hard link" << strFile;
    QTest::newRow("anyone writes, not sticky: their file") << "root 0777" << "their file" << strFile;
    QTest::newRow("their own folder: their file") << "theirs 0755" << "their file" << "";
    QTest::newRow("their own folder: their link") << "theirs 0755" << "their link" << strLink;
    QTest::newRow("our private folder: their file") << "root 0700" << "their file" << "";
    QTest::newRow("our private folder: their hard link") << "root 0700" << "their hard link" << "";
}

// A file read on a project's behalf is walked as a write is, and in a folder
// another user may make entries in, what another user put there (a file, a
// link, a second name of a file) is refused by name and not read; the folder
// owner's own files and our own links are read.
void TestWriteGuard::readsOfAnotherUsersEntries()
{
    QFETCH(QString, strFolder);
    QFETCH(QString, strEntry);
    QFETCH(QString, strRefusal);
    if (::geteuid() != 0)
        QSKIP("needs root to give an entry to another user");
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    const QString strHere = dir.filePath(QStringLiteral("folder"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    const QString strTarget = elsewhere.filePath(QStringLiteral("target"));
    QVERIFY(writeBytes(strTarget, "secret\n"));
    const QString strPath = strHere + QStringLiteral("/read.txt");
    if (strEntry == QLatin1String("our file") || strEntry == QLatin1String("their file")) {
        QVERIFY(writeBytes(strPath, "secret\n"));
    } else if (strEntry.endsWith(QLatin1String("hard link"))) {
        QVERIFY(::chown(QFile::encodeName(strTarget).constData(), 65534, 65534) == 0);
        QVERIFY(::link(QFile::encodeName(strTarget).constData(), QFile::encodeName(strPath).constData()) == 0);
    } else {
        QVERIFY(QFile::link(strTarget, strPath));
    }
    if (strEntry.startsWith(QLatin1String("their")) && !strEntry.endsWith(QLatin1String("hard link")))
        QVERIFY(giveToAnotherUser(strPath));
    const QByteArray baFolder = QFile::encodeName(strHere);
    QVERIFY(::chmod(baFolder.constData(), mode_t(strFolder.section(QLatin1Char(' '), 1).toUInt(nullptr, 8))) == 0);
    if (strFolder.startsWith(QStringLiteral("theirs")))
        QVERIFY(::chown(baFolder.constData(), 65534, 65534) == 0);

    QString strError;
    bool bRefused = false;
    const int iFd = WriteGuard::openForReading(strPath, &strError, &bRefused);
    char sz[16] = {};
    const ssize_t iRead = iFd >= 0 ? ::read(iFd, sz, sizeof sz) : -1;
    if (iFd >= 0)
        ::close(iFd);
    QCOMPARE(bRefused, !strRefusal.isEmpty());
    QCOMPARE(WriteGuard::readRefusal(strPath).isEmpty(), strRefusal.isEmpty());
    if (strRefusal.isEmpty()) {
        QCOMPARE(QByteArray(sz, int(qMax<ssize_t>(iRead, 0))), QByteArray("secret\n"));
        return;
    }
    QCOMPARE(iFd, -1);
    QVERIFY2(strError.startsWith(strPath + QStringLiteral(" refused: it ") + strRefusal), qPrintable(strError));
}

void TestWriteGuard::namedPipesNeverWait_data()
{
    QTest::addColumn<QString>("strUse"); // "write" or "read"
    QTest::addColumn<QString>("strPeer"); // "none", "a reader that reads nothing", or "a writer"
    QTest::addColumn<QString>("strOwner"); // "ours", or "theirs in a sticky folder"
    QTest::addColumn<QString>("strSaid"); // the failure's text after the path, "" where it opens

    QTest::newRow("written, nobody reads") << "write"
                                           << "none"
                                           << "ours"
                                           << ": it is a named pipe without a reader";
    QTest::newRow("written, its reader reads nothing") << "write"
                                                       << "a reader that reads nothing"
                                                       << "ours"
                                                       << "";
    QTest::newRow("read, nobody writes") << "read"
                                         << "none"
                                         << "ours"
                                         << "";
    QTest::newRow("written, another user's pipe in a sticky folder")
        << "write"
        << "none"
        << "theirs in a sticky folder"
        << " refused: it is a named pipe of another user in a shared folder";
    QTest::newRow("read, another user's pipe in a sticky folder")
        << "read"
        << "a writer"
        << "theirs in a sticky folder"
        << " refused: it is a named pipe of another user in a shared folder";
}

// No open of a named pipe waits for its peer, and no write waits for its
// reader: a pipe without a reader is named at once; one whose reader is
// behind takes what it has room for; another user's pipe where they may make
// entries is refused before it is opened.
void TestWriteGuard::namedPipesNeverWait()
{
    QFETCH(QString, strUse);
    QFETCH(QString, strPeer);
    QFETCH(QString, strOwner);
    QFETCH(QString, strSaid);
    if (strOwner != QLatin1String("ours") && ::geteuid() != 0)
        QSKIP("needs root to give an entry to another user");
    QTemporaryDir dir;
    if (strOwner != QLatin1String("ours"))
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 01777) == 0);
    const QString strPipe = dir.filePath(QStringLiteral("pipe"));
    QVERIFY(makeNamedPipe(strPipe));
    if (strOwner != QLatin1String("ours"))
        QVERIFY(giveToAnotherUser(strPipe));
    int iPeer = -1;
    if (strPeer == QLatin1String("a reader that reads nothing"))
        iPeer = ::open(QFile::encodeName(strPipe).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    else if (strPeer == QLatin1String("a writer"))
        iPeer = ::open(QFile::encodeName(strPipe).constData(), O_RDWR | O_CLOEXEC);
    QVERIFY(strPeer == QLatin1String("none") || iPeer >= 0);
    const auto closePeer = qScopeGuard([&] {
        if (iPeer >= 0)
            ::close(iPeer);
    });

    QString strError;
    bool bRefused = false;
    const int iFd = strUse == QLatin1String("write")
        ? WriteGuard::open(strPipe, O_WRONLY | O_APPEND | O_CREAT, 0666, &strError, &bRefused)
        : WriteGuard::openForReading(strPipe, &strError, &bRefused);
    const auto closeFd = qScopeGuard([&] {
        if (iFd >= 0)
            ::close(iFd);
    });
    if (!strSaid.isEmpty()) {
        QCOMPARE(iFd, -1);
        QCOMPARE(strError, strPipe + strSaid);
        QCOMPARE(bRefused, strSaid.contains(QStringLiteral(" refused: ")));
        return;
    }
    QVERIFY2(iFd >= 0, qPrintable(strError));
    // More than any pipe holds: what has no room is not waited for.
    const QByteArray baMuch(4 * 1024 * 1024, 'x');
    if (strUse == QLatin1String("write")) {
        const ssize_t iWritten = ::write(iFd, baMuch.constData(), size_t(baMuch.size()));
        QVERIFY(iWritten > 0 && iWritten < baMuch.size());
        QCOMPARE(::write(iFd, "y", 1), ssize_t(-1));
        QCOMPARE(errno, EAGAIN);
    } else {
        char c = 0;
        QCOMPARE(::read(iFd, &c, 1), ssize_t(0));
    }
}

void TestWriteGuard::pipeWritesWholePieces_data()
{
    QTest::addColumn<QList<int>>("lRoom"); // what the reader reads out before each write, in bytes
    QTest::addColumn<QList<int>>("lPieces"); // the sizes of the pieces written
    QTest::addColumn<int>("iWritten"); // what the pipe took
    QTest::addColumn<int>("iBegunEnd"); // where a piece begun ends, -1 none

    // The pipe is filled up to 100 bytes before its end first.
    QTest::newRow("pieces that fit go whole") << QList<int>{} << QList<int>{30, 30, 30} << 90 << -1;
    QTest::newRow("the pieces that do not fit are not begun") << QList<int>{} << QList<int>{60, 60} << 60 << -1;
    QTest::newRow("nothing fits") << QList<int>{} << QList<int>{200} << 0 << -1;
    QTest::newRow("room for many writes") << QList<int>{32768} << QList<int>{3000, 3000, 3000, 3000} << 12000 << -1;
    QTest::newRow("a piece longer than one whole write goes in parts")
        << QList<int>{8192} << QList<int>{100, 9000} << 8292 << 9100;
}

// A pipe whose reader is behind gets whole pieces: those that fit go out in
// writes it takes whole; one longer than such a write goes in parts, and
// where it stopped is said.
void TestWriteGuard::pipeWritesWholePieces()
{
    QFETCH(QList<int>, lRoom);
    QFETCH(QList<int>, lPieces);
    QFETCH(int, iWritten);
    QFETCH(int, iBegunEnd);
    int aFds[2] = {-1, -1};
    QVERIFY(::pipe2(aFds, O_NONBLOCK | O_CLOEXEC) == 0);
    const auto closePipe = qScopeGuard([&] {
        ::close(aFds[0]);
        ::close(aFds[1]);
    });
    // Filled to 100 bytes before its end (a pipe of one page takes no write
    // of PIPE_BUF whole while it holds anything).
    QVERIFY(::fcntl(aFds[1], F_SETPIPE_SZ, 65536) >= 0);
    const int iSize = ::fcntl(aFds[1], F_GETPIPE_SZ);
    const QByteArray baFill(iSize - 100, 'f');
    QCOMPARE(::write(aFds[1], baFill.constData(), size_t(baFill.size())), ssize_t(baFill.size()));
    for (const int iRoom : lRoom) {
        QByteArray baOut(iRoom, '\0');
        QCOMPARE(::read(aFds[0], baOut.data(), size_t(iRoom)), ssize_t(iRoom));
    }
    QByteArray baPieces;
    std::vector<qsizetype> vEnds;
    for (int i = 0; i < lPieces.size(); ++i) {
        baPieces += QByteArray(lPieces.at(i) - 1, char('a' + i)) + '\n';
        vEnds.push_back(baPieces.size());
    }
    const PipeWrite::Written written = PipeWrite::pieces(aFds[1], baPieces.constData(), vEnds);
    QCOMPARE(written.iErrno, 0);
    QCOMPARE(int(written.iWritten), iWritten);
    QCOMPARE(int(written.iBegunEnd), iBegunEnd);
    // What the reader gets after the fill is exactly what was said written.
    QByteArray baAll(1 << 20, '\0');
    const ssize_t iAll = ::read(aFds[0], baAll.data(), size_t(baAll.size()));
    QVERIFY(iAll >= 0);
    QVERIFY(QByteArray(baAll.constData(), int(iAll)).endsWith(baPieces.left(iWritten)));
}

QTEST_GUILESS_MAIN(TestWriteGuard)
#include "tst_writeguard.moc"
