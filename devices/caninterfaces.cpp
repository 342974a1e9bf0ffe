/*
 * Finds the CAN network interfaces that are currently down by reading their attribute files below
 * a root folder. The folder is the caller's argument, else the one set by setNetInterfaceRoot,
 * else /sys/class/net. An interface is listed when its name, its type and its state all fit;
 * unreadable attributes leave it out.
 */
#include "devices/caninterfaces.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>

namespace {

const QString kSysClassNet = QStringLiteral("/sys/class/net");
constexpr int kArphrdCan = 280;
constexpr uint kIffUp = 0x1;

QString &rootOverride()
{
    static QString strRoot;
    return strRoot;
}

// The first line of a small sysfs file, or a null string when it cannot be read.
QString readAttribute(const QDir &dir, const QString &strName)
{
    QFile file(dir.filePath(strName));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(file.readLine(64)).trimmed();
}

bool isDown(const QDir &dir)
{
    bool bOk = false;
    // Base 16 accepts the "0x" prefix: 0x1003 has the up bit set, 0x1002 does not. With the bit
    // set or the flags unreadable, operstate decides.
    const uint iFlags = readAttribute(dir, QStringLiteral("flags")).toUInt(&bOk, 16);
    if (bOk && !(iFlags & kIffUp))
        return true;
    return readAttribute(dir, QStringLiteral("operstate")) == QLatin1String("down");
}

} // namespace

void setNetInterfaceRoot(const QString &strRoot)
{
    rootOverride() = strRoot;
}

QString netInterfaceRoot()
{
    return rootOverride().isEmpty() ? kSysClassNet : rootOverride();
}

QList<SocketCanInterface> downSocketCanInterfaces(const QString &strRoot)
{
    // Anchored at both ends, so "can0" matches and "vcan0" does not.
    static const QRegularExpression reName(QStringLiteral("^can([0-9]+)$"));
    const QDir root(strRoot.isEmpty() ? netInterfaceRoot() : strRoot);
    QList<SocketCanInterface> lInterfaces;
    // The entries are links to the devices' folders.
    const QStringList lNames = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    for (const QString &strName : lNames) {
        const QRegularExpressionMatch match = reName.match(strName);
        if (!match.hasMatch())
            continue;
        const QDir dir(root.filePath(strName));
        bool bOk = false;
        if (readAttribute(dir, QStringLiteral("type")).toInt(&bOk) != kArphrdCan || !bOk || !isDown(dir))
            continue;
        // Fails for a number too large for int, and the interface is skipped.
        const int iChannel = match.captured(1).toInt(&bOk);
        if (bOk)
            lInterfaces.append({strName, iChannel});
    }
    // By number, because by name can10 would come before can2.
    std::sort(lInterfaces.begin(), lInterfaces.end(),
              [](const SocketCanInterface &a, const SocketCanInterface &b) { return a.iChannel < b.iChannel; });
    return lInterfaces;
}
