/*
 * Turns Intel HEX text into one gap-free image, writes a serial number into it and feeds it to the
 * board piece by piece, with one telegram outstanding at a time. loadText() checks the whole text
 * before it replaces the held image, then findVersion() locates the descriptor block that start()
 * later rewrites. start() gives piece 0; from there answer() moves on when the board echoes the
 * piece, and retry() repeats it after silence. Both count in m_iSends, so wrong answers and
 * timeouts use up the same allowance. A finished run drops the image, while a failed one keeps it
 * for another start().
 */
#include "zema/zemaflash.h"
#include "zema/zemalog.h"

#include "core/sidefile.h"
#include "zema/zematelegram.h"

#include <QDebug>
#include <QMap>
#include <QStringList>

#include <algorithm>
#include <cctype>

// findVersion() searches the image for these two byte strings as the outer ends of the descriptor
// block, and start() writes them back unchanged around the serial.
const QByteArray ZemaFlash::s_baManufacturer = QByteArray::fromHex("0C035A0045004D0041000000");
const QByteArray ZemaFlash::s_baProduct = QByteArray::fromHex("12037A0065006D006100430061006E000000");
// Besides being sent after the last piece, this text left in m_strLastTelegram is how progress()
// recognises a finished run.
const QString ZemaFlash::s_strClosing = QStringLiteral("0001040002");

namespace {

const QString kPlaceholder = QStringLiteral("1E0330003000300030003000300030003000300030003000300030000000");

QString lineError(int iLine, const QString &strWhat)
{
    return QStringLiteral("line %1: %2").arg(iLine).arg(strWhat);
}

} // namespace

bool ZemaFlash::load(const QString &strFile, QString *pError, bool *pbRead)
{
    const SideFile::Content file = SideFile::read(strFile, SideFile::kHexImageBytes);
    // Set before the early return, so a caller can tell an unreadable file from one whose contents
    // were refused.
    if (pbRead)
        *pbRead = file.isRead();
    if (!file.isRead()) {
        *pError = file.strError;
        return false;
    }
    return loadText(file.baBytes, pError);
}

