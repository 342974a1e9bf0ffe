/*
 * Checks that ConfigItemAudio and its dialog ConfigureComDeviceAudio decode audio blocks, report a
 * tone per channel, plot the data and keep their settings in the project file. Most tests write a
 * temporary project through AudioFixture, which makes the item and its dialog on demand, and then
 * feed synthetic PCM blocks to processMessage or call dialog slots directly. Results are read back
 * from signalHMessage, from the captured trace, from the plot graphs or from the file. The item
 * must have read its settings before a block arrives, because frequency, channel count and sample
 * size decide how the bytes are split.
 */
#include "configview/configscene.h"
#include "core/settings.h"
#include "deviceitems/configitemaudio.h"
#include "deviceitems/configurecomdeviceaudio.h"
#include "deviceitems/registerdeviceitems.h"

#include "common/messagespy.h"
#include "common/msgboxanswers.h"
#include "common/tempappdir.h"
#include "common/tracecapture.h"
#include "common/urlrecorder.h"

#include <QAction>
#include <QGraphicsSceneMouseEvent>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QtEndian>

#include <qcustomplot.h>

#include <cmath>
#include <memory>

namespace {

using Keys = QList<QPair<QString, QVariant>>;

// One sample as the audio back-end delivers it, little-endian.
void appendSample(QByteArray &ba, int iSampleSize, double dValue)
{
    // Input is expected within -1 to 1; anything larger overflows the narrow integer types below.
    // Sizes other than 8 and 16 all take the four-byte branch.
    if (iSampleSize == 8) {
        // Eight-bit samples are unsigned with silence at 127, so -1 gives 0 and 1 gives 254. A
        // value of 0.5 gives 190.5, which lround rounds away from zero to 191.
        ba.append(char(quint8(std::lround(127.0 + dValue * 127.0))));
    } else if (iSampleSize == 16) {
        char c[2];
        // The explicit little-endian conversion keeps the bytes the same on any host. For example,
        // 0.5 gives 16383.5, rounded to 16384 and stored as 00 40.
        qToLittleEndian<qint16>(qint16(std::lround(dValue * 32767.0)), c);
        ba.append(c, 2);
    } else {
        char c[4];
        qToLittleEndian<qint32>(qint32(std::llround(dValue * 2147483647.0)), c);
        ba.append(c, 4);
    }
}

// iFrames frames; channel c carries a sine of lTones[c] Hz (0: silence) at half scale.
QByteArray sineBlock(int iSampleSize, int iRate, const QList<int> &lTones, int iFrames = 1024)
{
    // Samples are interleaved: the inner loop writes one sample per channel before the next frame
    // starts. The length is frames times channels times bytes per sample, so 1024 stereo frames of
    // 16 bits make 4096 bytes.
    QByteArray ba;
    for (int f = 0; f < iFrames; ++f) {
        for (int iTone : lTones)
            appendSample(ba, iSampleSize, iTone ? 0.5 * std::sin(2.0 * M_PI * iTone * f / iRate) : 0.0);
    }
    return ba;
}

// Wraps raw PCM bytes as a finished message. The source "Mic" differs from the fixture's title
// "Detector", so a test can tell whether the item puts its own name on what it sends. The default
// time is evaluated anew at each call.
Message block(const QByteArray &baPayload, const QDateTime &tTime = QDateTime::currentDateTime())
{
    Message msg(QStringLiteral("Mic"), QString(), tTime, baPayload, QString());
    msg.m_bComplete = true;
    return msg;
}

// A project file with an audio item "ConfigItem1" whose device group is ComDevice1.
class AudioFixture
{
public:
    // Device keys go into the group called strItemName, so lDevice is ignored when that name is
    // empty. An empty name also leaves out ItemName, which stands for an item that has no device
    // group yet.
    explicit AudioFixture(const Keys &lDevice = {}, const QString &strItemName = QStringLiteral("ComDevice1"))
    {
        m_strFile = m_dir.filePath(QStringLiteral("project.nvp"));
        // This object ends with the constructor, so the keys are in the file before item() or a
        // dialog reads it.
        Settings settings(m_strFile, QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("ConfigItem1"));
        settings.setValue(QStringLiteral("ItemType"), QStringLiteral("AudioObject"));
        settings.setValue(QStringLiteral("Title"), QStringLiteral("Detector"));
        if (!strItemName.isEmpty())
            settings.setValue(QStringLiteral("ItemName"), strItemName);
        settings.endGroup();
        if (!strItemName.isEmpty() && !lDevice.isEmpty()) {
            settings.beginGroup(strItemName);
            for (const auto &key : lDevice)
                settings.setValue(key.first, key.second);
            settings.endGroup();
        }
    }

    // Creates the item on the first call and returns the same one afterwards. Later changes to the
    // file therefore reach it only through another readSettings, which settingsKeptWhileDeviceRuns
    // relies on.
    ConfigItemAudio *item()
    {
        if (!m_pItem) {
            m_pItem = new ConfigItemAudio(&m_scene, &m_lItems, m_strFile, QStringLiteral("ConfigItem1"));
            m_scene.addItem(m_pItem);
            m_pItem->readSettings(); // as a connect does
        }
        return m_pItem;
    }

    // Goes through the item's own slot, so the dialog is tied to the item and slotApply or slotOk
    // can update it. Tests that need a dialog without an item construct ConfigureComDeviceAudio
    // themselves.
    ConfigureComDeviceAudio *dialog()
    {
        item()->slotConfigure();
        return item()->configureDialog();
    }

