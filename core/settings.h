#pragma once

#include <QList>
#include <QPointF>
#include <QRect>
#include <QRegularExpression>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

struct SettingsShadow;

// A settings object on one INI file, made for one read or one write and never kept.
//
// On a project file held by a SettingsStore it reads and writes the store's
// state in memory; the file changes only when the store saves. Write such a
// file only through setValue and remove of this class (not through a
// QSettings reference): the store learns so which keys changed.
//
// On other files changes are written back by sync() and when it is
// destroyed, atomically (writeFileAtomically: owner, mode and links kept),
// and only when a value really differs from the file: a file nothing changed
// in keeps its bytes, comments included. The settings library never writes
// such a file by its name (it would follow any link on the way): it opens an
// entry of the program's private folder, shared by the Settings open on the
// same file, a link to the file while they only read, a copy of the file as a
// write reaches it (WriteGuard) from the first change on, and that copy is
// what is written to the file. So change such a file only through setValue,
// remove and sync of this class (not through a QSettings reference); its
// fileName() names the entry (fileFor() gives the file). Without a private
// folder the library works on the file itself, judged by WriteGuard before
// each change. A file without write permission is never written, not
// even by root, and neither is one WriteGuard refuses (a link or file
// another user may have planted, named in a warning); the refused change is
// traced and remembered for takeRefusedWrite(). A change another program
// makes to the file between the first change here and the write is lost, as
// the file is written whole.
class Settings : public QSettings
{
public:
    Settings(const QString &strFileName, QSettings::Format eFormat, QObject *pParent = nullptr);
    ~Settings() override;

    void setValue(QAnyStringView key, const QVariant &value);
    void remove(QAnyStringView key);
    // Writes the changes into the file now (see above) and reads what
    // changed in it.
    void sync();

    bool isReadOnly() const { return m_bReadOnly; }

    // Whether the file exists and has no write permission (for anybody, or
    // for this user).
    static bool isReadOnlyFile(const QString &strFileName);
    // Whether a change to the file was refused since the last call; clears it.
    static bool takeRefusedWrite(const QString &strFileName);
    // The file a settings object's fileName() stands for: a store's file for
    // its memory path, the file of a private entry; other paths as they are.
    static QString fileFor(const QString &strPath);
    // The application's own settings file (the user scope of QSettings),
    // for a write through this class.
    static QString applicationFile();

protected:
    // The library's own writes after a change come through sync().
    bool event(QEvent *pEvent) override;

private:
    // The path the settings library opens and whether it is a store's memory.
    struct Target
    {
        QString strPath;
        bool bMemory = false;
        SettingsShadow *pShadow = nullptr;
    };
    Settings(const QString &strFileName, const Target &target, QSettings::Format eFormat, QObject *pParent);
    static Target targetOf(const QString &strFileName);

    // Whether a change may be made: "" or why not (the file is read-only,
    // WriteGuard refuses it, or it cannot be read to be written).
    QString mayChange();
    void refuse(QAnyStringView key, const QString &strWhy);
    // The whole settings key of a key of the current group.
    QString fullKey(QAnyStringView key) const;

    QString m_strFileName; // the file, also while a store works on a copy
    QString m_strPath; // what the settings library opened
    bool m_bMemory = false;
    bool m_bReadOnly = false;
    SettingsShadow *m_pShadow = nullptr; // the private entry, shared
    bool m_bRefusalSaid = false;
};

// While a batch lives on a thread, the settings on its file that
// SharedSettings gives there are one object, made once: a loop over the many
// items of a project makes one settings object, not one an item. Thread of
// the batch only.
class SettingsBatch
{
public:
    explicit SettingsBatch(const QString &strFileName);
    ~SettingsBatch();
    SettingsBatch(const SettingsBatch &) = delete;
    SettingsBatch &operator=(const SettingsBatch &) = delete;

private:
    friend class SharedSettings;
    QString m_strFileName;
    std::unique_ptr<Settings> m_pSettings;
    bool m_bInUse = false;
    SettingsBatch *m_pOuter = nullptr;
};

// While one lives on a thread, the settings on its file there write only
// keys the file holds now: a key it does not hold is left out. A look at
// whether the program's state differs from the file's in what the file holds,
// without the values the program would fill in. Thread of the object only.
class SettingsPresentOnly
{
public:
    explicit SettingsPresentOnly(const QString &strFileName);
    ~SettingsPresentOnly();
    SettingsPresentOnly(const SettingsPresentOnly &) = delete;
    SettingsPresentOnly &operator=(const SettingsPresentOnly &) = delete;
    // Whether one lives on the calling thread for strFileName.
    static bool holds(const QString &strFileName);

private:
    QString m_strFileName;
    SettingsPresentOnly *m_pOuter = nullptr;
};

// Settings on a file for one read or write: the batch's on that file, at its
// top group, when one lives on the calling thread and nobody uses it now;
// otherwise a settings object of its own. Leave it at its top group.
class SharedSettings
{
public:
    explicit SharedSettings(const QString &strFileName);
    ~SharedSettings();
    SharedSettings(const SharedSettings &) = delete;
    SharedSettings &operator=(const SharedSettings &) = delete;
    Settings &operator*() { return *m_pSettings; }
    Settings *operator->() { return m_pSettings; }

private:
    std::unique_ptr<Settings> m_pOwn;
    Settings *m_pSettings = nullptr;
    SettingsBatch *m_pBatch = nullptr;
};

