// The road of a send through items joined by arrows: which sends pass, which
// are cut, and what goes on after being put off. Nodes stand for items: each
// hands what it sends to its targets by direct call, as items do.

#include "core/deliverypass.h"
#include "core/messagerelay.h"
#include "core/roadbudgets.h"
#include "core/roadstate.h"
#include "core/routingroad.h"
#include "core/runningcode.h"
#include "core/servingwait.h"
#include "core/thread.h"
#include "core/threadstack.h"

#include "common/deadline.h"
#include "common/peakrss.h"
#include "common/sanitized.h"
#include "common/tracecapture.h"

#include <QRegularExpression>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace {

const QString kCut = QStringLiteral("routing of a message of");

Message message(const QString &strPayload)
{
    return Message(QStringLiteral("src"), QString(), QDateTime(), strPayload, QString());
}

MessageBatch batchOf(const QStringList &lPayloads)
{
    MessageBatch vBatch;
    for (const QString &str : lPayloads)
        vBatch.push_back(message(str));
    return vBatch;
}

// A payload's digest, the same in every run (no seeded hash).
quint64 payloadDigest(const QString &str)
{
    quint64 u = 0xcbf29ce484222325ull;
    for (const QChar c : str)
        u = (u ^ c.unicode()) * 0x100000001b3ull;
    // Mixed again, so that a sum of digests tells which payloads were summed.
    u ^= u >> 33;
    u *= 0xff51afd7ed558ccdull;
    u ^= u >> 33;
    return u;
}

struct Node
{
    QString strTitle;
    RoadStop stop;
    std::vector<Node *> vTargets;
    // What the node sends for what it is handed; none: it passes that on.
    std::function<MessageBatch(const MessageBatch &)> fnWork;
    bool bSink = false;
    // Handles what it is handed in a script entry, sending from there.
    bool bScript = false;
    QStringList lReceived;
    // Keeps only the count and the longest payload of what it is handed.
    bool bCountOnly = false;
    qint64 iReceived = 0;
    qint64 iReceivedChars = 0;
    qsizetype nLongest = 0;
    // Digests of every payload handed to a sink, kept also where only the
    // count is: one of the messages whatever their order (a lost one and a
    // duplicated one do not cancel out), and one of their order.
    quint64 uSetDigest = 0;
    quint64 uOrderDigest = 0;
    // A script's inbox: what it is handed waits there, and is handled from
    // the event loop one message at a time (Graph::script). The receiver
    // goes first, so that no delivery of the inbox runs after it.
    std::unique_ptr<MessageRelay> pInbox;
    std::unique_ptr<QObject> pInboxReceiver;

    void send(const MessageBatch &vMessages)
    {
        const RoutingGuard guard(stop, RoadStop::Messages, "Node::send", strTitle, vMessages.data(),
                                 qsizetype(vMessages.size()));
        if (!guard.passes())
            return;
        sendAlongArrows(vMessages);
    }

    void sendAlongArrows(const MessageBatch &vMessages)
    {
        // Several targets take each message in turn, as items hand them on;
        // once the road is put off, the rest of the turns go on as one.
        if (vTargets.size() > 1 && vMessages.size() > 1) {
            sendTurns(std::make_shared<const MessageBatch>(vMessages), 0);
            return;
        }
        RoutingGuard::handsOn(qsizetype(vMessages.size()), qint64(vTargets.size()));
        for (Node *pTarget : vTargets)
            pTarget->take(vMessages);
    }

    void sendTurns(const std::shared_ptr<const MessageBatch> &pBatch, size_t iFrom)
    {
        const MessageBatch &vMessages = *pBatch;
        RoutingGuard::handsOn(1, qint64(vTargets.size() * (vMessages.size() - iFrom)));
        for (size_t i = iFrom; i < vMessages.size(); ++i) {
            if (i != iFrom && RoutingGuard::deferring()) {
                std::vector<RoadStop *> vStops;
                for (Node *pTarget : vTargets)
                    vStops.push_back(&pTarget->stop);
                RoutingGuard::putOffTurns(vStops.data(), qsizetype(vStops.size()),
                                          [this, pBatch, i] { sendTurns(pBatch, i); });
                return;
            }
            for (Node *pTarget : vTargets)
                pTarget->take(MessageBatch{vMessages[i]});
        }
    }

    // As an item takes what a source hands it along an arrow.
    void take(const MessageBatch &vMessages)
    {
        RoutingGuard::deliver(
            stop, [&] { receive(vMessages); }, [&] { return [this, vMessages] { receive(vMessages); }; });
    }

    void receive(const MessageBatch &vMessages)
    {
        if (pInbox) {
            pInbox->postCarried(0, vMessages, nullptr);
            return;
        }
        count(vMessages);
        if (bSink)
            return;
        if (bScript) {
            const RunningCode::ScriptEntry entry(nullptr);
            handle(vMessages);
            return;
        }
        handle(vMessages);
    }

    void count(const MessageBatch &vMessages)
    {
        for (const Message &msg : vMessages) {
            ++iReceived;
            iReceivedChars += msg.m_strPayload.size();
            nLongest = std::max(nLongest, msg.m_strPayload.size());
            if (bSink) {
                const quint64 uHash = payloadDigest(msg.m_strPayload);
                uSetDigest += uHash;
                uOrderDigest = (uOrderDigest ^ uHash) * 0x100000001b3ull;
            }
            if (!bCountOnly)
                lReceived.append(msg.m_strPayload);
        }
    }

    void handle(const MessageBatch &vMessages)
    {
        if (!fnWork) {
            send(vMessages);
            return;
        }
        const MessageBatch vOut = fnWork(vMessages);
        if (!vOut.empty())
            send(vOut);
    }
};

class Graph
{
public:
    Node *add(const QString &strTitle)
    {
        m_vNodes.push_back(std::make_unique<Node>());
        m_vNodes.back()->strTitle = strTitle;
        return m_vNodes.back().get();
    }
    static void join(Node *pFrom, Node *pTo) { pFrom->vTargets.push_back(pTo); }

    // A node whose script handles what it is handed from its inbox, as a test
    // item, translator or simulation does: its sends begin roads of their own.
    Node *script(const QString &strTitle)
    {
        Node *pNode = add(strTitle);
        Node &node = *pNode;
        node.bScript = true;
        node.pInboxReceiver = std::make_unique<QObject>();
        node.pInbox = std::make_unique<MessageRelay>(
            node.pInboxReceiver.get(), MessageRelay::DeliverBatch([pNode](int, const MessageBatch &vMessages) {
                pNode->count(vMessages);
                const RunningCode::ScriptEntry entry(nullptr);
                pNode->handle(vMessages);
            }));
        node.pInbox->setInbox(strTitle);
        m_vScripts.push_back(pNode);
        return pNode;
    }

    // Whether nothing waits in a script's inbox nor on a road put off.
    bool idle() const
    {
        return Roads::putOffRoads() == 0
            && std::all_of(m_vScripts.cbegin(), m_vScripts.cend(),
                           [](const Node *pNode) { return pNode->pInbox->queuedEntries() == 0; });
    }

    // A node keeping what it is handed, sending nothing.
    Node *sink(const QString &strTitle)
    {
        Node *pSink = add(strTitle);
        pSink->bSink = true;
        return pSink;
    }

    // A chain of iCount pass-through nodes F0, F1, ... after pFrom; the last
    // of them (pFrom when none).
    Node *chain(Node *pFrom, int iCount)
    {
        Node *pLast = pFrom;
        for (int i = 0; i < iCount; ++i) {
            Node *pItem = add(QStringLiteral("F%1").arg(i));
            join(pLast, pItem);
            pLast = pItem;
        }
        return pLast;
    }

    using Work = std::function<MessageBatch(const MessageBatch &)>;

    // Two editors joined both ways, keeping only counts.
    std::pair<Node *, Node *> ring(const QString &strA, const Work &fnA, const QString &strB, const Work &fnB)
    {
        Node *pA = add(strA);
        Node *pB = add(strB);
        pA->fnWork = fnA;
        pB->fnWork = fnB;
        pA->bCountOnly = pB->bCountOnly = true;
        join(pA, pB);
        join(pB, pA);
        return {pA, pB};
    }

    // Layers of iWidth pass-through nodes, each joined to every node of the
    // next; the first layer fed by a source (through a chain of iFront
    // pass-through nodes), the last into one sink.
    Node *layered(int iLayers, int iWidth, Node **ppSink, int iFront = 0)
    {
        Node *pSource = add(QStringLiteral("Source"));
        std::vector<Node *> vLast{pSource};
        for (int i = 0; i < iFront; ++i) {
            Node *pFront = add(QStringLiteral("Front%1").arg(i));
            join(vLast.front(), pFront);
            vLast = {pFront};
        }
        for (int iLayer = 0; iLayer < iLayers; ++iLayer) {
            std::vector<Node *> vLayer;
            for (int i = 0; i < iWidth; ++i)
                vLayer.push_back(add(QStringLiteral("F%1.%2").arg(iLayer).arg(i)));
            for (Node *pFrom : vLast) {
                for (Node *pTo : vLayer)
                    join(pFrom, pTo);
            }
            vLast = vLayer;
        }
        *ppSink = sink(QStringLiteral("Log"));
        for (Node *pFrom : vLast)
            join(pFrom, *ppSink);
        return pSource;
    }

    ~Graph()
    {
        // No inbox delivers to a node that has gone.
        for (Node *pNode : m_vScripts)
            pNode->pInboxReceiver.reset();
    }

    std::vector<Node *> nodes() const
    {
        std::vector<Node *> vNodes;
        for (const std::unique_ptr<Node> &pNode : m_vNodes)
            vNodes.push_back(pNode.get());
        return vNodes;
    }

private:
    std::vector<std::unique_ptr<Node>> m_vNodes;
    std::vector<Node *> m_vScripts;
};

// An editor: the first "x" of each payload goes.
MessageBatch stripX(const MessageBatch &vMessages)
{
    MessageBatch vOut = vMessages;
    for (Message &msg : vOut)
        msg.m_strPayload.remove(0, msg.m_strPayload.startsWith(QLatin1Char('x')) ? 1 : 0);
    return vOut;
}

// A filter: what begins with "x" passes.
MessageBatch startsWithX(const MessageBatch &vMessages)
{
    MessageBatch vOut;
    for (const Message &msg : vMessages) {
        if (msg.m_strPayload.startsWith(QLatin1Char('x')))
            vOut.push_back(msg);
    }
    return vOut;
}

// An editor that puts strPrefix before each payload.
std::function<MessageBatch(const MessageBatch &)> prefixing(const QString &strPrefix)
{
    return [strPrefix](const MessageBatch &vMessages) {
        MessageBatch vOut = vMessages;
        for (Message &msg : vOut)
            msg.m_strPayload.prepend(strPrefix);
        return vOut;
    };
}

// Editors strA and strB joined both ways, each putting its prefix before
// what it is handed: the first of them.
Node *prefixRing(Graph &graph, const QString &strA, const QString &strB, const QString &strPrefixA,
                 const QString &strPrefixB)
{
    return graph.ring(strA, prefixing(strPrefixA), strB, prefixing(strPrefixB)).first;
}

// An item whose work on each message takes iMs (of the wall clock).
std::function<MessageBatch(const MessageBatch &)> taking(int iMs)
{
    return [iMs](const MessageBatch &vMessages) {
        for (size_t i = 0; i < vMessages.size(); ++i) {
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < iMs) {
            }
        }
        return vMessages;
    };
}

// An editor that puts "0" before each payload shorter than iLength.
std::function<MessageBatch(const MessageBatch &)> padding(int iLength)
{
    return [iLength](const MessageBatch &vMessages) {
        MessageBatch vOut = vMessages;
        for (Message &msg : vOut) {
            if (msg.m_strPayload.size() < iLength)
                msg.m_strPayload.prepend(QLatin1Char('0'));
        }
        return vOut;
    };
}

// A filter passing the payloads of nMin to nMax characters.
std::function<MessageBatch(const MessageBatch &)> passingLengths(qsizetype nMin, qsizetype nMax)
{
    return [nMin, nMax](const MessageBatch &vMessages) {
        MessageBatch vOut;
        for (const Message &msg : vMessages) {
            if (msg.m_strPayload.size() >= nMin && msg.m_strPayload.size() <= nMax)
                vOut.push_back(msg);
        }
        return vOut;
    };
}

// Device -> Slow (taking longer than a road's slice) -> Log: the device, the
// log in *ppLog.
Node *slowRoad(Graph &graph, Node **ppLog)
{
    Node *pDevice = graph.add(QStringLiteral("Device"));
    Node *pSlow = graph.add(QStringLiteral("Slow"));
    Node *pLog = graph.sink(QStringLiteral("Log"));
    pSlow->fnWork = taking(2 * RoutingGuard::kSliceMs);
    Graph::join(pDevice, pSlow);
    Graph::join(pSlow, pLog);
    *ppLog = pLog;
    return pDevice;
}

// Device -> E -> [F -> E, G -> Log], E's way out (G) listed first or last.
// E, F and G keep only counts; their work is the test's.
struct LoopWithExit
{
    Node *pDevice;
    Node *pE;
    Node *pF;
    Node *pG;
    Node *pLog;
};

LoopWithExit loopWithExit(Graph &graph, bool bExitFirst)
{
    LoopWithExit loop;
    loop.pDevice = graph.add(QStringLiteral("Device"));
    loop.pE = graph.add(QStringLiteral("E"));
    loop.pF = graph.add(QStringLiteral("F"));
    loop.pG = graph.add(QStringLiteral("G"));
    loop.pLog = graph.sink(QStringLiteral("Log"));
    loop.pE->bCountOnly = loop.pF->bCountOnly = loop.pG->bCountOnly = true;
    Graph::join(loop.pDevice, loop.pE);
    if (bExitFirst)
        Graph::join(loop.pE, loop.pG);
    Graph::join(loop.pE, loop.pF);
    if (!bExitFirst)
        Graph::join(loop.pE, loop.pG);
    Graph::join(loop.pF, loop.pE);
    Graph::join(loop.pG, loop.pLog);
    return loop;
}

// Whether what the roads put off has gone on (from the event loop), within the deadline.
bool settle(int iMs = testDeadlineMs())
{
    return QTest::qWaitFor([] { return Roads::putOffRoads() == 0; }, iMs);
}

// Serves the thread's events until fnDone() holds, within iMs: an inbox's
// deliveries follow one another without a pause between them.
template <typename Done>
bool serveUntil(Done &&fnDone, int iMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!fnDone()) {
        if (clock.elapsed() > iMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return true;
}

} // namespace

