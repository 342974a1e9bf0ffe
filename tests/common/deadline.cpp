/*
 * Scales the tests' durations by one factor, read from the environment on first use and then kept
 * for the whole process.
 */
#include "common/deadline.h"

#include <QByteArray>
#include <QtGlobal>

#include <cmath>

namespace {

constexpr int kBaseDeadlineMs = 30000;

} // namespace

double testTimeoutFactor()
{
    static const double dFactor = [] {
        bool bOk = false;
        const double d = qEnvironmentVariable("NORVEX_TEST_TIMEOUT_FACTOR").toDouble(&bOk);
        return bOk && std::isfinite(d) && d > 0 ? d : 1.0;
    }();
    return dFactor;
}

int scaledMs(int iMs)
{
    const double d = std::ceil(iMs * testTimeoutFactor());
    // The cap keeps the product within the range of int.
    return d > 1e9 ? 1000000000 : int(d);
}

int testDeadlineMs()
{
    return scaledMs(kBaseDeadlineMs);
}
