#pragma once

#include <QDate>
#include <QString>
#include <QTime>

// "yyyy.MM.dd hh:mm:ss." of a date and a time (the milliseconds are left to the
// caller), the same text as QDate::toString and QTime::toString give, written
// digit by digit: those go through the locale and the calendar, which costs
// more than the rest of a time stamp.
QString secondText(QDate date, QTime time);
