/*
 * Drives the board item's service console: it edits the stored settings, shows what the item knows
 * of the board and turns button clicks into calls on the item. The device type is the central
 * choice, since it decides which connection panels exist and which tool-box pages can be opened.
 * Settings travel between the widgets and one group of the settings file, while the panels read
 * and write their own part. Requests go through the item, which each handler fetches and checks
 * first, and typed input is checked before it is sent. The console's show and flash slots bring
 * results back into the widgets, and signals are blocked where a shown value would otherwise be
 * sent out again.
 */
#include "zema/configurecomdevicezemacan.h"
#include "zema/zemakeys.h"
#include "zema/zemalog.h"

#include "zema/configitemzemacan.h"
#include "zema/consoleinput.h"

#include "configview/itemidentity.h"
#include "core/filechooser.h"
#include "core/msgbox.h"
#include "core/settings.h"
#include "deviceitems/configurecomdevicers232.h"
#include "deviceitems/configurecomdeviceusb.h"
#include "deviceitems/devicepanel.h"
#include "devices/comobject.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDebug>
#include <QLabel>
#include <QPointer>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// The firmware file chosen last while the program runs; not stored.
QString g_strLastFirmwareFile;

// Used both for the stored TimeStampFormat and for the send time in the log, so a change here also
// changes how stored projects stamp their messages.
const QString kTimeFormat = QStringLiteral("yyyy.MM.dd hh:mm:ss.zzz");
const QString kSerialNumberZeros = QStringLiteral("0000000000000");
// Both USB boards share the vendor number; buildUsbPanel sets it together with the product number
// of the chosen type.
const ushort kUsbVendorId = 0x4711;
const ushort kUsbProductQuadrel = 0x0815;
const ushort kUsbProductZemaCanV1 = 0x0816;

// Tool-box pages a function block enables, by title.
const QList<QPair<QString, int>> &pageFBlockIds()
{
    // The titles are compared with the tool-box page texts, so renaming a page in the form means
    // renaming it here too. A page whose title is not listed is neither greyed nor enabled by
    // slotShowFBlocks.
    static const QList<QPair<QString, int>> l = {
        {QStringLiteral("GPIO"), 1}, {QStringLiteral("I2C"), 2}, {QStringLiteral("SPI"), 3},
        {QStringLiteral("RS232"), 4}, {QStringLiteral("ADC"), 5}, {QStringLiteral("LED"), 6},
        {QStringLiteral("ECL"), 7}, {QStringLiteral("LIN"), 8}, {QStringLiteral("CAN"), 9},
        {QStringLiteral("PWM"), 10}};
    return l;
}

// The combo entries of the CAN bit rates and the ADC sample times.
const QList<int> kCanBaudRates = {100, 125, 200, 250, 500, 1000};
// Has to stay in ascending order, because readSettings takes the first entry that is not below the
// stored time. The positions must match the entries of the combo box, as only the index is passed
// on.
const QList<int> kAdcSampleTimes = {0, 5, 10, 50, 100, 500, 1000};
const int kCanDataBytes = 8;

// A field's text as a number of the base; 0 when it is none or leaves 32 signed bits.
int fieldNumber(const QString &strText, int iBase)
{
    // With base 16 the text " 3f " is trimmed and gives 63, while "zz" gives 0. Callers cannot
    // tell a typed 0 from a failed conversion, so input that must be refused has to be checked
    // beforehand.
    bool bOk = false;
    const int iValue = strText.trimmed().toInt(&bOk, iBase);
    return bOk ? iValue : 0;
}

// Gives the names in the order of the keys, joined as "A, B"; an empty list gives an empty text
// and so an empty table cell.
QString namesOf(ConfigItemZemaCan *pItem, const QList<ushort> &lKeys)
{
    QStringList lNames;
    for (ushort uKey : lKeys)
        lNames.append(pItem->controlGetFBlockName(uKey));
    return lNames.join(QStringLiteral(", "));
}

// The registry's panel of a device kind, made into the container.
template <class Panel>
Panel *registeredPanel(int iDeviceType, const DevicePanelArgs &args, QWidget *pContainer)
{
    // The registry returns the base type. If the panel is of another class than the caller
    // expects, it is deleted here, so that no unused widget stays behind in the container, and the
    // caller gets null.
    DevicePanel *pPanel = createDevicePanel(iDeviceType, args, pContainer);
    auto *pTyped = qobject_cast<Panel *>(pPanel);
    if (!pTyped)
        delete pPanel;
    return pTyped;
}

// A container that holds one panel filling it.
void fillWith(QWidget *pContainer, QWidget *pPanel)
{
    // The layout is made on the first call only. The USB panel and the serial link panel share one
    // container, so a second panel joins the existing layout and the build methods hide whichever
    // is not wanted.
    if (!pContainer->layout()) {
        auto *pLayout = new QVBoxLayout(pContainer);
        pLayout->setContentsMargins(0, 0, 0, 0);
    }
    pContainer->layout()->addWidget(pPanel);
}

// The order here is the column order that slotShowFBlocks fills. Column 3, "Is active", is also
// the one slotFBlockClicked reacts to.
const QStringList &functionBlockHeaders()
{
    static const QStringList l = {QStringLiteral("Function Block"), QStringLiteral("FBlockID"), QStringLiteral("InstID"),
                                  QStringLiteral("Is active"), QStringLiteral("Will block FBlock"),
                                  QStringLiteral("Is blocked by")};
    return l;
}

// The column count comes first, because a table widget takes labels only for columns that exist.
void setHeaders(QTableWidget *pTable, const QStringList &lLabels)
{
    pTable->setColumnCount(int(lLabels.size()));
    pTable->setHorizontalHeaderLabels(lLabels);
}

// While a box of the console is up: when it closes, the keyboard focus is
// back on the widget that held it, never on the next one in the tab order.
class FocusKept
{
public:
    // The focus is noted at construction, so the object must be declared before the box is opened;
    // declared later it would note whatever has the focus by then.
    explicit FocusKept(QWidget *pWindow)
        : m_pFocus(pWindow->focusWidget())
    {
    }
    ~FocusKept()
    {
        // The widget may have been deleted, greyed or hidden while the box was open. In these
        // cases the focus is left where Qt put it.
        if (m_pFocus && m_pFocus->isEnabled() && m_pFocus->isVisible())
            m_pFocus->setFocus(Qt::OtherFocusReason);
    }
    // A copy would set the focus a second time when it is destroyed, so copying is ruled out.
    FocusKept(const FocusKept &) = delete;
    FocusKept &operator=(const FocusKept &) = delete;

private:
    // Turns null by itself when the widget is deleted, which is what the destructor tests for.
    QPointer<QWidget> m_pFocus;
};

} // namespace

