// Project files held in memory: what the store refuses stays untouched; what
// it opens, the INI text reader must see as the settings library does (a save
// places its changes by those lines, a value's text as the library takes it
// apart); every value the readers give, written back, is no change (a text
// they cannot use stays); and a save of a changed, a removed and an added key
// must read back as the program held it, every other key as it was.
//
// Every "@Variant(...)" of the input the store lets the library read must
// read within its bytes (the sanitizer's allocator fails on a huge
// allocation), and its check must end where the library's reading ends, with
// the same status; the kinds of the window's libraries are there too.

#include "core/initext.h"
#include "core/settings.h"
#include "core/settingsstore.h"
#include "core/settingsvariant.h"

#include <QDataStream>
#include <QFile>
#include <QGuiApplication>
#include <QPointF>
#include <QRect>
#include <QSet>
#include <QSizePolicy>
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

// Every key the program sees in the file, with its value.
QMap<QString, QVariant> stateOf(const QString &strFile)
{
    Settings settings(strFile, QSettings::IniFormat);
    QMap<QString, QVariant> map;
    const QStringList lKeys = settings.allKeys();
    for (const QString &strKey : lKeys)
        map.insert(strKey, settings.value(strKey));
    return map;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *pArgc, char ***pArgv)
{
    // Trace lines would only slow the run down.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    // The kinds of QtGui and QtWidgets are known as in the program.
    static QGuiApplication app(*pArgc, *pArgv);
    if (!QMetaType(QMetaType::QSizePolicy).isValid() || QVariant(QSizePolicy()).typeId() != QMetaType::QSizePolicy)
        abort();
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

    // The reader finds the keys the library lists, under the same names.
    QSet<QString> setText;
    QMap<QString, int> mapLines;
    const IniText ini(baInput, pStore->isLatin1());
    for (const IniText::Entry &entry : ini.entries()) {
        if (entry.eKind == IniText::Entry::Key) {
            setText.insert(entry.strKey);
            ++mapLines[entry.strKey];
        }
    }
    const QMap<QString, QVariant> mapBefore = stateOf(strFile);
    if (QSet<QString>(mapBefore.keyBegin(), mapBefore.keyEnd()) != setText)
        abort();
    for (const IniText::Entry &entry : ini.entries()) {
        if (entry.eKind != IniText::Entry::Key)
            continue;
        const QByteArray baRaw = baInput.sliced(entry.iValueStart, entry.iValueEnd - entry.iValueStart);
        bool bList = false;
        const QStringList lItems =
            IniText::valueItems(pStore->isLatin1() ? QString::fromLatin1(baRaw).toUtf8() : baRaw, &bList);
        if (bList != (lItems.size() > 1) || lItems.isEmpty())
            abort();
        bool bForms = false;
        for (const QString &strItem : lItems) {
            bForms = bForms || strItem.startsWith(QLatin1Char('@'));
            const VariantCheck check = checkSettingsItem(strItem);
            if (check.eVerdict != VariantCheck::Fits) {
                if (!SettingsStore::isNotRead(strFile, IniText::normalizedKey(entry.strKey))
                    && mapLines[entry.strKey] == 1 && entry.strKey == IniText::normalizedKey(entry.strKey))
                    abort(); // read by the library all the same
                continue;
            }
            if (!strItem.endsWith(QLatin1Char(')')))
                continue;
            // The check and the library end their reading alike.
            const bool bVariant = strItem.startsWith(QLatin1String("@Variant("));
            if (!bVariant && !strItem.startsWith(QLatin1String("@DateTime(")))
                continue;
            QByteArray baStream = QStringView(strItem).sliced(bVariant ? 9 : 10).toLatin1();
            QDataStream in(&baStream, QIODevice::ReadOnly);
            in.setVersion(bVariant ? QDataStream::Qt_4_0 : QDataStream::Qt_5_6);
            QVariant value;
            in >> value;
            if (in.device()->pos() != check.iEnd || int(in.status()) != check.iStatus)
                abort();
        }
        // A value of plain texts reads as the items the reader found (a key
        // the library cannot look up reads as nothing).
        if (bForms || mapLines[entry.strKey] != 1 || !mapBefore.contains(entry.strKey) || entry.strKey.isEmpty()
            || IniText::normalizedKey(entry.strKey) != entry.strKey)
            continue;
        const QVariant &read = mapBefore[entry.strKey];
        if (bList ? read.typeId() != QMetaType::QStringList || read.toStringList() != lItems
                  : read.typeId() != QMetaType::QString || read.toString() != lItems.first())
            abort();
    }

    // Each reader on each key, what it gives written back: nothing changes.
    {
        Settings settings(strFile, QSettings::IniFormat);
        int iRead = 0;
        for (auto it = mapBefore.cbegin(); it != mapBefore.cend() && iRead < 64; ++it, ++iRead) {
            const QString &strKey = it.key();
            if (!settings.contains(strKey))
                continue; // a key the library lists but cannot look up
            const QVariantList lUsed{readBool(settings, strKey, true), readPoint(settings, strKey, QPointF(3, 4)),
                                     readRect(settings, strKey, QRect(1, 2, 3, 4)),
                                     readInteger(settings, strKey, 7, -100, 100)};
            for (const QVariant &used : lUsed)
                settings.setValue(strKey, used);
        }
    }
    if (pStore->isChanged())
        abort();
    pStore->takeProblems();

    // One key changed, one removed, one added; saved and read back.
    const QString strText = QStringLiteral("changed \u00e4;\"=\\");
    QString strChanged;
    bool bRemoved = false;
    QString strRemoved; // "" ("//"): every key
    {
        Settings settings(strFile, QSettings::IniFormat);
        if (!mapBefore.isEmpty()) {
            strChanged = IniText::normalizedKey(mapBefore.firstKey());
            settings.setValue(mapBefore.firstKey(), strText);
        }
        if (mapBefore.size() > 1) {
            // A key goes with the keys below it.
            bRemoved = true;
            strRemoved = IniText::normalizedKey(mapBefore.lastKey());
            settings.remove(mapBefore.lastKey());
        }
        settings.setValue(QStringLiteral("Fuzz/Added"), 42);
    }
    const QMap<QString, QVariant> mapAfter = stateOf(strFile);
    if (!pStore->save(&strError))
        abort();
    pStore.reset();
    std::unique_ptr<SettingsStore> pSaved = SettingsStore::open(strFile, false, &strError);
    if (!pSaved)
        abort(); // a save must leave a project
    // The file reads as the program held it: every key, and no other.
    const QMap<QString, QVariant> mapRead = stateOf(strFile);
    if (mapRead.keys() != mapAfter.keys())
        abort();
    for (auto it = mapAfter.cbegin(); it != mapAfter.cend(); ++it) {
        if (!sameSettingValue(mapRead.value(it.key()), it.value()))
            abort();
    }
    // And that is what was written, the other keys as they were.
    const auto isRemoved = [bRemoved, &strRemoved](const QString &strKey) {
        return bRemoved
            && (strRemoved.isEmpty() || strKey == strRemoved || strKey.startsWith(strRemoved + QLatin1Char('/')));
    };
    {
        Settings settings(strFile, QSettings::IniFormat);
        if (!strChanged.isEmpty() && !isRemoved(strChanged) && settings.value(strChanged).toString() != strText)
            abort();
        if (!strRemoved.isEmpty() && settings.contains(strRemoved))
            abort();
        if (settings.value(QStringLiteral("Fuzz/Added")).toInt() != 42)
            abort();
    }
    for (auto it = mapBefore.cbegin(); it != mapBefore.cend(); ++it) {
        const QString strKey = IniText::normalizedKey(it.key());
        if (strKey == strChanged || isRemoved(strKey) || strKey == QLatin1String("Fuzz/Added"))
            continue;
        if (!mapRead.contains(it.key()) || !sameSettingValue(mapRead.value(it.key()), it.value()))
            abort();
    }
    pSaved.reset();
    QFile::remove(strFile);
    return 0;
}
