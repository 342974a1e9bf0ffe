#include "core/settings.h"
#include "core/corelog.h"

#include "core/initext.h"
#include "core/settingsstore.h"
#include "core/writeguard.h"

#include <QDebug>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a key no settings file holds reads as: a value of a type of its own.
struct AbsentValue
{
};

const QVariant &absentValue()
{
    static const QVariant s_absent = QVariant::fromValue(AbsentValue{});
    return s_absent;
}

// A file as it stands: where, how long, when last written.
struct FileStamp
{
    bool bValid = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified = {};

    bool operator==(const FileStamp &other) const
    {
        return bValid && other.bValid && device == other.device && inode == other.inode && size == other.size
            && modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
    }
    bool operator!=(const FileStamp &other) const { return !(*this == other); }
};

FileStamp stampOf(const QString &strFile)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(strFile).constData(), &st) != 0)
        return FileStamp();
    return FileStamp{true, st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

} // namespace

// The entry of the private folder the settings library opens for a file no
// store holds, shared by the Settings open on it. Kept a while after the last
// of them went (idle), so that the next one finds the library's reading of
// the file as the library's own objects on one file do.
struct SettingsShadow
{
    QString strFile; // absolute
    QString strEntry;
    int iUsers = 0;
    bool bCopy = false; // a copy of the file, no longer a link to it
    QByteArray baWritten; // the file's text as copied or last written
    FileStamp stamp; // the file when it last held baWritten; invalid when unknown
    QString strUnwritable; // why the file is not written, once found
};

