#include "configview/childwindowfactory.h"

namespace {

QList<ChildWindowKind> &table()
{
    static QList<ChildWindowKind> lKinds = [] {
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
        return QList<ChildWindowKind>{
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
    if (eKind < 0 || eKind >= WK_COUNT || !creator)
        return false;
    table()[eKind].creator = std::move(creator);
    return true;
}

void ChildWindowFactory::unregisterKind(WindowKind eKind)
{
    if (eKind >= 0 && eKind < WK_COUNT)
        table()[eKind].creator = ChildWindowCreator();
}

const ChildWindowKind *ChildWindowFactory::kind(WindowKind eKind)
{
    if (eKind < 0 || eKind >= WK_COUNT)
        return nullptr;
    return &table().at(eKind);
}
