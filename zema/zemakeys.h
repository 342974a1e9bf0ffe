#pragma once

#include <QtGlobal>

class QSettings;

// The numeric keys of the board item's device group that the item and its
// console both read.
enum class ZemaNumber { I2cAddress, I2cMask, I2cBitRate, I2cPollInterval, AdcSampleTime, CanBaudRate, CanTxRxModes };

// The key's value, checked against the range of the field it fills (an 8-bit
// address, a 16-bit sample time, ...); 0 when missing or out of range.
qint64 readZemaNumber(const QSettings &settings, ZemaNumber eKey);
