#pragma once

// Pieces of the projects the end-to-end road tests write: filters, editors,
// script items and log viewers joined into chains, rings and layers, the
// devices feeding them (TCP clients of servers of the test), and the traces
// of the roads the program cut.

#include "common/e2eproject.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

class NorvexProcess;

// What the program's trace of a cut road holds.
extern const QString kRoadCutTrace;

using Groups = QMap<QString, QVariantMap>;

// A log viewer writing its file.
QVariantMap logFile(const QString &strFile);
QVariantMap editor(const QString &strExpression, const QString &strReplacement);
QVariantMap filter(const QString &strExpression, bool bPassThrough = true);
// The settings of an item running the script strFile: a test item's or a
// translator's, or a simulation's.
QVariantMap scriptItem(const QString &strType, const QString &strTitle, const QString &strFile);
// A pass-all filter: the item strItem, titled and named strName.
void insertPassAll(Groups *pGroups, const QString &strItem, const QString &strName, const QStringList &lTargets);
// A chain of iCount pass-all filters, the items ConfigItem10, 11, ..., named
// strPrefix with a number counting from iFirst; the last one's arrows to lLast.
void insertChain(Groups *pGroups, const QString &strPrefix, int iFirst, int iCount, const QStringList &lLast);
// Two editors joined both ways, A (Editor1) -> B (Editor2) -> A, replacing
// strExpression by strA and strB.
void insertEditorRing(Groups *pGroups, const QString &strItemA, const QString &strItemB, const QString &strTitleA,
                      const QString &strTitleB, const QString &strA = QStringLiteral("[A] "),
                      const QString &strB = QStringLiteral("[B] "), const QString &strExpression = QStringLiteral("^"));

// The traces of cuts in the program's log.
QStringList cutsIn(const NorvexProcess &norvex);
// What the program's traces told of the cuts whose items (as a trace names
// them) fnItems accepts (none given: every cut): the sends counted as the
// cutting went on (when it began, again, no more), and each total told at
// an item's close or the program's end.
struct CutsTold
{
    qint64 iAsItWent = 0;
    QList<qint64> lTotals;
};
CutsTold cutsTold(const NorvexProcess &norvex, const std::function<bool(const QStringList &)> &fnItems = {});

// The devices of a project, each a TCP client of a server of the test.
class Devices
{
public:
    bool listen(int iCount);
    QVariantMap device(int i) const;
    // Takes the connection of every device.
    bool accept();
    QTcpSocket *socket(int i) const { return m_vSockets[size_t(i)]; }
    // Writes to device i's connection: whether it went out within the deadline.
    bool write(int i, const QByteArray &ba) const;

private:
    std::vector<std::unique_ptr<QTcpServer>> m_vServers;
    std::vector<QTcpSocket *> m_vSockets;
};

// Writes and starts the project, its scripts started and its devices connected.
bool startProject(NorvexProcess &norvex, const QString &strProject, const Groups &groups, Devices &devices);
