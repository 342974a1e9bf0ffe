#pragma once

// Asking for cache lines ahead of their use, without waiting for them. The
// road hands messages between threads: a message and its text are in another
// core's cache when the next thread takes them, and fetching them a few
// messages ahead overlaps those fetches with the work on the ones before.

#include "core/message.h"

#include <QString>

#include <algorithm>

namespace Prefetch {

// Whether this processor fetches lines for writing (checked once).
bool forWriteAvailable();

// Maps the whole pages of fresh memory [p, p + n) in one call, instead of a
// fault at each page's first write. Changes no byte.
void pagesForWrite(void *p, size_t n);

// The line at p, for writing (owned on arrival: no second trip to take it
// over) where the processor can, else for reading.
inline void forWrite(const void *p)
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool bWrite = forWriteAvailable();
    if (bWrite) {
        asm volatile("prefetchw %0" : : "m"(*static_cast<const char *>(p)));
        return;
    }
#endif
    __builtin_prefetch(p, 1, 3);
}

inline void forRead(const void *p)
{
    __builtin_prefetch(p, 0, 3);
}

// Every line of the bytes [p, p + n).
template <typename Fetch>
inline void range(const void *pv, size_t n, Fetch fnFetch)
{
    if (!pv || n == 0)
        return;
    const char *p = static_cast<const char *>(pv);
    for (size_t i = 0; i < n; i += 64)
        fnFetch(p + i);
    fnFetch(p + n - 1);
}

// The message's own lines.
template <typename Fetch>
inline void message(const Message &msg, Fetch fnFetch)
{
    range(&msg, sizeof(Message), fnFetch);
}

// A text's header and its first characters (the processor follows a long
// text on its own once it is read in order).
template <typename Fetch>
inline void text(const QString &str, Fetch fnFetch)
{
    // Reading the header's address changes nothing.
    const char *pHeader = reinterpret_cast<const char *>(const_cast<QString &>(str).data_ptr().d_ptr());
    if (!pHeader)
        return;
    const char *pEnd = reinterpret_cast<const char *>(str.constData() + str.size());
    range(pHeader, std::min<size_t>(size_t(pEnd - pHeader), 256), fnFetch);
}

// How many messages ahead a pass over a batch asks for: a fetch from another
// core's cache is under way while the messages before it are worked on.
constexpr size_t kAhead = 8;

// Over a batch, at message i: the lines of the message kAhead places on and
// the text of the one half as far, so that the text's address is at hand
// when asked for.
template <typename Fetch>
inline void along(const MessageBatch &vMessages, size_t i, Fetch fnFetch)
{
    if (i + kAhead < vMessages.size())
        message(vMessages[i + kAhead], fnFetch);
    if (i + kAhead / 2 < vMessages.size())
        text(vMessages[i + kAhead / 2].m_strPayload, fnFetch);
}

// Calls fn on each message of a batch in order, asking for the ones ahead.
template <typename Batch, typename Fetch, typename Fn>
inline void each(Batch &vMessages, Fetch fnFetch, Fn fn)
{
    for (size_t i = 0; i < vMessages.size(); ++i) {
        along(vMessages, i, fnFetch);
        fn(vMessages[i]);
    }
}

} // namespace Prefetch
