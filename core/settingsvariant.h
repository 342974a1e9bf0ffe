#pragma once

#include <QByteArrayView>
#include <QString>

// What the settings library would make of a value written as "@Variant(...)"
// (or "@DateTime(...)"): it reads the bytes with QDataStream, and the reader
// of a container reserves room for the count the bytes state before it reads
// an item. A value passes only when every count, length and nesting it states
// fits into the bytes that follow it, and it holds only kinds of values whose
// reading the bytes bound. The check walks the bytes as the library's readers
// would, without building anything; its time and memory are bounded by the
// size of the value.
struct VariantCheck
{
    enum Verdict {
        Fits, // the library reads no more than the bytes hold
        Claims, // a count or length beyond the bytes left
        TooDeep, // values nested deeper than any a program writes
        NotRead, // a kind whose reading the bytes do not bound (an image, a region, ...)
    };
    Verdict eVerdict = Fits;
    // Why it does not fit, for a report ("claims 2147483647 items with 1 byte
    // left"); "" when it fits.
    QString strReason;
    // Where and how the library's reading ends, when it fits: the byte after
    // the last one read and the QDataStream status.
    qsizetype iEnd = 0;
    int iStatus = 0;
};

// The bytes of a stream as the library reads them (the text after
// "@Variant(", its closing parenthesis included), in the stream version
// iVersion (QDataStream::Qt_4_0 for "@Variant(", Qt_5_6 for "@DateTime(").
VariantCheck checkVariantStream(QByteArrayView stream, int iVersion);

// An item of a value as the library takes it apart (IniText::valueItems):
// the check of the stream the library reads from it, Fits when it reads none.
VariantCheck checkSettingsItem(const QString &strItem);
