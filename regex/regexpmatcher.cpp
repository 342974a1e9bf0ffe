#include "regex/regexpmatcher.h"

#include <QVarLengthArray>

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// The compile options QRegularExpression gives PCRE2 for its pattern options.
uint32_t compileOptions(QRegularExpression::PatternOptions options)
{
    uint32_t uOptions = PCRE2_UTF;
    if (options & QRegularExpression::CaseInsensitiveOption)
        uOptions |= PCRE2_CASELESS;
    if (options & QRegularExpression::DotMatchesEverythingOption)
        uOptions |= PCRE2_DOTALL;
    if (options & QRegularExpression::MultilineOption)
        uOptions |= PCRE2_MULTILINE;
    if (options & QRegularExpression::ExtendedPatternSyntaxOption)
        uOptions |= PCRE2_EXTENDED;
    if (options & QRegularExpression::InvertedGreedinessOption)
        uOptions |= PCRE2_UNGREEDY;
    if (options & QRegularExpression::DontCaptureOption)
        uOptions |= PCRE2_NO_AUTO_CAPTURE;
    if (options & QRegularExpression::UseUnicodePropertiesOption)
        uOptions |= PCRE2_UCP;
    return uOptions;
}

// QRegularExpression's switch: JIT unless QT_ENABLE_REGEXP_JIT says 0.
bool jitEnabled()
{
    static const bool s_bEnabled = [] {
        const QByteArray baSwitch = qgetenv("QT_ENABLE_REGEXP_JIT");
        if (baSwitch.isEmpty())
            return true;
        bool bOk = false;
        const int iValue = baSwitch.toInt(&bOk);
        return !bOk || iValue != 0;
    }();
    return s_bEnabled;
}

// What one thread matches with: match data with room for the groups of the
// largest expression asked so far, a match context, and the larger JIT stack,
// made when a match first runs out of the default one (QRegularExpression's
// sizes, 32 KiB to 512 KiB) and then used for every match of the thread.
class ThreadMatchState
{
public:
    ThreadMatchState()
        : m_pContext(pcre2_match_context_create(nullptr))
    {
        if (m_pContext)
            pcre2_jit_stack_assign(m_pContext, &ThreadMatchState::jitStack, this);
    }
    ~ThreadMatchState()
    {
        pcre2_match_data_free(m_pData);
        pcre2_match_context_free(m_pContext);
        pcre2_jit_stack_free(m_pStack);
    }
    ThreadMatchState(const ThreadMatchState &) = delete;
    ThreadMatchState &operator=(const ThreadMatchState &) = delete;

    // A match from iOffset with room for uPairs offset pairs (the whole match
    // and the groups), its result as pcre2_match gives it.
    int match(const pcre2_code *pCode, PCRE2_SPTR pSubject, PCRE2_SIZE iLength, PCRE2_SIZE iOffset,
              uint32_t uOptions, uint32_t uPairs)
    {
        if (!m_pData || pcre2_get_ovector_count(m_pData) < uPairs) {
            pcre2_match_data_free(m_pData);
            m_pData = pcre2_match_data_create(uPairs, nullptr);
        }
        if (!m_pData || !m_pContext)
            return PCRE2_ERROR_NOMEMORY;
        int iResult = pcre2_match(pCode, pSubject, iLength, iOffset, uOptions, m_pData, m_pContext);
        if (iResult == PCRE2_ERROR_JIT_STACKLIMIT && !m_pStack) {
            m_pStack = pcre2_jit_stack_create(32 * 1024, 512 * 1024, nullptr);
            iResult = pcre2_match(pCode, pSubject, iLength, iOffset, uOptions, m_pData, m_pContext);
        }
        return iResult;
    }
    const PCRE2_SIZE *offsets() const { return pcre2_get_ovector_pointer(m_pData); }

private:
    static pcre2_jit_stack *jitStack(void *pState) { return static_cast<ThreadMatchState *>(pState)->m_pStack; }

    pcre2_match_data *m_pData = nullptr;
    pcre2_match_context *m_pContext;
    pcre2_jit_stack *m_pStack = nullptr;
};

