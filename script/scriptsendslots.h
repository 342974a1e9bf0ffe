#pragma once

#include <QObject>
#include <QString>

// The forms in which a script host sends commands, messages and responses, as
// public slots; the program's own code calls them as member functions (the
// translator sends through them). Script derives from it and gives a script's
// engine, under each of these names, one function of its own that takes the
// arguments as they come and picks the form by their number: an engine sees a
// class's own method of a name in place of its base's, so a script's call need
// not choose among overloads (which costs more than the rest of the call).
//
// Threads: those of Script.
class ScriptSendSlots : public QObject
{
    Q_OBJECT

public:
    enum class Kind { Command, Message, Response };

public Q_SLOTS:
    void sendCommand(QString strCommand);
    void sendCommand(QString strTarget, QString strCommand);
    void sendCommand(QString strTarget, QString strCommand, QString strMetadata);
    // An empty strPayload sends nothing but the trace line "Error: strPayload is empty!".
    void sendMessage(QString strPayload);
    void sendMessage(QString strTarget, QString strPayload);
    void sendMessage(QString strTarget, QString strPayload, QString strMetadata);
    void sendMessage(QString strTargetProject, QString strTarget, QString strPayload, QString strMetadata);
    void sendResponse(QString strPayload);
    void sendResponse(QString strTarget, QString strPayload);
    void sendResponse(QString strTarget, QString strPayload, QString strMetadata);

protected:
    ScriptSendSlots() = default;
    // Sends what a form made of its arguments.
    virtual void send(Kind eKind, const QString &strTarget, const QString &strPayload, const QString &strMetadata,
                      const QString &strTargetProject = QString()) = 0;
};