namespace {

// Idle entries kept, the oldest going first.
constexpr qsizetype kMaxIdleShadows = 32;

QMutex g_refusedMutex;
QSet<QString> g_setRefusedFiles;

// The shadows by file and by entry, and the idle ones, oldest first.
QMutex g_shadowMutex;
std::map<QString, std::unique_ptr<SettingsShadow>> g_mapShadows;
QHash<QString, SettingsShadow *> g_hashShadowEntries;
QList<SettingsShadow *> g_lIdleShadows;

void dropShadow(SettingsShadow *pShadow)
{
    ::unlink(QFile::encodeName(pShadow->strEntry).constData());
    g_hashShadowEntries.remove(pShadow->strEntry);
    g_lIdleShadows.removeOne(pShadow);
    const QString strFile = pShadow->strFile;
    g_mapShadows.erase(strFile);
}

QString absolutePath(const QString &strFileName)
{
    return QFileInfo(strFileName).absoluteFilePath();
}

QString errnoText(const QString &strPath, int iErrno)
{
    return QStringLiteral("%1: %2").arg(strPath, QString::fromLocal8Bit(std::strerror(iErrno)));
}

// The text of the file a write of strFile reaches (none when there is no
// file yet, also when a folder on its way is still to be made), or why it is
// not written: WriteGuard refuses it, it is no regular file, or it cannot be
// read.
QString readAsWritten(const QString &strFile, QByteArray *pbaText)
{
    pbaText->clear();
    QString strError;
    bool bRefused = false;
    const WriteGuard::Place place = WriteGuard::resolve(strFile, &strError, &bRefused);
    if (!place.isValid())
        return !bRefused && errno == ENOENT ? QString() : strError;
    const QString strRefusal = place.refusalOfFile();
    if (!strRefusal.isEmpty())
        return strRefusal;
    // Not blocked by a named pipe: it is no file to hold settings.
    const int iFd = ::openat(place.folder(), place.name().constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (iFd < 0)
        return errno == ENOENT ? QString() : place.errorText(errno);
    struct stat st = {};
    if (::fstat(iFd, &st) != 0) {
        const int iError = errno;
        ::close(iFd);
        return place.errorText(iError);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(iFd);
        return strFile + QStringLiteral(": no regular file");
    }
    QFile file;
    if (!file.open(iFd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(iFd);
        return QStringLiteral("%1: %2").arg(strFile, file.errorString());
    }
    *pbaText = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return QStringLiteral("%1: %2").arg(strFile, file.errorString());
    return QString();
}

// Puts baText in place of the private entry (a link or an older copy), whole.
QString replaceEntry(const QString &strEntry, const QByteArray &baText)
{
    const QString strNew = strEntry + QStringLiteral(".new");
    const QByteArray baNew = QFile::encodeName(strNew);
    ::unlink(baNew.constData());
    const int iFd = ::open(baNew.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (iFd < 0)
        return errnoText(strNew, errno);
    const char *p = baText.constData();
    qsizetype iLeft = baText.size();
    int iError = 0;
    while (iLeft > 0 && !iError) {
        const ssize_t iWritten = ::write(iFd, p, size_t(iLeft));
        if (iWritten > 0) {
            p += iWritten;
            iLeft -= iWritten;
        } else if (iWritten == 0 || errno != EINTR) {
            iError = iWritten == 0 ? ENOSPC : errno;
        }
    }
    if (::close(iFd) != 0 && !iError)
        iError = errno;
    if (!iError && ::rename(baNew.constData(), QFile::encodeName(strEntry).constData()) != 0)
        iError = errno;
    if (!iError)
        return QString();
    ::unlink(baNew.constData());
    return errnoText(strEntry, iError);
}

} // namespace

Settings::Settings(const QString &strFileName, QSettings::Format eFormat, QObject *pParent)
    : Settings(strFileName, targetOf(strFileName), eFormat, pParent)
{
}

Settings::Settings(const QString &strFileName, const Target &target, QSettings::Format eFormat, QObject *pParent)
    : QSettings(target.strPath, eFormat, pParent)
    , m_strFileName(strFileName)
    , m_strPath(target.strPath)
    , m_bMemory(target.bMemory)
    , m_bReadOnly(!target.bMemory && isReadOnlyFile(strFileName))
    , m_pShadow(target.pShadow)
{
}

Settings::~Settings()
{
    if (!m_pShadow)
        return;
    if (m_pShadow->bCopy)
        sync();
    const QMutexLocker locker(&g_shadowMutex);
    if (--m_pShadow->iUsers == 0) {
        g_lIdleShadows.append(m_pShadow);
        while (g_lIdleShadows.size() > kMaxIdleShadows)
            dropShadow(g_lIdleShadows.first());
    }
    m_pShadow = nullptr;
}

Settings::Target Settings::targetOf(const QString &strFileName)
{
    const QString strAbsolute = absolutePath(strFileName);
    const QString strMemory = SettingsStore::memoryPathFor(strAbsolute);
    if (!strMemory.isEmpty())
        return {strMemory, true};
    if (strFileName.isEmpty())
        return {strFileName, false};
    const QMutexLocker locker(&g_shadowMutex);
    if (const auto it = g_mapShadows.find(strAbsolute); it != g_mapShadows.end()) {
        SettingsShadow *pShadow = it->second.get();
        // An idle copy serves only while the file is as it was written; a link always does.
        if (pShadow->iUsers == 0 && pShadow->bCopy && stampOf(strAbsolute) != pShadow->stamp) {
            dropShadow(pShadow);
        } else {
            if (pShadow->iUsers == 0) {
                g_lIdleShadows.removeOne(pShadow);
                pShadow->strUnwritable.clear();
            }
            ++pShadow->iUsers;
            return {pShadow->strEntry, false, pShadow};
        }
    }
    const QString strEntry = privateFilePath(QStringLiteral("settings"), QStringLiteral(".ini"));
    if (strEntry.isEmpty()
        || ::symlink(QFile::encodeName(strAbsolute).constData(), QFile::encodeName(strEntry).constData()) != 0)
        return {strFileName, false};
    auto pShadow = std::make_unique<SettingsShadow>();
    pShadow->strFile = strAbsolute;
    pShadow->strEntry = strEntry;
    pShadow->iUsers = 1;
    SettingsShadow *pMade = pShadow.get();
    g_mapShadows[strAbsolute] = std::move(pShadow);
    g_hashShadowEntries.insert(strEntry, pMade);
    return {strEntry, false, pMade};
}

QString Settings::mayChange()
{
    if (m_bMemory)
        return QString();
    if (m_bReadOnly)
        return m_strFileName + QStringLiteral(" is read-only");
    // Without an entry the library writes the file by its name: judged first.
    if (!m_pShadow)
        return WriteGuard::refusal(m_strFileName);
    const QMutexLocker locker(&g_shadowMutex);
    SettingsShadow *pShadow = m_pShadow;
    if (pShadow->bCopy || !pShadow->strUnwritable.isEmpty())
        return pShadow->strUnwritable;
    // From now on the library works on a copy of the file as a write reaches it.
    QByteArray baText;
    QString strWhy = readAsWritten(pShadow->strFile, &baText);
    if (strWhy.isEmpty())
        strWhy = replaceEntry(pShadow->strEntry, baText);
    if (!strWhy.isEmpty()) {
        pShadow->strUnwritable = strWhy;
        return strWhy;
    }
    pShadow->bCopy = true;
    pShadow->baWritten = baText;
    pShadow->stamp = stampOf(pShadow->strFile);
    return QString();
}

void Settings::sync()
{
    if (!m_pShadow) {
        QSettings::sync();
        return;
    }
    const QMutexLocker locker(&g_shadowMutex);
    QSettings::sync();
    SettingsShadow *pShadow = m_pShadow;
    if (!pShadow->bCopy)
        return;
    QFile copy(pShadow->strEntry);
    if (!copy.open(QIODevice::ReadOnly))
        return;
    const QByteArray baText = copy.readAll();
    if (copy.error() != QFileDevice::NoError || baText == pShadow->baWritten)
        return;
    QString strError;
    if (!WriteGuard::makePath(QFileInfo(pShadow->strFile).path(), &strError)
        || !writeFileAtomically(pShadow->strFile, baText, &strError)) {
        // Tried again with the next change; the copy no longer stands for the file.
        qCWarning(lcCore).noquote() << QStringLiteral("Settings: %1, not written").arg(strError);
        pShadow->stamp = FileStamp();
        const QMutexLocker refusedLocker(&g_refusedMutex);
        g_setRefusedFiles.insert(absolutePath(m_strFileName));
        return;
    }
    pShadow->baWritten = baText;
    pShadow->stamp = stampOf(pShadow->strFile);
}

bool Settings::event(QEvent *pEvent)
{
    if (pEvent->type() == QEvent::UpdateRequest && m_pShadow) {
        sync();
        return true;
    }
    return QSettings::event(pEvent);
}

namespace {

thread_local SettingsBatch *t_pBatch = nullptr;
thread_local SettingsPresentOnly *t_pPresentOnly = nullptr;

} // namespace

SettingsPresentOnly::SettingsPresentOnly(const QString &strFileName)
    : m_strFileName(strFileName)
    , m_pOuter(t_pPresentOnly)
{
    t_pPresentOnly = this;
}

SettingsPresentOnly::~SettingsPresentOnly()
{
    t_pPresentOnly = m_pOuter;
}

bool SettingsPresentOnly::holds(const QString &strFileName)
{
    for (const SettingsPresentOnly *p = t_pPresentOnly; p; p = p->m_pOuter) {
        if (p->m_strFileName == strFileName)
            return true;
    }
    return false;
}

SettingsBatch::SettingsBatch(const QString &strFileName)
    : m_strFileName(strFileName)
    , m_pOuter(t_pBatch)
{
    t_pBatch = this;
}

SettingsBatch::~SettingsBatch()
{
    t_pBatch = m_pOuter;
}

SharedSettings::SharedSettings(const QString &strFileName)
{
    for (SettingsBatch *pBatch = t_pBatch; pBatch; pBatch = pBatch->m_pOuter) {
        if (pBatch->m_strFileName != strFileName || pBatch->m_bInUse)
            continue;
        if (!pBatch->m_pSettings)
            pBatch->m_pSettings = std::make_unique<Settings>(strFileName, QSettings::IniFormat);
        pBatch->m_bInUse = true;
        m_pBatch = pBatch;
        m_pSettings = pBatch->m_pSettings.get();
        return;
    }
    m_pOwn = std::make_unique<Settings>(strFileName, QSettings::IniFormat);
    m_pSettings = m_pOwn.get();
}

SharedSettings::~SharedSettings()
{
    if (!m_pBatch)
        return;
    // Back at its top group for the next user.
    while (!m_pSettings->group().isEmpty())
        m_pSettings->endGroup();
    m_pBatch->m_bInUse = false;
}

QString Settings::fileFor(const QString &strPath)
{
    {
        const QMutexLocker locker(&g_shadowMutex);
        if (const SettingsShadow *pShadow = g_hashShadowEntries.value(strPath))
            return pShadow->strFile;
    }
    return SettingsStore::fileFor(strPath);
}

QString Settings::applicationFile()
{
    return QSettings().fileName();
}

QString Settings::fullKey(QAnyStringView key) const
{
    const QString strGroup = group();
    return IniText::normalizedKey(strGroup.isEmpty() ? key.toString() : strGroup + QLatin1Char('/') + key.toString());
}

void Settings::setValue(QAnyStringView key, const QVariant &value)
{
    // One look-up: a key that is not there gives the value no key holds.
    const QVariant stored = QSettings::value(key, absentValue());
    const bool bPresent = stored.metaType() != absentValue().metaType();
    if (bPresent && sameSettingValue(stored, value))
        return;
    if (!bPresent && t_pPresentOnly && SettingsPresentOnly::holds(m_strFileName))
        return;
    if (m_bMemory) {
        // The value the program took in place of a text it could not use leaves that text.
        if (bPresent && SettingsStore::keepsAsWritten(m_strPath, fullKey(key), stored, value))
            return;
        SettingsStore::touch(m_strPath, {{fullKey(key), SettingsStore::Value{bPresent, stored}}});
        QSettings::setValue(key, value);
        return;
    }
    if (const QString strWhy = mayChange(); !strWhy.isEmpty()) {
        refuse(key, strWhy);
        return;
    }
    QSettings::setValue(key, value);
}

void Settings::remove(QAnyStringView key)
{
    // The key itself and every key below it, with their values.
    QList<QPair<QString, SettingsStore::Value>> lPresent;
    if (contains(key))
        lPresent.append({fullKey(key), SettingsStore::Value{true, QSettings::value(key)}});
    const QString strKey = key.toString();
    if (!strKey.isEmpty())
        beginGroup(strKey);
    // Each under the name the library lists it by ("g//k" stays).
    const QString strGroup = group();
    const QStringList lKeys = allKeys();
    for (const QString &strSubKey : lKeys)
        lPresent.append({strGroup.isEmpty() ? strSubKey : strGroup + QLatin1Char('/') + strSubKey,
                         SettingsStore::Value{true, QSettings::value(strSubKey)}});
    if (!strKey.isEmpty())
        endGroup();
    if (lPresent.isEmpty())
        return;
    if (m_bMemory) {
        SettingsStore::touch(m_strPath, lPresent);
        QSettings::remove(key);
        return;
    }
    if (const QString strWhy = mayChange(); !strWhy.isEmpty()) {
        refuse(key, strWhy);
        return;
    }
    QSettings::remove(key);
}

void Settings::refuse(QAnyStringView key, const QString &strWhy)
{
    const QString strText = QStringLiteral("Settings: %1, not written: %2")
                                .arg(strWhy, group().isEmpty() ? key.toString() : group() + QLatin1Char('/') + key.toString());
    // What keeps the file from being written is said once; read-only is the user's choice.
    if (!m_bReadOnly && !m_bRefusalSaid)
        qCWarning(lcCore).noquote() << strText;
    else
        qCDebug(lcCore).noquote() << strText;
    m_bRefusalSaid = true;
    const QMutexLocker locker(&g_refusedMutex);
    g_setRefusedFiles.insert(absolutePath(m_strFileName));
}

bool Settings::isReadOnlyFile(const QString &strFileName)
{
    const QFileInfo info(strFileName);
    if (!info.exists())
        return false;
    const QFile::Permissions anyWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    return !(info.permissions() & anyWrite) || !info.isWritable();
}

bool Settings::takeRefusedWrite(const QString &strFileName)
{
    const QMutexLocker locker(&g_refusedMutex);
    return g_setRefusedFiles.remove(absolutePath(strFileName));
}

namespace {

// The value's text as written in the file (a list is shown joined).
QString valueText(const QVariant &value)
{
    if (value.metaType().id() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

bool isListValue(const QVariant &value)
{
    return value.typeId() == QMetaType::QStringList || value.typeId() == QMetaType::QVariantList;
}

// The whole settings key of a key of the settings object's group.
QString wholeKey(const QSettings &settings, const QString &strKey)
{
    const QString strGroup = settings.group();
    return IniText::normalizedKey(strGroup.isEmpty() ? strKey : strGroup + QLatin1Char('/') + strKey);
}

// A value not used as written: reported, and kept while the program writes back what it used instead.
void reportNotUsed(const QSettings &settings, const QString &strKey, const QString &strText,
                   const QVariant &usedInstead)
{
    // A value the library was not let read was named as the file opened.
    if (!SettingsStore::isNotRead(settings.fileName(), wholeKey(settings, strKey)))
        reportSettingsProblem(settings.fileName(), strText);
    SettingsStore::keepAsWritten(settings.fileName(), wholeKey(settings, strKey), settings.value(strKey), usedInstead);
}

// How a value reads in a report.
QString shownValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QPoint:
    case QMetaType::QPointF: {
        const QPointF pt = value.toPointF();
        return QStringLiteral("(%1, %2)").arg(pt.x()).arg(pt.y());
    }
    case QMetaType::QRect: {
        // By its corners: a width Qt's own would overflow is shown as written.
        const QRect rect = value.toRect();
        return QStringLiteral("(%1, %2, %3, %4)")
            .arg(rect.x())
            .arg(rect.y())
            .arg(qint64(rect.right()) - rect.left() + 1)
            .arg(qint64(rect.bottom()) - rect.top() + 1);
    }
    case QMetaType::QRectF: {
        const QRectF rect = value.toRectF();
        return QStringLiteral("(%1, %2, %3, %4)").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
    }
    default:
        return valueText(value);
    }
}

// Whether the text of a key holds the integers the library read from it
// ("@Point(1.5 2)" reads as (0, 2)): looked at only where a part reads 0.
bool integersAsWritten(const QSettings &settings, const QString &strKey, const QString &strForm, int iParts)
{
    QString strText;
    if (!SettingsStore::writtenText(settings.fileName(), wholeKey(settings, strKey), &strText)
        || !strText.startsWith(strForm))
        return true;
    const QStringList lParts =
        strText.mid(strForm.size()).chopped(strText.endsWith(QLatin1Char(')')) ? 1 : 0).split(QLatin1Char(' '));
    if (lParts.size() != iParts)
        return true;
    return std::all_of(lParts.cbegin(), lParts.cend(), [](const QString &strPart) {
        bool bOk = false;
        strPart.toInt(&bOk);
        return bOk;
    });
}

// An empty field (a dialog writes one for a value it does not use): unset. A
// "@ByteArray(...)" the library reads nothing of is no empty field.
bool isEmptyField(const QSettings &settings, const QString &strKey, const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::QStringList:
    case QMetaType::QVariantList:
        return valueText(value).trimmed().isEmpty();
    case QMetaType::QByteArray: {
        if (!value.toByteArray().trimmed().isEmpty())
            return false;
        QString strText;
        return !SettingsStore::writtenText(settings.fileName(), wholeKey(settings, strKey), &strText)
            || strText == QLatin1String("@ByteArray()");
    }
    default:
        return false;
    }
}

// An unset key takes the default: the program writing that back is no change either.
void keepUnset(const QSettings &settings, const QString &strKey, const QVariant &usedInstead)
{
    SettingsStore::keepAsWritten(settings.fileName(), wholeKey(settings, strKey), settings.value(strKey), usedInstead);
}

// The value at strKey to read, or none where the default applies: the key is
// missing, or its field is empty (kept so, and said once).
std::optional<QVariant> valueToRead(const QSettings &settings, const QString &strKey, const QVariant &usedInstead)
{
    if (!settings.contains(strKey))
        return std::nullopt;
    QVariant value = settings.value(strKey);
    if (isEmptyField(settings, strKey, value)) {
        keepUnset(settings, strKey, usedInstead);
        return std::nullopt;
    }
    return value;
}

// Whether the library read the value of a key whole: a "@Variant(...)" cut
// short reads as zeros where its end is missing.
bool readWhole(const QSettings &settings, const QString &strKey)
{
    return !SettingsStore::isCutShort(settings.fileName(), wholeKey(settings, strKey));
}

// The text of a number to read: a one-byte number the library keeps shows
// as its character in text, so it is taken by its value.
QString numberText(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return QString::number(value.toLongLong());
    default:
        return valueText(value);
    }
}

template<typename T>
T checkedNumber(const QSettings &settings, const QString &strKey, T tDefault, T tMin, T tMax, QString *pstrError,
                bool (*parse)(const QString &, T *))
{
    const std::optional<QVariant> value = valueToRead(settings, strKey, QVariant::fromValue(tDefault));
    if (!value)
        return tDefault;
    const QString strText = numberText(*value);
    T tValue{};
    if (parse(strText.trimmed(), &tValue) && tValue >= tMin && tValue <= tMax && readWhole(settings, strKey))
        return tValue;
    const QString strName = settings.group().isEmpty() ? strKey : settings.group() + QLatin1Char('/') + strKey;
    // A NUL (written "\0") is shown as written, not as the end of the line.
    QString strShown = strText.isEmpty() ? writtenText(settings, strKey) : strText;
    strShown.replace(QChar(0), QLatin1String("\\0"));
    const QString strWrong = QStringLiteral("%1: invalid value %2 (allowed %3 to %4)")
                                 .arg(strName, strShown, QString::number(tMin), QString::number(tMax));
    if (pstrError) {
        if (!pstrError->isEmpty())
            *pstrError += QLatin1Char('\n');
        *pstrError += strWrong;
    } else {
        reportNotUsed(settings, strKey, strWrong + QStringLiteral(", using ") + QString::number(tDefault),
                      QVariant::fromValue(tDefault));
    }
    return tDefault;
}

bool parseInteger(const QString &strText, qint64 *piValue)
{
    // Qt's integer parsing ends at a NUL ("0\0" reads as 0); the number
    // parsing of the rest of the program takes no such text.
    if (strText.contains(QChar(0)))
        return false;
    bool bOk = false;
    *piValue = strText.toLongLong(&bOk);
    return bOk;
}

bool parseReal(const QString &strText, double *pdValue)
{
    bool bOk = false;
    *pdValue = strText.toDouble(&bOk);
    return bOk && std::isfinite(*pdValue);
}

QString numberedName(const QString &strBase, int n)
{
    return QStringLiteral("%1%2").arg(strBase).arg(n);
}

// First base + n (n from 1) that is not among the names, compared exactly.
QString firstUnusedName(const QStringList &lNames, const QString &strBase)
{
    int n = 1;
    while (lNames.contains(numberedName(strBase, n)))
        ++n;
    return numberedName(strBase, n);
}

// Names selected by "^" + prefix, in list order, each once.
QStringList selectWithPrefix(const QStringList &lNames, const QString &strPrefix)
{
    QStringList lResult;
    // Items read their numbered keys by prefix, and a project has thousands of
    // items and groups: a prefix of letters and digits is compared as text.
    const bool bPlain = QRegularExpression::escape(strPrefix) == strPrefix;
    QRegularExpression re;
    if (!bPlain) {
        re.setPattern(QLatin1Char('^') + strPrefix);
        if (!re.isValid())
            return lResult;
    }
    QSet<QString> setSelected;
    for (const QString &strName : lNames) {
        const bool bMatch = bPlain ? strName.startsWith(strPrefix) : re.match(strName).hasMatch();
        if (bMatch && !setSelected.contains(strName)) {
            setSelected.insert(strName);
            lResult.append(strName);
        }
    }
    return lResult;
}

QStringList directKeys(Settings &settings, const QString &strGroup)
{
    settings.beginGroup(strGroup);
    QStringList lKeys = settings.childKeys();
    settings.endGroup();
    return lKeys;
}

} // namespace

qint64 readInteger(const QSettings &settings, const QString &strKey, qint64 iDefault, qint64 iMin, qint64 iMax,
                   QString *pstrError)
{
    return checkedNumber<qint64>(settings, strKey, iDefault, iMin, iMax, pstrError, parseInteger);
}

double readReal(const QSettings &settings, const QString &strKey, double dDefault, double dMin, double dMax,
                QString *pstrError)
{
    return checkedNumber<double>(settings, strKey, dDefault, dMin, dMax, pstrError, parseReal);
}

bool isTruthValue(const QVariant &value, bool *pbValue)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        *pbValue = value.toBool();
        return true;
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        const QString strText = value.toString().trimmed();
        bool bOk = false;
        if (strText.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            *pbValue = true;
        else if (strText.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            *pbValue = false;
        else if (strText.toDouble(&bOk); bOk)
            *pbValue = strText != QLatin1String("0"); // as the library reads it: "0.0" is true
        else
            return false;
        return true;
    }
    default:
        if (!value.isValid() || isListValue(value) || !value.canConvert<double>())
            return false;
        *pbValue = value.toDouble() != 0;
        return true;
    }
}

