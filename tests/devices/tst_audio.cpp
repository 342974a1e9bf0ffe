#include "devices/audiochunker.h"

#include <QBuffer>
#include <QTest>

namespace {

// Pieces of different sizes, as an audio input hands them over.
const int g_aiPieces[] = {1, 511, 4096, 3, 1000, 7777, 64, 2049};

QByteArray pattern(qsizetype iSize)
{
    QByteArray ba(iSize, Qt::Uninitialized);
    for (qsizetype i = 0; i < iSize; ++i)
        ba[i] = char((i * 7 + i / 251) & 0xFF);
    return ba;
}

} // namespace

class TestAudio : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void chunkSize_data();
    void chunkSize();
    void chunksFromBufferedSource_data();
    void chunksFromBufferedSource();
    void restWaitsForMore();
    void noChunkSizeKeepsNothing();
};

void TestAudio::chunkSize_data()
{
    QTest::addColumn<int>("sampleSize");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("size");

    QTest::newRow("8 bit mono") << 8 << 1 << 1024;
    QTest::newRow("16 bit stereo") << 16 << 2 << 4096;
    QTest::newRow("24 bit stereo") << 24 << 2 << 6144;
    QTest::newRow("32 bit mono") << 32 << 1 << 4096;
    QTest::newRow("missing sample size") << 0 << 2 << 0;
    QTest::newRow("missing channels") << 16 << 0 << 0;
    QTest::newRow("negative") << -16 << 2 << 0;
    QTest::newRow("too large for one chunk") << 1 << 1 << 128;
    QTest::newRow("overflow") << 0x7FFFFFFF << 2 << 0;
}

void TestAudio::chunkSize()
{
    QFETCH(int, sampleSize);
    QFETCH(int, channels);
    QTEST(AudioChunker::chunkSize(sampleSize, channels), "size");
}

void TestAudio::chunksFromBufferedSource_data()
{
    QTest::addColumn<int>("sampleSize");
    QTest::addColumn<int>("channels");

    for (int iBits : {8, 16, 24, 32}) {
        for (int iChannels : {1, 2}) {
            QTest::addRow("%d bit, %d channel%s", iBits, iChannels, iChannels > 1 ? "s" : "")
                << iBits << iChannels;
        }
    }
}

void TestAudio::chunksFromBufferedSource()
{
    QFETCH(int, sampleSize);
    QFETCH(int, channels);

    const int iChunk = AudioChunker::chunkSize(sampleSize, channels);
    QCOMPARE(iChunk, sampleSize * channels * 128);
    AudioChunker chunker;
    chunker.setChunkSize(iChunk);

    // Three and a half chunks pushed into a buffer in uneven pieces.
    const QByteArray baSamples = pattern(iChunk * 3 + iChunk / 2);
    QBuffer source;
    QVERIFY(source.open(QIODevice::ReadOnly));
    QList<QByteArray> lChunks;
    qsizetype iOffset = 0;
    for (int i = 0; iOffset < baSamples.size(); ++i) {
        const int iPiece = g_aiPieces[i % std::size(g_aiPieces)];
        source.buffer().append(baSamples.mid(iOffset, iPiece));
        iOffset += iPiece;
        const QList<QByteArray> lNew = chunker.readFrom(&source);
        for (const QByteArray &baChunk : lNew)
            QCOMPARE(baChunk.size(), iChunk);
        lChunks += lNew;
        QVERIFY(chunker.pending() < iChunk);
    }

    QCOMPARE(lChunks.size(), 3);
    QCOMPARE(chunker.pending(), qsizetype(iChunk / 2));
    QCOMPARE(lChunks.at(0) + lChunks.at(1) + lChunks.at(2), baSamples.left(iChunk * 3));
}

void TestAudio::restWaitsForMore()
{
    // 2 channels of 16 bit: 10000 bytes give two chunks and leave 1808.
    AudioChunker chunker;
    chunker.setChunkSize(AudioChunker::chunkSize(16, 2));
    const QByteArray baSamples = pattern(10000);
    const QList<QByteArray> lChunks = chunker.take(baSamples);
    QCOMPARE(lChunks.size(), 2);
    QCOMPARE(chunker.pending(), qsizetype(1808));

    const QList<QByteArray> lNext = chunker.take(pattern(4096 - 1808));
    QCOMPARE(lNext.size(), 1);
    QCOMPARE(lNext.at(0).left(1808), baSamples.mid(8192));
    QCOMPARE(chunker.pending(), qsizetype(0));
}

void TestAudio::noChunkSizeKeepsNothing()
{
    AudioChunker chunker;
    QVERIFY(chunker.take(pattern(5000)).isEmpty());
    QCOMPARE(chunker.pending(), qsizetype(0));
    QVERIFY(chunker.readFrom(nullptr).isEmpty());
    QBuffer closed;
    chunker.setChunkSize(1024);
    QVERIFY(chunker.readFrom(&closed).isEmpty());
}

QTEST_GUILESS_MAIN(TestAudio)
#include "tst_audio.moc"