// A group a replacement text names: "\N" or "\NN" at iPosition, iLength characters.
struct BackReference
{
    qsizetype iPosition;
    qsizetype iLength;
    int iGroup;
};

// The groups strAfter names, as QString::replace reads them: a backslash and
// a digit naming a group, and a second digit when the two name one too.
QVarLengthArray<BackReference, 8> backReferences(const QString &strAfter, int iGroups)
{
    QVarLengthArray<BackReference, 8> references;
    const qsizetype n = strAfter.size();
    const QChar *p = strAfter.constData();
    for (qsizetype i = 0; i < n - 1; ++i) {
        if (p[i] != u'\\')
            continue;
        int iGroup = p[i + 1].digitValue();
        if (iGroup <= 0 || iGroup > iGroups)
            continue;
        BackReference reference{i, 2, iGroup};
        if (i < n - 2) {
            const int iSecond = p[i + 2].digitValue();
            if (iSecond != -1 && iGroup * 10 + iSecond <= iGroups) {
                reference.iGroup = iGroup * 10 + iSecond;
                ++reference.iLength;
            }
        }
        references.append(reference);
    }
    return references;
}

ThreadMatchState &threadMatchState()
{
    thread_local ThreadMatchState t_state;
    return t_state;
}

} // namespace

struct RegExpMatcher::Code
{
    explicit Code(pcre2_code *p)
        : pCode(p)
    {
        uint32_t uGroups = 0;
        pcre2_pattern_info(pCode, PCRE2_INFO_CAPTURECOUNT, &uGroups);
        iGroups = int(uGroups);
        uint32_t uNewline = 0;
        pcre2_pattern_info(pCode, PCRE2_INFO_NEWLINE, &uNewline);
        bCrLfNewlines = uNewline == PCRE2_NEWLINE_CRLF || uNewline == PCRE2_NEWLINE_ANY
            || uNewline == PCRE2_NEWLINE_ANYCRLF;
    }
    ~Code() { pcre2_code_free(pCode); }
    Code(const Code &) = delete;
    Code &operator=(const Code &) = delete;

    pcre2_code *pCode;
    int iGroups = 0;
    // A carriage return and a line feed count as one character when a
    // global match steps on after an empty match.
    bool bCrLfNewlines = false;
};

RegExpMatcher::Subject::Subject(QStringView text)
    : m_text(text)
    , m_bValid(RegExpMatcher::isValidUtf16(text))
{
}

RegExpMatcher::RegExpMatcher(const QString &strPattern, QRegularExpression::PatternOptions options)
{
    int iError = 0;
    PCRE2_SIZE iErrorOffset = 0;
    pcre2_code *pCode = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(strPattern.utf16()), PCRE2_SIZE(strPattern.size()),
                                      compileOptions(options), &iError, &iErrorOffset, nullptr);
    if (!pCode)
        return;
    if (jitEnabled())
        pcre2_jit_compile(pCode, PCRE2_JIT_COMPLETE);
    m_pCode = std::make_shared<const Code>(pCode);
}

RegExpMatcher::RegExpMatcher(const QRegularExpression &re)
    : RegExpMatcher(re.pattern(), re.patternOptions())
{
}

bool RegExpMatcher::matches(const Subject &subject) const
{
    // The engine's own check would refuse such a text on every test.
    if (!m_pCode || !subject.isValidUtf16())
        return false;
    const QStringView text = subject.text();
    // A null text has no data: the empty text is tested instead.
    const auto *pText = text.isNull() ? u"" : reinterpret_cast<const char16_t *>(text.data());
    return threadMatchState().match(m_pCode->pCode, reinterpret_cast<PCRE2_SPTR>(pText), PCRE2_SIZE(text.size()), 0,
                                    PCRE2_NO_UTF_CHECK, 1)
        >= 0;
}