    // Opens the file again for each lookup, so it shows what was stored and not what an item or
    // dialog holds in memory. Keys are written as "group/key", for example "ComDevice1/Channels".
    QVariant value(const QString &strKey) const
    {
        Settings settings(m_strFile, QSettings::IniFormat);
        return settings.value(strKey);
    }

    QString file() const { return m_strFile; }

private:
    // Declared first and so destroyed last: the directory with the project file outlives the scene
    // and the item that use its path.
    QTemporaryDir m_dir;
    QString m_strFile;
    ConfigScene m_scene;
    QList<ConfigItem *> m_lItems;
    ConfigItemAudio *m_pItem = nullptr; // owned by the scene
};

// Frequency and Channels are stored as strings, SampleSize and ObservedFrequency as numbers. The
// values are not checked here, so the tests for invalid settings can pass 0, negative or too large
// ones.
Keys deviceKeys(int iFrequency, int iChannels, int iSampleSize, int iObserved = 1000)
{
    return {{"DeviceType", "Audio"},
            {"Frequency", QString::number(iFrequency)},
            {"Channels", QString::number(iChannels)},
            {"SampleSize", iSampleSize},
            {"ObservedFrequency", iObserved}};
}

// Returns the y values of the plot's first graph, or the x values when bKeys is set, in the order
// of the graph's data. The plot must already have a graph 0, since the pointer is used unchecked.
QList<double> graphValues(QCustomPlot *pPlot, bool bKeys = false)
{
    QList<double> l;
    for (const QCPGraphData &data : *pPlot->graph(0)->data())
        l.append(bKeys ? data.key : data.value);
    return l;
}

} // namespace

// Qt Test runs the private slots in the order declared and calls a test once per row of the slot
// with the same name plus "_data". Fixtures are local to each test, so the application directory
// is the one member they share.
class TestAudioItem : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void toneDetection_data();
    void toneDetection();
    void decodedSamples_data();
    void decodedSamples();
    void invalidSettingsDropBlocks_data();
    void invalidSettingsDropBlocks();
    void invalidBlocksDropped_data();
    void invalidBlocksDropped();
    void settingsKeptWhileDeviceRuns();
    void newItemDefaults();
    void factoryMakesAudioItem();
    void doubleClickShowsOneDialogAndHelp();
    void itemNameBecomesDeviceGroup_data();
    void itemNameBecomesDeviceGroup();

    void dialogDefaults();
    void dialogApplyWritesDeviceGroup();
    void dialogPlotsPerChannel_data();
    void dialogPlotsPerChannel();
    void dialogSpectrumMapping();
    void dialogShowDataGuards_data();
    void dialogShowDataGuards();
    void dialogCancelRestores();
    void dialogWithoutAudioInputs();

private:
    TempAppDir *m_pAppDir = nullptr;
};

void TestAudioItem::initTestCase()
{
    // Made here because it is needed across tests: doubleClickShowsOneDialogAndHelp compares the
    // opened help page with a path below this directory.
    m_pAppDir = new TempAppDir;
    QVERIFY(m_pAppDir->isValid());
    // Must run before factoryMakesAudioItem, which relies on the registration to turn ItemType
    // "AudioObject" into a ConfigItemAudio.
    registerDeviceItems();
}

void TestAudioItem::cleanupTestCase()
{
    delete m_pAppDir;
}

void TestAudioItem::toneDetection_data()
{
    QTest::addColumn<int>("iSampleSize");
    QTest::addColumn<int>("iRate");
    QTest::addColumn<int>("iObserved");
    QTest::addColumn<QList<int>>("lTones");
    QTest::addColumn<QStringList>("lExpected");

    // Expected payloads read "signal(channel, observed frequency)=1" or "=0", one per channel in
    // channel order. With 1024 frames at 44100 Hz a spectrum step is about 43 Hz, so 1000 Hz lies
    // between steps 23 and 24 and the detection has to cope with a tone that is off the grid.
    QTest::newRow("1000 Hz at 44100 Hz, 16-bit stereo")
        << 16 << 44100 << 1000 << QList<int>{1000, 1000}
        << QStringList{"signal(0, 1000)=1", "signal(1, 1000)=1"};
    QTest::newRow("silence, 16-bit stereo") << 16 << 44100 << 1000 << QList<int>{0, 0}
                                            << QStringList{"signal(0, 1000)=0", "signal(1, 1000)=0"};
    QTest::newRow("tone on channel 1 only") << 16 << 44100 << 1000 << QList<int>{0, 1000}
                                            << QStringList{"signal(0, 1000)=0", "signal(1, 1000)=1"};
    QTest::newRow("1000 Hz watched for 5000 Hz") << 16 << 44100 << 5000 << QList<int>{1000}
                                                 << QStringList{"signal(0, 5000)=0"};
    QTest::newRow("8-bit mono at 48000 Hz") << 8 << 48000 << 1000 << QList<int>{1000}
                                            << QStringList{"signal(0, 1000)=1"};
    // Mixes hits, silence and a wrong tone, so a slip in the interleaving would move a result to
    // another channel. Channel 3 does carry a signal, but at 1500 Hz, and must still report 0 for
    // 440 Hz.
    QTest::newRow("32-bit, four channels") << 32 << 8000 << 440 << QList<int>{440, 0, 440, 1500}
                                           << QStringList{"signal(0, 440)=1", "signal(1, 440)=0",
                                                          "signal(2, 440)=1", "signal(3, 440)=0"};
    // An observed frequency of 0 is accepted as a setting; the block is processed and answered
    // with 0 instead of being dropped.
    QTest::newRow("observed frequency 0") << 16 << 44100 << 0 << QList<int>{1000}
                                          << QStringList{"signal(0, 0)=0"};
}