class TestRoutingRoad : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sameMessagesGoingRoundAreCutOnce_data();
    void sameMessagesGoingRoundAreCutOnce();
    void changedMessagesGoRoundUntilAFilterStopsThem_data();
    void changedMessagesGoRoundUntilAFilterStopsThem();
    void loopsThatChangeForEverEnd();
    void whatAnItemMakesBringsItsOwnPasses_data();
    void whatAnItemMakesBringsItsOwnPasses();
    void copiesOfAGraphEndAtTheBound_data();
    void copiesOfAGraphEndAtTheBound();
    void growingLoopsAreCutSoonWhateverTheBurst_data();
    void growingLoopsAreCutSoonWhateverTheBurst();
    void aCutFallsOnTheBranchThatRunsAway_data();
    void aCutFallsOnTheBranchThatRunsAway();
    void longChainsPassWhole_data();
    void longChainsPassWhole();
    void scriptsAnswerWithoutACycle();
    void deepRoadsGoOnInOrder();
    void roadsThatMeetAgainKeepTheOrderOfDirectCalls_data();
    void roadsThatMeetAgainKeepTheOrderOfDirectCalls();
    void aWaitStartsARoadOfItsOwn();
    void messagesCompareFieldByField();
    void aLongRoadGoesOnInSlices_data();
    void aLongRoadGoesOnInSlices();
    void putOffRoadsTakeTheirSlicesInTurn();
    void anItemWithDeliveriesPutOffTakesNewOnesBehind();
    void aSourceWaitsForItsRoad();
    void sendsOfOneItemJoinItsRoadPutOff();
    void aRoadGoesOnWhereTheStackHasRoom();
    void finiteLoopsPassWholeWhateverTheBurst_data();
    void finiteLoopsPassWholeWhateverTheBurst();
    void conversationsPassWhole_data();
    void conversationsPassWhole();
    void aLoopHoldsAboutOneMessage_data();
    void conversationsOfOneWriteCountTheirOwnRounds_data();
    void conversationsOfOneWriteCountTheirOwnRounds();
    void aLoopThroughAnInboxIsCutAsOneRoad_data();
    void aLoopThroughAnInboxIsCutAsOneRoad();
    void eachCutOfWhatOneRoadHandedOnIsTold();
    void aLoopHoldsAboutOneMessage();
    void aLoopThatKeepsTooMuchAliveIsCut();
    void whatABranchMayDoDoesNotDependOnItsSiblings_data();
    void whatABranchMayDoDoesNotDependOnItsSiblings();
    void aRingCutAgainAndAgainIsToldOnce();
    void aLoopThatRanAwayHasALearnedBudget();
    void aLoopThatRanAwayLetsLinesThatEndThrough_data();
    void aLoopThatRanAwayLetsLinesThatEndThrough();
    void aRunawayThroughAnInboxLeavesExchangesWhole_data();
    void aRunawayThroughAnInboxLeavesExchangesWhole();
    void aRingThatRanAwayCutsNoOtherLoop();
    void aSendAfterAWaitCarriesNoBudget();
    void aBatchCarriesWhatACallAMessageGives_data();
    void aBatchCarriesWhatACallAMessageGives();
    void runsFoldOnlyWhereTheirRoadsRun();
    void anItemThatGoesIsForgottenByItsRoad_data();
    void anItemThatGoesIsForgottenByItsRoad();
    void aDeliveryForAnItemThatWentIsNotMade();
    void aSenderThatGoesMidLoopLeavesNothingOfItOnItsRoad_data();
    void aSenderThatGoesMidLoopLeavesNothingOfItOnItsRoad();
    void generatedGraphsHold_data();
    void generatedGraphsHold();
    void slicedRoadsKeepTheOrderOfDirectCalls_data();
    void slicedRoadsKeepTheOrderOfDirectCalls();
    // Last: the program's end, once asked for, stays asked for.
    void anEndSignalDropsWhatIsPutOff();
};

void TestRoutingRoad::sameMessagesGoingRoundAreCutOnce_data()
{
    QTest::addColumn<int>("ring");
    QTest::addColumn<bool>("everyToEvery");
    QTest::newRow("two items joined both ways") << 2 << false;
    QTest::newRow("a ring of five") << 5 << false;
    QTest::newRow("four items each sending to every other") << 4 << true;
}

void TestRoutingRoad::sameMessagesGoingRoundAreCutOnce()
{
    QFETCH(int, ring);
    QFETCH(bool, everyToEvery);
    Graph graph;
    std::vector<Node *> vNodes;
    for (int i = 0; i < ring; ++i)
        vNodes.push_back(graph.add(QString(QChar('A' + i))));
    for (int i = 0; i < ring; ++i) {
        if (!everyToEvery) {
            Graph::join(vNodes[size_t(i)], vNodes[size_t((i + 1) % ring)]);
            continue;
        }
        for (int j = 0; j < ring; ++j) {
            if (j != i)
                Graph::join(vNodes[size_t(i)], vNodes[size_t(j)]);
        }
    }
    Node *pLog = graph.sink(QStringLiteral("Log"));
    Graph::join(vNodes.back(), pLog);

    TraceCapture capture;
    vNodes.front()->send(batchOf({QStringLiteral("m")}));
    QVERIFY(settle());
    const QStringList lCuts = capture.linesContaining(kCut);
    QCOMPARE(lCuts.size(), 1);
    QVERIFY2(lCuts.first().contains(QLatin1String("came back unchanged")), qPrintable(lCuts.first()));
    QVERIFY(lCuts.first().contains(QLatin1String("Node::send: routing of a message of A:")));
    QVERIFY(!pLog->lReceived.isEmpty());
    if (!everyToEvery) {
        // Each item passes the message once, the log gets it once.
        for (Node *pNode : vNodes)
            QCOMPARE(pNode->lReceived, QStringList{QStringLiteral("m")});
        QCOMPARE(pLog->lReceived, QStringList{QStringLiteral("m")});
    }

    // The next message takes its road afresh.
    capture.clear();
    vNodes.front()->vTargets.clear();
    vNodes.front()->send(batchOf({QStringLiteral("again")}));
    QVERIFY(settle());
    QCOMPARE(capture.linesContaining(kCut), QStringList());
}

void TestRoutingRoad::changedMessagesGoRoundUntilAFilterStopsThem_data()
{
    QTest::addColumn<int>("xs");
    // Whether the editor's arrow into the loop is listed before its arrow to the log.
    QTest::addColumn<bool>("loopFirst");
    QTest::newRow("three rounds") << 3 << false;
    // Deeper than one road's stack: the rounds go on after being put off.
    QTest::newRow("five thousand rounds") << 5000 << false;
    // Some 3.2 GB handed on in a row: a loop that ends is not cut for its length.
    QTest::newRow("forty thousand rounds") << 40000 << false;
    // The next round waits for the editor's send before it to reach the
    // log: the log gets the rounds in the order the editor sent them.
    QTest::newRow("three rounds, the loop listed first") << 3 << true;
    QTest::newRow("five thousand rounds, the loop listed first") << 5000 << true;
}

void TestRoutingRoad::changedMessagesGoRoundUntilAFilterStopsThem()
{
    // Source -> editor E (strips one "x") -> G (passes all) -> log, and E ->
    // filter F (passes what begins with "x") -> E.
    QFETCH(int, xs);
    QFETCH(bool, loopFirst);
    Graph graph;
    const auto [pSource, pEditor, pFilter, pG, pLog] = loopWithExit(graph, !loopFirst);
    pEditor->fnWork = stripX;
    pFilter->fnWork = startsWithX;

    TraceCapture capture;
    pSource->send(batchOf({QString(xs, QLatin1Char('x')) + QStringLiteral("hello")}));
    // The longest copies gigabytes: some seconds of one idle core, many
    // more on a starved one.
    QVERIFY(settle(xs > 10000 ? 4 * testDeadlineMs() : testDeadlineMs()));
    QCOMPARE(capture.linesContaining(kCut), QStringList());
    QCOMPARE(pLog->lReceived.size(), xs);
    for (int i = 0; i < xs; ++i) {
        if (pLog->lReceived.at(i) != QString(xs - 1 - i, QLatin1Char('x')) + QStringLiteral("hello"))
            QFAIL(qPrintable(QStringLiteral("round %1 is %2 characters").arg(i).arg(pLog->lReceived.at(i).size())));
    }
}

void TestRoutingRoad::loopsThatChangeForEverEnd()
{
    // An editor that counts up, a filter that passes everything back: the
    // message never comes back the same, and the budget of its branch ends it.
    Graph graph;
    Node *pEditor = graph.add(QStringLiteral("Counter"));
    Node *pFilter = graph.add(QStringLiteral("Filter"));
    Node *pLog = graph.sink(QStringLiteral("Log"));
    pEditor->fnWork = [](const MessageBatch &vMessages) {
        return MessageBatch{message(QString::number(vMessages.front().m_strPayload.toInt() + 1))};
    };
    Graph::join(pEditor, pFilter);
    Graph::join(pFilter, pEditor);
    Graph::join(pFilter, pLog);
    TraceCapture capture;
    pEditor->send(batchOf({QStringLiteral("0")}));
    // A million rounds before the cut: the longest road of these tests.
    QVERIFY(settle(3 * testDeadlineMs()));
    const QStringList lCuts = capture.linesContaining(kCut);
    QCOMPARE(lCuts.size(), 1);
    QVERIFY2(lCuts.first().contains(QLatin1String("(items joined in a loop)")), qPrintable(lCuts.first()));
    QVERIFY2(!lCuts.first().contains(QLatin1String("paths")), qPrintable(lCuts.first()));
    // The filter passes every count from 0 up to the last before the cut:
    // some copies of the first message's work, two sends a round.
    const int iCounts = int(pLog->lReceived.size());
    QVERIFY2(iCounts > RoadBudgets::kCopies / 8 && iCounts <= RoadBudgets::kCopies / 2,
             qPrintable(QString::number(iCounts)));
    QCOMPARE(std::max_element(pLog->lReceived.cbegin(), pLog->lReceived.cend(),
                              [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); })
                 ->toInt(),
             iCounts - 1);
}

void TestRoutingRoad::whatAnItemMakesBringsItsOwnPasses_data()
{
    QTest::addColumn<int>("chunks");
    QTest::addColumn<int>("perChunk");
    QTest::newRow("one chunk, 1,500 messages") << 1 << 1500;
    QTest::newRow("one chunk, 100,000 messages") << 1 << 100000;
    QTest::newRow("three chunks, 5,000 messages each") << 3 << 5000;
}

void TestRoutingRoad::whatAnItemMakesBringsItsOwnPasses()
{
    // Device -> decoder -> two logs (each message in turn) and a filter ->
    // third log: the decoder sends every message of a chunk at once.
    QFETCH(int, chunks);
    QFETCH(int, perChunk);
    Graph graph;
    Node *pDevice = graph.add(QStringLiteral("Device"));
    Node *pDecoder = graph.add(QStringLiteral("Dlt"));
    Node *pFilter = graph.add(QStringLiteral("Filter"));
    std::vector<Node *> vLogs;
    for (int i = 0; i < 3; ++i)
        vLogs.push_back(graph.sink(QStringLiteral("Log%1").arg(i)));
    pDecoder->fnWork = [perChunk](const MessageBatch &vChunks) {
        MessageBatch vOut;
        for (const Message &chunk : vChunks) {
            for (int i = 0; i < perChunk; ++i)
                vOut.push_back(message(chunk.m_strPayload + QLatin1Char(':') + QString::number(i)));
        }
        return vOut;
    };
    Graph::join(pDevice, pDecoder);
    Graph::join(pDecoder, vLogs[0]);
    Graph::join(pDecoder, vLogs[1]);
    Graph::join(pDecoder, pFilter);
    Graph::join(pFilter, vLogs[2]);

    QStringList lChunks;
    for (int i = 0; i < chunks; ++i)
        lChunks.append(QStringLiteral("c%1").arg(i));
    TraceCapture capture;
    pDevice->send(batchOf(lChunks));
    QVERIFY(settle());
    QCOMPARE(capture.linesContaining(kCut), QStringList());
    for (Node *pLog : vLogs) {
        QCOMPARE(pLog->lReceived.size(), chunks * perChunk);
        QCOMPARE(pLog->lReceived.first(), QStringLiteral("c0:0"));
        QCOMPARE(pLog->lReceived.last(), QStringLiteral("c%1:%2").arg(chunks - 1).arg(perChunk - 1));
    }
}

void TestRoutingRoad::copiesOfAGraphEndAtTheBound_data()
{
    QTest::addColumn<int>("layers");
    QTest::addColumn<int>("messages");
    QTest::addColumn<int>("front"); // pass-through items before the layers
    QTest::addColumn<bool>("sliced"); // items take a slice's time now and then
    QTest::addColumn<qint64>("copies");
    QTest::newRow("6 x 4: 4,096 copies") << 6 << 1 << 0 << false << qint64(4096);
    QTest::newRow("6 x 4, three messages at once") << 6 << 3 << 0 << false << qint64(3 * 4096);
    QTest::newRow("8 x 4: 65,536 copies") << 8 << 1 << 0 << false << qint64(65536);
    QTest::newRow("9 x 4: 262,144 copies") << 9 << 1 << 0 << false << qint64(262144);
    QTest::newRow("9 x 4 behind a pass-all item") << 9 << 1 << 1 << false << qint64(262144);
    QTest::newRow("9 x 4 behind three pass-all items") << 9 << 1 << 3 << false << qint64(262144);
    // 4^10 paths take the budget of a message nearly whole; however often the
    // road is put off, each share is what its send had when it handed on.
    QTest::newRow("10 x 4: 1,048,576 copies") << 10 << 1 << 0 << false << qint64(1048576);
    QTest::newRow("10 x 4, put off again and again") << 10 << 1 << 0 << true << qint64(1048576);
    // 4^11 paths: past the bound at the last layer, cut there with one warning.
    QTest::newRow("11 x 4: cut at the bound") << 11 << 1 << 0 << false << qint64(-1);
    QTest::newRow("11 x 4, put off again and again") << 11 << 1 << 0 << true << qint64(-1);
}

void TestRoutingRoad::copiesOfAGraphEndAtTheBound()
{
    QFETCH(int, layers);
    QFETCH(int, messages);
    QFETCH(int, front);
    QFETCH(bool, sliced);
    QFETCH(qint64, copies);
    Graph graph;
    Node *pSink = nullptr;
    Node *pSource = graph.layered(layers, 4, &pSink, front);
    pSink->bCountOnly = true;
    if (sliced) {
        // Every 10,007th call of an item takes a slice's time, 40 times at
        // most: the road is put off at points all over the graph.
        auto piCalls = std::make_shared<qint64>(0);
        for (Node *pNode : graph.nodes()) {
            if (pNode == pSink)
                continue;
            pNode->fnWork = [fnWork = pNode->fnWork, piCalls](const MessageBatch &vMessages) {
                if (++*piCalls % 10007 == 0 && *piCalls / 10007 <= 40) {
                    QElapsedTimer clock;
                    clock.start();
                    while (clock.elapsed() <= RoutingGuard::kSliceMs) { }
                }
                return fnWork ? fnWork(vMessages) : vMessages;
            };
        }
    }
    QStringList lPayloads;
    for (int i = 0; i < messages; ++i)
        lPayloads.append(QString::number(i));
    TraceCapture capture;
    pSource->send(batchOf(lPayloads));
    QVERIFY(settle());
    const QStringList lCuts = capture.linesContaining(kCut);
    if (copies >= 0) {
        QCOMPARE(lCuts, QStringList());
        QCOMPARE(pSink->iReceived, copies);
        return;
    }
    // Each branch is cut at its share, all at the last layer: no loop, too
    // many paths, nothing before.
    QCOMPARE(lCuts.size(), 1);
    const QString strLast = QStringLiteral("F%1.").arg(layers - 1);
    QVERIFY2(lCuts.first().contains(QLatin1String("(too many paths)")), qPrintable(lCuts.first()));
    QVERIFY2(!lCuts.first().contains(QLatin1String("loop")), qPrintable(lCuts.first()));
    QVERIFY2(lCuts.first().count(QStringLiteral(" F")) == 4 && lCuts.first().count(strLast) == 4,
             qPrintable(lCuts.first()));
    QCOMPARE(pSink->iReceived, qint64(0));
}

void TestRoutingRoad::growingLoopsAreCutSoonWhateverTheBurst_data()
{
    // What E1 and E2 put before each payload ("double": the payload twice),
    // and the messages the device sends at once.
    QTest::addColumn<QString>("prefixA");
    QTest::addColumn<QString>("prefixB");
    QTest::addColumn<int>("messages");
    QTest::addColumn<int>("length"); // of each message at the start
    QTest::newRow("four-character prefixes") << "[A] " << "[B] " << 1 << 5;
    QTest::newRow("one-character prefixes") << "A" << "B" << 1 << 5;
    QTest::newRow("ten messages at once") << "[A] " << "[B] " << 10 << 5;
    QTest::newRow("a burst of 1,000 messages at once") << "[A] " << "[B] " << 1000 << 5;
    QTest::newRow("a burst of 10,000 messages at once") << "[A] " << "[B] " << 10000 << 5;
    QTest::newRow("a long message") << "[A] " << "[B] " << 1 << 20000;
    QTest::newRow("editors doubling the payload") << "double" << "double" << 1 << 5;
}

