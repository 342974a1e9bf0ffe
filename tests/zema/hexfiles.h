#pragma once

// Firmware files for the flashing tests: binary parts turned into Intel HEX
// by objcopy (binutils) or srec_cat (srecord), and the image a board must
// hold after flashing them.

#include "common/deadline.h"

#include <QDebug>
#include <QFile>
#include <QList>
#include <QMetaType>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>

// Bytes that differ from their neighbours and from the FF of a gap.
inline QByteArray pattern(int iSize, int iSeed)
{
    QByteArray ba(iSize, Qt::Uninitialized);
    for (int i = 0; i < iSize; ++i)
        ba[i] = char((i * 7 + iSeed * 13 + i / 251) & 0xFF);
    if (!ba.isEmpty() && uchar(ba.at(0)) == 0xFF)
        ba[0] = 0;
    return ba;
}

// A piece of a firmware file: bytes at an address.
struct Chunk
{
    qint64 iAddress;
    QByteArray baData;
};

// What the board must hold after a run, from its piece 0 on: the bytes from
// the lowest address of the chunks (*pBase) to the last byte, gaps FF.
inline QByteArray expectedImage(const QList<Chunk> &lChunks, qint64 *pBase)
{
    qint64 iBase = lChunks.first().iAddress;
    qint64 iEnd = 0;
    for (const Chunk &chunk : lChunks) {
        iBase = std::min(iBase, chunk.iAddress);
        iEnd = std::max(iEnd, chunk.iAddress + chunk.baData.size());
    }
    QByteArray ba(iEnd - iBase, char(0xFF));
    for (const Chunk &chunk : lChunks)
        ba.replace(chunk.iAddress - iBase, chunk.baData.size(), chunk.baData);
    *pBase = iBase;
    return ba;
}

inline bool run(const QString &strProgram, const QStringList &lArgs)
{
    QProcess process;
    process.start(strProgram, lArgs);
    if (!process.waitForFinished(testDeadlineMs()) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        qWarning().noquote() << strProgram << lArgs << process.readAllStandardError();
        return false;
    }
    return true;
}

// Writes the chunks to binary files in dir and has the tool turn them into
// one Intel HEX file: "objcopy" (one chunk, linear addresses) or "srec_cat"
// (any chunks; "srec_cat-segment" with extended segment addresses).
inline QString makeHex(const QTemporaryDir &dir, const QString &strTool, const QList<Chunk> &lChunks)
{
    QStringList lArgs;
    const QString strHex = dir.filePath(QStringLiteral("firmware.hex"));
    for (int i = 0; i < lChunks.size(); ++i) {
        const QString strBin = dir.filePath(QStringLiteral("part%1.bin").arg(i));
        QFile file(strBin);
        if (!file.open(QIODevice::WriteOnly) || file.write(lChunks.at(i).baData) != lChunks.at(i).baData.size())
            return QString();
        file.close();
        if (strTool == QLatin1String("objcopy")) {
            return run(QStringLiteral("objcopy"),
                       {"-I", "binary", "-O", "ihex", "--change-addresses",
                        QString::number(lChunks.at(i).iAddress), strBin, strHex})
                ? strHex
                : QString();
        }
        lArgs << strBin << QStringLiteral("-binary") << QStringLiteral("-offset")
              << QStringLiteral("0x%1").arg(lChunks.at(i).iAddress, 0, 16);
    }
    lArgs << QStringLiteral("-o") << strHex << QStringLiteral("-intel");
    if (strTool == QLatin1String("srec_cat-segment"))
        lArgs << QStringLiteral("-address-length=3");
    return run(QStringLiteral("srec_cat"), lArgs) ? strHex : QString();
}

Q_DECLARE_METATYPE(Chunk)
