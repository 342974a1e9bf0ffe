#pragma once

#include "common/recordingitem.h"
#include "devices/comobject.h"
#include "devices/threadobjecthandle.h"

#include <memory>

// Opens the worker of a device group, starts it and registers it for the project.
inline std::unique_ptr<ComObject> openWorker(const ProjectFixture &fixture, const QString &strGroup)
{
    auto pObject = std::make_unique<ComObject>(fixture.file(), strGroup);
    if (!pObject->open(strGroup))
        return nullptr;
    pObject->startDevice();
    ThreadObjectHandle entry;
    entry.setKeys(fixture.file(), strGroup, pObject->deviceName(), QString());
    entry.m_pProject = fixture.project();
    entry.m_pObject = pObject.get();
    g_lThreadObjectHandles.append(entry);
    return pObject;
}
