#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringDecoder>


class QTcpSocket;
class QTimer;

// A small Telnet (RFC 854) client: option negotiation, the login and password
// prompts of the server, and plain text both ways.
//
// Negotiation: the server may echo (ECHO) and suppress go-ahead (SGA); the
// client offers its window size (NAWS, 80 x 24) and terminal type (TTYPE,
// "UNKNOWN") when asked and refuses every other option. Answers are sent only
// when an option changes state, so no negotiation loops.
//
// Login: prompts are judged once the server has paused for PromptSettleTime
// ms, on the text after the last line feed, so a prompt cut into pieces or a
// banner line such as "Last login: ..." is not mistaken. A login prompt
// ("login:", "Username:") or a password prompt ("Password:") emits
// loginRequired() unless login() already gave the answers; the answers are
// sent exactly as given (the caller adds the line end). After an answer, a
// shell prompt ending in $, #, > or % emits loggedIn(); a further login or
// password prompt, or a failure text ("incorrect", "failed", ...) without a
// shell prompt, emits loginFailed(), and nothing is retried. The answers are
// forgotten once used up; the password is never traced.
//
// Lives in the thread that creates it; not thread-safe.
class TelnetClient : public QObject
{
    Q_OBJECT

public:
    explicit TelnetClient(QObject *pParent = nullptr);
    ~TelnetClient() override;

    // True once the TCP connection stands; waits up to 30000 ms, returns at
    // once when already connected.
    bool connectToHost(const QString &strHost, int iPort);
    bool isConnected() const;
    // Why the last connection attempt failed.
    QString errorString() const;
    // Answers for the login the server asks for.
    void login(const QString &strUser, const QString &strPassword);
    // Text in the local 8-bit encoding; the count of those bytes when
    // connected, 0 otherwise.
    qint64 sendData(const QString &strData);
    // Asks the server to log out (LOGOUT option) and ends the connection;
    // loggedOut() follows when it is closed.
    void logout();

    static constexpr int ConnectTimeout = 30000;
    static constexpr quint16 WindowWidth = 80;
    static constexpr quint16 WindowHeight = 24;
    static constexpr int PromptSettleTime = 100;

Q_SIGNALS:
    void message(const QString &msg);
    void loginRequired();
    void loginFailed();
    void loggedIn();
    void loggedOut();
    void connectionError(QAbstractSocket::SocketError error);

private:
    enum LoginState_e {
        LS_NONE,             // no prompt seen yet
        LS_LOGINPROMPT,      // login prompt seen, waiting for login()
        LS_PASSWORDPROMPT,   // password prompt seen, waiting for login()
        LS_USERSENT,
        LS_PASSWORDSENT,
        LS_LOGGEDIN,
        LS_FAILED
    };
    enum ParseState_e { PS_DATA, PS_IAC, PS_OPTION, PS_SB, PS_SBIAC, PS_CR };

    void slotReadyRead();
    void slotDisconnected();
    void slotError(QAbstractSocket::SocketError error);

    void parse(const QByteArray &baData, QByteArray *pText);
    void handleOption(uchar cCommand, uchar cOption);
    void handleSubnegotiation();
    void sendCommand(uchar cCommand, uchar cOption);
    void sendRaw(const QByteArray &baData);
    void sendWindowSize();
    void checkLogin();
    void sendUser();
    void sendPassword();
    void forgetCredentials();

    QTcpSocket *m_pSocket = nullptr;
    // Why the last connect was not even tried (no host, no port), or "".
    QString m_strError;
    QStringDecoder m_decoder;
    ParseState_e m_eParseState = PS_DATA;
    uchar m_cCommand = 0;
    QByteArray m_baSubnegotiation;
    bool m_abLocal[256] = {};    // options we perform
    bool m_abRemote[256] = {};   // options the server performs
    LoginState_e m_eLoginState = LS_NONE;
    bool m_bHaveCredentials = false;
    QString m_strUser;
    QString m_strPassword;
    QString m_strLine;           // text after the last line feed, for the prompts
    QString m_strSinceAnswer;    // text since the last login answer, for failure texts
    QTimer *m_pPromptTimer = nullptr;
    bool m_bLoggingOut = false;
};
