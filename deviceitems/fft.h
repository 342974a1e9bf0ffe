#pragma once

// In-place fast Fourier transform of n/2 complex points held as n interleaved
// doubles (real part at 2j, imaginary part at 2j + 1); the spectrum replaces the
// input in natural order, bin k at 2k and 2k + 1.
//
//   iDirection >= 0: X[k] = sum_j x[j] * exp(+2 pi i j k / N)
//   iDirection <  0: X[k] = sum_j x[j] * exp(-2 pi i j k / N)
//
// No scaling in either direction. n must be a power of two; any other length,
// and n < 4, leaves the data unchanged.
//
// The caller owns two work areas that the transform keeps between calls:
//   pIndex[0]  doubles of twiddle table built (n/4 of the largest n so far);
//              0 forces a rebuild. pIndex[1] is set to 1 on every rebuild.
//              The area must hold at least 2 + sqrt(n/2) ints.
//   pTable     the twiddle table, at least n/4 doubles; valid for every later
//              call whose n is at most 4 * pIndex[0].
// No allocation, no locks: safe in any thread as long as the areas are not shared
// between concurrent calls.
void fftComplex(int n, int iDirection, double *pData, int *pIndex, double *pTable);
