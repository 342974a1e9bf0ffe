#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringView>

#include <memory>

// An expression compiled once by the engine under QRegularExpression (PCRE2,
// 16-bit), with the same compile options for the same pattern options, and
// tested the way QRegularExpression::match() tests it (from offset 0, normal
// match, the same limits and JIT stack), so every answer is the one
// QRegularExpression::match().hasMatch() gives; but without a match object,
// a copy of the expression or an allocation per test. A text's UTF-16 is
// checked once (Subject) for any number of expressions: an invalid text (a
// lone surrogate) matches nothing, as QRegularExpression has it.
//
// The compiled code is shared by copies and may be tested from any thread;
// each thread tests with match data of its own.
class RegExpMatcher
{
public:
    // A text prepared for tests: checked once.
    class Subject
    {
    public:
        explicit Subject(QStringView text);
        QStringView text() const { return m_text; }
        bool isValidUtf16() const { return m_bValid; }

    private:
        QStringView m_text;
        bool m_bValid;
    };

    // Never matches.
    RegExpMatcher() = default;
    explicit RegExpMatcher(const QString &strPattern,
                           QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption);
    // The expression's pattern and options, compiled anew.
    explicit RegExpMatcher(const QRegularExpression &re);

    // The pattern compiled (as QRegularExpression::isValid()).
    bool isValid() const { return bool(m_pCode); }
    // Whether the expression matches anywhere in the text; false for an
    // invalid expression.
    bool matches(const Subject &subject) const;
    bool matches(QStringView text) const { return matches(Subject(text)); }

    // What QString::replace(QRegularExpression, strAfter) makes of the text:
    // every match, found as QRegularExpression's global match finds them
    // (after an empty match the next is tried at the same place, not empty,
    // then one character on), replaced by strAfter, in which a backslash and
    // one or two digits naming a group stand for the group's text. False, and
    // the text untouched, when nothing matched.
    bool replaceAll(QString &strText, const QString &strAfter) const;

    // Whether a text is valid UTF-16: every surrogate in a pair.
    static bool isValidUtf16(QStringView text);

private:
    struct Code;
    std::shared_ptr<const Code> m_pCode;
};
