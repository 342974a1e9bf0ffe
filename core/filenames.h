#pragma once

#include <QString>

// A text from a project (a window title, an item name) as one file name
// component: path separators and control characters become '_', and ".", ".."
// and the empty text get a '_' in front, so the name never leaves its folder.
QString fileNameComponent(const QString &strText);
