#pragma once

#include <QString>

// Where a test saves a picture of a window for people to look at: the folder
// NORVEX_SCREENSHOT_DIR names, or else a temporary folder of this process that
// goes with it. Never a fixed path shared with another run.
//
//     QVERIFY(pWindow->grab().save(screenshotFile(QStringLiteral("plotter-window.png"))));
QString screenshotFile(const QString &strName);
