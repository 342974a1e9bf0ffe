#pragma once

#include <QtGlobal>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// Copies the leading ASCII code units of p[0, n) to pOut, one byte each (the
// same bytes in UTF-8 and the system encodings), sixteen at a time while they
// all are (the last sixteen of a longer run at once, over some already
// copied); returns how many were copied. The first other unit stops it: the
// caller encodes the rest from there. Writes nothing at pOut[i] and beyond
// when it returns i < n.
inline qsizetype copyAsciiPrefix(const char16_t *p, qsizetype n, char *pOut)
{
    qsizetype i = 0;
#ifdef __SSE2__
    const __m128i nonAscii = _mm_set1_epi16(short(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    const auto narrow16 = [&](qsizetype iAt) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + iAt));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + iAt + 8));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(_mm_or_si128(a, b), nonAscii), zero)) != 0xFFFF)
            return false;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(pOut + iAt), _mm_packus_epi16(a, b));
        return true;
    };
    const auto narrow8 = [&](qsizetype iAt) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + iAt));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, nonAscii), zero)) != 0xFFFF)
            return false;
        _mm_storel_epi64(reinterpret_cast<__m128i *>(pOut + iAt), _mm_packus_epi16(v, v));
        return true;
    };
    for (; i + 16 <= n; i += 16) {
        if (!narrow16(i))
            break;
    }
    // Every unit before i is ASCII: the rest of a run that reached the end
    // goes in one more block, over some already copied.
    if (i + 16 > n && i < n) {
        if (n >= 16 ? narrow16(n - 16) : n >= 8 && narrow8(0) && narrow8(n - 8))
            return n;
    }
#endif
    for (; i < n && p[i] < 0x80; ++i)
        pOut[i] = char(p[i]);
    return i;
}

// The other way: widens the leading ASCII bytes of p[0, n) to UTF-16 units
// (what UTF-8 decoding makes of them), sixteen at a time while they all are
// (the last sixteen of a longer run at once, over some already widened);
// returns how many were widened.
inline qsizetype widenAsciiPrefix(const char *p, qsizetype n, char16_t *pOut)
{
    qsizetype i = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    const auto widen16 = [&](qsizetype iAt) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + iAt));
        if (_mm_movemask_epi8(v) != 0)
            return false;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(pOut + iAt), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(pOut + iAt + 8), _mm_unpackhi_epi8(v, zero));
        return true;
    };
    for (; i + 16 <= n; i += 16) {
        if (!widen16(i))
            break;
    }
    if (i < n && i + 16 > n && n >= 16 && widen16(n - 16))
        return n;
#endif
    for (; i < n && uchar(p[i]) < 0x80; ++i)
        pOut[i] = char16_t(uchar(p[i]));
    return i;
}
