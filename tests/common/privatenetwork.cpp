/*
 * Runs a test function again in a child process that has a network namespace of its own, with
 * loopback and multicast working there. A test asks inside() first; outside, it checks
 * unavailableReason(), calls runSelf() and can pass the child's output on with printOutput(). The
 * environment variable set for the child is what makes inside() true there.
 */
#include "common/privatenetwork.h"

#include "common/deadline.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

#include <cstdio>

namespace {

const char EnvironmentFlag[] = "NORVEX_PRIVATE_NETWORK";
const char SetUp[] = "ip link set lo up && ip route add 224.0.0.0/4 dev lo && exec \"$0\" \"$@\"";
// A whole test function runs in the namespace: four deadlines.
int runTimeout()
{
    return 4 * testDeadlineMs();
}

bool runProcess(const QStringList &lstArguments, QString *pOutput)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(EnvironmentFlag), QStringLiteral("1"));
    process.setProcessEnvironment(env);
    // -r maps the user to root in a new user namespace, which the ip commands need; -n adds the
    // network namespace.
    process.start(QStringLiteral("unshare"), QStringList{QStringLiteral("-rn")} + lstArguments);
    if (!process.waitForStarted(testDeadlineMs())) {
        *pOutput = process.errorString();
        return false;
    }
    if (!process.waitForFinished(runTimeout())) {
        process.kill();
        process.waitForFinished(testDeadlineMs());
        *pOutput = QStringLiteral("timed out\n") + QString::fromLocal8Bit(process.readAll());
        return false;
    }
    *pOutput = QString::fromLocal8Bit(process.readAll());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

bool PrivateNetwork::inside()
{
    return qEnvironmentVariableIsSet(EnvironmentFlag);
}

QString PrivateNetwork::unavailableReason()
{
    // Probed once per process and then remembered, with the same setup as runSelf() but running
    // "true" in place of the test.
    static const QString strReason = [] {
        if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
            return QStringLiteral("private network namespaces need \"unshare\" (util-linux)");
        if (QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty())
            return QStringLiteral("private network namespaces need \"ip\" (iproute2)");
        QString strOutput;
        if (!runProcess({QStringLiteral("sh"), QStringLiteral("-c"),
                         QString::fromLatin1(SetUp), QStringLiteral("true")},
                        &strOutput))
            return QStringLiteral("private network namespaces are not allowed here (unshare -rn: %1)")
                .arg(strOutput.trimmed());
        return QString();
    }();
    return strReason;
}

bool PrivateNetwork::runSelf(const QString &strFunction, const QString &strTag, QString *pOutput)
{
    // QtTest takes "function:tag" to run a single data row.
    const QString strTest = strTag.isEmpty() ? strFunction : strFunction + QLatin1Char(':') + strTag;
    return runProcess({QStringLiteral("sh"), QStringLiteral("-c"), QString::fromLatin1(SetUp),
                       QCoreApplication::applicationFilePath(), strTest},
                      pOutput);
}

void PrivateNetwork::printOutput(const QString &strOutput)
{
    const QByteArray baOutput = strOutput.toLocal8Bit();
    std::fwrite(baOutput.constData(), 1, size_t(baOutput.size()), stdout);
    std::fflush(stdout);
}
