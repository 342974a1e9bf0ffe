#pragma once

#include <QChar>
#include <QString>
#include <QStringView>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// Hexadecimal digits in text, either letter case.

// The value of one digit; -1 for any other character.
inline int hexDigitValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

// The characters read as one hexadecimal number; 0 when empty or when any is
// not a hex digit.
inline quint64 hexTextValue(QStringView sv)
{
    quint64 v = 0;
    for (QChar c : sv) {
        const int d = hexDigitValue(c);
        if (d < 0)
            return 0;
        v = (v << 4) | quint64(d);
    }
    return v;
}

// Every character is a hex digit (true for an empty text).
inline bool isHexText(QStringView sv)
{
    for (QChar c : sv) {
        if (hexDigitValue(c) < 0)
            return false;
    }
    return true;
}

// Writes the n bytes at p as upper-case hex text, two digits a byte, to pOut
// (2 * n code units); sixteen bytes at a time.
inline void putUpperHex(const uchar *p, qsizetype n, char16_t *pOut)
{
    qsizetype i = 0;
#ifdef __SSE2__
    const __m128i low = _mm_set1_epi8(0x0F);
    const auto digits = [](__m128i nibbles) {
        // '0' + n, and 7 more from 10 on ('A' follows '9' by 8).
        return _mm_add_epi8(_mm_add_epi8(nibbles, _mm_set1_epi8('0')),
                            _mm_and_si128(_mm_cmpgt_epi8(nibbles, _mm_set1_epi8(9)), _mm_set1_epi8(7)));
    };
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        const __m128i high = digits(_mm_and_si128(_mm_srli_epi16(v, 4), low));
        const __m128i rest = digits(_mm_and_si128(v, low));
        const __m128i first = _mm_unpacklo_epi8(high, rest);
        const __m128i second = _mm_unpackhi_epi8(high, rest);
        auto *pStore = reinterpret_cast<__m128i *>(pOut + 2 * i);
        _mm_storeu_si128(pStore, _mm_unpacklo_epi8(first, zero));
        _mm_storeu_si128(pStore + 1, _mm_unpackhi_epi8(first, zero));
        _mm_storeu_si128(pStore + 2, _mm_unpacklo_epi8(second, zero));
        _mm_storeu_si128(pStore + 3, _mm_unpackhi_epi8(second, zero));
    }
#endif
    static const char kDigits[] = "0123456789ABCDEF";
    for (; i < n; ++i) {
        pOut[2 * i] = char16_t(kDigits[p[i] >> 4]);
        pOut[2 * i + 1] = char16_t(kDigits[p[i] & 0xF]);
    }
}
