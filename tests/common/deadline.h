#pragma once

#include <QtTest/qtestcase.h>

// One deadline for every wait of the tests. A test waits for the condition it
// needs (a signal, a file, a telegram) and gives up only after this long, so a
// loaded or slow runner makes it slower, never red. NORVEX_TEST_TIMEOUT_FACTOR
// (a positive number, default 1) scales it for slow runners: sanitizer builds,
// one core.
//
//     QVERIFY(spy.wait(testDeadlineMs()));
//     NORVEX_TRY_VERIFY(file.exists());
//     NORVEX_TRY_COMPARE(peer.received(), baExpected);

// The factor read from NORVEX_TEST_TIMEOUT_FACTOR (1 when unset or not a positive number).
double testTimeoutFactor();

// The deadline in milliseconds: 30 s times the factor.
int testDeadlineMs();

// A duration of the test's own (a time it measures or a timer it expects to
// fire late at most by this much) scaled by the same factor.
int scaledMs(int iMs);

#define NORVEX_TRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, testDeadlineMs())
#define NORVEX_TRY_VERIFY2(expr, message) QTRY_VERIFY2_WITH_TIMEOUT(expr, message, testDeadlineMs())
#define NORVEX_TRY_COMPARE(actual, expected) QTRY_COMPARE_WITH_TIMEOUT(actual, expected, testDeadlineMs())
