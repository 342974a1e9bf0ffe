#pragma once

// What the DLT benchmarks share: a generated stream of verbose messages (storage
// header, standard and extended header, a text, a number and a float each), kept
// as a file with storage headers (as dlt-convert reads) and one without (as a
// device delivers and dlt-receive reads from a socket); and Debian's dlt-receive
// and dlt-convert run over them with their ASCII output in a file.

#include "dlt/decodeddltmessage.h"

#include "e2eclock.h"
#include "loopbacksender.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

struct DltBenchFiles
{
    QTemporaryDir dir;
    QString strStored; // with storage headers
    QString strStream; // without
    qint64 iMessages = 0;
};

// A verbose info message of ECU1, little endian, without arguments yet.
inline DecodedDltMessage verboseInfoMessage(const QString &strApplication, const QString &strContext)
{
    DecodedDltMessage message;
    message.m_eMode = DltModeVerbose;
    message.m_eType = DltTypeLog;
    message.m_iSubtype = 4;
    message.m_eByteOrder = DltLittleEndian;
    message.m_strEcuId = QStringLiteral("ECU1");
    message.m_strApplicationId = strApplication;
    message.m_strContextId = strContext;
    return message;
}

// The files of iMessages messages, made on first use and kept for the run;
// their folder goes at the program's end.
inline const DltBenchFiles &dltBenchFiles(qint64 iMessages)
{
    static const std::unique_ptr<DltBenchFiles> pFiles = [iMessages] {
        auto p = std::make_unique<DltBenchFiles>();
        p->iMessages = iMessages;
        p->strStored = p->dir.filePath(QStringLiteral("bench.dlt"));
        p->strStream = p->dir.filePath(QStringLiteral("bench.stream"));
        QFile stored(p->strStored);
        QFile stream(p->strStream);
        stored.open(QIODevice::WriteOnly);
        stream.open(QIODevice::WriteOnly);
        DecodedDltMessage message = verboseInfoMessage(QStringLiteral("APP1"), QStringLiteral("CTX1"));
        message.m_tStorageSeconds = 1700000000;
        QByteArray baStored, baStream;
        for (qint64 i = 0; i < iMessages; ++i) {
            message.clearArguments();
            DecodedDltArgument argument;
            argument.setFromVariant(QStringLiteral("temperature sensor %1").arg(i % 8));
            message.addArgument(argument);
            argument.setFromVariant(quint32(i));
            message.addArgument(argument);
            argument.setFromVariant(20.0 + double(i % 100) / 10);
            message.addArgument(argument);
            message.m_uMessageCounter = quint8(i);
            message.m_uTimestamp = quint32(i * 10);
            message.m_uStorageMicroseconds = quint32(i % 1000000);
            message.toBytes(baStored, true);
            stored.write(baStored);
            message.toBytes(baStream, false);
            stream.write(baStream);
        }
        return p;
    }();
    return *pFiles;
}

// A stream without storage headers of iMessages short verbose messages of
// 34-44 bytes, as a busy ECU or a daemon's buffer sends them: application
// APP2, context CTX2, one argument each, in turn the number n and the text
// "door <n>". Made on first use and kept for the run.
inline const QByteArray &dltShortStream(qint64 iMessages)
{
    static const QByteArray s_baStream = [iMessages] {
        DecodedDltMessage message = verboseInfoMessage(QStringLiteral("APP2"), QStringLiteral("CTX2"));
        QByteArray baStream, baMessage;
        baStream.reserve(iMessages * 40);
        for (qint64 i = 0; i < iMessages; ++i) {
            message.clearArguments();
            DecodedDltArgument argument;
            if (i % 2 == 0) {
                argument.setFromVariant(quint32(i));
            } else {
                // With its closing NUL, as the client library sends a text.
                argument.setFromVariant(QStringLiteral("door %1").arg(i));
                argument.m_baData += '\0';
            }
            message.addArgument(argument);
            message.m_uMessageCounter = quint8(i);
            message.m_uTimestamp = quint32(i);
            message.toBytes(baMessage, false);
            baStream += baMessage;
        }
        return baStream;
    }();
    return s_baStream;
}

inline QByteArray readWholeFile(const QString &strFile)
{
    QFile file(strFile);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Lines of a file whose text contains strMarker.
inline qint64 countLinesWith(const QString &strFile, const QByteArray &baMarker)
{
    const QByteArray ba = readWholeFile(strFile);
    qint64 iCount = 0;
    for (qsizetype i = 0; (i = ba.indexOf(baMarker, i)) >= 0; i += baMarker.size())
        ++iCount;
    return iCount;
}

// Runs a dlt-tools program with its output into strOutput; its wall seconds from
// start to end, -1 when it is not installed or does not end within the bound.
// *piEndNs, when given, gets the time it ended (steadyNs()).
inline double runDltTool(const QString &strName, const QStringList &lArguments, const QString &strOutput,
                         qint64 *piEndNs = nullptr)
{
    const QString strProgram = QStandardPaths::findExecutable(strName);
    if (strProgram.isEmpty())
        return -1;
    QProcess process;
    process.setStandardOutputFile(strOutput);
    QElapsedTimer timer;
    timer.start();
    process.start(strProgram, lArguments);
    if (!process.waitForFinished(600000)) {
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    if (piEndNs)
        *piEndNs = steadyNs();
    return double(timer.nsecsElapsed()) / 1e9;
}

// dlt-receive -a reading the stream the sender serves, its text into strOutput;
// its seconds from the sender's first byte to its end, -1 as runDltTool.
inline double runDltReceive(const LoopbackSender &sender, const QString &strOutput)
{
    qint64 iEndNs = 0;
    if (runDltTool(
            QStringLiteral("dlt-receive"),
            {QStringLiteral("-a"), QStringLiteral("-p"), QString::number(sender.port()), QStringLiteral("127.0.0.1")},
            strOutput, &iEndNs)
        < 0)
        return -1;
    return secondsBetween(sender.firstSentNs(), iEndNs);
}
