/*
 * Holds the table of function blocks a board type offers, builds the control requests and takes in
 * the board's reports. setDeviceType() must run first: it fills the table from one of three fixed
 * lists, and without it each lookup finds nothing. applyFBlockList() then writes the reported
 * on/off states into the table, which the queries and controlFBlockSetFromText() read, so their
 * answers are as current as the last report. Traces arrive in pieces and are gathered in a
 * separate buffer by addTracePiece().
 */
#include "zema/zemacontrol.h"
#include "zema/zemalog.h"

#include "core/fblock.h"
#include "zema/zematelegram.h"

#include <QDebug>

namespace {

// One line of a board's fixed table, from which setDeviceType() makes an FBlock. Block id and
// instance together form the key used everywhere else, id in the high byte: 0x0402 is block 0x04,
// instance 2.
struct FBlockRow
{
    const char *pszName;
    quint8 uFBlockId;
    quint8 uInstId;
    quint8 uPins;
    // Keys of the blocks that cannot start while this one is active. fblockBlocker() reads only
    // the active block's list, so two blocks that exclude each other need an entry in both rows. A
    // key without a row in the same table is harmless, as it is only compared.
    QList<quint16> lBlocked;
    // Ends up in FBlock::m_uPinMask.
    quint8 uInterruptMask;
};

const QList<FBlockRow> &rowsV1()
{
    // Built on the first call and kept until the program ends, so setDeviceType() can hold a plain
    // pointer to it.
    static const QList<FBlockRow> l = {
        {"GPIO 1", 0x01, 0x01, 8, {0x0201, 0x0402, 0x0901}, 0x0F},
        {"GPIO 2", 0x01, 0x02, 7, {0x0401, 0x0701, 0x0801, 0x0A01}, 0xF0},
        {"GPIO 3", 0x01, 0x03, 8, {0x0501}, 0},
        {"GPIO 4", 0x01, 0x04, 7, {0x0601}, 0},
        {"GPIO 5", 0x01, 0x05, 8, {0x0301}, 0},
        {"I2C", 0x02, 0x01, 2, {0x0101}, 0},
        {"SPI", 0x03, 0x01, 4, {0x0105}, 0},
        {"RS232 1", 0x04, 0x01, 2, {0x0102}, 0},
        {"RS232 2", 0x04, 0x02, 2, {0x0101}, 0},
        {"ADC", 0x05, 0x01, 8, {0x0103}, 0},
        {"LED", 0x06, 0x01, 7, {0x0104}, 0},
        {"ECL", 0x07, 0x01, 3, {0x0102, 0x0801}, 0},
        {"LIN", 0x08, 0x01, 3, {0x0102, 0x0701}, 0},
        {"CAN", 0x09, 0x01, 2, {0x0101}, 0},
        {"PWM", 0x0A, 0x01, 1, {0x0102}, 0},
    };
    return l;
}

const QList<FBlockRow> &rowsQuadrel()
{
    static const QList<FBlockRow> l = {
        {"GPIO 1", 0x01, 0x01, 8, {0x0201, 0x0402, 0x0901}, 0},
        {"GPIO 2", 0x01, 0x02, 7, {0x0301, 0x0A01}, 0},
        {"GPIO 3", 0x01, 0x03, 7, {0x0601}, 0},
        {"GPIO 4", 0x01, 0x04, 8, {0x0501}, 0},
        {"GPIO 5", 0x01, 0x05, 3, {0x0701, 0x0801}, 0x07},
        {"GPIO 6", 0x01, 0x06, 4, {0x0401, 0x0701, 0x0801}, 0},
        {"I2C", 0x02, 0x01, 2, {0x0101}, 0},
        {"SPI", 0x03, 0x01, 4, {0x0102}, 0},
        {"RS232 1", 0x04, 0x01, 2, {0x0106}, 0},
        {"RS232 2", 0x04, 0x02, 2, {0x0101}, 0},
        {"ADC", 0x05, 0x01, 8, {0x0104}, 0},
        {"LED", 0x06, 0x01, 7, {0x0103}, 0},
        {"PWM", 0x0A, 0x01, 1, {0x0102}, 0},
    };
    return l;
}

const QList<FBlockRow> &rowsV2()
{
    static const QList<FBlockRow> l = {
        {"PD0..8", 0x01, 0x01, 8, {0x0201, 0x0402, 0x0901}, 0},
        {"PB0..7", 0x01, 0x02, 8, {0x0301}, 0},
        {"PC0..7", 0x01, 0x03, 8, {0x0601}, 0},
        {"PF0..7", 0x01, 0x04, 8, {0x0501}, 0},
        {"PE2..7", 0x01, 0x05, 6, {0x0701, 0x0801}, 0},
        {"I2C (PD0,1)", 0x02, 0x01, 2, {0x0101}, 0},
        {"SPI (PB0..3)", 0x03, 0x01, 4, {0x0102}, 0},
        {"RS232 (PD2,3)", 0x04, 0x01, 2, {0x0106}, 0},
        {"ADC (PA0..7)", 0x05, 0x01, 8, {0x0104}, 0},
        {"LED (PC0..7)", 0x06, 0x01, 7, {0x0103}, 0},
        {"ECL (PE2,5..7)", 0x07, 0x01, 4, {0x0105, 0x0106, 0x0801}, 0},
        {"LIN (PE2,5..7)", 0x08, 0x01, 4, {0x0105, 0x0106, 0x0701}, 0},
        {"CAN (PD5,6)", 0x09, 0x01, 2, {0x0101}, 0},
        {"PWM", 0x0A, 0x01, 1, {0x0105}, 0},
    };
    return l;
}

QString controlTelegram(quint8 uFunctionId, quint8 uOpType, const QString &strData = QString())
{
    return ZemaTelegram::build(ZemaTelegram::FB_CONTROL, 0x01, uFunctionId, uOpType, strData);
}

} // namespace

