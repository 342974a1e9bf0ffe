#pragma once

#include "configview/childwindow.h"
#include "viewers/viewerstate.h"

#include <QList>
#include <QTimer>

#include <qcustomplot.h>

// The window of a plotter item: for every configured variable a value is cut
// out of each message, converted (decimal, or hexadecimal bytes with byte
// order and sign) and added to the variable's graph at the message time. Each
// variable has its own left axis; all share the bottom time axis. While
// running the ranges follow the data every 333 ms. PNG snapshots of any size.
// A variable whose expression does not compile plots nothing; that is said
// once when the settings are read, never per message.
// GUI thread only.
class ChildWindowPlotter : public ChildWindow
{
    Q_OBJECT

public:
    static ChildWindowPlotter *create(Project *pProject, ConfigItem *pConfigItem, QString strKey);
    ChildWindowPlotter(Project *pProject, ConfigItem *pConfigItem, QString strKey);
    ~ChildWindowPlotter() override;

    void readSettings() override;
    using ChildWindow::writeSettings;
    // Only the base keys of the window group; the dialog writes the plotter keys.
    void writeSettings();
    void connectSignalToDevice() override;
    void disconnectSignalToDevice() override;
    void startDevice() override;
    void stopDevice() override;

    // The plotted value of a captured text: decimal, or hexadecimal of
    // iBytes bytes (the last 2*iBytes digits), optionally least significant
    // byte first and two's complement. A text that is no number gives 0.
    static double plotValue(const QString &strText, bool bHex, bool bSigned, int iBytes, bool bLittleEndian);

    QCustomPlot *plot() const { return m_pPlot; }
    ViewerState viewerState() const { return m_eViewerState; }
    qint64 startTime() const { return m_iStartTime; }
    int variableCount() const { return int(m_lNames.size()); }

    QToolBar *getToolBar() override;

public Q_SLOTS:
    void processCommand(const Message &mMsg) override;
    void processMessage(const Message &mMsg) override;
    void processResponse(const Message &mMsg) override;
    void showToolBar(bool bShow) override;
    void slotActualize();
    void slotDelete();
    void slotPause();
    void slotPlay();
    void slotStop();
    void slotSnapshot();
    // The file written, or "" on failure. An empty name makes one in a folder
    // named after the window beside the project file; uLastMs != 0 shows only
    // that last stretch of time; a size of 0 takes the plot's own. The folder
    // and file are made through WriteGuard: one another user may have planted
    // is not written ("", the refusal in the log).
    QString takeSnapshot(QString strFileName = QString(), uint uLastMs = 0, int iWidth = 0, int iHeight = 0);
    void slotSelectionChanged(QCPAxis::SelectableParts parts);

protected:
    void createToolBar() override;

private:
    // Whether a variable's expression compiles; one that does not is reported
    // once with the project's settings problems, and its variable plots nothing.
    bool expressionCompiles(const QString &strKey, const QString &strPattern) const;
    // Seconds since the start, whole.
    qint64 elapsedSeconds() const;

    QCustomPlot *m_pPlot = nullptr;
    QCPAxisRect *m_pAxisRect = nullptr;
    ViewerState m_eViewerState = VS_RUNNING;
    QStringList m_lNames;
    QStringList m_lDelimiters;
    QStringList m_lExpressions;
    QStringList m_lDelExpressions;
    qint64 m_iStartTime = 0;
    bool m_bDynamicX = false;
    QList<bool> m_lDynamicY;
    QList<bool> m_lHex;
    QList<bool> m_lSigned;
    QList<int> m_lBytes;
    QList<bool> m_lLittleEndian;
    // Variables whose expressions compile; the others are never matched.
    QList<bool> m_lPlotted;
    QList<double> m_lMaximum;
    QList<double> m_lMinimum;
    // The configured ranges, where the extremes start again after a clear.
    QList<double> m_lRangeMaximum;
    QList<double> m_lRangeMinimum;
    QTimer m_timerActualize;
};
