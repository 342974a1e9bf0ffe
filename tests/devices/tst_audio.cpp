/*
 * Tests how audio samples are cut into chunks and handed up as messages. The chunker is first
 * driven alone with samples of a known pattern, to check sizes, order and the rest it keeps. Then
 * communication objects are opened from a settings file with a back-end whose input is a buffer: a
 * test feeds samples, they cross into the worker thread, and whole chunks come back as signals.
 * The creator hook must be set before such an object is made, and cleanup() takes it out again.
 */
#include "devices/audiochunker.h"
#include "devices/comdeviceaudio.h"
#include "devices/comdevicefactory.h"
#include "devices/comobject.h"
#include "devices/comthread.h"

#include "common/deadline.h"
#include "common/messagespy.h"
#include "common/tracecapture.h"
#include "workertestutil.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Pieces of different sizes, as an audio input hands them over.
const int g_aiPieces[] = {1, 511, 4096, 3, 1000, 7777, 64, 2049};

// The i / 251 term keeps the bytes from repeating every 256: index 0 gives 0, while index 256
// gives 1792 + 1, which is 1 after the mask. A piece lost or put in the wrong place therefore
// shows up in a comparison.
QByteArray pattern(qsizetype iSize)
{
    QByteArray ba(iSize, Qt::Uninitialized);
    for (qsizetype i = 0; i < iSize; ++i)
        ba[i] = char((i * 7 + i / 251) & 0xFF);
    return ba;
}

// The audio back-end with a buffer in place of the audio input; the test pushes
// samples into it as an input would.
class FedAudio : public ComDeviceAudio
{
public:
    using ComDeviceAudio::ComDeviceAudio;

    // Any thread: the samples arrive in the worker thread.
    void feed(const QByteArray &baSamples)
    {
        // The lambda holds its own copy of the samples, so the caller's array may go away at once.
        // Calls queued from one thread run in their order, which keeps the pieces in sequence.
        QMetaObject::invokeMethod(this, [this, baSamples] {
            // Samples that arrive while no input is open are dropped.
            if (!m_pBuffer)
                return;
            m_pBuffer->buffer().append(baSamples);
            // Appending to the byte array bypasses the buffer's own write path, which would
            // announce the data, so the signal is emitted by hand.
            Q_EMIT m_pBuffer->readyRead();
        }, Qt::QueuedConnection);
    }

    QAudioFormat m_format;

protected:
    // Lets the open go on without a real audio input on the machine, so the checks behind this one
    // can be tested.
    bool hasInput() const override { return true; }
    QIODevice *openInput(const QAudioFormat &format) override
    {
        // Kept for the test, which compares it with the configured sample size, channels and rate.
        m_format = format;
        m_pBuffer = new QBuffer(this);
        m_pBuffer->open(QIODevice::ReadOnly);
        return m_pBuffer;
    }
    void closeInput() override
    {
        delete m_pBuffer;
        // feed() tests this pointer, so it must not be left pointing at the deleted buffer.
        m_pBuffer = nullptr;
    }

private:
    QBuffer *m_pBuffer = nullptr;
};

// Audio groups get the fed back-end until the test's cleanup.
void installFedAudio()
{
    setComDeviceCreator(ComObject::DT_AUDIO, [](ComThread *pThread, const QString &strFile, const QString &strKey) {
        return new FedAudio(pThread, strFile, strKey);
    });
}

} // namespace

// Qt Test runs init() and cleanup() around each test function and each of its data rows, so every
// run gets a fresh directory and starts without a creator hook.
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

    void init();
    void cleanup();
    void chunksBypassFraming_data();
    void chunksBypassFraming();
    void sendsAreDiscarded();
    void reopenCommandRestartsTheInput();
    void openFailures_data();
    void openFailures();