bool readBool(const QSettings &settings, const QString &strKey, bool bDefault)
{
    if (!settings.contains(strKey))
        return bDefault;
    const QVariant value = settings.value(strKey);
    bool bValue = bDefault;
    if (isTruthValue(value, &bValue) && readWhole(settings, strKey))
        return bValue;
    if (isEmptyField(settings, strKey, value)) {
        keepUnset(settings, strKey, bDefault);
        return bDefault;
    }
    keepNotUsedAsWritten(settings, strKey, QStringLiteral("invalid value"), bDefault,
                         QStringLiteral("allowed true or false"));
    return bDefault;
}

namespace {

// A point or a rectangle: its floating form where fnFromReal takes it, its
// whole form where fnFromWhole takes it; nothing of a "@Variant(...)" cut short.
// strAllowed is read after them: they may say more of what is allowed.
template <typename T, typename FromReal, typename FromWhole>
T readFigure(const QSettings &settings, const QString &strKey, const T &tDefault, int iRealType, FromReal fnFromReal,
             int iWholeType, FromWhole fnFromWhole, const QString &strAllowed)
{
    const std::optional<QVariant> value = valueToRead(settings, strKey, tDefault);
    if (!value)
        return tDefault;
    if (readWhole(settings, strKey)) {
        if (value->typeId() == iRealType) {
            if (const std::optional<T> tReal = fnFromReal(*value))
                return *tReal;
        } else if (value->typeId() == iWholeType) {
            if (const std::optional<T> tWhole = fnFromWhole(*value))
                return *tWhole;
        }
    }
    keepNotUsedAsWritten(settings, strKey, QStringLiteral("invalid value"), tDefault, strAllowed);
    return tDefault;
}

// Whole numbers QSettings read are used where none is 0 or the text holds
// them as written: a text it cannot read gives zeros.
bool wholeNumbersRead(const QSettings &settings, const QString &strKey, std::initializer_list<int> lNumbers,
                      const QString &strPrefix)
{
    return std::find(lNumbers.begin(), lNumbers.end(), 0) == lNumbers.end()
        || integersAsWritten(settings, strKey, strPrefix, int(lNumbers.size()));
}

} // namespace

