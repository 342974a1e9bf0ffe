/*
 * Holds the names under which the user-form settings are stored, together with its fixed texts, so
 * that code reading and code writing a setting can use the same spelling.
 */
#pragma once

#include <QString>

// Settings keys and fixed texts of the user-form item, window and dialog.
struct UiKeys
{
    static inline const QString UserInterfaceFileName = QStringLiteral("UserInterfaceFileName");
    static inline const QString ScriptFileName = QStringLiteral("ScriptFileName");
    static inline const QString WriteIntermediateFiles = QStringLiteral("WriteIntermediateFiles");
    // Unlike its neighbours above, this is named as an object, not a setting.
    static inline const QString ScriptObjectName = QStringLiteral("ui");

    static inline const QString NameBase = QStringLiteral("UserInterface");
    static inline const QString Picture = QStringLiteral("./images/userinterface.png");
    static inline const QString HelpPage = QStringLiteral("pageUserInterface.html");
    static inline const QString Designer = QStringLiteral("/qtDesigner");
};
