#pragma once

#include <QString>

// Keys of a device group in the project file.
inline const QString SET_CD_DEVICETYPE = QStringLiteral("DeviceType");
inline const QString SET_CD_DEVICENAME = QStringLiteral("DeviceName");
inline const QString SET_CD_TITLE = QStringLiteral("Title");
inline const QString SET_CD_OPENMODE = QStringLiteral("OpenMode");
inline const QString SET_CD_WRITETIMER = QStringLiteral("WriteTimer");
inline const QString SET_CD_APPENDMESSAGES = QStringLiteral("AppendMessages");
inline const QString SET_CD_MAXMESSAGESSIZETX = QStringLiteral("MaxMessagesSizeTx");

// Framing of the communication object.
inline const QString SET_CD_BINARYMODE = QStringLiteral("BinaryMode");
inline const QString SET_CD_RUNLENGTHENCODEDMODE = QStringLiteral("RunLengthEncodedMode");
inline const QString SET_CD_LINEMODE = QStringLiteral("LineMode");
inline const QString SET_CD_BYTESTUFFINGMODE = QStringLiteral("ByteStuffingMode");
inline const QString SET_CD_LINEDELIMITERRECEIVE = QStringLiteral("LineDelimiterReceive");
inline const QString SET_CD_LINEDELIMITERSEND = QStringLiteral("LineDelimiterSend");
inline const QString SET_CD_METADATARECEIVE = QStringLiteral("MetaDataReceive");

// Child-process back-end.
inline const QString SET_CD_PARAMETERS = QStringLiteral("Parameters");
inline const QString SET_CD_WORKINGDIR = QStringLiteral("WorkingDir");

// Serial back-end.
inline const QString SET_CD_BAUDRATE = QStringLiteral("BaudRate");
inline const QString SET_CD_DATABITS = QStringLiteral("DataBits");
inline const QString SET_CD_PARITY = QStringLiteral("Parity");
inline const QString SET_CD_STOPBITS = QStringLiteral("StopBits");
inline const QString SET_CD_HANDSHAKE = QStringLiteral("Handshake");

// Named-pipe back-end.
inline const QString SET_CD_RXPIPE = QStringLiteral("RxPipe");
inline const QString SET_CD_TXPIPE = QStringLiteral("TxPipe");
inline const QString SET_CD_MODE = QStringLiteral("Mode");

// Device commands (whole text payloads).
inline const QString CMD_CLOSE = QStringLiteral("close");
inline const QString CMD_OPEN = QStringLiteral("open");
inline const QString CMD_REOPEN = QStringLiteral("reopen");