// The steps depend on each other: the form must exist before anything is filled, the tables need
// their rows before the settings are read into them, and reading the settings comes last. Combo
// entries are added before the signals are connected, so filling them starts no device type
// change.
ConfigureComDeviceZemaCan::ConfigureComDeviceZemaCan(QString strSettingsFile, QString strSettingsKey,
                                                     ConfigItem *pConfigItem)
    : ItemConfigureDialog(strSettingsFile, strSettingsKey, pConfigItem)
{
    qCDebug(lcZema).noquote() << "ConfigureComDeviceZemaCan::ConfigureComDeviceZemaCan: m_strSettingsFile= "
            + m_strSettingsFile + QStringLiteral(", m_strSettingsKey=") + m_strSettingsKey;
    ui.setupUi(this);
    // Return is the console's Ok. The buttons that command the board's
    // firmware (its bootloader, flashing) take a click or Space only, so a
    // stray Return never does: QDialog would make the first of them the default.
    ui.pushButtonOk->setDefault(true);
    for (QPushButton *pButton : {ui.pushButtonToggleApp, ui.pushButtonReconnectDevice, ui.pushButtonFlash})
        pButton->setAutoDefault(false);
    // The entry at index 0 has to remain "unknown", because storedDeviceType falls back to the
    // first entry when the stored text is not in the list. The texts are also what is stored and
    // compared, so they must not be changed alone.
    ui.comboBoxDeviceType->addItems({QStringLiteral("unknown"), QStringLiteral("Quadrel"), QStringLiteral("zemaCanV1")});
    // The serial-connected board, so that its kind can be chosen and is kept.
    ui.comboBoxDeviceType->addItem(QStringLiteral("zemaCanV2"));

    setHeaders(ui.tableWidgetFunctionBlocks, functionBlockHeaders());
    setHeaders(ui.tableWidgetGpioConfiguration, {QStringLiteral("GPIO"), QStringLiteral("HW-Mode"),
                                                 QStringLiteral("SW-Mode"), QStringLiteral("Parameter")});
    setHeaders(ui.tableWidgetGpioStates, {QStringLiteral("GPIO"), QStringLiteral("Hex"), QStringLiteral("7"),
                                          QStringLiteral("6"), QStringLiteral("5"), QStringLiteral("4"),
                                          QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("1"),
                                          QStringLiteral("0")});
    setHeaders(ui.tableWidgetAdcConfiguration, {QStringLiteral("Channel"), QStringLiteral("Label"),
                                                QStringLiteral("MaxValue"), QStringLiteral("Tx")});
    setHeaders(ui.tableWidgetAdcValues, {QStringLiteral("Channel"), QStringLiteral("Label"), QStringLiteral("MaxValue"),
                                         QStringLiteral("RawValue"), QStringLiteral("Value")});
    setHeaders(ui.tableWidgetLeds, {QStringLiteral("LED"), QStringLiteral("Mode"), QStringLiteral("Parameter"),
                                    QStringLiteral("IO")});

    QTableWidget *pAdc = ui.tableWidgetAdcConfiguration;
    // One row per channel, with the row number equal to the channel number. Reading and writing
    // the settings build their keys from that row number.
    pAdc->setRowCount(ZemaAdc::s_iChannels);
    for (int i = 0; i < ZemaAdc::s_iChannels; ++i) {
        auto *pChannel = new QTableWidgetItem(QString::number(i));
        // The channel number is fixed, so its cell loses the edit flag; label and maximum stay
        // editable.
        pChannel->setFlags(pChannel->flags() & ~Qt::ItemIsEditable);
        pAdc->setItem(i, 0, pChannel);
        // The empty items are needed, as readSettings only sets the text of cells that already
        // have an item.
        pAdc->setItem(i, 1, new QTableWidgetItem());
        pAdc->setItem(i, 2, new QTableWidgetItem(QStringLiteral("5")));
        pAdc->setItem(i, 3, new QTableWidgetItem());
        // The check box is a cell widget and not the item's own check state, so it must be fetched
        // with cellWidget. The table owns it from here on.
        pAdc->setCellWidget(i, 3, new QCheckBox());
    }
    pAdc->resizeColumnsToContents();

    connect(ui.pushButtonOk, &QPushButton::clicked, this, &ConfigureComDeviceZemaCan::slotOk);
    connect(ui.pushButtonCancel, &QPushButton::clicked, this, &ConfigureComDeviceZemaCan::slotCancel);
    // The slot exists for a text and for a number, so the overload has to be named. The signal
    // fires on changes made by code too, which is why readSettings blocks it.
    connect(ui.comboBoxDeviceType, &QComboBox::currentTextChanged, this,
            qOverload<QString>(&ConfigureComDeviceZemaCan::slotChangeDeviceType));
    connect(ui.pushButtonFile, &QPushButton::clicked, this, &ConfigureComDeviceZemaCan::slotFlashOpenFile);
    connect(ui.pushButtonFlash, &QPushButton::clicked, this, &ConfigureComDeviceZemaCan::slotFlashStart);
    connect(ui.pushButtonStopFlashing, &QPushButton::clicked, this, &ConfigureComDeviceZemaCan::slotFlashStop);
    connect(ui.pushButtonToggleApp, &QPushButton::clicked, this, &ConfigureComDeviceZemaCan::slotToggleApp);
    connect(ui.pushButtonReconnectDevice, &QPushButton::clicked, this, &ConfigureComDeviceZemaCan::slotReconnect);
    connect(ui.pushButtonGet, &QPushButton::clicked, this, &ConfigureComDeviceZemaCan::slotGetVersionClicked);
    connect(ui.pushButtonI2cSetConfiguration, &QPushButton::clicked, this,
            &ConfigureComDeviceZemaCan::slotI2cSetConfigurationClicked);
    connect(ui.pushButtonI2cSendMessage, &QPushButton::clicked, this,
            &ConfigureComDeviceZemaCan::slotI2cSendMessageClicked);
    connect(ui.pushButtonI2cReceiveMessage, &QPushButton::clicked, this,
            &ConfigureComDeviceZemaCan::slotI2cReceiveMessageClicked);
    connect(ui.pushButtonRS232_1SetConfig, &QPushButton::clicked, this,
            &ConfigureComDeviceZemaCan::slotRs232_1SetConfigClicked);
    connect(ui.pushButtonRS232_2SetConfig, &QPushButton::clicked, this,
            &ConfigureComDeviceZemaCan::slotRs232_2SetConfigClicked);
    connect(ui.pushButtonRs232_1SendMessage, &QPushButton::clicked, this,
            &ConfigureComDeviceZemaCan::slotRs232_1SendMessageClicked);
    connect(ui.pushButtonRs232_2SendMessage, &QPushButton::clicked, this,
            &ConfigureComDeviceZemaCan::slotRs232_2SendMessageClicked);
    connect(ui.pushButtonRs232_1Clear, &QPushButton::clicked, this, &ConfigureComDeviceZemaCan::slotRs232_1ClearClicked);
    connect(ui.pushButtonRs232_2Clear, &QPushButton::clicked, this, &ConfigureComDeviceZemaCan::slotRs232_2ClearClicked);
    connect(ui.pushButtonAdcSetConfig, &QPushButton::clicked, this, &ConfigureComDeviceZemaCan::slotAdcSetConfigClicked);
    connect(ui.pushButtonOpenCanDb, &QPushButton::clicked, this, &ConfigureComDeviceZemaCan::slotCanOpenCanDbClicked);
    // This signal also fires when code sets the index, so each place that merely shows a bit rate
    // has to block it or it would send a request. The mode check boxes below use clicked, which
    // only a user action raises.
    connect(ui.comboBoxCanBaudRate, &QComboBox::currentIndexChanged, this,
            &ConfigureComDeviceZemaCan::slotCanComboBoxCanBaudRateCurrentIndexChanged);
    connect(ui.checkBoxCanModeRx, &QCheckBox::clicked, this, &ConfigureComDeviceZemaCan::slotCanCheckBoxCanModesClicked);
    connect(ui.checkBoxCanModeTx, &QCheckBox::clicked, this, &ConfigureComDeviceZemaCan::slotCanCheckBoxCanModesClicked);
    connect(ui.pushButtonCanSendMessageSend, &QPushButton::clicked, this,
            &ConfigureComDeviceZemaCan::slotCanSendMessageSendClicked);
    connect(ui.pushButtonPwmSet, &QPushButton::clicked, this, &ConfigureComDeviceZemaCan::slotPwmSetConfigClicked);
    ui.pushButtonCanSendMessageSelectFromDB->hide();

    // Runs after the tables and connections are ready, and also builds the panels that belong to
    // the stored device type.
    readSettings();
}