private:
    // A communication object on an "Audio" group in line mode (which chunks bypass).
    std::unique_ptr<ComObject> openAudio(const QVariantMap &extra);
    FedAudio *fed(ComObject &object) const
    {
        // Null when the object runs on another back-end, that is, when installFedAudio() was not
        // called before the object was made.
        return dynamic_cast<FedAudio *>(object.comThread()->comDevice());
    }

    std::unique_ptr<QTemporaryDir> m_pDir;
};

void TestAudio::chunkSize_data()
{
    QTest::addColumn<int>("sampleSize");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("size");

    QTest::newRow("8 bit mono") << 8 << 1 << 1024;
    // The size is bits * channels * 128, which is 1024 samples per channel in bytes: 16 * 2 * 128
    // = 4096.
    QTest::newRow("16 bit stereo") << 16 << 2 << 4096;
    QTest::newRow("24 bit stereo") << 24 << 2 << 6144;
    QTest::newRow("32 bit mono") << 32 << 1 << 4096;
    QTest::newRow("missing sample size") << 0 << 2 << 0;
    QTest::newRow("missing channels") << 16 << 0 << 0;
    QTest::newRow("negative") << -16 << 2 << 0;
    QTest::newRow("too large for one chunk") << 1 << 1 << 128;
    // The product does not fit an int; the answer must be 0, as for missing values, and not a
    // wrapped number.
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
        // The piece sizes repeat in a cycle, and mid() shortens the last piece at the end of the
        // samples. With 8 bit mono the chunk is 1024 and the total 3584: pieces of 1 and 511 give
        // no chunk, then the remaining 3072 bytes give all three in one read.
        const int iPiece = g_aiPieces[i % std::size(g_aiPieces)];
        source.buffer().append(baSamples.mid(iOffset, iPiece));
        iOffset += iPiece;
        const QList<QByteArray> lNew = chunker.readFrom(&source);
        for (const QByteArray &baChunk : lNew)
            QCOMPARE(baChunk.size(), iChunk);
        lChunks += lNew;
        // Whatever makes a whole chunk must be handed out by the same read; only a shorter rest
        // may stay behind.
        QVERIFY(chunker.pending() < iChunk);
    }

    QCOMPARE(lChunks.size(), 3);
    QCOMPARE(chunker.pending(), qsizetype(iChunk / 2));
    // The chunks joined again must equal the input, so nothing is lost, doubled or reordered at
    // the seams.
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

    // 2288 bytes fill the kept 1808 up to exactly one chunk of 4096, so nothing is left over.
    const QList<QByteArray> lNext = chunker.take(pattern(4096 - 1808));
    QCOMPARE(lNext.size(), 1);
    // The kept rest must come first in the new chunk, ahead of the bytes just added.
    QCOMPARE(lNext.at(0).left(1808), baSamples.mid(8192));
    QCOMPARE(chunker.pending(), qsizetype(0));
}

void TestAudio::noChunkSizeKeepsNothing()
{
    AudioChunker chunker;
    // Without a chunk size the samples are dropped and not stored, else they would pile up with
    // nothing to take them out.
    QVERIFY(chunker.take(pattern(5000)).isEmpty());
    QCOMPARE(chunker.pending(), qsizetype(0));
    QVERIFY(chunker.readFrom(nullptr).isEmpty());
    QBuffer closed;
    // With a size set, the empty result below no longer comes from the missing chunk size but from
    // the source, which was never opened.
    chunker.setChunkSize(1024);
    QVERIFY(chunker.readFrom(&closed).isEmpty());
}

void TestAudio::init()
{
    m_pDir = std::make_unique<QTemporaryDir>();
}

void TestAudio::cleanup()
{
    // An empty creator removes the hook, so the next test does not get the fed back-end unless it
    // asks for it.
    setComDeviceCreator(ComObject::DT_AUDIO, nullptr);
    m_pDir.reset();
}