QPointF readPoint(const QSettings &settings, const QString &strKey, const QPointF &ptDefault)
{
    return readFigure(
        settings, strKey, ptDefault, QMetaType::QPointF,
        [](const QVariant &value) -> std::optional<QPointF> { return value.toPointF(); }, QMetaType::QPoint,
        [&](const QVariant &value) -> std::optional<QPointF> {
            const QPoint pt = value.toPoint();
            if (wholeNumbersRead(settings, strKey, {pt.x(), pt.y()}, QStringLiteral("@Point(")))
                return QPointF(pt);
            return std::nullopt;
        },
        QStringLiteral("allowed a point"));
}

QRect readRect(const QSettings &settings, const QString &strKey, const QRect &rectDefault, int iLimit)
{
    // Qt keeps a rectangle by its corners: the right and bottom edges are ints too.
    constexpr qint64 kIntMin = std::numeric_limits<int>::min();
    constexpr qint64 kIntMax = std::numeric_limits<int>::max();
    // A rectangle beyond the limits names them.
    QString strAllowed = QStringLiteral("allowed a rectangle");
    const auto within = [iLimit, &strAllowed](const QRect &rect) {
        const auto inRange = [iLimit](int i) { return i >= -iLimit - 1 && i <= iLimit; };
        if (iLimit <= 0
            || (inRange(rect.left()) && inRange(rect.top()) && inRange(rect.right()) && inRange(rect.bottom())))
            return true;
        strAllowed = QStringLiteral("allowed a rectangle within %1 to %2").arg(-qint64(iLimit) - 1).arg(iLimit);
        return false;
    };
    return readFigure(
        settings, strKey, rectDefault, QMetaType::QRectF,
        [&within](const QVariant &value) -> std::optional<QRect> {
            const QRectF rect = value.toRectF();
            // Room for the rounding to whole corners.
            const auto fits = [](double d) { return d >= double(kIntMin + 4) && d <= double(kIntMax - 4); };
            if (fits(rect.x()) && fits(rect.y()) && fits(rect.width()) && fits(rect.height())
                && fits(rect.x() + rect.width()) && fits(rect.y() + rect.height()) && within(rect.toRect()))
                return rect.toRect();
            return std::nullopt;
        },
        QMetaType::QRect,
        [&](const QVariant &value) -> std::optional<QRect> {
            // The library made the corners of x + width - 1 as it found them:
            // one that overflowed gives a width no int holds.
            const QRect rect = value.toRect();
            const qint64 iWidth = qint64(rect.right()) - rect.left() + 1;
            const qint64 iHeight = qint64(rect.bottom()) - rect.top() + 1;
            if (iWidth < kIntMin || iWidth > kIntMax || iHeight < kIntMin || iHeight > kIntMax || !within(rect))
                return std::nullopt;
            if (wholeNumbersRead(settings, strKey, {rect.x(), rect.y(), int(iWidth), int(iHeight)},
                                 QStringLiteral("@Rect(")))
                return rect;
            return std::nullopt;
        },
        strAllowed);
}