bool ZemaFlash::loadText(const QByteArray &baText, QString *pError)
{
    // Sorted by address and free of overlaps, so a new record has to be compared with its two
    // neighbours only.
    QMap<qint64, QByteArray> mapRecords;
    qint64 iBase = 0;
    // -1 stands for no data seen yet; real addresses start at 0.
    qint64 iLowest = -1;
    qint64 iHighest = 0;
    bool bEnd = false;
    const QList<QByteArray> lLines = baText.split('\n');
    int iLine = 0;
    for (QByteArray baLine : lLines) {
        ++iLine;
        // Trimming also removes the carriage return that splitting at '\n' leaves on lines of a
        // CRLF file.
        baLine = baLine.trimmed();
        if (bEnd) {
            if (!baLine.isEmpty()) {
                *pError = lineError(iLine, QStringLiteral("text after the end-of-file record"));
                return false;
            }
            continue;
        }
        // An empty last element is what split() yields after a final newline. An empty line
        // further up, before the end record, fails the ':' test below.
        if (baLine.isEmpty() && iLine == lLines.size())
            break;
        if (!baLine.startsWith(':')) {
            *pError = lineError(iLine, QStringLiteral("no record (a record begins with ':')"));
            return false;
        }
        // Checked by hand because QByteArray::fromHex() skips characters that are not hex digits
        // instead of failing. The uchar cast keeps negative char values away from isxdigit().
        const bool bHex = std::all_of(baLine.cbegin() + 1, baLine.cend(), [](char c) { return isxdigit(uchar(c)); });
        if ((baLine.size() - 1) % 2 != 0 || !bHex) {
            *pError = lineError(iLine, QStringLiteral("not pairs of hexadecimal digits"));
            return false;
        }
        const QByteArray baBytes = QByteArray::fromHex(baLine.mid(1));
        // A record is a count byte, two address bytes, a type, the data and a checksum, hence five
        // bytes plus the count: a count of 10 hex needs 21 bytes.
        if (baBytes.size() < 5 || baBytes.size() != 5 + uchar(baBytes.at(0))) {
            *pError = lineError(iLine, QStringLiteral("record length does not match the line"));
            return false;
        }
        // The checksum byte makes the sum of all bytes zero modulo 256. For ":00000001FF" the sum
        // is 01 + FF = 100 hex, which leaves 00 in the uchar.
        uchar uSum = 0;
        for (char c : baBytes)
            uSum = uchar(uSum + uchar(c));
        if (uSum != 0) {
            *pError = lineError(iLine, QStringLiteral("bad checksum"));
            return false;
        }
        const int iLength = uchar(baBytes.at(0));
        const qint64 iOffset = uchar(baBytes.at(1)) << 8 | uchar(baBytes.at(2));
        const QByteArray baData = baBytes.mid(4, iLength);
        switch (uchar(baBytes.at(3))) {
        case 0x00: {
            // A record without data must not move the lowest or highest address, or it would
            // stretch the image.
            if (iLength == 0)
                break;
            // A segment address wraps within its 64 KiB, as the records count it.
            const qint64 iAddress = iBase + iOffset;
            const qint64 iNewLowest = iLowest < 0 ? iAddress : std::min(iLowest, iAddress);
            const qint64 iNewHighest = std::max(iHighest, iAddress + iLength);
            // The span is limited, not the amount of data: two short records at 0 and 0x08000000
            // are refused. Checking here bounds the buffer allocated after the loop, and keeps
            // block numbers within their four hex digits.
            if (iNewHighest - iNewLowest > s_iImageLimit) {
                *pError = lineError(iLine, QStringLiteral("image larger than the board can be sent"));
                return false;
            }
            iLowest = iNewLowest;
            iHighest = iNewHighest;
            // lowerBound() gives the first record at or after this address. With 16 bytes stored
            // at 0x100, a record at 0x108 is refused because the previous one ends at 0x110; one
            // starting at 0x110 is accepted.
            auto itNext = mapRecords.lowerBound(iAddress);
            const bool bOverlapsNext = itNext != mapRecords.end() && itNext.key() < iAddress + iLength;
            const bool bOverlapsPrevious = itNext != mapRecords.begin()
                && std::prev(itNext).key() + std::prev(itNext).value().size() > iAddress;
            if (bOverlapsNext || bOverlapsPrevious) {
                *pError = lineError(iLine, QStringLiteral("data overlaps an earlier record"));
                return false;
            }
            mapRecords.insert(iAddress, baData);
            break;
        }
        case 0x01:
            bEnd = true;
            break;
        case 0x02:
        case 0x04:
            if (iLength != 2) {
                *pError = lineError(iLine, QStringLiteral("address record without two bytes"));
                return false;
            }
            // Replaces the base, it does not add to it. The bytes 10 00 give 0x10000 as type 02
            // (shift by 4), and 08 00 give 0x08000000 as type 04 (shift by 16). The 64-bit cast
            // comes before the shift because type 04 can exceed a signed int.
            iBase = qint64(uchar(baData.at(0)) << 8 | uchar(baData.at(1))) << (baBytes.at(3) == 0x02 ? 4 : 16);
            break;
        case 0x03:
        case 0x05:
            // Start addresses mean nothing to the board's loader.
            break;
        default:
            *pError = lineError(iLine, QStringLiteral("unknown record type %1").arg(uchar(baBytes.at(3))));
            return false;
        }
    }
    // Without this check a file cut off between two lines would pass as a smaller image.
    if (!bEnd) {
        *pError = lineError(iLine, QStringLiteral("no end-of-file record"));
        return false;
    }
    if (mapRecords.isEmpty()) {
        *pError = QStringLiteral("no data");
        return false;
    }
    // The first piece of block 0 holds the lowest address, wherever the image was linked.
    QByteArray baImage(iHighest - iLowest, char(0xFF));
    // Keys are absolute addresses; subtracting the lowest one gives the offset in the buffer.
    for (auto it = mapRecords.cbegin(); it != mapRecords.cend(); ++it)
        std::copy(it.value().cbegin(), it.value().cend(), baImage.begin() + (it.key() - iLowest));

    // Reached only after every check has passed, so a refused text leaves the held image and a
    // current run alone. It has to precede the assignment, since stop() clears m_baImage.
    stop();
    m_baImage = baImage;
    m_iBaseAddress = iLowest;
    findVersion();
    return true;
}

