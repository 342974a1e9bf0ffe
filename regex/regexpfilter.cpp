#include "regex/regexpfilter.h"

#include "core/settings.h"
#include "regex/numberedkeys.h"
#include "regex/regexkeys.h"

void RegExpFilter::setModes(bool bModePassThrough, bool bModeWireAnd)
{
    m_bModePassThrough = bModePassThrough;
    m_bModeWireAnd = bModeWireAnd;
}

void RegExpFilter::setExpressions(const QStringList &lExpressions)
{
    m_lExpressions.clear();
    m_lExpressions.reserve(lExpressions.size());
    for (const QString &strExpression : lExpressions)
        m_lExpressions.append(sharedExpression(strExpression));
}

QStringList RegExpFilter::expressions() const
{
    QStringList lPatterns;
    for (const QRegularExpression &re : m_lExpressions)
        lPatterns.append(re.pattern());
    return lPatterns;
}

void RegExpFilter::appendInternal(const QString &strExpression)
{
    m_lInternalExpressions.append(QRegularExpression(strExpression));
}

void RegExpFilter::clearInternal()
{
    m_lInternalExpressions.clear();
}

QString RegExpFilter::internalAt(int iIndex) const
{
    if (iIndex < 0 || iIndex >= internalCount())
        return QString();
    return m_lInternalExpressions.at(iIndex).pattern();
}

bool RegExpFilter::removeInternal(int iIndex)
{
    if (iIndex < 0 || iIndex >= internalCount())
        return false;
    m_lInternalExpressions.removeAt(iIndex);
    return true;
}

void RegExpFilter::readSettings(const QString &strSettingsFile, const QString &strGroup)
{
    QList<NumberedValue> lValues;
    {
        Settings settings(strSettingsFile, QSettings::IniFormat);
        settings.beginGroup(strGroup);
        m_bModePassThrough = readBool(settings, RegexKeys::ModePassThrough, true);
        m_bModeWireAnd = readBool(settings, RegexKeys::ModeWireAnd, false);
        lValues = readNumberedValues(settings, RegexKeys::Expression);
        settings.endGroup();
    }
    QStringList lExpressions;
    for (const NumberedValue &value : lValues)
        lExpressions.append(value.strValue);
    setExpressions(lExpressions);
    reportInvalidExpressions(strSettingsFile, strGroup, RegexKeys::Expression, lValues, m_lExpressions,
                             QStringLiteral("it matches nothing"));
}

int RegExpFilter::expressionCount() const
{
    return int(m_lExpressions.size() + m_lInternalExpressions.size());
}

int RegExpFilter::hits(const QList<QRegularExpression> &lExpressions, const QString &strText)
{
    int iHits = 0;
    for (const QRegularExpression &re : lExpressions) {
        // An expression that does not compile never hits.
        if (re.isValid() && re.match(strText).hasMatch())
            ++iHits;
    }
    return iHits;
}

int RegExpFilter::hitCount(const QString &strPayload, const QString &strMetadata) const
{
    return hits(m_lExpressions, strPayload) + hits(m_lExpressions, strMetadata)
           + hits(m_lInternalExpressions, strPayload) + hits(m_lInternalExpressions, strMetadata);
}

bool RegExpFilter::accepts(const QString &strPayload, const QString &strMetadata) const
{
    const int iCount = expressionCount();
    if (iCount == 0)
        return true;
    bool bHit = false;
    if (m_bModeWireAnd) {
        bHit = hitCount(strPayload, strMetadata) == iCount;
    } else {
        // OR-wired: the first hit decides.
        for (const QList<QRegularExpression> *pList : {&m_lExpressions, &m_lInternalExpressions}) {
            for (const QRegularExpression &re : *pList) {
                if (re.isValid() && (re.match(strPayload).hasMatch() || re.match(strMetadata).hasMatch())) {
                    bHit = true;
                    break;
                }
            }
            if (bHit)
                break;
        }
    }
    return m_bModePassThrough ? bHit : !bHit;
}
