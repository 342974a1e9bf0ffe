// Roads through projects made from a seed, run by the built program as a
// daemon: random graphs of filters, editors, test items, simulations and
// translators, fan-outs at any depth, paths that meet again, loops that strip
// a line a round, a ring that never ends fed a line every 20 ms, scripts that
// sleep as they hand on, one that sleeps in every line of a burst past its
// nesting bound, one that is slower than the flood its source brings until it
// is let go (fed by the source or through a script that hands it on),
// sources that burst and stream, and an end signal at a random moment;
// beside them (drawn apart, so a seed's graph stays as it was) loops fed
// bursts of up to 10,000 lines: a line (short, or of up to 64 KiB) growing a
// character a round until it leaves, scripts and translators answering each
// line once into the item that feeds them (a burst, or a burst and then a
// stream), two scripts conversing many rounds for each line, a script making
// two lines of each inside a strip loop, their arrows in random order; a
// ring fed a stream of lines, each a road of its own, through a chain of one
// to four filters with a log beside each step; and into the growing loop or
// the answering script, among lines that end, a line that never does,
// the rest of their lines streamed after it. Each seed is checked against
// what holds for every graph:
//
// - each log gets each source's messages once per path, and those of one
//   source along one path in the order sent;
// - roads that end deliver whole; a runaway (the ring, fed by its own
//   source and maybe as a branch of an item of the graph, the streamed
//   one, or the line that never leaves a loop whose other lines do) is cut
//   alone, each cut naming only its items and a loop, and told, in all at
//   the end too; the lines of its loop streamed after it arrive whole and
//   in order; the logs beside the streamed ring are never 2 s behind its
//   stream;
// - meanwhile another device's ticks reach their log, and another script's
//   timer runs, within a bound; every sleep of a script returns (what nests in
//   it runs first, so how late it returns is told, not bounded);
// - the memory stays bounded, also while a script is behind its flood (its
//   source is held), and SIGTERM ends the program within 2 s.
//
// The fixed seeds run in every suite; NORVEX_GENERATED_SEEDS="<first>-<last>"
// runs those instead (tools/stress.sh runs a long range). A seed that fails
// becomes a row of its own.

#include "common/deadline.h"
#include "common/e2eproject.h"
#include "common/logfilepayloads.h"
#include "common/loopprojects.h"
#include "common/norvexprocess.h"
#include "common/peakrss.h"
#include "common/sanitized.h"
#include "common/streamconnect.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <QtTest>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

namespace {

// What an item of the graph does with a line.
enum class Kind {
    Source,     // a device fed by the test
    PassAll,    // a filter passing everything
    PassEven,   // a filter passing the lines of even numbers
    Tag,        // an editor appending "/<title>"
    TestScript, // a test item whose script hands on the line with "/<title>", then may sleep
    SimScript,  // the same in a simulation
    Translator, // a translator whose script may sleep, handing the line on unchanged
    Strip,      // an editor removing one leading '#'
    StripBack,  // a filter passing what still begins with '#', back to Strip
    StripOut,   // a filter passing what no longer begins with '#'
    Ring,       // an editor adding a prefix, joined both ways with another: never ends
    Log,
    Grow,       // an editor adding a leading '#' while there are fewer than iRounds
    GrowBack,   // a filter passing what has fewer than iRounds leading '#', back to Grow
    GrowOut,    // a filter passing what has iRounds leading '#'
    Answer,     // a script (bScript: test item, simulation, translator) answering once into its feeder
    Talker,     // a script opening a conversation of iRounds requests for each line
    Replier,    // a script answering each request of the talker
    PassDone,   // a filter passing the end of a conversation
    Split       // a script (eScript) handing on each line twice, with "/a" and with "/b"
};

struct Item
{
    Kind eKind = Kind::PassAll;
    QString strTitle;
    QString strKey; // ConfigItem<n>
    std::vector<int> vTargets;
    int iSleepEvery = 0; // a script sleeps after every so many lines (0: never)
    int iSleepMs = 0;
    bool bSlowUntilFast = false; // sleeps iSleepMs in every line until the file "fast" is there
    int iRounds = 0;
    Kind eScript = Kind::TestScript; // what an answering or conversing script runs in
    // Grow and Answer: a line of 'g' never leaves, gaining a 'g' a round (1)
    // or doubling (2); 0: none comes.
    int iRunaway = 0;
};

// A line of a source: "#...#S<k>:<n>" and the tags items append.
const QRegularExpression &linePattern()
{
    static const QRegularExpression re(QStringLiteral("^#*S(\\d+):(\\d+)(.*)$"));
    return re;
}

class GeneratedProject
{
public:
    explicit GeneratedProject(quint32 uSeed)
        : m_random(uSeed)
    {
        build();
    }

    const std::vector<Item> &items() const { return m_vItems; }
    const std::vector<int> &sources() const { return m_vSources; }
    const std::vector<int> &logs() const { return m_vLogs; }
    int ringSource() const { return m_iRingSource; }
    // A source feeding only a script that sleeps in every line, past its
    // nesting bound when a burst comes (-1: none).
    int deepSource() const { return m_iDeepSource; }
    // A source flooding a script that sleeps in every line until it is let
    // go (-1: none).
    int slowSource() const { return m_iSlowSource; }