ZemaControl::ZemaControl() = default;

ZemaControl::~ZemaControl()
{
    clearTable();
}

void ZemaControl::clearTable()
{
    // The table owns its blocks. qDeleteAll() leaves the dead pointers in the list, so clear() has
    // to follow at once.
    qDeleteAll(m_lFBlocks);
    m_lFBlocks.clear();
}

void ZemaControl::setDeviceType(int eDeviceType)
{
    // Runs before the type is looked at, so an unknown type leaves an empty table. Pointers handed
    // out earlier by fblock(), fblockBlocker() or applyFBlockList() dangle from here on.
    clearTable();
    const QList<FBlockRow> *pRows = nullptr;
    if (eDeviceType == 13)
        pRows = &rowsV1();
    else if (eDeviceType == 14)
        pRows = &rowsV2();
    else if (eDeviceType == 15)
        pRows = &rowsQuadrel();
    if (!pRows)
        return;
    for (const FBlockRow &row : *pRows) {
        auto *pFBlock = new FBlock(row.uFBlockId, row.uInstId, row.uPins);
        pFBlock->m_strName = QString::fromLatin1(row.pszName);
        pFBlock->m_lBlockedFBlocks = row.lBlocked;
        pFBlock->m_uPinMask = row.uInterruptMask;
        m_lFBlocks.append(pFBlock);
    }
}

// ---------------------------------------------------------------- requests

QString ZemaControl::toggleApp()
{
    return controlTelegram(0x00, ZemaTelegram::OP_SET);
}

QString ZemaControl::openConnection(bool bOpen)
{
    return controlTelegram(0x01, ZemaTelegram::OP_SET, ZemaTelegram::hex(bOpen ? 1 : 0, 2));
}

QString ZemaControl::controlFBlockSet(quint8 uFBlockId, quint8 uInstId, quint8 uEnable)
{
    return controlTelegram(0x02, ZemaTelegram::OP_SET,
                           ZemaTelegram::hex(uFBlockId, 2) + ZemaTelegram::hex(uInstId, 2)
                               + ZemaTelegram::hex(uEnable, 2));
}

QString ZemaControl::controlFBlockGet(quint8 uFBlockId, quint8 uInstId)
{
    return controlTelegram(0x02, ZemaTelegram::OP_GET, ZemaTelegram::hex(uFBlockId, 2) + ZemaTelegram::hex(uInstId, 2));
}

