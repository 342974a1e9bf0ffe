/*
 * Runs the client end of a Telnet connection: it separates option negotiation from text, answers
 * the server, and works through the login prompts. Received bytes go through parse(), which
 * answers commands as it meets them and leaves the plain text. That text is decoded, emitted as
 * message(), and gathered for the prompt check. While the login is undecided, each arrival
 * restarts a timer, and checkLogin() runs once the server falls silent. Parser state, option flags
 * and login state belong to one connection, so connectToHost() resets them before it dials.
 */
#include "devices/platform/telnetclient.h"
#include "devices/platform/platformlog.h"

#include <QDebug>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>

namespace {

// Telnet commands and options used here.
enum : uchar {
    SE = 240,
    SB = 250,
    WILL = 251,
    WONT = 252,
    DO = 253,
    DONT = 254,
    IAC = 255,
    OPT_ECHO = 1,
    OPT_SGA = 3,
    OPT_LOGOUT = 18,
    OPT_TTYPE = 24,
    OPT_NAWS = 31,
    TTYPE_IS = 0,
    TTYPE_SEND = 1
};

// These limits bound what a server can make the client store, however long it sends without ending
// a line or a subnegotiation.
constexpr int MaxSubnegotiation = 1024;
constexpr int MaxPromptLine = 256;
constexpr int MaxSinceAnswer = 4096;
const char TerminalType[] = "UNKNOWN";

const char *commandName(uchar cCommand)
{
    switch (cCommand) {
    case WILL: return "WILL";
    case WONT: return "WONT";
    case DO: return "DO";
    case DONT: return "DONT";
    default: return "?";
    }
}

// Bytes in wire form: IAC doubled, a carriage return not followed by a line
// feed followed by NUL.
QByteArray escaped(const QByteArray &baData)
{
    // For example, the bytes 41 FF 0D become 41 FF FF 0D 00, while 0D 0A stays as it is. A
    // carriage return at the very end counts as bare, so a CR LF pair must be passed in one call.
    QByteArray baOut;
    baOut.reserve(baData.size() + 8);
    for (qsizetype i = 0; i < baData.size(); ++i) {
        const uchar c = uchar(baData.at(i));
        baOut.append(char(c));
        if (c == IAC)
            baOut.append(char(IAC));
        else if (c == '\r' && (i + 1 >= baData.size() || baData.at(i + 1) != '\n'))
            baOut.append('\0');
    }
    return baOut;
}

const QRegularExpression &loginPrompt()
{
    // Anchored at the end only: "myhost login: " matches, "Last login: Mon" does not, because text
    // follows the colon.
    static const QRegularExpression re(QStringLiteral("(?:login|username|user name)\\s*:\\s*$"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &passwordPrompt()
{
    static const QRegularExpression re(QStringLiteral("password\\s*:\\s*$"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &shellPrompt()
{
    static const QRegularExpression re(QStringLiteral("[$#>%]\\s*$"));
    return re;
}

const QRegularExpression &loginFailure()
{
    // Not anchored, as the failure text may stand anywhere in the lines that follow an answer.
    static const QRegularExpression re(QStringLiteral("incorrect|failed|denied|invalid"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

} // namespace

TelnetClient::TelnetClient(QObject *pParent)
    : QObject(pParent)
    , m_pSocket(new QTcpSocket(this))
    , m_decoder(QStringDecoder::System)
    , m_pPromptTimer(new QTimer(this))
{
    m_pPromptTimer->setSingleShot(true);
    m_pPromptTimer->setInterval(PromptSettleTime);
    connect(m_pPromptTimer, &QTimer::timeout, this, &TelnetClient::checkLogin);
    connect(m_pSocket, &QTcpSocket::readyRead, this, &TelnetClient::slotReadyRead);
    connect(m_pSocket, &QTcpSocket::disconnected, this, &TelnetClient::slotDisconnected);
    connect(m_pSocket, &QTcpSocket::errorOccurred, this, &TelnetClient::slotError);
}

TelnetClient::~TelnetClient()
{
    // The signals are cut first, because abort() can emit disconnected() and would otherwise call
    // a slot of an object that is being destroyed.
    m_pSocket->disconnect(this);
    m_pSocket->abort();
}

bool TelnetClient::connectToHost(const QString &strHost, int iPort)
{
    qCDebug(lcPlatform) << "TelnetClient::connectToHost:" << strHost << iPort;
    if (isConnected())
        return true;
    // Nothing to connect to: said as such, not as the socket's "Unknown error".
    m_strError.clear();
    if (strHost.isEmpty())
        m_strError = QStringLiteral("no host is set");
    else if (iPort <= 0 || iPort > 65535)
        m_strError = QStringLiteral("no such port %1").arg(iPort);
    if (!m_strError.isEmpty())
        return false;
    // isConnected() is also false while a connection is being set up or is closing, so such a
    // leftover is cut off before the new attempt.
    m_pSocket->abort();
    m_eParseState = PS_DATA;
    m_baSubnegotiation.clear();
    // A new connection starts with every option off on both sides. A flag left over from the last
    // one would make handleOption() leave the server's first request unanswered.
    std::fill(std::begin(m_abLocal), std::end(m_abLocal), false);
    std::fill(std::begin(m_abRemote), std::end(m_abRemote), false);
    m_decoder.resetState();
    // Only the login progress is reset. Answers already stored by login() stay, so login() may be
    // called before connecting.
    m_eLoginState = LS_NONE;
    m_strLine.clear();
    m_strSinceAnswer.clear();
    m_pPromptTimer->stop();
    m_bLoggingOut = false;
    // The cast loses nothing, since the port was checked above to lie in 1 to 65535.
    m_pSocket->connectToHost(strHost, quint16(iPort));
    return m_pSocket->waitForConnected(ConnectTimeout);
}

QString TelnetClient::errorString() const
{
    if (!m_strError.isEmpty())
        return m_strError;
    return m_pSocket->errorString();
}

bool TelnetClient::isConnected() const
{
    return m_pSocket->state() == QAbstractSocket::ConnectedState;
}

void TelnetClient::login(const QString &strUser, const QString &strPassword)
{
    qCDebug(lcPlatform) << "TelnetClient::login: user" << strUser.trimmed();
    m_strUser = strUser;
    m_strPassword = strPassword;
    m_bHaveCredentials = true;
    // If the prompt has already been reported, the server is waiting and may send nothing more to
    // start another check, so the answer goes out here. In the other states the answers are only
    // stored, for checkLogin() to send.
    if (m_eLoginState == LS_LOGINPROMPT)
        sendUser();
    else if (m_eLoginState == LS_PASSWORDPROMPT)
        sendPassword();
}

qint64 TelnetClient::sendData(const QString &strData)
{
    if (!isConnected())
        return 0;
    const QByteArray baData = strData.toLocal8Bit();
    sendRaw(escaped(baData));
    // Counts the bytes before escaping: a lone "\r" returns 1 although two bytes are sent.
    return baData.size();
}

void TelnetClient::logout()
{
    qCDebug(lcPlatform) << "TelnetClient::logout";
    forgetCredentials();
    if (!isConnected())
        return;
    // Set before closing, so that slotDisconnected() reports loggedOut() and the server's WILL
    // LOGOUT is not taken for a new offer.
    m_bLoggingOut = true;
    sendCommand(DO, OPT_LOGOUT);
    m_pSocket->disconnectFromHost();
}

void TelnetClient::slotReadyRead()
{
    QByteArray baText;
    parse(m_pSocket->readAll(), &baText);
    if (baText.isEmpty())
        return;
    // The decoder keeps an incomplete multi-byte character until its remaining bytes arrive, so
    // the result can be empty although bytes came in.
    const QString strText = m_decoder.decode(baText);
    if (strText.isEmpty())
        return;
    // "Welcome\r\nlogin: " leaves "login: " as the current line; a piece without a line feed
    // extends the line already held.
    const qsizetype iLastLf = strText.lastIndexOf(QLatin1Char('\n'));
    if (iLastLf >= 0)
        m_strLine = strText.mid(iLastLf + 1);
    else
        m_strLine += strText;
    // The end is kept, not the start, because the prompt patterns match at the end.
    if (m_strLine.size() > MaxPromptLine)
        m_strLine = m_strLine.right(MaxPromptLine);
    if (m_eLoginState != LS_LOGGEDIN && m_eLoginState != LS_FAILED) {
        m_strSinceAnswer += strText;
        if (m_strSinceAnswer.size() > MaxSinceAnswer)
            m_strSinceAnswer = m_strSinceAnswer.right(MaxSinceAnswer);
        // start() on a running timer begins the wait again: with "logi" at 0 ms and "n: " at 40
        // ms, the check runs at about 140 ms.
        m_pPromptTimer->start();
    }
    Q_EMIT message(strText);
}

void TelnetClient::slotDisconnected()
{
    qCDebug(lcPlatform) << "TelnetClient::slotDisconnected";
    m_eLoginState = LS_NONE;
    // A check still pending would judge text of the closed connection.
    m_pPromptTimer->stop();
    if (m_bLoggingOut) {
        m_bLoggingOut = false;
        Q_EMIT loggedOut();
    }
}

void TelnetClient::slotError(QAbstractSocket::SocketError error)
{
    Q_EMIT connectionError(error);
}

// Appends the plain text in baData to pText and acts on the commands in between. The state lives
// in members, so a command split between two reads goes on where it stopped.
void TelnetClient::parse(const QByteArray &baData, QByteArray *pText)
{
    pText->reserve(pText->size() + baData.size());
    for (const char ch : baData) {
        const uchar c = uchar(ch);
        switch (m_eParseState) {
        // The carriage return was already passed on, so only a NUL after it is dropped. Any other
        // byte is handled as ordinary data, which lets an IAC directly after a carriage return
        // still start a command.
        case PS_CR:
            m_eParseState = PS_DATA;
            if (c == 0)
                break;   // CR NUL stands for a bare CR
            Q_FALLTHROUGH();
        case PS_DATA:
            if (c == IAC) {
                m_eParseState = PS_IAC;
            } else {
                pText->append(ch);
                if (c == '\r')
                    m_eParseState = PS_CR;
            }
            break;
        case PS_IAC:
            if (c == IAC) {
                pText->append(ch);
                m_eParseState = PS_DATA;
            } else if (c == WILL || c == WONT || c == DO || c == DONT) {
                m_cCommand = c;
                m_eParseState = PS_OPTION;
            } else if (c == SB) {
                m_baSubnegotiation.clear();
                m_eParseState = PS_SB;
            } else {
                m_eParseState = PS_DATA;   // NOP, GA, DM and the like carry nothing for us
            }
            break;
        case PS_OPTION:
            handleOption(m_cCommand, c);
            m_eParseState = PS_DATA;
            break;
        case PS_SB:
            // Past the limit bytes are dropped but still scanned, so the closing IAC SE is found
            // and text resumes after it.
            if (c == IAC)
                m_eParseState = PS_SBIAC;
            else if (m_baSubnegotiation.size() < MaxSubnegotiation)
                m_baSubnegotiation.append(ch);
            break;
        case PS_SBIAC:
            if (c == IAC) {
                if (m_baSubnegotiation.size() < MaxSubnegotiation)
                    m_baSubnegotiation.append(ch);
                m_eParseState = PS_SB;
            } else {
                if (c == SE)
                    handleSubnegotiation();
                m_eParseState = PS_DATA;
            }
            break;
        }
    }
}

void TelnetClient::handleOption(uchar cCommand, uchar cOption)
{
    qCDebug(lcPlatform) << "TelnetClient::handleOption:" << commandName(cCommand) << cOption;
    // Options the server may perform and options this client performs are judged apart; SGA is
    // accepted in both directions.
    const bool bRemoteAllowed = cOption == OPT_ECHO || cOption == OPT_SGA;
    const bool bLocalAllowed = cOption == OPT_NAWS || cOption == OPT_TTYPE || cOption == OPT_SGA;
    switch (cCommand) {
    case WILL:
        if (cOption == OPT_LOGOUT && m_bLoggingOut)
            break;   // the answer to our own request
        if (!bRemoteAllowed) {
            // No state is kept for a refused option, so each new offer is refused again.
            sendCommand(DONT, cOption);
        } else if (!m_abRemote[cOption]) {
            // With the flag set, a repeated WILL gets no answer, which keeps both sides from
            // confirming each other endlessly.
            m_abRemote[cOption] = true;
            sendCommand(DO, cOption);
        }
        break;
    case WONT:
        if (m_abRemote[cOption]) {
            m_abRemote[cOption] = false;
            sendCommand(DONT, cOption);
        }
        break;
    case DO:
        if (!bLocalAllowed) {
            sendCommand(WONT, cOption);
        } else if (!m_abLocal[cOption]) {
            m_abLocal[cOption] = true;
            sendCommand(WILL, cOption);
            // The size is sent unasked right after WILL, whereas the terminal type waits for the
            // server's SEND request.
            if (cOption == OPT_NAWS)
                sendWindowSize();
        }
        break;
    case DONT:
        if (m_abLocal[cOption]) {
            m_abLocal[cOption] = false;
            sendCommand(WONT, cOption);
        }
        break;
    default:
        break;
    }
}

void TelnetClient::handleSubnegotiation()
{
    if (m_baSubnegotiation.size() >= 2 && uchar(m_baSubnegotiation.at(0)) == OPT_TTYPE
        && uchar(m_baSubnegotiation.at(1)) == TTYPE_SEND && m_abLocal[OPT_TTYPE]) {
        QByteArray baAnswer;
        baAnswer.append(char(IAC)).append(char(SB)).append(char(OPT_TTYPE)).append(char(TTYPE_IS));
        // Appended as a C string, so the terminating NUL is not sent.
        baAnswer.append(TerminalType);
        baAnswer.append(char(IAC)).append(char(SE));
        sendRaw(baAnswer);
    }
}

void TelnetClient::sendCommand(uchar cCommand, uchar cOption)
{
    const char acCommand[3] = {char(IAC), char(cCommand), char(cOption)};
    sendRaw(QByteArray(acCommand, 3));
}

void TelnetClient::sendRaw(const QByteArray &baData)
{
    if (isConnected())
        m_pSocket->write(baData);
}

void TelnetClient::sendWindowSize()
{
    QByteArray baSize;
    baSize.append(char(WindowWidth >> 8)).append(char(WindowWidth & 0xFF));
    baSize.append(char(WindowHeight >> 8)).append(char(WindowHeight & 0xFF));
    QByteArray baOut;
    baOut.append(char(IAC)).append(char(SB)).append(char(OPT_NAWS));
    // A size byte of 255 must be doubled, or the server would read it as a command. 80 x 24 needs
    // none: the message is FF FA 1F 00 50 00 18 FF F0.
    baOut.append(baSize.replace(QByteArray(1, char(IAC)), QByteArray(2, char(IAC))));
    baOut.append(char(IAC)).append(char(SE));
    sendRaw(baOut);
}

// Judges the text once the server has paused. The order of the tests matters: prompts for input
// come first, then the shell prompt, then failure texts.
void TelnetClient::checkLogin()
{
    if (m_eLoginState == LS_LOGGEDIN || m_eLoginState == LS_FAILED)
        return;
    const bool bAnswered = m_eLoginState == LS_USERSENT || m_eLoginState == LS_PASSWORDSENT;
    const auto fail = [this] {
        // The state changes before the signal, so slots already find the login ended and the
        // answers gone.
        m_eLoginState = LS_FAILED;
        forgetCredentials();
        qCDebug(lcPlatform) << "TelnetClient::checkLogin: login failed";
        Q_EMIT loginFailed();
    };
    if (loginPrompt().match(m_strLine).hasMatch()) {
        if (bAnswered)
            fail();
        else if (m_bHaveCredentials)
            sendUser();
        else if (m_eLoginState != LS_LOGINPROMPT) {
            m_eLoginState = LS_LOGINPROMPT;
            Q_EMIT loginRequired();
        }
    } else if (passwordPrompt().match(m_strLine).hasMatch()) {
        // Only a password prompt after a sent password is a failure; after the user name it is the
        // expected next step.
        if (m_eLoginState == LS_PASSWORDSENT)
            fail();
        else if (m_bHaveCredentials)
            sendPassword();
        else if (m_eLoginState != LS_PASSWORDPROMPT) {
            m_eLoginState = LS_PASSWORDPROMPT;
            Q_EMIT loginRequired();
        }
    } else if (bAnswered && shellPrompt().match(m_strLine).hasMatch()) {
        // Tested before the failure texts, so a greeting such as "2 failed logins" above a "$ "
        // prompt still counts as logged in. It also covers accounts that need no password, as a
        // sent user name is enough.
        m_eLoginState = LS_LOGGEDIN;
        forgetCredentials();
        qCDebug(lcPlatform) << "TelnetClient::checkLogin: logged in";
        Q_EMIT loggedIn();
    } else if (bAnswered && loginFailure().match(m_strSinceAnswer).hasMatch()) {
        fail();
    }
}

void TelnetClient::sendUser()
{
    m_eLoginState = LS_USERSENT;
    // Failure words that came before this answer must not be counted against it.
    m_strSinceAnswer.clear();
    sendRaw(escaped(m_strUser.toLocal8Bit()));
}

void TelnetClient::sendPassword()
{
    m_eLoginState = LS_PASSWORDSENT;
    m_strSinceAnswer.clear();
    sendRaw(escaped(m_strPassword.toLocal8Bit()));
}

void TelnetClient::forgetCredentials()
{
    // With the flag off, a later prompt asks through loginRequired() instead of sending empty
    // answers.
    m_bHaveCredentials = false;
    m_strUser.clear();
    m_strPassword.clear();
}
