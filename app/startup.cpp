#include "app/startup.h"

#include "core/globals.h"
#include "devices/platform/processimage.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

CommandLine parseCommandLine(const QStringList &lArguments)
{
    CommandLine cl;
    bool bOpenLast = false;
    bool bStartGiven = false;
    const QRegularExpression reProject(QStringLiteral("\\.nvp$"), QRegularExpression::CaseInsensitiveOption);

    for (int i = 1; i < lArguments.size();) {
        const QString &strArg = lArguments.at(i);
        const bool bHasValue = i + 1 < lArguments.size();
        if (strArg == QLatin1String("-p") || strArg == QLatin1String("--project")) {
            if (bHasValue)
                cl.lProjects.append(lArguments.at(i + 1));
            i += 2;
        } else if (strArg == QLatin1String("-l") || strArg == QLatin1String("--log")) {
            if (bHasValue) {
                const QString &strValue = lArguments.at(i + 1);
                cl.strLogFile = strValue == QLatin1String("stdout") ? QString() : strValue;
                cl.bLogQuiet = false;
            }
            i += 2;
        } else if (strArg == QLatin1String("-o") || strArg == QLatin1String("--OpenLastProjects")) {
            bOpenLast = true;
            i += 1;
        } else if (!bStartGiven && (strArg == QLatin1String("-s") || strArg == QLatin1String("--start"))) {
            if (bHasValue) {
                cl.lProjects.append(QStringLiteral("--start:") + lArguments.at(i + 1));
                bStartGiven = true;
            }
            i += 2;
        } else if (strArg == QLatin1String("-d") || strArg == QLatin1String("--daemon")) {
            cl.bDaemon = true;
            i += 1;
        } else {
            if (reProject.match(strArg).hasMatch())
                cl.lProjects.append(strArg);
            i += 1;
        }
    }
    if (bOpenLast)
        cl.lProjects = QStringList{QStringLiteral("--OpenLastProjects")};
    return cl;
}

QString programDirectory(const QString &strArgv0, const QString &strInitialDir)
{
    QString strProgram = strArgv0;
    if (!strProgram.contains(QLatin1Char('/'))) {
        const QString strFound = QStandardPaths::findExecutable(strProgram);
        if (!strFound.isEmpty())
            strProgram = strFound;
    }
    // No symlink resolution: a link to the program makes its own directory the
    // application directory.
    return QDir::cleanPath(QDir(strInitialDir).absoluteFilePath(QFileInfo(strProgram).path()));
}

FILE *openLogFile(const QString &strLogFile)
{
    if (strLogFile.isEmpty())
        return stdout;
    return std::fopen(QFile::encodeName(strLogFile).constData(), "a+");
}

void closeLogFile()
{
    FILE *pFile = g_pLogFile;
    g_pLogFile = nullptr;
    if (pFile && pFile != stdout)
        std::fclose(pFile);
}

QByteArray formatLogLine(const QDateTime &dtNow, const QString &strText)
{
    return (dtNow.toString(QStringLiteral("yyyy.MM.dd hh:mm:ss.zzz")) + QLatin1Char(' ') + strText
            + QLatin1Char('\n'))
        .toLatin1();
}

// One fwrite per line: the C library locks the stream per call, so lines from
// different threads never mix.
static void writeLine(FILE *pFile, const QByteArray &baLine)
{
    std::fwrite(baLine.constData(), 1, size_t(baLine.size()), pFile);
    std::fflush(pFile);
}

void messageHandler(QtMsgType type, const QMessageLogContext &, const QString &strMessage)
{
    FILE *pLogFile = g_pLogFile;
    if (!pLogFile)
        return;
    const QByteArray baLine = formatLogLine(QDateTime::currentDateTime(), strMessage);
    switch (type) {
    case QtCriticalMsg:
    case QtFatalMsg:
    case QtInfoMsg:
        writeLine(stdout, baLine);
        break;
    case QtDebugMsg:
    case QtWarningMsg:
        if (!g_bLogQuiet)
            writeLine(pLogFile, baLine);
        break;
    }
}

PidFile::PidFile(QString strProgramPath)
    : m_strPath(strProgramPath + QStringLiteral("/Norvex.pid"))
{
}

PidFile::~PidFile() = default;

bool PidFile::acquire(qint64 iOwnPid)
{
    QFile file(m_strPath);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadWrite))
            return false;
        const QByteArray baOldPid = file.readLine();
        qDebug().noquote() << QStringLiteral("main: strOldPid:") + QString::fromLatin1(baOldPid);
        bool bOk = false;
        const qint64 iOldPid = baOldPid.trimmed().toLongLong(&bOk);
        const bool bRunning = bOk && iOldPid != iOwnPid && isProcessOfSameImage(iOldPid, iOwnPid);
        file.close();
        if (bRunning || !file.remove())
            return false;
    }
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        file.write(QByteArray::number(iOwnPid));
        file.close();
        m_bWritten = true;
    }
    return true;
}

void PidFile::release()
{
    if (m_bWritten)
        QFile::remove(m_strPath);
    m_bWritten = false;
}

QString PidFile::refusalText() const
{
    return QStringLiteral("Another instance of Norvex seems to be running.\nCheck if that is the case.\n"
                          "If not, delete this file: \n%1")
        .arg(m_strPath);
}
