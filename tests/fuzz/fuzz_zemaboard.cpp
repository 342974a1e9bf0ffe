// What the I/O board sends: the received bytes cut by the board link's
// framing into frames, each handed to the board item's processMessage, which
// dispatches the telegram to its function block (Control with the FBlock
// list, version, serial number, trace and flash answers; GPIO, I2C, RS232,
// ADC, LED, CAN, PWM).
//
// Input: one byte of options (bits 0-1 the device type: zemaCanV1,
// zemaCanV2, Quadrel; bit 2 the item starts the device first, so an
// FBlock list pushes the stored configuration; bit 3 a flash run is going
// on), then the bytes from the board: frames FD ... FE, the bytes FC, FD and
// FE inside stuffed as FC 00, FC 01, FC 02.

#include "fuzzsupport.h"

#include "core/message.h"
#include "zema/configitemzemacan.h"
#include "zema/zematelegram.h"

#include <QApplication>
#include <QDateTime>

namespace {

QString g_strProject;
QString g_strImage;

// A board item's group with a stored configuration to push at start.
const char kProject[] = "[ConfigItem1]\nItemType=ZemaCanObject\nTitle=Board\nItemName=ZemaCanObject1\n"
                        "[ZemaCanObject1]\nTitle=Board\nDeviceType=zemaCanV2\n"
                        "FBlockActivity=010101010201020101050101090101\n"
                        "FBGpioFunctions=010002010103\nFBGpioStates=01FF0200\n"
                        "FBI2cMode=Slave\nFBI2cAddress=80\nFBAdcSampleTime=100\nFBCanBaudRate=500\n"
                        "LineMode-RS232_2=false\nBaudRate-RS232_2=9600\nFBCanDbcFile=board.dbc\n";

// The CAN database the item loads once the board answers the connection: the
// ids of the seeds' CAN reports.
const char kDatabase[] = "BO_ 291 Status: 8 Board\n"
                         " SG_ Speed : 0|16@1+ (0.1,0) [0|6553] \"km/h\" Dash\n"
                         " SG_ Gear M : 16|4@1+ (1,0) [0|15] \"\" Dash\n"
                         " SG_ Torque m1 : 24|12@0- (0.5,0) [-1024|1023] \"Nm\" Dash\n\n"
                         "BO_ 2147527629 Extended: 2 Board\n"
                         " SG_ Level : 7|10@0+ (1,0) [0|1023] \"\" Dash\n";

// Two pieces of flash image at 0x40.
const char kImage[] = ":20004000030A11181F262D343B424950575E656C737A81888F969DA4ABB2B9C0C7CED5DCB0\n"
                      ":08006000E3EAF1F8FF060D14BC\n"
                      ":00000001FF\n";

const char *const kDeviceTypes[] = {"zemaCanV1", "zemaCanV2", "Quadrel", "zemaCanV2"};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *pArgc, char ***pArgv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Kept to the end: what Qt's font and icon caches hold stays reachable.
    new QApplication(*pArgc, *pArgv);
    static fuzz::InputFolder folder;
    g_strProject = folder.write(QStringLiteral("board.nvp"), QByteArrayView(kProject));
    g_strImage = folder.write(QStringLiteral("image.hex"), QByteArrayView(kImage));
    folder.write(QStringLiteral("board.dbc"), QByteArrayView(kDatabase));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t uSize)
{
    if (uSize < 1)
        return 0;
    const uint8_t uOptions = pData[0];
    QList<ConfigItem *> lItems;
    ConfigItemZemaCan item(nullptr, &lItems, g_strProject, QStringLiteral("ConfigItem1"));
    item.setDeviceType(QLatin1String(kDeviceTypes[uOptions & 3]));
    if (uOptions & 4)
        item.startDevice();
    if (uOptions & 8) {
        item.slotLoadFile(g_strImage);
        item.slotFlashFile(QString());
    }
    ZemaBoardLink link;
    const QDateTime tReceived = QDateTime::fromMSecsSinceEpoch(1700000000000LL);
    for (const QString &strFrame : link.cut(fuzz::bytes(pData + 1, uSize - 1)))
        item.processMessage(Message(QStringLiteral("ZemaCanObject1"), QString(), tReceived, strFrame, QString()));
    return 0;
}
