/*
 * Collects the strings and numeric limits that the viewer code shares. The numbers work together:
 * MessageRate divides idle time by the refresh interval and trims its history to RateHistory,
 * while ViewerLineBuffer sizes its text and picks the lines to search for the marker by CutLength.
 */
#pragma once

#include <QString>

// Settings keys, fixed texts and limits of the log and trace viewers.
struct ViewerKeys
{
    // Window group (the item's object group).
    static inline const QString ShowMetadata = QStringLiteral("ShowMetadata");
    static inline const QString ShowGraph = QStringLiteral("ShowGraph");
    static inline const QString AbsoluteDateAndTime = QStringLiteral("AbsoluteDateAndTime");
    static inline const QString WriteSynchronousToFile = QStringLiteral("WriteSynchronousToFile");
    static inline const QString IsNorvexFile = QStringLiteral("IsNorvexFile");
    static inline const QString AppendToExistingFile = QStringLiteral("AppendToExistingFile");
    static inline const QString GenerateFileName = QStringLiteral("GenerateFileName");
    static inline const QString IncludeDateInFileName = QStringLiteral("IncludeDateInFileName");
    static inline const QString FileName = QStringLiteral("FileName");
    static inline const QString MaxFileSize = QStringLiteral("MaxFileSize");
    static inline const QString MaxWidgetSize = QStringLiteral("MaxWidgetSize");

    static inline const QString LogViewerNameBase = QStringLiteral("LogViewer");
    static inline const QString TraceViewerNameBase = QStringLiteral("TraceViewer");
    static inline const QString LogViewerPicture = QStringLiteral("./images/logviewer.png");
    static inline const QString LogViewerHelpPage = QStringLiteral("pageLogViewer.html");
    static inline const QString TraceViewerHelpPage = QStringLiteral("pageTraceViewer.html");

    static inline const QString LogFileWarning = QStringLiteral("LogFile Warning");
    static inline const QString LogFileSuffix = QStringLiteral(".log");
    static inline const QString DoNotCut = QStringLiteral("donotcut");

    // About three refreshes a second; with RateHistory at 90, the kept rates span 90 * 333 = 29970
    // ms, roughly 30 seconds.
    static constexpr int RefreshMs = 333;
    // ViewerLineBuffer looks for DoNotCut only in lines of at least this many characters.
    static constexpr int CutLength = 2048;
    static constexpr int DefaultLineLimit = 10000;
    static constexpr int RateHistory = 90;
    // The 64-bit type keeps products with a size in MiB from overflowing: 4096 MiB is 4294967296
    // bytes, too large for 32 bits.
    static constexpr qint64 BytesPerMiB = 1048576;
};
