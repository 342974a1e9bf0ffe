#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class FBlock;

// The Control function block of the I/O board: the FBlock table of a device
// type with its on/off states, the connection, version, serial number and
// trace telegrams. Plain class of the board item, GUI thread only.
class ZemaControl
{
public:
    ZemaControl();
    ~ZemaControl();
    ZemaControl(const ZemaControl &) = delete;
    ZemaControl &operator=(const ZemaControl &) = delete;

    // Longest trace text, in hexadecimal digits, gathered from pieces; a trace
    // that grows beyond it is dropped.
    static constexpr qsizetype s_iMaxTraceDigits = 64 * 1024;

    // Replaces the table by the rows of a device kind (13, 14, 15), all
    // inactive; other kinds leave it empty.
    void setDeviceType(int eDeviceType);

    // Requests.
    static QString toggleApp();
    static QString openConnection(bool bOpen);
    static QString controlFBlockSet(quint8 uFBlockId, quint8 uInstId, quint8 uEnable);
    static QString controlFBlockGet(quint8 uFBlockId, quint8 uInstId);
    static QString controlFBlockGetAll();
    // The version request, then the serial-number request.
    static QStringList getVersion();
    static QString testPerformanceGet(quint16 n);
    static QStringList testPerformanceSetGet(quint16 n);
    // One switch telegram per FBlock of the table whose state differs from
    // the one the states text asks for; the records stay as they are.
    QStringList controlFBlockSetFromText(const QString &strFBlockActivity) const;

    // Queries of the table, in table order.
    QList<FBlock *> fblockList() const { return m_lFBlocks; }
    FBlock *fblock(quint16 uKey) const;
    QString fblockName(quint16 uKey) const;
    bool isFBlockActive(quint16 uKey) const;
    bool isFBlockActive(quint8 uFBlockId, quint8 uInstId) const;
    bool isFBlockStartable(quint16 uKey) const;
    QList<FBlock *> fblockBlocker(quint16 uKey) const;

    // Reports; strText starts at the FBlock id.
    // An FBlock-list report: sets the records' flags; gives the records
    // reported on and whether any FBlock (also one not in the table) is on.
    QList<FBlock *> applyFBlockList(const QString &strData, bool *pSomeOn);
    // A version report's data to "a.b.c.d".
    static QString versionOf(const QString &strData);
    // Adds a trace piece; true with the whole text once the last piece came.
    bool addTracePiece(const QString &strText, QString *pTrace);

    // A line per FBlock, "name: on" or "name: off".
    QStringList describeFBlocks() const;

    QString m_strFBlockActivity;
    QString m_strFirmwareVersion;
    QString m_strSerialNumber;
    QString m_strTrace;
    // A trace beyond the limit is being dropped (said once) until its last piece.
    bool m_bTraceOverflowTold = false;

private:
    void clearTable();

    QList<FBlock *> m_lFBlocks;
};
