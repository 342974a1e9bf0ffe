#pragma once

#include <QByteArray>
#include <QList>

class QIODevice;

// Cuts the sample stream of an audio input into chunks of a fixed size: each chunk
// holds sample size (bits) x channels x 128 bytes, 1024 sample frames for whole-byte
// sample sizes. Bytes short of a chunk wait for the next read. Used by its owner's
// thread only (the audio device's worker thread).
class AudioChunker
{
public:
    static constexpr int s_iFramesPerBitChunk = 128;

    // The chunk size of a format; 0 when either value is not positive or the size
    // does not fit an int.
    static int chunkSize(int iSampleSize, int iChannels);

    void setChunkSize(int iChunkSize);
    int chunkSize() const { return m_iChunkSize; }

    // Appends the bytes and returns every whole chunk, oldest first. Without a chunk
    // size nothing is returned and nothing is kept.
    QList<QByteArray> take(const QByteArray &baData);
    // Reads all the device has and returns the whole chunks; a null or closed device
    // gives nothing.
    QList<QByteArray> readFrom(QIODevice *pDevice);

    qsizetype pending() const { return m_baBuffer.size(); }
    void clear() { m_baBuffer.clear(); }

private:
    QByteArray m_baBuffer;
    int m_iChunkSize = 0;
};
