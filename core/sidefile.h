#pragma once

#include <QByteArray>
#include <QString>

// The files a project names beside itself (CAN databases, MOST and TolvanCom
// catalogs, FIBEX files, scripts and the files they include, Intel HEX images,
// highlighter rule files, user forms) are read only when they are a regular
// file (a link to one is followed) of at most their kind's bound. A device, a
// named pipe, a socket or a directory is refused before it is opened, so that
// no read waits for a writer or runs without end. The path is walked as a
// write walks it (WriteGuard::openForReading): a link another user planted in
// a shared folder is not followed, and a file there that is neither ours,
// root's nor the folder owner's is refused by name, never read.
namespace SideFile {

constexpr qint64 kMiB = 1024 * 1024;
// CAN databases, MOST and TolvanCom catalogs, FIBEX files.
constexpr qint64 kCatalogBytes = 64 * kMiB;
// A script file, and each file it includes.
constexpr qint64 kScriptBytes = 64 * kMiB;
// An Intel HEX firmware image.
constexpr qint64 kHexImageBytes = 64 * kMiB;
// A highlighter rule file.
constexpr qint64 kRuleFileBytes = 64 * kMiB;
// A user form (.ui).
constexpr qint64 kFormBytes = 64 * kMiB;
// A project's own test report template.
constexpr qint64 kTemplateBytes = 64 * kMiB;

enum class Status {
    Read,
    NotOpened, // missing, no permission, or a read error: the system's reason
    Refused // no regular file, or larger than the bound
};

struct Content
{
    Status eStatus = Status::NotOpened;
    QByteArray baBytes;
    // Why it was not read, naming the file; empty when it was.
    QString strError;

    bool isRead() const { return eStatus == Status::Read; }
};

// The whole file, or why it is not read.
Content read(const QString &strPath, qint64 iMaxBytes);

// For a file another library reads by its name: why it is refused (as read()
// would), or empty for a regular file within the bound and for a name that
// names nothing (the library finds no file there).
QString refusal(const QString &strPath, qint64 iMaxBytes);

} // namespace SideFile
