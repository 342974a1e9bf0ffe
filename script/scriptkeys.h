#pragma once

#include <QString>

// Settings keys and fixed texts of the script host.
struct ScriptKeys
{
    // The owner's settings group.
    static inline const QString Title = QStringLiteral("Title");
    static inline const QString FileName = QStringLiteral("FileName");
    static inline const QString ScriptFileName = QStringLiteral("ScriptFileName");
    static inline const QString StartDebugger = QStringLiteral("StartDebugger");
    static inline const QString WriteIntermediateFiles = QStringLiteral("WriteIntermediateFiles");

    // The simulation group that the script item's dialog writes.
    static inline const QString SimObjectType = QStringLiteral("SimObjectType");
    static inline const QString SimObjectTypeScript = QStringLiteral("Script");
    static inline const QString DeviceName = QStringLiteral("DeviceName");
    static inline const QString SimObjectNameBase = QStringLiteral("SimObject");
    static inline const QString ScriptTemplate = QStringLiteral("ScriptObject");

    // Hooks of a script.
    static inline const QString HookConnect = QStringLiteral("connect");
    static inline const QString HookDisconnect = QStringLiteral("disconnect");
    static inline const QString HookStart = QStringLiteral("start");
    static inline const QString HookStop = QStringLiteral("stop");
    static inline const QString HookProcessMessage = QStringLiteral("processMessage");

    // Time stamp text handed to scripts.
    static inline const QString TimestampFormat = QStringLiteral("yyyy.MM.dd hh:mm:ss.zzz");

    // Metadata of the host's own messages.
    static inline const QString MetaTrace = QStringLiteral("trace");
    static inline const QString MetaTraceDoNotCut = QStringLiteral("trace, donotcut");
    static inline const QString MetaLog = QStringLiteral("log");

    // The intermediate file of the include preprocessor: project directory, title.
    static inline const QString IntermediateFile = QStringLiteral("%1/%2-resolvedIncludes.js");

    // Error raised into a script that ran too long.
    static inline const QString RuntimeTimeout = QStringLiteral("Runtime timeout");
    // Why a send or a sleep was given up: a stop is on its way to the script.
    static inline const QString Stopping = QStringLiteral("the simulation is stopping");
    // Milliseconds a script may run without leaving the engine or triggering the watchdog.
    static constexpr int WatchdogIntervalMs = 1000;
};
