#pragma once

#include "core/message.h"
#include "dlt/decodeddltmessage.h"
#include "dlt/dltstreamsplitter.h"
#include "dlt/nonverboseplugin.h"

#include <QByteArray>
#include <QString>

// Turns the pieces of a DLT byte stream into one text line per DLT message: the
// splitter cuts the stream (an incomplete message waits for the next piece), the
// non-verbose decoder fills in what its FIBEX catalogue describes, and the line is
// the header text, a blank and the payload text, without carriage returns and line
// feeds. Held by value by the DLT item; used from its owner's thread only.
class DltLineDecoder
{
public:
    // The stream bytes a received message carries: its text payload read as
    // hexadecimal text (other characters skipped) when it has one, else its bytes.
    static QByteArray streamBytes(const Message &mMsg);
    // Hexadecimal text as bytes, as QByteArray::fromHex reads the text's Latin-1
    // form: characters that are not hex digits are skipped, and the digits pair
    // up from the end (an odd first digit is a byte of its own). A text of
    // digit pairs alone is read in one pass.
    static QByteArray hexBytes(QStringView text);

    // Decodes the message in place (non-verbose ones through the catalogue) and
    // returns its line.
    QString line(DecodedDltMessage &message);

    // Appends the piece to the stream and hands fnLine, per complete DLT message in
    // stream order, a copy of mMsg whose text payload is that message's line.
    // Returns the number of lines. fnLine must not decode with this decoder.
    template <class Fn>
    int decode(const Message &mMsg, Fn &&fnLine)
    {
        m_splitter.append(streamBytes(mMsg));
        int iLines = 0;
        while (m_splitter.next(m_record)) {
            Message mLine(mMsg);
            mLine.m_strPayload = line(m_record);
            fnLine(mLine);
            ++iLines;
        }
        return iLines;
    }

    // With synchronisation every message is taken from one serial header to the next.
    void setSyncToSerialHeader(bool bSync) { m_splitter.setSyncToSerialHeader(bSync); }
    bool syncToSerialHeader() const { return m_splitter.syncToSerialHeader(); }

    // Replaces the catalogue by the FIBEX file, or the *.xml files of the folder,
    // at strPath. False when something could not be read (the reason in
    // fibexError()); what was read stays in use.
    bool loadFibex(const QString &strPath) { return m_plugin.readConfiguration(strPath); }
    QString fibexError() { return m_plugin.lastError(); }
    // The same, but nothing is read again while the path and the files found
    // there (names, sizes, times) are as at the last call.
    enum FibexLoad { FibexUnchanged, FibexLoaded, FibexFailed };
    FibexLoad loadFibexIfChanged(const QString &strPath);
    // The next loadFibexIfChanged reads the catalogue whatever it finds.
    void forgetFibexState() { m_strFibexState.clear(); }

    const DltStreamSplitter &splitter() const { return m_splitter; }
    NonverbosePlugin &plugin() { return m_plugin; }

private:
    DltStreamSplitter m_splitter;
    // The record each message is parsed into, and the room its line is made
    // in: kept from message to message.
    DecodedDltMessage m_record;
    QString m_strLine;
    NonverbosePlugin m_plugin;
    // The path and its files at the last loadFibexIfChanged.
    QString m_strFibexState;
};
