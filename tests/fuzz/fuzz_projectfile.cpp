// Project files: what opening a project reads of its INI file, through the
// settings helpers the project and its items use.

#include "core/settings.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointF>
#include <QRectF>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

QTemporaryDir *g_pDir = nullptr;
int g_iInput = 0;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *pArgc, char ***pArgv)
{
    // Trace lines would only slow the run down.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    static QCoreApplication app(*pArgc, *pArgv);
    static QTemporaryDir dir;
    if (!dir.isValid())
        abort();
    g_pDir = &dir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t uSize)
{
    // A new name for every input: QSettings caches what it parsed per file.
    const QString strFile = g_pDir->filePath(QStringLiteral("fuzz%1.nvp").arg(++g_iInput));
    {
        QFile file(strFile);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            abort();
        file.write(reinterpret_cast<const char *>(pData), qint64(uSize));
    }
    QStringList lGroups;
    {
        // Read only: the object is dropped without a change.
        QSettings settings(strFile, QSettings::IniFormat);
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
    QFile::remove(strFile);
    return 0;
}
