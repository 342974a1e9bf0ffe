#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>

class IniText;
class QSettings;
class StopLook;

// A project file held in memory while the project is open. Every Settings on
// the file reads and writes this state instead of the file, so nothing the
// program reads, fills in or writes reaches the disk by itself, and a change
// costs no rewrite of the file. The file is written only by save(), once,
// atomically, and only with what differs from it: the keys whose value
// changed are rewritten in their lines, new keys are added to their group,
// removed keys lose their lines; every other byte (comments, order, blank
// lines, line breaks, the writing of values) stays as it was.
//
// Text that is not UTF-8 is read as Latin-1 and written back as Latin-1
// while every character fits, so a save loses none.
//
// The state lives in the settings library's own cache of the file, kept by
// one settings object that can never write it (its path is a directory, or,
// without a temporary directory, a file in memory the library cannot lock).
// A value a reader cannot use keeps its text while the program writes back
// what it used in its place (keepAsWritten). GUI thread, but for the Settings
// of worker threads.
//
// The library parses a copy of the file's section and key lines, kept in the
// program's own folder of the temporary directory ("norvex-store-<pid>-XXXXXX",
// mode 0700, removed at the end; one an ended program of this user left goes
// at the next start, by descriptors, following no link and removing nothing of
// another user), or, without a temporary directory or room in it, in a file in
// memory whose number stays taken after close, so the library's cache of a
// closed project never meets a later one. A value longer than 16 MiB is not
// given to the library (it parses a value in one step), nor is the line of a
// key or section whose name is longer than 64 KiB, nor the keys of such a
// section: named at the open, they stay in the file as they are. A file that
// holds a NUL byte, or more than 8 control characters and more than one in a
// hundred bytes of the lines that are neither a section nor a key, is binary
// data and refused. An open asked to end (Thread::stopRequested) stops within its
// passes over the text (StopLook), writes nothing and leaves nothing behind.
class SettingsStore
{
public:
    ~SettingsStore();
    SettingsStore(const SettingsStore &) = delete;
    SettingsStore &operator=(const SettingsStore &) = delete;

    // Reads a project file: null with the reason in *pstrError when it cannot
    // be read or is no project (no "[Project]" group, binary data, text the
    // settings library cannot read). A file that does not exist gives an empty
    // store for a new project when bMayBeNew, otherwise an error.
    static std::unique_ptr<SettingsStore> open(const QString &strFile, bool bMayBeNew, QString *pstrError);
    // Why the file cannot be opened as a project, or "".
    static QString check(const QString &strFile);
    // The same for baText, the text of strFile already read.
    static QString checkText(const QString &strFile, const QByteArray &baText);

    QString fileName() const { return m_strFile; }
    // The file's text as it was read or last written.
    QByteArray text() const;
    // Grows with every change of the state (a write, a removal, a revert),
    // from any thread: equal numbers mean nothing was changed in between.
    quint64 revision() const { return m_iRevision.load(std::memory_order_acquire); }
    // Whether the file was read as Latin-1.
    bool isLatin1() const { return m_bLatin1; }

    // What was written since open counts as unchanged: values the program
    // filled in or wrote in another form while it opened the project.
    void acceptAsUnchanged();
    // From begin to end (they nest), what the program writes into keys the
    // file does not hold counts as filled in, unless such a key was changed
    // outside: values of keys the file holds still count.
    void beginFillIn();
    void endFillIn();
    // Whether a value differs from the unchanged state. Values are compared
    // by what they mean (1 and true, @Point(1 1) and a point of reals).
    bool isChanged() const;
    // "<key>: <old> -> <new>" for the changed keys, at most iMax.
    QStringList changes(int iMax) const;
    // Back to the unchanged state.
    void revert();

    // Writes the changes into the file (strTarget: into a copy of the project
    // under that name, which becomes the store's file). Nothing is written
    // when nothing differs from the file. Lines written into the file by hand
    // while it was open stay, but for the keys the program changed; when the
    // edited text cannot be read, the file is not written at all. False
    // with the reason in *pstrError when the file is read-only or cannot be
    // written; the file is then as it was.
    bool save(QString *pstrError, const QString &strTarget = QString());