ConfigureComDeviceZemaCan::~ConfigureComDeviceZemaCan()
{
    // The panels sit in containers of the form. Deleting them here takes them out of their
    // parents, so they are not deleted again with the form, and a pointer that is null does no
    // harm.
    delete m_pComDeviceRs232_1;
    delete m_pComDeviceRs232_2;
    delete m_pComDeviceUsb;
    delete m_pComDeviceSerialLink;
}

// Gives null when the console belongs to no item or to an item of another class. The handlers test
// for this before they use the result.
ConfigItemZemaCan *ConfigureComDeviceZemaCan::zemaItem() const
{
    return qobject_cast<ConfigItemZemaCan *>(m_pConfigItem);
}

// The value is shared by all consoles in the program, since it is held at file scope and not in
// the dialog.
QString ConfigureComDeviceZemaCan::lastFirmwareFile()
{
    return g_strLastFirmwareFile;
}

void ConfigureComDeviceZemaCan::setTitle(QString strTitle)
{
    ItemConfigureDialog::setTitle(strTitle);
}

void ConfigureComDeviceZemaCan::setFileName(QString strFileName)
{
    ItemConfigureDialog::setFileName(strFileName);
    // The panels hold a file name of their own, so those already built have to be told as well.
    for (DevicePanel *pPanel : panels())
        pPanel->setFileName(strFileName);
}

QList<DevicePanel *> ConfigureComDeviceZemaCan::panels() const
{
    // Collects the panels that exist at this moment, including one that is built but hidden. The
    // order is USB, first channel, second channel, serial link, and reading and writing follow it.
    QList<DevicePanel *> l;
    for (DevicePanel *pPanel : {static_cast<DevicePanel *>(m_pComDeviceUsb), static_cast<DevicePanel *>(m_pComDeviceRs232_1),
                                static_cast<DevicePanel *>(m_pComDeviceRs232_2),
                                static_cast<DevicePanel *>(m_pComDeviceSerialLink)}) {
        if (pPanel)
            l.append(pPanel);
    }
    return l;
}

// ------------------------------------------------------------ device type

void ConfigureComDeviceZemaCan::refresh()
{
    // This call also greys and enables the tool-box pages, so each refresh sets anew which
    // function block pages can be opened.
    slotShowFBlocks();
    slotShowGpioConfiguration();
    slotShowGpioStates(true);
    slotShowLeds();
}

// Returns how far the other pages moved: 1 when the page was inserted in front, -1 when it was
// removed and 0 when nothing changed. A caller adds this to its page index to stay on the same
// page. With index 3 and the page removed, 3 - 1 = 2 is the page that was at 3 before.
int ConfigureComDeviceZemaCan::showSelectDevicePage(bool bShow)
{
    // The pointer doubles as the record of whether the page is there, so asking twice for the same
    // state has no effect and moves no index.
    if (bShow == (m_pSelectDevicePage != nullptr))
        return 0;
    if (!bShow) {
        // The tool box does not delete a widget it lets go of, so the page is deleted separately
        // and the pointer set to null to mark it as absent.
        ui.toolBox->removeItem(ui.toolBox->indexOf(m_pSelectDevicePage));
        delete m_pSelectDevicePage;
        m_pSelectDevicePage = nullptr;
        return -1;
    }
    m_pSelectDevicePage = new QWidget();
    m_pSelectDevicePage->setObjectName(QStringLiteral("pageSelectDeviceType"));
    auto *pLayout = new QVBoxLayout(m_pSelectDevicePage);
    pLayout->addWidget(new QLabel(QStringLiteral("Please select a device type"), m_pSelectDevicePage));
    pLayout->addStretch();
    // It goes in at index 0, in front of all other pages, which is why the result is 1 whatever
    // page is open.
    ui.toolBox->insertItem(0, m_pSelectDevicePage, QStringLiteral("Select Device"));
    return 1;
}

// Both USB boards use the same panel, which is built once and then reused. Only the product number
// differs.
void ConfigureComDeviceZemaCan::buildUsbPanel(ushort uProductId)
{
    if (!m_pComDeviceUsb) {
        m_pComDeviceUsb = registeredPanel<ConfigureComDeviceUsb>(
            ComObject::DT_USB, {nullptr, m_strSettingsFile, m_strSettingsKey, QString()}, ui.widgetSelectDevice);
        // Without a panel from the registry the console goes on, just with no USB settings to
        // show; the other methods skip a null pointer.
        if (!m_pComDeviceUsb)
            return;
        fillWith(ui.widgetSelectDevice, m_pComDeviceUsb);
    }
    // Set on every call and not only after building, so that a change from Quadrel to zemaCanV1
    // replaces 0x0815 with 0x0816 in the existing panel.
    m_pComDeviceUsb->setDeviceIds(kUsbVendorId, uProductId, 0);
    // The panel may have been hidden by buildSerialLinkPanel, so it is shown again explicitly.
    m_pComDeviceUsb->show();
    if (m_pComDeviceSerialLink)
        m_pComDeviceSerialLink->hide();
}

void ConfigureComDeviceZemaCan::buildChannelPanels()
{
    // The serial panels with a channel's key suffix, in their channel form.
    const auto channelPanel = [this](ConfigureComDeviceRs232 *&pPanel, const QString &strSuffix, QWidget *pContainer) {
        // A panel that exists is kept, together with edits in it that are not stored yet. The
        // pointer comes in by reference, so the lambda fills the member itself.
        if (pPanel)
            return;
        pPanel = registeredPanel<ConfigureComDeviceRs232>(
            ComObject::DT_RS232, {nullptr, m_strSettingsFile, m_strSettingsKey, strSuffix}, pContainer);
        if (pPanel)
            fillWith(pContainer, pPanel);
    };
    // The suffix keeps the settings of the two channels apart from each other and from the link's
    // own port, which has none.
    channelPanel(m_pComDeviceRs232_1, QStringLiteral("-RS232_1"), ui.widgetRs232_1);
    channelPanel(m_pComDeviceRs232_2, QStringLiteral("-RS232_2"), ui.widgetRs232_2);
}

void ConfigureComDeviceZemaCan::buildSerialLinkPanel()
{
    // The serial port of the link itself: the keys without suffix that the
    // communication object of a serial-connected board opens.
    if (!m_pComDeviceSerialLink) {
        // Same panel class as the channels but with an empty suffix, and placed in the container
        // where the USB panel goes for the other types.
        m_pComDeviceSerialLink = registeredPanel<ConfigureComDeviceRs232>(
            ComObject::DT_RS232, {nullptr, m_strSettingsFile, m_strSettingsKey, QString()}, ui.widgetSelectDevice);
        if (!m_pComDeviceSerialLink)
            return;
        fillWith(ui.widgetSelectDevice, m_pComDeviceSerialLink);
    }
    // The two link panels exclude each other on screen: whichever was built or chosen last is
    // shown and the other hidden, but kept.
    m_pComDeviceSerialLink->show();
    if (m_pComDeviceUsb)
        m_pComDeviceUsb->hide();
}

// Keeps just the panels the type uses: Quadrel the USB one, zemaCanV1 USB and both channels,
// zemaCanV2 the serial link and both channels. With "unknown" all four go.
void ConfigureComDeviceZemaCan::dropPanelsNotOf(const QString &strDeviceType)
{
    const bool bV1 = strDeviceType == QLatin1String("zemaCanV1");
    const bool bV2 = strDeviceType == QLatin1String("zemaCanV2");
    // The pointer is a reference, so the member itself becomes null. The build methods take that
    // as a sign to make a new panel, and panels() leaves it out. The generic parameter is needed
    // because the panels have two different classes.
    const auto drop = [](auto *&pPanel, bool bKeep) {
        if (!bKeep) {
            delete pPanel;
            pPanel = nullptr;
        }
    };
    drop(m_pComDeviceUsb, bV1 || strDeviceType == QLatin1String("Quadrel"));
    drop(m_pComDeviceRs232_1, bV1 || bV2);
    drop(m_pComDeviceRs232_2, bV1 || bV2);
    drop(m_pComDeviceSerialLink, bV2);
}

