/*
 * Builds the settings groups of test projects, feeds the running program over local TCP
 * connections and reads back what its log tells of cut roads. The insert functions fill one Groups
 * map, in which an item's group names its targets and a second group holds its settings. Devices
 * must listen before device() can give a port, and accept() must have run before write(). cutsIn()
 * and cutsTold() read the log as it stands at the call, without waiting.
 */
#include "common/loopprojects.h"

#include "common/deadline.h"
#include "common/norvexprocess.h"

#include <QDir>
#include <QRegularExpression>
#include <QtTest>

const QString kRoadCutTrace = QStringLiteral("routing of a message of");

QVariantMap logFile(const QString &strFile)
{
    return {{QStringLiteral("WriteSynchronousToFile"), true}, {QStringLiteral("FileName"), strFile}};
}

QVariantMap editor(const QString &strExpression, const QString &strReplacement)
{
    return {{QStringLiteral("RowCount"), 1},
            {QStringLiteral("Expression1"), strExpression},
            {QStringLiteral("Replacement1"), strReplacement}};
}

QVariantMap filter(const QString &strExpression, bool bPassThrough)
{
    return {{QStringLiteral("ModePassThrough"), bPassThrough}, {QStringLiteral("Expression1"), strExpression}};
}

QVariantMap scriptItem(const QString &strType, const QString &strTitle, const QString &strFile)
{
    QVariantMap settings{{QStringLiteral("Title"), strTitle}};
    if (strType == QLatin1String("SimObject")) {
        settings.insert(QStringLiteral("Active"), true);
        settings.insert(QStringLiteral("SimObjectType"), QStringLiteral("Script"));
        settings.insert(QStringLiteral("FileName"), strFile);
    } else {
        settings.insert(QStringLiteral("ScriptFileName"), strFile);
    }
    return settings;
}

void insertPassAll(Groups *pGroups, const QString &strItem, const QString &strName, const QStringList &lTargets)
{
    pGroups->insert(strItem, projectItem(QStringLiteral("FilterObject"), strName, strName, lTargets));
    pGroups->insert(strName, filter(QStringLiteral(".")));
}

// With iFirst 1, iCount 3 and the prefix "F", ConfigItem10 (F1) leads to ConfigItem11 (F2), that
// to ConfigItem12 (F3), and F3 to lLast. Item numbers start at 10 on each call, so a second chain
// in the same map replaces the items of the first.
void insertChain(Groups *pGroups, const QString &strPrefix, int iFirst, int iCount, const QStringList &lLast)
{
    for (int i = 0; i < iCount; ++i) {
        insertPassAll(pGroups, QStringLiteral("ConfigItem%1").arg(10 + i), strPrefix + QString::number(iFirst + i),
                      i + 1 < iCount ? QStringList{QStringLiteral("ConfigItem%1").arg(11 + i)} : lLast);
    }
}

// The two settings groups have fixed names, so a map holds one such ring: a second call overwrites
// Editor1 and Editor2.
void insertEditorRing(Groups *pGroups, const QString &strItemA, const QString &strItemB, const QString &strTitleA,
                      const QString &strTitleB, const QString &strA, const QString &strB, const QString &strExpression)
{
    pGroups->insert(strItemA,
                    projectItem(QStringLiteral("EditorObject"), strTitleA, QStringLiteral("Editor1"), {strItemB}));
    pGroups->insert(strItemB,
                    projectItem(QStringLiteral("EditorObject"), strTitleB, QStringLiteral("Editor2"), {strItemA}));
    pGroups->insert(QStringLiteral("Editor1"), editor(strExpression, strA));
    pGroups->insert(QStringLiteral("Editor2"), editor(strExpression, strB));
}

// Finds the traces of a first cut only: totals and later counts say "routing of messages of",
// which does not contain this text.
QStringList cutsIn(const NorvexProcess &norvex)
{
    return QString::fromUtf8(norvex.log()).split(u'\n').filter(kRoadCutTrace);
}

CutsTold cutsTold(const NorvexProcess &norvex, const std::function<bool(const QStringList &)> &fnItems)
{
    static const QRegularExpression rxTotal(
        QStringLiteral("routing of messages of .* cut at ([^:]*): (\\d+) sends? in all \\("));
    static const QRegularExpression rxFirst(
        QStringLiteral("routing of a message of .*: (\\d+) sends? cut at ([^:]*): "));
    static const QRegularExpression rxLater(
        QStringLiteral("routing of messages of .* cut at ([^:]*) (?:again|no more): (\\d+) sends?"));
    const auto counts = [&fnItems](const QString &strAt) {
        return !fnItems || fnItems(strAt.split(QStringLiteral(", ")));
    };
    CutsTold told;
    for (const QString &strLine : QString::fromUtf8(norvex.log()).split(u'\n')) {
        // A line that matches goes no further, even when fnItems turns it down, so no line is
        // counted under two patterns.
        QRegularExpressionMatch match = rxTotal.match(strLine);
        if (match.hasMatch()) {
            if (counts(match.captured(1)))
                told.lTotals << match.captured(2).toLongLong();
            continue;
        }
        // The count stands before the place here: "routing of a message of X: 3 sends cut at A, B:
        // " adds 3 if fnItems accepts the list of A and B.
        match = rxFirst.match(strLine);
        if (match.hasMatch()) {
            if (counts(match.captured(2)))
                told.iAsItWent += match.captured(1).toLongLong();
            continue;
        }
        match = rxLater.match(strLine);
        if (match.hasMatch() && counts(match.captured(1)))
            told.iAsItWent += match.captured(2).toLongLong();
    }
    return told;
}

bool Devices::listen(int iCount)
{
    for (int i = 0; i < iCount; ++i) {
        m_vServers.push_back(std::make_unique<QTcpServer>());
        // Port 0 lets the system pick a free port, so tests running in parallel do not collide.
        if (!m_vServers.back()->listen(QHostAddress::LocalHost, 0))
            return false;
    }
    return true;
}

QVariantMap Devices::device(int i) const
{
    return tcpClientDevice(m_vServers[size_t(i)]->serverPort());
}

bool Devices::accept()
{
    for (const auto &pServer : m_vServers) {
        if (!QTest::qWaitFor([&pServer] { return pServer->hasPendingConnections(); }, testDeadlineMs()))
            return false;
        // Sockets are appended in server order, so socket i belongs to device i; the server stays
        // the owner of the socket.
        m_vSockets.push_back(pServer->nextPendingConnection());
    }
    return true;
}

bool Devices::write(int i, const QByteArray &ba) const
{
    m_vSockets[size_t(i)]->write(ba);
    return m_vSockets[size_t(i)]->waitForBytesWritten(testDeadlineMs());
}

bool startProject(NorvexProcess &norvex, const QString &strProject, const Groups &groups, Devices &devices)
{
    // Each step runs only if the one before it succeeded; the log directory has to exist before
    // the program starts.
    return norvex.writeIni(strProject, groups) && QDir(norvex.path()).mkpath(QStringLiteral("project/logs"))
        && norvex.startProject(strProject) && norvex.waitForLog(QStringLiteral("ProjectExplorer::startScriptObjects"))
        && devices.accept();
}