void TestRoutingRoad::growingLoopsAreCutSoonWhateverTheBurst()
{
    // Device -> E1 -> E2 -> E1: the messages never come back the same and
    // grow each round. The road is cut once, naming a loop, its messages
    // still small, after the same bounded work for a burst as for one.
    QFETCH(QString, prefixA);
    QFETCH(QString, prefixB);
    QFETCH(int, messages);
    QFETCH(int, length);
    Graph graph;
    Node *pDevice = graph.add(QStringLiteral("Device"));
    const Graph::Work doubling = [](const MessageBatch &vMessages) {
        MessageBatch vOut = vMessages;
        for (Message &msg : vOut)
            msg.m_strPayload += msg.m_strPayload;
        return vOut;
    };
    const auto [pE1, pE2] =
        graph.ring(QStringLiteral("E1"), prefixA == QLatin1String("double") ? doubling : prefixing(prefixA),
                   QStringLiteral("E2"), prefixB == QLatin1String("double") ? doubling : prefixing(prefixB));
    Graph::join(pDevice, pE1);
    QStringList lPayloads;
    for (int i = 0; i < messages; ++i)
        lPayloads.append(QString(length, QLatin1Char('0' + i % 10)));
    TraceCapture capture;
    pDevice->send(batchOf(lPayloads));
    QVERIFY(settle());
    const QStringList lCuts = capture.linesContaining(kCut);
    QCOMPARE(lCuts.size(), 1);
    QVERIFY2(lCuts.first().contains(QLatin1String("Node::send: routing of a message of Device: 1 send cut at E")),
             qPrintable(lCuts.first()));
    QVERIFY2(lCuts.first().contains(QLatin1String("it grew each time round (items joined in a loop)")),
             qPrintable(lCuts.first()));
    // What a message grew (what it gained, not its size) is bounded: a
    // message its budget of growth, a burst going round as one that of a
    // send in all (and a doubling message at most twice it).
    const qsizetype nLongest = std::max(pE1->nLongest, pE2->nLongest);
    const qint64 iGrownBytes = 2 * (qint64(nLongest) - length);
    const bool bDoubling = prefixA == QLatin1String("double");
    // The rounds a message went before its count began, and the one it was
    // cut in, are not counted: a few prefixes.
    const qint64 iStep = bDoubling ? iGrownBytes / 2 + 2 * length : 32;
    QVERIFY2(iGrownBytes <= RoadBudgets::kGrowthPerMessage + iStep, qPrintable(QString::number(nLongest)));
    QVERIFY2(iGrownBytes * messages <= RoadBudgets::kGrowthWork + iStep * messages || messages == 1,
             qPrintable(QStringLiteral("%1 characters longest").arg(nLongest)));
    QVERIFY(pE1->iReceived >= messages);
}

void TestRoutingRoad::aCutFallsOnTheBranchThatRunsAway_data()
{
    // What runs away, how deep it sits behind pass-all items (each fan-out of
    // its branch with a healthy one), and whether the healthy branch is
    // joined before it.
    QTest::addColumn<bool>("ring"); // else fully joined layers
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("healthyFirst");
    QTest::newRow("two editors joined both ways, each adding a prefix") << true << 0 << false;
    QTest::newRow("ten fully joined layers of four") << false << 0 << false;
    QTest::newRow("a ring behind two items, listed first") << true << 2 << false;
    QTest::newRow("a ring behind two items, listed last") << true << 2 << true;
    QTest::newRow("a ring behind five items") << true << 5 << false;
    QTest::newRow("ten layers behind three items") << false << 3 << false;
}

void TestRoutingRoad::aCutFallsOnTheBranchThatRunsAway()
{
    // Device -> [depth pass-all items ->] what runs away, and beside it, from
    // the last of those items, S -> a log: the log gets the message, only the
    // runaway branch is cut.
    QFETCH(bool, ring);
    QFETCH(int, depth);
    QFETCH(bool, healthyFirst);
    Graph graph;
    Node *pDevice = graph.add(QStringLiteral("Device"));
    Node *pFork = graph.chain(pDevice, depth);
    Node *pS = graph.add(QStringLiteral("S"));
    Node *pLog2 = graph.sink(QStringLiteral("Log2"));
    Graph::join(pS, pLog2);
    if (healthyFirst)
        Graph::join(pFork, pS);
    if (ring) {
        Node *pE1 = prefixRing(graph, QStringLiteral("E1"), QStringLiteral("E2"), QStringLiteral("[A] "),
                               QStringLiteral("[B] "));
        Graph::join(pFork, pE1);
    } else {
        Node *pSink = nullptr;
        Node *pLayers = graph.layered(10, 4, &pSink);
        pSink->bCountOnly = true;
        Graph::join(pFork, pLayers);
    }
    if (!healthyFirst)
        Graph::join(pFork, pS);
    TraceCapture capture;
    pDevice->send(batchOf({QStringLiteral("hello")}));
    QVERIFY(settle());
    QCOMPARE(pLog2->lReceived, QStringList{QStringLiteral("hello")});
    const QStringList lCuts = capture.linesContaining(kCut);
    QCOMPARE(lCuts.size(), 1);
    const QString strCutAt = lCuts.first().section(QLatin1String(" cut at "), 1).section(QLatin1Char(':'), 0, 0);
    QVERIFY2(!strCutAt.split(QLatin1String(", ")).contains(QLatin1String("S")), qPrintable(lCuts.first()));
    QCOMPARE(lCuts.first().contains(QLatin1String("loop")), ring);
}

void TestRoutingRoad::scriptsAnswerWithoutACycle()
{
    // Two scripts play ping-pong through each other, each answer made inside
    // a script entry: every round goes, none is a cycle.
    const int iRounds = 20000;
    Graph graph;
    Node *pPing = graph.add(QStringLiteral("Ping"));
    Node *pPong = graph.add(QStringLiteral("Pong"));
    Graph::join(pPing, pPong);
    Graph::join(pPong, pPing);
    int iAnswered = 0;
    const auto answer = [&](const MessageBatch &vMessages) {
        MessageBatch vOut;
        if (vMessages.front().m_strPayload.toInt() < iRounds) {
            ++iAnswered;
            vOut.push_back(message(QString::number(vMessages.front().m_strPayload.toInt() + 1)));
        }
        return vOut;
    };
    pPing->fnWork = answer;
    pPong->fnWork = answer;
    pPing->bScript = true;
    pPong->bScript = true;
    TraceCapture capture;
    pPing->send(batchOf({QStringLiteral("0")}));
    QVERIFY(settle());
    QCOMPARE(capture.linesContaining(kCut), QStringList());
    QCOMPARE(iAnswered, iRounds);
    QCOMPARE(pPing->lReceived.size() + pPong->lReceived.size(), iRounds + 1);

    // A script that answers for ever is still a road without end: its
    // answers made going round a loop bring no budget, so its branch ends
    // it, or, sending back what it got, its rounds repeating themselves.
    capture.clear();
    pPong->fnWork = [](const MessageBatch &vMessages) { return MessageBatch{message(vMessages.front().m_strPayload)}; };
    pPing->fnWork = nullptr;
    pPing->bScript = false;
    pPing->lReceived.clear();
    pPing->send(batchOf({QStringLiteral("same")}));
    QVERIFY(settle());
    const QStringList lCuts = capture.linesContaining(kCut);
    QVERIFY2(lCuts.size() == 1, qPrintable(lCuts.join(QLatin1Char('\n'))));
    QVERIFY2(lCuts.first().contains(QStringLiteral("it went round and round (items joined in a loop)")),
             qPrintable(lCuts.first()));
    QVERIFY2(pPing->lReceived.size() >= RoadBudgets::kRepeatLoopSends / 2
                 && pPing->lReceived.size() <= RoadBudgets::kCopies,
             qPrintable(QString::number(pPing->lReceived.size())));
}

void TestRoutingRoad::longChainsPassWhole_data()
{
    // A chain of pass-all items, the messages sent and their length.
    QTest::addColumn<int>("chain");
    QTest::addColumn<int>("messages");
    QTest::addColumn<int>("length");
    QTest::newRow("a 1 MB line through 1,000 items") << 1000 << 1 << (1 << 20);
    QTest::newRow("500 items, 2,000 lines at once") << 500 << 2000 << 20;
}

void TestRoutingRoad::longChainsPassWhole()
{
    // No loop, however much is handed on in a row: the log gets it all, and
    // no trace speaks of a cut.
    QFETCH(int, chain);
    QFETCH(int, messages);
    QFETCH(int, length);
    Graph graph;
    Node *pDevice = graph.add(QStringLiteral("Device"));
    Node *pLast = graph.chain(pDevice, chain);
    Node *pLog = graph.sink(QStringLiteral("Log"));
    pLog->bCountOnly = true;
    Graph::join(pLast, pLog);
    QStringList lPayloads;
    for (int i = 0; i < messages; ++i)
        lPayloads.append(QString(length, QLatin1Char('a' + i % 26)));
    TraceCapture capture;
    pDevice->send(batchOf(lPayloads));
    QVERIFY(settle());
    QCOMPARE(capture.linesContaining(kCut), QStringList());
    QCOMPARE(pLog->iReceived, qint64(messages));
    QCOMPARE(pLog->iReceivedChars, qint64(messages) * length);
}

