#pragma once

// What the fuzz targets share: a quiet Qt, the input as files the readers
// open, and the input cut into its parts.

#include <QByteArray>
#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

// Allocation checks that suit inputs that each build and drop their objects:
// a freed block waits for 16 MiB of other frees before it is used again, and
// new blocks are not filled (most of the run's time otherwise). A target adds
// its own options in FUZZ_ASAN_OPTIONS (":name=value...") before the include.
#ifndef FUZZ_ASAN_OPTIONS
#define FUZZ_ASAN_OPTIONS ""
#endif
extern "C" const char *__asan_default_options()
{
    return "quarantine_size_mb=16:max_malloc_fill_size=0" FUZZ_ASAN_OPTIONS;
}

namespace fuzz {

// Trace lines are dropped from the start: they would only slow the run down.
inline const QtMessageHandler g_previousHandler =
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});

// The input bytes, not copied.
inline QByteArray bytes(const uint8_t *pData, size_t uSize)
{
    return QByteArray::fromRawData(reinterpret_cast<const char *>(pData), qsizetype(uSize));
}

// The folder of the files an input is written to; the files are removed when
// the input is done, so a reader sees only those of the input at hand. In
// memory where the system has a tmpfs.
class InputFolder
{
public:
    InputFolder()
    {
        static QTemporaryDir s_dir(QDir(QStringLiteral("/dev/shm")).exists()
                                       ? QStringLiteral("/dev/shm/norvex-fuzz-XXXXXX")
                                       : QDir::tempPath() + QStringLiteral("/norvex-fuzz-XXXXXX"));
        if (!s_dir.isValid())
            abort();
        m_strPath = s_dir.path();
    }
    ~InputFolder()
    {
        for (const QString &strFile : std::as_const(m_lFiles))
            QFile::remove(strFile);
    }
    InputFolder(const InputFolder &) = delete;
    InputFolder &operator=(const InputFolder &) = delete;

    QString path() const { return m_strPath; }

    // Writes the bytes into the folder as a file of that name; its path.
    QString write(const QString &strName, QByteArrayView data)
    {
        const QString strFile = m_strPath + QLatin1Char('/') + strName;
        QFile file(strFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(data.data(), data.size()) != data.size())
            abort();
        m_lFiles.append(strFile);
        return strFile;
    }

private:
    QString m_strPath;
    QStringList m_lFiles;
};

// The input up to the first separator, and what follows it (empty without one).
struct Parts
{
    QByteArray first;
    QByteArray rest;
};

inline Parts splitOnce(const QByteArray &baInput, QByteArrayView separator)
{
    const qsizetype i = baInput.indexOf(separator);
    if (i < 0)
        return {baInput, QByteArray()};
    return {baInput.left(i), baInput.mid(i + separator.size())};
}

} // namespace fuzz
