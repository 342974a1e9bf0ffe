#pragma once

#include "configview/childwindow.h"
#include "viewers/viewerlinebuffer.h"
#include "viewers/viewerlineformat.h"
#include "viewers/viewerstate.h"

#include <QTimer>

class PlainTextEdit;
class SyntaxHighlighter;

// Common part of the log and trace viewer windows: the read-only text view, the
// display lines collected between two refreshes, the 333 ms refresh that moves
// them into the view in one step, the run state with its tool-bar actions, the
// status line and the highlighter made at every connect. The view is never
// touched per message. The refresh is armed only while it has something to
// show, so an idle window (and a daemon's, never shown) sets no timer. GUI
// thread only.
class ChildWindowTextViewer : public ChildWindow
{
    Q_OBJECT

public:
    ~ChildWindowTextViewer() override;

    using ChildWindow::writeSettings;
    // Only the base keys of the window group; the dialog writes the viewer keys.
    virtual void writeSettings();

    void connectSignalToDevice() override;
    void disconnectSignalToDevice() override;

    PlainTextEdit *textEdit() const { return m_pPlainTextEdit; }
    SyntaxHighlighter *syntaxHighlighter() const { return m_pSyntaxHighlighter; }
    ViewerState viewerState() const { return m_eViewerState; }
    const ViewerLineBuffer &lineBuffer() const { return *m_pLines; }
    QString itemKey() const { return m_strItemKey; }
    bool refreshArmed() const { return m_timerActualize.isActive(); }

public Q_SLOTS:
    void processCommand(const Message &mMsg) override;
    void processResponse(const Message &mMsg) override;
    QToolBar *getToolBar() override;
    void showToolBar(bool bShow) override;
    virtual void slotActualize() = 0;
    virtual void slotDelete();
    void slotPause();
    void slotPlay();
    void slotStop();

protected:
    // strKind names the kind in the tool bar ("LogViewer"); iFontPoints is the
    // size of the view's font.
    ChildWindowTextViewer(Project *pProject, ConfigItem *pConfigItem, QString strKey, QString strKind,
                          int iFontPoints);

    // Puts the text view into the window; the subclass may insert more below.
    void insertTextView();
    // The configure and help actions of the owning item, then the run actions.
    void createToolBar() override;
    // Called by the subclass constructor at its end.
    void finishConstruction();
    // A new highlighter on the view, with the rules as they are now.
    void makeHighlighter();

    void setLineLimit(int iLimit);
    // Moves the collected lines into the view (running state only).
    void showCollectedLines(ViewerLineBuffer::CutRule eRule);
    // Status text, state text and the next refresh while one is wanted.
    void finishRefresh();
    // Arms the refresh unless it is armed (or the window is a daemon's).
    void refreshSoon();
    // Whether a refresh would change what the window shows.
    virtual bool refreshWanted() const;
    // Called when an idle refresh is armed again.
    virtual void refreshResumed() { }
    // Sets the run state (the actions call it).
    virtual void setViewerState(ViewerState eState);

    QString m_strKind;
    ViewerLineBuffer m_lLines;
    // The lines collected for the next refresh: m_lLines, or those a window
    // shares with the part of its item that works without it.
    ViewerLineBuffer *m_pLines = &m_lLines;
    PlainTextEdit *m_pPlainTextEdit = nullptr;
    SyntaxHighlighter *m_pSyntaxHighlighter = nullptr;
    ViewerLineFormat m_lineFormat;
    QString m_strItemKey;
    ViewerState m_eViewerState = VS_RUNNING;
    QTimer m_timerActualize;
};
