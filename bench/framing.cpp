// Receive-side framing throughput: line mode over 80-byte lines (ended by a
// line feed, or by a word the framer finds by its expression) and byte-stuffed
// frames, in chunks of what a device reads at once, each beside a memchr scan of
// the same data as reference. The framer hands its messages to a sink, as in a
// device's worker: each made in place at the end of the input's batch, the
// batch handed on after each input, the batch before it freed one message per
// new one, a text no one else holds serving the next line. Each runs at two
// sizes: the time should roughly double with the input.
// Also the cost of copying one received line's Message (where a message is
// copied: a stage that changes it, a second listener), beside a record of the
// same fields on a QObject base, which allocates per copy.
#include "core/messagecollector.h"
#include "devices/comdevice.h"

#include "benchmain.h"

#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr qsizetype kChunk = ComDevice::kReadChunk;
constexpr qsizetype kMiB = 1024 * 1024;

QByteArray makeLines(qsizetype nBytes, const QByteArray &baEnd = QByteArray("\n"))
{
    QByteArray baLine(79, 'x');
    for (int i = 0; i < 79; ++i)
        baLine[i] = char('a' + i % 26);
    baLine += baEnd;
    QByteArray ba;
    ba.reserve(nBytes);
    while (ba.size() < nBytes)
        ba += baLine;
    return ba;
}

// Frames as they travel on the wire: FD, stuffed payload, FE.
QByteArray makeStuffedFrames(qsizetype nBytes)
{
    MessageCollector sender;
    sender.setFraming(true, true, false, true, QStringLiteral("FC"), QStringLiteral("FDFE"));
    QByteArray ba;
    ba.reserve(nBytes);
    quint8 uSeed = 0;
    while (ba.size() < nBytes) {
        QByteArray baPayload(30, Qt::Uninitialized);
        for (char &c : baPayload)
            c = char(uSeed += 37);
        Message m(QString(), QString(), QDateTime(), baPayload, QString());
        sender.frameSend(m);
        ba += m.m_baPayload;
    }
    return ba;
}

QList<Message> chunks(const QByteArray &ba, qsizetype iChunk = kChunk)
{
    QList<Message> l;
    for (qsizetype i = 0; i < ba.size(); i += iChunk)
        l.append(Message(QStringLiteral("dev"), QString(), QDateTime(), ba.mid(i, iChunk), QStringLiteral("rx")));
    return l;
}

// Takes the framed messages as a device's worker does (see the top).
class BatchSink final : public MessageCollector::Sink
{
public:
    Message &place() override
    {
        freeOneHandedOn();
        return m_vBatch.emplace_back();
    }
    void placed(Message &) override { ++m_nMessages; }
    QString spareText() override { return std::exchange(m_strSpareText, QString()); }

    // After each input: its batch goes on, the one before is freed, its room
    // serves the next input.
    void handOn()
    {
        while (m_iFreed < m_vHandedOn.size())
            freeOneHandedOn();
        m_vHandedOn.clear();
        m_vHandedOn.swap(m_vBatch);
        m_iFreed = 0;
    }
    qint64 messages() const { return m_nMessages; }

private:
    void freeOneHandedOn()
    {
        if (m_iFreed >= m_vHandedOn.size())
            return;
        Message mGone(std::move(m_vHandedOn[m_iFreed++]));
        if (m_strSpareText.isNull() && mGone.m_strPayload.isDetached())
            m_strSpareText = std::move(mGone.m_strPayload);
    }

    MessageBatch m_vBatch;
    MessageBatch m_vHandedOn;
    size_t m_iFreed = 0;
    QString m_strSpareText;
    qint64 m_nMessages = 0;
};

void runCollector(benchmark::State &state, MessageCollector &collector, const QByteArray &baData,
                  qsizetype iChunk = kChunk)
{
    const QList<Message> lChunks = chunks(baData, iChunk);
    BatchSink sink;
    collector.setSink(&sink);
    for (auto _ : state) {
        for (const Message &m : lChunks) {
            collector.collect(QString(), m, QStringLiteral("pre,"));
            sink.handOn();
        }
        collector.clearBuffer();
    }
    const qint64 nMessages = sink.messages();
    state.SetBytesProcessed(state.iterations() * baData.size());
    state.counters["messages"] = benchmark::Counter(double(nMessages), benchmark::Counter::kIsRate);
}

