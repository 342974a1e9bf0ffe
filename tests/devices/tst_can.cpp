#include "devices/canframecodec.h"

#include <QTest>

Q_DECLARE_METATYPE(QCanBusFrame)

namespace {

QCanBusFrame dataFrame(quint32 uId, const QByteArray &baPayload, bool bExtended = false)
{
    QCanBusFrame frame(uId, baPayload);
    frame.setExtendedFrameFormat(bExtended || uId > 0x7FF);
    return frame;
}

QCanBusFrame errorFrame(QCanBusFrame::FrameErrors eErrors)
{
    QCanBusFrame frame(QCanBusFrame::ErrorFrame);
    frame.setError(eErrors);
    return frame;
}

} // namespace

class TestCan : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void receivedFrameBecomesMessage_data();
    void receivedFrameBecomesMessage();
    void outgoingBytesBecomeFrame_data();
    void outgoingBytesBecomeFrame();
};

void TestCan::receivedFrameBecomesMessage_data()
{
    QTest::addColumn<QCanBusFrame>("frame");
    QTest::addColumn<bool>("hasMessage");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("metadata");

    QTest::newRow("standard id 0x123 with three bytes")
        << dataFrame(0x123, QByteArray::fromHex("112233")) << true
        << QByteArray::fromHex("0000012303112233") << "" << "";
    QTest::newRow("extended id 0x800 without payload")
        << dataFrame(0x800, QByteArray()) << true << QByteArray::fromHex("0000080000") << "" << "";
    QTest::newRow("largest extended id")
        << dataFrame(0x1FFFFFFF, QByteArray::fromHex("01")) << true
        << QByteArray::fromHex("1FFFFFFF0101") << "" << "";
    QCanBusFrame fd = dataFrame(0x10, QByteArray(12, '\x5A'));
    fd.setFlexibleDataRateFormat(true);
    QTest::newRow("FD frame gives its byte count")
        << fd << true << QByteArray::fromHex("000000100C") + QByteArray(12, '\x5A') << "" << "";
    QTest::newRow("error frame bus off")
        << errorFrame(QCanBusFrame::BusOffError) << true << QByteArray()
        << "43616E4572726F724672616D65" << "BusOffError, AnyError";
    QTest::newRow("error frame, classes in fixed order")
        << errorFrame(QCanBusFrame::UnknownError | QCanBusFrame::TransmissionTimeoutError
                      | QCanBusFrame::MissingAcknowledgmentError)
        << true << QByteArray() << "43616E4572726F724672616D65"
        << "TransmissionTimeoutError, MissingAcknowledgmentError, UnknownError, AnyError";
    QTest::newRow("error frame without class")
        << errorFrame(QCanBusFrame::NoError) << true << QByteArray()
        << "43616E4572726F724672616D65" << "";
    QCanBusFrame remote(QCanBusFrame::RemoteRequestFrame);
    remote.setFrameId(0x55);
    QTest::newRow("remote request carries no id")
        << remote << true << QByteArray() << "43616E52656D6F7465526571756573744672616D65" << "";
    QTest::newRow("unknown frame type")
        << QCanBusFrame(QCanBusFrame::UnknownFrame) << false << QByteArray() << "" << "";
}

void TestCan::receivedFrameBecomesMessage()
{
    QFETCH(QCanBusFrame, frame);
    const QDateTime tNow = QDateTime::currentDateTime();
    Message msg;
    QTEST(CanFrameCodec::toMessage(frame, tNow, &msg), "hasMessage");
    QTEST(msg.m_baPayload, "bytes");
    QTEST(msg.m_strPayload, "text");
    QTEST(msg.m_strMetadata, "metadata");
    QVERIFY(msg.m_strSource.isEmpty());
    QVERIFY(msg.m_strTarget.isEmpty());
    if (msg.m_tTimestamp.isValid())
        QCOMPARE(msg.m_tTimestamp, tNow);
}

void TestCan::outgoingBytesBecomeFrame_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("dlc");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<quint32>("id");
    QTest::addColumn<bool>("extended");
    QTest::addColumn<QByteArray>("payload");

    QTest::newRow("standard 0x7FF with two bytes")
        << QByteArray::fromHex("000007FF02AABB") << int(CanFrameCodec::FrameBuilt) << 2 << true
        << 0x7FFu << false << QByteArray::fromHex("AABB");
    QTest::newRow("extended 0x800 without payload")
        << QByteArray::fromHex("0000080000") << int(CanFrameCodec::FrameBuilt) << 0 << true
        << 0x800u << true << QByteArray();
    QTest::newRow("id above 29 bits is cut")
        << QByteArray::fromHex("FFFFFFFF0101") << int(CanFrameCodec::FrameBuilt) << 1 << true
        << 0x1FFFFFFFu << true << QByteArray::fromHex("01");
    QTest::newRow("longer than 5 + dlc keeps every byte")
        << QByteArray::fromHex("0000010001AABB") << int(CanFrameCodec::FrameBuilt) << 1 << true
        << 0x100u << false << QByteArray::fromHex("AABB");
    QTest::newRow("FD length 12 is valid")
        << QByteArray::fromHex("000000100C") + QByteArray(12, '\1') << int(CanFrameCodec::FrameBuilt)
        << 12 << true << 0x10u << false << QByteArray(12, '\1');
    QTest::newRow("ten payload bytes are no valid frame")
        << QByteArray::fromHex("000000100A") + QByteArray(10, '\1') << int(CanFrameCodec::FrameBuilt)
        << 10 << false << 0x10u << false << QByteArray(10, '\1');
    QTest::newRow("dlc beyond payload")
        << QByteArray::fromHex("0000010003AABB") << int(CanFrameCodec::DlcBeyondPayload) << 3
        << false << 0u << false << QByteArray();
    QTest::newRow("four bytes are too short")
        << QByteArray::fromHex("00000100") << int(CanFrameCodec::TooShort) << -1 << false << 0u
        << false << QByteArray();
}

void TestCan::outgoingBytesBecomeFrame()
{
    QFETCH(QByteArray, bytes);
    QCanBusFrame frame(QCanBusFrame::InvalidFrame);
    int iDlc = -1;
    QTEST(int(CanFrameCodec::fromBytes(bytes, &frame, &iDlc)), "result");
    QTEST(iDlc, "dlc");
    QTEST(frame.isValid(), "valid");
    if (frame.frameType() == QCanBusFrame::DataFrame) {
        QTEST(frame.frameId(), "id");
        QTEST(frame.hasExtendedFrameFormat(), "extended");
        QTEST(frame.payload(), "payload");
        QVERIFY(frame.hasLocalEcho());
        QCOMPARE(frame.hasFlexibleDataRateFormat(), frame.payload().size() > 8);
    }
}

QTEST_GUILESS_MAIN(TestCan)
#include "tst_can.moc"
