#pragma once

// Makes the script host's types known to the meta-type system, so that callback
// requests and script functions can carry them across threads and into scripts.
void registerScript();

#include <functional>

// Runs fn (the end of the program, from the event loop) once no script code runs in
// the GUI thread, after asking the scripts running there to end, so that closing
// never deletes a script under its own running code.
void endWhenScriptsReturn(const std::function<void()> &fn);