std::unique_ptr<ComObject> TestAudio::openAudio(const QVariantMap &extra)
{
    const QString strFile = m_pDir->filePath(QStringLiteral("project.nvp"));
    QVariantMap group{{"DeviceType", "Audio"},
                      {"DeviceName", "Microphone"},
                      {"OpenMode", "ReadOnly"},
                      {"Title", "Mic"},
                      {"Frequency", 8000},
                      {"LineMode", true},
                      {"LineDelimiterReceive", "\\n"}};
    writeGroup(strFile, QStringLiteral("Audio1"), group);
    // Written second, so a test's values win over the defaults: the failure rows replace
    // DeviceName this way. SampleSize and Channels have no default here and stay unset unless
    // given.
    writeGroup(strFile, QStringLiteral("Audio1"), extra);
    auto pObject = std::make_unique<ComObject>(strFile, QStringLiteral("Audio1"));
    // The object is destroyed on this path, so a caller that wants the reason has to capture the
    // traces before calling.
    if (!pObject->open(QStringLiteral("Audio1")))
        return nullptr;
    pObject->startDevice();
    return pObject;
}

void TestAudio::chunksBypassFraming_data()
{
    QTest::addColumn<int>("sampleSize");
    QTest::addColumn<int>("channels");
    QTest::addColumn<QAudioFormat::SampleFormat>("format");
    QTest::addColumn<bool>("invalidTrace");

    QTest::newRow("8 bit mono") << 8 << 1 << QAudioFormat::UInt8 << false;
    QTest::newRow("16 bit stereo") << 16 << 2 << QAudioFormat::Int16 << false;
    // Qt 6 has no 24 bit sample format, so the input is opened with Int16 and a trace tells of it.
    // The chunk size still follows the configured 24 bits: 24 * 2 * 128 = 6144 bytes.
    QTest::newRow("24 bit stereo is taken as 16 bit") << 24 << 2 << QAudioFormat::Int16 << true;
    QTest::newRow("32 bit mono") << 32 << 1 << QAudioFormat::Int32 << false;
}

void TestAudio::chunksBypassFraming()
{
    QFETCH(int, sampleSize);
    QFETCH(int, channels);
    QFETCH(QAudioFormat::SampleFormat, format);
    QFETCH(bool, invalidTrace);

    installFedAudio();
    // Must exist before openAudio(), because the settings are read, and the trace written, during
    // that call.
    TraceCapture trace;
    auto pAudio = openAudio({{"SampleSize", sampleSize}, {"Channels", channels}});
    QVERIFY(pAudio);
    QCOMPARE(trace.contains(QStringLiteral("ConfigItemAudio::readSettings: !QT5: m_iSampleSize=%1 is invalid!").arg(sampleSize)),
             invalidTrace);
    FedAudio *pFed = fed(*pAudio);
    QVERIFY(pFed);
    // The format is written by the device's openInput(), so the test lets the worker catch up
    // before it reads it.
    syncWith(pFed);
    QCOMPARE(pFed->m_format.sampleFormat(), format);
    QCOMPARE(pFed->m_format.channelCount(), channels);
    QCOMPARE(pFed->m_format.sampleRate(), 8000);

    // Line feeds in the samples do not cut them: each chunk arrives whole.
    QSignalSpy spy(pAudio.get(), &ComObject::signalVMessage);
    const int iChunk = sampleSize * channels * 128;
    // For 8 bit mono this is 2148 bytes. The first 100 make no chunk; the other 2048 complete two
    // chunks of 1024 and leave 100 waiting, so exactly two messages are expected.
    const QByteArray baSamples = QByteArray(iChunk * 2 + 100, '\n');
    pFed->feed(baSamples.left(100));
    pFed->feed(baSamples.mid(100));
    NORVEX_TRY_COMPARE(spy.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const Message msg = spiedMessage(spy, i);
        QVERIFY(msg.m_bComplete);
        QCOMPARE(msg.m_strSource, QStringLiteral("Audio1"));
        QCOMPARE(msg.m_baPayload.size(), iChunk);
        // Samples travel as raw bytes only; the text and metadata parts of the message stay empty.
        QVERIFY(msg.m_strPayload.isEmpty());
        QVERIFY(msg.m_strMetadata.isEmpty());
    }
}