    // Maybe adds the slow script and its source, as rSlow decides (a
    // generator of its own: the rest of a seed stays as it was).
    void addSlowScript(std::mt19937 &rSlow)
    {
        if (std::uniform_int_distribution<int>(1, 100)(rSlow) > 60)
            return;
        m_iSlowSource = add(Kind::Source, QStringLiteral("S%1").arg(m_vItems.size()));
        const int iSlow = add(std::uniform_int_distribution<int>(0, 1)(rSlow) ? Kind::TestScript : Kind::SimScript,
                              QStringLiteral("Slow%1").arg(m_iSlowSource));
        m_vItems[size_t(iSlow)].bSlowUntilFast = true;
        m_vItems[size_t(iSlow)].iSleepMs = std::uniform_int_distribution<int>(20, 60)(rSlow);
        join(iSlow, m_vLogs[size_t(std::uniform_int_distribution<int>(0, int(m_vLogs.size()) - 1)(rSlow))]);
        // Fed by its source, or by a script that hands on what the source
        // brings: then that script waits in its sends and holds the source.
        if (std::uniform_int_distribution<int>(0, 1)(rSlow)) {
            const int iFeeder =
                add(std::uniform_int_distribution<int>(0, 1)(rSlow) ? Kind::TestScript : Kind::SimScript,
                    QStringLiteral("Feed%1").arg(m_iSlowSource));
            join(m_iSlowSource, iFeeder);
            join(iFeeder, iSlow);
        } else {
            join(m_iSlowSource, iSlow);
        }
    }
    // Adds, as rExtra decides, loops fed by sources of their own: loops whose
    // line grows a character a round until it has some tens, scripts and
    // translators answering each line once into the item that feeds them,
    // two scripts conversing many rounds for each line; each fed a burst of
    // up to 10,000 lines, its arrows in random order.
    void addLoops(std::mt19937 &rExtra)
    {
        const auto pickExtra = [&rExtra](int iFrom, int iTo) {
            return std::uniform_int_distribution<int>(iFrom, iTo)(rExtra);
        };
        const size_t iFirst = m_vItems.size();
        const int iLog = add(Kind::Log, QStringLiteral("LX"));
        int iGrowSource = -1;
        if (pickExtra(1, 100) <= 70) {
            const int iSource = add(Kind::Source, QStringLiteral("S%1").arg(m_vItems.size()));
            iGrowSource = iSource;
            const int iGrow = add(Kind::Grow, QStringLiteral("GE%1").arg(iSource));
            const int iBack = add(Kind::GrowBack, QStringLiteral("GB%1").arg(iSource));
            const int iOut = add(Kind::GrowOut, QStringLiteral("GO%1").arg(iSource));
            const int iRounds = pickExtra(5, 60);
            for (int i : {iGrow, iBack, iOut})
                m_vItems[size_t(i)].iRounds = iRounds;
            join(iSource, iGrow);
            join(iGrow, iBack);
            join(iGrow, iOut);
            join(iBack, iGrow);
            join(iOut, iLog);
            m_mapExtraLines[iSource] = pickExtra(100, 10000);
        }
        int iAnswerSource = -1;
        if (pickExtra(1, 100) <= 70) {
            const int iSource = add(Kind::Source, QStringLiteral("S%1").arg(m_vItems.size()));
            iAnswerSource = iSource;
            const int iFeeder = add(Kind::PassAll, QStringLiteral("AF%1").arg(iSource));
            const int iAnswer = add(Kind::Answer, QStringLiteral("A%1").arg(iSource));
            static const Kind aScripts[] = {Kind::TestScript, Kind::SimScript, Kind::Translator};
            m_vItems[size_t(iAnswer)].eScript = aScripts[pickExtra(0, 2)];
            join(iSource, iFeeder);
            join(iFeeder, iAnswer);
            join(iFeeder, iLog);
            join(iAnswer, iFeeder);
            m_mapExtraLines[iSource] = pickExtra(100, 10000);
        }
        if (pickExtra(1, 100) <= 70) {
            const int iSource = add(Kind::Source, QStringLiteral("S%1").arg(m_vItems.size()));
            const int iTalker = add(Kind::Talker, QStringLiteral("CT%1").arg(iSource));
            const int iReplier = add(Kind::Replier, QStringLiteral("CR%1").arg(iSource));
            const int iDone = add(Kind::PassDone, QStringLiteral("CD%1").arg(iSource));
            const Kind eScript = pickExtra(0, 1) ? Kind::TestScript : Kind::SimScript;
            m_vItems[size_t(iTalker)].eScript = eScript;
            m_vItems[size_t(iReplier)].eScript = eScript;
            const int iRounds = pickExtra(10, 3000);
            m_vItems[size_t(iTalker)].iRounds = iRounds;
            join(iSource, iTalker);
            join(iTalker, iReplier);
            join(iTalker, iDone);
            join(iReplier, iTalker);
            join(iDone, iLog);
            // Some 200,000 requests at most.
            m_mapExtraLines[iSource] = qBound(1, 200000 / iRounds, pickExtra(1, 1000));
        }
        for (size_t i = iFirst; i < m_vItems.size(); ++i)
            std::shuffle(m_vItems[i].vTargets.begin(), m_vItems[i].vTargets.end(), rExtra);
        m_vExtraLogs.push_back(iLog);
        // The growing loop's lines short, some KiB or tens of KiB long (drawn
        // last, so the rest of a seed's graph stays as it was): a long line
        // grows by what it gains a round, not by its size. Some MB a burst.
        if (iGrowSource >= 0) {
            const int iPad = std::array<int, 3>{0, pickExtra(1000, 8000), pickExtra(32000, 64000)}[pickExtra(0, 2)];
            m_mapExtraPad[iGrowSource] = iPad;
            if (iPad > 0)
                m_mapExtraLines[iGrowSource] = qMax(1, qMin(m_mapExtraLines[iGrowSource], 2000000 / iPad));
        }
        // The answering script fed its burst, or the burst and then a stream.
        if (iAnswerSource >= 0)
            m_mapExtraStreamed[iAnswerSource] = qMin(m_mapExtraLines[iAnswerSource] - 1, pickExtra(0, 1) * 200);
        // A script making two lines of each inside a strip loop (drawn
        // last): a line of h leading '#' goes round h times and comes out as
        // 2^h lines, each its own path.
        if (pickExtra(1, 100) <= 70) {
            const int iSource = add(Kind::Source, QStringLiteral("S%1").arg(m_vItems.size()));
            const int iSplit = add(Kind::Split, QStringLiteral("P%1").arg(iSource));
            static const Kind aScripts[] = {Kind::TestScript, Kind::SimScript, Kind::Translator};
            m_vItems[size_t(iSplit)].eScript = aScripts[pickExtra(0, 2)];
            const int iStrip = add(Kind::Strip, QStringLiteral("PX%1").arg(iSource));
            const int iBack = add(Kind::StripBack, QStringLiteral("PY%1").arg(iSource));
            const int iOut = add(Kind::StripOut, QStringLiteral("PZ%1").arg(iSource));
            join(iSource, iSplit);
            join(iSplit, iStrip);
            join(iStrip, iBack);
            join(iStrip, iOut);
            join(iBack, iSplit);
            join(iOut, iLog);
            std::shuffle(m_vItems[size_t(iStrip)].vTargets.begin(), m_vItems[size_t(iStrip)].vTargets.end(), rExtra);
            const int iHashes = pickExtra(1, 3);
            m_vItems[size_t(iSplit)].iRounds = iHashes;
            m_mapExtraHashes[iSource] = iHashes;
            m_mapExtraLines[iSource] = pickExtra(1, 2000);
        }
    }
    // Maybe adds, as rRing decides, a ring fed a stream through a chain of
    // one to four filters, each with a log beside its next step: every line
    // of the stream is a road of its own into the ring, and the logs beside
    // it at each depth get every line, on time.
    void addStreamedRing(std::mt19937 &rRing)
    {
        const auto pickRing = [&rRing](int iFrom, int iTo) {
            return std::uniform_int_distribution<int>(iFrom, iTo)(rRing);
        };
        if (pickRing(1, 100) > 60)
            return;
        m_iStreamSource = add(Kind::Source, QStringLiteral("S%1").arg(m_vItems.size()));
        const int iLevels = pickRing(1, 4);
        int iFrom = m_iStreamSource;
        std::vector<int> vFilters;
        for (int k = 0; k < iLevels; ++k) {
            const int iFilter = add(Kind::PassAll, QStringLiteral("QF%1").arg(k));
            vFilters.push_back(iFilter);
            const int iLog = add(Kind::Log, QStringLiteral("LQ%1").arg(k));
            join(iFrom, iFilter);
            join(iFilter, iLog);
            m_vStreamLogs.push_back(iLog);
            iFrom = iFilter;
        }
        const int iA = add(Kind::Ring, QStringLiteral("RingQA"));
        const int iB = add(Kind::Ring, QStringLiteral("RingQB"));
        join(iFrom, iA);
        join(iA, iB);
        join(iB, iA);
        // The ring's arrow first or last at each fan-out.
        for (const int iFilter : vFilters) {
            if (pickRing(0, 1))
                std::reverse(m_vItems[size_t(iFilter)].vTargets.begin(), m_vItems[size_t(iFilter)].vTargets.end());
        }
        m_iStreamLines = pickRing(300, 800);
        m_iStreamPaceMs = pickRing(4, 10);
    }
    // Maybe sends, as rRun decides, a line that never leaves into the loops
    // addLoops made whose other lines end (the growing loop, the answering
    // script), among its lines: their burst first, then the runaway, then
    // the rest streamed, each line of which still arrives whole and in order
    // while the runaway is cut and told. The line is "g": the growing
    // loop's editor adds a 'g' a round or doubles it; the answering script
    // doubles it (the log beside its feeder gets its rounds, a few KiB).
    void addRunaways(std::mt19937 &rRun)
    {
        const auto pickRun = [&rRun](int iFrom, int iTo) {
            return std::uniform_int_distribution<int>(iFrom, iTo)(rRun);
        };
        for (auto &entry : m_mapExtraLines) {
            const int iSource = entry.first;
            const int iFirst = m_vItems[size_t(iSource)].vTargets.front();
            int iLoop = -1;
            if (m_vItems[size_t(iFirst)].eKind == Kind::Grow) {
                iLoop = iFirst;
            } else {
                for (const int iTarget : m_vItems[size_t(iFirst)].vTargets) {
                    if (m_vItems[size_t(iTarget)].eKind == Kind::Answer)
                        iLoop = iTarget;
                }
            }
            if (iLoop < 0 || pickRun(1, 100) > 60)
                continue;
            Item &loop = m_vItems[size_t(iLoop)];
            loop.iRunaway = loop.eKind == Kind::Grow ? pickRun(1, 2) : 2;
            if (loop.eKind == Kind::Grow) {
                for (const int iTarget : loop.vTargets)
                    m_vItems[size_t(iTarget)].iRunaway = loop.iRunaway;
            }
            // The rest of the lines streamed after it: some hundreds.
            int &iStreamed = m_mapExtraStreamed[iSource];
            iStreamed = qMin(entry.second - 1, qMax(iStreamed, pickRun(100, 300)));
            m_mapRunawayAt[iSource] = pickRun(0, qMax(0, iStreamed / 4));
            // The loop: the editor and the filter back to it, or the script
            // and its feeder.
            QStringList &lTitles = m_mapRunawayItems[iSource];
            lTitles << loop.strTitle << m_vItems[size_t(iFirst)].strTitle;
            for (const int iTarget : loop.vTargets) {
                if (m_vItems[size_t(iTarget)].eKind == Kind::GrowBack)
                    lTitles.last() = m_vItems[size_t(iTarget)].strTitle;
            }
        }
    }
    // Of a source addRunaways chose, where its runaway line goes among the
    // lines it streams (-1: none comes), and the items of its loop.
    int runawayAt(int iSource) const
    {
        const auto it = m_mapRunawayAt.find(iSource);
        return it == m_mapRunawayAt.end() ? -1 : it->second;
    }
    const std::map<int, QStringList> &runawayLoops() const { return m_mapRunawayItems; }
    // The source of the streamed ring (-1: none), its logs, how many lines it
    // streams and how many ms apart.
    int streamSource() const { return m_iStreamSource; }
    const std::vector<int> &streamLogs() const { return m_vStreamLogs; }
    int streamLines() const { return m_iStreamLines; }
    int streamPaceMs() const { return m_iStreamPaceMs; }
    // Of addLoops's lines of a source, how many it streams after its burst.
    int extraStreamed(int iSource) const
    {
        const auto it = m_mapExtraStreamed.find(iSource);
        return it == m_mapExtraStreamed.end() ? 0 : it->second;
    }
    // The leading '#' of addLoops's lines of a source.
    QString extraHashes(int iSource) const
    {
        const auto it = m_mapExtraHashes.find(iSource);
        return QString(it == m_mapExtraHashes.end() ? 0 : it->second, QLatin1Char('#'));
    }
    // What addLoops's sources put after each line's number ("" or a run of '-').
    QString extraPad(int iSource) const
    {
        const auto it = m_mapExtraPad.find(iSource);
        return it == m_mapExtraPad.end() || it->second == 0 ? QString()
                                                            : QLatin1Char(':') + QString(it->second, QLatin1Char('-'));
    }
    // The sources addLoops added and the lines each sends in one write.
    const std::map<int, int> &extraLines() const { return m_mapExtraLines; }
    const std::vector<int> &extraLogs() const { return m_vExtraLogs; }

