#pragma once

// A project's message road run in this process: opened, connected and started,
// driven until a condition holds, then stopped with its devices closed.

#include "configview/project.h"
#include "devices/threadobjecthandle.h"

#include "loopbacksender.h"

#include <QElapsedTimer>

#include <memory>

// Seconds from opening the project until fnDone() held.
template<typename F>
double runProjectRoad(const QString &strProjectFile, F fnDone)
{
    QElapsedTimer timer;
    timer.start();
    auto pProject = std::make_unique<Project>(strProjectFile, nullptr, nullptr);
    pProject->openConfigViewer(nullptr);
    pProject->readSettings();
    pProject->openComObjects();
    pProject->connectConfigViewer();
    pProject->startDevice();
    pProject->setConnected(true);
    runEventsUntil(fnDone);
    const double dSeconds = timer.nsecsElapsed() / 1e9;

    pProject->stopDevice();
    pProject->disconnectConfigViewer();
    for (int i = g_lThreadObjectHandles.size() - 1; i >= 0; --i) {
        if (g_lThreadObjectHandles.at(i).m_pProject != pProject.get())
            continue;
        ThreadObjectHandle handle = g_lThreadObjectHandles.takeAt(i);
        handle.close();
        delete handle.m_pObject;
    }
    return dSeconds;
}
