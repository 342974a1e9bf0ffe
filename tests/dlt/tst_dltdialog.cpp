// The DLT item's configure dialog on its own: the form as it opens, the keys it
// reads and writes (the disabled controls too), the item name it assigns, the
// FIBEX chooser in file and directory mode, and Cancel discarding the edits.

#include "dlt/configuredltobject.h"

#include "common/deadline.h"
#include "common/screenshots.h"
#include "common/tempappdir.h"
#include "common/tracecapture.h"
#include "core/filechooser.h"
#include "core/settings.h"
#include "common/projectfile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Gives null when no child has both this type and this object name. Most callers use the result
// directly, so the names here must follow those in the form.
template <class T>
T *child(QObject *pParent, const char *pszName)
{
    return pParent->findChild<T *>(QLatin1String(pszName));
}

QStringList itemsOf(QComboBox *pCombo)
{
    QStringList l;
    for (int i = 0; i < pCombo->count(); ++i)
        l << pCombo->itemText(i);
    return l;
}

} // namespace

class TestDltDialog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void formAsItOpens();
    void keysRoundTrip_data();
    void keysRoundTrip();
    void okAssignsItemName_data();
    void okAssignsItemName();
    void nothingWrittenWithoutSettingsFile();
    void fibexChooser_data();
    void fibexChooser();
    void cancelDiscardsEdits();

private:
    // Made in initTestCase and deleted in cleanupTestCase, so one instance serves all the test
    // functions.
    TempAppDir *m_pAppDir = nullptr;
};

void TestDltDialog::initTestCase()
{
    m_pAppDir = new TempAppDir;
}

void TestDltDialog::cleanupTestCase()
{
    delete m_pAppDir;
}

void TestDltDialog::cleanup()
{
    // The hook set by fibexChooser captures local variables of that test by reference. Removing it
    // here, which also happens after a failed check, keeps a later test from calling into a dead
    // stack frame.
    FileChooser::setHook(nullptr);
}

void TestDltDialog::formAsItOpens()
{
    // Neither a title nor an item name is given, so the form has only defaults to show.
    ProjectFile project("[ConfigItem1]\nItemType=DltObject\n");
    TraceCapture traces;
    {
        // The inner block ends the dialog's life while the trace capture still runs; the
        // destructor's line is checked after it.
        ConfigureDltObject dialog(project.file(), QStringLiteral("ConfigItem1"), nullptr);
        QVERIFY(traces.contains(QStringLiteral("ConfigureDlt::ConfigureDlt")));
        QCOMPARE(dialog.objectName(), QStringLiteral("ConfigureDltObject"));
        // -1 is neither Rejected (0) nor Accepted (1), so a dialog not yet answered can be told
        // from one that was cancelled.
        QCOMPARE(dialog.result(), -1);
        // Without "Title" the settings key is the title.
        QCOMPARE(dialog.windowTitle(), QStringLiteral("ConfigItem1"));
        QCOMPARE(child<QLineEdit>(&dialog, "lineEditAliasName")->text(), QStringLiteral("ConfigItem1"));
        // With no stored keys the form must show exactly what a default-constructed settings
        // object holds.
        QCOMPARE(dialog.settings(), DltItemSettings());

        QCOMPARE(itemsOf(child<QComboBox>(&dialog, "comboBoxFibex")), (QStringList{"File", "Directory"}));
        QCOMPARE(itemsOf(child<QComboBox>(&dialog, "comboBoxDefaultLogLevel")),
                 (QStringList{"off", "fatal", "error", "warn", "info", "debug", "verbose"}));
        QCOMPARE(itemsOf(child<QComboBox>(&dialog, "comboBoxDefaultTraceStatus")), (QStringList{"off", "on"}));
        QCOMPARE(itemsOf(child<QComboBox>(&dialog, "comboBoxVerboseMode")),
                 (QStringList{"Non-Verbose Mode", "Verbose Mode"}));
        QCOMPARE(child<QComboBox>(&dialog, "comboBoxDefaultLogLevel")->currentText(), QStringLiteral("info"));
        QCOMPARE(child<QComboBox>(&dialog, "comboBoxVerboseMode")->currentText(), QStringLiteral("Verbose Mode"));

        // Pairs of object name and label. The labels are compared letter by letter, so the
        // spelling "pakets" belongs to the expected text.
        const QList<QPair<const char *, QString>> lChecks{
            {"checkBoxTimingPakets", "Timing pakets from ECU"},
            {"checkBoxGetLogInfo", "Send \"Get Log Info\" if online (not yet supported)"},
            {"checkBoxGetSwVersion", "Send \"Get SW Version\" if online"},
            {"checkBoxSetLogLevel", "Send \"Default Log Level, Trace Status and Verbose Mode\" if online"},
            {"checkBoxUpdateData", "Update data in DLT if online"},
            {"checkBoxSendSerialHeader", "Send Serial Header"},
            {"checkBoxSyncToSerialHeader", "Sync to Serial Header when receiving"},
            {"checkBoxAutoReconnect", "Auto reconnect timeout in seconds"}};
        for (const auto &check : lChecks) {
            QCheckBox *pBox = child<QCheckBox>(&dialog, check.first);
            // Checked before the box is used, so that a missing one fails with its name and not
            // with a crash.
            QVERIFY2(pBox, check.first);
            QCOMPARE(pBox->text(), check.second);
        }
        QVERIFY(!child<QCheckBox>(&dialog, "checkBoxGetLogInfo")->isEnabled());
        QVERIFY(!child<QCheckBox>(&dialog, "checkBoxAutoReconnect")->isEnabled());
        QSpinBox *pSpin = child<QSpinBox>(&dialog, "spinBoxReconnectTimeout");
        QVERIFY(!pSpin->isEnabled());
        QCOMPARE(pSpin->minimum(), 1);
        QCOMPARE(pSpin->maximum(), 99);
        QCOMPARE(child<QPushButton>(&dialog, "pushButtonChooseFileName")->maximumWidth(), 31);
        QCOMPARE(child<QPushButton>(&dialog, "pushButtonOk")->text(), QStringLiteral("&OK"));
        QCOMPARE(child<QPushButton>(&dialog, "pushButtonCancel")->text(), QStringLiteral("&Cancel"));

        // A fixed size keeps the screenshot comparable between runs.
        dialog.resize(520, 473);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog, testDeadlineMs()));
        QVERIFY(dialog.grab().save(screenshotFile(QStringLiteral("dlt-item-dialog.png"))));
    }
    QVERIFY(traces.contains(QStringLiteral("ConfigureDlt::~ConfigureDlt")));
}