QString ZemaControl::controlFBlockGetAll()
{
    return controlTelegram(0x02, ZemaTelegram::OP_GET);
}

QStringList ZemaControl::getVersion()
{
    // The version takes two requests, and the caller has to send both.
    return {controlTelegram(0x03, ZemaTelegram::OP_GET), controlTelegram(0x06, ZemaTelegram::OP_GET)};
}

QString ZemaControl::testPerformanceGet(quint16 n)
{
    return controlTelegram(0x05, ZemaTelegram::OP_GET, ZemaTelegram::hex(n, 4));
}

QStringList ZemaControl::testPerformanceSetGet(quint16 n)
{
    // Gives n + 1 telegrams, numbered from 0 to n - 1 and closed by another 0: n = 3 sends 0, 1,
    // 2, 0. With n = 0 only the closing one remains.
    QStringList l;
    for (quint32 i = 0; i < n; ++i)
        l.append(controlTelegram(0x05, ZemaTelegram::OP_SETGET, ZemaTelegram::hex(i, 4)));
    l.append(controlTelegram(0x05, ZemaTelegram::OP_SETGET, ZemaTelegram::hex(0, 4)));
    return l;
}

QStringList ZemaControl::controlFBlockSetFromText(const QString &strFBlockActivity) const
{
    QStringList l;
    // Six digits per block, four for the key and two for the state: "040201" means key 0x0402 on.
    // ZemaTelegram serves here only as a reader of hexadecimal digits.
    for (qsizetype i = 0; i < strFBlockActivity.size(); i += 6) {
        const ZemaTelegram group(strFBlockActivity.mid(i, 6));
        const quint16 uKey = quint16(group.field(0, 4));
        const bool bOn = group.field(4, 2) != 0;
        const FBlock *pFBlock = fblock(uKey);
        // Only a block of this board whose known state differs gets a request, so applying the
        // same text again after the board has reported the change yields an empty list.
        if (pFBlock && pFBlock->m_bActive != bOn)
            l.append(controlTelegram(0x02, ZemaTelegram::OP_SET, ZemaTelegram::hex(uKey, 4) + ZemaTelegram::hex(bOn, 2)));
    }
    return l;
}

// ----------------------------------------------------------------- queries

FBlock *ZemaControl::fblock(quint16 uKey) const
{
    for (FBlock *pFBlock : m_lFBlocks) {
        if (pFBlock->m_uKey == uKey)
            return pFBlock;
    }
    return nullptr;
}

QString ZemaControl::fblockName(quint16 uKey) const
{
    const FBlock *pFBlock = fblock(uKey);
    return pFBlock ? pFBlock->m_strName : QString();
}

bool ZemaControl::isFBlockActive(quint16 uKey) const
{
    for (const FBlock *pFBlock : m_lFBlocks) {
        if (pFBlock->m_uKey == uKey && pFBlock->m_bActive)
            return true;
    }
    return false;
}

bool ZemaControl::isFBlockActive(quint8 uFBlockId, quint8 uInstId) const
{
    // Instances 0 and 0xFF are wildcards: 0 asks whether at least one instance is active, 0xFF
    // whether all are. With GPIO 1 on and GPIO 2 off, block 0x01 gives true for 0 and false for
    // 0xFF.
    if (uInstId != 0 && uInstId != 0xFF)
        return isFBlockActive(quint16(uFBlockId << 8 | uInstId));
    bool bAny = false;
    for (const FBlock *pFBlock : m_lFBlocks) {
        if (pFBlock->m_uFBlockId != uFBlockId)
            continue;
        if (uInstId == 0 && pFBlock->m_bActive)
            return true;
        if (uInstId == 0xFF && !pFBlock->m_bActive)
            return false;
        bAny = true;
    }
    // Instance 0 gets here only when no active instance was found. For 0xFF, bAny keeps a block
    // that is not in the table from counting as fully active.
    return uInstId == 0xFF && bAny;
}

bool ZemaControl::isFBlockStartable(quint16 uKey) const
{
    // Only blockers count: a block that is already active, or a key not in the table, is startable
    // too if nothing blocks it.
    return fblockBlocker(uKey).isEmpty();
}

