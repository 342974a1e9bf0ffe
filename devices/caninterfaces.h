#pragma once

#include <QList>
#include <QString>

// A socketcan interface "can<n>" of this machine.
struct SocketCanInterface
{
    QString strName;
    int iChannel = 0;
};

// The socketcan interfaces "can<n>" that are down, in channel order: the
// socketcan plug-in does not report those. Read from the network interfaces of
// sysfs (strRoot, "/sys/class/net" by default): an entry whose "type" is 280
// (a CAN interface) and whose "flags" lack IFF_UP or whose "operstate" is
// "down". Unreadable entries are left out. Any thread.
QList<SocketCanInterface> downSocketCanInterfaces(const QString &strRoot = QString());

// The folder read when no root is given; tests point it at a fake tree (an
// empty text restores "/sys/class/net").
void setNetInterfaceRoot(const QString &strRoot);
QString netInterfaceRoot();
