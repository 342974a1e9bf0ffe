#pragma once

#include <QString>
#include <QStringList>

// What one request of the board's service console reads from its fields: each
// text as a number of its field's range or as whole hexadecimal bytes. A text
// that is neither is refused by the field's name with what the field takes,
// and the caller sends nothing. Plain value, GUI thread.
//
//     ConsoleInput input;
//     const quint64 uAddress = input.number(strText, QStringLiteral("Dst Add"), 16, 0xFF);
//     if (!input.isAccepted())
//         return; // input.refusals() say why
class ConsoleInput
{
public:
    ConsoleInput() = default;
    // Fields of another page than the one the request was made on: each
    // refusal names the page ("Address on the I2C page: ...").
    explicit ConsoleInput(const QString &strPage)
        : m_strPage(strPage)
    {
    }

    // The text as a number of base 10 or 16 (a leading "0x" allowed); an
    // empty text is 0. Not a number, or above uMax: refused, and 0.
    quint64 number(const QString &strText, const QString &strField, int iBase, quint64 uMax);
    // The text as hexadecimal digits, two per byte, at most iMaxBytes bytes;
    // an empty text is no bytes. Anything else: refused, and empty.
    QString hexBytes(const QString &strText, const QString &strField, int iMaxBytes);
    // The text as one byte per character (Latin-1), at most iMaxBytes bytes;
    // a character of more than one byte, or a longer text: refused.
    QString latin1Text(const QString &strText, const QString &strField, int iMaxBytes);

    bool isAccepted() const { return m_lRefusals.isEmpty(); }
    // One line per refused field: its name (and page), what it held and what it takes.
    QStringList refusals() const { return m_lRefusals; }
    // The refusals as one text for a warning, after the line strLead.
    QString message(const QString &strLead) const;

private:
    void refuse(const QString &strField, const QString &strText, const QString &strTakes);

    QString m_strPage;
    QStringList m_lRefusals;
};
