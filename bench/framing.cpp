// Receive-side framing throughput: line mode over 80-byte lines in 4 KiB chunks and
// byte-stuffed frames, each beside a memchr scan of the same data as reference.
// Each runs at two sizes: the time should roughly double with the input.
#include "core/messagecollector.h"

#include "benchmain.h"



#include <cstring>

namespace {

constexpr qsizetype kChunk = 4096;
constexpr qsizetype kMiB = 1024 * 1024;

QByteArray makeLines(qsizetype nBytes)
{
    QByteArray baLine(79, 'x');
    for (int i = 0; i < 79; ++i)
        baLine[i] = char('a' + i % 26);
    baLine += '\n';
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

QList<Message> chunks(const QByteArray &ba)
{
    QList<Message> l;
    for (qsizetype i = 0; i < ba.size(); i += kChunk)
        l.append(Message(QStringLiteral("dev"), QString(), QDateTime(), ba.mid(i, kChunk), QStringLiteral("rx")));
    return l;
}

void runCollector(benchmark::State &state, MessageCollector &collector, const QByteArray &baData)
{
    const QList<Message> lChunks = chunks(baData);
    qint64 nMessages = 0;
    QObject::connect(&collector, &MessageCollector::signalMessage, [&nMessages](const Message &) { ++nMessages; });
    for (auto _ : state) {
        for (const Message &m : lChunks)
            collector.collect(QStringLiteral("dev"), m, QStringLiteral("pre,"));
        collector.clearBuffer();
    }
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

} // namespace

BENCHMARK(BM_LineMode)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineMemchrReference)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ByteStuffing)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StuffedMemchrReference)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

NORVEX_BENCHMARK_MAIN()
