#pragma once

#include "ui_dialogchoosecandevice.h"

#include <QDialog>
#include <QList>
#include <QString>

class QCanBusDeviceInfo;

// What the CAN interface picker knows of one interface.
struct CanInterfaceRecord
{
    QString strPlugin;
    QString strName;
    QString strAlias;
    QString strDescription;
    QString strSerialNumber;
    int iChannel = 0;
    bool bVirtual = false;
    bool bFlexibleDataRate = false;

    static CanInterfaceRecord fromInfo(const QCanBusDeviceInfo &info);
};

// The modal picker behind the CAN panel's "..." button: lists the interfaces
// every CAN bus plug-in reports, for "socketcan" also the CAN interfaces that
// are down (they are not reported while down), and returns the plug-in and
// interface name of the chosen one. GUI thread, lives for one choice.
class DialogChooseCanDevice : public QDialog
{
    Q_OBJECT

public:
    // strDeviceName: the current "/plugin/interface", preselected when listed.
    DialogChooseCanDevice(QString strDeviceName, QWidget *parent);

    // The socketcan interfaces that are down (devices/caninterfaces.h).
    static QList<CanInterfaceRecord> downSocketCanInterfaces();
    static QString rowText(const CanInterfaceRecord &record);

    Ui::DialogChooseCanDeviceClass &form() { return ui; }

    struct Entry
    {
        QString strKey; // "/plugin/interface"
        CanInterfaceRecord record;
    };
    QList<Entry> m_lDevices;
    int m_iCurrentRow = -1;
    QString m_strPlugin;
    QString m_strName;
    QString m_strAlias;
    QString m_strDescription;
    bool m_bCanFd = false;
    QString m_strSerialNumber;

public Q_SLOTS:
    void slotButtonOk();
    void slotButtonCancel();
    void slotDeviceSelected(int iRow = -1);

private:
    void takeResult(const CanInterfaceRecord &record);

    Ui::DialogChooseCanDeviceClass ui;
};