void TestDltDialog::keysRoundTrip_data()
{
    QTest::addColumn<QByteArray>("group");

    // An empty group means that the section exists but holds no key, so reading has to supply each
    // value.
    QTest::newRow("defaults") << QByteArray();
    QTest::newRow("every key away from its default")
        << QByteArray("DefaultLogLevel=6\nDefaultTraceStatus=1\nVerboseMode=0\nTimingPakets=true\nGetLogInfo=true\n"
                      "GetSwVersion=false\nSetLogLevel=false\nUpdateData=false\nSendSerialHeader=true\n"
                      "SyncToSerialHeader=true\nAutoReconnect=true\nAutoReconnectTimeout=42\n"
                      "FibexFile=../cat/ecu.xml\nFibexMode=1\n");
    QTest::newRow("disabled controls keep what the file says")
        << QByteArray("GetLogInfo=true\nAutoReconnect=true\nAutoReconnectTimeout=9\n");
}

void TestDltDialog::keysRoundTrip()
{
    QFETCH(QByteArray, group);
    // The row's keys are appended last and so fall into the [Dlt4] section. A section header
    // inside a row would divert the keys after it.
    ProjectFile project("[ConfigItem1]\nTitle=Decoder\nItemName=Dlt4\n[Dlt4]\n" + group);
    // The expectation comes from reading the file without the dialog. Comparing the dialog with it
    // shows that loading the widgets and collecting their values loses nothing, including the
    // values of disabled controls.
    const DltItemSettings expected = DltItemSettings::read(project.file(), QStringLiteral("Dlt4"));
    ConfigureDltObject dialog(project.file(), QStringLiteral("ConfigItem1"), nullptr);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Decoder"));
    QCOMPARE(dialog.settings(), expected);
    // The box cannot be clicked, yet it must show the stored state; otherwise Ok would write back
    // a different value.
    if (expected.bGetLogInfo)
        QVERIFY(child<QCheckBox>(&dialog, "checkBoxGetLogInfo")->isChecked());

    // Ok writes what it shows; a second dialog reads the same.
    dialog.slotOk();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const DltItemSettings written = DltItemSettings::read(project.file(), QStringLiteral("Dlt4"));
    QCOMPARE(written, expected);
    QCOMPARE(project.value("Dlt4", "TimingPakets").toBool(), expected.bTimingPackets);
    // The stored key is spelled TimingPakets. A second key with the other spelling must not appear
    // beside it, or the two could disagree.
    QVERIFY(!project.value("Dlt4", "TimingPackets").isValid());
    QCOMPARE(project.value("ConfigItem1", "Title").toString(), QStringLiteral("Decoder"));
    ConfigureDltObject again(project.file(), QStringLiteral("ConfigItem1"), nullptr);
    QCOMPARE(again.settings(), expected);
}

