#pragma once

#include <QString>

#include <limits>

// Upper bounds of numeric keys: times in milliseconds (a day), counts and sizes.
inline constexpr qint64 kMaxMilliseconds = 24 * 3600 * 1000;
inline constexpr qint64 kMaxInt = std::numeric_limits<int>::max();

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

// Socket back-end (also "Mode", shared with the pipe back-end).
inline const QString SET_CD_LOCALADDRESS = QStringLiteral("LocalAddress");
inline const QString SET_CD_LOCALPORT = QStringLiteral("LocalPort");
inline const QString SET_CD_REMOTEADDRESS = QStringLiteral("RemoteAddress");
inline const QString SET_CD_REMOTEPORT = QStringLiteral("RemotePort");
inline const QString SET_CD_PROTOCOL = QStringLiteral("Protocol");
inline const QString SET_CD_USER = QStringLiteral("User");
inline const QString SET_CD_PASSWORD = QStringLiteral("Password");

// Raw-socket back-end.
inline const QString SET_CD_LIBPCAP = QStringLiteral("LibPcap");
inline const QString SET_CD_FILTEREXPRESSION = QStringLiteral("FilterExpression");

// USB back-end.
inline const QString SET_CD_VENDORID = QStringLiteral("VendorID");
inline const QString SET_CD_PRODUCTID = QStringLiteral("ProductID");
inline const QString SET_CD_VERSIONNUMBER = QStringLiteral("VersionNumber");
inline const QString SET_CD_SERIALNUMBER = QStringLiteral("SerialNumber");
inline const QString SET_CD_CONFIGURATION = QStringLiteral("Configuration");
inline const QString SET_CD_INTERFACE = QStringLiteral("Interface");
inline const QString SET_CD_READENDPOINT = QStringLiteral("ReadEndpoint");
inline const QString SET_CD_WRITEENDPOINT = QStringLiteral("WriteEndpoint");
// Written by the USB panel for the record; no back-end reads them.
inline const QString SET_CD_USB_CREATETIMESTAMP = QStringLiteral("CreateTimeStamp");
inline const QString SET_CD_USB_TIMESTAMPFORMAT = QStringLiteral("TimeStampFormat");
// Metadata of the USB command that reopens the device with another serial number.
inline const QString CMD_RECONNECT = QStringLiteral("reconnect");

// Device commands (whole text payloads).
inline const QString CMD_CLOSE = QStringLiteral("close");
inline const QString CMD_OPEN = QStringLiteral("open");
inline const QString CMD_REOPEN = QStringLiteral("reopen");

// Recorded-file back-end.
inline const QString SET_CD_FILE_ISNORVEXFILE = QStringLiteral("IsNorvexFile");
inline const QString SET_CD_FILE_TIMESTAMPREGEXP = QStringLiteral("TimeStampRegExp");
inline const QString SET_CD_FILE_PAYLOADREGEXP = QStringLiteral("PayloadRegExp");
inline const QString SET_CD_FILE_METADATAREGEXP = QStringLiteral("MetadataRegExp");
inline const QString SET_CD_FILE_BREAKREGEXP = QStringLiteral("BreakRegExp");
inline const QString SET_CD_FILE_STARTWITHSIMULATION = QStringLiteral("StartWithSimulation");
inline const QString SET_CD_FILE_STARTMODE = QStringLiteral("StartMode");        // "Immediately", "Retarding"
inline const QString SET_CD_FILE_RETARDINGTIME = QStringLiteral("RetardingTime");
inline const QString SET_CD_FILE_REPEAT = QStringLiteral("Repeat");
inline const QString SET_CD_FILE_CONSTTIMEVALUE = QStringLiteral("ConstTimeValue");
inline const QString SET_CD_FILE_MULTIPLIER = QStringLiteral("Multiplier");
inline const QString SET_CD_FILE_SENDMODE = QStringLiteral("SendMode"); // "RealTime", "SingleStep", "ConstTime", "Multiplied"

// CAN back-end ("DeviceName" is "/" plug-in "/" interface).
inline const QString SET_CD_CAN_BAUDRATE = QStringLiteral("BaudRate");
inline const QString SET_CD_CAN_LOOPBACK = QStringLiteral("Loopback");
inline const QString SET_CD_CAN_CANFD = QStringLiteral("CanFD");
inline const QString SET_CD_CAN_DATABAUDRATE = QStringLiteral("DataBaudrate");
// Kept by the CAN and serial panels; no back-end reads it.
inline const QString SET_CD_DELAYTIME = QStringLiteral("DelayTime");

// Audio back-end ("DeviceName" is the description of the audio input).
inline const QString SET_CD_AUDIO_DEVICEINDEX = QStringLiteral("DeviceIndex");
inline const QString SET_CD_AUDIO_FREQUENCY = QStringLiteral("Frequency");
inline const QString SET_CD_AUDIO_CHANNELS = QStringLiteral("Channels");
inline const QString SET_CD_AUDIO_SAMPLESIZE = QStringLiteral("SampleSize");
// The tone the audio item looks for, in Hz.
inline const QString SET_CD_AUDIO_OBSERVEDFREQUENCY = QStringLiteral("ObservedFrequency");
