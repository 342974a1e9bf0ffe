#pragma once

#include <cstddef>
#include <cstdint>

// The stack of the calling thread, as the roads and the inboxes of scripts
// measure it: a road goes on and an inbox nests only while the thread has room
// left for a script call with its engine frames and an event dispatch. The
// room kept is a share of the thread's own stack (a quarter, half in sanitized
// builds, whose frames are larger), at most 2 MiB (4 MiB sanitized): a thread
// started with a small stack (a window's thread under a low "ulimit -s", a
// thread given the system's default under an unlimited one) nests less deep
// but still nests. Looked up once a thread.
//
// Threads: acts on the calling thread only.
class ThreadStack
{
public:
    // Bytes of the calling thread's stack left below the caller (the largest
    // value when the thread's stack is not known).
    static std::size_t room();
    // The size of the calling thread's stack (0 when not known).
    static std::size_t size();
    // The room a nested delivery leaves at least.
    static std::size_t margin();
    // Whether the calling thread has less than margin() left.
    static bool isShort() { return room() < margin(); }
    // The lowest address a frame may have with margin() left below it (0 when
    // the stack is not known): a check that costs one comparison.
    static std::uintptr_t floor();
};