void TestAudioItem::toneDetection()
{
    QFETCH(int, iSampleSize);
    QFETCH(int, iRate);
    QFETCH(int, iObserved);
    QFETCH(QList<int>, lTones);
    QFETCH(QStringList, lExpected);

    // The channel count comes from the number of tones, so the stored settings match the layout of
    // the block built below.
    AudioFixture fixture(deviceKeys(iRate, int(lTones.size()), iSampleSize, iObserved));
    ConfigItemAudio *pItem = fixture.item();
    QVERIFY2(pItem->settingsFault().isEmpty(), qPrintable(pItem->settingsFault()));
    QSignalSpy spy(pItem, &ConfigItem::signalHMessage);
    // Set five seconds back so that the timestamp check below can tell the block's own time from
    // the time of processing.
    const QDateTime tBlock = QDateTime::currentDateTime().addSecs(-5);
    pItem->processMessage(block(sineBlock(iSampleSize, iRate, lTones), tBlock));

    QCOMPARE(spiedPayloads(spy), lExpected);
    for (qsizetype i = 0; i < spy.size(); ++i) {
        QCOMPARE(spiedMessage(spy, i).m_strSource, QStringLiteral("Detector"));
        QCOMPARE(spiedMessage(spy, i).m_tTimestamp, tBlock);
        QVERIFY(spiedMessage(spy, i).m_strTarget.isEmpty());
    }
}

void TestAudioItem::decodedSamples_data()
{
    QTest::addColumn<int>("iSampleSize");
    QTest::addColumn<QByteArray>("baFrame");
    QTest::addColumn<double>("dExpected");

    // The explicit lengths matter, because "\x00" and "\x80\x00" contain zero bytes that would
    // otherwise end the string early.
    QTest::newRow("8-bit 127 is silence") << 8 << QByteArray("\x7f", 1) << 0.0;
    QTest::newRow("8-bit 0 is -1") << 8 << QByteArray("\x00", 1) << -1.0;
    // Dividing by 127 around a centre of 127 makes the range uneven: (255 - 127) / 127 is 128/127,
    // slightly above 1. The result is expected unclamped.
    QTest::newRow("8-bit 255 is 128/127") << 8 << QByteArray("\xff", 1) << 128.0 / 127.0;
    // These rows fix the byte order. Read little-endian, 80 00 is 0x0080, or 128; read the other
    // way round it would be -32768.
    QTest::newRow("16-bit 80 00 is 128/32767") << 16 << QByteArray("\x80\x00", 2) << 128.0 / 32767.0;
    QTest::newRow("16-bit ff ff is -1/32767") << 16 << QByteArray("\xff\xff", 2) << -1.0 / 32767.0;
    QTest::newRow("16-bit 00 80 is -32768/32767") << 16 << QByteArray("\x00\x80", 2) << -32768.0 / 32767.0;
    QTest::newRow("32-bit 80 00 00 00 is 128/2147483647") << 32 << QByteArray("\x80\x00\x00\x00", 4)
                                                          << 128.0 / 2147483647.0;
    QTest::newRow("32-bit ff ff ff 7f is 1") << 32 << QByteArray("\xff\xff\xff\x7f", 4) << 1.0;
}

void TestAudioItem::decodedSamples()
{
    QFETCH(int, iSampleSize);
    QFETCH(QByteArray, baFrame);
    QFETCH(double, dExpected);

    AudioFixture fixture(deviceKeys(44100, 1, iSampleSize));
    ConfigureComDeviceAudio *pDialog = fixture.dialog();
    // The decoded samples are visible through the time plot, so the dialog has to exist, with its
    // single plot, before the block is processed.
    QCOMPARE(pDialog->timePlots().size(), 1);
    // 1024 frames of that sample and a rest short of a frame, which is ignored.
    fixture.item()->processMessage(block(baFrame.repeated(1024) + baFrame.left(baFrame.size() - 1)));
    // The tail added to the block is one byte short of a frame: nothing for 8 bits, one byte for
    // 16 and three for 32. Exactly 1024 points show that it was left out and did not spoil the
    // frame count.
    const QList<double> lValues = graphValues(pDialog->timePlots().at(0));
    QCOMPARE(lValues.size(), 1024);
    QCOMPARE(lValues.first(), dExpected);
    QCOMPARE(lValues.last(), dExpected);
}