void keepNotUsedAsWritten(const QSettings &settings, const QString &strKey, const QString &strWhat,
                          const QVariant &usedInstead, const QString &strAllowed)
{
    const QString strName = settings.group().isEmpty() ? strKey : settings.group() + QLatin1Char('/') + strKey;
    const QString strWritten = writtenText(settings, strKey);
    QString strText = strName + QStringLiteral(": ") + strWhat;
    if (!strWritten.isEmpty())
        strText += QLatin1Char(' ') + strWritten;
    if (!strAllowed.isEmpty())
        strText += QStringLiteral(" (%1)").arg(strAllowed);
    reportNotUsed(settings, strKey, strText + QStringLiteral(", using ") + shownValue(usedInstead), usedInstead);
}

void fillInOver(const QSettings &settings, const QString &strKey)
{
    SettingsStore::fillInOver(settings.fileName(), wholeKey(settings, strKey));
}

QString writtenText(const QSettings &settings, const QString &strKey)
{
    QString strText;
    if (SettingsStore::writtenText(settings.fileName(), wholeKey(settings, strKey), &strText))
        return strText;
    return shownValue(settings.value(strKey));
}

QString readText(const QSettings &settings, const QString &strKey, const QString &strDefault)
{
    if (!settings.contains(strKey))
        return strDefault;
    const QVariant value = settings.value(strKey);
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::QStringList:
        return readString(settings, strKey, strDefault);
    case QMetaType::QByteArray:
        if (!value.toByteArray().isEmpty() || isEmptyField(settings, strKey, value))
            return value.toString();
        break;
    default:
        if (value.isValid() && !isListValue(value) && value.canConvert<QString>())
            return value.toString();
        break;
    }
    keepNotUsedAsWritten(settings, strKey, QStringLiteral("invalid value"), strDefault,
                         QStringLiteral("allowed a text"));
    return strDefault;
}