QList<FBlock *> ZemaControl::fblockBlocker(quint16 uKey) const
{
    QList<FBlock *> l;
    for (FBlock *pFBlock : m_lFBlocks) {
        if (!pFBlock->m_bActive)
            continue;
        // The search runs from the active blocks to the wanted key: with GPIO 1 active, its entry
        // 0x0201 makes it a blocker of I2C. as_const keeps the loop from detaching, and so
        // copying, a shared list.
        for (quint16 uBlocked : std::as_const(pFBlock->m_lBlockedFBlocks)) {
            if (uBlocked == uKey)
                l.append(pFBlock);
        }
    }
    return l;
}

QStringList ZemaControl::describeFBlocks() const
{
    QStringList l;
    for (const FBlock *pFBlock : m_lFBlocks)
        l.append(pFBlock->m_strName + (pFBlock->m_bActive ? QStringLiteral(": on") : QStringLiteral(": off")));
    return l;
}

// ----------------------------------------------------------------- reports

QList<FBlock *> ZemaControl::applyFBlockList(const QString &strData, bool *pSomeOn)
{
    QList<FBlock *> lOn;
    bool bSomeOn = false;
    for (qsizetype i = 0; i < strData.size(); i += 6) {
        const ZemaTelegram group(strData.mid(i, 6));
        const quint16 uKey = quint16(group.field(0, 4));
        const bool bOn = group.field(4, 2) != 0;
        // Counted before the lookup, so *pSomeOn also covers blocks this table does not know,
        // while the returned list holds only known ones. It can therefore be true with an empty
        // list.
        bSomeOn = bSomeOn || bOn;
        if (FBlock *pFBlock = fblock(uKey)) {
            // Blocks the report does not mention keep their state.
            pFBlock->m_bActive = bOn;
            if (bOn)
                lOn.append(pFBlock);
        }
    }
    if (pSomeOn)
        *pSomeOn = bSomeOn;
    return lOn;
}

QString ZemaControl::versionOf(const QString &strData)
{
    const ZemaTelegram data(strData);
    // Skips the first four digits and prints the rest as decimal numbers: "0000010203E807" gives
    // "1.2.1000.7".
    return QStringLiteral("%1.%2.%3.%4")
        .arg(data.field(4, 2))
        .arg(data.field(6, 2))
        .arg(data.field(8, 4))
        .arg(data.field(12, 2));
}

bool ZemaControl::addTracePiece(const QString &strText, QString *pTrace)
{
    // Digits 8 and 9 hold the piece's index, 10 and 11 the count, and the trace text follows from
    // 12. Pieces are joined in the order they arrive.
    const ZemaTelegram telegram(strText);
    const quint8 uIndex = quint8(telegram.field(8, 2));
    const quint8 uCount = quint8(telegram.field(10, 2));
    const QString strPiece = strText.mid(12);
    qCDebug(lcZema).noquote() << "ConfigItemZemaCan::processMessageZemaCan: Trace" << strPiece;
    // Tested before the piece is appended, so the buffer never grows past the limit. The limit
    // counts hexadecimal digits, two per byte, hence the halving in the log line.
    if (!m_bTraceOverflowTold && m_strTrace.size() + strPiece.size() > s_iMaxTraceDigits) {
        qCDebug(lcZema).noquote() << "ConfigItemZemaCan::processMessageZemaCan: trace longer than"
                           << s_iMaxTraceDigits / 2 << "bytes before its last piece, dropped";
        // Stays set until the last piece, so the rest of a dropped trace is not taken for a new
        // one and the log line appears once per trace.
        m_bTraceOverflowTold = true;
        m_strTrace.clear();
    }
    if (!m_bTraceOverflowTold)
        m_strTrace += strPiece;
    if (uIndex != uCount)
        return false;
    if (m_bTraceOverflowTold) {
        // The end of a dropped trace: nothing whole to send.
        m_bTraceOverflowTold = false;
        return false;
    }
    // Decoded only when complete, because a UTF-8 character of several bytes may be split between
    // two pieces.
    if (pTrace)
        *pTrace = QString::fromUtf8(QByteArray::fromHex(m_strTrace.toLatin1()));
    // Emptied even when the caller passed no pTrace, so the next trace starts from nothing.
    m_strTrace.clear();
    return true;
}
