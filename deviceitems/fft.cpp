#include "deviceitems/fft.h"

#include <cmath>
#include <utility>

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

bool isPowerOfTwo(int n)
{
    return n > 0 && (n & (n - 1)) == 0;
}

// The table holds exp(+2 pi i p / Nt) for p in [0, Nt/4), Nt = 2 * m points,
// as (cos, sin) pairs: m / 2 pairs in m doubles.
void buildTable(int m, double *pTable)
{
    const int iPoints = 2 * m;
    for (int p = 0; p < m / 2; ++p) {
        const double dAngle = kTwoPi * p / iPoints;
        pTable[2 * p] = std::cos(dAngle);
        pTable[2 * p + 1] = std::sin(dAngle);
    }
}

// exp(+2 pi i p / N) for p in [0, N/2) from a table built for iTablePoints >= N.
inline void twiddle(int p, int N, int iTablePoints, const double *pTable, double &dCos, double &dSin)
{
    const int iQuarter = N / 4;
    bool bRotate = false;
    if (iQuarter > 0 && p >= iQuarter) {
        p -= iQuarter; // exp(i (a + pi/2)) = i exp(i a)
        bRotate = true;
    }
    double c = 1.0;
    double s = 0.0;
    if (p > 0) {
        const int q = p * (iTablePoints / N);
        c = pTable[2 * q];
        s = pTable[2 * q + 1];
    }
    if (bRotate) {
        dCos = -s;
        dSin = c;
    } else {
        dCos = c;
        dSin = s;
    }
}

} // namespace

void fftComplex(int n, int iDirection, double *pData, int *pIndex, double *pTable)
{
    if (n < 4 || !isPowerOfTwo(n))
        return;

    if (n > 4 * pIndex[0]) {
        pIndex[0] = n / 4;
        pIndex[1] = 1;
        if (pIndex[0] >= 2)
            buildTable(pIndex[0], pTable);
    }
    const int iTablePoints = 2 * pIndex[0];
    const int N = n / 2;
    const double dSign = iDirection < 0 ? -1.0 : 1.0;

    // Bit-reversed order of the points.
    for (int i = 1, j = 0; i < N; ++i) {
        int iBit = N >> 1;
        for (; j & iBit; iBit >>= 1)
            j ^= iBit;
        j ^= iBit;
        if (i < j) {
            std::swap(pData[2 * i], pData[2 * j]);
            std::swap(pData[2 * i + 1], pData[2 * j + 1]);
        }
    }

    // Radix-2 butterflies, span doubling.
    for (int iLen = 2; iLen <= N; iLen <<= 1) {
        const int iHalf = iLen / 2;
        const int iStep = N / iLen;
        for (int k = 0; k < iHalf; ++k) {
            double wr;
            double wi;
            twiddle(k * iStep, N, iTablePoints, pTable, wr, wi);
            wi *= dSign;
            for (int i = k; i < N; i += iLen) {
                double *a = pData + 2 * i;
                double *b = pData + 2 * (i + iHalf);
                const double tr = wr * b[0] - wi * b[1];
                const double ti = wr * b[1] + wi * b[0];
                b[0] = a[0] - tr;
                b[1] = a[1] - ti;
                a[0] += tr;
                a[1] += ti;
            }
        }
    }
}