// Looks for the two marks in either order and reads the version from the bytes between them. When
// neither order matches, m_iOrder stays 0 and the version empty, and start() then sends the image
// unpatched.
void ZemaFlash::findVersion()
{
    m_iOrder = 0;
    m_baDescriptorBlock.clear();
    m_strVersion.clear();
    // Takes the first occurrence of the opening mark and the last of the closing one, and keeps
    // everything from one to the other, both marks included.
    const auto span = [this](const QByteArray &baFirst, const QByteArray &baLast) {
        const qsizetype iFrom = m_baImage.indexOf(baFirst);
        if (iFrom < 0)
            return false;
        const qsizetype iTo = m_baImage.lastIndexOf(baLast);
        // The closing mark must begin behind the end of the opening one; otherwise the slot size
        // computed in start() would be negative.
        if (iTo < iFrom + baFirst.size())
            return false;
        m_baDescriptorBlock = m_baImage.mid(iFrom, iTo + baLast.size() - iFrom);
        return true;
    };
    if (span(s_baManufacturer, s_baProduct))
        m_iOrder = 1;
    else if (span(s_baProduct, s_baManufacturer))
        m_iOrder = 2;
    else
        return;
    QByteArray baVersion = m_baDescriptorBlock;
    // With both marks removed, only the descriptor between them is left.
    baVersion.replace(s_baManufacturer, QByteArray()).replace(s_baProduct, QByteArray());
    const QString strVersion = QString::fromLatin1(baVersion.toHex().toUpper());
    qCDebug(lcZema).noquote() << "ConfigItemZemaCan::slotLoadFile: found Version" << strVersion;
    // Positions count hex digits, four to a 16-bit character, and the first four are the
    // descriptor's two header bytes. Positions 12, 24 and 44 are passed over as they lie between
    // the number groups.
    const auto c = [&strVersion](int iPos) { return hexCodedDigitValue(strVersion, iPos, 2); };
    const int iFirst = c(4) * 16 + c(8);
    const int iSecond = c(16) * 16 + c(20);
    // Four hex digits make the third number: digit values 0, 1, 2, 10 give (0 * 16 + 1) * 256 + 2
    // * 16 + 10 = 298.
    const int iThird = (c(28) * 16 + c(32)) * 256 + c(36) * 16 + c(40);
    const int iFourth = c(48) * 16 + c(52);
    m_strVersion = QStringLiteral("%1.%2.%3.%4").arg(iFirst).arg(iSecond).arg(iThird).arg(iFourth);
    qCDebug(lcZema).noquote() << "ConfigItemZemaCan::slotLoadFile: found Version" << m_strVersion;
}

// Two header bytes, two bytes per character with the low one first, and two zero bytes: "AB" has
// length 2 * 2 + 4 = 8 and becomes "0803410042000000". The length byte wraps from 126 characters
// on; start() refuses such a serial before patching it in.
QString ZemaFlash::serialDescriptor(const QString &strSerial)
{
    if (strSerial.isEmpty())
        return kPlaceholder;
    QString strDescriptor = ZemaTelegram::hex(quint64(2 * strSerial.size() + 4) & 0xFF, 2) + QStringLiteral("03");
    for (QChar c : strSerial)
        strDescriptor += ZemaTelegram::hex(c.unicode() & 0xFF, 2) + ZemaTelegram::hex(c.unicode() >> 8, 2);
    return strDescriptor + QStringLiteral("0000");
}

QString ZemaFlash::decodeSerialNumber(const QString &strHex)
{
    QString strSerial;
    // Reads at most 13 characters of four digits each and ignores an incomplete group at the end.
    // The low byte comes first, so "4100" is 0x0041, "A".
    for (int i = 0; i < 13 && 4 * i + 4 <= strHex.size(); ++i) {
        const quint64 uHigh = ZemaTelegram::hexValue(QStringView(strHex).mid(4 * i + 2, 2));
        const quint64 uLow = ZemaTelegram::hexValue(QStringView(strHex).mid(4 * i, 2));
        strSerial += QChar(char16_t(uHigh << 8 | uLow));
    }
    qCDebug(lcZema).noquote() << "ConfigItemZemaCan::getInstalledSerialNumber:" << strSerial;
    return strSerial;
}

QString ZemaFlash::start(const QString &strReplacement, QString *pError)
{
    // *pError stays untouched here, unlike in the refusal below.
    if (m_baImage.isEmpty() || m_bFlashing)
        return QString();
    const QString strSerial = serialDescriptor(strReplacement);
    qCDebug(lcZema).noquote() << "ConfigItemZemaCan::slotFlashFile: new Version" << m_strVersion
                       << "strReplacement.length()=" << strReplacement.size() << strReplacement << strSerial;
    if (m_iOrder != 0) {
        // The serial descriptor takes the version descriptor's slot and keeps its
        // size, so every byte after it stays at its address.
        QByteArray baSerial = QByteArray::fromHex(strSerial.toLatin1());
        // Room between the two marks. A slot of 30 bytes takes a serial of up to (30 - 4) / 2 = 13
        // characters.
        const qsizetype iSlot = m_baDescriptorBlock.size() - s_baManufacturer.size() - s_baProduct.size();
        if (baSerial.size() > iSlot || baSerial.size() > 0xFF) {
            const QString strError =
                QStringLiteral("The serial number \"%1\" does not fit the image: its descriptor takes %2 bytes, "
                               "the image holds %3 for it (at most %4 characters).")
                    .arg(strReplacement)
                    .arg(baSerial.size())
                    .arg(iSlot)
                    .arg(std::max<qsizetype>(0, (std::min<qsizetype>(iSlot, 0xFF) - 4) / 2));
            qCDebug(lcZema).noquote() << "ConfigItemZemaCan::slotFlashFile:" << strError;
            if (pError)
                *pError = strError;
            return QString();
        }
        baSerial.append(iSlot - baSerial.size(), '\0');
        const QByteArray baNew = m_iOrder == 1 ? s_baManufacturer + baSerial + s_baProduct
                                               : s_baProduct + baSerial + s_baManufacturer;
        m_baImage.replace(m_baDescriptorBlock, baNew);
        // Must match what the image now holds, so that another start() after a failed run finds
        // the block and can exchange the serial again.
        m_baDescriptorBlock = baNew;
    }
    m_bFlashing = true;
    m_iPiece = 0;
    // The telegram returned here counts as the first send.
    m_iSends = 1;
    m_strLastTelegram = pieceTelegram();
    return m_strLastTelegram;
}

