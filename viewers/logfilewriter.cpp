#include "viewers/logfilewriter.h"

#include "core/asciitext.h"
#include "core/corelog.h"
#include "core/messagerecord.h"
#include "core/msgbox.h"
#include "core/passflush.h"
#include "core/pipewrite.h"
#include "core/settings.h"
#include "core/writeguard.h"
#include "viewers/viewerkeys.h"
#include "viewers/viewerslog.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include <sys/stat.h>
#include <unistd.h>

LogFileWriter::~LogFileWriter()
{
    close();
    delete m_pPassFlush;
}

QString LogFileWriter::nextFileName() const
{
    if (!m_options.bGenerateFileName)
        return m_options.strFileName;
    if (m_options.bIncludeDate)
        return m_options.strFileName + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss"))
            + ViewerKeys::LogFileSuffix;
    return getNextUnusedFileName(m_options.strFileName, ViewerKeys::LogFileSuffix, 0);
}

bool LogFileWriter::open(bool bRemoveExisting)
{
    close();
    // Writing disabled: no file is opened, removed or warned about.
    if (!m_options.bWriteEnabled)
        return true;

    const QString strName = nextFileName();
    // A link or file another user may have planted is left as it is, not even removed.
    const QString strRefusal = WriteGuard::refusal(strName);
    if (!strRefusal.isEmpty()) {
        MsgBox::warning(nullptr, ViewerKeys::LogFileWarning,
                        QStringLiteral("Error on opening log file:\n%1\n").arg(strRefusal), QMessageBox::Ok);
        return false;
    }
    auto *pFile = new QFile(strName);
    QIODevice::OpenMode eMode = QIODevice::Append;
    if (pFile->exists()) {
        if (m_options.bGenerateFileName && !m_options.bAppend) {
            MsgBox::warning(nullptr, ViewerKeys::LogFileWarning,
                            QStringLiteral("You has configured to log to generated file:\n%1\nwithout appending, "
                                           "but this file exists!\n")
                                .arg(strName),
                            QMessageBox::Ok);
            delete pFile;
            return false;
        }
        // A file that cannot be removed is emptied on opening instead.
        if (!m_options.bGenerateFileName && !m_options.bAppend && bRemoveExisting
            && !WriteGuard::remove(strName, nullptr))
            eMode = QIODevice::WriteOnly | QIODevice::Truncate;
    }
    // The writer gathers the lines itself and hands them over in large blocks.
    QString strError;
    bool bRefused = false;
    if (!WriteGuard::open(pFile, strName, eMode | QIODevice::Unbuffered, &strError, &bRefused)) {
        // A named pipe without a reader is named as such: no permission is wrong.
        const bool bNoReader = errno == ENXIO;
        MsgBox::warning(nullptr, ViewerKeys::LogFileWarning,
                        bRefused || bNoReader ? QStringLiteral("Error on opening log file:\n%1\n").arg(strError)
                                 : QStringLiteral("Error on opening log file:\n%1\nCheck the file and directory "
                                                  "permissions!\n")
                                       .arg(strName),
                        QMessageBox::Ok);
        delete pFile;
        return false;
    }
    m_pLogFile = pFile;
    m_strFileName = strName;
    m_iSize = pFile->size();
    struct stat st = {};
    m_bPipe = ::fstat(pFile->handle(), &st) == 0 && !S_ISREG(st.st_mode);
    m_iDropped = m_iBurstDropped = m_iLastToldMs = 0;
    m_iBegunLeft = 0;
    if (!m_pPassFlush)
        m_pPassFlush = new PassFlush([this] { flush(); });
    return true;
}

void LogFileWriter::close()
{
    if (m_pLogFile && m_pLogFile->isOpen() && !writePending()) {
        fail();
        return;
    }
    if (m_bPipe && m_pLogFile) {
        // What the reader had no room for at the end is dropped with the rest.
        if (m_iPending > 0)
            dropPending(m_iBegunLeft, m_iPending);
        m_iBegunLeft = 0;
        if (m_iDropped > 0)
            logInformation(lcViewers(), QStringLiteral("LogFileWriter::write: %1 did not take %2 messages in all (a full "
                                                "pipe)")
                                     .arg(m_strFileName)
                                     .arg(m_iDropped));
        m_iPending = 0;
        m_lMessageEnds.clear();
    }
    m_bPipe = false;
    delete m_pLogFile;
    m_pLogFile = nullptr;
    m_iSize = 0;
}

