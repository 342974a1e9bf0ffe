#pragma once

#include "common/deadline.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <QWidget>

#include <functional>

// Acts on the next modal dialog of type T that opens, such as the file, colour and
// font dialogs that static functions run: a timer, which the dialog's own event
// loop keeps running, looks for it and hands it to the function once. Without such
// a dialog within iTimeoutMs the timer just stops. Call it before the code that
// opens the dialog. GUI thread only.
template <class T>
void onNextModalDialog(std::function<void(T *)> fn, int iTimeoutMs = testDeadlineMs())
{
    auto *pTimer = new QTimer(qApp);
    const QDeadlineTimer deadline(iTimeoutMs);
    QObject::connect(pTimer, &QTimer::timeout, pTimer, [pTimer, deadline, fn]() {
        T *pDialog = qobject_cast<T *>(QApplication::activeModalWidget());
        const bool bFound = pDialog && pDialog->isVisible();
        if (bFound || deadline.hasExpired()) {
            pTimer->stop();
            pTimer->deleteLater();
        }
        if (bFound)
            fn(pDialog);
    });
    pTimer->start(10);
}