    int pick(int iFrom, int iTo) { return std::uniform_int_distribution<int>(iFrom, iTo)(m_random); }
    bool chance(int iPercent) { return pick(1, 100) <= iPercent; }

    // What each log gets for one line of a source, once per path.
    void expect(int iSource, const QString &strLine, std::map<int, QStringList> *pmapLogs) const
    {
        walk(iSource, strLine, pmapLogs, 0);
    }

    // Lines a line of the source gives in all the logs.
    int fanOut(int iSource) const
    {
        std::map<int, QStringList> mapLogs;
        expect(iSource, QStringLiteral("S0:0"), &mapLogs);
        int iCount = 0;
        for (const auto &entry : mapLogs)
            iCount += int(entry.second.size());
        return iCount;
    }

    QString describe() const
    {
        QStringList l;
        for (const Item &item : m_vItems) {
            QStringList lTo;
            for (int i : item.vTargets)
                lTo << m_vItems[size_t(i)].strTitle;
            QString strWhat;
            if (item.eKind == Kind::Answer || item.eKind == Kind::Talker || item.eKind == Kind::Split)
                strWhat = QStringLiteral("(%1 %2)")
                              .arg(item.eScript == Kind::SimScript    ? QStringLiteral("simulation")
                                       : item.eScript == Kind::Translator ? QStringLiteral("translator")
                                                                          : QStringLiteral("test item"))
                              .arg(item.iRounds);
            else if (item.eKind == Kind::Grow)
                strWhat = QStringLiteral("(%1)").arg(item.iRounds);
            else if (item.eKind == Kind::Source && !extraPad(int(&item - m_vItems.data())).isEmpty())
                strWhat = QStringLiteral("(lines of %1)").arg(extraPad(int(&item - m_vItems.data())).size());
            else if (item.eKind == Kind::Source && extraStreamed(int(&item - m_vItems.data())) > 0)
                strWhat = QStringLiteral("(%1 streamed)").arg(extraStreamed(int(&item - m_vItems.data())));
            else if (int(&item - m_vItems.data()) == m_iStreamSource)
                strWhat = QStringLiteral("(%1 lines %2 ms apart)").arg(m_iStreamLines).arg(m_iStreamPaceMs);
            if (item.iRunaway > 0 && item.eKind != Kind::GrowBack && item.eKind != Kind::GrowOut)
                strWhat += item.iRunaway == 1 ? QStringLiteral("(a runaway gaining a 'g' a round)")
                                              : QStringLiteral("(a runaway doubling)");
            l << item.strTitle + strWhat + QStringLiteral("->") + lTo.join(u',');
        }
        return l.join(u' ');
    }

private:
    int add(Kind eKind, const QString &strTitle)
    {
        Item item;
        item.eKind = eKind;
        item.strTitle = strTitle;
        item.strKey = QStringLiteral("ConfigItem%1").arg(m_vItems.size() + 1);
        m_vItems.push_back(item);
        return int(m_vItems.size()) - 1;
    }

    void join(int iFrom, int iTo)
    {
        std::vector<int> &v = m_vItems[size_t(iFrom)].vTargets;
        if (std::find(v.begin(), v.end(), iTo) == v.end())
            v.push_back(iTo);
    }

    // A strip loop from iFrom to iTo: a line loses a leading '#' each round
    // and goes on once it has none.
    void stripLoop(int iFrom, int iTo, int iIndex)
    {
        const int iStrip = add(Kind::Strip, QStringLiteral("X%1").arg(iIndex));
        const int iBack = add(Kind::StripBack, QStringLiteral("Y%1").arg(iIndex));
        const int iOut = add(Kind::StripOut, QStringLiteral("Z%1").arg(iIndex));
        join(iFrom, iStrip);
        join(iStrip, iBack);
        join(iBack, iStrip);
        join(iStrip, iOut);
        join(iOut, iTo);
    }

    void build()
    {
        const int iSources = pick(1, 3);
        for (int i = 0; i < iSources; ++i)
            m_vSources.push_back(add(Kind::Source, QStringLiteral("S%1").arg(i)));
        const int iLogs = pick(2, 3);
        // Layers of stages; each takes lines from the layer before (or a
        // source) and some from further back.
        std::vector<std::vector<int>> vLayers;
        vLayers.push_back(m_vSources);
        const int iLayers = pick(2, 4);
        int iIndex = 0;
        for (int iLayer = 0; iLayer < iLayers; ++iLayer) {
            std::vector<int> vLayer;
            const int iWidth = pick(1, 3);
            for (int j = 0; j < iWidth; ++j, ++iIndex) {
                static const Kind aKinds[] = {Kind::PassAll,    Kind::PassEven,  Kind::Tag,
                                              Kind::TestScript, Kind::SimScript, Kind::Translator};
                const Kind eKind = aKinds[pick(0, 5)];
                const QString strTitle = QStringLiteral("%1%2")
                                             .arg(eKind == Kind::PassAll       ? QStringLiteral("F")
                                                      : eKind == Kind::PassEven ? QStringLiteral("V")
                                                      : eKind == Kind::Tag      ? QStringLiteral("E")
                                                      : eKind == Kind::TestScript ? QStringLiteral("T")
                                                      : eKind == Kind::SimScript  ? QStringLiteral("M")
                                                                                  : QStringLiteral("R"))
                                             .arg(iIndex);
                int iItem = add(eKind, strTitle);
                if (eKind == Kind::TestScript || eKind == Kind::SimScript || eKind == Kind::Translator) {
                    if (chance(60)) {
                        m_vItems[size_t(iItem)].iSleepEvery = pick(3, 12);
                        m_vItems[size_t(iItem)].iSleepMs = pick(10, 120);
                    }
                }
                // A translator hands lines on unchanged: an editor after it
                // names the path.
                int iOut = iItem;
                if (eKind == Kind::Translator) {
                    iOut = add(Kind::Tag, QStringLiteral("RT%1").arg(iIndex));
                    join(iItem, iOut);
                }
                // Its input: one or two of the layer before, maybe one further back.
                const std::vector<int> &vBefore = vLayers.back();
                const int iFeeds = std::min<int>(int(vBefore.size()), pick(1, 2));
                for (int k = 0; k < iFeeds; ++k) {
                    const int iFrom = vBefore[size_t(pick(0, int(vBefore.size()) - 1))];
                    if (chance(25) && m_vItems[size_t(iFrom)].eKind == Kind::Source) {
                        // The source's lines come with leading '#': a strip loop first.
                        stripLoop(iFrom, iItem, iIndex);
                        m_vHashed.push_back(iFrom);
                    } else {
                        join(iFrom, iItem);
                    }
                }
                if (vLayers.size() > 1 && chance(30)) {
                    const std::vector<int> &vFar = vLayers[size_t(pick(0, int(vLayers.size()) - 2))];
                    join(vFar[size_t(pick(0, int(vFar.size()) - 1))], iItem);
                }
                vLayer.push_back(iOut);
            }
            vLayers.push_back(vLayer);
        }
        // The logs: the last layer feeds each, and items of any layer some more.
        for (int i = 0; i < iLogs; ++i)
            m_vLogs.push_back(add(Kind::Log, QStringLiteral("L%1").arg(i)));
        for (int iFrom : vLayers.back())
            join(iFrom, m_vLogs[size_t(pick(0, iLogs - 1))]);
        for (size_t iLayer = 1; iLayer < vLayers.size(); ++iLayer) {
            for (int iFrom : vLayers[iLayer]) {
                if (chance(35))
                    join(iFrom, m_vLogs[size_t(pick(0, iLogs - 1))]);
            }
        }
        // A source without a target feeds the first layer.
        for (int iSource : m_vSources) {
            if (m_vItems[size_t(iSource)].vTargets.empty())
                join(iSource, vLayers[1][size_t(pick(0, int(vLayers[1].size()) - 1))]);
        }
        // A log without an input takes one from the first layer.
        for (int iLog : m_vLogs) {
            bool bFed = false;
            for (const Item &item : m_vItems)
                bFed = bFed || std::find(item.vTargets.begin(), item.vTargets.end(), iLog) != item.vTargets.end();
            if (!bFed)
                join(vLayers[1][0], iLog);
        }
        // A script that sleeps in every line, fed by a source of its own, into a log.
        if (chance(50)) {
            m_iDeepSource = add(Kind::Source, QStringLiteral("S%1").arg(m_vSources.size() + 1));
            const int iDeep =
                add(chance(50) ? Kind::TestScript : Kind::SimScript, QStringLiteral("Deep%1").arg(m_iDeepSource));
            m_vItems[size_t(iDeep)].iSleepEvery = 1;
            m_vItems[size_t(iDeep)].iSleepMs = pick(150, 300);
            join(m_iDeepSource, iDeep);
            join(iDeep, m_vLogs[size_t(pick(0, iLogs - 1))]);
        }
        // A ring that never ends, fed by a source of its own, and maybe also
        // a branch beside the healthy ones of an item of the graph.
        if (chance(40)) {
            m_iRingSource = add(Kind::Source, QStringLiteral("S%1").arg(m_vSources.size()));
            const int iA = add(Kind::Ring, QStringLiteral("RingA"));
            const int iB = add(Kind::Ring, QStringLiteral("RingB"));
            join(m_iRingSource, iA);
            join(iA, iB);
            join(iB, iA);
            if (chance(50)) {
                const std::vector<int> &vFrom = vLayers[size_t(pick(1, int(vLayers.size()) - 1))];
                join(vFrom[size_t(pick(0, int(vFrom.size()) - 1))], iA);
            }
        }
    }

