#pragma once

#include "core/message.h"

#include <QSignalSpy>
#include <QStringList>

// The i-th Message a signal spy recorded (the signal's first argument).
inline Message spiedMessage(const QSignalSpy &spy, qsizetype i)
{
    return spy.at(i).at(0).value<Message>();
}

// The text payloads of every Message a signal spy recorded, in order.
inline QStringList spiedPayloads(const QSignalSpy &spy)
{
    QStringList l;
    for (qsizetype i = 0; i < spy.size(); ++i)
        l.append(spiedMessage(spy, i).m_strPayload);
    return l;
}