void TestDltDialog::okAssignsItemName_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("itemName");
    QTest::newRow("first free name") << QByteArray("[ConfigItem1]\nItemType=DltObject\n") << "Dlt1";
    // The name is taken as soon as a [Dlt1] section exists, even though no item in the file refers
    // to it, so the next number is used.
    QTest::newRow("Dlt1 taken") << QByteArray("[ConfigItem1]\nItemType=DltObject\n[Dlt1]\nVerboseMode=0\n") << "Dlt2";
}

void TestDltDialog::okAssignsItemName()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, itemName);
    ProjectFile project(ini);
    ConfigureDltObject dialog(project.file(), QStringLiteral("ConfigItem1"), nullptr);
    // The item has no ItemName yet. Ok has to choose one, store it with the item and write the DLT
    // keys into the section of that name.
    child<QLineEdit>(&dialog, "lineEditAliasName")->setText(QStringLiteral("Renamed"));
    child<QCheckBox>(&dialog, "checkBoxSendSerialHeader")->setChecked(true);
    dialog.slotOk();
    QCOMPARE(project.value("ConfigItem1", "ItemName").toString(), itemName);
    QCOMPARE(project.value("ConfigItem1", "Title").toString(), QStringLiteral("Renamed"));
    QCOMPARE(project.value(itemName, "SendSerialHeader").toBool(), true);
    // A control that was not touched is written too, here with the default log level 4.
    QCOMPARE(project.value(itemName, "DefaultLogLevel").toInt(), 4);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Renamed"));
    QVERIFY(dialog.isHidden());
}

void TestDltDialog::nothingWrittenWithoutSettingsFile()
{
    // With no file in the constructor and none in the call there is nowhere to write, and the
    // attempt must end in a trace line.
    ConfigureDltObject dialog(QString(), QStringLiteral("ConfigItem1"), nullptr);
    TraceCapture traces;
    dialog.writeSettings(QString(), QString());
    QVERIFY(traces.contains(QStringLiteral("ConfigureDltObject::writeSettings: m_strSettingsFile is empty")));

    // Named at write time, the file is written.
    ProjectFile project("[ConfigItem2]\nItemName=Dlt7\n");
    dialog.writeSettings(project.file(), QStringLiteral("ConfigItem2"));
    QCOMPARE(project.value("Dlt7", "VerboseMode").toInt(), 1);
    // The file named in the call has become the dialog's own settings file.
    QCOMPARE(dialog.getSettingsFile(), project.file());
}

void TestDltDialog::fibexChooser_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("chosen"); // relative to the project folder; "" cancels
    QTest::addColumn<QString>("shown");

    QTest::newRow("file in a subfolder") << 0 << "fibex/ecu.xml" << "fibex/ecu.xml";
    QTest::newRow("file beside the project folder") << 0 << "../catalogues/ecu.xml" << "../catalogues/ecu.xml";
    // On cancel the field keeps the stored name "kept.xml".
    QTest::newRow("file chooser cancelled") << 0 << "" << "kept.xml";
    QTest::newRow("directory beside the project folder") << 1 << "../catalogues" << "../catalogues";
    QTest::newRow("directory chooser cancelled") << 1 << "" << "kept.xml";
}

