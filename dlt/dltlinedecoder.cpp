#include "dlt/dltlinedecoder.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace {
// The decoders' mode argument: decode for display.
constexpr int DecodeForDisplay = 1;

QString fileState(const QFileInfo &info)
{
    return info.exists() ? QStringLiteral("%1 %2 %3\n")
                               .arg(info.fileName())
                               .arg(info.size())
                               .arg(info.lastModified().toMSecsSinceEpoch())
                         : QStringLiteral("-\n");
}

// What a FIBEX path names as the catalogue reader finds it.
QString fibexState(const QString &strPath)
{
    const QFileInfo info(strPath);
    QString strState = strPath + QLatin1Char('\n') + fileState(info);
    if (info.isDir()) {
        const QFileInfoList lFiles =
            QDir(strPath).entryInfoList({QStringLiteral("*.xml")}, QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo &file : lFiles)
            strState += fileState(file);
    }
    return strState;
}
} // namespace

DltLineDecoder::FibexLoad DltLineDecoder::loadFibexIfChanged(const QString &strPath)
{
    QString strState = fibexState(strPath);
    if (strState == m_strFibexState)
        return FibexUnchanged;
    m_strFibexState = std::move(strState);
    return loadFibex(strPath) ? FibexLoaded : FibexFailed;
}

QByteArray DltLineDecoder::streamBytes(const Message &mMsg)
{
    if (!mMsg.m_strPayload.isEmpty())
        return QByteArray::fromHex(mMsg.m_strPayload.toLatin1());
    return mMsg.m_baPayload;
}

QString DltLineDecoder::line(DecodedDltMessage &message)
{
    if (m_plugin.acceptsMessage(message, DecodeForDisplay))
        m_plugin.decodeMessage(message, DecodeForDisplay);
    QString strLine = message.headerText();
    strLine += QLatin1Char(' ');
    strLine += message.payloadText();
    strLine.remove(QLatin1Char('\r'));
    strLine.remove(QLatin1Char('\n'));
    return strLine;
}
