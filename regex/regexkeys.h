/*
 * Holds the key names and fixed texts in one place, so the code that writes a setting and the code
 * that reads it use the same spelling. The key names are part of the file format: after a change
 * to one, values in existing project and rule files are no longer found under it. The members are
 * static inline, so the header needs no source file of its own.
 */
#pragma once

#include <QString>

// Settings keys and fixed texts of the filter, the editor and the highlighter.
struct RegexKeys
{
    // Filter and editor object groups.
    static inline const QString ModePassThrough = QStringLiteral("ModePassThrough");
    // Without this key a filter is OR-wired: one hit is enough.
    static inline const QString ModeWireAnd = QStringLiteral("ModeWireAnd");
    // A prefix, not a whole key: the numbers from 1 are appended, as in Expression1.
    static inline const QString Expression = QStringLiteral("Expression");
    static inline const QString Replacement = QStringLiteral("Replacement");
    static inline const QString RowCount = QStringLiteral("RowCount");

    static inline const QString FilterNameBase = QStringLiteral("Filter");
    static inline const QString EditorNameBase = QStringLiteral("Editor");
    static inline const QString FilterType = QStringLiteral("FilterObject");
    static inline const QString EditorType = QStringLiteral("EditorObject");
    static inline const QString FilterPicture = QStringLiteral("./images/filter.png");
    static inline const QString EditorPicture = QStringLiteral("./images/editor.png");
    // A bare file name; openHelpPage() puts the program path and /doc/html/ before it.
    static inline const QString FilterHelpPage = QStringLiteral("pageFilterObject.html");
    static inline const QString EditorHelpPage = QStringLiteral("pageEditorObject.html");

    // Highlighter rule stores.
    static inline const QString Local = QStringLiteral("Local");
    static inline const QString Project = QStringLiteral("Project");
    static inline const QString Global = QStringLiteral("Global");
    static inline const QString DefaultGlobalFile = QStringLiteral("global.nvh");
    static inline const QString RuleFileSuffix = QStringLiteral("-Highlighter-File");
    // The level name follows, which gives SyntaxHighlighter-Global for the Global level.
    static inline const QString RuleGroupPrefix = QStringLiteral("SyntaxHighlighter-");
    static inline const QString SyncFile = QStringLiteral("SyncFile");
    static inline const QString ReadFile = QStringLiteral("ReadFile");
    // Checked before ReadFile, so a level with both flags set has mode None.
    static inline const QString NoneFile = QStringLiteral("NoneFile");
    static inline const QString Position = QStringLiteral("Position");
    static inline const QString Font = QStringLiteral("Font");
    static inline const QString FGColor = QStringLiteral("FGColor");
    static inline const QString BGColor = QStringLiteral("BGColor");
    static inline const QString View = QStringLiteral("View");

};
