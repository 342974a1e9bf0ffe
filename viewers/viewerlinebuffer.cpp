#include "viewers/viewerlinebuffer.h"

#include "viewers/viewerkeys.h"
#include "viewers/viewerlineformat.h"

void ViewerLineBuffer::setLimit(int iLimit)
{
    m_iLimit = iLimit;
    const qsizetype iKeep = qMax(0, m_iLimit);
    if (size() > iKeep)
        m_iFirst = m_lLines.size() - iKeep;
    compact();
}

void ViewerLineBuffer::append(const QString &strLine)
{
    if (m_iLimit <= 0)
        return;
    m_lLines.append(strLine);
    if (size() > m_iLimit) {
        ++m_iFirst;
        // Drop the front in one step once it is as long as what is kept.
        if (m_iFirst >= m_iLimit)
            compact();
    }
}

void ViewerLineBuffer::clear()
{
    m_lLines.clear();
    m_iFirst = 0;
}

void ViewerLineBuffer::compact()
{
    if (m_iFirst > 0) {
        m_lLines.remove(0, m_iFirst);
        m_iFirst = 0;
    }
}

QString ViewerLineBuffer::takeText(CutRule eRule)
{
    qsizetype iLength = 0;
    for (qsizetype i = m_iFirst; i < m_lLines.size(); ++i)
        iLength += qMin<qsizetype>(m_lLines.at(i).size(), ViewerKeys::CutLength + 3) + 1;
    QString strText;
    strText.reserve(iLength);
    for (qsizetype i = m_iFirst; i < m_lLines.size(); ++i) {
        const QString &strLine = m_lLines.at(i);
        const bool bKeepWhole = eRule == CutNone
            || (strLine.size() >= ViewerKeys::CutLength && strLine.contains(ViewerKeys::DoNotCut));
        ViewerLineFormat::appendShown(strText, strLine, bKeepWhole);
    }
    clear();
    // The view adds its own paragraph breaks: drop the last line feed, and one
    // more when the last line itself ended with one.
    if (strText.endsWith(u'\n'))
        strText.chop(1);
    if (strText.endsWith(u'\n'))
        strText.chop(1);
    return strText;
}
