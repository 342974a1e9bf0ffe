#include "deviceitems/dialogchoosecandevice.h"

#include "deviceitems/pickerlist.h"

#include <QCanBus>
#include <QCanBusDeviceInfo>
#include <QDebug>
#include <QProcess>
#include <QRegularExpression>

namespace {

constexpr int s_iShellTimeoutMs = 30000;

} // namespace

CanInterfaceRecord CanInterfaceRecord::fromInfo(const QCanBusDeviceInfo &info)
{
    CanInterfaceRecord record;
    record.strPlugin = info.plugin();
    record.strName = info.name();
    record.strAlias = info.alias();
    record.strDescription = info.description();
    record.strSerialNumber = info.serialNumber();
    record.iChannel = info.channel();
    record.bVirtual = info.isVirtual();
    record.bFlexibleDataRate = info.hasFlexibleDataRate();
    return record;
}

DialogChooseCanDevice::DialogChooseCanDevice(QString strDeviceName, QWidget *parent)
    : QDialog(parent)
{
    ui.setupUi(this);
    setWindowIcon(QIcon(QStringLiteral("images/Norvex-64x64.png")));
    connect(ui.listWidgetCanDevices, &QListWidget::currentRowChanged, this, &DialogChooseCanDevice::slotDeviceSelected);
    connect(ui.pushButtonOk, &QPushButton::clicked, this, &DialogChooseCanDevice::slotButtonOk);
    connect(ui.pushButtonCancel, &QPushButton::clicked, this, &DialogChooseCanDevice::slotButtonCancel);

    const QStringList lPlugins = QCanBus::instance()->plugins();
    qDebug() << "DialogChooseCanDevice::DialogChooseCanDevice: lPlugins =" << lPlugins;
    for (const QString &strPlugin : lPlugins) {
        QList<CanInterfaceRecord> lInterfaces;
        const QList<QCanBusDeviceInfo> lInfos = QCanBus::instance()->availableDevices(strPlugin);
        for (const QCanBusDeviceInfo &info : lInfos)
            lInterfaces.append(CanInterfaceRecord::fromInfo(info));
        if (strPlugin == QLatin1String("socketcan")) {
            qDebug() << "DialogChooseCanDevice::DialogChooseCanDevice: found socketcan plugin";
            lInterfaces += downSocketCanInterfaces();
        }
        for (const CanInterfaceRecord &record : std::as_const(lInterfaces)) {
            qDebug().noquote() << QStringLiteral("DialogChooseCanDevice::DialogChooseCanDevice: Plugin =")
                               << record.strPlugin << QStringLiteral("device:") << record.strName;
            m_lDevices.append({QStringLiteral("/%1/%2").arg(record.strPlugin, record.strName), record});
        }
    }
    qDebug() << "DialogChooseCanDevice::DialogChooseCanDevice: m_lDevices.size() =" << m_lDevices.size();

    m_iCurrentRow = fillPickerList(
        ui.listWidgetCanDevices, m_lDevices, [](const Entry &entry) { return rowText(entry.record); },
        [](const Entry &entry) { return entry.strKey; }, strDeviceName);
    qDebug() << "DialogChooseCanDevice::DialogChooseCanDevice: m_iCurrentRow =" << m_iCurrentRow;
}

QList<CanInterfaceRecord> DialogChooseCanDevice::downSocketCanInterfaces()
{
    // A fixed pipeline, nothing of it comes from outside.
    QProcess process;
    process.start(QStringLiteral("sh"), QStringList());
    QString strOutput;
    if (process.waitForStarted(s_iShellTimeoutMs)) {
        process.write("ip address | grep ': can[0-9]: .*DOWN'");
        process.closeWriteChannel();
        process.waitForFinished(s_iShellTimeoutMs);
        strOutput = QString::fromUtf8(process.readAllStandardOutput());
    }
    process.close();

    const QStringList lLines = strOutput.split(QLatin1Char('\n'));
    qDebug() << "DialogChooseCanDevice::DialogChooseCanDevice: lLines =" << lLines;
    QList<CanInterfaceRecord> lInterfaces;
    for (const QString &strLine : lLines) {
        CanInterfaceRecord record;
        if (parseDownInterfaceLine(strLine, &record))
            lInterfaces.append(record);
    }
    return lInterfaces;
}

bool DialogChooseCanDevice::parseDownInterfaceLine(const QString &strLine, CanInterfaceRecord *pRecord)
{
    static const QRegularExpression reIndex(QStringLiteral("^[0-9]*: "));
    static const QRegularExpression reRest(QStringLiteral("\\:.*$"));
    static const QRegularExpression reLetters(QStringLiteral("[a-zA-Z]*"));
    if (strLine.isEmpty())
        return false;
    QString strName = strLine;
    strName.remove(reIndex);
    strName.remove(reRest);
    if (strName.isEmpty())
        return false;
    QString strChannel = strName;
    strChannel.remove(reLetters);
    bool bOk = false;
    int iChannel = strChannel.toInt(&bOk);
    if (!bOk)
        iChannel = 0;
    *pRecord = CanInterfaceRecord();
    pRecord->strPlugin = QStringLiteral("socketcan");
    pRecord->strName = QStringLiteral("can%1").arg(iChannel);
    pRecord->iChannel = iChannel;
    return true;
}

QString DialogChooseCanDevice::rowText(const CanInterfaceRecord &record)
{
    return pickerRowText(record.strPlugin, {record.strName, record.strAlias, record.strDescription,
                                            record.bFlexibleDataRate ? QStringLiteral("CanFD") : QString(),
                                            record.strSerialNumber});
}

void DialogChooseCanDevice::takeResult(const CanInterfaceRecord &record)
{
    m_strPlugin = record.strPlugin;
    m_strName = record.strName;
    m_strAlias = record.strAlias;
    m_strDescription = record.strDescription;
    m_bCanFd = record.bFlexibleDataRate;
    m_strSerialNumber = record.strSerialNumber;
}

void DialogChooseCanDevice::slotDeviceSelected(int iRow)
{
    iRow = pickerRowToShow(ui.listWidgetCanDevices, ui.listWidgetDetails, iRow, m_iCurrentRow, int(m_lDevices.size()));
    if (iRow < 0)
        return;
    qDebug() << "DialogChooseCanDevice::slotDeviceSelected: iRow=" << iRow;
    const CanInterfaceRecord &record = m_lDevices.at(iRow).record;
    takeResult(record);
    ui.listWidgetDetails->addItem(QStringLiteral("Plugin: %1").arg(record.strPlugin));
    ui.listWidgetDetails->addItem(QStringLiteral("Name: %1").arg(record.strName));
    ui.listWidgetDetails->addItem(QStringLiteral("Alias: %1").arg(record.strAlias));
    ui.listWidgetDetails->addItem(QStringLiteral("Description: %1").arg(record.strDescription));
    ui.listWidgetDetails->addItem(QStringLiteral("CanFD: %1").arg(record.bFlexibleDataRate ? 1 : 0));
    ui.listWidgetDetails->addItem(QStringLiteral("SerialNumber: %1").arg(record.strSerialNumber));
}

void DialogChooseCanDevice::slotButtonOk()
{
    const int iRow = chosenRow(ui.listWidgetCanDevices);
    if (iRow < 0 || iRow >= m_lDevices.size()) {
        done(QDialog::Rejected);
        return;
    }
    takeResult(m_lDevices.at(iRow).record);
    done(QDialog::Accepted);
}

void DialogChooseCanDevice::slotButtonCancel()
{
    done(QDialog::Rejected);
}