void TestAudio::sendsAreDiscarded()
{
    installFedAudio();
    auto pAudio = openAudio({{"SampleSize", 16}, {"Channels", 1}});
    QVERIFY(pAudio);
    for (int i = 0; i < 50; ++i)
        pAudio->sendMessage(textMessage(QStringLiteral("ignored")));
    syncWith(fed(*pAudio));
    // An audio input has nowhere to write to, so messages sent to it must not stay queued and pile
    // up.
    QCOMPARE(fed(*pAudio)->pendingMessages(), 0);
}

void TestAudio::reopenCommandRestartsTheInput()
{
    installFedAudio();
    auto pAudio = openAudio({{"SampleSize", 8}, {"Channels", 1}});
    QVERIFY(pAudio);
    QSignalSpy spy(pAudio.get(), &ComObject::signalVMessage);
    // Half a chunk before the reopen, a whole one after it: the new input counts.
    fed(*pAudio)->feed(QByteArray(512, '\1'));
    // Sent between the two feeds, so the worker has to close the first buffer and open a second
    // one while half a chunk is pending.
    pAudio->sendCommand(textMessage(QStringLiteral("reopen")));
    fed(*pAudio)->feed(QByteArray(1024, '\2'));
    NORVEX_TRY_COMPARE(spy.size(), 1);
    syncWith(fed(*pAudio));
    // Checked again after the worker has caught up: 512 + 1024 bytes make one chunk of 1024 and
    // leave 512 waiting, so no second message may follow.
    QCOMPARE(spy.size(), 1);
    // The half chunk read before the reopen is kept and leads the message; the new input supplies
    // the other 512 bytes.
    QCOMPARE(spiedMessage(spy, 0).m_baPayload.left(512), QByteArray(512, '\1'));
}

void TestAudio::openFailures_data()
{
    QTest::addColumn<QVariantMap>("settings");
    QTest::addColumn<QString>("trace");

    // True puts the fed back-end in place, whose hasInput() always agrees. The open then gets past
    // the search for the named input and fails on the chunk size instead.
    QTest::addColumn<bool>("bInputThere");

    // This machine's audio inputs, if any, have other names.
    QTest::newRow("no such input")
        << QVariantMap{{"DeviceName", "no such audio input"}, {"SampleSize", 16}, {"Channels", 1}}
        << "ComDeviceAudio::open: no audio input named no such audio input" << false;
    // The missing input is the reason, not the values nobody set.
    QTest::newRow("no such input, nothing set")
        << QVariantMap{{"DeviceName", "no such audio input"}}
        << "ComDeviceAudio::open: no audio input named no such audio input" << false;
    // A setting that is absent is read as 0, which is why the trace shows SampleSize=0.
    QTest::newRow("sample size missing")
        << QVariantMap{{"Channels", 2}}
        << "ComDeviceAudio::open: no chunk size for SampleSize=0 and Channels=2 (SampleSize and Channels must be set "
           "above 0)"
        << true;
    QTest::newRow("channels missing")
        << QVariantMap{{"SampleSize", 16}}
        << "ComDeviceAudio::open: no chunk size for SampleSize=16 and Channels=0 (SampleSize and Channels must be set "
           "above 0)"
        << true;
}

void TestAudio::openFailures()
{
    QFETCH(QVariantMap, settings);
    QFETCH(QString, trace);
    QFETCH(bool, bInputThere);
    if (bInputThere)
        installFedAudio();

    TraceCapture capture;
    QVERIFY(!openAudio(settings));
    QVERIFY(capture.contains(trace));
    QVERIFY(capture.contains(QStringLiteral("ComDeviceAudio::open:")));
    // The failure has to be reported twice, by the back-end with its reason and by the
    // communication object with the group's name.
    QVERIFY(capture.contains(QStringLiteral("ComObject::open: failure on open Audio1")));
}

// Runs on a core application without a GUI, so the tests need no display.
QTEST_GUILESS_MAIN(TestAudio)
#include "tst_audio.moc"