// Shows the pages and panels for the type and stays on the page that is open. Panels are hidden or
// added here but not deleted, so switching back and forth keeps what was typed in them;
// dropPanelsNotOf does the deleting. A text that is none of the four leaves pages and panels as
// they are.
void ConfigureComDeviceZemaCan::slotChangeDeviceType(QString strDeviceType)
{
    qCDebug(lcZema).noquote() << "ConfigureComDeviceZemaCan::slotChangeDeviceType:" << strDeviceType;
    // Read before pages are inserted or removed, since the tool box may change its current index
    // itself when that happens.
    int iIndex = ui.toolBox->currentIndex();
    if (strDeviceType == QLatin1String("unknown")) {
        iIndex += showSelectDevicePage(true);
    } else if (strDeviceType == QLatin1String("Quadrel")) {
        // If the selection page itself was open, the index is 0 and the shift gives -1, so it is
        // raised to 0, the first of the remaining pages.
        iIndex = std::max(0, iIndex + showSelectDevicePage(false));
        refresh();
        buildUsbPanel(kUsbProductQuadrel);
    } else if (strDeviceType == QLatin1String("zemaCanV1")) {
        iIndex = std::max(0, iIndex + showSelectDevicePage(false));
        refresh();
        buildUsbPanel(kUsbProductZemaCanV1);
        buildChannelPanels();
    } else if (strDeviceType == QLatin1String("zemaCanV2")) {
        iIndex = std::max(0, iIndex + showSelectDevicePage(false));
        refresh();
        buildSerialLinkPanel();
        buildChannelPanels();
    }
    ui.toolBox->setCurrentIndex(iIndex);
}

// Maps a device kind number to the combo's text and leaves the work to the overload above. Kinds
// that are not listed count as "unknown". The combo box itself is not changed here.
void ConfigureComDeviceZemaCan::slotChangeDeviceType(int iDeviceType)
{
    qCDebug(lcZema).noquote() << "ConfigureComDeviceZemaCan::slotChangeDeviceType:" << iDeviceType;
    const int iIndex = ui.toolBox->currentIndex();
    switch (iDeviceType) {
    case ComObject::DT_QUADREL:
        slotChangeDeviceType(QStringLiteral("Quadrel"));
        break;
    case ComObject::DT_ZEMACANV1:
        slotChangeDeviceType(QStringLiteral("zemaCanV1"));
        break;
    case ComObject::DT_ZEMACANV2:
        slotChangeDeviceType(QStringLiteral("zemaCanV2"));
        break;
    default:
        slotChangeDeviceType(QStringLiteral("unknown"));
        break;
    }
    // The first change after construction, or after discardEdits dropped another type, opens the
    // first page. Later changes keep the user's page. Calls of the text overload do not use up
    // this flag.
    if (m_bFirstDeviceTypeChange) {
        ui.toolBox->setCurrentIndex(0);
        m_bFirstDeviceTypeChange = false;
    } else {
        // The selection page may have gone meanwhile, so the old index is limited to the last
        // page. For example, index 10 of 11 pages becomes 9 when only 10 are left.
        ui.toolBox->setCurrentIndex(std::min(iIndex, ui.toolBox->count() - 1));
    }
}

// --------------------------------------------------------------- settings

void ConfigureComDeviceZemaCan::writeSettings(QString strSettingsFile, QString strSettingsKey)
{
    // When beginWrite declines, nothing is stored, neither here nor in the panels.
    if (!beginWrite(strSettingsFile, strSettingsKey, "ConfigureComDeviceZemaCan"))
        return;
    // Has to come first, because it returns the name of the settings group that all values below
    // are stored under.
    const QString strItemName = ItemIdentity::write(m_strSettingsFile, m_strSettingsKey, ui.lineEditAliasName->text(),
                                                    QStringLiteral("ComDevice"));
    if (m_pComDeviceUsb) {
        // Fixed values, given to the panel before it stores itself so that they agree with the
        // keys written below. In USB numbering 0x81 is endpoint 1 towards the host and 0x02 is
        // endpoint 2 towards the device.
        m_pComDeviceUsb->m_uConfiguration = 1;
        m_pComDeviceUsb->m_uInterface = 0;
        m_pComDeviceUsb->m_uReadEndpoint = 0x81;
        m_pComDeviceUsb->m_uWriteEndpoint = 0x02;
    }
    qCDebug(lcZema).noquote() << "ConfigureComDeviceZemaCan::writeSettings: beginGroup =" << strItemName;
    // The panels store before the console opens its own group, so the fixed link values below are
    // written after theirs.
    for (DevicePanel *pPanel : panels())
        pPanel->writeSettings();

    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(strItemName);
    const QString strDeviceType = ui.comboBoxDeviceType->currentText();
    const bool bKnown = strDeviceType == QLatin1String("Quadrel") || strDeviceType == QLatin1String("zemaCanV1")
        || strDeviceType == QLatin1String("zemaCanV2");
    // Text other than the three known boards is stored as "unknown", so the key always holds one
    // of four texts.
    settings.setValue(QStringLiteral("DeviceType"), bKnown ? strDeviceType : QStringLiteral("unknown"));
    for (const auto &key : ZemaBoardLink::linkSettings())
        settings.setValue(key.first, key.second);
    settings.setValue(QStringLiteral("OpenMode"), QStringLiteral("ReadWrite"));
    settings.setValue(QStringLiteral("MetaDataReceive"), QString());
    settings.setValue(QStringLiteral("CreateTimeStamp"), true);
    settings.setValue(QStringLiteral("TimeStampFormat"), kTimeFormat);
    settings.setValue(QStringLiteral("AppendMessages"), true);
    settings.setValue(QStringLiteral("MaxMessagesSizeTx"), 64);
    settings.setValue(QStringLiteral("Configuration"), 1);
    settings.setValue(QStringLiteral("Interface"), 0);
    settings.setValue(QStringLiteral("ReadEndpoint"), 0x81);
    settings.setValue(QStringLiteral("WriteEndpoint"), 2);

    settings.setValue(QStringLiteral("FBAdcSampleTime"), ui.comboBoxAdcSamples->currentText());
    const QTableWidget *pAdc = ui.tableWidgetAdcConfiguration;
    // The row number is part of the key, giving FBAdcLabel0, FBAdcMaxValue0 and FBAdcTx0 for the
    // first channel. A missing cell is stored as an empty text, and a missing check box as not
    // set.
    for (int i = 0; i < pAdc->rowCount(); ++i) {
        const QTableWidgetItem *pLabel = pAdc->item(i, 1);
        const QTableWidgetItem *pMax = pAdc->item(i, 2);
        const auto *pTx = qobject_cast<const QCheckBox *>(pAdc->cellWidget(i, 3));
        settings.setValue(QStringLiteral("FBAdcLabel%1").arg(i), pLabel ? pLabel->text() : QString());
        settings.setValue(QStringLiteral("FBAdcMaxValue%1").arg(i), pMax ? pMax->text() : QString());
        settings.setValue(QStringLiteral("FBAdcTx%1").arg(i), pTx && pTx->isChecked());
    }

    // Address and mask are typed in hexadecimal but stored as plain numbers, so "3f" is stored as
    // 63 and shown as "3f" again on reading. An unreadable text would become 0 here, which is why
    // slotOk checks these fields first.
    settings.setValue(QStringLiteral("FBI2cAddress"), fieldNumber(ui.lineEditI2cAddress->text(), 16));
    settings.setValue(QStringLiteral("FBI2cMask"), fieldNumber(ui.lineEditI2cMask->text(), 16));
    settings.setValue(QStringLiteral("FBI2cBitRate"), fieldNumber(ui.lineEditI2cBitrate->text(), 10));
    settings.setValue(QStringLiteral("FBI2cPollInterval"), fieldNumber(ui.lineEditI2cPollIntervall->text(), 10));
    settings.setValue(QStringLiteral("FBI2cDataModeBinary"), ui.checkBoxI2cBinaryMode->isChecked());
    settings.setValue(QStringLiteral("FBI2cDataModeRle"), ui.checkBoxI2cRleMode->isChecked());
    settings.setValue(QStringLiteral("FBI2cDataModeIgnoreAck"), ui.checkBoxI2cIgnoreAck->isChecked());
    // Spy is the result when neither of the other two buttons is checked, matching the fallback in
    // readSettings.
    QString strI2cMode = QStringLiteral("Spy");
    if (ui.radioButtonMaster->isChecked())
        strI2cMode = QStringLiteral("Master");
    else if (ui.radioButtonSlave->isChecked())
        strI2cMode = QStringLiteral("Slave");
    settings.setValue(QStringLiteral("FBI2cMode"), strI2cMode);
    settings.setValue(QStringLiteral("FBI2cInternalPullup"), ui.checkBoxI2cInternalPullup->isChecked());

    settings.setValue(QStringLiteral("FBCanDbcFile"), ui.lineEditCanDb->text());
    settings.setValue(QStringLiteral("FBCanBaudRate"), fieldNumber(ui.comboBoxCanBaudRate->currentText(), 10));
    // Two flags in one number: receive mode in the low byte, transmit mode in the next one. Both
    // set give 1 + 256 = 257; readSettings splits this into 257 >> 8 = 1 and 257 & 0xFF = 1.
    settings.setValue(QStringLiteral("FBCanTxRxModes"),
                      (ui.checkBoxCanModeRx->isChecked() ? 1 : 0) | (ui.checkBoxCanModeTx->isChecked() ? 256 : 0));
    settings.endGroup();
}

