#pragma once

#include <QByteArray>
#include <QString>

// Firmware flashing of the I/O board: the Intel HEX loader, the USB string
// descriptors of the image (firmware version, serial number), and the flash
// telegrams of the Control block (function 04), one 32-byte piece at a time,
// each answered by the board. Plain class of the board item; the item owns
// the retry timer and calls retry() on its timeout. GUI thread only.
class ZemaFlash
{
public:
    // Time the board has to answer a flash telegram.
    static constexpr int s_iRetryMs = 2000;
    // Sends of one piece after the first before the run fails.
    static constexpr int s_iMaxRetries = 5;
    // Bytes the block and index fields of a telegram reach, counted from the
    // image's lowest address.
    static constexpr qint64 s_iImageLimit = qint64(0x10000) * 256;
    static constexpr int s_iPieceBytes = 32;
    static constexpr int s_iPiecesPerBlock = 8;

    static const QByteArray s_baManufacturer;
    static const QByteArray s_baProduct;
    static const QString s_strClosing;

    // Reads an Intel HEX file; on success the image it holds is replaced by
    // the file's. On failure the held image stays and *pError says why, with
    // the line number where a line is at fault; *pbRead (when given) tells
    // whether the file itself could be read.
    bool load(const QString &strFile, QString *pError, bool *pbRead = nullptr);
    // Parses HEX text; the image spans the lowest to the highest address
    // written, gaps filled with FF. Its first byte, the lowest address, is
    // sent as piece 0 of block 0, wherever the image was linked.
    bool loadText(const QByteArray &baText, QString *pError);

    // Puts the serial-number descriptor into the image and gives the first
    // telegram; empty when there is no image or a run is going on. The
    // descriptor fills the slot of the version descriptor, padded with zero
    // bytes; a serial whose descriptor does not fit is refused (empty, the
    // reason in *pError) and the image stays as loaded.
    QString start(const QString &strReplacement, QString *pError = nullptr);
    // A function-04 telegram from the board (text from the FBlock id).
    // AnswerFailed: the piece was answered wrong too often; the run is off,
    // the image kept for another run.
    enum Answer { AnswerIgnored, AnswerWrong, AnswerNext, AnswerFinished, AnswerFailed };
    Answer answer(const QString &strTelegram);
    // The telegram to send after answer(): the next piece, the same again or
    // the closing telegram.
    QString telegramToSend() const { return m_strLastTelegram; }
    // The retry timer ran out: the current piece again, or empty when the
    // piece was sent too often; then the run has failed and is off, the
    // image kept for another run.
    QString retry();
    // Ends a run and drops the image.
    void stop();

    bool isFlashing() const { return m_bFlashing; }
    bool hasImage() const { return !m_baImage.isEmpty(); }
    QByteArray image() const { return m_baImage; }
    // Address of the image's first byte in the file.
    qint64 baseAddress() const { return m_iBaseAddress; }
    // "a.b.c.d" read from the descriptors; empty when they were not found.
    QString version() const { return m_strVersion; }
    // Percent of the image acknowledged so far, 0 to 100.
    int progress() const;

    // A serial number as its string descriptor, upper-case hex.
    static QString serialDescriptor(const QString &strSerial);
    // The board's serial-number report (UTF-16LE as hex) as text.
    static QString decodeSerialNumber(const QString &strHex);

private:
    void findVersion();
    QString pieceTelegram() const;
    int pieceCount() const;

    QByteArray m_baImage;
    qint64 m_iBaseAddress = 0;
    // Piece of the run, counted from the first one of the image.
    int m_iPiece = 0;
    int m_iSends = 0;
    bool m_bFlashing = false;
    QString m_strLastTelegram;
    QString m_strVersion;
    // 0 none found, 1 manufacturer first, 2 product first.
    int m_iOrder = 0;
    QByteArray m_baDescriptorBlock;
};