bool LogFileWriter::isOpen() const
{
    return m_pLogFile && m_pLogFile->isOpen();
}

QString LogFileWriter::fileName() const
{
    return m_pLogFile ? m_strFileName : QString();
}

bool LogFileWriter::write(const QByteArray &baData)
{
    if (!makeRoom())
        return false;
    char *pRoom = pendingRoom(baData.size());
    if (!baData.isEmpty())
        std::memcpy(pRoom, baData.constData(), size_t(baData.size()));
    m_iPending += baData.size();
    return taken(baData.size());
}

namespace {

// Appends the encoding of the text at pOut and returns its end: ASCII is
// copied as it is; from the first other code unit on the encoder takes over. A stateless encoder gives for the rest what it gives for
// the whole, lone surrogates included. Needs room for three bytes a code unit.
char *appendEncoded(QStringEncoder &encoder, char *pOut, QStringView text)
{
    const qsizetype n = text.size();
    const qsizetype i = copyAsciiPrefix(reinterpret_cast<const char16_t *>(text.data()), n, pOut);
    return i < n ? encoder.appendToBuffer(pOut + i, text.mid(i)) : pOut + n;
}

} // namespace

bool LogFileWriter::writePlainLine(const QString &strTime, const QString &strSource, QStringView strText)
{
    // Each text encoded on its own: the separators between them are plain
    // ASCII, so the bytes are those of the joined line's encoding.
    if (m_baPrefix.isEmpty() || !sharesText(strTime, m_strPrefixTime) || !sharesText(strSource, m_strPrefixSource)) {
        if (m_baPrefix.isEmpty() || strTime != m_strPrefixTime || strSource != m_strPrefixSource)
            encode({strTime, u":  ", strSource, u":  "}, m_baPrefix);
        m_strPrefixTime = strTime;
        m_strPrefixSource = strSource;
    }
    return writeEncodedLine(strText, m_baPrefix);
}

void LogFileWriter::encode(std::initializer_list<QStringView> parts, QByteArray &baOut)
{
    qsizetype iUnits = 0;
    for (const QStringView part : parts)
        iUnits += part.size();
    baOut.resize(3 * iUnits);
    char *p = baOut.data();
    for (const QStringView part : parts)
        p = appendEncoded(m_encoder, p, part);
    baOut.resize(p - baOut.constData());
}

bool LogFileWriter::writePlainLine(QStringView strLine)
{
    return writeEncodedLine(strLine);
}

bool LogFileWriter::writeEncodedLine(QStringView text, QByteArrayView encodedPrefix)
{
    if (!makeRoom())
        return false;
    const qsizetype iPrefix = encodedPrefix.size();
    char *const pBegin = pendingRoom(iPrefix + 3 * text.size() + 1);
    // A line's start of 16 to 32 bytes in two copies of sixteen, the second
    // over some of the first, without a call.
    if (iPrefix >= 16 && iPrefix <= 32) {
        char szHead[16], szTail[16];
        std::memcpy(szHead, encodedPrefix.data(), 16);
        std::memcpy(szTail, encodedPrefix.data() + iPrefix - 16, 16);
        std::memcpy(pBegin, szHead, 16);
        std::memcpy(pBegin + iPrefix - 16, szTail, 16);
    } else if (iPrefix > 0) {
        std::memcpy(pBegin, encodedPrefix.data(), size_t(iPrefix));
    }
    char *p = appendEncoded(m_encoder, pBegin + iPrefix, text);
    if (!text.endsWith(u'\n'))
        *p++ = '\n';
    m_iPending += p - pBegin;
    return taken(p - pBegin);
}

char *LogFileWriter::pendingRoom(qsizetype iBytes)
{
    // The gathered bytes are handed over from PendingLimit on, so the room
    // grows past it only for a longer message.
    if (m_baPending.size() - m_iPending < iBytes)
        m_baPending.resize(qMax(m_iPending + iBytes, 2 * PendingLimit));
    return m_baPending.data() + m_iPending;
}