void ConfigureComDeviceZemaCan::readSettings()
{
    qCDebug(lcZema).noquote() << "ConfigureComDeviceZemaCan::readSettings: m_strSettingsFile=" + m_strSettingsFile
            + QStringLiteral(", m_strSettingsKey=") + m_strSettingsKey;
    // Set by setRs232Config while it makes the item read its settings. Returning here keeps edits
    // on the other pages that are not stored yet.
    if (m_bItemRereads)
        return;
    const QString strItemName = readIdentity();
    const QString strDeviceType = storedDeviceType();
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(strItemName);
    {
        // The type's panels are built once, below, not also by the combo's signal.
        const QSignalBlocker blocker(ui.comboBoxDeviceType);
        ui.comboBoxDeviceType->setCurrentText(strDeviceType);
    }
    // Panels of a type chosen and not stored go (the edits a Cancel discards).
    dropPanelsNotOf(ui.comboBoxDeviceType->currentText());
    // The panels must be built before the loop below, which reads settings only into panels that
    // exist.
    slotChangeDeviceType(ui.comboBoxDeviceType->currentText());
    for (DevicePanel *pPanel : panels())
        pPanel->readSettings();

    // A time that is not in the list is rounded up to the next entry: 7 stops at 10, index 2. A
    // time above the largest, such as 2000, finds no match and keeps the preset last index, which
    // is 1000.
    const int iSampleTime = int(readZemaNumber(settings, ZemaNumber::AdcSampleTime));
    int iSamples = int(kAdcSampleTimes.size()) - 1;
    for (int i = 0; i < kAdcSampleTimes.size(); ++i) {
        if (iSampleTime <= kAdcSampleTimes.at(i)) {
            iSamples = i;
            break;
        }
    }
    ui.comboBoxAdcSamples->setCurrentIndex(iSamples);
    QTableWidget *pAdc = ui.tableWidgetAdcConfiguration;
    for (int i = 0; i < ZemaAdc::s_iChannels && i < pAdc->rowCount(); ++i) {
        if (QTableWidgetItem *pLabel = pAdc->item(i, 1))
            pLabel->setText(settings.value(QStringLiteral("FBAdcLabel%1").arg(i)).toString());
        if (QTableWidgetItem *pMax = pAdc->item(i, 2))
            pMax->setText(settings.value(QStringLiteral("FBAdcMaxValue%1").arg(i)).toString());
        if (auto *pTx = qobject_cast<QCheckBox *>(pAdc->cellWidget(i, 3)))
            pTx->setChecked(readBool(settings, QStringLiteral("FBAdcTx%1").arg(i), false));
    }
    pAdc->resizeColumnsToContents();

    // At least two hexadecimal digits, filled with a zero: 5 becomes "05" and 63 becomes "3f". A
    // larger value is shown in full and not cut.
    auto hex2 = [](qint64 iValue) { return QStringLiteral("%1").arg(iValue, 2, 16, QLatin1Char('0')); };
    ui.lineEditI2cAddress->setText(hex2(readZemaNumber(settings, ZemaNumber::I2cAddress)));
    ui.lineEditI2cMask->setText(hex2(readZemaNumber(settings, ZemaNumber::I2cMask)));
    ui.lineEditI2cBitrate->setText(QString::number(readZemaNumber(settings, ZemaNumber::I2cBitRate)));
    ui.lineEditI2cPollIntervall->setText(QString::number(readZemaNumber(settings, ZemaNumber::I2cPollInterval)));
    ui.checkBoxI2cBinaryMode->setChecked(readBool(settings, QStringLiteral("FBI2cDataModeBinary"), false));
    ui.checkBoxI2cRleMode->setChecked(readBool(settings, QStringLiteral("FBI2cDataModeRle"), false));
    ui.checkBoxI2cIgnoreAck->setChecked(readBool(settings, QStringLiteral("FBI2cDataModeIgnoreAck"), false));
    // Text that is missing or unknown selects Spy.
    const QString strI2cMode = settings.value(QStringLiteral("FBI2cMode")).toString();
    if (strI2cMode == QLatin1String("Master"))
        ui.radioButtonMaster->setChecked(true);
    else if (strI2cMode == QLatin1String("Slave"))
        ui.radioButtonSlave->setChecked(true);
    else
        ui.radioButtonSpy->setChecked(true);
    ui.checkBoxI2cInternalPullup->setChecked(readBool(settings, QStringLiteral("FBI2cInternalPullup"), false));
    ui.lineEditCanDb->setText(settings.value(QStringLiteral("FBCanDbcFile")).toString());

    const int iCanBaudRate = int(readZemaNumber(settings, ZemaNumber::CanBaudRate));
    {
        // Reading the settings sends nothing to the board.
        const QSignalBlocker blocker(ui.comboBoxCanBaudRate);
        // A rate that is not in the list gives -1 from indexOf, raised to 0, so the combo shows
        // its first entry, 100.
        ui.comboBoxCanBaudRate->setCurrentIndex(std::max(0, int(kCanBaudRates.indexOf(iCanBaudRate))));
    }
    const int iModes = int(readZemaNumber(settings, ZemaNumber::CanTxRxModes));
    ui.checkBoxCanModeTx->setChecked((iModes >> 8) != 0);
    ui.checkBoxCanModeRx->setChecked((iModes & 0xFF) != 0);
    settings.endGroup();
}

