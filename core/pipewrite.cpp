#include "core/pipewrite.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <iterator>

#include <unistd.h>

namespace PipeWrite {

qsizetype some(int iFd, const char *p, qsizetype n)
{
    qsizetype iDone = 0;
    while (iDone < n) {
        const ssize_t i = ::write(iFd, p + iDone, size_t(n - iDone));
        if (i > 0) {
            iDone += i;
            continue;
        }
        if (i < 0 && errno == EINTR)
            continue;
        if (i == 0 || errno == EAGAIN || errno == EWOULDBLOCK)
            break;
        return -1;
    }
    return iDone;
}

Written pieces(int iFd, const char *p, const std::vector<qsizetype> &vEnds)
{
    Written written;
    qsizetype iAt = 0;
    size_t iPiece = 0;
    while (iPiece < vEnds.size()) {
        // The pieces that fit into one write the pipe takes whole.
        size_t iLast = iPiece;
        while (iLast < vEnds.size() && vEnds[iLast] - iAt <= qsizetype(PIPE_BUF))
            ++iLast;
        if (iLast > iPiece) {
            const qsizetype iEnd = vEnds[iLast - 1];
            ssize_t i = 0;
            do {
                i = ::write(iFd, p + iAt, size_t(iEnd - iAt));
            } while (i < 0 && errno == EINTR);
            if (i < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && iLast > iPiece + 1) {
                // No room for all of them: the first alone may still fit.
                do {
                    i = ::write(iFd, p + iAt, size_t(vEnds[iPiece] - iAt));
                } while (i < 0 && errno == EINTR);
                if (i == vEnds[iPiece] - iAt) {
                    iAt = vEnds[iPiece];
                    ++iPiece;
                    continue;
                }
            }
            if (i < 0) {
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    written.iErrno = errno;
                break;
            }
            iAt += i;
            if (iAt < iEnd) {
                // A terminal or socket took a part: the piece it stopped in is begun.
                const auto itIn = std::upper_bound(vEnds.cbegin() + qsizetype(iPiece), vEnds.cend(), iAt);
                const qsizetype iStart = itIn == vEnds.cbegin() ? 0 : *std::prev(itIn);
                if (iAt != iStart)
                    written.iBegunEnd = *itIn;
                break;
            }
            iPiece = iLast;
            continue;
        }
        // One piece longer than a write the pipe takes whole: in parts.
        const qsizetype iDone = some(iFd, p + iAt, vEnds[iPiece] - iAt);
        if (iDone < 0) {
            written.iErrno = errno;
            break;
        }
        iAt += iDone;
        if (iAt < vEnds[iPiece]) {
            if (iDone > 0)
                written.iBegunEnd = vEnds[iPiece];
            break;
        }
        ++iPiece;
    }
    written.iWritten = iAt;
    return written;
}

} // namespace PipeWrite
