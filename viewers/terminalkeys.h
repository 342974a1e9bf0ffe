/*
 * Gives the terminal's settings names and fixed texts one definition that sources can share, as
 * inline statics need no separate source file.
 */
#pragma once

#include <QString>

// Settings keys and fixed texts of the terminal item and window.
struct TerminalKeys
{
    // Renaming the text of a settings key leaves values stored under the old text unread.
    static inline const QString LineDelimiterReceive = QStringLiteral("LineDelimiterReceive");
    static inline const QString LineDelimiterSend = QStringLiteral("LineDelimiterSend");
    static inline const QString EchoMode = QStringLiteral("EchoMode");
    static inline const QString InputField = QStringLiteral("InputField");

    static inline const QString NameBase = QStringLiteral("TerminalObject");
    static inline const QString Picture = QStringLiteral("./images/terminal.png");
    static inline const QString HelpPage = QStringLiteral("pageTerminalObject.html");
    static constexpr int LineLimit = 10000;
};
