#pragma once

#include <QString>

// Runs a test function of the calling test executable again inside a private
// network namespace ("unshare -rn"): loopback up and a route for multicast
// (224.0.0.0/4) on it, so tests may join groups and send to them without
// touching any real network.
//
//     void tst_x::multicast()
//     {
//         NORVEX_IN_PRIVATE_NETWORK();
//         ... runs only inside the namespace ...
//     }
class PrivateNetwork
{
public:
    // This process runs inside such a namespace.
    static bool inside();
    // Why namespaces cannot be made here; empty when they can.
    static QString unavailableReason();
    // Runs this executable with the test function (and data tag, if any)
    // inside a namespace; true when it passed. *pOutput gets its output.
    static bool runSelf(const QString &strFunction, const QString &strTag, QString *pOutput);
    // Writes such output whole to the test's standard output: a failure
    // message would cut it before a sanitizer's report.
    static void printOutput(const QString &strOutput);
};

// Outside the namespace: runs the current test function (row) inside one and
// returns, or skips with the reason where namespaces are not allowed.
#define NORVEX_IN_PRIVATE_NETWORK()                                                          \
    do {                                                                                     \
        if (!PrivateNetwork::inside()) {                                                     \
            const QString strReason_ = PrivateNetwork::unavailableReason();                  \
            if (!strReason_.isEmpty())                                                       \
                QSKIP(qPrintable(strReason_));                                               \
            NORVEX_RUN_IN_PRIVATE_NETWORK_();                                                \
        }                                                                                    \
    } while (false)

// The same, but where namespaces are not allowed the test runs here as it is
// (for tests that only want to keep a fixed port to themselves).
#define NORVEX_IN_PRIVATE_NETWORK_IF_ALLOWED()                                               \
    do {                                                                                     \
        if (!PrivateNetwork::inside() && PrivateNetwork::unavailableReason().isEmpty())     \
            NORVEX_RUN_IN_PRIVATE_NETWORK_();                                                \
    } while (false)

#define NORVEX_RUN_IN_PRIVATE_NETWORK_()                                                     \
    do {                                                                                     \
        QString strOutput_;                                                                  \
        const bool bPassed_ = PrivateNetwork::runSelf(                                       \
            QString::fromLatin1(QTest::currentTestFunction()),                               \
            QString::fromLatin1(QTest::currentDataTag()), &strOutput_);                      \
        if (!bPassed_)                                                                       \
            PrivateNetwork::printOutput(strOutput_);                                         \
        QVERIFY2(bPassed_, "failed inside the private network (its output above)");          \
        return;                                                                              \
    } while (false)