    static int leadingHashes(const QString &strLine)
    {
        int i = 0;
        while (i < strLine.size() && strLine.at(i) == QLatin1Char('#'))
            ++i;
        return i;
    }

    // The lines item iItem gives for strLine.
    QStringList give(const Item &item, const QString &strLine) const
    {
        const QRegularExpressionMatch match = linePattern().match(strLine);
        switch (item.eKind) {
        case Kind::PassEven:
            return match.captured(2).toInt() % 2 == 0 ? QStringList{strLine} : QStringList{};
        case Kind::Tag:
        case Kind::TestScript:
        case Kind::SimScript:
            return {strLine + QLatin1Char('/') + item.strTitle};
        case Kind::Strip:
            return {strLine.startsWith(QLatin1Char('#')) ? strLine.mid(1) : strLine};
        case Kind::StripBack:
            return strLine.startsWith(QLatin1Char('#')) ? QStringList{strLine} : QStringList{};
        case Kind::StripOut:
            return strLine.startsWith(QLatin1Char('#')) ? QStringList{} : QStringList{strLine};
        case Kind::Grow:
            return {leadingHashes(strLine) < item.iRounds ? QLatin1Char('#') + strLine : strLine};
        case Kind::GrowBack:
            return leadingHashes(strLine) < item.iRounds ? QStringList{strLine} : QStringList{};
        case Kind::GrowOut:
            return leadingHashes(strLine) == item.iRounds ? QStringList{strLine} : QStringList{};
        case Kind::Answer:
            return strLine.endsWith(QLatin1Char('/') + item.strTitle) ? QStringList{}
                                                                      : QStringList{strLine + QLatin1Char('/') + item.strTitle};
        case Kind::PassDone:
            return strLine.endsWith(QLatin1String("/done")) ? QStringList{strLine} : QStringList{};
        case Kind::Split:
            return {strLine + QLatin1String("/a"), strLine + QLatin1String("/b")};
        default:
            return {strLine};
        }
    }

    void walk(int iItem, const QString &strLine, std::map<int, QStringList> *pmapLogs, int iDepth) const
    {
        const Item &item = m_vItems[size_t(iItem)];
        if (item.eKind == Kind::Log) {
            (*pmapLogs)[iItem].append(strLine);
            return;
        }
        if (item.eKind == Kind::Ring || item.eKind == Kind::Replier || iDepth > 200)
            return;
        if (item.eKind == Kind::Talker) {
            // The conversation's end goes on; its requests stay between the two.
            for (int iTarget : item.vTargets) {
                if (m_vItems[size_t(iTarget)].eKind != Kind::Replier)
                    walk(iTarget, strLine + QStringLiteral("/done"), pmapLogs, iDepth + 1);
            }
            return;
        }
        const QStringList lOut = item.eKind == Kind::Source ? QStringList{strLine} : give(item, strLine);
        for (const QString &strOut : lOut) {
            for (int iTarget : item.vTargets)
                walk(iTarget, strOut, pmapLogs, iDepth + 1);
        }
    }

public:
    // The sources whose lines come with leading '#'.
    std::vector<int> m_vHashed;

private:
    std::mt19937 m_random;
    std::vector<Item> m_vItems;
    std::vector<int> m_vSources;
    std::vector<int> m_vLogs;
    int m_iRingSource = -1;
    int m_iDeepSource = -1;
    int m_iSlowSource = -1;
    std::map<int, int> m_mapExtraLines;
    std::map<int, int> m_mapExtraPad;
    std::map<int, int> m_mapExtraStreamed;
    std::map<int, int> m_mapExtraHashes;
    std::map<int, int> m_mapRunawayAt;
    std::map<int, QStringList> m_mapRunawayItems;
    std::vector<int> m_vExtraLogs;
    int m_iStreamSource = -1;
    std::vector<int> m_vStreamLogs;
    int m_iStreamLines = 0;
    int m_iStreamPaceMs = 0;
};

QByteArray marker(const QString &strFile)
{
    return "var hMarks = so.fileOpen(so.projectDir() + '/" + strFile.toUtf8()
        + "', 'w');\n"
          "function mark(s) { so.fileWrite(hMarks, s + ';'); }\n";
}

// The script of a test item or simulation: hands each line on with its tag,
// then sleeps after every so many, marking how long each sleep took.
QByteArray forwardingScript(const Item &item)
{
    if (item.bSlowUntilFast)
        return "function processMessage(t, s, p, m) {\n"
               "  so.sendMessage(p + '/"
            + item.strTitle.toUtf8()
            + "');\n"
              "  if (!so.fileExists(so.projectDir() + '/fast')) so.sleep("
            + QByteArray::number(item.iSleepMs) + ");\n}\n";
    return marker(item.strTitle + QStringLiteral(".txt"))
        + "var n = 0;\n"
          "function processMessage(t, s, p, m) {\n"
          "  so.sendMessage(p + '/"
        + item.strTitle.toUtf8()
        + "');\n"
          "  if ("
        + QByteArray::number(item.iSleepEvery) + " > 0 && ++n % " + QByteArray::number(qMax(1, item.iSleepEvery))
        + " == 0) { mark('w'); var t0 = Date.now(); so.sleep(" + QByteArray::number(item.iSleepMs)
        + "); mark(Date.now() - t0 - " + QByteArray::number(item.iSleepMs)
        + "); }\n"
          "}\n";
}

// A translator's script: sleeps after every so many lines, translates none.
QByteArray translatorScript(const Item &item)
{
    return marker(item.strTitle + QStringLiteral(".txt"))
        + "var n = 0;\n"
          "function processMessage(t, s, p, m) {\n"
          "  if ("
        + QByteArray::number(item.iSleepEvery) + " > 0 && ++n % " + QByteArray::number(qMax(1, item.iSleepEvery))
        + " == 0) { mark('w'); var t0 = Date.now(); so.sleep(" + QByteArray::number(item.iSleepMs)
        + "); mark(Date.now() - t0 - " + QByteArray::number(item.iSleepMs)
        + "); }\n"
          "  return false;\n"
          "}\n";
}

// The script of an answering item: answers each line once, into its feeder
// (a translator translates it: the line itself goes no further).
QByteArray answeringScript(const Item &item)
{
    const QByteArray baTag = '/' + item.strTitle.toUtf8();
    // The runaway line doubles each round.
    const QByteArray baRunaway =
        item.iRunaway > 0 ? "  if (p.charAt(0) == 'g') { so.sendMessage(p + p); return true; }\n" : "";
    return "function processMessage(t, s, p, m) {\n" + baRunaway
        + "  if (p.slice(-" + QByteArray::number(baTag.size()) + ") != '" + baTag + "')\n"
           "    so.sendMessage(p + '" + baTag + "');\n"
        + "  return true;\n}\n";
}

// A talker: for each line "req 1" to "req <rounds>" to the replier, each
// after its answer, then the line with "/done".
QByteArray talkerScript(const Item &item)
{
    return "function processMessage(t, s, p, m) {\n"
           "  var i = p.indexOf('/');\n"
           "  var base = i < 0 ? p : p.slice(0, i);\n"
           "  var n = i < 0 ? 0 : parseInt(p.slice(i + 2));\n"
           "  if (i >= 0 && p.charAt(i + 1) != 'a') return true;\n"
           "  so.sendMessage(n >= " + QByteArray::number(item.iRounds) + " ? base + '/done' : base + '/q' + (n + 1));\n"
           "  return true;\n}\n";
}

// A replier: answers "<line>/q<n>" with "<line>/a<n>".
const QByteArray s_baReplier = "function processMessage(t, s, p, m) {\n"
                               "  var i = p.indexOf('/q');\n"
                               "  if (i >= 0) so.sendMessage(p.slice(0, i) + '/a' + p.slice(i + 2));\n"
                               "  return true;\n}\n";

// A script handing on each line twice, with "/a" and with "/b" (a translator
// translates it into both: the line itself goes no further).
const QByteArray s_baSplitter = "function processMessage(t, s, p, m) {\n"
                                "  so.sendMessage(p + '/a');\n"
                                "  so.sendMessage(p + '/b');\n"
                                "  return true;\n}\n";

// Another script's timer, marking the time of each of its runs.
const QByteArray s_baWaiter = "var hMarks = so.fileOpen(so.projectDir() + '/waiter.txt', 'w');\n"
                              "function tick(p) { so.fileWrite(hMarks, Date.now() + ';'); }\n"
                              "function start() { so.timerStartCyclic(so.timerCreate('tick', ''), 20); }\n";

// Numbers marked by a script ("<n>;<n>;...").
QList<qint64> numbersIn(const QByteArray &baMarks)
{
    QList<qint64> l;
    for (const QByteArray &ba : baMarks.split(';')) {
        if (!ba.isEmpty() && ba != "w")
            l << ba.toLongLong();
    }
    return l;
}

} // namespace

