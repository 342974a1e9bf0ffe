/*
 * Writes a date and a time as a stamp of fixed length straight into the string's buffer, and
 * leaves values that do not fit the fixed widths to Qt's formatting.
 */
#include "core/timetext.h"

namespace {

char16_t *putDigits(char16_t *p, int iValue, int iWidth)
{
    for (int i = iWidth - 1; i >= 0; --i) {
        p[i] = char16_t(u'0' + iValue % 10);
        iValue /= 10;
    }
    return p + iWidth;
}

} // namespace

QString secondText(QDate date, QTime time)
{
    const int iYear = date.year();
    // Years of other widths and invalid values keep Qt's own text.
    if (!date.isValid() || !time.isValid() || iYear < 1 || iYear > 9999)
        return date.toString(QStringLiteral("yyyy.MM.dd ")) + time.toString(QStringLiteral("hh:mm:ss."));
    // 14 digits and 6 separators make 20. The buffer starts uninitialized, so each position has to
    // be written below.
    QString strText(20, Qt::Uninitialized);
    auto *p = reinterpret_cast<char16_t *>(strText.data());
    p = putDigits(p, iYear, 4);
    *p++ = u'.';
    p = putDigits(p, date.month(), 2);
    *p++ = u'.';
    p = putDigits(p, date.day(), 2);
    *p++ = u' ';
    p = putDigits(p, time.hour(), 2);
    *p++ = u':';
    p = putDigits(p, time.minute(), 2);
    *p++ = u':';
    p = putDigits(p, time.second(), 2);
    *p = u'.';
    return strText;
}
