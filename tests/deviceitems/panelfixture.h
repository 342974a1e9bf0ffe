#pragma once

#include "common/projectfile.h"

// A project file whose item group "ConfigItem1" (title "Dev") names the device
// group "ComDevice1", for the panel tests.
class PanelFixture : public ProjectFile
{
public:
    explicit PanelFixture(const QByteArray &baDeviceKeys,
                          const QByteArray &baItemGroup = "Title=Dev\nItemName=ComDevice1\n")
        : ProjectFile("[ConfigItem1]\n" + baItemGroup + "[ComDevice1]\n" + baDeviceKeys)
    {
    }

    QVariant value(const QString &strKey, const QString &strGroup = QStringLiteral("ComDevice1")) const
    {
        return ProjectFile::value(strGroup, strKey);
    }
    QStringList keys() const { return ProjectFile::keys(QStringLiteral("ComDevice1")); }
    QStringList written(const QStringList &lKeys) const { return ProjectFile::written(QStringLiteral("ComDevice1"), lKeys); }
};
