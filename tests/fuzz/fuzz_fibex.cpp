// FIBEX files as the DLT item loads them into its non-verbose decoder: one
// file, or every XML file of a folder, then the catalogue's listing.
//
// Input: the file; with zero bytes in it, the parts between them are the
// files of a folder (named so that both spellings of the XML suffix occur).

#include "fuzzsupport.h"

#include "dlt/nonverboseplugin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t uSize)
{
    const QList<QByteArray> lFiles = fuzz::bytes(pData, uSize).split('\0');
    fuzz::InputFolder folder;
    QString strPath;
    if (lFiles.size() == 1) {
        strPath = folder.write(QStringLiteral("fibex.xml"), lFiles.first());
    } else {
        for (qsizetype i = 0; i < lFiles.size(); ++i)
            folder.write(QStringLiteral("f%1.%2").arg(i).arg(i % 2 ? QStringLiteral("XML") : QStringLiteral("xml")),
                         lFiles.at(i));
        strPath = folder.path();
    }
    NonverbosePlugin plugin;
    const bool bRead = plugin.readConfiguration(strPath);
    // A failed load says why.
    if (!bRead && plugin.lastError().isEmpty())
        abort();
    plugin.configurationInfo();
    // Loading again replaces what the first load read.
    const int iFrames = plugin.frameCount();
    const int iPdus = plugin.pduCount();
    if (plugin.readConfiguration(strPath) != bRead || plugin.frameCount() != iFrames || plugin.pduCount() != iPdus)
        abort();
    return 0;
}
