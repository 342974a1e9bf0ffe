/*
 * Decides whether a payload with its metadata passes a set of regular expressions. The expressions
 * form two lists: one is set by the caller or read from the settings, the other is internal and is
 * changed only through its own methods, so reading the settings again leaves it alone. accepts()
 * tries both lists on both texts, then applies the pass-through mode to the outcome.
 */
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
    // Expressions that do not compile are kept too, so the list has the same length and order as
    // its input; readSettings() relies on this when it reports errors by index.
    for (const QString &strExpression : lExpressions)
        m_lExpressions.append(sharedPattern(strExpression));
}

QStringList RegExpFilter::expressions() const
{
    QStringList lPatterns;
    for (const SharedPattern &expression : m_lExpressions)
        lPatterns.append(expression.re.pattern());
    return lPatterns;
}

void RegExpFilter::appendInternal(const QString &strExpression)
{
    const QRegularExpression re(strExpression);
    m_lInternalExpressions.append(SharedPattern{re, RegExpMatcher(re)});
}

void RegExpFilter::clearInternal()
{
    m_lInternalExpressions.clear();
}

QString RegExpFilter::internalAt(int iIndex) const
{
    // An out-of-range index gives an empty text, as an empty pattern does; internalCount() tells
    // the two apart.
    if (iIndex < 0 || iIndex >= internalCount())
        return QString();
    return m_lInternalExpressions.at(iIndex).re.pattern();
}

bool RegExpFilter::removeInternal(int iIndex)
{
    if (iIndex < 0 || iIndex >= internalCount())
        return false;
    // Later entries move down by one, so several indexes have to be removed from the highest to
    // the lowest.
    m_lInternalExpressions.removeAt(iIndex);
    return true;
}

void RegExpFilter::readSettings(const QString &strSettingsFile, const QString &strGroup)
{
    QList<NumberedValue> lValues;
    {
        Settings settings(strSettingsFile, QSettings::IniFormat);
        settings.beginGroup(strGroup);
        // With neither mode key stored, the filter lets through what at least one expression hits.
        m_bModePassThrough = readBool(settings, RegexKeys::ModePassThrough, true);
        m_bModeWireAnd = readBool(settings, RegexKeys::ModeWireAnd, false);
        lValues = readNumberedValues(settings, RegexKeys::Expression);
        settings.endGroup();
    }
    QStringList lExpressions;
    for (const NumberedValue &value : lValues)
        lExpressions.append(value.strValue);
    setExpressions(lExpressions);
    QList<QRegularExpression> lCompiled;
    lCompiled.reserve(m_lExpressions.size());
    for (const SharedPattern &expression : std::as_const(m_lExpressions))
        lCompiled.append(expression.re);
    reportInvalidExpressions(strSettingsFile, strGroup, RegexKeys::Expression, lValues, lCompiled,
                             QStringLiteral("it matches nothing"));
}

int RegExpFilter::expressionCount() const
{
    return int(m_lExpressions.size() + m_lInternalExpressions.size());
}

// The caller builds the Subject once per text, and the whole list is run against it.
int RegExpFilter::hits(const QList<SharedPattern> &lExpressions, const Subject &text)
{
    int iHits = 0;
    for (const SharedPattern &expression : lExpressions) {
        // An expression that does not compile never hits.
        if (expression.matcher.matches(text))
            ++iHits;
    }
    return iHits;
}

int RegExpFilter::hitCount(const QString &strPayload, const QString &strMetadata) const
{
    const Subject payload(strPayload);
    const Subject metadata(strMetadata);
    return hits(m_lExpressions, payload) + hits(m_lExpressions, metadata) + hits(m_lInternalExpressions, payload)
           + hits(m_lInternalExpressions, metadata);
}

bool RegExpFilter::accepts(const QString &strPayload, const QString &strMetadata) const
{
    const int iCount = expressionCount();
    // Decided before the modes: without this exit a pass-through filter with no expressions would
    // find no hit and reject everything. A single invalid expression still counts as one, so this
    // exit is not taken and pass-through mode rejects every text.
    if (iCount == 0)
        return true;
    bool bHit = false;
    if (m_bModeWireAnd) {
        bHit = hitCount(strPayload, strMetadata) == iCount;
    } else {
        // OR-wired: the first hit decides.
        const Subject payload(strPayload);
        const Subject metadata(strMetadata);
        for (const QList<SharedPattern> *pList : {&m_lExpressions, &m_lInternalExpressions}) {
            for (const SharedPattern &expression : *pList) {
                if (expression.matcher.matches(payload) || expression.matcher.matches(metadata)) {
                    bHit = true;
                    // This leaves only the inner loop; the check after it keeps the internal list
                    // from being tried once the first list has hit.
                    break;
                }
            }
            if (bHit)
                break;
        }
    }
    // A hit is accepted in pass-through mode and rejected otherwise; without a hit it is the other
    // way round.
    return m_bModePassThrough ? bHit : !bHit;
}