class TestGeneratedRoads : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roadsHoldForAnyGraph_data();
    void roadsHoldForAnyGraph();
};

void TestGeneratedRoads::roadsHoldForAnyGraph_data()
{
    QTest::addColumn<quint32>("seed");
    const QByteArray baRange = qgetenv("NORVEX_GENERATED_SEEDS");
    if (!baRange.isEmpty()) {
        const QList<QByteArray> lEnds = baRange.split('-');
        const quint32 uFirst = lEnds.first().toUInt();
        const quint32 uLast = lEnds.last().toUInt();
        for (quint32 u = uFirst; u <= uLast; ++u)
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(u))) << u;
        return;
    }
    // Seed 20: the ring is also a branch of an item of the graph. A line
    // that never leaves goes into a loop whose other lines end: doubling
    // through a simulation answering into its feeder (seed 3), doubling in
    // the growing loop (seed 20), gaining a character a round there beside
    // one doubling through a test item (seed 43).
    for (const quint32 u : {1u, 2u, 3u, 4u, 20u, 43u})
        QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(u))) << u;
}

void TestGeneratedRoads::roadsHoldForAnyGraph()
{
    QFETCH(quint32, seed);
    GeneratedProject graph(seed);
    std::mt19937 rSlow(seed ^ 0x5f0e1u);
    graph.addSlowScript(rSlow);
    std::mt19937 rLoops(seed ^ 0x10a95u);
    graph.addLoops(rLoops);
    std::mt19937 rRing(seed ^ 0x51ea7u);
    graph.addStreamedRing(rRing);
    std::mt19937 rRun(seed ^ 0x6a3a7u);
    graph.addRunaways(rRun);
    qInfo().noquote() << graph.describe();
    NorvexProcess norvex;
    QVERIFY(norvex.isValid());

    // The project: each item's group, the sources TCP clients of servers of the test.
    const std::vector<Item> &vItems = graph.items();
    std::vector<std::unique_ptr<QTcpServer>> vServers;
    QMap<QString, QVariantMap> project{{"Project", {{"ProjectName", "generated"}}}};
    for (const Item &item : vItems) {
        QStringList lTargets;
        for (int i : item.vTargets)
            lTargets << vItems[size_t(i)].strKey;
        // Groups named as the program names them: a name base and a number.
        static const std::map<Kind, QString> mapBase{
            {Kind::Source, QStringLiteral("ComDevice")},       {Kind::PassAll, QStringLiteral("Filter")},
            {Kind::PassEven, QStringLiteral("Filter")},        {Kind::StripBack, QStringLiteral("Filter")},
            {Kind::StripOut, QStringLiteral("Filter")},        {Kind::Tag, QStringLiteral("Editor")},
            {Kind::Strip, QStringLiteral("Editor")},           {Kind::Ring, QStringLiteral("Editor")},
            {Kind::TestScript, QStringLiteral("TestObject")},  {Kind::SimScript, QStringLiteral("SimObject")},
            {Kind::Translator, QStringLiteral("TranslatorObject")}, {Kind::Log, QStringLiteral("LogViewer")},
            {Kind::Grow, QStringLiteral("Editor")},            {Kind::GrowBack, QStringLiteral("Filter")},
            {Kind::GrowOut, QStringLiteral("Filter")},         {Kind::PassDone, QStringLiteral("Filter")}};
        const Kind eBase = item.eKind == Kind::Answer || item.eKind == Kind::Talker || item.eKind == Kind::Replier
                || item.eKind == Kind::Split
            ? item.eScript
            : item.eKind;
        const QString strGroup = mapBase.at(eBase) + QString::number(&item - vItems.data() + 1);
        switch (item.eKind) {
        case Kind::Source: {
            vServers.push_back(std::make_unique<QTcpServer>());
            QVERIFY(vServers.back()->listen(QHostAddress::LocalHost, 0));
            project.insert(item.strKey, projectItem("ComObject", item.strTitle, strGroup, lTargets));
            project.insert(strGroup, tcpClientDevice(vServers.back()->serverPort()));
            break;
        }
        case Kind::PassAll:
        case Kind::PassEven:
        case Kind::StripBack:
        case Kind::StripOut: {
            const QString strExpression = item.eKind == Kind::PassAll    ? QStringLiteral(".")
                                          : item.eKind == Kind::PassEven ? QStringLiteral(":[0-9]*[02468](/|$)")
                                                                         : QStringLiteral("^#");
            project.insert(item.strKey, projectItem("FilterObject", item.strTitle, strGroup, lTargets));
            project.insert(strGroup, {{"ModePassThrough", item.eKind != Kind::StripOut},
                                      {"Expression1", strExpression}});
            break;
        }
        case Kind::Tag:
        case Kind::Strip:
        case Kind::Ring: {
            const QString strExpression = item.eKind == Kind::Tag     ? QStringLiteral("$")
                                          : item.eKind == Kind::Strip ? QStringLiteral("^#")
                                                                      : QStringLiteral("^");
            const QString strReplacement = item.eKind == Kind::Tag    ? QLatin1Char('/') + item.strTitle
                                           : item.eKind == Kind::Strip ? QString()
                                                                       : QStringLiteral("[%1] ").arg(item.strTitle);
            project.insert(item.strKey, projectItem("EditorObject", item.strTitle, strGroup, lTargets));
            project.insert(strGroup,
                           {{"RowCount", 1}, {"Expression1", strExpression}, {"Replacement1", strReplacement}});
            break;
        }
        case Kind::TestScript:
            QVERIFY(norvex.writeFile(QStringLiteral("project/%1.js").arg(item.strTitle), forwardingScript(item)));
            project.insert(item.strKey, projectItem("TestObject", item.strTitle, strGroup, lTargets));
            project.insert(strGroup, QVariantMap{{"Active", true},
                                                 {"Title", item.strTitle},
                                                 {"ScriptFileName", QString(item.strTitle + QStringLiteral(".js"))}});
            break;
        case Kind::SimScript:
            QVERIFY(norvex.writeFile(QStringLiteral("project/%1.js").arg(item.strTitle), forwardingScript(item)));
            project.insert(item.strKey, projectItem("SimObject", item.strTitle, strGroup, lTargets));
            project.insert(strGroup, QVariantMap{{"Active", true},
                                                 {"Title", item.strTitle},
                                                 {"SimObjectType", "Script"},
                                                 {"FileName", QString(item.strTitle + QStringLiteral(".js"))}});
            break;
        case Kind::Translator:
            QVERIFY(norvex.writeFile(QStringLiteral("project/%1.js").arg(item.strTitle), translatorScript(item)));
            project.insert(item.strKey, projectItem("TranslatorObject", item.strTitle, strGroup, lTargets));
            project.insert(strGroup, QVariantMap{{"ScriptFileName", QString(item.strTitle + QStringLiteral(".js"))}});
            break;
        case Kind::Grow: {
            project.insert(item.strKey, projectItem("EditorObject", item.strTitle, strGroup, lTargets));
            QVariantMap rows{{"RowCount", 1},
                             {"Expression1", QStringLiteral("^(#{0,%1})S").arg(item.iRounds - 1)},
                             {"Replacement1", QStringLiteral("#\\1S")}};
            // The runaway line gains a 'g' or doubles each round.
            if (item.iRunaway > 0) {
                rows.insert(QStringLiteral("RowCount"), 2);
                rows.insert(QStringLiteral("Expression2"), QStringLiteral("^(g+)$"));
                rows.insert(QStringLiteral("Replacement2"),
                            item.iRunaway == 1 ? QStringLiteral("\\1g") : QStringLiteral("\\1\\1"));
            }
            project.insert(strGroup, rows);
            break;
        }
        case Kind::GrowBack:
        case Kind::GrowOut:
        case Kind::PassDone: {
            QString strExpression = item.eKind == Kind::GrowBack  ? QStringLiteral("^#{0,%1}S").arg(item.iRounds - 1)
                                    : item.eKind == Kind::GrowOut ? QStringLiteral("^#{%1}S").arg(item.iRounds)
                                                                  : QStringLiteral("/done$");
            if (item.eKind == Kind::GrowBack && item.iRunaway > 0)
                strExpression += QStringLiteral("|^g");
            project.insert(item.strKey, projectItem("FilterObject", item.strTitle, strGroup, lTargets));
            project.insert(strGroup, {{"ModePassThrough", true}, {"Expression1", strExpression}});
            break;
        }
        case Kind::Answer:
        case Kind::Talker:
        case Kind::Replier:
        case Kind::Split: {
            const QString strFile = item.strTitle + QStringLiteral(".js");
            QVERIFY(norvex.writeFile(QStringLiteral("project/") + strFile,
                                     item.eKind == Kind::Answer        ? answeringScript(item)
                                         : item.eKind == Kind::Talker  ? talkerScript(item)
                                         : item.eKind == Kind::Replier ? s_baReplier
                                                                       : s_baSplitter));
            if (item.eScript == Kind::SimScript) {
                project.insert(item.strKey, projectItem("SimObject", item.strTitle, strGroup, lTargets));
                project.insert(strGroup, QVariantMap{{"Active", true},
                                                     {"Title", item.strTitle},
                                                     {"SimObjectType", "Script"},
                                                     {"FileName", strFile}});
            } else if (item.eScript == Kind::Translator) {
                project.insert(item.strKey, projectItem("TranslatorObject", item.strTitle, strGroup, lTargets));
                project.insert(strGroup, QVariantMap{{"ScriptFileName", strFile}});
            } else {
                project.insert(item.strKey, projectItem("TestObject", item.strTitle, strGroup, lTargets));
                project.insert(strGroup,
                               QVariantMap{{"Active", true}, {"Title", item.strTitle}, {"ScriptFileName", strFile}});
            }
            break;
        }
        case Kind::Log:
            project.insert(item.strKey, projectItem("LogViewerObject", item.strTitle, strGroup));
            project.insert(strGroup, {{"WriteSynchronousToFile", true},
                                      {"FileName", QStringLiteral("logs/%1.log").arg(item.strTitle)}});
            break;
        }
    }
    // Beside the graph: a ticker into its own log, and another script's timer.
    const quint16 uTicker = freeUdpPort();
    QVERIFY(uTicker);
    const int iBase = int(vItems.size()) + 10;
    project.insert(QStringLiteral("ConfigItem%1").arg(iBase),
                   projectItem("ComObject", "Ticker", "ComDevice999", {QStringLiteral("ConfigItem%1").arg(iBase + 1)}));
    project.insert(QStringLiteral("ComDevice999"), udpServer(QStringLiteral("Ticker"), uTicker));
    project.insert(QStringLiteral("ConfigItem%1").arg(iBase + 1),
                   projectItem("LogViewerObject", "TickLog", "LogViewer999"));
    project.insert(QStringLiteral("LogViewer999"), {{"WriteSynchronousToFile", true}, {"FileName", "logs/ticks.log"}});
    QVERIFY(norvex.writeFile(QStringLiteral("project/waiter.js"), s_baWaiter));
    project.insert(QStringLiteral("ConfigItem%1").arg(iBase + 2), projectItem("TestObject", "Waiter", "TestObject999"));
    project.insert(QStringLiteral("TestObject999"),
                   {{"Active", true}, {"Title", "Waiter"}, {"ScriptFileName", "waiter.js"}});
    QVERIFY(QDir(norvex.path()).mkpath(QStringLiteral("project/logs")));
    QVERIFY(norvex.writeIni(QStringLiteral("project/generated.nvp"), project));
    QVERIFY2(norvex.startProject(QStringLiteral("project/generated.nvp")), qPrintable(norvex.errorString()));
    std::map<int, QTcpSocket *> mapPeers;
    {
        size_t iServer = 0;
        for (size_t i = 0; i < vItems.size(); ++i) {
            if (vItems[i].eKind != Kind::Source)
                continue;
            QTcpServer *pServer = vServers[iServer++].get();
            QVERIFY2(QTest::qWaitFor([pServer] { return pServer->hasPendingConnections(); }, testDeadlineMs()),
                     norvex.log().right(3000).constData());
            mapPeers[int(i)] = pServer->nextPendingConnection();
        }
    }
    NORVEX_TRY_VERIFY(norvex.fileContent(QStringLiteral("project/waiter.txt")).count(';') >= 5);

    // The ticker: a datagram every 20 ms carrying when it was sent; for each,
    // the last look at its log that did not find it yet. Counted so, how
    // late a tick came is the program's, not the pace of the test's looks.
    QUdpSocket ticker;
    QList<qint64> lTicks;
    QHash<qint64, qint64> hashNotYetAt;
    QFile tickLog(norvex.filePath(QStringLiteral("project/logs/ticks.log")));
    QByteArray baTickRest;
    qint64 iLastLook = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 iNow = QDateTime::currentMSecsSinceEpoch();
        lTicks.append(iNow);
        ticker.writeDatagram(QByteArray::number(iNow) + "\n", QHostAddress::LocalHost, uTicker);
        // The log's new lines only.
        if (!tickLog.isOpen() && !tickLog.open(QIODevice::ReadOnly))
            return;
        const qint64 iLookBefore = iLastLook;
        iLastLook = iNow;
        baTickRest += tickLog.readAll();
        const qsizetype iEnd = baTickRest.lastIndexOf('\n');
        if (iEnd < 0)
            return;
        for (const QString &strTick : logFilePayloads(baTickRest.left(iEnd + 1))) {
            if (!hashNotYetAt.contains(strTick.toLongLong()))
                hashNotYetAt.insert(strTick.toLongLong(), iLookBefore);
        }
        baTickRest.remove(0, iEnd + 1);
    });

    // The lines: each source a burst and a stream, sized so the logs get at
    // most some thousands of lines.
    std::map<int, QStringList> mapExpected;
    std::map<int, int> mapNext;
    std::map<int, std::vector<QByteArray>> mapStream; // the lines each source streams later
    for (const int iSource : graph.sources()) {
        const int iFanOut = qMax(1, graph.fanOut(iSource));
        const int iLines = qBound(4, 4000 / (iFanOut * int(graph.sources().size())), 400);
        const bool bHashed =
            std::find(graph.m_vHashed.begin(), graph.m_vHashed.end(), iSource) != graph.m_vHashed.end();
        const int iBurst = graph.pick(0, iLines);
        QByteArray baBurst;
        for (int n = 0; n < iLines; ++n) {
            const QString strLine = QString(bHashed ? graph.pick(0, 12) : 0, QLatin1Char('#'))
                + QStringLiteral("S%1:%2").arg(iSource).arg(n);
            graph.expect(iSource, strLine, &mapExpected);
            if (n < iBurst)
                baBurst += strLine.toUtf8() + '\n';
            else
                mapStream[iSource].push_back(strLine.toUtf8() + '\n');
        }
        mapNext[iSource] = iLines;
        mapPeers[iSource]->write(baBurst);
    }
    // The loops' sources: each a burst in one write, some of them a stream
    // after it.
    for (const auto &entry : graph.extraLines()) {
        QByteArray baBurst;
        const int iBurst = entry.second - graph.extraStreamed(entry.first);
        for (int n = 0; n < entry.second; ++n) {
            const QString strLine = graph.extraHashes(entry.first) + QStringLiteral("S%1:%2").arg(entry.first).arg(n)
                + graph.extraPad(entry.first);
            graph.expect(entry.first, strLine, &mapExpected);
            if (n < iBurst)
                baBurst += strLine.toUtf8() + '\n';
            else
                mapStream[entry.first].push_back(strLine.toUtf8() + '\n');
        }
        if (graph.runawayAt(entry.first) >= 0)
            mapStream[entry.first].insert(mapStream[entry.first].begin() + graph.runawayAt(entry.first), "g\n");
        mapPeers[entry.first]->write(baBurst);
    }
    // A line into the ring every 20 ms all along: each road a runaway, cut
    // by its budget, while every other road goes on. Each costs some 13 ms of
    // work before its cut: on a slower runner the pace is scaled as the
    // waits are, else the ring alone would take all the program gets.
    QTimer ringStream;
    if (graph.ringSource() >= 0) {
        QObject::connect(&ringStream, &QTimer::timeout, [&] { mapPeers[graph.ringSource()]->write("ring\n"); });
        ringStream.start(scaledMs(20));
    }
    if (graph.deepSource() >= 0) {
        // More than its bound of nested deliveries.
        const int iSource = graph.deepSource();
        const int iLines = graph.pick(20, 40);
        QByteArray baBurst;
        for (int n = 0; n < iLines; ++n) {
            const QString strLine = QStringLiteral("S%1:%2").arg(iSource).arg(n);
            graph.expect(iSource, strLine, &mapExpected);
            baBurst += strLine.toUtf8() + '\n';
        }
        mapPeers[iSource]->write(baBurst);
    }
    // The slow script: a flood in one write, then a line at each step of
    // the stream; it is let go once all is sent. Its program's growth is
    // measured meanwhile.
    const qint64 iBeforeSlow = residentBytes(norvex.processId());
    qint64 iPeakSlow = iBeforeSlow;
    bool bSlow = graph.slowSource() >= 0;
    if (bSlow) {
        const int iSource = graph.slowSource();
        const int iFlood = std::uniform_int_distribution<int>(2000, 10000)(rSlow);
        const int iTrickle = std::uniform_int_distribution<int>(100, 400)(rSlow);
        QByteArray baFlood;
        for (int n = 0; n < iFlood + iTrickle; ++n) {
            const QString strLine = QStringLiteral("S%1:%2").arg(iSource).arg(n);
            graph.expect(iSource, strLine, &mapExpected);
            if (n < iFlood)
                baFlood += strLine.toUtf8() + '\n';
            else
                mapStream[iSource].push_back(strLine.toUtf8() + '\n');
        }
        mapPeers[iSource]->write(baFlood);
    }
    QTimer stream;
    QObject::connect(&stream, &QTimer::timeout, [&] {
        for (auto &entry : mapStream) {
            if (entry.second.empty())
                continue;
            mapPeers[entry.first]->write(entry.second.front());
            entry.second.erase(entry.second.begin());
        }
        if (bSlow) {
            iPeakSlow = qMax(iPeakSlow, residentBytes(norvex.processId()));
            if (mapStream[graph.slowSource()].empty()) {
                bSlow = false;
                norvex.writeFile(QStringLiteral("project/fast"), "1");
            }
        }
    });
    stream.start(graph.pick(5, 25));
    // The ticks from here: the lines above were made before the first.
    tick.start(20);

    // Every log gets what it is owed: the lines that end (the rounds of a
    // runaway through an answering script, beside its feeder, are not owed).
    const auto logged = [&](int iLog) {
        QStringList l = logFilePayloads(
            norvex.fileContent(QStringLiteral("project/logs/%1.log").arg(vItems[size_t(iLog)].strTitle)));
        if (std::find(graph.extraLogs().begin(), graph.extraLogs().end(), iLog) != graph.extraLogs().end())
            l.removeIf([](const QString &strLine) {
                return !strLine.isEmpty() && strLine.count(QLatin1Char('g')) == strLine.size();
            });
        return l;
    };
    std::vector<int> vLogs = graph.logs();
    vLogs.insert(vLogs.end(), graph.extraLogs().begin(), graph.extraLogs().end());
    vLogs.insert(vLogs.end(), graph.streamLogs().begin(), graph.streamLogs().end());

    // The streamed ring: a line every few ms, each written on its own; at
    // each look every log beside the ring holds every line sent more than
    // 2 s before.
    std::vector<qint64> vRingSentMs;
    QElapsedTimer ringSince;
    QString strLate;
    qint64 iWorstBehind = 0;
    QTimer ringLines;
    QTimer ringLooks;
    if (graph.streamSource() >= 0) {
        const int iSource = graph.streamSource();
        const int iLines = graph.streamLines();
        for (int n = 0; n < iLines; ++n)
            graph.expect(iSource, QStringLiteral("S%1:%2").arg(iSource).arg(n), &mapExpected);
        QObject::connect(&ringLines, &QTimer::timeout, [&, iSource, iLines] {
            while (int(vRingSentMs.size()) < iLines
                   && ringSince.elapsed() >= qint64(graph.streamPaceMs()) * qint64(vRingSentMs.size())) {
                mapPeers[iSource]->write("S" + QByteArray::number(iSource) + ':'
                                         + QByteArray::number(qulonglong(vRingSentMs.size())) + '\n');
                mapPeers[iSource]->flush();
                vRingSentMs.push_back(ringSince.elapsed());
            }
            if (int(vRingSentMs.size()) >= iLines)
                ringLines.stop();
        });
        QObject::connect(&ringLooks, &QTimer::timeout, [&] {
            const qint64 iNow = ringSince.elapsed();
            const qsizetype nDue = std::upper_bound(vRingSentMs.cbegin(), vRingSentMs.cend(), iNow - scaledMs(2000))
                - vRingSentMs.cbegin();
            bool bAllThere = !ringLines.isActive();
            for (const int iLog : graph.streamLogs()) {
                const qsizetype nGot = logged(iLog).size();
                if (nGot < nDue && strLate.isEmpty())
                    strLate = QStringLiteral("%1 held %2 lines at %3 ms, %4 sent more than %5 ms before")
                                  .arg(vItems[size_t(iLog)].strTitle)
                                  .arg(nGot)
                                  .arg(iNow)
                                  .arg(nDue)
                                  .arg(scaledMs(2000));
                if (nGot < qsizetype(vRingSentMs.size())) {
                    iWorstBehind = qMax(iWorstBehind, iNow - vRingSentMs[size_t(nGot)]);
                    bAllThere = false;
                }
            }
            if (bAllThere)
                ringLooks.stop();
        });
        ringSince.start();
        ringLines.start(1);
        ringLooks.start(100);
    }
    const auto complete = [&] {
        for (const int iLog : vLogs) {
            if (logged(iLog).size() < mapExpected[iLog].size())
                return false;
        }
        return true;
    };
    QDeadlineTimer deadline(2 * testDeadlineMs());
    while (!complete() && !deadline.hasExpired())
        QTest::qWait(50);
    stream.stop();
    ringLines.stop();
    ringLooks.stop();
    for (const int iLog : vLogs) {
        const QStringList lGot = logged(iLog);
        // Once per path, whole.
        QStringList lWant = mapExpected[iLog];
        QStringList lGotSorted = lGot;
        lGotSorted.sort();
        lWant.sort();
        QStringList lMissing;
        for (const QString &strLine : std::as_const(lWant)) {
            if (lMissing.size() < 5 && !lGotSorted.contains(strLine))
                lMissing << strLine;
        }
        QVERIFY2(lGotSorted == lWant, qPrintable(QStringLiteral("%1: %2 lines, %3 owed, missing %4; %5; %6")
                                                     .arg(vItems[size_t(iLog)].strTitle)
                                                     .arg(lGot.size())
                                                     .arg(lWant.size())
                                                     .arg(lMissing.join(u' '))
                                                     .arg(QString::fromUtf8(norvex.log()).split(u'\n').filter(
                                                              QRegularExpression(QStringLiteral("routing of|rror|xception|CT\\d|CR\\d|CD\\d"))).mid(8).join(u'\n'))
                                                     .arg(graph.describe())));
        // Those of one source along one path in the order sent.
        QHash<QString, int> hashLast;
        for (const QString &strLine : std::as_const(lGot)) {
            const QRegularExpressionMatch match = linePattern().match(strLine);
            QVERIFY2(match.hasMatch(), qPrintable(strLine));
            const QString strPath = match.captured(1) + QLatin1Char(' ') + match.captured(3);
            const int n = match.captured(2).toInt();
            QVERIFY2(n >= hashLast.value(strPath, -1),
                     qPrintable(QStringLiteral("%1: %2 after %3").arg(vItems[size_t(iLog)].strTitle, strLine)
                                    .arg(hashLast.value(strPath))));
            hashLast.insert(strPath, n);
        }
    }

    // Meanwhile the ticker's log and the other script's timer were served.
    qint64 iLatestTick = 0;
    for (const qint64 iTick : std::as_const(lTicks)) {
        if (hashNotYetAt.contains(iTick))
            iLatestTick = qMax(iLatestTick, hashNotYetAt.value(iTick) - iTick);
    }
    const QList<qint64> lWaiter = numbersIn(norvex.fileContent(QStringLiteral("project/waiter.txt")));
    qint64 iLongestGap = 0;
    for (qsizetype i = 1; i < lWaiter.size(); ++i)
        iLongestGap = qMax(iLongestGap, lWaiter.at(i) - lWaiter.at(i - 1));
    // Every sleep of a script returns: what nests in it runs first, so it
    // may return late (told), but it returns. The outermost return last, once
    // all nested in them has: in the busiest graphs over half a minute after
    // the logs are whole.
    const auto sleepsReturned = [&] {
        for (const Item &item : vItems) {
            const QByteArray baMarks = norvex.fileContent(QStringLiteral("project/%1.txt").arg(item.strTitle));
            if (baMarks.count("w;") != numbersIn(baMarks).size())
                return false;
        }
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(sleepsReturned(), 2 * testDeadlineMs());
    qint64 iLongestOvershoot = 0;
    for (const Item &item : vItems) {
        for (const qint64 iOver : numbersIn(norvex.fileContent(QStringLiteral("project/%1.txt").arg(item.strTitle))))
            iLongestOvershoot = qMax(iLongestOvershoot, iOver);
    }
    const qint64 iPeak = peakRssOf(norvex.processId());
    if (graph.slowSource() >= 0) {
        qInfo().noquote() << QStringLiteral("while a script was behind its flood: %1 MiB -> peak %2 MiB")
                                 .arg(iBeforeSlow / (1024 * 1024))
                                 .arg(iPeakSlow / (1024 * 1024));
        // The whole program's growth, with the loops beside fed their bursts
        // meanwhile, long lines among them.
        if (!Sanitized)
            QVERIFY2(iPeakSlow - iBeforeSlow < 64 * 1024 * 1024, qPrintable(QString::number(iPeakSlow - iBeforeSlow)));
    }
    qInfo().noquote() << QStringLiteral("latest tick %1 ms, longest gap of the other script's timer %2 ms, longest "
                                        "sleep past its time %3 ms, peak memory %4 MiB")
                             .arg(iLatestTick)
                             .arg(iLongestGap)
                             .arg(iLongestOvershoot)
                             .arg(iPeak / (1024 * 1024));
    if (graph.streamSource() >= 0) {
        qInfo().noquote() << QStringLiteral("the streamed ring's %1 lines, %2 ms apart: its logs at most %3 ms behind")
                                 .arg(graph.streamLines())
                                 .arg(graph.streamPaceMs())
                                 .arg(iWorstBehind);
        if (!Sanitized)
            QVERIFY2(strLate.isEmpty(), qPrintable(strLate + QLatin1Char('\n') + graph.describe()));
    }
    QVERIFY2(iLatestTick < scaledMs(500), qPrintable(QString::number(iLatestTick)));
    QVERIFY2(iLongestGap < scaledMs(500), qPrintable(QString::number(iLongestGap)));
    if (!Sanitized)
        QVERIFY2(iPeak < 400 * 1024 * 1024, qPrintable(QString::number(iPeak)));

    // A cut falls on the ring alone, or on the items of a loop a runaway
    // line was sent into, and says why; each runaway is cut and told.
    const auto inRunawayLoop = [&graph](const QString &strItem) {
        for (const auto &entry : graph.runawayLoops()) {
            if (entry.second.contains(strItem))
                return true;
        }
        return false;
    };
    for (const QString &strCut : cutsIn(norvex)) {
        const QStringList lAt = strCut.section(QLatin1String(" cut at "), 1).section(QLatin1Char(':'), 0, 0)
                                    .split(QLatin1String(", "));
        for (const QString &strAt : lAt)
            QVERIFY2(strAt.startsWith(QLatin1String("Ring")) || inRunawayLoop(strAt),
                     qPrintable(strCut + QLatin1Char('\n') + graph.describe()));
        QVERIFY2(strCut.contains(QLatin1String("(items joined in a loop)")), qPrintable(strCut));
    }
    const auto atLoop = [](const QStringList &lLoop) {
        return [lLoop](const QStringList &lAt) {
            return std::all_of(lAt.begin(), lAt.end(),
                               [&lLoop](const QString &strAt) { return lLoop.contains(strAt); });
        };
    };
    for (const auto &entry : graph.runawayLoops())
        NORVEX_TRY_VERIFY2(cutsTold(norvex, atLoop(entry.second)).iAsItWent > 0,
                           qPrintable(entry.second.join(u',') + QLatin1Char('\n') + cutsIn(norvex).join(u'\n')));

    // Lines again, and the end signal at a random moment among them.
    for (const int iSource : graph.sources()) {
        QByteArray baMore;
        for (int n = mapNext[iSource]; n < mapNext[iSource] + 200; ++n)
            baMore += "S" + QByteArray::number(iSource) + ":" + QByteArray::number(n) + "\n";
        mapPeers[iSource]->write(baMore);
    }
    QTest::qWait(graph.pick(0, 3000));
    // SIGTERM ends the program within 2 s: its last line logged in every
    // tree, its exit too outside the sanitized one, where the leak check's
    // scan of a heap of several hundred MiB follows the program's own end and
    // takes seconds on a loaded machine.
    const QDateTime tSignal = QDateTime::currentDateTime();
    QElapsedTimer stopping;
    stopping.start();
    const bool bStopped = norvex.stop();
    const qint64 iStopMs = stopping.elapsed();
    const QDateTime tClosed = norvex.loggedAt(QStringLiteral("main: Norvex closed"));
    const qint64 iClosedMs = tClosed.isValid() ? tSignal.msecsTo(tClosed) : iStopMs;
    qInfo().noquote()
        << QStringLiteral("SIGTERM to the last line logged: %1 ms, to exit: %2 ms").arg(iClosedMs).arg(iStopMs);
    QVERIFY2(bStopped, qPrintable(norvex.errorString()));
    QVERIFY2(iClosedMs < scaledMs(2000), qPrintable(QString::number(iClosedMs)));
    if (!Sanitized)
        QVERIFY2(iStopMs < scaledMs(2000), qPrintable(QString::number(iStopMs)));
    // Each runaway's cuts told in all at the end: at least what was told
    // as they went.
    for (const auto &entry : graph.runawayLoops()) {
        const CutsTold told = cutsTold(norvex, atLoop(entry.second));
        const qint64 iTotal = std::accumulate(told.lTotals.begin(), told.lTotals.end(), qint64(0));
        qInfo().noquote() << QStringLiteral("the runaway at %1: %2 sends cut as it went, %3 in all")
                                 .arg(entry.second.join(u','))
                                 .arg(told.iAsItWent)
                                 .arg(iTotal);
        QVERIFY2(!told.lTotals.isEmpty() && iTotal >= told.iAsItWent,
                 qPrintable(QStringLiteral("%1: %2 told as it went, %3 in all\n%4")
                                .arg(entry.second.join(u','))
                                .arg(told.iAsItWent)
                                .arg(iTotal)
                                .arg(QString::fromUtf8(norvex.log())
                                         .split(u'\n')
                                         .filter(QStringLiteral("routing of"))
                                         .join(u'\n'))));
    }
    // What reached the logs by then is still in order.
    for (const int iLog : graph.logs()) {
        QHash<QString, int> hashLast;
        for (const QString &strLine : logged(iLog)) {
            const QRegularExpressionMatch match = linePattern().match(strLine);
            const QString strPath = match.captured(1) + QLatin1Char(' ') + match.captured(3);
            const int n = match.captured(2).toInt();
            QVERIFY2(n >= hashLast.value(strPath, -1), qPrintable(strLine));
            hashLast.insert(strPath, n);
        }
    }
}

QTEST_GUILESS_MAIN(TestGeneratedRoads)
#include "tst_generatedroads.moc"