void TestRoutingRoad::deepRoadsGoOnInOrder()
{
    // A chain deeper than one road's stack, then back to its start with the
    // same messages: everything arrives in order, the cycle is still cut.
    const int iCount = 3000;
    Graph graph;
    std::vector<Node *> vChain;
    for (int i = 0; i < iCount; ++i) {
        vChain.push_back(graph.add(QStringLiteral("I%1").arg(i)));
        if (i > 0)
            Graph::join(vChain[size_t(i - 1)], vChain.back());
    }
    Node *pLog = graph.sink(QStringLiteral("Log"));
    Graph::join(vChain.back(), pLog);
    TraceCapture capture;
    vChain.front()->send(batchOf({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    QVERIFY(settle());
    QCOMPARE(pLog->lReceived, (QStringList{"a", "b", "c"}));
    QCOMPARE(capture.linesContaining(kCut), QStringList());

    Graph::join(vChain.back(), vChain.front());
    pLog->lReceived.clear();
    vChain.front()->send(batchOf({QStringLiteral("round")}));
    QVERIFY(settle());
    QCOMPARE(pLog->lReceived, QStringList{QStringLiteral("round")});
    const QStringList lCuts = capture.linesContaining(kCut);
    QCOMPARE(lCuts.size(), 1);
    QVERIFY2(lCuts.first().contains(QLatin1String("cut at I0: it came back unchanged")), qPrintable(lCuts.first()));
}

void TestRoutingRoad::roadsThatMeetAgainKeepTheOrderOfDirectCalls_data()
{
    QTest::addColumn<int>("chain");
    QTest::newRow("300 items") << 300;
    QTest::newRow("3,000 items, put off again and again") << 3000;
}

void TestRoutingRoad::roadsThatMeetAgainKeepTheOrderOfDirectCalls()
{
    // Device -> a chain -> Editor (puts "chain:" before) -> Log, and Device
    // -> Log: the log gets each message through the chain first, then
    // straight from the device, as direct calls in target order give.
    QFETCH(int, chain);
    Graph graph;
    Node *pDevice = graph.add(QStringLiteral("Device"));
    Node *pLast = graph.chain(pDevice, chain);
    Node *pEditor = graph.add(QStringLiteral("Editor"));
    pEditor->fnWork = prefixing(QStringLiteral("chain:"));
    Node *pLog = graph.sink(QStringLiteral("Log"));
    Graph::join(pLast, pEditor);
    Graph::join(pEditor, pLog);
    Graph::join(pDevice, pLog);
    TraceCapture capture;
    pDevice->send(batchOf({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    QVERIFY(settle());
    QCOMPARE(pLog->lReceived,
             (QStringList{"chain:a", "a", "chain:b", "b", "chain:c", "c"}));
    QCOMPARE(capture.linesContaining(kCut), QStringList());
}

void TestRoutingRoad::aWaitStartsARoadOfItsOwn()
{
    // A passes to B; inside B a wait serves A's next send, which is no return
    // to A's road: it goes, and the road around it goes on.
    Graph graph;
    Node *pA = graph.add(QStringLiteral("A"));
    Node *pB = graph.add(QStringLiteral("B"));
    Node *pLog = graph.sink(QStringLiteral("Log"));
    Graph::join(pA, pB);
    Graph::join(pB, pLog);
    bool bServed = false;
    pB->fnWork = [&](const MessageBatch &vMessages) {
        if (!bServed) {
            bServed = true;
            const ServingWait wait;
            pA->send(vMessages);
        }
        return vMessages;
    };
    TraceCapture capture;
    pA->send(batchOf({QStringLiteral("m")}));
    QVERIFY(settle());
    QCOMPARE(pLog->lReceived, (QStringList{"m", "m"}));
    QCOMPARE(capture.linesContaining(kCut), QStringList());
}

void TestRoutingRoad::messagesCompareFieldByField()
{
    const Message base = message(QStringLiteral("p"));
    const auto changed = [&](const std::function<void(Message &)> &fnChange) {
        Message msg = base;
        fnChange(msg);
        return msg;
    };
    const std::vector<Message> vOthers{
        changed([](Message &m) { m.m_strPayload = QStringLiteral("q"); }),
        changed([](Message &m) { m.m_baPayload = "b"; }),
        changed([](Message &m) { m.m_strTarget = QStringLiteral("T"); }),
        changed([](Message &m) { m.m_strTargetProject = QStringLiteral("P"); }),
        changed([](Message &m) { m.m_strMetadata = QStringLiteral("trace"); }),
        changed([](Message &m) { m.m_strSource = QStringLiteral("other"); }),
        changed([](Message &m) { m.m_tTimestamp = QDateTime::fromMSecsSinceEpoch(1); }),
        changed([](Message &m) { m.m_bUnended = true; }),
    };
    const Message copy = base;
    QVERIFY(RoutingGuard::sameMessages(&base, 1, &copy, 1));
    QCOMPARE(RoutingGuard::printOf(&base, 1), RoutingGuard::printOf(&copy, 1));
    for (const Message &other : vOthers) {
        QVERIFY(!RoutingGuard::sameMessages(&base, 1, &other, 1));
        QVERIFY(RoutingGuard::printOf(&base, 1) != RoutingGuard::printOf(&other, 1));
    }
    const MessageBatch vTwo{base, base};
    QVERIFY(!RoutingGuard::sameMessages(&base, 1, vTwo.data(), 2));
    // What they say: the payloads, metadata and targets, not who sent them
    // when (a script sending back what it got makes a new message).
    const quint64 uSays = RoutingGuard::contentPrintOf(&base, 1);
    QVERIFY(uSays != 0);
    for (size_t i = 0; i < vOthers.size(); ++i) {
        const bool bSaysOther = i < 5;
        QVERIFY2((RoutingGuard::contentPrintOf(&vOthers[i], 1) != uSays) == bSaysOther, qPrintable(QString::number(i)));
    }
    QVERIFY(RoutingGuard::contentPrintOf(vTwo.data(), 2) != uSays);
}

void TestRoutingRoad::aLongRoadGoesOnInSlices_data()
{
    // How the road's work is laid out: one slow item on a chain, or the
    // copies of a graph.
    QTest::addColumn<bool>("graph");
    QTest::newRow("ten messages through an item taking 10 ms each") << false;
    QTest::newRow("8 x 4 layers behind a slow item: 65,536 copies") << true;
}

void TestRoutingRoad::aLongRoadGoesOnInSlices()
{
    // A road that runs longer than its slice is put off and goes on from the
    // event loop: an event posted after its first send runs before it ends,
    // and the road still delivers whole, in the order of direct calls.
    QFETCH(bool, graph);
    Graph nodes;
    Node *pSink = nullptr;
    Node *pSource = nullptr;
    QStringList lPayloads;
    QStringList lWant;
    if (graph) {
        // Past its slice at the first item, then the copies go on in slices.
        pSource = nodes.add(QStringLiteral("Device"));
        Node *pSlow = nodes.add(QStringLiteral("Slow"));
        pSlow->fnWork = taking(2 * RoutingGuard::kSliceMs);
        Graph::join(pSource, pSlow);
        Graph::join(pSlow, nodes.layered(8, 4, &pSink));
        pSink->bCountOnly = true;
        lPayloads << QStringLiteral("m");
    } else {
        pSource = nodes.add(QStringLiteral("Device"));
        Node *pSlow = nodes.add(QStringLiteral("Slow"));
        pSlow->fnWork = taking(10);
        pSink = nodes.sink(QStringLiteral("Log"));
        Graph::join(pSource, pSlow);
        Graph::join(pSlow, pSink);
        Graph::join(pSource, pSink);
        for (int i = 0; i < 10; ++i) {
            lPayloads << QString::number(i);
            // Through Slow first, then straight from the device, message by message.
            lWant << QString::number(i) << QString::number(i);
        }
    }
    TraceCapture capture;
    qint64 iAtEvent = -1;
    // Dropped with the test's locals if it has not run by then.
    QObject context;
    QMetaObject::invokeMethod(
        &context, [&] { iAtEvent = pSink->iReceived; }, Qt::QueuedConnection);
    // A timer of the thread samples the road's progress between its slices.
    QList<qint64> lSamples;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { lSamples << pSink->iReceived; });
    sampler.start(1);
    pSource->send(batchOf(lPayloads));
    QCOMPARE(Roads::putOffRoads(), 1);
    QVERIFY(settle());
    sampler.stop();
    const qint64 iWhole = graph ? 65536 : 20;
    if (!graph) {
        QVERIFY2(std::any_of(lSamples.cbegin(), lSamples.cend(), [&](qint64 i) { return i > 0 && i < iWhole; }),
                 qPrintable(QString::number(lSamples.size())));
    }
    QCOMPARE(pSink->iReceived, iWhole);
    QVERIFY2(iAtEvent >= 0 && iAtEvent < iWhole, qPrintable(QString::number(iAtEvent)));
    if (!graph)
        QCOMPARE(pSink->lReceived, lWant);
    QCOMPARE(capture.linesContaining(kCut), QStringList());
}

void TestRoutingRoad::anItemWithDeliveriesPutOffTakesNewOnesBehind()
{
    // D1's road is put off with deliveries to Log still to come; D2's road
    // meets Log and goes behind them, the rest of it (Other) with it; D3's
    // road meets only Third, which holds nothing: it arrives at once.
    Graph graph;
    Node *pD1 = graph.add(QStringLiteral("D1"));
    Node *pD2 = graph.add(QStringLiteral("D2"));
    Node *pD3 = graph.add(QStringLiteral("D3"));
    Node *pSlow = graph.add(QStringLiteral("Slow"));
    Node *pLog = graph.sink(QStringLiteral("Log"));
    Node *pOther = graph.sink(QStringLiteral("Other"));
    Node *pThird = graph.sink(QStringLiteral("Third"));
    pSlow->fnWork = taking(2 * RoutingGuard::kSliceMs);
    Graph::join(pD1, pSlow);
    Graph::join(pD1, pLog);
    Graph::join(pD2, pLog);
    Graph::join(pD2, pOther);
    Graph::join(pD3, pThird);
    pD1->send(batchOf({QStringLiteral("m1"), QStringLiteral("m2"), QStringLiteral("m3")}));
    // m1's turn, and the rest of the turns as one.
    QCOMPARE(pLog->stop.putOffDeliveries(), 2);
    pD2->send(batchOf({QStringLiteral("x")}));
    pD3->send(batchOf({QStringLiteral("y")}));
    QCOMPARE(pLog->lReceived, QStringList());
    QCOMPARE(pOther->lReceived, QStringList());
    QCOMPARE(pThird->lReceived, QStringList{QStringLiteral("y")});
    QVERIFY(settle());
    QCOMPARE(pSlow->lReceived, (QStringList{"m1", "m2", "m3"}));
    QCOMPARE(pLog->lReceived, (QStringList{"m1", "m2", "m3", "x"}));
    QCOMPARE(pOther->lReceived, QStringList{QStringLiteral("x")});
    QCOMPARE(pLog->stop.putOffDeliveries(), 0);
}

// Two roads put off at once, on items of their own: an older one that needs
// a slice at each of eight items, and a younger one that needs one turn more.
// The younger goes on after one slice of the older, not after its whole run.
void TestRoutingRoad::putOffRoadsTakeTheirSlicesInTurn()
{
    Graph graph;
    Node *pLong = graph.add(QStringLiteral("Long"));
    Node *pLongLog = graph.sink(QStringLiteral("LongLog"));
    Node *pLast = pLong;
    for (int i = 0; i < 8; ++i) {
        Node *pSlow = graph.add(QStringLiteral("Slow%1").arg(i));
        pSlow->fnWork = taking(RoutingGuard::kSliceMs + 5);
        Graph::join(pLast, pSlow);
        pLast = pSlow;
    }
    Graph::join(pLast, pLongLog);
    Node *pShort = graph.add(QStringLiteral("Short"));
    Node *pOnce = graph.add(QStringLiteral("Once"));
    pOnce->fnWork = taking(RoutingGuard::kSliceMs + 5);
    Node *pShortLog = graph.add(QStringLiteral("ShortLog"));
    qint64 iLongAtShort = -1;
    pShortLog->fnWork = [&](const MessageBatch &) {
        iLongAtShort = pLongLog->iReceived;
        return MessageBatch();
    };
    Graph::join(pShort, pOnce);
    Graph::join(pOnce, pShortLog);
    // Each is put off past its first slow item.
    pLong->send(batchOf({QStringLiteral("long")}));
    pShort->send(batchOf({QStringLiteral("short")}));
    QCOMPARE(Roads::putOffRoads(), 2);
    QVERIFY(settle());
    QCOMPARE(pLongLog->iReceived, qint64(1));
    QCOMPARE(iLongAtShort, qint64(0));
}

void TestRoutingRoad::aSourceWaitsForItsRoad()
{
    // A source's pass whose road is put off: the source's next delivery
    // waits until the road has ended, another source's does not.
    Graph graph;
    Node *pLog = nullptr;
    Node *pDevice = slowRoad(graph, &pLog);
    int iSource = 0;
    int iOther = 0;
    {
        const DeliveryPass pass(&iSource);
        pDevice->send(batchOf({QStringLiteral("a"), QStringLiteral("b")}));
    }
    QVERIFY(Roads::running(&iSource));
    QStringList lNext;
    QVERIFY(DeliveryPass::putOff(&iSource, [&] { lNext << QStringLiteral("next") << pLog->lReceived; }));
    QVERIFY(!DeliveryPass::putOff(&iOther, [] {}));
    QCOMPARE(lNext, QStringList());
    QVERIFY(settle());
    QCOMPARE(lNext, (QStringList{"next", "a", "b"}));
    QVERIFY(!Roads::running(&iSource));
}

void TestRoutingRoad::sendsOfOneItemJoinItsRoadPutOff()
{
    // A script's item sends in a loop while its first road is put off: the
    // later sends join that road, behind what it holds (one road, not one a
    // send), and the log gets every message in order.
    constexpr int kSends = 20000;
    Graph graph;
    Node *pScript = graph.add(QStringLiteral("Script"));
    Node *pSlow = graph.add(QStringLiteral("Slow"));
    Node *pLog = graph.sink(QStringLiteral("Log"));
    const auto slowOnce = taking(2 * RoutingGuard::kSliceMs);
    bool bFirst = true;
    pSlow->fnWork = [&](const MessageBatch &vMessages) {
        if (std::exchange(bFirst, false))
            return slowOnce(vMessages);
        return vMessages;
    };
    Graph::join(pScript, pSlow);
    Graph::join(pSlow, pLog);
    QStringList lWant;
    for (int i = 0; i < kSends; ++i) {
        lWant << QString::number(i);
        pScript->send(batchOf({QString::number(i)}));
    }
    QCOMPARE(Roads::putOffRoads(), 1);
    QVERIFY(settle());
    QCOMPARE(pLog->lReceived, lWant);
}

void TestRoutingRoad::aRoadGoesOnWhereTheStackHasRoom()
{
    // On a thread of a 1 MiB stack, a road begun inside a wait with less than
    // the stack's share left goes on once the wait has returned, not deeper.
    constexpr uint kStack = 1024 * 1024;
    std::size_t uRoomAtStart = 0;
    std::size_t uLeastRoom = std::numeric_limits<std::size_t>::max();
    QStringList lReceived;
    int iPutOffInTheWait = -1;
    QThread *pThread = QThread::create([&] {
        Graph graph;
        Node *pDevice = graph.add(QStringLiteral("Device"));
        Node *pLog = graph.sink(QStringLiteral("Log"));
        Graph::join(pDevice, pLog);
        Node *pProbe = graph.add(QStringLiteral("Probe"));
        pProbe->fnWork = [&](const MessageBatch &vMessages) {
            uLeastRoom = std::min(uLeastRoom, ThreadStack::room());
            return vMessages;
        };
        Graph::join(pDevice, pProbe);
        const std::function<void(int)> deep = [&](int iLeft) {
            auto *pFrame = static_cast<volatile char *>(__builtin_alloca(64 * 1024));
            pFrame[0] = 1;
            if (ThreadStack::room() > ThreadStack::margin() - 32 * 1024 && iLeft > 0) {
                deep(iLeft - 1);
                return;
            }
            uRoomAtStart = ThreadStack::room();
            const ServingWait wait;
            pDevice->send(batchOf({QStringLiteral("deep")}));
            QElapsedTimer serving;
            serving.start();
            while (serving.elapsed() < 50)
                wait.serve(5);
            iPutOffInTheWait = Roads::putOffRoads();
        };
        deep(64);
        if (QTest::qWaitFor([] { return Roads::putOffRoads() == 0; }, testDeadlineMs()))
            lReceived = pLog->lReceived;
    });
    pThread->setStackSize(kStack);
    pThread->start();
    QVERIFY(pThread->wait(testDeadlineMs()));
    delete pThread;
    QVERIFY2(uRoomAtStart < kStack / (Sanitized ? 2 : 4), qPrintable(QString::number(uRoomAtStart)));
    QCOMPARE(iPutOffInTheWait, 1);
    QCOMPARE(lReceived, QStringList{QStringLiteral("deep")});
    QVERIFY2(uLeastRoom >= kStack / (Sanitized ? 2 : 4), qPrintable(QString::number(uLeastRoom)));
}

void TestRoutingRoad::anEndSignalDropsWhatIsPutOff()
{
    // A road put off when the program is asked to end: what it put off is
    // dropped, counted and told once; a send made once the end's grace has
    // passed is cut.
    Graph graph;
    Node *pLog = nullptr;
    Node *pDevice = slowRoad(graph, &pLog);
    TraceCapture capture;
    const qint64 iDroppedBefore = Roads::droppedDeliveries();
    pDevice->send(batchOf({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    QCOMPARE(Roads::putOffRoads(), 1);
    Thread::noteStopRequest();
    QVERIFY(settle());
    QVERIFY(pLog->lReceived.size() < 3);
    QVERIFY(Roads::droppedDeliveries() > iDroppedBefore);
    QCOMPARE(capture.linesContaining(QStringLiteral("put off dropped: the program is ending")).size(), 1);
    Node *pOther = graph.sink(QStringLiteral("Other"));
    Graph::join(pDevice, pOther);
    pDevice->vTargets.erase(pDevice->vTargets.begin());
    QVERIFY(QTest::qWaitFor(
        [&] {
            pDevice->send(batchOf({QStringLiteral("late")}));
            return !capture.linesContaining(QStringLiteral("the program is ending")).filter(kCut).isEmpty();
        },
        testDeadlineMs()));
}

void TestRoutingRoad::finiteLoopsPassWholeWhateverTheBurst_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("exitFirst");
    QTest::newRow("one line") << 1 << false;
    QTest::newRow("1,000 lines at once") << 1000 << false;
    QTest::newRow("3,000 lines at once") << 3000 << false;
    QTest::newRow("10,000 lines at once") << 10000 << false;
    QTest::newRow("3,000 lines at once, the way out first") << 3000 << true;
}

void TestRoutingRoad::finiteLoopsPassWholeWhateverTheBurst()
{
    // Device -> E (puts "0" before up to 29 digits) -> [F (passes up to 29
    // digits) -> E, G (passes 30 digits) -> Log]: each line grows 27 rounds
    // and more and leaves padded to 30 digits. However many lines came at
    // once, every one arrives, and whichever arrow comes first they arrive
    // in the order they came: each line ends its rounds before the next
    // begins.
    QFETCH(int, lines);
    QFETCH(bool, exitFirst);
    Graph graph;
    const auto [pDevice, pE, pF, pG, pLog] = loopWithExit(graph, exitFirst);
    pE->fnWork = padding(30);
    pF->fnWork = passingLengths(1, 29);
    pG->fnWork = passingLengths(30, 30);
    QStringList lLines;
    for (int i = 0; i < lines; ++i)
        lLines.append(QString::number(i));
    TraceCapture capture;
    pDevice->send(batchOf(lLines));
    QVERIFY(settle());
    QCOMPARE(capture.linesContaining(kCut), QStringList());
    QStringList lExpected = lLines;
    for (QString &str : lExpected)
        str = str.rightJustified(30, QLatin1Char('0'));
    QCOMPARE(pLog->lReceived, lExpected);
}

void TestRoutingRoad::conversationsPassWhole_data()
{
    // The rounds of requests, the block each request carries, and whether
    // the opening request carries it too.
    QTest::addColumn<int>("rounds");
    QTest::addColumn<int>("block");
    QTest::addColumn<bool>("fullOpening");
    QTest::newRow("ping-pong of 300,000 rounds") << 300000 << 0 << false;
    QTest::newRow("60,000 requests of 8 KiB, a short opening") << 60000 << 8192 << false;
    QTest::newRow("60,000 requests of 8 KiB, a full-size opening") << 60000 << 8192 << true;
}

void TestRoutingRoad::conversationsPassWhole()
{
    // T -> R -> T, both answering in a script entry: T opens with "req 0",
    // R answers "req n" with "ans n", T sends "req n+1" with a block until n
    // is rounds, then "done" to Log. A conversation that ends is never cut,
    // however long, whatever its opening was.
    QFETCH(int, rounds);
    QFETCH(int, block);
    QFETCH(bool, fullOpening);
    Graph graph;
    Node *pT = graph.add(QStringLiteral("T"));
    Node *pR = graph.add(QStringLiteral("R"));
    Node *pLog = graph.sink(QStringLiteral("Log"));
    pT->bScript = pR->bScript = true;
    pT->bCountOnly = pR->bCountOnly = true;
    Graph::join(pT, pR);
    Graph::join(pR, pT);
    const QString strBlock(block, QLatin1Char('b'));
    int iLast = -1;
    pR->fnWork = [](const MessageBatch &vMessages) {
        return MessageBatch{message(QStringLiteral("ans ") + vMessages.front().m_strPayload.section(u' ', 1, 1))};
    };
    pT->fnWork = [&](const MessageBatch &vMessages) {
        const int n = vMessages.front().m_strPayload.section(u' ', 1, 1).toInt();
        iLast = n;
        if (n < rounds)
            return MessageBatch{message(QStringLiteral("req %1 ").arg(n + 1) + strBlock)};
        pLog->take(MessageBatch{message(QStringLiteral("done"))});
        return MessageBatch{};
    };
    TraceCapture capture;
    pT->send(MessageBatch{message(QStringLiteral("req 0 ") + (fullOpening ? strBlock : QString()))});
    QVERIFY(settle());
    QCOMPARE(capture.linesContaining(kCut), QStringList());
    QCOMPARE(iLast, rounds);
    QCOMPARE(pLog->lReceived, QStringList{QStringLiteral("done")});
}

void TestRoutingRoad::conversationsOfOneWriteCountTheirOwnRounds_data()
{
    // The lines of the one write, each opening a conversation of so many rounds.
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("rounds");
    QTest::newRow("10 conversations of 60,000 rounds") << 10 << 60000;
    QTest::newRow("100 conversations of 6,000 rounds") << 100 << 6000;
    QTest::newRow("one conversation of 300,000 rounds") << 1 << 300000;
}

void TestRoutingRoad::conversationsOfOneWriteCountTheirOwnRounds()
{
    // Device -> T, T -> R, R -> T, T and R scripts behind inboxes: each line
    // "go i" of one write opens a conversation, T sending "req i n", R
    // answering "ans i n", until T tells Log "done i". Each conversation
    // ends, so none is cut, however many came in the write: the rounds of
    // one line are not those of its neighbours.
    QFETCH(int, lines);
    QFETCH(int, rounds);
    Graph graph;
    Node *pDevice = graph.add(QStringLiteral("Device"));
    Node *pT = graph.script(QStringLiteral("T"));
    Node *pR = graph.script(QStringLiteral("R"));
    Node *pLog = graph.sink(QStringLiteral("Log"));
    pT->bCountOnly = pR->bCountOnly = true;
    Graph::join(pDevice, pT);
    Graph::join(pT, pR);
    Graph::join(pR, pT);
    pR->fnWork = [](const MessageBatch &vMessages) {
        MessageBatch vOut;
        for (const Message &msg : vMessages)
            vOut.push_back(message(QStringLiteral("ans ") + msg.m_strPayload.section(u' ', 1)));
        return vOut;
    };
    pT->fnWork = [&](const MessageBatch &vMessages) {
        MessageBatch vOut;
        for (const Message &msg : vMessages) {
            const QString strLine = msg.m_strPayload.section(u' ', 1, 1);
            const int n = msg.m_strPayload.startsWith(QLatin1String("go ")) ? -1
                                                                             : msg.m_strPayload.section(u' ', 2, 2).toInt();
            if (n < rounds)
                vOut.push_back(message(QStringLiteral("req %1 %2").arg(strLine).arg(n + 1)));
            else
                pLog->take(MessageBatch{message(QStringLiteral("done ") + strLine)});
        }
        return vOut;
    };
    QStringList lLines;
    QStringList lDone;
    for (int i = 0; i < lines; ++i) {
        lLines.append(QStringLiteral("go %1").arg(i));
        lDone.append(QStringLiteral("done %1").arg(i));
    }
    TraceCapture capture;
    const qint64 iCutBefore = Roads::cutRoads();
    pDevice->send(batchOf(lLines));
    QVERIFY(serveUntil([&] { return pLog->lReceived.size() == lines || Roads::cutRoads() > iCutBefore; },
                       4 * testDeadlineMs()));
    QVERIFY(serveUntil([&] { return graph.idle(); }, testDeadlineMs()));
    QCOMPARE(capture.linesContaining(kCut), QStringList());
    QStringList lGot = pLog->lReceived;
    lGot.sort();
    lDone.sort();
    QCOMPARE(lGot, lDone);
    QCOMPARE(pR->iReceived, qint64(lines) * (rounds + 1));
}

void TestRoutingRoad::aLoopThroughAnInboxIsCutAsOneRoad_data()
{
    // What goes round (a ring of script S and editor E each adding a prefix;
    // a script answering two growing lines into the filter feeding it; one
    // answering each line once), the lines of one write, and whether it is cut.
    QTest::addColumn<QString>("shape");
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("cut");
    // Why: answers that double in number fill the loop's inbox long before
    // any of them grew much, or make a loop's sends or fill the road first
    // when the inbox is served as fast as they come, or pile up put off
    // when slices run short (any, as the machine goes).
    QTest::addColumn<QString>("reason");
    const QString strGrew = QStringLiteral("it grew each time round");
    const QString strHeld = QStringLiteral("its loop's inbox held past 64 MiB or 65536 messages|it went round and round"
                                           "|what it kept alive went past 512 MiB"
                                           "|what its loop kept put off on its roads went past 64 MiB");
    QTest::newRow("a line into a ring through a script") << "ring" << 1 << true << strGrew;
    QTest::newRow("a burst of 100 lines into a ring through a script") << "ring" << 100 << true << strGrew;
    QTest::newRow("growing answers into the script's feeder") << "growing" << 1 << true << strHeld;
    QTest::newRow("a burst of 100 lines, growing answers into the feeder") << "growing" << 100 << true << strHeld;
    QTest::newRow("one answer to each of 1,000 lines into the feeder") << "once" << 1000 << false << QString();
}

void TestRoutingRoad::aLoopThroughAnInboxIsCutAsOneRoad()
{
    // A loop through a script's inbox runs on as roads of its own, drawing
    // on what the line carried in: one without end is cut, told once for
    // all of them; answers that end arrive whole.
    QFETCH(QString, shape);
    QFETCH(int, lines);
    QFETCH(bool, cut);
    QFETCH(QString, reason);
    // Answers that double go round a million times before a bound holds
    // them: a sanitized run takes a few lines of the burst, the same paths.
    if (Sanitized && shape == QLatin1String("growing"))
        lines = qMin(lines, 4);
    Graph graph;
    Node *pDevice = graph.add(QStringLiteral("Device"));
    Node *pS = graph.script(QStringLiteral("S"));
    Node *pLog = graph.sink(QStringLiteral("Log"));
    pS->bCountOnly = true;
    if (shape == QLatin1String("ring")) {
        Node *pE = graph.add(QStringLiteral("E"));
        pE->bCountOnly = true;
        pS->fnWork = prefixing(QStringLiteral("[A] "));
        pE->fnWork = prefixing(QStringLiteral("[B] "));
        Graph::join(pDevice, pS);
        Graph::join(pS, pE);
        Graph::join(pE, pS);
    } else {
        Node *pF = graph.add(QStringLiteral("F"));
        Graph::join(pDevice, pF);
        Graph::join(pF, pS);
        Graph::join(pS, pF);
        if (!cut)
            Graph::join(pF, pLog);
        const bool bGrowing = shape == QLatin1String("growing");
        pS->fnWork = [bGrowing](const MessageBatch &vMessages) {
            MessageBatch vOut;
            for (const Message &msg : vMessages) {
                if (bGrowing) {
                    vOut.push_back(message(msg.m_strPayload + QStringLiteral("0a")));
                    vOut.push_back(message(msg.m_strPayload + QStringLiteral("0b")));
                } else if (msg.m_strPayload.size() == 6) {
                    vOut.push_back(message(msg.m_strPayload + QStringLiteral("0c")));
                }
            }
            return vOut;
        };
    }
    QStringList lLines;
    QStringList lWhole;
    for (int i = 0; i < lines; ++i) {
        lLines.append(QString::number(0x100000 + i, 16));
        lWhole << lLines.last() << lLines.last() + QStringLiteral("0c");
    }
    TraceCapture capture;
    const qint64 iCutBefore = Roads::cutRoads();
    pDevice->send(batchOf(lLines));
    QVERIFY(serveUntil([&] { return graph.idle(); }, 4 * testDeadlineMs()));
    const QStringList lCuts = capture.linesContaining(kCut);
    qInfo().noquote() << QStringLiteral("S handled %1 messages, %2 roads cut").arg(pS->iReceived).arg(Roads::cutRoads() - iCutBefore);
    if (!cut) {
        QCOMPARE(lCuts, QStringList());
        QStringList lGot = pLog->lReceived;
        lGot.sort();
        lWhole.sort();
        QCOMPARE(lGot, lWhole);
        return;
    }
    // Told with the reason of the road whose loop ran away, not of those cut
    // after it.
    QVERIFY2(lCuts.size() == 1, qPrintable(lCuts.join(u'\n')));
    const QStringList lReasons = reason.split(u'|');
    QVERIFY2(std::any_of(lReasons.cbegin(), lReasons.cend(),
                         [&](const QString &strReason) {
                             return lCuts.first().contains(QStringLiteral("%1 (items joined in a loop)").arg(strReason));
                         }),
             qPrintable(lCuts.first()));
}

void TestRoutingRoad::eachCutOfWhatOneRoadHandedOnIsTold()
{
    // Device -> [S1, S2], scripts behind inboxes, one line: S1 answers into
    // a ring with E, each adding a prefix (it grows); S2 passes it on into
    // P1 <-> P2, passing it unchanged (a cycle). Both answers draw on what
    // Device's road handed on: each cut is told, with its own reason.
    Graph graph;
    Node *pDevice = graph.add(QStringLiteral("Device"));
    Node *pS1 = graph.script(QStringLiteral("S1"));
    Node *pS2 = graph.script(QStringLiteral("S2"));
    Node *pE = graph.add(QStringLiteral("E"));
    Node *pP1 = graph.add(QStringLiteral("P1"));
    Node *pP2 = graph.add(QStringLiteral("P2"));
    pS1->bCountOnly = pE->bCountOnly = true;
    pS1->fnWork = prefixing(QStringLiteral("[A] "));
    pE->fnWork = prefixing(QStringLiteral("[B] "));
    Graph::join(pDevice, pS1);
    Graph::join(pDevice, pS2);
    Graph::join(pS1, pE);
    Graph::join(pE, pS1);
    Graph::join(pS2, pP1);
    Graph::join(pP1, pP2);
    Graph::join(pP2, pP1);
    TraceCapture capture;
    pDevice->send(batchOf({QStringLiteral("m")}));
    QVERIFY(serveUntil([&] { return graph.idle(); }, 4 * testDeadlineMs()));
    QStringList lCuts = capture.linesContaining(kCut);
    lCuts.sort();
    QVERIFY2(lCuts.size() == 2, qPrintable(lCuts.join(u'\n')));
    QVERIFY2(lCuts.at(0).contains(QLatin1String(" cut at E")) || lCuts.at(0).contains(QLatin1String(" cut at S1")),
             qPrintable(lCuts.join(u'\n')));
    QVERIFY2(lCuts.at(0).endsWith(QLatin1String(": it grew each time round (items joined in a loop)")),
             qPrintable(lCuts.join(u'\n')));
    QVERIFY2(lCuts.at(1).contains(QLatin1String(" cut at P1"))
                 && lCuts.at(1).endsWith(QLatin1String("(items joined in a cycle)")),
             qPrintable(lCuts.join(u'\n')));
}

void TestRoutingRoad::aLoopHoldsAboutOneMessage_data()
{
    QTest::addColumn<int>("xs");
    QTest::addColumn<bool>("exitFirst");
    QTest::newRow("20,000 rounds, the way out first") << 20000 << true;
    QTest::newRow("20,000 rounds, the loop first") << 20000 << false;
    QTest::newRow("40,000 rounds, the loop first") << 40000 << false;
}

void TestRoutingRoad::aLoopHoldsAboutOneMessage()
{
    // One line of that many "x" and "hello" through E (strips an "x") -> [G
    // (passes "hello") -> Log, F (passes what begins with "x") -> E]: a
    // round an "x", each a new copy. What the loop keeps alive is about one
    // message, not one a round (some 400 MB for 20,000 rounds, 1.6 GB for
    // 40,000), whichever of E's arrows is listed first.
    QFETCH(int, xs);
    QFETCH(bool, exitFirst);
    const int iXs = xs;
    Graph graph;
    const auto [pDevice, pE, pF, pG, pLog] = loopWithExit(graph, exitFirst);
    pE->fnWork = stripX;
    pF->fnWork = startsWithX;
    qint64 iPeakAtEnd = 0;
    pG->fnWork = [&](const MessageBatch &vMessages) {
        MessageBatch vOut;
        for (const Message &msg : vMessages) {
            if (msg.m_strPayload == QLatin1String("hello")) {
                vOut.push_back(msg);
                iPeakAtEnd = peakRss();
            }
        }
        return vOut;
    };
    TraceCapture capture;
    const QString strLine = QString(iXs, QLatin1Char('x')) + QStringLiteral("hello");
    const bool bCounts = resetPeakRss();
    const qint64 iBefore = peakRss();
    pDevice->send(batchOf({strLine}));
    QVERIFY(settle());
    QCOMPARE(capture.linesContaining(kCut), QStringList());
    QCOMPARE(pLog->lReceived, QStringList{QStringLiteral("hello")});
    QCOMPARE(pE->iReceived, qint64(iXs));
    // Sanitized, freed memory is kept a while on purpose.
    if (bCounts && iBefore > 0 && !Sanitized) {
        const qint64 iGrowth = iPeakAtEnd - iBefore;
        QVERIFY2(iGrowth < 48 * 1024 * 1024, qPrintable(QStringLiteral("%1 MiB more").arg(iGrowth >> 20)));
    }
}

void TestRoutingRoad::aLoopThatKeepsTooMuchAliveIsCut()
{
    // Device -> E -> [A, B], A -> E, B -> E; A and B each make a new copy of
    // a 256 KiB line, as long as it was and numbered anew: each round doubles the copies
    // waiting to go round, none grows and few sends are made, so only what
    // the loop keeps put off can end it, once, before it holds past its
    // bound (below the road's own).
    Graph graph;
    Node *pDevice = graph.add(QStringLiteral("Device"));
    Node *pE = graph.add(QStringLiteral("E"));
    Node *pA = graph.add(QStringLiteral("A"));
    Node *pB = graph.add(QStringLiteral("B"));
    pE->bCountOnly = pA->bCountOnly = pB->bCountOnly = true;
    // Each copy numbered in its first characters: none comes back unchanged.
    auto piCopies = std::make_shared<qint64>(0);
    const auto rewriting = [piCopies](const MessageBatch &vMessages) {
        MessageBatch vOut = vMessages;
        for (Message &msg : vOut) {
            const QString strNumber = QString::number(++*piCopies).rightJustified(12, QLatin1Char('0'));
            msg.m_strPayload.replace(0, strNumber.size(), strNumber);
        }
        return vOut;
    };
    pA->fnWork = rewriting;
    pB->fnWork = rewriting;
    Graph::join(pDevice, pE);
    Graph::join(pE, pA);
    Graph::join(pE, pB);
    Graph::join(pA, pE);
    Graph::join(pB, pE);
    TraceCapture capture;
    Roads::resetPeakHeldBytes();
    pDevice->send(batchOf({QString(128 * 1024, QLatin1Char('x'))}));
    QVERIFY(settle());
    const QStringList lCuts = capture.linesContaining(kCut);
    QVERIFY2(lCuts.size() == 1, qPrintable(lCuts.join(u'\n')));
    QVERIFY2(lCuts.first().contains(QStringLiteral("what its loop kept put off on its roads went past 64 MiB")),
             qPrintable(lCuts.first()));
    // Each of its loops (E after A, E after B, A, B) under the bound, past it
    // by at most what the last send let through keeps put off.
    const qint64 iLineBytes = 128 * 1024 * qint64(sizeof(QChar));
    QVERIFY2(Roads::peakHeldBytes() <= 4 * RoadBudgets::kLoopPutOffBytes + 2 * iLineBytes,
             qPrintable(QString::number(Roads::peakHeldBytes())));
    // It went round until what its loops kept put off reached the bound (the
    // loops one runaway went round count together), not the million times a
    // flat loop may.
    QVERIFY2(pE->iReceived > RoadBudgets::kLoopPutOffBytes / iLineBytes && pE->iReceived < 100000,
             qPrintable(QString::number(pE->iReceived)));
}

void TestRoutingRoad::whatABranchMayDoDoesNotDependOnItsSiblings_data()
{
    QTest::addColumn<bool>("rawFirst");
    QTest::newRow("the graph listed first") << false;
    QTest::newRow("the graph listed last") << true;
}

void TestRoutingRoad::whatABranchMayDoDoesNotDependOnItsSiblings()
{
    // Device -> [F0 -> nine fully joined layers of four -> Log, Raw]: the
    // graph's 262,144 copies arrive whole whichever arrow comes first.
    QFETCH(bool, rawFirst);
    Graph graph;
    Node *pDevice = graph.add(QStringLiteral("Device"));
    Node *pRaw = graph.sink(QStringLiteral("Raw"));
    Node *pSink = nullptr;
    Node *pF0 = graph.layered(9, 4, &pSink);
    pSink->bCountOnly = true;
    if (rawFirst)
        Graph::join(pDevice, pRaw);
    Graph::join(pDevice, pF0);
    if (!rawFirst)
        Graph::join(pDevice, pRaw);
    TraceCapture capture;
    pDevice->send(batchOf({QStringLiteral("m")}));
    QVERIFY(settle());
    QCOMPARE(capture.linesContaining(kCut), QStringList());
    QCOMPARE(pSink->iReceived, qint64(262144));
    QCOMPARE(pRaw->lReceived, QStringList{QStringLiteral("m")});
}

void TestRoutingRoad::aRingCutAgainAndAgainIsToldOnce()
{
    // Device -> E1 -> E2 -> E1, each adding a prefix, fed line after line,
    // each its own road: the items are named in one warning, the later cuts
    // counted. Another ring's cut is told again.
    Graph graph;
    Node *pDevice = graph.add(QStringLiteral("Device"));
    Graph::join(
        pDevice,
        prefixRing(graph, QStringLiteral("E1"), QStringLiteral("E2"), QStringLiteral("[A] "), QStringLiteral("[B] ")));
    TraceCapture capture;
    const qint64 iCutBefore = Roads::cutRoads();
    for (int i = 0; i < 20; ++i) {
        pDevice->send(batchOf({QStringLiteral("line%1").arg(i)}));
        QVERIFY(settle());
    }
    QStringList lCuts = capture.linesContaining(kCut);
    QVERIFY2(lCuts.size() == 1, qPrintable(lCuts.join(QLatin1Char('\n'))));
    QVERIFY2(lCuts.first().contains(QLatin1String("cut at E")), qPrintable(lCuts.first()));
    QCOMPARE(Roads::cutRoads() - iCutBefore, qint64(20));

    Node *pE3 =
        prefixRing(graph, QStringLiteral("E3"), QStringLiteral("E4"), QStringLiteral("[C] "), QStringLiteral("[D] "));
    capture.clear();
    pE3->send(batchOf({QStringLiteral("other")}));
    QVERIFY(settle());
    lCuts = capture.linesContaining(kCut);
    QVERIFY2(lCuts.size() == 1 && lCuts.first().contains(QLatin1String("cut at E")), qPrintable(lCuts.join(u'\n')));
}

void TestRoutingRoad::aLoopThatRanAwayHasALearnedBudget()
{
    // Device -> E -> [G -> Log, F -> E]: E first adds an "x" each round (it
    // runs away and is cut at its full budget of growth), and a line sent at
    // once after is cut by the loop's learned budget, long before that. Then
    // E strips an "x" and F passes only what begins with one: a line that
    // ends passes whole at once, no quiet spell needed.
    Graph graph;
    const auto [pDevice, pE, pF, pG, pLog] = loopWithExit(graph, true);
    pE->fnWork = prefixing(QStringLiteral("x"));
    TraceCapture capture;
    const qint64 iCutBefore = Roads::cutRoads();
    pDevice->send(batchOf({QStringLiteral("hello")}));
    QVERIFY(settle());
    QCOMPARE(Roads::cutRoads() - iCutBefore, qint64(1));
    const qsizetype nFirst = pLog->lReceived.size();
    QVERIFY2(nFirst > 4 * RoadBudgets::kLearnedSends, qPrintable(QString::number(nFirst)));
    pDevice->send(batchOf({QStringLiteral("again")}));
    QVERIFY(settle());
    QCOMPARE(Roads::cutRoads() - iCutBefore, qint64(2));
    // Cut once it went past what the loop learned (its floor: nothing ended
    // yet), told as the first.
    const qsizetype nAgain = pLog->lReceived.size() - nFirst;
    QVERIFY2(nAgain > 1 && nAgain <= RoadBudgets::kLearnedSends, qPrintable(QString::number(nAgain)));
    QCOMPARE(capture.linesContaining(kCut).size(), 1);

    pE->fnWork = stripX;
    pF->fnWork = startsWithX;
    pLog->lReceived.clear();
    pDevice->send(batchOf({QStringLiteral("xxxhello")}));
    QVERIFY(settle());
    QCOMPARE(Roads::cutRoads() - iCutBefore, qint64(2));
    QCOMPARE(pLog->lReceived,
             QStringList({QStringLiteral("xxhello"), QStringLiteral("xhello"), QStringLiteral("hello")}));
}

void TestRoutingRoad::aLoopThatRanAwayLetsLinesThatEndThrough_data()
{
    // What runs away amid a stream of lines that end: a line of "g"s gaining
    // one a round, or one of "y"s doubling; whether it comes again amid the
    // stream; and whether every line comes in one write (one road) rather
    // than a road each.
    QTest::addColumn<QString>("runaway");
    QTest::addColumn<bool>("again");
    QTest::addColumn<bool>("oneWrite");
    QTest::newRow("a line gaining a character a round") << "g" << false << false;
    QTest::newRow("a line doubling") << "y" << false << false;
    QTest::newRow("a line gaining a character a round, again amid the stream") << "g" << true << false;
    QTest::newRow("a doubling line amid a write of lines that end") << "y" << false << true;
}

void TestRoutingRoad::aLoopThatRanAwayLetsLinesThatEndThrough()
{
    // Device -> E -> [F -> E, Log]: E strips a leading "#", adds a "g" to a
    // line of "g"s and doubles a line of "y"s; F passes what begins with
    // "#", "g" or "y". Lines "###a<n>" go round three times and end; the
    // runaway comes after ten of them. Every line that ends reaches Log
    // whole and in order, during the stream and right after the cut; only
    // the runaway is cut, told once as it begins, and every cut is counted
    // in the total.
    QFETCH(QString, runaway);
    QFETCH(bool, again);
    QFETCH(bool, oneWrite);
    Graph graph;
    Node *pDevice = graph.add(QStringLiteral("Device"));
    Node *pE = graph.add(QStringLiteral("E"));
    Node *pF = graph.add(QStringLiteral("F"));
    Node *pLog = graph.add(QStringLiteral("Log"));
    pE->bCountOnly = pF->bCountOnly = pLog->bCountOnly = true;
    Graph::join(pDevice, pE);
    Graph::join(pE, pF);
    Graph::join(pE, pLog);
    Graph::join(pF, pE);
    static const QRegularExpression rxGs(QStringLiteral("^g+$"));
    static const QRegularExpression rxYs(QStringLiteral("^y+$"));
    pE->fnWork = [](const MessageBatch &vMessages) {
        MessageBatch vOut = vMessages;
        for (Message &msg : vOut) {
            QString &str = msg.m_strPayload;
            if (str.startsWith(u'#'))
                str.remove(0, 1);
            else if (rxGs.match(str).hasMatch())
                str.append(u'g');
            else if (rxYs.match(str).hasMatch())
                str += str;
        }
        return vOut;
    };
    pF->fnWork = [](const MessageBatch &vMessages) {
        MessageBatch vOut;
        for (const Message &msg : vMessages) {
            if (msg.m_strPayload.startsWith(u'#') || msg.m_strPayload.startsWith(u'g')
                || msg.m_strPayload.startsWith(u'y'))
                vOut.push_back(msg);
        }
        return vOut;
    };
    QStringList lEnded;
    pLog->fnWork = [&](const MessageBatch &vMessages) {
        for (const Message &msg : vMessages) {
            if (!msg.m_strPayload.startsWith(u'g') && !msg.m_strPayload.startsWith(u'y'))
                lEnded.append(msg.m_strPayload);
        }
        return MessageBatch{};
    };
    TraceCapture capture;
    const qint64 iCutBefore = Roads::cutRoads();
    constexpr int kLines = 60;
    QStringList lExpected;
    MessageBatch vWrite;
    for (int n = 0; n < kLines; ++n) {
        const QString strLine = QStringLiteral("###a%1").arg(n);
        lExpected << strLine.mid(1) << strLine.mid(2) << strLine.mid(3);
        const auto sendLine = [&](const QString &str) {
            if (oneWrite)
                vWrite.push_back(message(str));
            else
                pDevice->send(MessageBatch{message(str)});
        };
        sendLine(strLine);
        if (n == 10 || (again && n == 40))
            sendLine(runaway);
        // The stream goes on while what came before runs in slices.
        QCoreApplication::processEvents();
    }
    if (oneWrite)
        pDevice->send(vWrite);
    QVERIFY(settle());
    QCOMPARE(lEnded, lExpected);
    // A road each, or one (sends joining the road of their source put off).
    const int nRunaways = again ? 2 : 1;
    QVERIFY(Roads::cutRoads() - iCutBefore >= 1 && Roads::cutRoads() - iCutBefore <= nRunaways);
    const QStringList lCuts = capture.linesContaining(kCut);
    QVERIFY2(lCuts.size() == 1, qPrintable(lCuts.join(u'\n')));
    QVERIFY2((lCuts.first().contains(QLatin1String(" cut at E: ")) || lCuts.first().contains(QLatin1String(" cut at F: ")))
                 && lCuts.first().endsWith(QLatin1String("it grew each time round (items joined in a loop)")),
             qPrintable(lCuts.first()));
    // In all, told when the program ends.
    capture.clear();
    Roads::tellCuts();
    const QStringList lTotals = capture.linesContaining(QStringLiteral(" in all ("));
    QVERIFY2(lTotals.size() == 1 && lTotals.first().contains(QStringLiteral(": %1 in all (")
                                                                  .arg(nRunaways == 1 ? QStringLiteral("1 send")
                                                                                      : QStringLiteral("2 sends"))),
             qPrintable(capture.lines().join(u'\n')));
}

void TestRoutingRoad::aRunawayThroughAnInboxLeavesExchangesWhole_data()
{
    // Stray lines of one write, beside exchanges that keep coming.
    QTest::addColumn<int>("strays");
    QTest::newRow("one stray line") << 1;
    QTest::newRow("a burst of 1,000 stray lines") << 1000;
}

void TestRoutingRoad::aRunawayThroughAnInboxLeavesExchangesWhole()
{
    // Device -> RA (passes all) -> RB, RB -> RA, RB a script behind its
    // inbox: it answers "req <n> <k>" with "req <n> <k-1>", "req <n> 0"
    // with "ans <n>" (which it keeps), any other line with itself and an
    // "x" (without end). Exchanges keep coming, a road each, and end; the
    // strays grow for ever: they are cut, soon, however many exchanges end
    // meanwhile (each gives back only its own count); told once; every
    // exchange is answered, before the cut and after it.
    QFETCH(int, strays);
    Graph graph;
    Node *pDevice = graph.add(QStringLiteral("Device"));
    Node *pRA = graph.add(QStringLiteral("RA"));
    Node *pRB = graph.script(QStringLiteral("RB"));
    pRA->bCountOnly = pRB->bCountOnly = true;
    Graph::join(pDevice, pRA);
    Graph::join(pRA, pRB);
    Graph::join(pRB, pRA);
    QStringList lAnswered;
    pRB->fnWork = [&](const MessageBatch &vMessages) {
        MessageBatch vOut;
        for (const Message &msg : vMessages) {
            const QString &str = msg.m_strPayload;
            if (str.startsWith(QLatin1String("req "))) {
                const int k = str.section(u' ', 2, 2).toInt();
                vOut.push_back(message(k > 0 ? QStringLiteral("req %1 %2").arg(str.section(u' ', 1, 1)).arg(k - 1)
                                             : QStringLiteral("ans ") + str.section(u' ', 1, 1)));
            } else if (str.startsWith(QLatin1String("ans "))) {
                lAnswered.append(str);
            } else {
                vOut.push_back(message(str + u'x'));
            }
        }
        return vOut;
    };
    TraceCapture capture;
    QStringList lAsked;
    const auto exchange = [&] {
        const int n = int(lAsked.size());
        lAsked.append(QStringLiteral("ans %1").arg(n));
        pDevice->send(MessageBatch{message(QStringLiteral("req %1 2").arg(n))});
    };
    for (int i = 0; i < 5; ++i)
        exchange();
    MessageBatch vStrays;
    for (int i = 0; i < strays; ++i)
        vStrays.push_back(message(QStringLiteral("s%1").arg(i)));
    pDevice->send(vStrays);
    // Exchanges every few rounds of the event loop until the cut.
    QElapsedTimer clock;
    clock.start();
    int iRound = 0;
    while (capture.linesContaining(kCut).isEmpty() && clock.elapsed() < testDeadlineMs()) {
        QCoreApplication::processEvents();
        if (++iRound % 8 == 0)
            exchange();
    }
    QVERIFY2(!capture.linesContaining(kCut).isEmpty(),
             qPrintable(QStringLiteral("not cut within %1 ms, %2 exchanges").arg(clock.elapsed()).arg(lAsked.size())));
    // Right after it, exchanges go on whole.
    for (int i = 0; i < 50; ++i) {
        exchange();
        QCoreApplication::processEvents();
    }
    QVERIFY(serveUntil([&] { return graph.idle(); }, 4 * testDeadlineMs()));
    // Exchanges under way together answer in any order.
    lAnswered.sort();
    lAsked.sort();
    QCOMPARE(lAnswered, lAsked);
    const QStringList lCuts = capture.linesContaining(kCut);
    QVERIFY2(lCuts.size() == 1 && lCuts.first().contains(QLatin1String("(items joined in a loop)")),
             qPrintable(lCuts.join(u'\n')));
}

void TestRoutingRoad::aRingThatRanAwayCutsNoOtherLoop()
{
    // Device -> [RingA <-> RingB (each prefixes: grows for ever), then 300
    // finite loops Pad<i>E -> [Pad<i>F -> Pad<i>E, Pad<i>G -> Log]]: the
    // ring is cut first; what it ran away is its own, so every other loop,
    // whatever its items are, passes each line whole.
    Graph graph;
    Node *pDevice = graph.add(QStringLiteral("Device"));
    Node *pRingA = graph.add(QStringLiteral("RingA"));
    Node *pRingB = graph.add(QStringLiteral("RingB"));
    pRingA->fnWork = prefixing(QStringLiteral("[A] "));
    pRingB->fnWork = prefixing(QStringLiteral("[B] "));
    pRingA->bCountOnly = pRingB->bCountOnly = true;
    Graph::join(pDevice, pRingA);
    Graph::join(pRingA, pRingB);
    Graph::join(pRingB, pRingA);
    Node *pLog = graph.sink(QStringLiteral("Log"));
    pLog->bCountOnly = true;
    constexpr int kLoops = 300;
    constexpr int kLength = 16;
    for (int i = 0; i < kLoops; ++i) {
        Node *pE = graph.add(QStringLiteral("Pad%1E").arg(i));
        Node *pF = graph.add(QStringLiteral("Pad%1F").arg(i));
        Node *pG = graph.add(QStringLiteral("Pad%1G").arg(i));
        pE->bCountOnly = pF->bCountOnly = pG->bCountOnly = true;
        pE->fnWork = padding(kLength);
        pF->fnWork = passingLengths(0, kLength - 1);
        pG->fnWork = passingLengths(kLength, kLength);
        Graph::join(pDevice, pE);
        Graph::join(pE, pF);
        Graph::join(pE, pG);
        Graph::join(pF, pE);
        Graph::join(pG, pLog);
    }
    TraceCapture capture;
    pDevice->send(batchOf({QStringLiteral("a"), QStringLiteral("b")}));
    QVERIFY(settle());
    const QStringList lCuts = capture.linesContaining(kCut);
    QVERIFY2(lCuts.size() == 1, qPrintable(lCuts.join(u'\n')));
    QVERIFY2(lCuts.first().contains(QStringLiteral(" cut at RingA: ")) || lCuts.first().contains(QStringLiteral(" cut at RingB: "))
                 || lCuts.first().contains(QStringLiteral(" cut at RingA, RingB: "))
                 || lCuts.first().contains(QStringLiteral(" cut at RingB, RingA: ")),
             qPrintable(lCuts.first()));
    QCOMPARE(pLog->iReceived, qint64(2 * kLoops));
}

void TestRoutingRoad::aSendAfterAWaitCarriesNoBudget()
{
    // The budget a message carried into a script's handling goes with that
    // handling's own code: once the code has waited, what it sends is
    // caused by time, and begins a road of its own.
    Graph graph;
    Node *pDevice = graph.add(QStringLiteral("Device"));
    Node *pA = graph.add(QStringLiteral("A"));
    Graph::join(pDevice, pA);
    std::shared_ptr<RoadBudget> pBudget;
    pA->fnWork = [&](const MessageBatch &) {
        pBudget = RoutingGuard::carried();
        return MessageBatch{};
    };
    pDevice->send(batchOf({QStringLiteral("m")}));
    QVERIFY(settle());
    QVERIFY(pBudget);
    const RoutingGuard::Carry carry(pBudget);
    QCOMPARE(RoutingGuard::carrying(), pBudget);
    {
        // What a wait serves inside carries nothing of it either.
        const ServingWait wait;
        QCOMPARE(RoutingGuard::carrying(), std::shared_ptr<RoadBudget>());
        wait.serve(0);
    }
    QCOMPARE(RoutingGuard::carrying(), std::shared_ptr<RoadBudget>());
}

void TestRoutingRoad::aBatchCarriesWhatACallAMessageGives_data()
{
    // Whether the road answers a message that carried a budget in.
    QTest::addColumn<bool>("answering");
    QTest::newRow("a road's own messages") << false;
    QTest::newRow("answers to a carried message") << true;
}

void TestRoutingRoad::aBatchCarriesWhatACallAMessageGives()
{
    // The budgets of a batch handed on into an inbox together are those a
    // call a message gives: each message its own budget (its own rounds) of
    // one pool and one list of senders; answers go on from the rounds of
    // what they answer, each with a copy, in its pool.
    QFETCH(bool, answering);
    Graph graph;
    Node *pDevice = graph.add(QStringLiteral("Device"));
    Node *pA = graph.add(QStringLiteral("A"));
    Node *pB = graph.add(QStringLiteral("B"));
    Graph::join(pDevice, pA);
    Graph::join(pA, pB);
    std::shared_ptr<RoadBudget> pCarried;
    std::optional<RoutingGuard::Carry> carry;
    if (answering) {
        // The budget of a message B took, then a road begun answering it.
        pB->fnWork = [&](const MessageBatch &) {
            pCarried = RoutingGuard::carried();
            return MessageBatch{};
        };
        pDevice->send(batchOf({QStringLiteral("m")}));
        QVERIFY(settle());
        QVERIFY(pCarried);
        // Rounds it had gone.
        pCarried->ownLoop.iSends = 7;
        carry.emplace(pCarried);
    }
    std::vector<std::shared_ptr<RoadBudget>> vBatch(5);
    std::vector<std::shared_ptr<RoadBudget>> vOneByOne;
    pB->fnWork = [&](const MessageBatch &) {
        RoutingGuard::carried(vBatch.data(), vBatch.size());
        for (size_t i = 0; i < vBatch.size(); ++i)
            vOneByOne.push_back(RoutingGuard::carried());
        return MessageBatch{};
    };
    pDevice->send(batchOf({QStringLiteral("m")}));
    QVERIFY(settle());
    carry.reset();
    QCOMPARE(vOneByOne.size(), vBatch.size());
    for (const auto &vBudgets : {vBatch, vOneByOne}) {
        for (const std::shared_ptr<RoadBudget> &pBudget : vBudgets) {
            QVERIFY(pBudget);
            QVERIFY(pBudget->pPool == vBatch.front()->pPool);
            QVERIFY(*pBudget->pSenders == *vBatch.front()->pSenders);
            QVERIFY(pBudget->pSenders == vBudgets.front()->pSenders);
            QVERIFY(pBudget->ownLoop.bCarried);
            QCOMPARE(std::count(vBudgets.cbegin(), vBudgets.cend(), pBudget), 1);
            if (answering) {
                QVERIFY(pBudget != pCarried);
                QVERIFY(pBudget->pPool == pCarried->pPool);
                // With the road's two sends, which came round (the device's and A's).
                QCOMPARE(pBudget->ownLoop.iSends, qint64(9));
                QCOMPARE(pCarried->ownLoop.iSends, qint64(9));
            }
        }
    }
    // The senders: the device and A, each once, by item.
    QCOMPARE(vBatch.front()->pSenders->size(), size_t(2));
    QVERIFY(vBatch.front()->pSenders->front().first < vBatch.front()->pSenders->back().first);
}

void TestRoutingRoad::runsFoldOnlyWhereTheirRoadsRun()
{
    // Two messages a road handed on together, each in a loop through an
    // inbox: a run of both goes on in the first's conversation where the
    // road's thread delivers it; another thread (a simulation's) leaves
    // both counts as they are.
    Graph graph;
    Node *pDevice = graph.add(QStringLiteral("Device"));
    Node *pA = graph.add(QStringLiteral("A"));
    Graph::join(pDevice, pA);
    std::vector<std::shared_ptr<RoadBudget>> vBatch(2);
    pA->fnWork = [&](const MessageBatch &) {
        RoutingGuard::carried(vBatch.data(), vBatch.size());
        return MessageBatch{};
    };
    pDevice->send(batchOf({QStringLiteral("m")}));
    QVERIFY(settle());
    QVERIFY(vBatch[0] && vBatch[1] && vBatch[0] != vBatch[1]);
    QVERIFY(RoutingGuard::handedOnTogether(vBatch[0].get(), vBatch[1].get()));
    const auto pLedger = std::make_shared<RoadBudgets::LoopLedger>();
    for (const std::shared_ptr<RoadBudget> &pBudget : vBatch)
        QCOMPARE(RoadBudgets::countLoopRound(pBudget->ownLoop, pLedger, 0), RoadBudgets::Verdict::Passes);
    const auto ledgersOf = [](const RoadBudget &budget) { return budget.ownLoop.pMembership->vShares.size(); };

    // The other thread says it left them, for its caller to hand them back.
    bool bFoldedThere = true;
    std::thread([&] { bFoldedThere = RoutingGuard::foldInto(vBatch[0].get(), vBatch[1].get()); }).join();
    QVERIFY(!bFoldedThere);
    QCOMPARE(ledgersOf(*vBatch[0]), size_t(1));
    QCOMPARE(ledgersOf(*vBatch[1]), size_t(1));

    QVERIFY(RoutingGuard::foldInto(vBatch[0].get(), vBatch[1].get()));
    QCOMPARE(ledgersOf(*vBatch[0]), size_t(1));
    QCOMPARE(ledgersOf(*vBatch[1]), size_t(0));
    vBatch[1].reset();
    QCOMPARE(pLedger->iSends.load(), qint64(2));
    vBatch[0].reset();
    QCOMPARE(pLedger->iSends.load(), qint64(0));
}

void TestRoutingRoad::anItemThatGoesIsForgottenByItsRoad_data()
{
    // When the item the road passed goes: while the delivery after it is
    // put off, or inside that delivery as it goes on.
    QTest::addColumn<bool>("inside");
    QTest::newRow("while its road is put off") << false;
    QTest::newRow("inside the delivery that goes on") << true;
}

void TestRoutingRoad::anItemThatGoesIsForgottenByItsRoad()
{
    // P -> Slow (longer than a slice) -> Log: the delivery to Log is put off
    // with P's mark, and P goes before it returns. Nothing of the road
    // writes where P's stop was.
    QFETCH(bool, inside);
    struct Place
    {
        alignas(RoadStop) unsigned char buf[sizeof(RoadStop)];
    };
    auto pPlace = std::make_unique<Place>();
    RoadStop *pStop = new (pPlace->buf) RoadStop;
    const auto gone = [&] {
        pStop->~RoadStop();
        pStop = nullptr;
        std::fill(std::begin(pPlace->buf), std::end(pPlace->buf), static_cast<unsigned char>(0xa5));
    };
    Graph graph;
    Node *pSlow = graph.add(QStringLiteral("Slow"));
    Node *pLog = graph.add(QStringLiteral("Log"));
    pSlow->fnWork = taking(RoutingGuard::kSliceMs + 5);
    Graph::join(pSlow, pLog);
    const auto untouched = [&] {
        return std::all_of(std::begin(pPlace->buf), std::end(pPlace->buf), [](unsigned char c) { return c == 0xa5; });
    };
    // Gone before: the place is untouched while the delivery runs, too.
    bool bUntouchedInside = true;
    pLog->bSink = false;
    pLog->fnWork = [&](const MessageBatch &) {
        if (inside)
            gone();
        else
            bUntouchedInside = untouched();
        return MessageBatch{};
    };
    const MessageBatch vMessages = batchOf({QStringLiteral("m")});
    {
        const RoutingGuard guard(*pStop, RoadStop::Messages, "P", QStringLiteral("P"), vMessages.data(), 1);
        QVERIFY(guard.passes());
        RoutingGuard::handsOn(1, 1);
        pSlow->take(vMessages);
    }
    QCOMPARE(Roads::putOffRoads(), 1);
    if (!inside)
        gone();
    QVERIFY(settle());
    QVERIFY(!pStop);
    QVERIFY(bUntouchedInside);
    QVERIFY(untouched());
    QCOMPARE(pSlow->lReceived, QStringList{QStringLiteral("m")});
    QCOMPARE(pLog->lReceived, QStringList{QStringLiteral("m")});
}

// A delivery put off for an item that went before its road went on is not
// made: nothing reaches the item through what the road put off.
void TestRoutingRoad::aDeliveryForAnItemThatWentIsNotMade()
{
    auto pGone = std::make_unique<RoadStop>();
    int iNow = 0;
    int iLater = 0;
    Graph graph;
    Node *pSource = graph.add(QStringLiteral("Source"));
    Node *pSlow = graph.add(QStringLiteral("Slow"));
    Graph::join(pSource, pSlow);
    // Past its slice first: the delivery after it is put off.
    const auto fnSlow = taking(RoutingGuard::kSliceMs + 5);
    pSlow->fnWork = [&](const MessageBatch &vMessages) {
        fnSlow(vMessages);
        RoutingGuard::handsOn(1, 1);
        RoutingGuard::deliver(
            *pGone, [&] { ++iNow; }, [&] { return [&] { ++iLater; }; });
        return MessageBatch{};
    };
    pSource->send(batchOf({QStringLiteral("m")}));
    QCOMPARE(Roads::putOffRoads(), 1);
    pGone.reset();
    QVERIFY(settle());
    QCOMPARE(iNow, 0);
    QCOMPARE(iLater, 0);
}

namespace {

// Whether anything the roads of this thread keep (a frame, a delivery put
// off, what came round, a passed mark) points into [uFirst, uEnd).
bool roadsReach(std::uintptr_t uFirst, std::uintptr_t uEnd)
{
    const auto in = [&](const void *p) {
        const auto u = reinterpret_cast<std::uintptr_t>(p);
        return u >= uFirst && u < uEnd;
    };
    const auto delivery = [&](const RoadParts::PutOffDelivery &putOff) {
        return (putOff.bHasParent && in(putOff.parent.pMark))
            || std::any_of(putOff.vPassed.cbegin(), putOff.vPassed.cend(),
                           [&](const RoadParts::PassedMark &passed) { return in(passed.pMark); });
    };
    for (const Road *pRoad : RoadParts::threadRoads().vLive) {
        const Road &road = *pRoad;
        if (std::any_of(road.vFrames.cbegin(), road.vFrames.cend(),
                        [&](const RoadParts::Frame &frame) { return in(frame.pMark); })
            || std::any_of(road.vMarks.cbegin(), road.vMarks.cend(), in)
            || std::any_of(road.dqPutOff.cbegin(), road.dqPutOff.cend(), delivery)
            || std::any_of(road.vNew.cbegin(), road.vNew.cend(), delivery)
            || (road.pRunning && delivery(*road.pRunning)))
            return true;
        for (const RoadParts::CameRound &after : road.vCameRound) {
            if (in(after.pMark) || std::any_of(after.vDeliveries.cbegin(), after.vDeliveries.cend(), delivery))
                return true;
        }
    }
    return false;
}

} // namespace

void TestRoutingRoad::aSenderThatGoesMidLoopLeavesNothingOfItOnItsRoad_data()
{
    QTest::addColumn<bool>("inside");
    QTest::newRow("while its delivery is put off") << false;
    QTest::newRow("inside the delivery it made") << true;
}

void TestRoutingRoad::aSenderThatGoesMidLoopLeavesNothingOfItOnItsRoad()
{
    // Device -> E (strips an "x") -> [F, Log], F (passes what begins with
    // "x", after more than a slice) -> E: F's send back to E is put off, and
    // F goes with its arrow before that delivery goes on, or inside it. The
    // line ends its rounds whole, and nothing the road keeps points at F
    // (the sanitized tree sees nothing of F read).
    QFETCH(bool, inside);
    Graph graph;
    Node *pDevice = graph.add(QStringLiteral("Device"));
    Node *pE = graph.add(QStringLiteral("E"));
    Node *pLog = graph.sink(QStringLiteral("Log"));
    auto pF = std::make_unique<Node>();
    pF->strTitle = QStringLiteral("F");
    const auto fnSlow = taking(RoutingGuard::kSliceMs + 5);
    pF->fnWork = [&](const MessageBatch &vMessages) {
        fnSlow(vMessages);
        return startsWithX(vMessages);
    };
    Graph::join(pDevice, pE);
    Graph::join(pE, pF.get());
    Graph::join(pE, pLog);
    Graph::join(pF.get(), pE);
    const auto uFirst = reinterpret_cast<std::uintptr_t>(&pF->stop.mark(RoadStop::Commands));
    const auto uEnd = reinterpret_cast<std::uintptr_t>(&pF->stop.mark(RoadStop::Responses) + 1);
    const auto gone = [&] {
        pE->vTargets.erase(std::remove(pE->vTargets.begin(), pE->vTargets.end(), pF.get()), pE->vTargets.end());
        pF.reset();
    };
    // Inside: what the road kept of F before it went, and after.
    bool bReachedBefore = false;
    bool bReachedAfter = true;
    const qint64 iCutBefore = Roads::cutRoads();
    pE->fnWork = [&](const MessageBatch &vMessages) {
        if (inside && pF && vMessages.front().m_strPayload == QLatin1String("xm")) {
            bReachedBefore = roadsReach(uFirst, uEnd);
            gone();
            bReachedAfter = roadsReach(uFirst, uEnd);
        }
        return stripX(vMessages);
    };
    pDevice->send(batchOf({QStringLiteral("xxm")}));
    if (!inside) {
        // F's work spends a slice, so its send back to E is put off (what
        // load put off before it goes on first, a slice at a time).
        QDeadlineTimer deadline(testDeadlineMs());
        while (!roadsReach(uFirst, uEnd) && Roads::putOffRoads() > 0 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        QVERIFY(roadsReach(uFirst, uEnd));
        QCOMPARE(Roads::putOffRoads(), 1);
        gone();
        QVERIFY(!roadsReach(uFirst, uEnd));
    }
    QVERIFY(settle());
    QVERIFY(!pF);
    if (inside) {
        QVERIFY(bReachedBefore);
        QVERIFY(!bReachedAfter);
    }
    QCOMPARE(pLog->lReceived, QStringList({"xm", "m"}));
    QCOMPARE(Roads::cutRoads(), iCutBefore);
}

namespace {

// A graph made from a seed: a source bursting lines into fan-outs of
// pass-all and tagging items whose arrows come in any order, with gadgets
// hung on: loops that pad a line to a length (growing, finite), scripts
// conversing for some rounds before handing the line on, and maybe a ring
// that grows for ever. What each log must get is walked on the model.
class GeneratedGraph
{
public:
    // bSplitters: pad loops whose padding item makes two messages of each
    // (one goes round, one leaves), as a decoder makes several of one.
    explicit GeneratedGraph(quint32 uSeed, bool bSplitters = false)
        : m_random(uSeed)
        , m_bSplitters(bSplitters)
    {
        build();
    }
    // Every node in the order made, for a test to slow some down.
    const std::vector<Node *> &nodes() const { return m_vMade; }

    Node *source() const { return m_pSource; }
    const QStringList &lines() const { return m_lLines; }
    bool hasRing() const { return m_bRing; }
    // The items of the ring, the only ones a cut may name.
    const QStringList &ringTitles() const { return m_lRing; }
    const std::vector<Node *> &logs() const { return m_vLogs; }
    // What each log gets, sorted.
    std::map<Node *, QStringList> expected() const
    {
        std::map<Node *, QStringList> mapLogs;
        for (Node *pLog : m_vLogs)
            mapLogs[pLog];
        for (const QString &strLine : m_lLines)
            walk(m_pSource, strLine, &mapLogs);
        for (auto &entry : mapLogs)
            entry.second.sort();
        return mapLogs;
    }
    QString describe() const { return m_strDescription; }

private:
    enum class Kind { Source, PassAll, Tag, Pad, Talk, Log, Other };

    int pick(int iFrom, int iTo) { return std::uniform_int_distribution<int>(iFrom, iTo)(m_random); }

    Node *add(const QString &strTitle, Kind eKind)
    {
        Node *pNode = m_graph.add(strTitle);
        m_kinds[pNode] = eKind;
        m_vMade.push_back(pNode);
        return pNode;
    }

    // A loop that pads what reaches it with "0" to iLength: E -> [F -> E, G -> out].
    Node *padLoop(int iIndex, int iLength, Node **ppOut)
    {
        Node *pE = add(QStringLiteral("Pad%1E").arg(iIndex), Kind::Pad);
        Node *pF = add(QStringLiteral("Pad%1F").arg(iIndex), Kind::Other);
        Node *pG = add(QStringLiteral("Pad%1G").arg(iIndex), Kind::Other);
        pE->bCountOnly = pF->bCountOnly = pG->bCountOnly = true;
        pE->fnWork = padding(iLength);
        pF->fnWork = passingLengths(0, iLength - 1);
        pG->fnWork = passingLengths(iLength, std::numeric_limits<int>::max());
        if (m_bSplitters) {
            // Each step leaves too, as "~<padded>": F passes only the plain
            // one round, G only the marked ones out.
            pE->fnWork = [iLength](const MessageBatch &vMessages) {
                MessageBatch vOut;
                for (const Message &msg : vMessages) {
                    Message padded = msg;
                    if (padded.m_strPayload.size() < iLength)
                        padded.m_strPayload.prepend(QLatin1Char('0'));
                    vOut.push_back(padded);
                    padded.m_strPayload.prepend(QLatin1Char('~'));
                    vOut.push_back(padded);
                }
                return vOut;
            };
            pF->fnWork = [iLength](const MessageBatch &vMessages) {
                MessageBatch vOut;
                for (const Message &msg : vMessages) {
                    if (!msg.m_strPayload.startsWith(QLatin1Char('~')) && msg.m_strPayload.size() < iLength)
                        vOut.push_back(msg);
                }
                return vOut;
            };
            pG->fnWork = [](const MessageBatch &vMessages) {
                MessageBatch vOut;
                for (const Message &msg : vMessages) {
                    if (msg.m_strPayload.startsWith(QLatin1Char('~')))
                        vOut.push_back(message(msg.m_strPayload.mid(1)));
                }
                return vOut;
            };
        }
        if (pick(0, 1) == 0) {
            Graph::join(pE, pF);
            Graph::join(pE, pG);
        } else {
            Graph::join(pE, pG);
            Graph::join(pE, pF);
        }
        Graph::join(pF, pE);
        m_pads[pE] = iLength;
        *ppOut = pG;
        return pE;
    }

    // Two scripts conversing iRounds rounds for each line, T then handing
    // it on: T -> [R, Out (drops the requests)], R -> T.
    Node *talk(int iIndex, int iRounds, Node **ppOut)
    {
        Node *pT = add(QStringLiteral("Talk%1T").arg(iIndex), Kind::Talk);
        Node *pR = add(QStringLiteral("Talk%1R").arg(iIndex), Kind::Other);
        Node *pOut = add(QStringLiteral("Talk%1Out").arg(iIndex), Kind::Other);
        pT->bScript = pR->bScript = true;
        pT->bCountOnly = pR->bCountOnly = pOut->bCountOnly = true;
        pT->fnWork = [iRounds](const MessageBatch &vMessages) {
            MessageBatch vOut;
            for (const Message &msg : vMessages) {
                const QString &str = msg.m_strPayload;
                if (!str.startsWith(QLatin1String("ans "))) {
                    vOut.push_back(message(QStringLiteral("req 0 ") + str));
                    continue;
                }
                const int n = str.section(u' ', 1, 1).toInt();
                const QString strLine = str.section(u' ', 2);
                vOut.push_back(n < iRounds ? message(QStringLiteral("req %1 ").arg(n + 1) + strLine) : message(strLine));
            }
            return vOut;
        };
        pR->fnWork = [](const MessageBatch &vMessages) {
            MessageBatch vOut;
            for (const Message &msg : vMessages) {
                if (msg.m_strPayload.startsWith(QLatin1String("req ")))
                    vOut.push_back(message(QStringLiteral("ans ") + msg.m_strPayload.mid(4)));
            }
            return vOut;
        };
        pOut->fnWork = [](const MessageBatch &vMessages) {
            MessageBatch vOut;
            for (const Message &msg : vMessages) {
                if (!msg.m_strPayload.startsWith(QLatin1String("req ")))
                    vOut.push_back(msg);
            }
            return vOut;
        };
        if (pick(0, 1) == 0) {
            Graph::join(pT, pR);
            Graph::join(pT, pOut);
        } else {
            Graph::join(pT, pOut);
            Graph::join(pT, pR);
        }
        Graph::join(pR, pT);
        *ppOut = pOut;
        return pT;
    }

    void build()
    {
        static const int s_aBursts[] = {1, 10, 100, 1000, 10000};
        const int iBurst = s_aBursts[pick(0, 4)];
        m_pSource = add(QStringLiteral("Source"), Kind::Source);
        for (int i = 0; i < iBurst; ++i)
            m_lLines.append(QStringLiteral("S:%1").arg(i));
        // Layers of pass-all and tagging items, each fed by one or two of the
        // layer before, the last into logs.
        std::vector<Node *> vLast{m_pSource};
        const int iLayers = pick(1, 3);
        int iGadget = 0;
        for (int iLayer = 0; iLayer < iLayers; ++iLayer) {
            std::vector<Node *> vLayer;
            const int iWidth = iBurst >= 1000 ? 1 : pick(1, 2);
            for (int i = 0; i < iWidth; ++i) {
                const bool bTag = pick(0, 1) == 0;
                Node *pNode = add(QStringLiteral("N%1.%2").arg(iLayer).arg(i), bTag ? Kind::Tag : Kind::PassAll);
                if (bTag) {
                    const QString strTag = QStringLiteral("/") + pNode->strTitle;
                    pNode->fnWork = [strTag](const MessageBatch &vMessages) {
                        MessageBatch vOut = vMessages;
                        for (Message &msg : vOut)
                            msg.m_strPayload.append(strTag);
                        return vOut;
                    };
                }
                pNode->bCountOnly = true;
                vLayer.push_back(pNode);
            }
            for (Node *pTo : vLayer) {
                Graph::join(vLast[size_t(pick(0, int(vLast.size()) - 1))], pTo);
                if (vLast.size() > 1 && pick(0, 2) == 0)
                    Graph::join(vLast[size_t(pick(0, int(vLast.size()) - 1))], pTo);
            }
            // A gadget hung on an item of this layer, its way out into a log.
            const int iWhat = pick(0, 3);
            if (iWhat < 3) {
                Node *pAt = vLayer[size_t(pick(0, int(vLayer.size()) - 1))];
                Node *pOut = nullptr;
                Node *pIn = nullptr;
                if (iWhat == 0) {
                    pIn = padLoop(iGadget, pick(12, 48), &pOut);
                } else if (iWhat == 1) {
                    // Conversations of many rounds for few lines.
                    pIn = talk(iGadget, iBurst <= 10 ? pick(1, 3000) : iBurst <= 100 ? pick(1, 100) : pick(1, 5), &pOut);
                } else {
                    Node *pPadOut = nullptr;
                    pIn = padLoop(iGadget, pick(12, 40), &pPadOut);
                    Node *pTalk = talk(iGadget, iBurst <= 100 ? pick(1, 50) : 2, &pOut);
                    Graph::join(pPadOut, pTalk);
                }
                Graph::join(pAt, pIn);
                Node *pLog = add(QStringLiteral("GadgetLog%1").arg(iGadget), Kind::Log);
                pLog->bSink = true;
                pLog->bCountOnly = iBurst > 1000;
                Graph::join(pOut, pLog);
                m_vLogs.push_back(pLog);
                ++iGadget;
            }
            vLast = vLayer;
        }
        for (size_t i = 0; i < vLast.size(); ++i) {
            Node *pLog = add(QStringLiteral("Log%1").arg(i), Kind::Log);
            pLog->bSink = true;
            pLog->bCountOnly = iBurst > 1000;
            Graph::join(vLast[i], pLog);
            m_vLogs.push_back(pLog);
        }
        // Maybe a ring that grows for ever, beside the rest.
        if (pick(0, 2) == 0) {
            m_bRing = true;
            Node *pE1 = add(QStringLiteral("RingA"), Kind::Other);
            Node *pE2 = add(QStringLiteral("RingB"), Kind::Other);
            pE1->fnWork = prefixing(QStringLiteral("[A] "));
            pE2->fnWork = prefixing(QStringLiteral("[B] "));
            pE1->bCountOnly = pE2->bCountOnly = true;
            Graph::join(pE1, pE2);
            Graph::join(pE2, pE1);
            Node *pAt = m_pSource->vTargets.empty() ? m_pSource : m_pSource->vTargets.front();
            Graph::join(pAt, pE1);
            m_lRing = {QStringLiteral("RingA"), QStringLiteral("RingB")};
        }
        // Sibling orders, permuted, in the order the items were made (not
        // by their addresses: a seed makes the same graph every time).
        for (Node *pNode : m_vMade) {
            const Kind eKind = m_kinds.at(pNode);
            if (eKind == Kind::Source || eKind == Kind::PassAll || eKind == Kind::Tag)
                std::shuffle(pNode->vTargets.begin(), pNode->vTargets.end(), m_random);
        }
        m_strDescription = QStringLiteral("%1 lines, %2 layers, %3 gadgets%4")
                               .arg(iBurst)
                               .arg(iLayers)
                               .arg(iGadget)
                               .arg(m_bRing ? QStringLiteral(", a ring") : QString());
    }

    // Where a line goes on the model (the ring adds nothing to a log).
    void walk(Node *pNode, const QString &strLine, std::map<Node *, QStringList> *pmapLogs) const
    {
        const Kind eKind = m_kinds.at(pNode);
        if (eKind == Kind::Log) {
            (*pmapLogs)[pNode].append(strLine);
            return;
        }
        QString strOut = strLine;
        std::vector<Node *> vNext = pNode->vTargets;
        if (eKind == Kind::Tag) {
            strOut += QStringLiteral("/") + pNode->strTitle;
        } else if (eKind == Kind::Pad) {
            // Padded, then out through G (with a splitting pad, each step).
            const int iLength = m_pads.at(pNode);
            const auto itG = std::find_if(vNext.cbegin(), vNext.cend(),
                                          [](const Node *p) { return p->strTitle.endsWith(QLatin1Char('G')); });
            vNext = (*itG)->vTargets;
            if (m_bSplitters) {
                QString strStep = strLine;
                do {
                    if (strStep.size() < iLength)
                        strStep.prepend(QLatin1Char('0'));
                    for (Node *pNext : vNext)
                        walk(pNext, strStep, pmapLogs);
                } while (strStep.size() < iLength);
                return;
            }
            strOut = strLine.rightJustified(iLength, QLatin1Char('0'));
        } else if (eKind == Kind::Talk) {
            const auto itOut = std::find_if(vNext.cbegin(), vNext.cend(),
                                            [](const Node *p) { return p->strTitle.endsWith(QLatin1String("Out")); });
            vNext = (*itOut)->vTargets;
        }
        for (Node *pNext : vNext) {
            if (m_kinds.at(pNext) == Kind::Other && pNext->strTitle.startsWith(QLatin1String("Ring")))
                continue;
            walk(pNext, strOut, pmapLogs);
        }
    }

    std::mt19937 m_random;
    bool m_bSplitters = false;
    Graph m_graph;
    std::map<Node *, Kind> m_kinds;
    std::vector<Node *> m_vMade;
    std::map<Node *, int> m_pads;
    Node *m_pSource = nullptr;
    QStringList m_lLines;
    std::vector<Node *> m_vLogs;
    bool m_bRing = false;
    QStringList m_lRing;
    QString m_strDescription;
};

} // namespace

void TestRoutingRoad::generatedGraphsHold_data()
{
    // NORVEX_ROAD_GRAPH_SEEDS="<first>-<last>" runs those seeds instead.
    QTest::addColumn<quint32>("seed");
    const QByteArray baRange = qgetenv("NORVEX_ROAD_GRAPH_SEEDS");
    if (!baRange.isEmpty()) {
        const QList<QByteArray> lEnds = baRange.split('-');
        for (quint32 u = lEnds.first().toUInt(); u <= lEnds.last().toUInt(); ++u)
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(u))) << u;
        return;
    }
    // Sanitized code runs the same paths several times slower: fewer seeds.
    for (quint32 u = 1; u <= (Sanitized ? 4u : 12u); ++u)
        QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(u))) << u;
}

void TestRoutingRoad::generatedGraphsHold()
{
    // Every finite road arrives whole at every log, whatever burst fed it and
    // in whichever order siblings come; only the ring is cut, its cut naming
    // only its items; what a road keeps alive stays under its bound.
    QFETCH(quint32, seed);
    GeneratedGraph graph(seed);
    qInfo().noquote() << graph.describe();
    TraceCapture capture;
    Roads::resetPeakHeldBytes();
    graph.source()->send(batchOf(graph.lines()));
    QVERIFY(settle());
    const QStringList lCuts = capture.linesContaining(kCut);
    if (!graph.hasRing()) {
        QVERIFY2(lCuts.isEmpty(), qPrintable(lCuts.join(u'\n')));
    } else {
        QVERIFY2(lCuts.size() == 1, qPrintable(lCuts.join(u'\n')));
        const QStringList lCutAt =
            lCuts.first().section(QLatin1String(" cut at "), 1).section(QLatin1Char(':'), 0, 0).split(QLatin1String(", "));
        for (const QString &strItem : lCutAt)
            QVERIFY2(graph.ringTitles().contains(strItem), qPrintable(lCuts.first()));
    }
    const std::map<Node *, QStringList> mapExpected = graph.expected();
    for (Node *pLog : graph.logs()) {
        const QStringList &lExpected = mapExpected.at(pLog);
        if (pLog->bCountOnly) {
            QCOMPARE(pLog->iReceived, qint64(lExpected.size()));
            quint64 uExpected = 0;
            for (const QString &strLine : lExpected)
                uExpected += payloadDigest(strLine);
            QVERIFY2(pLog->uSetDigest == uExpected, qPrintable(pLog->strTitle + QStringLiteral(": other lines")));
            continue;
        }
        QStringList lGot = pLog->lReceived;
        lGot.sort();
        QCOMPARE(lGot, lExpected);
    }
    QVERIFY2(Roads::peakHeldBytes() <= RoadBudgets::kHeldBytes, qPrintable(QString::number(Roads::peakHeldBytes())));
}

void TestRoutingRoad::slicedRoadsKeepTheOrderOfDirectCalls_data()
{
    // NORVEX_ROAD_GRAPH_SEEDS="<first>-<last>" runs those seeds instead.
    QTest::addColumn<quint32>("seed");
    const QByteArray baRange = qgetenv("NORVEX_ROAD_GRAPH_SEEDS");
    if (!baRange.isEmpty()) {
        const QList<QByteArray> lEnds = baRange.split('-');
        for (quint32 u = lEnds.first().toUInt(); u <= lEnds.last().toUInt(); ++u)
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(u))) << u;
        return;
    }
    for (quint32 u = 1; u <= (Sanitized ? 6u : 16u); ++u)
        QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(u))) << u;
}

