#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>

// Writes an INI file (a project or a settings file) through QSettings:
// group -> key -> value. Replaces a file of that name. Integer values should
// be int (QSettings stores other integer types as a binary variant).
bool writeIniFile(const QString &strFile, const QMap<QString, QVariantMap> &groups);

// Whether the process runs and is not a zombie waiting for its parent.
bool processAlive(qint64 iPid);
// The processes whose parent is iPid.
QList<qint64> childProcesses(qint64 iPid);

// The whole file, or nothing when it cannot be read.
QByteArray readFileBytes(const QString &strPath);

// Writes a file the owner may read and write, and run when bExecutable is set.
bool writeProgramFile(const QString &strPath, const QByteArray &baText, bool bExecutable);

// Makes a named pipe the owner may read and write, making its folder.
bool makeNamedPipe(const QString &strPath);

// The descriptors the calling process has open now.
int openDescriptors();