    // Bad values met while reading the file (keys given twice) and reported
    // by the readers since (numbers out of range, invalid expressions), each
    // once, in the order found; emptied by the call.
    QStringList takeProblems();

    // A value of a key, or none.
    struct Value
    {
        bool bExists = false;
        QVariant value;
    };

    // For the Settings layer, from any thread. The path a Settings on the file
    // opens: the store's memory path, or "" when no store is open on it.
    static QString memoryPathFor(const QString &strAbsoluteFile);
    // Before a Settings on the memory path changes keys (whole settings keys):
    // their values until then.
    static void touch(const QString &strMemoryPath, const QList<QPair<QString, Value>> &lBefore);
    // The project file of a memory path; other paths as they are.
    static QString fileFor(const QString &strPath);
    // Adds a problem to the store of the file or memory path; false without one.
    static bool addProblem(const QString &strPath, const QString &strText);
    // The program uses usedInstead in place of the value of a key (a whole
    // settings key), which reads as read: while it still does, writing a value
    // that means the same as usedInstead leaves the key as it is.
    static void keepAsWritten(const QString &strPath, const QString &strKey, const QVariant &read,
                              const QVariant &usedInstead);
    // What the program writes into the key is filled in, as into a key the
    // file does not hold (its value gives the program nothing it can use).
    static void fillInOver(const QString &strPath, const QString &strKey);
    // Whether writing value into a key that reads as stored leaves it as it is.
    static bool keepsAsWritten(const QString &strMemoryPath, const QString &strKey, const QVariant &stored,
                               const QVariant &value);
    // The text of a key written in one of the library's own forms
    // ("@Point(...)", "@Variant(...)", "@ByteArray(...)") as the file gives it,
    // blanks trimmed, while the key holds what was read from the file; false
    // otherwise or without a store on the path.
    static bool writtenText(const QString &strPath, const QString &strKey, QString *pstrText);
    // Whether a key written as "@Variant(...)" holds less than a whole value
    // (the library reads what is missing as zeros), while it holds what was
    // read from the file; false without a store on the path.
    static bool isCutShort(const QString &strPath, const QString &strKey);
    // Whether a key holds a value the settings library was not let read,
    // named when the file was opened: a "@Variant(...)" that would take more
    // than its bytes hold (a count of items or a length beyond them, values
    // nested too deep, an image). The library reads it as nothing; the file
    // keeps its text. While the key holds what was read from the file; false
    // without a store on the path.
    static bool isNotRead(const QString &strPath, const QString &strKey);

private:
    SettingsStore() = default;

    struct Touch
    {
        Value original; // as in the file
        Value unchanged; // as accepted by acceptAsUnchanged
        bool bAccepted = false;
        bool bDirty = false; // written outside filling in since accepted
    };

    // Values the program uses in place of a key's value, and what the key read as then.
    struct Kept
    {
        QVariant read;
        QList<QVariant> lUsedInstead;
    };

    Value current(const QString &strKey) const;
    bool load(const QByteArray &baText, QString *pstrError);
    // The copy the settings library reads: a file in the private directory,
    // or, where there is none, a file in memory.
    QString makeCopy(const QByteArray &baUtf8, const QStringList &lShadowed);
    // The keeper on the copy at m_strMemoryPath, the sentinel group gone.
    void openKeeper(const QStringList &lShadowed);
    // Notes the keys of lShadowed (the keys of "@Variant(" values, in the
    // order of their shadow keys) whose value holds no whole stream, from the
    // copy the keeper read.
    void findCutVariants(const QStringList &lShadowed);
    // Values a ';' cut short: the rest of the line is a comment to the library.
    void reportCutValues(const QByteArray &baText, const IniText &ini, StopLook *pLook);

