#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into a Qt signal on the GUI thread (self-pipe), so
// the program ends through its normal closing path. Once it goes (at the end
// of the program) both signals are ignored: the end is orderly whatever comes
// after. One instance per process; lives in the GUI thread.
class UnixSignalNotifier : public QObject
{
    Q_OBJECT

public:
    explicit UnixSignalNotifier(QObject *parent = nullptr);
    ~UnixSignalNotifier() override;

Q_SIGNALS:
    void signalReceived(int iSignal);

private:
    void slotReadSignal();

    QSocketNotifier *m_pNotifier = nullptr;
};