void TestAudioItem::invalidSettingsDropBlocks_data()
{
    QTest::addColumn<Keys>("lKeys");
    QTest::addColumn<QString>("strFault");

    // With no device keys at all, several settings are missing, yet Frequency is the fault
    // reported first.
    QTest::newRow("no keys: no sampling frequency") << Keys{} << "Frequency=0";
    QTest::newRow("Frequency 0") << deviceKeys(0, 2, 16) << "Frequency=0";
    QTest::newRow("negative Frequency") << deviceKeys(-44100, 2, 16) << "Frequency=-44100";
    QTest::newRow("SampleSize 12") << deviceKeys(44100, 2, 12) << "SampleSize=12";
    QTest::newRow("SampleSize 0") << deviceKeys(44100, 2, 0) << "SampleSize=0";
    QTest::newRow("no channel") << deviceKeys(44100, 0, 16) << "Channels=0";
    // Sixteen channels are the most the item takes, so 17 is the first count above the limit.
    QTest::newRow("17 channels") << deviceKeys(44100, 17, 16) << "Channels=17";
}

void TestAudioItem::invalidSettingsDropBlocks()
{
    QFETCH(Keys, lKeys);
    QFETCH(QString, strFault);

    // Has to exist before fixture.item(), because the settings are read, and the fault traced,
    // inside that call.
    TraceCapture trace;
    AudioFixture fixture(lKeys);
    ConfigItemAudio *pItem = fixture.item();
    QVERIFY2(pItem->settingsFault().startsWith(strFault), qPrintable(pItem->settingsFault()));
    QVERIFY(trace.contains(QStringLiteral("ConfigItemAudio::readSettings: invalid settings: ") + strFault));

    QSignalSpy spy(pItem, &ConfigItem::signalHMessage);
    // The round brackets make a list of 17 entries of 1000, not a list of the two numbers. The
    // block holds whole 16-bit frames for 17 channels, matching the row with that count.
    const QByteArray baBlock = sineBlock(16, 44100, QList<int>(17, 1000));
    pItem->processMessage(block(baBlock));
    pItem->processMessage(block(baBlock));
    QCOMPARE(spy.size(), 0);
    // One trace line for a run of dropped blocks, not one per block.
    QCOMPARE(trace.count(QStringLiteral("ConfigItemAudio::processMessage: block dropped: ") + strFault), 1);
}

void TestAudioItem::invalidBlocksDropped_data()
{
    QTest::addColumn<int>("iFrames");
    QTest::addColumn<QString>("strReason");

    // The fixture uses one 8-bit channel, so the number of bytes equals the number of frames.
    QTest::newRow("1000 frames: not a power of two") << 1000 << "1000 frames, not a power of two";
    // 65537 is also not a power of two, so the expected text shows that the upper limit is
    // reported ahead of that rule. 131072 is a power of two and can fail on the limit alone.
    QTest::newRow("65537 frames: beyond the buffers") << 65537 << "65537 frames, more than 65536";
    QTest::newRow("131072 frames: beyond the buffers") << 131072 << "131072 frames, more than 65536";
}

void TestAudioItem::invalidBlocksDropped()
{
    QFETCH(int, iFrames);
    QFETCH(QString, strReason);

    TraceCapture trace;
    AudioFixture fixture(deviceKeys(44100, 1, 8));
    ConfigItemAudio *pItem = fixture.item();
    QSignalSpy spy(pItem, &ConfigItem::signalHMessage);
    pItem->processMessage(block(sineBlock(8, 44100, {1000}, iFrames)));
    QCOMPARE(spy.size(), 0);
    QVERIFY(trace.contains(QStringLiteral("ConfigItemAudio::processMessage: block dropped: ") + strReason));

    // The largest block the buffers hold, and an empty one, are processed.
    pItem->processMessage(block(sineBlock(8, 44100, {1000}, 65536)));
    // Zero frames pass the power-of-two rule: the item still answers with one message per channel,
    // reporting 0. This also shows that earlier dropped blocks do not stop later ones.
    pItem->processMessage(block(QByteArray()));
    QCOMPARE(spiedPayloads(spy), (QStringList{"signal(0, 1000)=1", "signal(0, 1000)=0"}));
}

