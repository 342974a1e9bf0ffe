#pragma once

#include <QString>

class QTemporaryDir;
class TempAppDir;

// Per-user settings kept in dir (INI files) with the main window at
// 1100 x 700, so a shown main window has room for the example's windows.
void useSettingsIn(const QTemporaryDir &dir);

// Copies the shipped example project and its script into the application
// directory; returns the copied project file, or "" when a copy failed.
QString copyExample(const TempAppDir &appDir);
