#include "configview/configscene.h"

#include "configview/childwindowconfigviewer.h"

ConfigItem *g_pLastClickedItem = nullptr;
ConfigLine *g_pLastClickedLine = nullptr;
ConfigItem *g_pCopiedConfigItem = nullptr;

ConfigScene::ConfigScene(ChildWindowConfigViewer *pViewer)
    : QGraphicsScene(nullptr)
    , m_pViewer(pViewer)
{
}

ConfigScene::~ConfigScene() = default;

Project *ConfigScene::getProject() const
{
    return m_pViewer ? m_pViewer->getProject() : nullptr;
}

QList<ConfigLine *> *ConfigScene::getConfigLines() const
{
    return m_pViewer ? &m_pViewer->m_lConfigLines : nullptr;
}