// Reference: split the same chunks at a byte with memchr, carrying the unterminated rest.
void runMemchr(benchmark::State &state, const QByteArray &baData, char cDelimiter)
{
    const QList<Message> lChunks = chunks(baData);
    qint64 nPieces = 0;
    for (auto _ : state) {
        QByteArray baRest;
        for (const Message &m : lChunks) {
            const char *p = m.m_baPayload.constData();
            const char *pEnd = p + m.m_baPayload.size();
            while (p < pEnd) {
                const char *pHit = static_cast<const char *>(std::memchr(p, cDelimiter, size_t(pEnd - p)));
                if (!pHit) {
                    baRest.append(p, pEnd - p);
                    break;
                }
                QByteArray baPiece = baRest;
                baPiece.append(p, pHit - p);
                benchmark::DoNotOptimize(baPiece);
                baRest.clear();
                ++nPieces;
                p = pHit + 1;
            }
        }
    }
    state.SetBytesProcessed(state.iterations() * baData.size());
    state.counters["messages"] = benchmark::Counter(double(nPieces), benchmark::Counter::kIsRate);
}

void BM_LineMode(benchmark::State &state)
{
    const QByteArray baData = makeLines(state.range(0) * kMiB);
    MessageCollector collector;
    collector.setFraming(false, false, true, false, QStringLiteral("\\n"), QString());
    runCollector(state, collector, baData);
}

void BM_LineMemchrReference(benchmark::State &state)
{
    runMemchr(state, makeLines(state.range(0) * kMiB), '\n');
}

// Lines ended by a word ("END"), an expression the framer matches over the
// text: in a device's reads, and in reads of 7 bytes, where most delimiters
// are cut by a read.
void BM_LineModeWordDelimiter(benchmark::State &state)
{
    const QByteArray baData = makeLines(state.range(0) * kMiB, "END");
    MessageCollector collector;
    collector.setFraming(false, false, true, false, QStringLiteral("END"), QString());
    runCollector(state, collector, baData);
}

void BM_LineModeWordDelimiterSmallReads(benchmark::State &state)
{
    const QByteArray baData = makeLines(state.range(0) * kMiB, "END");
    MessageCollector collector;
    collector.setFraming(false, false, true, false, QStringLiteral("END"), QString());
    runCollector(state, collector, baData, 7);
}

void BM_ByteStuffing(benchmark::State &state)
{
    const QByteArray baData = makeStuffedFrames(state.range(0) * kMiB);
    MessageCollector collector;
    collector.setFraming(true, true, false, true, QStringLiteral("FC"), QStringLiteral("FDFE"));
    runCollector(state, collector, baData);
}

void BM_StuffedMemchrReference(benchmark::State &state)
{
    runMemchr(state, makeStuffedFrames(state.range(0) * kMiB), char(0xFE));
}


Message lineMessage()
{
    Message m(QStringLiteral("tcp-server"), QStringLiteral("Log"), QDateTime::currentDateTime(),
              QString::fromLatin1(makeLines(80).chopped(1)), QStringLiteral("rx"));
    m.m_strSourceProject = QStringLiteral("road");
    return m;
}

void BM_MessageCopy(benchmark::State &state)
{
    const Message original = lineMessage();
    for (auto _ : state) {
        Message copy(original);
        benchmark::DoNotOptimize(copy);
    }
    state.counters["ns/copy"] = benchmark::Counter(double(state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The same fields on a QObject base.
class QObjectRecord : public QObject
{
public:
    explicit QObjectRecord(const Message &m)
        : m_strSource(m.m_strSource), m_strSourceProject(m.m_strSourceProject), m_strTarget(m.m_strTarget)
        , m_tTimestamp(m.m_tTimestamp), m_strPayload(m.m_strPayload), m_baPayload(m.m_baPayload)
        , m_strMetadata(m.m_strMetadata)
    {
    }
    QObjectRecord(const QObjectRecord &o)
        : QObject(nullptr), m_strSource(o.m_strSource), m_strSourceProject(o.m_strSourceProject)
        , m_strTarget(o.m_strTarget), m_tTimestamp(o.m_tTimestamp), m_strPayload(o.m_strPayload)
        , m_baPayload(o.m_baPayload), m_strMetadata(o.m_strMetadata)
    {
    }
    QString m_strSource, m_strSourceProject, m_strTarget, m_strTargetProject;
    QDateTime m_tTimestamp;
    QString m_strPayload;
    QByteArray m_baPayload;
    QString m_strMetadata;
};

void BM_QObjectRecordCopyReference(benchmark::State &state)
{
    const QObjectRecord original(lineMessage());
    for (auto _ : state) {
        QObjectRecord copy(original);
        benchmark::DoNotOptimize(copy);
    }
    state.counters["ns/copy"] = benchmark::Counter(double(state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_MessageCopy);
BENCHMARK(BM_QObjectRecordCopyReference);
BENCHMARK(BM_LineMode)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineMemchrReference)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineModeWordDelimiter)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineModeWordDelimiterSmallReads)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ByteStuffing)->Arg(1)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StuffedMemchrReference)->Arg(1)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond);

NORVEX_BENCHMARK_MAIN()
