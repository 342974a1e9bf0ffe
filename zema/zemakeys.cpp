/*
 * Reads one numeric board setting through a table that pairs its key with the largest value
 * allowed.
 */
#include "zema/zemakeys.h"

#include "core/settings.h"

qint64 readZemaNumber(const QSettings &settings, ZemaNumber eKey)
{
    struct Key
    {
        const char *pszName;
        qint64 iMax;
    };
    static const Key s_keys[] = {
        {"FBI2cAddress", 0xFF},       {"FBI2cMask", 0xFF},
        {"FBI2cBitRate", 0xFFFFFFFF}, {"FBI2cPollInterval", 0xFFFFFFFF},
        {"FBAdcSampleTime", 0xFFFF},  {"FBCanBaudRate", 0xFFFF},
        {"FBCanTxRxModes", 0xFFFF},
    };
    // The enumerator is the row index, so rows must follow ZemaNumber's order.
    const Key &key = s_keys[int(eKey)];
    return readInteger(settings, QLatin1String(key.pszName), 0, 0, key.iMax);
}