bool RegExpMatcher::replaceAll(QString &strText, const QString &strAfter) const
{
    if (!m_pCode || !isValidUtf16(strText))
        return false;
    const pcre2_code *pCode = m_pCode->pCode;
    const uint32_t uPairs = uint32_t(m_pCode->iGroups) + 1;
    const auto *pText = strText.isNull() ? u"" : reinterpret_cast<const char16_t *>(strText.constData());
    const auto pSubject = reinterpret_cast<PCRE2_SPTR>(pText);
    const qsizetype iLength = strText.size();
    ThreadMatchState &state = threadMatchState();
    const PCRE2_SIZE *pOffsets = nullptr;

    // The next match from iOffset; after an empty one, first a match there
    // that is not empty, then from one character on.
    const auto nextMatch = [&](qsizetype iOffset, bool bAfterEmpty) {
        if (iOffset > iLength)
            return false;
        int iResult;
        if (!bAfterEmpty) {
            iResult = state.match(pCode, pSubject, iLength, PCRE2_SIZE(iOffset), PCRE2_NO_UTF_CHECK, uPairs);
        } else {
            iResult = state.match(pCode, pSubject, iLength, PCRE2_SIZE(iOffset),
                                  PCRE2_NO_UTF_CHECK | PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED, uPairs);
            if (iResult == PCRE2_ERROR_NOMATCH) {
                ++iOffset;
                if (m_pCode->bCrLfNewlines && iOffset < iLength && pText[iOffset - 1] == u'\r'
                    && pText[iOffset] == u'\n')
                    ++iOffset;
                else if (iOffset < iLength && QChar::isLowSurrogate(pText[iOffset]))
                    ++iOffset;
                if (iOffset > iLength)
                    return false;
                iResult = state.match(pCode, pSubject, iLength, PCRE2_SIZE(iOffset), PCRE2_NO_UTF_CHECK, uPairs);
            }
        }
        pOffsets = state.offsets();
        return iResult >= 0;
    };
    if (!nextMatch(0, false))
        return false;

    const QVarLengthArray<BackReference, 8> references = backReferences(strAfter, m_pCode->iGroups);
    const QChar *pAfter = strAfter.constData();
    const qsizetype iAfter = strAfter.size();
    QString strOut;
    strOut.reserve(iLength + iAfter);
    qsizetype iLastEnd = 0;
    do {
        const qsizetype iStart = qsizetype(pOffsets[0]);
        const qsizetype iEnd = qsizetype(pOffsets[1]);
        if (iStart > iLastEnd)
            strOut.append(strText.constData() + iLastEnd, iStart - iLastEnd);
        qsizetype iAfterDone = 0;
        for (const BackReference &reference : references) {
            if (reference.iPosition > iAfterDone)
                strOut.append(pAfter + iAfterDone, reference.iPosition - iAfterDone);
            const PCRE2_SIZE uGroupStart = pOffsets[2 * reference.iGroup];
            const PCRE2_SIZE uGroupEnd = pOffsets[2 * reference.iGroup + 1];
            if (uGroupStart != PCRE2_UNSET && uGroupEnd > uGroupStart)
                strOut.append(strText.constData() + uGroupStart, qsizetype(uGroupEnd - uGroupStart));
            iAfterDone = reference.iPosition + reference.iLength;
        }
        if (iAfter > iAfterDone)
            strOut.append(pAfter + iAfterDone, iAfter - iAfterDone);
        iLastEnd = iEnd;
        if (!nextMatch(iEnd, iStart == iEnd))
            break;
    } while (true);
    if (iLength > iLastEnd)
        strOut.append(strText.constData() + iLastEnd, iLength - iLastEnd);
    strText = std::move(strOut);
    return true;
}

bool RegExpMatcher::isValidUtf16(QStringView text)
{
    const auto *p = reinterpret_cast<const char16_t *>(text.data());
    const qsizetype n = text.size();
    qsizetype i = 0;
#ifdef __SSE2__
    // Texts without surrogates, eight code units at a time.
    const __m128i mask = _mm_set1_epi16(short(0xF800));
    const __m128i surrogate = _mm_set1_epi16(short(0xD800));
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, mask), surrogate)) != 0)
            break;
    }
#endif
    for (; i < n; ++i) {
        const char16_t c = p[i];
        if ((c & 0xF800) != 0xD800)
            continue;
        // A high surrogate followed by a low one; anything else is refused.
        if (c >= 0xDC00 || i + 1 == n || (p[i + 1] & 0xFC00) != 0xDC00)
            return false;
        ++i;
    }
    return true;
}
