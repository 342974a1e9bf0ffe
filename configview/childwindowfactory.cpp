#include "configview/childwindowfactory.h"

#include <deque>

namespace {

// A deque, so that the kinds a feature adds leave the rows' addresses as they are.
std::deque<ChildWindowKind> &table()
{
    static std::deque<ChildWindowKind> lKinds = [] {
        auto row = [](ChildWindowFactory::WindowKind eKind, const char *pszOpenName, const char *pszTreeType,
                      const char *pszIcon, bool bReadSettings, bool bSimulation, bool bClosedByProject,
                      const char *pszGroupFormat, const char *pszItemType, const char *pszNameBase) {
            ChildWindowKind kind;
            kind.eKind = eKind;
            kind.strOpenName = QString::fromLatin1(pszOpenName);
            kind.strTreeType = QString::fromLatin1(pszTreeType);
            kind.strIcon = QString::fromLatin1(pszIcon);
            kind.bReadSettings = bReadSettings;
            kind.bSimulation = bSimulation;
            kind.bClosedByProject = bClosedByProject;
            kind.strGroupFormat = QString::fromLatin1(pszGroupFormat);
            kind.strItemType = QString::fromLatin1(pszItemType);
            kind.strNameBase = QString::fromLatin1(pszNameBase);
            return kind;
        };
        using F = ChildWindowFactory;
        return std::deque<ChildWindowKind>{
            row(F::WK_LOGVIEWER, "openLogViewer", "LogViewer", "./images/logviewer.png", true, false, true,
                "LogViewer%1", "LogViewerObject", "LogViewer"),
            row(F::WK_TRACEVIEWER, "openTraceViewer", "TraceViewer", "./images/logviewer.png", true, false, true,
                "TraceViewer%1", "TraceViewerObject", "TraceViewer"),
            row(F::WK_USERINTERFACE, "openUserInterface", "UserInterface", "./images/userinterface.png", true, true,
                true, "UserInterface%1", "UserInterfaceObject", "UserInterface"),
            row(F::WK_PLOTTER, "openPlotter", "PlotterObject", "./images/plotter.png", true, false, true,
                "PlotterObject%1", "PlotterObject", "PlotterObject"),
            row(F::WK_TERMINALOBJECT, "openTerminalObject", "TerminalObject", "./images/terminal.png", true, false,
                true, "TerminalObject%1", "TerminalObject", "TerminalObject"),
            row(F::WK_TESTOBJECT, "openTestObject", "TestObject", "./images/testobject.png", true, false, true,
                "TestObject%1", "TestObject", "TestObject"),
            row(F::WK_TRANSLATOROBJECT, "openTranslatorObject", "TranslatorObject", "./images/translatorobject.png",
                false, false, false, "TranslatorObject%1", "TranslatorObject", "TranslatorObject"),
        };
    }();
    return lKinds;
}

} // namespace

bool ChildWindowFactory::registerKind(WindowKind eKind, ChildWindowCreator creator)
{
    if (eKind < 0 || eKind >= count() || !creator)
        return false;
    table()[size_t(eKind)].creator = std::move(creator);
    return true;
}

void ChildWindowFactory::unregisterKind(WindowKind eKind)
{
    if (eKind >= 0 && eKind < count())
        table()[size_t(eKind)].creator = ChildWindowCreator();
}

ChildWindowFactory::WindowKind ChildWindowFactory::addKind(ChildWindowKind kind)
{
    if (kind.strOpenName.isEmpty() || kind.strTreeType.isEmpty() || !kind.creator)
        return WindowKind(-1);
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
