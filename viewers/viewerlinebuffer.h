#pragma once

#include <QString>
#include <QStringList>

// The display lines a viewer window collects between two refreshes. It keeps at
// most the newest `limit` lines, the most a refresh can show, so a paused or
// stopped window does not grow without bound; older lines are dropped as new
// ones arrive (in amortised constant time). GUI thread.
class ViewerLineBuffer
{
public:
    enum CutRule {
        CutNone,          // lines are shown as they stand
        CutUnlessMarked   // long lines are cut unless they contain "donotcut"
    };

    // 0 or less keeps no line at all.
    void setLimit(int iLimit);
    int limit() const { return m_iLimit; }

    void append(const QString &strLine);
    qsizetype size() const { return m_lLines.size() - m_iFirst; }
    bool isEmpty() const { return size() == 0; }
    QStringList lines() const { return m_lLines.mid(m_iFirst); }
    void clear();

    // The buffered lines as one text for the view, each but the last ended by a
    // line feed; the buffer is empty afterwards.
    QString takeText(CutRule eRule);

private:
    void compact();

    QStringList m_lLines;
    qsizetype m_iFirst = 0; // lines before it are dropped
    int m_iLimit = 10000;
};