bool LogFileWriter::makeRoom()
{
    // A file is kept only while it is open (a failure closes and drops it).
    if (!m_pLogFile)
        return false;
    if (!m_bPipe && m_options.iMaxFileSizeMiB > 0 && m_iSize / ViewerKeys::BytesPerMiB >= m_options.iMaxFileSizeMiB
        && m_iSize > m_options.iMaxFileSizeMiB * ViewerKeys::BytesPerMiB) {
        // Only a new name helps: a fixed name, or a generated one that comes out
        // the same within one second, goes on growing rather than losing lines.
        if (nextFileName() != m_strFileName && !open(false))
            return false;
    }
    return true;
}

bool LogFileWriter::taken(qsizetype iBytes)
{
    m_iSize += iBytes;
    m_lMessageEnds.push_back(m_iPending);
    if (m_iPending >= PendingLimit && !writePending()) {
        fail();
        return false;
    }
    m_pPassFlush->markDirty();
    return true;
}

bool LogFileWriter::writePending()
{
    if (m_iPending == 0)
        return true;
    if (m_bPipe)
        return writePendingToPipe();
    qint64 iWritten = qMax<qint64>(m_pLogFile->write(m_baPending.constData(), m_iPending), 0);
    // A short write leaves no reason behind; the next one gives it, or goes on.
    while (iWritten > 0 && iWritten < m_iPending) {
        const qint64 iMore = m_pLogFile->write(m_baPending.constData() + iWritten, m_iPending - iWritten);
        if (iMore <= 0)
            break;
        iWritten += iMore;
    }
    if (iWritten != m_iPending) {
        takeBackPart(iWritten);
        return false;
    }
    m_iPending = 0;
    m_lMessageEnds.clear();
    // Room grown for a long message goes with it.
    if (m_baPending.size() > 2 * PendingLimit)
        m_baPending = QByteArray();
    return true;
}

