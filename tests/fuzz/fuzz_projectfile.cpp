// Project files: what opening a project reads of its INI file, through the
// settings class and helpers the project and its items use.
//
// Qt reads an "@Variant(...)" value with QDataStream and reserves the element
// count a list or map states: 40 bytes can ask for 19 GB. The sanitizer
// allocator maps and marks all of it (seconds per value, and the time-out),
// where a plain build only reserves address space. So one allocation here is
// capped at 64 MiB and fails beyond, as malloc does when memory runs out; Qt
// then reads the value as invalid.

#define FUZZ_ASAN_OPTIONS ":allocator_may_return_null=1:max_allocation_size_mb=64"
#include "fuzzsupport.h"

#include "core/settings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QPointF>
#include <QRectF>

extern "C" int LLVMFuzzerInitialize(int *pArgc, char ***pArgv)
{
    static QCoreApplication app(*pArgc, *pArgv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t uSize)
{
    static qint64 s_iInput = 0;
    fuzz::InputFolder folder;
    const QString strFile = folder.write(QStringLiteral("project.nvp"), fuzz::bytes(pData, uSize));
    // QSettings keeps what it parsed of a file while its size and time stay:
    // every input is a file of another time.
    QFile file(strFile);
    if (!file.open(QIODevice::ReadOnly)
        || !file.setFileTime(QDateTime::fromSecsSinceEpoch(1000000000 + ++s_iInput), QFileDevice::FileModificationTime))
        abort();
    file.close();
    QStringList lGroups;
    {
        // Read only: the object is dropped without a change.
        Settings settings(strFile, QSettings::IniFormat);
        lGroups = settings.childGroups();
        for (const QString &strGroup : std::as_const(lGroups)) {
            settings.beginGroup(strGroup);
            for (const QString &strKey : settings.allKeys()) {
                const QVariant value = settings.value(strKey);
                value.toString();
                value.toInt();
                value.toBool();
                value.toPointF();
                value.toRectF();
                readInteger(settings, strKey, 0, -100, 100);
                readReal(settings, strKey, 0.0, -1e6, 1e6);
            }
            settings.endGroup();
        }
    }
    const QStringList lItems = getGroupsWithPrefix(strFile, QStringLiteral("ConfigItem"));
    getValuesOfKey(strFile, lItems, QStringLiteral("ItemType"));
    getValuesOfKey(strFile, lItems, QStringLiteral("TargetItem"));
    for (const QString &strGroup : std::as_const(lGroups)) {
        getGroupEntries(strFile, strGroup);
        getKeysWithPrefix(strFile, strGroup, QStringLiteral("Expression"));
    }
    getValuesOfKey(strFile, lItems, QStringLiteral("ItemName"));
    getNextUnusedGroup(strFile, QStringLiteral("ConfigItem"));
    return 0;
}