int ZemaFlash::pieceCount() const
{
    // Rounds up, so a remainder gets its own piece: 65 bytes make 3 pieces. No image gives 0.
    return int((m_baImage.size() + s_iPieceBytes - 1) / s_iPieceBytes);
}

// Piece 10 is sent as block 1, index 2. The flag 01 marks the eighth piece of a block or a piece
// shorter than 32 bytes.
QString ZemaFlash::pieceTelegram() const
{
    const int iIndex = m_iPiece % s_iPiecesPerBlock;
    const QByteArray baPiece = m_baImage.mid(qsizetype(m_iPiece) * s_iPieceBytes, s_iPieceBytes);
    const bool bLast = baPiece.size() < s_iPieceBytes || iIndex == s_iPiecesPerBlock - 1;
    return QStringLiteral("00010400") + (bLast ? QStringLiteral("01") : QStringLiteral("00"))
        + ZemaTelegram::hex(quint64(m_iPiece / s_iPiecesPerBlock), 4) + ZemaTelegram::hex(quint64(iIndex), 4)
        + ZemaTelegram::hex(quint64(baPiece.size()), 2) + QString::fromLatin1(baPiece.toHex().toUpper());
}

ZemaFlash::Answer ZemaFlash::answer(const QString &strTelegram)
{
    if (!m_bFlashing)
        return AnswerIgnored;
    // The expected answer is the sent telegram with its first eight digits exchanged, so block,
    // index, length and data must all come back unchanged.
    QString strExpected = m_strLastTelegram;
    strExpected.replace(0, 8, QStringLiteral("0001040C"));
    if (!strTelegram.contains(strExpected)) {
        // m_iSends starts at 1 and the limit is 6, so five wrong answers give AnswerWrong and the
        // sixth ends the run.
        if (++m_iSends > s_iMaxRetries + 1) {
            qCDebug(lcZema) << "ConfigItemZemaCan::processMessage: flash piece" << m_iPiece << "answered wrong too often";
            m_bFlashing = false;
            m_iPiece = 0;
            return AnswerFailed;
        }
        return AnswerWrong;
    }
    if (++m_iPiece < pieceCount()) {
        m_iSends = 1;
        m_strLastTelegram = pieceTelegram();
        return AnswerNext;
    }
    qCDebug(lcZema) << "ConfigItemZemaCan::processMessage: last flash telegram received. Finished";
    m_bFlashing = false;
    // Another run needs a new load. With the image gone pieceCount() is 0, which is why progress()
    // falls back on the closing telegram.
    m_baImage.clear();
    m_iPiece = 0;
    m_strLastTelegram = s_strClosing;
    return AnswerFinished;
}

QString ZemaFlash::retry()
{
    if (!m_bFlashing)
        return QString();
    // Counts on from any wrong answers to the same piece; only an accepted piece sets the counter
    // back to 1.
    if (++m_iSends > s_iMaxRetries + 1) {
        qCDebug(lcZema) << "ConfigItemZemaCan::slotRestartFlashing: no answer to flash piece" << m_iPiece;
        m_bFlashing = false;
        m_iPiece = 0;
        return QString();
    }
    return m_strLastTelegram;
}

void ZemaFlash::stop()
{
    m_bFlashing = false;
    m_iPiece = 0;
    m_iSends = 0;
    m_baImage.clear();
    m_strLastTelegram.clear();
}

int ZemaFlash::progress() const
{
    const int iCount = pieceCount();
    if (iCount == 0)
        return m_strLastTelegram == s_strClosing ? 100 : 0;
    // Counts acknowledged pieces, rounded down: 3 of 8 give 37.
    return std::min(100, m_iPiece * 100 / iCount);
}
