/*
 * Keeps one table of window kinds in which a kind's number is its index. The fixed kinds have rows
 * from the first access, empty until addKind fills them; other kinds are appended, and no row is
 * ever removed. A non-empty open name marks a row as added, so addKind must come before
 * registerKind.
 */
#include "configview/childwindowfactory.h"

#include "configview/configitemfactory.h"

#include <deque>

namespace {

// A deque, so that the kinds a feature adds leave the rows' addresses as they are.
std::deque<ChildWindowKind> &table()
{
    static std::deque<ChildWindowKind> lKinds(ChildWindowFactory::WK_COUNT);
    return lKinds;
}

bool added(int eKind)
{
    return eKind >= 0 && eKind < ChildWindowFactory::count() && !table()[size_t(eKind)].strOpenName.isEmpty();
}

} // namespace

ChildWindowKind ChildWindowFactory::standardKind(WindowKind eKind, const ConfigItemKind &itemKind,
                                                 const QString &strOpenName, unsigned flags)
{
    ChildWindowKind kind;
    kind.eKind = eKind;
    kind.strOpenName = strOpenName;
    kind.strTreeType = itemKind.strNameBase;
    kind.strIcon = itemKind.strPicture;
    kind.bReadSettings = flags & ReadSettings;
    kind.bSimulation = flags & Simulation;
    kind.bClosedByProject = flags & ClosedByProject;
    // The %1 stays in the text as the place for a number: name base "Plotter" gives "Plotter%1".
    kind.strGroupFormat = itemKind.strNameBase + QStringLiteral("%1");
    kind.strItemType = itemKind.strItemType;
    kind.strNameBase = itemKind.strNameBase;
    return kind;
}

bool ChildWindowFactory::registerKind(WindowKind eKind, ChildWindowCreator creator)
{
    if (!added(eKind) || !creator)
        return false;
    table()[size_t(eKind)].creator = std::move(creator);
    return true;
}

void ChildWindowFactory::unregisterKind(WindowKind eKind)
{
    // Only the creator is cleared; the row still counts as added, so registerKind can set a new
    // one.
    if (eKind >= 0 && eKind < count())
        table()[size_t(eKind)].creator = ChildWindowCreator();
}

ChildWindowFactory::WindowKind ChildWindowFactory::addKind(ChildWindowKind kind)
{
    if (kind.strOpenName.isEmpty() || kind.strTreeType.isEmpty())
        return WindowKind(-1);
    if (kind.eKind >= 0 && kind.eKind < WK_COUNT) {
        ChildWindowKind &row = table()[size_t(kind.eKind)];
        // A filled row yields only to the same open name, so two different kinds cannot share a
        // fixed number.
        if (!row.strOpenName.isEmpty() && row.strOpenName != kind.strOpenName)
            return WindowKind(-1);
        // The row again without a creator keeps the one registered.
        if (!kind.creator)
            kind.creator = row.creator;
        row = std::move(kind);
        return WindowKind(row.eKind);
    }
    if (!kind.creator)
        return WindowKind(-1);
    // Taken before the append, the count is the new row's index: the first extra kind gets
    // WK_COUNT, whatever number it came with.
    kind.eKind = count();
    table().push_back(std::move(kind));
    return WindowKind(table().back().eKind);
}

int ChildWindowFactory::count()
{
    return int(table().size());
}

const ChildWindowKind *ChildWindowFactory::kind(WindowKind eKind)
{
    if (eKind < 0 || eKind >= count())
        return nullptr;
    return &table().at(size_t(eKind));
}
