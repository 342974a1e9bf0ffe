/*
 * Collects audio bytes in a buffer and hands them out in whole chunks, keeping the remainder for
 * the next call.
 */
#include "devices/audiochunker.h"

#include <QIODevice>

#include <limits>

int AudioChunker::chunkSize(int iSampleSize, int iChannels)
{
    if (iSampleSize <= 0 || iChannels <= 0)
        return 0;
    // Widened before multiplying, so the product cannot overflow int unnoticed. 16 bits x 2
    // channels x 128 gives 4096 bytes.
    const qint64 iSize = qint64(iSampleSize) * iChannels * s_iFramesPerBitChunk;
    return iSize > std::numeric_limits<int>::max() ? 0 : int(iSize);
}

void AudioChunker::setChunkSize(int iChunkSize)
{
    m_iChunkSize = qMax(0, iChunkSize);
}

QList<QByteArray> AudioChunker::take(const QByteArray &baData)
{
    QList<QByteArray> lChunks;
    if (m_iChunkSize <= 0)
        return lChunks;
    m_baBuffer.append(baData);
    // With chunks of 4096, 10000 buffered bytes give 2 chunks and leave 1808.
    const qsizetype iCount = m_baBuffer.size() / m_iChunkSize;
    lChunks.reserve(iCount);
    for (qsizetype i = 0; i < iCount; ++i)
        lChunks.append(m_baBuffer.mid(i * m_iChunkSize, m_iChunkSize));
    // One removal per call keeps the cost linear in the data.
    if (iCount > 0)
        m_baBuffer.remove(0, iCount * m_iChunkSize);
    return lChunks;
}

QList<QByteArray> AudioChunker::readFrom(QIODevice *pDevice)
{
    if (!pDevice || !pDevice->isReadable())
        return {};
    return take(pDevice->readAll());
}
