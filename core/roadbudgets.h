#pragma once

#include <QtGlobal>

#include <limits>

// The arithmetic of a road's budgets (RoutingGuard, core/routingroad.h):
// pure, the same on any machine, no clock and no event loop.
//
// - Paths: a send that does not go round a loop has a budget of work (bytes
//   handed on, plus kMessageWork a message): a first send kCopies copies of
//   its own; each delivery it makes a fixed share of what it had when its
//   first delivery began, the same whichever comes first (shareOf).
// - Loops: the sends of one message going round (a line and the copies it
//   makes, through the same items) count its rounds (LoopCount). A message
//   whose size comes back the same each round is flat: it is cut only after
//   kLoopSends sends or kLoopWork bytes going round, about a minute of work.
//   One that grows is cut once it has grown kGrowthWork bytes a message, or
//   kGrowthWork in all over more than kGrowthSends growing sends, so a burst
//   going round as one is cut about as soon as one line.
// - Memory: the bytes a road keeps alive (its sends on the stack, each
//   buffer once, and its deliveries put off) stay under kHeldBytes; a send
//   going round a loop past it is cut.
namespace RoadBudgets {

constexpr qint64 kTop = std::numeric_limits<qint64>::max();
constexpr qint64 kCopies = qint64(1) << 21;
constexpr qint64 kMessageWork = 512;
constexpr qint64 kLoopSends = qint64(1) << 20;
constexpr qint64 kLoopWork = qint64(1) << 35;
constexpr qint64 kGrowthWork = qint64(1) << 24;
constexpr qint64 kGrowthSends = 32;
constexpr qint64 kHeldBytes = qint64(1) << 29;
// What a delivery put off keeps beside its messages, and a mark it takes along.
constexpr qint64 kPutOffBytes = 256;
constexpr qint64 kPassedMarkBytes = 40;

// Saturating sum and product.
qint64 added(qint64 iSum, qint64 iMore);
qint64 copiesOf(qint64 iWork, qint64 iCopies);
// The work of a send of nMessages whose payloads are iBytes.
qint64 workOf(qint64 iBytes, qint64 nMessages);
// One share of iBase for nShares deliveries (at least one).
qint64 shareOf(qint64 iBase, qint64 nShares);

// Why a send is cut.
enum class Verdict { Passes, RoundAndRound, Grew, KeptTooMuch };

// The rounds of one message going round a loop.
struct LoopCount
{
    qint64 iSends = 0;
    qint64 iWork = 0;
    qint64 iGrowthSends = 0;
    qint64 iGrowthWork = 0;
    qint64 iGrowthPerMessage = 0;
};

// A send of the message going round, of iWork for nMessages, larger than the
// same item's last one on that way (bGrows): counted, and judged.
Verdict countRound(LoopCount &count, qint64 iWork, qint64 nMessages, bool bGrows);
// Whether a road keeping iHeld bytes alive may keep iMore besides.
bool mayKeep(qint64 iHeld, qint64 iMore);

} // namespace RoadBudgets