QString readString(const QSettings &settings, const QString &strKey, const QString &strDefault)
{
    const QVariant value = settings.value(strKey, strDefault);
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

void reportSettingsProblem(const QString &strFile, const QString &strText)
{
    qCDebug(lcCore).noquote() << Settings::fileFor(strFile) + QStringLiteral(": ") + strText;
    SettingsStore::addProblem(strFile, strText);
}

QString getNextUnusedGroup(QString strSettingsFile, QString strGroupBase)
{
    Settings settings(strSettingsFile, QSettings::IniFormat);
    return firstUnusedName(settings.childGroups(), strGroupBase);
}

QString getNextUnusedKey(QString strSettingsFile, QString strGroup, QString strKeyBase)
{
    qCDebug(lcCore).noquote().nospace() << "getNextUnusedKey: strSettingsFile=" << strSettingsFile
                       << ", strGroup=" << strGroup << ", strKeyBase=" << strKeyBase;
    Settings settings(strSettingsFile, QSettings::IniFormat);
    const QStringList lKeys = directKeys(settings, strGroup);
    int n = 1;
    QString strCandidate = numberedName(strKeyBase, n);
    for (int i = 0; i < lKeys.size(); ++i) {
        qCDebug(lcCore).noquote().nospace() << "getNextUnusedKey: compare " << lKeys.at(i) << " and " << strCandidate;
        if (lKeys.at(i) == strCandidate) {
            strCandidate = numberedName(strKeyBase, ++n);
            i = -1;
        }
    }
    qCDebug(lcCore).noquote().nospace() << "getNextUnusedKey: " << strCandidate;
    return strCandidate;
}

QString getNextUnusedFileName(QString strBase, QString strSuffix, int iStart)
{
    int n = iStart;
    QString strCandidate = strBase + QString::number(n) + strSuffix;
    while (QFileInfo::exists(strCandidate))
        strCandidate = strBase + QString::number(++n) + strSuffix;
    return strCandidate;
}

QStringList getGroupEntries(QString strSettingsFile, QString strGroup)
{
    Settings settings(strSettingsFile, QSettings::IniFormat);
    settings.beginGroup(strGroup);
    QStringList lEntries;
    const QStringList lKeys = settings.allKeys();
    for (const QString &strKey : lKeys)
        lEntries.append(QStringLiteral("%1=%2").arg(strKey, settings.value(strKey).toString()));
    settings.endGroup();
    return lEntries;
}

QStringList getGroupsWithPrefix(QString strSettingsFile, QString strPrefix)
{
    Settings settings(strSettingsFile, QSettings::IniFormat);
    return selectWithPrefix(settings.childGroups(), strPrefix);
}

QStringList getKeysWithPrefix(QString strSettingsFile, QString strGroup, QString strPrefix)
{
    Settings settings(strSettingsFile, QSettings::IniFormat);
    return selectWithPrefix(directKeys(settings, strGroup), strPrefix);
}

void removeKeysWithPrefix(QString strSettingsFile, QString strGroup, QString strPrefix)
{
    Settings settings(strSettingsFile, QSettings::IniFormat);
    const QStringList lKeys = selectWithPrefix(directKeys(settings, strGroup), strPrefix);
    settings.beginGroup(strGroup);
    for (const QString &strKey : lKeys)
        settings.remove(strKey);
    settings.endGroup();
}

QList<QVariant> getValuesOfKey(QString strSettingsFile, QStringList lGroups, QString strKey)
{
    Settings settings(strSettingsFile, QSettings::IniFormat);
    QList<QVariant> lValues;
    lValues.reserve(lGroups.size());
    for (const QString &strGroup : lGroups) {
        settings.beginGroup(strGroup);
        lValues.append(settings.value(strKey));
        settings.endGroup();
    }
    return lValues;
}

QRegularExpression createRegExp(const QString &strPattern)
{
    return QRegularExpression(strPattern);
}

QRegularExpression createRegExp(const QRegularExpression &regExp)
{
    return regExp;
}

QString joinCapturedTexts(const QRegularExpression &regExp, const QString &strSubject)
{
    if (!regExp.isValid())
        return QString();
    const QRegularExpressionMatch match = regExp.match(strSubject);
    if (!match.hasMatch())
        return QString();
    const int iLast = match.lastCapturedIndex();
    if (iLast <= 0)
        return match.captured(0);
    QString strJoined;
    for (int i = 1; i <= iLast; ++i)
        strJoined += match.captured(i);
    return strJoined;
}

QString stripTrailingDigits(QString strText)
{
    static const QRegularExpression reTrailingDigits(QStringLiteral("[0-9]*$"));
    return strText.remove(reTrailingDigits);
}
