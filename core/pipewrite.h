#pragma once

#include <QtGlobal>

#include <vector>

// Writes to a pipe, terminal or socket opened without waiting (O_NONBLOCK),
// a whole piece (a line, a message) at a time, so that what its reader has no
// room for now is dropped whole and the reader never gets a torn piece.
// Pieces that fit go out together in writes of at most PIPE_BUF bytes, which
// a pipe takes whole or not at all; a piece longer than that goes out in
// parts as far as there is room, and what is left of it is said (iBegunEnd)
// so that the caller writes it first next time. Any thread.
namespace PipeWrite {

struct Written
{
    // Bytes written from the start: the end of a piece, or inside the piece
    // that ends at iBegunEnd.
    qsizetype iWritten = 0;
    qsizetype iBegunEnd = -1;
    // A failure other than having no room (EPIPE: its reader has gone); 0 none.
    int iErrno = 0;
};

// Writes the pieces of p whose ends (ascending, past the last byte of each)
// are at vEnds, from the first, as far as there is room.
Written pieces(int iFd, const char *p, const std::vector<qsizetype> &vEnds);

// Writes p[0, n) as far as there is room, in parts: the rest of a piece
// begun before. Bytes written, or -1 (errno) on a failure other than room.
qsizetype some(int iFd, const char *p, qsizetype n);

} // namespace PipeWrite