void TestAudioItem::settingsKeptWhileDeviceRuns()
{
    AudioFixture fixture(deviceKeys(44100, 1, 16, 1000));
    ConfigItemAudio *pItem = fixture.item();
    // Set by hand to imitate a running device. While it is set, readSettings must keep the old
    // channel count and sample size, as blocks in the old format may still arrive.
    pItem->m_bDeviceStarted = true;
    {
        // The inner scope closes the settings object, so the new values are in the file before
        // readSettings is called.
        Settings settings(fixture.file(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("ComDevice1/ObservedFrequency"), 3000);
        settings.setValue(QStringLiteral("ComDevice1/Channels"), QStringLiteral("2"));
    }
    TraceCapture trace;
    pItem->readSettings();
    QVERIFY(trace.contains(QStringLiteral("ConfigItemAudio::readSettings: device already started: ComDevice1")));
    QCOMPARE(pItem->observedFrequency(), 1000);
    QCOMPARE(pItem->channels(), 1);

    // The same file is read again without the flag, which proves that the new values were there
    // before and that the flag alone held them back.
    pItem->m_bDeviceStarted = false;
    pItem->readSettings();
    QCOMPARE(pItem->observedFrequency(), 3000);
    QCOMPARE(pItem->channels(), 2);
}

void TestAudioItem::newItemDefaults()
{
    QTemporaryDir dir;
    const QString strFile = dir.filePath(QStringLiteral("p.nvp"));
    {
        Settings settings(strFile, QSettings::IniFormat);
        // An existing group "AudioObject1" occupies the first number, so the item created below
        // with an empty group name must call itself "AudioObject2".
        settings.setValue(QStringLiteral("AudioObject1/Active"), true);
    }
    ConfigScene scene;
    QList<ConfigItem *> lItems;
    auto *pItem = new ConfigItemAudio(&scene, &lItems, strFile, QString());
    scene.addItem(pItem);
    QCOMPARE(pItem->getTitle(), QStringLiteral("AudioObject2"));
    QCOMPARE(pItem->getItemType(), ConfigItem::IT_AUDIOOBJECT);
    QCOMPARE(pItem->m_strPicture, QStringLiteral("./images/audio-card.png"));
    QCOMPARE(pItem->getItemScale(), 0.75);
    // Until the settings are read again: one 8-bit channel, and no frequency yet.
    QCOMPARE(pItem->channels(), 1);
    QCOMPARE(pItem->sampleSize(), 8);
    QCOMPARE(pItem->observedFrequency(), 1000);
    // The fault comes from the missing sampling frequency: the item is not ready for blocks until
    // its settings are stored and read.
    QVERIFY(!pItem->settingsFault().isEmpty());

    QStringList lActions;
    for (QAction *pAction : pItem->toolBar()->actions())
        lActions.append(pAction->isSeparator() ? QStringLiteral("|") : pAction->text());
    QCOMPARE(lActions, (QStringList{"Configure AudioDevice", "|", "AudioDevice Help"}));
}

void TestAudioItem::factoryMakesAudioItem()
{
    AudioFixture fixture(deviceKeys(44100, 2, 16));
    ConfigScene scene;
    QList<ConfigItem *> lItems;
    // Declared after the scene, so the item is deleted before it. In the other order, a scene
    // still holding the item would delete it first and the pointer would delete it again.
    std::unique_ptr<ConfigItem> pItem(
        ConfigItem::createFromSettings(&scene, &lItems, fixture.file(), QStringLiteral("ConfigItem1")));
    auto *pAudio = dynamic_cast<ConfigItemAudio *>(pItem.get());
    QVERIFY(pAudio);
    QCOMPARE(pAudio->getTitle(), QStringLiteral("Detector"));
    QCOMPARE(pAudio->getItemName(), QStringLiteral("ComDevice1"));
}

void TestAudioItem::doubleClickShowsOneDialogAndHelp()
{
    AudioFixture fixture(deviceKeys(44100, 2, 16));
    ConfigItemAudio *pItem = fixture.item();
    // The dialog is created on first use, so there is none before the double click.
    QVERIFY(!pItem->configureDialog());
    QGraphicsSceneMouseEvent event(QEvent::GraphicsSceneMouseDoubleClick);
    pItem->mouseDoubleClickEvent(&event);
    QVERIFY(event.isAccepted());
    ConfigureComDeviceAudio *pDialog = pItem->configureDialog();
    QVERIFY(pDialog && pDialog->isVisible());
    QCOMPARE(pItem->m_pConfigureDialog, pDialog);
    QCOMPARE(pDialog->form().lineEditAliasName->text(), QStringLiteral("Detector"));
    // Hiding must not discard the dialog: the second double click has to show the same object
    // again, not open another.
    pDialog->hide();
    pItem->mouseDoubleClickEvent(&event);
    QCOMPARE(pItem->configureDialog(), pDialog);
    QVERIFY(pDialog->isVisible());

    // Stands before slotHelp so that the requested address is recorded and can be compared here.
    UrlRecorder urls;
    pItem->slotHelp();
    QCOMPARE(urls.urls().size(), 1);
    QCOMPARE(urls.urls().first().toLocalFile(), m_pAppDir->path() + QStringLiteral("/doc/html/pageAudioObject.html"));
    QVERIFY(QFile::exists(urls.urls().first().toLocalFile()));
}

void TestAudioItem::itemNameBecomesDeviceGroup_data()
{
    QTest::addColumn<QString>("strStored");
    QTest::addColumn<QString>("strExpected");
    // No device group exists in the file, so the first free name is ComDevice1. A stored name of
    // that form is kept even when lower numbers are free, as the row with ComDevice7 shows.
    QTest::newRow("none yet") << QString() << "ComDevice1";
    QTest::newRow("the kind's name base") << "AudioObject1" << "ComDevice1";
    QTest::newRow("a device group already") << "ComDevice7" << "ComDevice7";
}

void TestAudioItem::itemNameBecomesDeviceGroup()
{
    QFETCH(QString, strStored);
    QFETCH(QString, strExpected);

    // The project opens communication objects for "ComDevice..." groups only.
    AudioFixture fixture(Keys{}, strStored);
    ConfigItemAudio *pItem = fixture.item();
    // Saving is enough to assign the group name; no dialog has been opened yet. The later slotOk
    // must then reuse the name instead of taking the next number.
    pItem->writeSettings();
    QCOMPARE(fixture.value(QStringLiteral("ConfigItem1/ItemName")).toString(), strExpected);
    QCOMPARE(pItem->getItemName(), strExpected);
    QCOMPARE(fixture.value(QStringLiteral("ConfigItem1/ItemType")).toString(), QStringLiteral("AudioObject"));

    // With the dialog: "&Ok" writes the device keys into that same group.
    ConfigureComDeviceAudio *pDialog = fixture.dialog();
    pDialog->form().comboBoxFrequency->setCurrentIndex(1);
    pDialog->slotOk();
    QCOMPARE(fixture.value(QStringLiteral("ConfigItem1/ItemName")).toString(), strExpected);
    QCOMPARE(fixture.value(strExpected + QStringLiteral("/DeviceType")).toString(), QStringLiteral("Audio"));
    QCOMPARE(fixture.value(strExpected + QStringLiteral("/Frequency")).toString(), QStringLiteral("44100"));
    // slotOk also makes the item take over the stored values; the test itself does not call
    // readSettings again.
    QCOMPARE(pItem->frequency(), 44100);
}

void TestAudioItem::dialogDefaults()
{
    AudioFixture fixture(Keys{}, QString());
    // The group "ConfigItem9" is not in the file, so nothing can be loaded. The group name serves
    // as title, the lists stay unselected, and without a channel count there are no plots.
    ConfigureComDeviceAudio dialog(fixture.file(), QStringLiteral("ConfigItem9"), nullptr);
    const auto &form = dialog.form();
    QCOMPARE(form.lineEditAliasName->text(), QStringLiteral("ConfigItem9"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("ConfigItem9"));
    QCOMPARE(form.comboBoxAudioDevice->currentIndex(), -1);
    QCOMPARE(form.comboBoxFrequency->currentIndex(), -1);
    QCOMPARE(form.comboBoxChannels->currentIndex(), -1);
    QCOMPARE(form.comboBoxSampleSize->currentIndex(), -1);
    QCOMPARE(form.spinBoxFrequency->value(), 1000);
    QCOMPARE(form.spinBoxFrequency->minimum(), 1);
    QCOMPARE(form.spinBoxFrequency->maximum(), 16000);
    QCOMPARE(form.spinBoxFrequency->singleStep(), 100);
    QCOMPARE(form.comboBoxFrequency->count(), 7);
    QCOMPARE(form.comboBoxChannels->itemText(4), QStringLiteral("16"));
    QCOMPARE(form.comboBoxSampleSize->itemData(2).toInt(), 32);
    QVERIFY(dialog.timePlots().isEmpty());
    QVERIFY(dialog.frequencyPlots().isEmpty());
    // A fresh dialog reports neither Accepted (1) nor Rejected (0), so a caller can tell that no
    // decision has been made.
    QCOMPARE(dialog.result(), -1);
}

void TestAudioItem::dialogApplyWritesDeviceGroup()
{
    AudioFixture fixture(Keys{}, QString());
    {
        Settings settings(fixture.file(), QSettings::IniFormat);
        // Occupies ComDevice1 with another kind of device. The audio item must take ComDevice2 and
        // leave this group as it is, which is checked after applying.
        settings.setValue(QStringLiteral("ComDevice1/DeviceType"), QStringLiteral("RS232"));
    }
    ConfigItemAudio *pItem = fixture.item();
    ConfigureComDeviceAudio *pDialog = fixture.dialog();
    auto &form = pDialog->form();
    form.lineEditAliasName->setText(QStringLiteral("Microphone"));
    form.comboBoxFrequency->setCurrentIndex(form.comboBoxFrequency->findText("22050"));
    form.comboBoxChannels->setCurrentIndex(form.comboBoxChannels->findText("2"));
    form.comboBoxSampleSize->setCurrentIndex(form.comboBoxSampleSize->findText("Int32"));
    form.spinBoxFrequency->setValue(2500);
    pDialog->slotApply();

    QCOMPARE(pDialog->result(), int(QDialog::Accepted));
    QCOMPARE(fixture.value("ConfigItem1/ItemName").toString(), QStringLiteral("ComDevice2"));
    QCOMPARE(fixture.value("ConfigItem1/Title").toString(), QStringLiteral("Microphone"));
    QCOMPARE(fixture.value("ComDevice2/DeviceType").toString(), QStringLiteral("Audio"));
    QCOMPARE(fixture.value("ComDevice2/Frequency").toString(), QStringLiteral("22050"));
    QCOMPARE(fixture.value("ComDevice2/Channels").toString(), QStringLiteral("2"));
    QCOMPARE(fixture.value("ComDevice2/SampleSize").toInt(), 32);
    QCOMPARE(fixture.value("ComDevice2/ObservedFrequency").toInt(), 2500);
    QVERIFY(fixture.value("ComDevice2/DeviceName").isValid());
    QVERIFY(fixture.value("ComDevice2/DeviceIndex").isValid());
    QCOMPARE(fixture.value("ComDevice1/DeviceType").toString(), QStringLiteral("RS232"));

    // The item took the new values over; the plots follow the channels.
    QCOMPARE(pItem->getTitle(), QStringLiteral("Microphone"));
    QCOMPARE(pItem->channels(), 2);
    QCOMPARE(pItem->sampleSize(), 32);
    QCOMPARE(pItem->observedFrequency(), 2500);
    QVERIFY(pItem->settingsFault().isEmpty());
    QCOMPARE(pDialog->timePlots().size(), 2);

    // Applying again must keep the assigned group; taking a new number each time would leave
    // abandoned groups behind.
    pDialog->slotApply();
    QCOMPARE(fixture.value("ConfigItem1/ItemName").toString(), QStringLiteral("ComDevice2"));
}

void TestAudioItem::dialogPlotsPerChannel_data()
{
    QTest::addColumn<QString>("strChannels");
    QTest::addColumn<int>("iPlots");
    QTest::addColumn<QString>("strSelected");
    QTest::newRow("1 channel") << "1" << 1 << "1";
    QTest::newRow("2 channels") << "2" << 2 << "2";
    QTest::newRow("16 channels") << "16" << 16 << "16";
    QTest::newRow("none stored") << "" << 0 << "";
    // A negative count is treated as no channels. A count of 100 is cut to 16 plots, while the
    // list selects nothing because it has no such entry.
    QTest::newRow("negative count") << "-3" << 0 << "";
    QTest::newRow("more than the item can feed") << "100" << 16 << "";
}

void TestAudioItem::dialogPlotsPerChannel()
{
    QFETCH(QString, strChannels);
    QFETCH(int, iPlots);
    QFETCH(QString, strSelected);

    AudioFixture fixture({{"Frequency", "44100"}, {"Channels", strChannels}, {"SampleSize", 16}});
    ConfigureComDeviceAudio dialog(fixture.file(), QStringLiteral("ConfigItem1"), nullptr);
    QCOMPARE(dialog.timePlots().size(), iPlots);
    QCOMPARE(dialog.frequencyPlots().size(), iPlots);
    QCOMPARE(dialog.form().verticalLayoutTime->count(), iPlots);
    for (int c = 0; c < iPlots; ++c) {
        QCustomPlot *pTime = dialog.timePlots().at(c);
        QCustomPlot *pSpectrum = dialog.frequencyPlots().at(c);
        QCOMPARE(pTime->yAxis->label(), QStringLiteral("Channel %1").arg(c));
        QCOMPARE(pSpectrum->yAxis->label(), QStringLiteral("Channel %1").arg(c));
        QCOMPARE(pTime->xAxis->label(), QStringLiteral("t [samples]"));
        QCOMPARE(pSpectrum->xAxis->label(), QStringLiteral("f [Hz]"));
        // Before data arrives the time axis covers 65536 samples, the largest block the item
        // accepts. The spectrum ends at 0.45 times the sampling rate, here 19845 Hz, just below
        // half the rate.
        QCOMPARE(pTime->xAxis->range().upper, 65536.0);
        QCOMPARE(pSpectrum->xAxis->range().upper, 44100 * 0.45);
        QCOMPARE(pTime->yAxis->range().lower, -1.0);
        QCOMPARE(pSpectrum->yAxis->range().lower, 0.0);
        QCOMPARE(pTime->minimumHeight(), 100);
    }
    QCOMPARE(dialog.form().comboBoxChannels->currentText(), strSelected);
}

void TestAudioItem::dialogSpectrumMapping()
{
    AudioFixture fixture(deviceKeys(44100, 1, 16));
    ConfigureComDeviceAudio dialog(fixture.file(), QStringLiteral("ConfigItem1"), nullptr);
    // Each bin fills two neighbouring positions, so position 46 belongs to bin 46 / 2 = 23. A
    // single peak of 2.0 over a floor of 0.5 makes both the position and the scaling visible.
    std::vector<double> dSpectrum(1024, 0.5);
    dSpectrum[46] = 2.0;
    // The first argument picks the plot: 1 is the spectrum, 0 the time signal. The second is the
    // channel, counted from 0.
    dialog.showData(1, 0, dSpectrum.data(), 1024);
    const QList<double> lKeys = graphValues(dialog.frequencyPlots().at(0), true);
    const QList<double> lValues = graphValues(dialog.frequencyPlots().at(0));
    QCOMPARE(lKeys.size(), 1024);
    // Bin 23 (positions 46 and 47) at 23 * 44100 / 1023, truncated.
    QCOMPARE(lKeys.at(46), 991.0);
    QCOMPARE(lKeys.at(47), 991.0);
    // The last position, 1023, belongs to bin 511: 511 * 44100 / 1023 in whole numbers is 22028.
    QCOMPARE(lKeys.last(), double(511 * 44100 / 1023));
    QCOMPARE(lValues.at(46), 1.0); // scaled by the largest value
    QCOMPARE(lValues.at(0), 0.25);

    std::vector<double> dSamples(1024, 0.1);
    dialog.showData(0, 0, dSamples.data(), 1024);
    // The axis shrinks from its initial 65536 to the length of the block shown, and each sample's
    // key is its index.
    QCOMPARE(dialog.timePlots().at(0)->xAxis->range().upper, 1024.0);
    QCOMPARE(graphValues(dialog.timePlots().at(0), true).at(1000), 1000.0);
}

void TestAudioItem::dialogShowDataGuards_data()
{
    QTest::addColumn<int>("iKind");
    QTest::addColumn<int>("iChannel");
    QTest::addColumn<int>("iCount");
    QTest::addColumn<bool>("bNullData");
    QTest::addColumn<QList<double>>("lKeys");
    QTest::addColumn<QList<double>>("lValues");

    QTest::newRow("channel without plot") << 1 << 2 << 4 << false << QList<double>{} << QList<double>{};
    QTest::newRow("negative channel") << 0 << -1 << 4 << false << QList<double>{} << QList<double>{};
    QTest::newRow("unknown kind") << 7 << 0 << 4 << false << QList<double>{} << QList<double>{};
    QTest::newRow("negative count") << 1 << 0 << -5 << false << QList<double>{} << QList<double>{};
    QTest::newRow("no data pointer") << 1 << 0 << 4 << true << QList<double>{} << QList<double>{};
    // With one value the divisor count - 1 would be 0, so the key must come out as 0 without that
    // division. The value 3.0 is its own maximum and scales to 1.
    QTest::newRow("spectrum of one value") << 1 << 0 << 1 << false << QList<double>{0} << QList<double>{1};
    QTest::newRow("empty spectrum") << 1 << 0 << 0 << false << QList<double>{} << QList<double>{};
    // Positions 0 and 1 are bin 0, positions 2 and 3 are bin 1 at 1 * 24000 / 3 = 8000 Hz. The
    // largest value is 0, so scaling by it would give no valid numbers; the zeros must stay.
    QTest::newRow("all-zero spectrum stays zero") << 1 << 1 << 4 << false << QList<double>{0, 0, 8000, 8000}
                                                  << QList<double>{0, 0, 0, 0};
}

void TestAudioItem::dialogShowDataGuards()
{
    QFETCH(int, iKind);
    QFETCH(int, iChannel);
    QFETCH(int, iCount);
    QFETCH(bool, bNullData);
    QFETCH(QList<double>, lKeys);
    QFETCH(QList<double>, lValues);

    AudioFixture fixture(deviceKeys(24000, 2, 16));
    ConfigureComDeviceAudio dialog(fixture.file(), QStringLiteral("ConfigItem1"), nullptr);
    // The row's name selects the data, so renaming the "all-zero" row would silently feed it 3.0
    // instead.
    const bool bZeros = QByteArray(QTest::currentDataTag()).contains("all-zero");
    std::vector<double> dData(4, bZeros ? 0.0 : 3.0);
    dialog.showData(iKind, iChannel, bNullData ? nullptr : dData.data(), iCount);
    QList<double> lShownKeys;
    QList<double> lShownValues;
    // Gathers the points of all plots of both kinds, so data that lands in the wrong channel or
    // plot shows up as well.
    for (const QList<QCustomPlot *> *pPlots : {&dialog.timePlots(), &dialog.frequencyPlots()}) {
        for (QCustomPlot *pPlot : *pPlots) {
            lShownKeys += graphValues(pPlot, true);
            lShownValues += graphValues(pPlot);
        }
    }
    QCOMPARE(lShownKeys, lKeys);
    QCOMPARE(lShownValues, lValues);
}

void TestAudioItem::dialogCancelRestores()
{
    AudioFixture fixture(deviceKeys(16000, 4, 8, 700));
    ConfigItemAudio *pItem = fixture.item();
    ConfigureComDeviceAudio *pDialog = fixture.dialog();
    auto &form = pDialog->form();
    QCOMPARE(form.comboBoxFrequency->currentText(), QStringLiteral("16000"));
    QCOMPARE(form.comboBoxSampleSize->currentText(), QStringLiteral("UInt8"));
    QCOMPARE(pDialog->timePlots().size(), 4);
    // A QPointer turns null when its object is destroyed, which lets the test see that slotCancel
    // replaced the plots rather than kept them.
    QPointer<QCustomPlot> pFirstPlot = pDialog->timePlots().first();

    form.comboBoxFrequency->setCurrentIndex(0);
    form.comboBoxChannels->setCurrentIndex(0);
    form.spinBoxFrequency->setValue(9000);
    form.lineEditAliasName->setText(QStringLiteral("Changed"));
    pDialog->slotCancel();
    QCOMPARE(pDialog->result(), int(QDialog::Rejected));
    QCOMPARE(form.comboBoxFrequency->currentText(), QStringLiteral("16000"));
    QCOMPARE(form.comboBoxChannels->currentText(), QStringLiteral("4"));
    QCOMPARE(form.spinBoxFrequency->value(), 700);
    QCOMPARE(form.lineEditAliasName->text(), QStringLiteral("Detector"));
    QCOMPARE(pDialog->timePlots().size(), 4);
    QVERIFY(pFirstPlot.isNull()); // rebuilt

    // A save of the item keeps the stored values, not the abandoned edits.
    pItem->writeSettings();
    QCOMPARE(fixture.value("ComDevice1/Frequency").toString(), QStringLiteral("16000"));
    QCOMPARE(fixture.value("ComDevice1/ObservedFrequency").toInt(), 700);
}

void TestAudioItem::dialogWithoutAudioInputs()
{
    // The test must pass on machines with and without an audio input, so the expectations below
    // follow what the system reports.
    const bool bInputs = !QMediaDevices::audioInputs().isEmpty();
    AudioFixture fixture(deviceKeys(44100, 2, 16));
    ConfigureComDeviceAudio dialog(fixture.file(), QStringLiteral("ConfigItem1"), nullptr);
    // Has to be in place before slotTest, which raises one message box when an input exists and
    // none otherwise.
    MsgBoxAnswers answers;
    dialog.slotRescan();
    QCOMPARE(dialog.form().comboBoxAudioDevice->count(), int(QMediaDevices::audioInputs().size()));
    dialog.slotTest();
    QCOMPARE(answers.boxes().size(), bInputs ? 1 : 0);
    dialog.slotApply();
    // After a rescan the first input counts as selected, so its description is stored; without
    // inputs the stored name is empty.
    QCOMPARE(fixture.value("ComDevice1/DeviceName").toString(),
             bInputs ? QMediaDevices::audioInputs().first().description() : QString());
}

// Provides main with an application object, which the widgets and plots need. As the test class is
// declared in this source file, its generated moc code has to be included after it.
QTEST_MAIN(TestAudioItem)
#include "tst_audioitem.moc"