void TestDltDialog::fibexChooser()
{
    QFETCH(int, mode);
    QFETCH(QString, chosen);
    QFETCH(QString, shown);
    ProjectFile project("[ConfigItem1]\nItemName=Dlt1\n[Dlt1]\nFibexFile=kept.xml\n");
    ConfigureDltObject dialog(project.file(), QStringLiteral("ConfigItem1"), nullptr);
    // The mode is changed in the form only, while the file holds no FibexMode. The button must go
    // by what the form shows now.
    child<QComboBox>(&dialog, "comboBoxFibex")->setCurrentIndex(mode);

    QList<FileChooser::Request> lRequests;
    // Stands in for the native chooser: it records the request and answers with an absolute path.
    // For "../catalogues/ecu.xml" that path lies beside the project folder, and the dialog has to
    // turn it back into the relative form. A null string plays the cancelled chooser.
    FileChooser::setHook([&](const FileChooser::Request &request) {
        lRequests << request;
        return chosen.isEmpty() ? QString() : QDir::cleanPath(project.dirPath() + QLatin1Char('/') + chosen);
    });
    TraceCapture traces;
    QTest::mouseClick(child<QPushButton>(&dialog, "pushButtonChooseFileName"), Qt::LeftButton);

    QCOMPARE(lRequests.size(), 1);
    const FileChooser::Request &request = lRequests.constFirst();
    QCOMPARE(request.pParent, &dialog);
    if (mode == 0) {
        QCOMPARE(request.eMode, FileChooser::OpenFile);
        QCOMPARE(request.strCaption, QStringLiteral("Open FIBEX file"));
        QCOMPARE(request.strDirectory, QFileInfo(project.file()).absolutePath());
        QCOMPARE(request.strFilter, QStringLiteral("XML files (*.xml)"));
    } else {
        // In directory mode the request carries neither a caption nor a start folder.
        QCOMPARE(request.eMode, FileChooser::Directory);
        QVERIFY(request.strCaption.isEmpty());
        QVERIFY(request.strDirectory.isEmpty());
    }
    QCOMPARE(child<QLineEdit>(&dialog, "lineEditFibexFile")->text(), shown);
    // The absolute path appears in exactly one trace line, although the field shows the relative
    // one. A cancelled chooser has no path to look for.
    if (!chosen.isEmpty())
        QCOMPARE(traces.linesContaining(QDir::cleanPath(project.dirPath() + QLatin1Char('/') + chosen)).size(), 1);
}

void TestDltDialog::cancelDiscardsEdits()
{
    ProjectFile project("[ConfigItem1]\nTitle=Decoder\nItemName=Dlt1\n[Dlt1]\nVerboseMode=1\n");
    // The raw bytes are kept, so that even a rewrite with the same values in another order would
    // be noticed after Cancel.
    const QByteArray baBefore = project.content();
    ConfigureDltObject dialog(project.file(), QStringLiteral("ConfigItem1"), nullptr);
    dialog.show();
    // Taken before the edits, as the state the form has to return to.
    const DltItemSettings stored = dialog.settings();
    child<QComboBox>(&dialog, "comboBoxVerboseMode")->setCurrentIndex(0);
    child<QLineEdit>(&dialog, "lineEditAliasName")->setText(QStringLiteral("Typed"));
    child<QLineEdit>(&dialog, "lineEditFibexFile")->setText(QStringLiteral("new.xml"));
    QTest::mouseClick(child<QPushButton>(&dialog, "pushButtonCancel"), Qt::LeftButton);

    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(dialog.isHidden());
    QCOMPARE(project.content(), baBefore);
    // The fields show the stored settings again.
    QCOMPARE(child<QLineEdit>(&dialog, "lineEditAliasName")->text(), QStringLiteral("Decoder"));
    QVERIFY(dialog.settings() == stored);
    QCOMPARE(dialog.settings().strFibexFile, QString());
    // A write of the form as it is now stores nothing of the edits.
    dialog.writeSettings(QString(), QString());
    QCOMPARE(project.value("Dlt1", "VerboseMode").toInt(), 1);
    // Both outcomes are accepted: the key may be missing, or it may have been written with an
    // empty value. Only "new.xml" must not have reached the file.
    QVERIFY(!project.value("Dlt1", "FibexFile").isValid() || project.value("Dlt1", "FibexFile").toString().isEmpty());
    QCOMPARE(project.value("ConfigItem1", "Title").toString(), QStringLiteral("Decoder"));
}

// The dialog is made of widgets, so the test needs a full QApplication.
QTEST_MAIN(TestDltDialog)
#include "tst_dltdialog.moc"
