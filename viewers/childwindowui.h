#pragma once

#include "configview/callbacktarget.h"
#include "script/childwindowscript.h"

// The "ui" object of a user-form script: finds the form's controls by name.
class Widget : public QWidget
{
    Q_OBJECT

public:
    explicit Widget(QWidget *pParent);

    // The first widget below the form, depth first, whose object name is
    // strChild; null when none is.
    Q_INVOKABLE virtual QWidget *findChild(QString strChild);
};

// The window of a user-form item: shows a form drawn with the form designer
// and, while the project is connected, drives it with a script that sees the
// form as "ui". What the script sends leaves through the item; what reaches
// the item is handed to the script. GUI thread only.
class ChildWindowUi : public ChildWindowScript, public CallbackTarget
{
    Q_OBJECT

public:
    static ChildWindowUi *create(Project *pProject, ConfigItem *pConfigItem, QString strSettingsKey);
    ChildWindowUi(Project *pProject, ConfigItem *pConfigItem, QString strSettingsKey);
    ~ChildWindowUi() override;

    void readSettings() override;
    using ChildWindow::writeSettings;
    virtual void writeSettings();
    void connectSignalToDevice() override;
    void disconnectSignalToDevice() override;
    void connectSignalFromDevice() override;
    void disconnectSignalFromDevice() override;

    // Loads the form (an empty form, traced, when the file cannot be read) and, with
    // bStartScript, loads the script and calls its "connect".
    void createUi(bool bStartDebugger, bool bStartScript);

    bool isCallbackOpen() const override { return m_bConnected; }
    QWidget *form() const { return m_pUi; }
    QString uiFilePath() const { return m_strUiFile; }

Q_SIGNALS:
    void command(const Message &mMsg);
    void message(const Message &mMsg);
    void response(const Message &mMsg);

public Q_SLOTS:
    void startDevice() override;
    void showToolBar(bool bShow) override;
    void callCallback(QString strCaller, QString strCallback, QJSValueList args, QStringList argNames,
                      bool bTrace) override;

protected:
    void createToolBar() override;

private:
    QWidget *m_pUi = nullptr;
    QString m_strUiFile;
    // The settings name a form (absent or empty names none).
    bool m_bFormNamed = false;
};
