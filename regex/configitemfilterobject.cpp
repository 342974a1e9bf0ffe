#include "regex/configitemfilterobject.h"

#include "configview/helppage.h"
#include "core/settings.h"
#include "regex/configurefilterobject.h"
#include "regex/objectthreadcall.h"
#include "regex/regexitemsupport.h"
#include "regex/regexkeys.h"

#include <QDebug>
#include <QFileInfo>
#include <QGraphicsSceneMouseEvent>
#include <QToolBar>

namespace {

void traceNoAnswer(const char *pszFunction)
{
    qDebug().noquote() << QStringLiteral("ConfigItemFilterObject::%1: the item did not answer in time")
                              .arg(QLatin1String(pszFunction));
}

} // namespace

ConfigItemFilterObject::ConfigItemFilterObject(ConfigScene *scene, QList<ConfigItem *> *items,
                                               QString strSettingsFile, QString strSettingsKey)
    : ConfigItem(scene, items, strSettingsFile, strSettingsKey)
{
    m_eItemType = IT_FILTEROBJECT;
    readSettings();
    if (m_strTitle.isEmpty())
        setTitle(getNextUnusedGroup(m_strSettingsFile, RegexKeys::FilterNameBase));
    m_pToolBar = m_pItemToolBar = createItemToolBar(this, RegexKeys::FilterType);
}

ConfigItemFilterObject::~ConfigItemFilterObject()
{
    m_pConfigureDialog = nullptr;
    delete m_pConfigureFilterObject;
    delete m_pItemToolBar.data();
    m_pToolBar = nullptr;
}

void ConfigItemFilterObject::append(QString expression)
{
    if (!runInObjectThread(this, [this, expression]() {
            m_filter.appendInternal(expression);
            qDebug().noquote() << "ConfigItemFilterObject::append: m_lInternalExpressions.size "
                                      + QString::number(m_filter.internalCount());
        }))
        traceNoAnswer("append");
}

void ConfigItemFilterObject::clear()
{
    if (!runInObjectThread(this, [this]() { m_filter.clearInternal(); }))
        traceNoAnswer("clear");
}

QString ConfigItemFilterObject::get(int index)
{
    const std::optional<QString> pattern =
        callInObjectThread<QString>(this, [this, index]() { return m_filter.internalAt(index); });
    if (!pattern)
        traceNoAnswer("get");
    return pattern.value_or(QString());
}

void ConfigItemFilterObject::remove(int index)
{
    if (!runInObjectThread(this, [this, index]() { m_filter.removeInternal(index); }))
        traceNoAnswer("remove");
}

int ConfigItemFilterObject::length()
{
    const std::optional<int> count = callInObjectThread<int>(this, [this]() { return m_filter.internalCount(); });
    if (!count)
        traceNoAnswer("length");
    return count.value_or(0);
}

void ConfigItemFilterObject::setFileName(QString strFileName)
{
    m_strSettingsFile = strFileName;
    m_dirProject = QDir(QFileInfo(strFileName).absolutePath());
    qDebug().noquote() << "ConfigItemFilterObject::setFileName: m_strSettingsFile=" + m_strSettingsFile
                              + ", m_strSettingsKey=" + m_strSettingsKey;
    if (m_pConfigureFilterObject)
        m_pConfigureFilterObject->setFileName(strFileName);
}

void ConfigItemFilterObject::readSettings()
{
    ConfigItem::readSettings();
    if (m_pConfigureFilterObject)
        m_pConfigureFilterObject->readSettings();
    setDefaultPixmap();
    m_filter.readSettings(m_strSettingsFile, m_strItemName);
}

void ConfigItemFilterObject::writeSettings()
{
    ConfigItem::writeSettings();
    if (m_pConfigureFilterObject)
        m_pConfigureFilterObject->writeSettings(QString(), QString());
}

void ConfigItemFilterObject::stopDevice()
{
    m_filter.clearInternal();
}

void ConfigItemFilterObject::mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event)
{
    event->accept();
    slotConfigure();
}

void ConfigItemFilterObject::setDefaultPixmap()
{
    m_strDefaultPicture = RegexKeys::FilterPicture;
    // A picture of the item's own stays.
    if (m_strPicture.isEmpty() || m_strPicture == m_strDefaultPicture)
        setPixmap(m_strDefaultPicture);
}

void ConfigItemFilterObject::receiveCommand(Message mMsg)
{
    Q_UNUSED(mMsg)
}

void ConfigItemFilterObject::receiveMessage(Message mMsg)
{
    processMessage(mMsg);
}

void ConfigItemFilterObject::receiveResponse(Message mMsg)
{
    processResponse(mMsg);
}

void ConfigItemFilterObject::processCommand(Message mMsg)
{
    Q_UNUSED(mMsg)
}

void ConfigItemFilterObject::processMessage(Message mMsg)
{
    if (mMsg.m_strTarget == m_strTitle)
        mMsg.m_strTarget.clear();
    if (m_filter.accepts(mMsg.m_strPayload, mMsg.m_strMetadata))
        sendMessage(mMsg);
}

void ConfigItemFilterObject::processResponse(Message mMsg)
{
    sendResponse(mMsg);
}

void ConfigItemFilterObject::slotConfigure()
{
    if (!m_pConfigureFilterObject) {
        m_pConfigureFilterObject = new ConfigureFilterObject(m_strSettingsFile, m_strSettingsKey, this);
        m_pConfigureDialog = m_pConfigureFilterObject;
    }
    if (showConfigureDialog(m_pConfigureFilterObject, m_strTitle))
        readSettings();
}

void ConfigItemFilterObject::slotHelp()
{
    openHelpPage(QStringLiteral("ConfigItemFilterObject::slotHelp:"), RegexKeys::FilterHelpPage);
}
