#pragma once

#include <QString>
#include <QTemporaryDir>

// A private application directory for one test: a temporary copy of the built
// application directory's images/, templates/ and doc/. While it lives,
// g_strProgramPath names it and it is the working directory; both are restored
// when it goes.
class TempAppDir
{
public:
    TempAppDir();
    ~TempAppDir();
    TempAppDir(const TempAppDir &) = delete;
    TempAppDir &operator=(const TempAppDir &) = delete;

    bool isValid() const;
    QString path() const;
    QString filePath(const QString &strName) const;

private:
    QTemporaryDir m_dir;
    bool m_bValid = false;
    QString m_strPreviousProgramPath;
    QString m_strPreviousWorkingDir;
};
