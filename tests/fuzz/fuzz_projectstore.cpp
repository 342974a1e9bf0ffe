// Project files held in memory: what the store refuses stays untouched; what
// it opens, the INI text reader must see as the settings library does (a save
// places its changes by those lines), and a save of a changed, a removed and
// an added key must read back as that state with every other key as it was.

#include "core/initext.h"
#include "core/settings.h"
#include "core/settingsstore.h"

#include <QCoreApplication>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

QTemporaryDir *g_pDir = nullptr;
int g_iInput = 0;

QByteArray readBytes(const QString &strFile)
{
    QFile file(strFile);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QSet<QString> normalized(const QStringList &lKeys)
{
    QSet<QString> set;
    for (const QString &strKey : lKeys)
        set.insert(IniText::normalizedKey(strKey));
    return set;
}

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
    const QByteArray baInput(reinterpret_cast<const char *>(pData), qsizetype(uSize));
    const QString strFile = g_pDir->filePath(QStringLiteral("fuzz%1.nvp").arg(++g_iInput));
    {
        QFile file(strFile);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            abort();
        file.write(baInput);
    }
    QString strError;
    std::unique_ptr<SettingsStore> pStore = SettingsStore::open(strFile, false, &strError);
    if (!pStore) {
        if (readBytes(strFile) != baInput)
            abort(); // refused, and still written
        QFile::remove(strFile);
        return 0;
    }

    // The reader finds the keys the library reads.
    QSet<QString> setText;
    const IniText ini(baInput, pStore->isLatin1());
    for (const IniText::Entry &entry : ini.entries()) {
        if (entry.eKind == IniText::Entry::Key)
            setText.insert(entry.strKey);
    }
    QMap<QString, QVariant> mapBefore;
    {
        Settings settings(strFile, QSettings::IniFormat);
        const QStringList lKeys = settings.allKeys();
        if (normalized(lKeys) != setText)
            abort();
        for (const QString &strKey : lKeys)
            mapBefore.insert(strKey, settings.value(strKey));
    }

    // One key changed, one removed, one added; saved and read back.
    QMap<QString, QVariant> mapAfter = mapBefore;
    {
        Settings settings(strFile, QSettings::IniFormat);
        if (!mapBefore.isEmpty()) {
            const QString strChanged = mapBefore.firstKey();
            settings.setValue(strChanged, QStringLiteral("changed \u00e4;\"=\\"));
            mapAfter[strChanged] = QStringLiteral("changed \u00e4;\"=\\");
        }
        if (mapBefore.size() > 1) {
            // A key goes with the keys below it.
            const QString strRemoved = mapBefore.lastKey();
            settings.remove(strRemoved);
            mapAfter.removeIf([&strRemoved](const auto &it) {
                return it.key() == strRemoved || it.key().startsWith(strRemoved + QLatin1Char('/'));
            });
        }
        settings.setValue(QStringLiteral("Fuzz/Added"), 42);
        mapAfter.insert(QStringLiteral("Fuzz/Added"), 42);
    }
    if (!pStore->save(&strError))
        abort();
    pStore.reset();
    std::unique_ptr<SettingsStore> pSaved = SettingsStore::open(strFile, false, &strError);
    if (!pSaved)
        abort(); // a save must leave a project
    {
        Settings settings(strFile, QSettings::IniFormat);
        QMap<QString, QVariant> mapRead;
        for (const QString &strKey : settings.allKeys())
            mapRead.insert(strKey, settings.value(strKey));
        // Every key reads as it was set, and there is no other.
        for (auto it = mapAfter.cbegin(); it != mapAfter.cend(); ++it) {
            if (!mapRead.contains(it.key()) || !sameSettingValue(mapRead.value(it.key()), it.value()))
                abort();
        }
        for (auto it = mapRead.cbegin(); it != mapRead.cend(); ++it) {
            if (!mapAfter.contains(it.key()))
                abort();
        }
    }
    pSaved.reset();
    QFile::remove(strFile);
    return 0;
}
