#pragma once

// The engine's private API, the one way in for the program's code: the
// internals of Qt's JavaScript engine (QV4, from the Qt Qml private headers,
// Debian's qt6-declarative-private-dev), which carry no promise from one Qt
// release to the next. Used for:
//   - the arguments of the sending functions as the engine hands them over
//     (QQmlV4Function; script/scriptsend.h);
//   - the bound of a script's call depth by the room of its thread's stack
//     (EngineCallDepth::Bound; script/engineinternals.h);
//   - the position where an interrupted script ran (its innermost frame;
//     script/engineinternals.h);
//   - a hook's name kept as the engine's identifier, read from the global
//     object by it (EngineGlobal; script/engineinternals.h).
// Built only against the Qt release it was written and checked for (here and
// in script/CMakeLists.txt): a Qt upgrade must check each use above against the
// new headers (qv4engine_p.h, qv4enginebase_p.h, qv4scopedvalue_p.h,
// qv4stackframe_p.h, qjsvalue_p.h) and then move the fence.

#include <QtGlobal>

#if QT_VERSION < QT_VERSION_CHECK(6, 4, 0) || QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
#error "The engine's private API is used as Qt 6.4 has it: check script/qv4private.h's uses for this Qt"
#endif

#include <private/qjsvalue_p.h>
#include <private/qv4engine_p.h>
#include <private/qv4scopedvalue_p.h>
#include <private/qv4stackframe_p.h>
