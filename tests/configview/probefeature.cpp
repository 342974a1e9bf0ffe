/*
 * Adds two window kinds and two item kinds to the program's factories, for tests that need kinds
 * of their own. registerProbe() fills s_kinds with the numbers the factories return, and the item
 * creators read them there when they run. An item made with a project opens its window in its
 * constructor and deletes it in its destructor.
 */
#include "probefeature.h"

#include "common/shellfixture.h"
#include "configview/configitemfactory.h"

namespace {

// The item opens its window through its project when it is made, as the
// viewer, test and translator items do.
class ProbeItem : public RecordingItem
{
public:
    ProbeItem(ItemType eItemType, ChildWindowFactory::WindowKind eWindowKind, ConfigScene *pScene,
              QList<ConfigItem *> *pItems, QString strFile, QString strKey)
        : RecordingItem(eItemType, pScene, pItems, strFile, strKey)
    {
        m_strDefaultPicture = QStringLiteral("./images/process.png");
        // An item that already has a picture keeps it.
        if (m_strPicture.isEmpty())
            setPixmap(m_strDefaultPicture);
        if (m_pProject)
            m_pChildWindow = m_pProject->openChildWindow(eWindowKind, this);
    }
    ~ProbeItem() override { delete m_pChildWindow; }
};

// "Probe" gives the open name "openProbe" and the tree type "Probe". bProjectDriven sets three
// flags together, so the quiet kind differs in all of them.
ChildWindowFactory::WindowKind addWindowKind(const char *pszTreeType, bool bProjectDriven)
{
    ChildWindowKind kind;
    kind.strOpenName = QStringLiteral("open") + QLatin1String(pszTreeType);
    kind.strTreeType = QLatin1String(pszTreeType);
    kind.strIcon = QStringLiteral("./images/process.png");
    kind.bReadSettings = bProjectDriven;
    kind.bSimulation = bProjectDriven;
    kind.bClosedByProject = bProjectDriven;
    kind.creator = [](Project *pProject, ConfigItem *pConfigItem, QString strKey) -> ChildWindow * {
        return RecordingWindow::create(pProject, pConfigItem, strKey);
    };
    return ChildWindowFactory::addKind(kind);
}

// The numbers the tables gave the kinds; the creators run only after they are set.
ProbeKinds s_kinds{};

// The item's own number exists only once addKind() has returned, after its creator was built. So
// the creator holds pointers to members of s_kinds and looks the numbers up at each call; before
// the assignment it would read 0.
ConfigItem::ItemType addItemKind(const char *pszType, const char *pszNameBase, const char *pszMenuText,
                                 bool bNamedWhenNew, ConfigItem::ItemType ProbeKinds::*pItemType,
                                 ChildWindowFactory::WindowKind ProbeKinds::*pWindowKind)
{
    ConfigItemKind kind;
    kind.strItemType = QLatin1String(pszType);
    kind.strNameBase = QLatin1String(pszNameBase);
    kind.strMenuText = QLatin1String(pszMenuText);
    kind.strPicture = QStringLiteral("./images/process.png");
    kind.iMenuPosition = 100;
    kind.bNamedWhenNew = bNamedWhenNew;
    kind.creator = [pItemType, pWindowKind](ConfigScene *pScene, QList<ConfigItem *> *pItems, QString strFile,
                                            QString strKey) -> ConfigItem * {
        return new ProbeItem(s_kinds.*pItemType, s_kinds.*pWindowKind, pScene, pItems, strFile, strKey);
    };
    return ConfigItemFactory::addKind(kind);
}

} // namespace

const ProbeKinds &registerProbe()
{
    // The initializer of a local static runs once, also when threads call at the same time.
    static const bool bAdded = [] {
        s_kinds.eProbeWindow = addWindowKind("Probe", true);
        s_kinds.eProbe =
            addItemKind("ProbeObject", "Probe", "New &Probe", true, &ProbeKinds::eProbe, &ProbeKinds::eProbeWindow);
        s_kinds.eQuietWindow = addWindowKind("QuietProbe", false);
        s_kinds.eQuiet = addItemKind("QuietProbeObject", "QuietProbe", "New &QuietProbe", false, &ProbeKinds::eQuiet,
                                     &ProbeKinds::eQuietWindow);
        return true;
    }();
    Q_UNUSED(bAdded)
    return s_kinds;
}
