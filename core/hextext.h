#pragma once

#include <QChar>
#include <QString>
#include <QStringView>

// Hexadecimal digits in text, either letter case.

// The value of one digit; -1 for any other character.
inline int hexDigitValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

// The characters read as one hexadecimal number; 0 when empty or when any is
// not a hex digit.
inline quint64 hexTextValue(QStringView sv)
{
    quint64 v = 0;
    for (QChar c : sv) {
        const int d = hexDigitValue(c);
        if (d < 0)
            return 0;
        v = (v << 4) | quint64(d);
    }
    return v;
}

// Every character is a hex digit (true for an empty text).
inline bool isHexText(QStringView sv)
{
    for (QChar c : sv) {
        if (hexDigitValue(c) < 0)
            return false;
    }
    return true;
}
