#pragma once

#include "configview/childwindow.h"

#include <QRegularExpression>

class PlainTextEdit;

// The window of a terminal item: received text is shown at once, with runs of
// line breaks collapsed and the terminal control sequences, bells and
// backspaces that devices send removed or applied; typed text leaves through
// the owning item, key by key from the output area or a line at a time from the
// separate input field. No run state, no buffer, no timer. GUI thread only.
class ChildWindowTerminalObject : public ChildWindow
{
    Q_OBJECT

public:
    static ChildWindowTerminalObject *create(Project *pProject, ConfigItem *pConfigItem, QString strKey);
    ChildWindowTerminalObject(Project *pProject, ConfigItem *pConfigItem, QString strKey);
    ~ChildWindowTerminalObject() override;

    void readSettings() override;
    using ChildWindow::writeSettings;
    // Only the base keys of the window group; the dialog writes the terminal keys.
    void writeSettings();
    void connectSignalToDevice() override;
    void disconnectSignalToDevice() override;
    void connectSignalFromDevice() override;
    void disconnectSignalFromDevice() override;
    void startDevice() override;
    void stopDevice() override;
    void startSimulation() override;
    void stopSimulation() override;

    PlainTextEdit *outputArea() const { return m_pPlainTextEdit; }
    PlainTextEdit *inputField() const { return m_pPlainTextEditInput; }

    // Received text as it is inserted: line breaks collapsed, control
    // sequences and bells removed, backspaces applied. A lone backspace sets
    // pbEraseLast: the last character shown is to be erased.
    static QString terminalText(QString strText, bool *pbEraseLast);

Q_SIGNALS:
    void command(const Message &mMsg);
    void message(const Message &mMsg);
    void response(const Message &mMsg);

public:
    QToolBar *getToolBar() override;

public Q_SLOTS:
    void processCommand(const Message &mMsg) override;
    void processMessage(const Message &mMsg) override;
    void processResponse(const Message &mMsg) override;
    void showToolBar(bool bShow) override;
    void sendCommand(const Message &mMsg);
    void sendMessage(const Message &mMsg);
    void sendResponse(const Message &mMsg);
    void keyPressed(QString strKey);
    void slotDelete();
    void slotPause();
    void slotPlay();
    void slotStop();

protected:
    void createToolBar() override;

private:
    PlainTextEdit *m_pPlainTextEdit = nullptr;
    PlainTextEdit *m_pPlainTextEditInput = nullptr;
    int m_iMaxBlockCount = 0;
    QRegularExpression m_rxLineDelimiterReceive;
    QString m_strLineDelimiterSend;
    bool m_bEchoMode = false;
    bool m_bInputField = false;
};