// Reads the type from the file and not from the combo, so that the two can be compared to find an
// edit that was not stored. A missing key or a text the combo does not offer gives the first
// entry.
QString ConfigureComDeviceZemaCan::storedDeviceType() const
{
    const QString strItemName = ItemIdentity::read(m_strSettingsFile, m_strSettingsKey).strItemName;
    Settings settings(m_strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(strItemName);
    const QString strDeviceType = settings.value(QStringLiteral("DeviceType"), QStringLiteral("unknown")).toString();
    return ui.comboBoxDeviceType->findText(strDeviceType) < 0 ? ui.comboBoxDeviceType->itemText(0) : strDeviceType;
}

void ConfigureComDeviceZemaCan::discardEdits()
{
    // Only a changed type needs the reset; with the stored type still chosen, the pages are left
    // to readSettings.
    if (ui.comboBoxDeviceType->currentText() != storedDeviceType()) {
        // The pages the chosen type greyed are enabled, as in a new console;
        // a stored type that greys pages does so again as it is read.
        for (int iPage = 0; iPage < ui.toolBox->count(); ++iPage)
            ui.toolBox->setItemEnabled(iPage, true);
        // Lets the next change by kind number open the first page, as it does after construction.
        m_bFirstDeviceTypeChange = true;
    }
    readSettings();
}

void ConfigureComDeviceZemaCan::slotOk()
{
    // Checked before the base class goes on, so a refused field leaves the dialog open with the
    // text still in it.
    if (!storedFieldsAccepted(QStringLiteral("Ok")))
        return;
    ItemConfigureDialog::slotOk();
}

// Returns true without any box when all fields were read well. Otherwise the user sees what was
// refused, with strNothing added to say what did not happen, and the caller has to stop.
bool ConfigureComDeviceZemaCan::acceptInput(const ConsoleInput &input, const QString &strRequest,
                                            const QString &strNothing)
{
    if (input.isAccepted())
        return true;
    qCDebug(lcZema).noquote() << "ConfigureComDeviceZemaCan:" << strRequest << "refused:" << input.refusals();
    warn(strRequest, input.message(strNothing));
    return false;
}

void ConfigureComDeviceZemaCan::warn(const QString &strTitle, const QString &strText)
{
    // Declared before the box opens and destroyed after it closes, which is what puts the focus
    // back.
    const FocusKept focus(this);
    MsgBox::warning(this, strTitle, strText);
}

// Returns false after warning the user, so callers can simply stop. It matters before storing,
// because writeSettings itself turns an unreadable number into 0 without a message.
bool ConfigureComDeviceZemaCan::storedFieldsAccepted(const QString &strRequest)
{
    // Raised from another page (Ok, ADC, PWM): each refusal names its page.
    ConsoleInput input(QStringLiteral("I2C"));
    i2cFields(input);
    return acceptInput(input, strRequest, QStringLiteral("Nothing was stored or sent."));
}

void ConfigureComDeviceZemaCan::slotCancel()
{
    ItemConfigureDialog::slotCancel();
}

// --------------------------------------------------------------- firmware

void ConfigureComDeviceZemaCan::slotToggleApp()
{
    if (ConfigItemZemaCan *pItem = zemaItem())
        pItem->slotToggleApp();
}

void ConfigureComDeviceZemaCan::slotReconnect()
{
    if (ConfigItemZemaCan *pItem = zemaItem())
        pItem->slotReconnect(kSerialNumberZeros);
}

// Shows what the item already holds and sends no request itself, so an empty version means that no
// report has arrived so far.
void ConfigureComDeviceZemaCan::slotGetVersionClicked()
{
    ConfigItemZemaCan *pItem = zemaItem();
    if (!pItem)
        return;
    // Both fields are emptied first, so that no older value is visible behind the message box.
    ui.lineEditFound->clear();
    ui.lineEditInstalledVersion->clear();
    const QString strVersion = pItem->getFirmwareVersion();
    const FocusKept focus(this);
    if (!strVersion.isEmpty())
        ui.lineEditInstalledVersion->setText(strVersion);
    else
        MsgBox::information(this, QStringLiteral("Get Version"),
                            QStringLiteral("Received an empty string.\nPlease check the hardware connection\n"
                                           "and the connection button."));
    // Filled in even when the version is empty, though only after the box has been closed.
    ui.lineEditFound->setText(pItem->getInstalledSerialNumber());
}

// Switches between the two states of the page: either Flash or Stop can be pressed, and Ok and
// Cancel are locked while flashing runs. Calling it again with the same value changes nothing.
void ConfigureComDeviceZemaCan::setFlashing(bool bFlashing)
{
    // The focus on the button that goes grey moves to its counterpart, not
    // along the tab order.
    QPushButton *pGoing = bFlashing ? ui.pushButtonFlash : ui.pushButtonStopFlashing;
    QPushButton *pComing = bFlashing ? ui.pushButtonStopFlashing : ui.pushButtonFlash;
    // The order from here on matters. The focus is checked while the old button still has it, the
    // new button is enabled before it gets the focus because a disabled widget cannot take it, and
    // the old one is greyed last, since Qt would otherwise move the focus along the tab order.
    const bool bMoveFocus = focusWidget() == pGoing;
    pComing->setEnabled(true);
    if (bMoveFocus)
        pComing->setFocus(Qt::OtherFocusReason);
    ui.pushButtonOk->setEnabled(!bFlashing);
    ui.pushButtonCancel->setEnabled(!bFlashing);
    pGoing->setEnabled(false);
}

// Returns true when the item refuses, after the reason has been shown, so callers stop on true.
// This is the opposite sense of acceptInput.
bool ConfigureComDeviceZemaCan::flashRefused(ConfigItemZemaCan *pItem, const QString &strRequest,
                                             const QString &strNothing)
{
    const QString strRefusal = pItem->flashRefusal();
    if (strRefusal.isEmpty())
        return false;
    qCDebug(lcZema).noquote() << "ConfigureComDeviceZemaCan:" << strRequest << "refused:" << strRefusal;
    warn(strRequest, strRefusal + u'\n' + strNothing);
    return true;
}

void ConfigureComDeviceZemaCan::slotFlashClearFile()
{
    ui.lineEditFlashFile->clear();
}

void ConfigureComDeviceZemaCan::slotFlashOpenFile()
{
    ConfigItemZemaCan *pItem = zemaItem();
    // Asked before any field is cleared, so a refusal leaves the page as it was.
    if (!pItem || flashRefused(pItem, QStringLiteral("Open File"), QStringLiteral("Nothing was loaded.")))
        return;
    const FocusKept focus(this);
    ui.progressBarFlashing->setValue(0);
    ui.lineEditFileVersion->clear();
    ui.lineEditFlashFile->clear();
    // The chooser starts from the file chosen last, in whichever console that was.
    const QString strFile = FileChooser::getOpenFileName(this, QStringLiteral("Open Firmware File"),
                                                         g_strLastFirmwareFile, QStringLiteral("Hex files (*.hex)"));
    if (!strFile.isEmpty() && strFile != g_strLastFirmwareFile)
        g_strLastFirmwareFile = strFile;
    // On cancel the earlier file is put back into the field and loaded again, since the fields
    // were cleared above.
    ui.lineEditFlashFile->setText(g_strLastFirmwareFile);
    // Cancelled before any file was chosen: nothing to load, no warning.
    if (!g_strLastFirmwareFile.isEmpty())
        pItem->slotLoadFile(ui.lineEditFlashFile->text());
}

void ConfigureComDeviceZemaCan::slotFlashShowFileVersion(QString strVersion)
{
    ui.lineEditFileVersion->setText(strVersion);
}

void ConfigureComDeviceZemaCan::slotFlashStart()
{
    ConfigItemZemaCan *pItem = zemaItem();
    if (!pItem || flashRefused(pItem, QStringLiteral("Flash File"), QStringLiteral("Nothing was loaded or flashed.")))
        return;
    const FocusKept focus(this);
    ui.progressBarFlashing->setValue(0);
    // The file is loaded anew right before flashing, so the path in the field and the file's
    // present content count, not what was read when it was chosen.
    pItem->slotLoadFile(ui.lineEditFlashFile->text());
    pItem->slotFlashFile(ui.lineEditReplace->text());
    // A file that was not loaded, or a serial number refused, was named in
    // the item's warning: the buttons stay as they are.
    setFlashing(pItem->flash().isFlashing());
}

void ConfigureComDeviceZemaCan::slotFlashStop()
{
    ConfigItemZemaCan *pItem = zemaItem();
    if (!pItem)
        return;
    // The item is stopped first; the buttons are released only afterwards.
    pItem->slotStopFlashing();
    setFlashing(false);
}

void ConfigureComDeviceZemaCan::slotFlashProgress(int percent)
{
    // Values outside 0 to 100 are ignored and the bar keeps its last position, which
    // showFlashFailure later quotes.
    if (percent >= 0 && percent <= 100)
        ui.progressBarFlashing->setValue(percent);
}

void ConfigureComDeviceZemaCan::slotFlashFinished()
{
    ui.progressBarFlashing->setValue(100);
    setFlashing(false);
}

void ConfigureComDeviceZemaCan::showFlashFailure(QString strReason)
{
    qCDebug(lcZema).noquote() << "ConfigureComDeviceZemaCan::showFlashFailure:" << strReason;
    // The buttons are released before the box opens, because the warning returns only when the
    // user closes it.
    setFlashing(false);
    // The bar is not reset on failure, so its value tells how far flashing got, for example
    // "Flashing failed at 42 %:".
    warn(QStringLiteral("Flash File"),
         QStringLiteral("Flashing failed at %1 %:\n%2").arg(ui.progressBarFlashing->value()).arg(strReason));
}

// --------------------------------------------------------- function blocks

void ConfigureComDeviceZemaCan::slotShowFBlocks()
{
    ConfigItemZemaCan *pItem = zemaItem();
    if (!pItem)
        return;
    const QList<FBlock *> lFBlocks = pItem->controlGetFBlockList();
    QTableWidget *pTable = ui.tableWidgetFunctionBlocks;
    // Undone here and made again at the end, so that just one connection exists. Without this each
    // refresh would add another one, and a single click would switch the block several times.
    disconnect(pTable, &QTableWidget::itemClicked, this, &ConfigureComDeviceZemaCan::slotFBlockClicked);
    pTable->clearContents();
    pTable->setRowCount(int(lFBlocks.size()));
    // First all function block pages are greyed, then the loop below enables those with an active
    // block. Pages without an entry in pageFBlockIds stay untouched.
    for (int iPage = 0; iPage < ui.toolBox->count(); ++iPage) {
        for (const auto &page : pageFBlockIds()) {
            if (ui.toolBox->itemText(iPage) == page.first)
                ui.toolBox->setItemEnabled(iPage, false);
        }
    }
    for (int iRow = 0; iRow < lFBlocks.size(); ++iRow) {
        const FBlock *pFBlock = lFBlocks.at(iRow);
        pTable->setItem(iRow, 0, new QTableWidgetItem(pFBlock->m_strName));
        pTable->setItem(iRow, 1, new QTableWidgetItem(QString::number(pFBlock->m_uFBlockId)));
        pTable->setItem(iRow, 2, new QTableWidgetItem(QString::number(pFBlock->m_uInstId)));
        auto *pActive = new QTableWidgetItem();
        // The row is kept in the item because slotFBlockClicked uses it as the index into the
        // item's block list.
        pActive->setData(Qt::UserRole, iRow);
        pActive->setCheckState(pFBlock->m_bActive ? Qt::Checked : Qt::Unchecked);
        // The box can be clicked only when the item says that the block may be started; otherwise
        // it is shown grey but still with its state.
        Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
        if (pItem->controlIsFBlockStartable(pFBlock->m_uKey))
            flags |= Qt::ItemIsEnabled;
        pActive->setFlags(flags);
        pTable->setItem(iRow, 3, pActive);
        pTable->setItem(iRow, 4, new QTableWidgetItem(namesOf(pItem, pFBlock->m_lBlockedFBlocks)));
        QList<ushort> lBlockers;
        // The blockers are gathered as keys so that namesOf can list them in the same way as the
        // blocked ones in the column before.
        for (const FBlock *pBlocker : pItem->controlGetFBlockBlocker(pFBlock->m_uKey))
            lBlockers.append(pBlocker->m_uKey);
        pTable->setItem(iRow, 5, new QTableWidgetItem(namesOf(pItem, lBlockers)));

        if (!pFBlock->m_bActive)
            continue;
        for (int iPage = 0; iPage < ui.toolBox->count(); ++iPage) {
            for (const auto &page : pageFBlockIds()) {
                // The page depends on the block number alone and not on the instance. If RS232
                // instance 1 is off and instance 2 is on, the RS232 page is enabled.
                if (page.second == pFBlock->m_uFBlockId && ui.toolBox->itemText(iPage) == page.first)
                    ui.toolBox->setItemEnabled(iPage, true);
            }
        }
    }
    pTable->resizeColumnsToContents();
    connect(pTable, &QTableWidget::itemClicked, this, &ConfigureComDeviceZemaCan::slotFBlockClicked);
}

void ConfigureComDeviceZemaCan::slotFBlockClicked(QTableWidgetItem *item)
{
    ConfigItemZemaCan *pItem = zemaItem();
    // Clicks on other columns are ignored, as is a cell without a stored row number.
    if (!pItem || !item || item->column() != 3 || !item->data(Qt::UserRole).isValid())
        return;
    const uchar uEnable = item->checkState() == Qt::Checked ? 1 : 0;
    const QList<FBlock *> lFBlocks = pItem->controlGetFBlockList();
    const int iRow = item->data(Qt::UserRole).toInt();
    // The list is fetched again at the click and may be shorter than when the table was drawn, so
    // the row is checked before it is used.
    if (iRow < 0 || iRow >= lFBlocks.size())
        return;
    pItem->FBControl_ControlFBlock_Set(lFBlocks.at(iRow)->m_uFBlockId, lFBlocks.at(iRow)->m_uInstId, uEnable);
    // Asks for all states after the change, because switching one block can affect others that it
    // blocks.
    pItem->FBControl_ControlFBlock_Get_All();
}

// ------------------------------------------------------------------ RS232

void ConfigureComDeviceZemaCan::slotRs232ShowConfiguration(uchar InstID, uint BaudRate, uchar Databits, uchar Parity,
                                                           uchar Stopbits, ushort DelayTime)
{
    // Instances other than 1 and 2 have no panel and are ignored, as is a channel whose panel was
    // not built for this device type.
    ConfigureComDeviceRs232 *pPanel = InstID == 1 ? m_pComDeviceRs232_1 : InstID == 2 ? m_pComDeviceRs232_2 : nullptr;
    if (pPanel)
        pPanel->showConfiguration(BaudRate, Databits, Parity, Stopbits, DelayTime);
}

void ConfigureComDeviceZemaCan::setRs232Config(uchar uInstId, ConfigureComDeviceRs232 *pPanel)
{
    ConfigItemZemaCan *pItem = zemaItem();
    if (!pItem || !pPanel)
        return;
    // The channel's bit rate as the board's configuration telegram carries it.
    const QLineEdit *pBaudRate = pPanel->form().lineEditBaudrate;
    ConsoleInput input;
    // An empty field is let through unchecked; any other text must be a decimal number that fits
    // 32 unsigned bits.
    if (!pBaudRate->text().isEmpty())
        input.number(pBaudRate->text(), QStringLiteral("Baudrate"), 10, 0xFFFFFFFF);
    if (!acceptInput(input, QStringLiteral("RS232 %1 Set").arg(uInstId), QStringLiteral("Nothing was stored or sent.")))
        return;
    // The values reach the item through the settings file: the panel stores them, the item reads
    // them, and only then is the request made. FBRs232_Init_Set gets nothing but the channel
    // number here, so with another order it would work from the old values.
    pPanel->writeSettings();
    // Raised only around the item's reading, to keep this console from reading its own fields back
    // in; see readSettings.
    m_bItemRereads = true;
    pItem->readSettings();
    m_bItemRereads = false;
    pItem->FBRs232_Init_Set(uInstId);
}

void ConfigureComDeviceZemaCan::slotRs232_1SetConfigClicked()
{
    setRs232Config(1, m_pComDeviceRs232_1);
}

void ConfigureComDeviceZemaCan::slotRs232_2SetConfigClicked()
{
    setRs232Config(2, m_pComDeviceRs232_2);
}

// Serves both channels. The slot name is used for the log line only, and the field's own length
// limit is the limit for the text.
void ConfigureComDeviceZemaCan::sendRs232Message(uchar uInstId, const QLineEdit *pMessage, const char *pszSlot)
{
    ConfigItemZemaCan *pItem = zemaItem();
    if (!pItem)
        return;
    qCDebug(lcZema).noquote() << QStringLiteral("ConfigureComDeviceZemaCan::%1 at").arg(QLatin1String(pszSlot))
                              << QDateTime::currentDateTime().toString(kTimeFormat);
    // The channel sends the text a byte per character.
    ConsoleInput input;
    const QString strText = input.latin1Text(pMessage->text(), QStringLiteral("Send"), pMessage->maxLength());
    if (!acceptInput(input, QStringLiteral("RS232 %1 Send").arg(uInstId), QStringLiteral("Nothing was sent.")))
        return;
    pItem->FBRs232_Message_Start(uInstId, strText);
}

void ConfigureComDeviceZemaCan::slotRs232_1SendMessageClicked()
{
    sendRs232Message(1, ui.lineEditRs232_1Message, "slotRs232_1SendMessageClicked");
}

void ConfigureComDeviceZemaCan::slotRs232_2SendMessageClicked()
{
    sendRs232Message(2, ui.lineEditRs232_2Message, "slotRs232_2SendMessageClicked");
}

void ConfigureComDeviceZemaCan::slotRs232_1ClearClicked()
{
    ui.plainTextEditRs232_1MessageReceived->clear();
}

void ConfigureComDeviceZemaCan::slotRs232_2ClearClicked()
{
    ui.plainTextEditRs232_2MessageReceived->clear();
}

void ConfigureComDeviceZemaCan::slotRs232_1MessageReceived(Message mMsg)
{
    ui.plainTextEditRs232_1MessageReceived->appendPlainText(mMsg.m_strPayload);
}

void ConfigureComDeviceZemaCan::slotRs232_2MessageReceived(Message mMsg)
{
    ui.plainTextEditRs232_2MessageReceived->appendPlainText(mMsg.m_strPayload);
}

// -------------------------------------------------------------------- CAN

void ConfigureComDeviceZemaCan::slotCanOpenCanDbClicked()
{
    // Emptied before the chooser opens, so cancelling leaves the field without a file. The path is
    // only entered here and is stored by writeSettings.
    ui.lineEditCanDb->clear();
    const QString strFile = FileChooser::getOpenFileName(this, QStringLiteral("Open CANdb File"),
                                                         m_dirProject.absolutePath(),
                                                         QStringLiteral("CANdb files (*.dbc)"));
    // Stored relative to the project directory, so a project can be moved as a whole. In a project
    // at /p/demo, the file /p/demo/db/a.dbc becomes db/a.dbc.
    if (!strFile.isEmpty())
        ui.lineEditCanDb->setText(m_dirProject.relativeFilePath(strFile));
}

void ConfigureComDeviceZemaCan::slotCanComboBoxCanBaudRateCurrentIndexChanged(int currentIndex)
{
    Q_UNUSED(currentIndex)
    qCDebug(lcZema) << "ConfigureComDeviceZemaCan::slotCanComboBoxCanBaudRateCurrentIndexChanged";
    ConfigItemZemaCan *pItem = zemaItem();
    if (!pItem)
        return;
    // The rate is taken from the entry's text and not from its index. The largest entry, 1000,
    // fits the 16 bits of the telegram value.
    pItem->FBCan_Init_Set(ushort(fieldNumber(ui.comboBoxCanBaudRate->currentText(), 10)));
    // Reads the setting back after writing it, so that the item holds what the board reports.
    pItem->FBCan_Init_Get();
}

void ConfigureComDeviceZemaCan::slotCanCheckBoxCanModesClicked()
{
    qCDebug(lcZema) << "ConfigureComDeviceZemaCan::slotCanCheckBoxCanModesClicked";
    ConfigItemZemaCan *pItem = zemaItem();
    if (!pItem)
        return;
    // The request carries both modes, so a click on either box sends the state of both. The order
    // is transmit, then receive.
    pItem->FBCan_Modes_Set(ui.checkBoxCanModeTx->isChecked(), ui.checkBoxCanModeRx->isChecked());
    pItem->FBCan_Modes_Get();
}

void ConfigureComDeviceZemaCan::slotShowCanConfiguration()
{
    qCDebug(lcZema) << "ConfigureComDeviceZemaCan::slotShowCanConfiguration";
    ConfigItemZemaCan *pItem = zemaItem();
    if (!pItem)
        return;
    {
        // Showing what the board reported asks nothing of it.
        const QSignalBlocker blocker(ui.comboBoxCanBaudRate);
        // A reported rate that is not in the list shows as the first entry, since indexOf gives -1
        // and this is raised to 0.
        ui.comboBoxCanBaudRate->setCurrentIndex(std::max(0, int(kCanBaudRates.indexOf(pItem->canGetBaudrate()))));
    }
    // Needs no blocker: setChecked does not raise clicked, the signal the mode boxes are connected
    // to.
    ui.checkBoxCanModeTx->setChecked(pItem->canGetTxMode());
    ui.checkBoxCanModeRx->setChecked(pItem->canGetRxMode());
}

void ConfigureComDeviceZemaCan::slotCanSendMessageSendClicked()
{
    qCDebug(lcZema) << "ConfigureComDeviceZemaCan::slotCanSendMessageSendClicked";
    ConfigItemZemaCan *pItem = zemaItem();
    if (!pItem)
        return;
    const bool bExtended = ui.checkBoxCanSendMessageExtendend->isChecked();
    // An identifier of 11 bits, or of 29 with "Extended ID"; at most 8 data bytes.
    ConsoleInput input;
    // The identifier is read as hexadecimal. The check box decides both the upper limit and the
    // name used in the refusal, so 800 is refused as a plain ID (limit 7FF) but accepted as an
    // extended one.
    const quint64 uId = input.number(ui.lineEditCanSendMessageID->text(),
                                     bExtended ? QStringLiteral("Extended ID") : QStringLiteral("ID"), 16,
                                     bExtended ? 0x1FFFFFFF : 0x7FF);
    const QString strPayload =
        input.hexBytes(ui.lineEditCanSendMessagePayload->text(), QStringLiteral("Payload"), kCanDataBytes);
    if (!acceptInput(input, QStringLiteral("Send CAN Message"), QStringLiteral("Nothing was sent.")))
        return;
    // The payload is hexadecimal text with two digits per byte, so the length is half the number
    // of characters: "0102FF" has 6 and gives 3. The casts lose nothing, because both values were
    // limited above.
    pItem->FBCan_Message_Start(bExtended, uint(uId), uchar(strPayload.size() / 2), strPayload);
}
