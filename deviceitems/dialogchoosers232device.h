#pragma once

#include "ui_dialogchoosers232device.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>

class QSerialPortInfo;

// What the port picker knows of one serial port.
struct SerialPortRecord
{
    QString strPortName;
    QString strSystemLocation;
    QString strDescription;
    QString strManufacturer;
    QString strSerialNumber;
    bool bHasVendorIdentifier = false;
    quint16 uVendorIdentifier = 0;
    bool bHasProductIdentifier = false;
    quint16 uProductIdentifier = 0;

    static SerialPortRecord fromInfo(const QSerialPortInfo &info);
};

// The modal picker behind the serial panel's "..." button: lists the serial
// ports of the machine with their details and returns the system location of
// the chosen one (m_strSystemLocation). GUI thread, lives for one choice.
class DialogChooseRs232Device : public QDialog
{
    Q_OBJECT

public:
    DialogChooseRs232Device(QString strDeviceName, QWidget *parent);

    // Where the ports come from: the system's list unless a test installs its
    // own source (an empty function restores the system's list).
    using PortSource = std::function<QList<SerialPortRecord>()>;
    static void setPortSource(PortSource source);

    // Ports with no description, manufacturer, serial number and identifiers
    // are not listed.
    static bool isListed(const SerialPortRecord &port);
    static QString rowText(const SerialPortRecord &port);

    Ui::DialogChooseRs232DeviceClass &form() { return ui; }

    QList<SerialPortRecord> m_lDevices;
    int m_iCurrentRow = -1;
    quint16 m_uVendorIdentifier = 0;
    quint16 m_uProductIdentifier = 0;
    QString m_strManufacturer;
    QString m_strDescription;
    QString m_strSerialNumber;
    QString m_strSystemLocation;

public Q_SLOTS:
    void slotButtonOk();
    void slotButtonCancel();
    void slotDeviceSelected(int iRow = -1);

private:
    void takeResult(const SerialPortRecord &port);

    Ui::DialogChooseRs232DeviceClass ui;
};