bool LogFileWriter::writePendingToPipe()
{
    const int iFd = m_pLogFile->handle();
    qsizetype iFrom = 0;
    // The rest of a message begun goes first.
    if (m_iBegunLeft > 0) {
        const qsizetype iDone = PipeWrite::some(iFd, m_baPending.constData(), m_iBegunLeft);
        if (iDone < 0) {
            m_strWriteError = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        iFrom = iDone;
        m_iBegunLeft -= iDone;
    }
    PipeWrite::Written written;
    written.iWritten = iFrom;
    if (m_iBegunLeft == 0) {
        // The messages after it, whole, as far as there is room.
        std::vector<qsizetype> vEnds;
        vEnds.reserve(m_lMessageEnds.size());
        for (const qsizetype iEnd : m_lMessageEnds) {
            if (iEnd > iFrom)
                vEnds.push_back(iEnd - iFrom);
        }
        written = PipeWrite::pieces(iFd, m_baPending.constData() + iFrom, vEnds);
        if (written.iErrno != 0) {
            // Its reader has gone, or another failure: said, and the file closed.
            m_strWriteError = QString::fromLocal8Bit(std::strerror(written.iErrno));
            return false;
        }
        written.iWritten += iFrom;
        if (written.iBegunEnd >= 0) {
            written.iBegunEnd += iFrom;
            m_iBegunLeft = written.iBegunEnd - written.iWritten;
        }
    }
    if (written.iWritten == m_iPending) {
        m_iPending = 0;
        m_lMessageEnds.clear();
        if (m_iBurstDropped > 0)
            tellDropped(QDateTime::currentMSecsSinceEpoch());
        m_iLastToldMs = 0;
        return true;
    }
    // Kept: the rest of a message begun; dropped: the messages after it.
    const qsizetype iKeptEnd = written.iWritten + m_iBegunLeft;
    dropPending(iKeptEnd, m_iPending);
    std::memmove(m_baPending.data(), m_baPending.constData() + written.iWritten, size_t(m_iBegunLeft));
    m_iPending = m_iBegunLeft;
    m_lMessageEnds.clear();
    if (m_iPending > 0)
        m_lMessageEnds.push_back(m_iPending);
    return true;
}

void LogFileWriter::dropPending(qsizetype iFrom, qsizetype iTo)
{
    const auto itFrom = std::upper_bound(m_lMessageEnds.cbegin(), m_lMessageEnds.cend(), iFrom);
    const auto itTo = std::upper_bound(m_lMessageEnds.cbegin(), m_lMessageEnds.cend(), iTo);
    const qint64 nDropped = qint64(std::distance(itFrom, itTo));
    if (nDropped == 0)
        return;
    const qint64 iNowMs = QDateTime::currentMSecsSinceEpoch();
    if (m_iBurstDropped == 0 && m_iLastToldMs == 0) {
        logInformation(lcViewers(), QStringLiteral("LogFileWriter::write: %1 is full (its reader is behind): the messages "
                                            "it has no room for are dropped and counted")
                                 .arg(m_strFileName));
        m_iLastToldMs = iNowMs;
    }
    m_iBurstDropped += nDropped;
    m_iDropped += nDropped;
    if (iNowMs - m_iLastToldMs >= kTellDropsMs)
        tellDropped(iNowMs);
}

void LogFileWriter::tellDropped(qint64 iNowMs)
{
    logInformation(lcViewers(), QStringLiteral("LogFileWriter::write: %1 did not take %2 messages (%3 in all)")
                             .arg(m_strFileName)
                             .arg(m_iBurstDropped)
                             .arg(m_iDropped));
    m_iBurstDropped = 0;
    m_iLastToldMs = iNowMs;
}

void LogFileWriter::takeBackPart(qint64 iWritten)
{
    // The reason of the failed write, before resizing clears it.
    m_strWriteError = m_pLogFile->errorString();
    const auto itAfter = std::upper_bound(m_lMessageEnds.cbegin(), m_lMessageEnds.cend(), iWritten);
    const qint64 iWhole = itAfter == m_lMessageEnds.cbegin() ? 0 : *std::prev(itAfter);
    if (iWhole == iWritten)
        return;
    if (!m_pLogFile->resize(m_pLogFile->size() - (iWritten - iWhole)))
        qWarning().noquote() << QStringLiteral("LogFileWriter::write: %1 ends with part of a message: %2")
                                    .arg(m_strFileName, m_pLogFile->errorString());
}

bool LogFileWriter::flush()
{
    if (!isOpen())
        return false;
    if (!writePending()) {
        fail();
        return false;
    }
    return true;
}

void LogFileWriter::fail()
{
    const QString strName = m_strFileName;
    const QString strError = m_strWriteError.isEmpty() ? m_pLogFile->errorString() : m_strWriteError;
    m_strWriteError.clear();
    qWarning().noquote() << QStringLiteral("LogFileWriter::write: writing %1 failed: %2").arg(strName, strError);
    // The bytes that could not be written are dropped with the file; they are
    // reported once, here.
    m_pLogFile->close();
    delete m_pLogFile;
    m_pLogFile = nullptr;
    m_iSize = 0;
    m_baPending.clear();
    m_iPending = 0;
    m_lMessageEnds.clear();
    MsgBox::warning(nullptr, ViewerKeys::LogFileWarning,
                    QStringLiteral("Error on writing log file:\n%1\n%2\nThe log file is closed.\n")
                        .arg(strName, strError),
                    QMessageBox::Ok);
}

QByteArray LogFileWriter::recordForm(const QString &strTime, const Message &mMsg)
{
    return MessageRecord::format(strTime, mMsg.m_strSource, MessageRecord::payloadText(mMsg), mMsg.m_strMetadata);
}

QByteArray LogFileWriter::plainForm(const QString &strLine, const QString &strMetadataLine, bool bWithMetadata)
{
    // The text as received; a line that ends with its own line feed gets no second
    // one. Each line is encoded on its own, straight into the bytes written.
    QByteArray baText = strLine.toLocal8Bit();
    if (!strLine.endsWith(u'\n'))
        baText.append('\n');
    if (bWithMetadata) {
        baText.append(strMetadataLine.toLocal8Bit());
        if (!strMetadataLine.endsWith(u'\n'))
            baText.append('\n');
    }
    return baText;
}
