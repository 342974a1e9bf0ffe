#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>

class StopLook;

// The text of an INI file as the settings library reads it: where each section
// header and each key line lies, under which settings key, and what it skips
// (comments, blank lines, lines without "="). It reads a file the way the
// library does, so a key found here is the key the library sees; it changes
// nothing. Works on the bytes: UTF-8, or Latin-1 for text that is not UTF-8.
//
// A name longer than kLongestName bytes (a corrupted file) is not decoded:
// its line is a LongSection or a LongKey, which the store does not give the
// settings library; so are the keys of a LongSection.
class IniText
{
public:
    // The longest name of a section or a key, as written, that is read.
    static constexpr qsizetype kLongestName = 64 * 1024;

    struct Entry
    {
        // LongSection: a section header whose name is too long; LongKey: a
        // key line whose own name is, or that stands in such a section
        // (strKey, baValue and the value's bounds are left empty).
        enum Kind { Section, Key, LongSection, LongKey };
        Kind eKind = Key;
        // The logical line: from its first character after leading blanks to
        // its end (a value may go on over several lines, in quotes or after a
        // backslash; a ';' outside quotes ends it).
        qsizetype iStart = 0;
        qsizetype iEnd = 0;
        // Whole lines: from the start of the line iStart is on to after the
        // line break of the line iEnd is on.
        qsizetype iLineStart = 0;
        qsizetype iLineEnd = 0;
        int iLine = 0; // line number of iStart, from 1
        QString strGroup; // the group ("" for the top level, "[General]")
        // What the section puts before its keys: "" at the top level,
        // otherwise its name and "/" (also for "[]").
        QString strPrefix;
        // A key: the whole settings key as the library lists it, "group/key";
        // not normalized, so a key the library cannot look up ("g//k", "g/")
        // keeps its own name.
        QString strKey;
        QByteArray baValue; // a key: its value as written, blanks trimmed
        // A key: its value as the library reads it, from right after the "="
        // to the end of the logical line (blanks included).
        qsizetype iValueStart = 0;
        qsizetype iValueEnd = 0;
        // The name as written: of a section between its brackets, of a key
        // before its "=", blanks trimmed.
        qsizetype iNameStart = 0;
        qsizetype iNameEnd = 0;
    };

    // bLatin1: the bytes are Latin-1 (otherwise UTF-8). With pGroups, only
    // the keys of the top level and of the sections whose first part is in
    // the set are listed (the rest is only read past), and every section.
    // With fnStopped, the reading gives way when it turns true (StopLook):
    // error() then says so and the entries are not all there.
    IniText(QByteArrayView text, bool bLatin1, const QSet<QString> *pGroups = nullptr,
            const std::function<bool()> &fnStopped = {});

    const QList<Entry> &entries() const { return m_lEntries; }
    // "" for a text the library reads, otherwise where and why it cannot
    // (a section name without "]", a quote that is never closed).
    QString error() const { return m_strError; }
    bool hasGroup(const QString &strGroup) const;
    // The line break of the text: that of its first line, "\n" without one.
    QByteArray lineBreak() const { return m_baLineBreak; }
    // What the text needs at its end so that text added after it starts a
    // line of its own: "" when it ends with a line break that ends its last
    // line; a line break; or, for a last line still open (a quote, a
    // backslash before the end or before its last line break), what closes it.
    QByteArray closing() const { return m_baClosing; }

    // A key of the file as the settings library lists it ("%41" and "%U0041"
    // decoded, "\" as "/"; empty parts stay).
    static QString settingsKey(QByteArrayView rawKey, bool bLatin1);
    // The form the library looks a key up by: no empty parts.
    static QString normalizedKey(const QString &strKey);
    // The text of a value as the settings library takes it before it reads
    // the forms "@...": quotes, escapes and line continuations resolved, an
    // unquoted ',' between items (*pbList true then, each item apart), blanks
    // around items dropped. rawUtf8: the value as written, in UTF-8.
    static QStringList valueItems(QByteArrayView rawUtf8, bool *pbList);

private:
    QList<Entry> m_lEntries;
    QString m_strError;
    QByteArray m_baLineBreak = "\n";
    QByteArray m_baClosing;
};