    // bStoppable: at the program's end, the reason is that it stops.
    static QString projectError(const QString &strFile, const QByteArray &baText, bool bExists, bool *pbLatin1,
                                std::unique_ptr<IniText> *ppIni, bool bStoppable);
    void addProblem(const QString &strText);
    // A save that would overwrite an edit made on disk: false, the reason
    // naming the file in *pstrError.
    bool refuseOverEdit(const QString &strReason, QString *pstrError) const;
    // The whole state as the settings library writes it (comments and the
    // layout of the file lost), with the lines of baBase (its encoding
    // bLatin1) whose names are too long to be read: the way out when the
    // changes cannot be placed into the file's own lines.
    // The reason when it cannot be made, or "". strFile: the file it is for.
    QString wholeText(QByteArray *pbaText, const QString &strFile, const QByteArray &baBase, bool bLatin1) const;
    // False, "could not be written" with the reason in *pstrError.
    static bool notWritten(const QString &strFile, const QString &strReason, QString *pstrError);
    // The text with the keys of lWrite set to their lines (hashOtherLines:
    // their lines in a section other than their first part), those of
    // lRemove gone; *pbLatin1: the text's encoding, in and out.
    QByteArray mergedText(QByteArray baBase, const QStringList &lWrite, const QStringList &lRemove,
                          const QHash<QString, QByteArray> &hashLines, const QHash<QString, QByteArray> &hashOtherLines,
                          const QHash<QString, QByteArray> &hashHeaders, bool *pbLatin1) const;

    QString m_strFile; // absolute
    QString m_strMemoryPath; // path of the settings library's state
    QByteArray m_baText; // the file as read or last written
    bool m_bLatin1 = false;
    bool m_bExists = false; // the file existed when opened or was saved
    std::unique_ptr<QSettings> m_pKeeper;
    std::atomic<quint64> m_iRevision{0};
    mutable QMutex m_mutex; // m_hashTouched and m_lProblems, also for worker threads
    QHash<QString, Touch> m_hashTouched;
    QStringList m_lProblems;
    QSet<QString> m_setProblems;
    int m_iFillIn = 0;
    QHash<QString, Kept> m_hashKept;
    QSet<QString> m_setFillInOver;
    // The values of the file written in the library's own forms ("@..."), as written.
    QHash<QString, QByteArray> m_hashWritten;
    QSet<QString> m_setCutShort; // keys of "@Variant(" values that hold no whole value
    QSet<QString> m_setNotRead; // keys whose value the library was not let read (isNotRead())
    QHash<QString, QByteArray> m_hashNotReadText; // their values as written, in UTF-8
    int m_iMemoryFile = -1; // the copy in memory, or -1
};

// Two values of a settings file that mean the same: equal, or one written in
// another form (text or number, bool, list, point or rectangle of integers or reals).
bool sameSettingValue(const QVariant &a, const QVariant &b);

// Replaces the file's text so that it is at every moment the old or the new
// text, whole: a new file beside it takes its owner, group and mode and is
// renamed over it. Where the owner cannot be given or the file has other
// names (hard links), the text is written over the file's own bytes after a
// copy of the old text beside it, which the next open of a project brings
// back if that write was cut short. A symbolic link stays, its target is
// written. The file and its copies are reached through WriteGuard: a link or
// file another user may have planted, in any component, is refused with a
// text naming the path. False with the reason in *pstrError; the file is
// then as it was. With fnStopped the write looks for a stop by the bytes it
// writes (StopLook) and, asked to end, leaves the file as it was.
bool writeFileAtomically(const QString &strFile, const QByteArray &baContent, QString *pstrError,
                         const std::function<bool()> &fnStopped = {});

// Reads strCopy, a copy of the file strFile kept beside it (its backup), as
// a save's leftover is read at an open: reached as WriteGuard lets a write
// reach it, and only a regular file of strFile's owner or ours, of one link,
// judged on the descriptor it is read through. Anything else there may have
// been planted by another user to be read back over the file: refused,
// naming strCopy. "" with the text in *pbaText, or the refusal or failure
// (*pbExists tells whether anything stands there).
QString readOwnCopy(const QString &strCopy, const QString &strFile, QByteArray *pbaText, bool *pbExists);

// A new path in the program's own folder of the temporary directory (mode
// 0700, removed at the end): strStem, a number never given twice, strSuffix.
// "" when there is no such folder.
QString privateFilePath(const QString &strStem, const QString &strSuffix);