// A graph of a seed (pad loops whose padding item makes two messages of
// each, one going round and one leaving, among the rest) run twice: as it
// comes, and with items that take a slice's time at points drawn from the
// seed, so that the road is put off at other moments, mid-loop among them.
// Each log gets the same messages in the same order both times: a road put
// off goes on as direct calls would have gone.
void TestRoutingRoad::slicedRoadsKeepTheOrderOfDirectCalls()
{
    QFETCH(quint32, seed);
    const auto runOnce = [seed](bool bSliced, std::vector<QStringList> *pvLogs) {
        GeneratedGraph graph(seed, true);
        if (bSliced) {
            std::mt19937 random(seed ^ 0x51ceu);
            // A few items take a slice's time at a few of their calls.
            for (Node *pNode : graph.nodes()) {
                if (std::uniform_int_distribution<int>(0, 2)(random) != 0 || pNode->bSink)
                    continue;
                const int iEvery = std::uniform_int_distribution<int>(1, 5)(random);
                auto fnWork = pNode->fnWork;
                auto piCalls = std::make_shared<int>(0);
                // Ten of its calls at most: the run takes a bounded time longer.
                pNode->fnWork = [fnWork, iEvery, piCalls](const MessageBatch &vMessages) {
                    if (++*piCalls % iEvery == 0 && *piCalls / iEvery <= 10) {
                        QElapsedTimer clock;
                        clock.start();
                        while (clock.elapsed() <= RoutingGuard::kSliceMs) {
                        }
                    }
                    return fnWork ? fnWork(vMessages) : vMessages;
                };
            }
        }
        graph.source()->send(batchOf(graph.lines()));
        // Order is what is looked at, not time: a starved sanitized run may
        // take long over a graph that grows until it is cut.
        if (!settle(3 * testDeadlineMs()))
            return false;
        for (Node *pLog : graph.logs())
            pvLogs->push_back(pLog->bCountOnly ? QStringList{QString::number(pLog->iReceived),
                                                              QString::number(pLog->uOrderDigest, 16)}
                                               : pLog->lReceived);
        return true;
    };
    std::vector<QStringList> vDirect;
    std::vector<QStringList> vSliced;
    QVERIFY(runOnce(false, &vDirect));
    QVERIFY(runOnce(true, &vSliced));
    QCOMPARE(vSliced.size(), vDirect.size());
    for (size_t i = 0; i < vDirect.size(); ++i)
        QCOMPARE(vSliced[i], vDirect[i]);
}

QTEST_GUILESS_MAIN(TestRoutingRoad)
#include "tst_routingroad.moc"
