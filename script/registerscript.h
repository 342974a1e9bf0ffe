#pragma once

// Makes the script host's types known to the meta-type system, so that callback
// requests and script functions can carry them across threads and into scripts.
void registerScript();