// Numbers read from a settings file, checked for conversion and range: the one
// way every numeric key of a project is read. A missing key gives the default
// silently, and so does an empty value. A value that is no number (or no
// finite one, or a "@Variant(...)" cut short) or lies outside [min, max] gives
// the default and is reported
// (reportSettingsProblem) as "<group>/<key>: invalid value <text> (allowed
// <min> to <max>), using <default>", and the text stays in the file
// (keepNotUsedAsWritten); with pstrError, where a wrong value must
// fail an open, "<group>/<key>: invalid value <text> (allowed <min> to <max>)"
// is added to *pstrError instead.
qint64 readInteger(const QSettings &settings, const QString &strKey, qint64 iDefault, qint64 iMin, qint64 iMax,
                   QString *pstrError = nullptr);
double readReal(const QSettings &settings, const QString &strKey, double dDefault, double dMin, double dMax,
                QString *pstrError = nullptr);

// A truth value of a settings file: "true" or "false" in any letter case, or
// a number (as the settings library takes it: "0" is false, any other true). A missing key gives the default silently,
// and so does an empty value; any other value ("off", "no", a "@Variant(...)"
// cut short) gives the default and is reported as
// "<group>/<key>: invalid value <text> (allowed true or false), using
// <default>"; the text stays in the file (keepNotUsedAsWritten).
bool readBool(const QSettings &settings, const QString &strKey, bool bDefault);
// Whether a value read from a settings file is a truth value as readBool
// takes it (an empty text is none); the value in *pbValue.
bool isTruthValue(const QVariant &value, bool *pbValue);
// A point or rectangle of a settings file: as the library writes them
// ("@Point(1 2)", "@Rect(0 0 80 60)" of integers, or "@Variant(...)" holding a
// point or rectangle of reals). A missing key gives the default silently; any
// other value (a text, a form with other numbers, a "@Variant(...)" that holds
// none or is cut short, a rectangle whose right or bottom edge no int holds)
// gives the default and is reported like a truth value. With iLimit > 0 a
// rectangle whose edges do not all lie within -iLimit - 1 to iLimit gives
// the default too ("allowed a rectangle within -32768 to 32767").
QPointF readPoint(const QSettings &settings, const QString &strKey, const QPointF &ptDefault);
QRect readRect(const QSettings &settings, const QString &strKey, const QRect &rectDefault, int iLimit = 0);

// A value of a key the program does not use as written (the settings object
// in the key's group): reported (reportSettingsProblem) as "<group>/<key>:
// <strWhat> <the text as written> (<strAllowed>), using <usedInstead>", without
// an empty text and without the parenthesis when strAllowed is empty. On a project file open in a store,
// the text then stays:
// while the key still holds it, the program writing usedInstead (or a value
// that means the same) back into the key leaves it as it is, so a value the
// program takes in place of another is no change. A key may be kept for
// several values used in its place.
void keepNotUsedAsWritten(const QSettings &settings, const QString &strKey, const QString &strWhat,
                          const QVariant &usedInstead, const QString &strAllowed = QString());
// A key whose value gives the program nothing it can use, and which it fills
// in (an empty item name: the item takes a new one): what the program writes
// into it counts as filled in, as into a key the file does not hold (no
// change by itself, written with the next save). Report it separately.
void fillInOver(const QSettings &settings, const QString &strKey);
// The value of a key as the file gives it, for a report: its text as written
// when it is one of the library's own forms ("@...") and a project is open on
// the file, otherwise the value as the library reads it, as text.
QString writtenText(const QSettings &settings, const QString &strKey);

// A text of a settings file, the one way a text the program writes back is
// read: a text (a list of texts as readString gives it), a number or a truth
// value as text. A missing key gives the default silently; a value that is no
// text (a point, a "@Variant(...)" or "@ByteArray(...)" the library reads
// nothing of) gives the default and is reported like a truth value.
QString readText(const QSettings &settings, const QString &strKey, const QString &strDefault);

// A text value of a settings file. The INI reader takes a value with a comma
// outside quotes (MetaDataReceive=a=1,b=2 written by hand) as a list of texts;
// it is read back as one text, its items joined by commas (the reader drops
// blanks around them). The default when the key is missing.
QString readString(const QSettings &settings, const QString &strKey, const QString &strDefault = QString());

// A value of a settings file the program does not use as written ("<group>/
// <key>: <what is wrong> <value>, <what is used instead>"): traced, and shown
// with the project when a project is open on the file (any path form, also a
// settings object's fileName(), traced as the file it stands for). Each text
// once per open project.
void reportSettingsProblem(const QString &strFile, const QString &strText);

// Numbered names: base + n (n = 1, 2, ...), the first n not in use, gaps filled.
QString getNextUnusedGroup(QString strSettingsFile, QString strGroupBase);
QString getNextUnusedKey(QString strSettingsFile, QString strGroup, QString strKeyBase);
// base + n + suffix for n = iStart, iStart + 1, ... naming no existing file.
QString getNextUnusedFileName(QString strBase, QString strSuffix, int iStart);

// "key=value" for every key of the group (subgroup keys as subgroup/key).
QStringList getGroupEntries(QString strSettingsFile, QString strGroup);

// The prefix is a regular expression anchored at the start of the name.
QStringList getGroupsWithPrefix(QString strSettingsFile, QString strPrefix);
QStringList getKeysWithPrefix(QString strSettingsFile, QString strGroup, QString strPrefix);
void removeKeysWithPrefix(QString strSettingsFile, QString strGroup, QString strPrefix);

// One value per group, in the order given; null where the key is missing.
QList<QVariant> getValuesOfKey(QString strSettingsFile, QStringList lGroups, QString strKey);

QRegularExpression createRegExp(const QString &strPattern);
QRegularExpression createRegExp(const QRegularExpression &regExp);

// The whole match when the expression has no capture group that took part,
// otherwise the captured texts of groups 1..n concatenated; "" without a match.
QString joinCapturedTexts(const QRegularExpression &regExp, const QString &strSubject);

// The text without its trailing run of ASCII digits.
QString stripTrailingDigits(QString strText);
