/*
 * Builds a temporary folder of interface files and points the discovery at it for the object's
 * lifetime. The destructor resets that root whatever it was before, so two objects must not
 * overlap.
 */
#include "common/fakenetinterfaces.h"

#include "devices/caninterfaces.h"

#include <QDir>
#include <QFile>

FakeNetInterfaces::FakeNetInterfaces()
{
    setNetInterfaceRoot(m_dir.path());
}

FakeNetInterfaces::~FakeNetInterfaces()
{
    setNetInterfaceRoot(QString());
}

void FakeNetInterfaces::add(const QString &strName, const QByteArray &baType, const QByteArray &baFlags,
                            const QByteArray &baOperState)
{
    QDir dir(m_dir.path());
    dir.mkdir(strName);
    dir.cd(strName);
    const std::pair<const char *, QByteArray> files[] = {
        {"type", baType}, {"flags", baFlags}, {"operstate", baOperState}};
    for (const auto &[pszFile, baValue] : files) {
        // Skipping the file lets a test present an interface that lacks this property.
        if (baValue.isEmpty())
            continue;
        QFile file(dir.filePath(QLatin1String(pszFile)));
        if (file.open(QIODevice::WriteOnly))
            file.write(baValue + '\n');
    }
}
