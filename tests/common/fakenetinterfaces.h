#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A folder laid out like /sys/class/net: one folder per interface with its
// "type", "flags" and "operstate" files. While it lives, the CAN interface
// discovery reads it instead of the system's.
class FakeNetInterfaces
{
public:
    FakeNetInterfaces();
    ~FakeNetInterfaces();

    // An interface; an empty value leaves its file out.
    void add(const QString &strName, const QByteArray &baType, const QByteArray &baFlags,
             const QByteArray &baOperState);
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};
