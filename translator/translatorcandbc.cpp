// Reading of CAN database (DBC) files into a translator.
#include "translator/translatorlog.h"
#include "translator/translator.h"
#include "translator/translatormessage.h"
#include "translator/translatorsignalcan.h"

#include "core/sidefile.h"

#include <QDebug>
#include <QMap>
#include <QRegularExpression>
#include <QStringDecoder>

namespace {

// The anchor and the required whitespace keep indented names and longer keywords such as BO_TX_BU_
// from being taken for a message.
const QRegularExpression kReMessage(QStringLiteral("^BO_\\s"));
// Groups: name, multiplexer indicator (may be empty), bit layout, rest. " SG_ Speed m2 : 8|16@1+
// (0.1,0) [0|250]" gives "Speed", "m2", "8|16@1+" and "(0.1,0) [0|250]".
const QRegularExpression kReSignal(QStringLiteral("^\\s*SG_\\s+([^\\s:]*)\\s*([^\\s:]*)\\s*:\\s*(\\S*)\\s*(.*)$"));
// Groups: start bit, length, byte order digit, sign. Negative numbers match here and are left to
// isValidLayout to judge.
const QRegularExpression kReBitField(QStringLiteral("^(-?\\d+)\\|(-?\\d+)@([01])([+-])$"));
// (factor,offset) [min|max] "unit" receivers; every part after the first optional.
const QRegularExpression kReSignalRest(QStringLiteral(
    "^\\(([^,)]*),([^)]*)\\)\\s*(\\[[^\\]]*\\])?\\s*(\"(?:[^\"\\\\]|\\\\.)*\")?\\s*(.*)$"));
const QRegularExpression kReRange(QStringLiteral("^\\[.*\\]$"));
const QRegularExpression kReRangeSeparators(QStringLiteral("[\\[\\|\\]]"));
// "m3" captures 3; "m3M" also captures the M of a signal that is multiplexed and a multiplexer
// itself.
const QRegularExpression kReMultiplexed(QStringLiteral("^m(\\d+)(M?)$"));
// Group 1 is set for a message comment, groups 2 and 3 for a signal comment, and none of the three
// for a node, variable or network comment; group 4 is the text.
const QRegularExpression kReComment(
    QStringLiteral("^CM_\\s+(?:(?:BU_|EV_)\\s+\\S+\\s+|BO_\\s+(\\d+)\\s+|SG_\\s+(\\d+)\\s+(\\S+)\\s+)?"
                   "\"((?:[^\"\\\\]|\\\\.)*)\"\\s*;?\\s*$"),
    QRegularExpression::DotMatchesEverythingOption);
// The pairs may run over several lines, which read joins with line feeds, so the dot has to match
// those too.
const QRegularExpression kReValues(QStringLiteral("^VAL_\\s+(\\d+)\\s+(\\S+)\\s+(.*)$"),
                                    QRegularExpression::DotMatchesEverythingOption);
const QRegularExpression kReValuePair(QStringLiteral("(-?\\d+)\\s+\"((?:[^\"\\\\]|\\\\.)*)\""));
const QRegularExpression kReWhitespace(QStringLiteral("\\s+"));

QString unescape(QString strText)
{
    QString strOut;
    strOut.reserve(strText.size());
    for (qsizetype i = 0; i < strText.size(); ++i) {
        if (strText.at(i) == QLatin1Char('\\') && i + 1 < strText.size())
            ++i;
        strOut += strText.at(i);
    }
    return strOut;
}

// Whether a double-quoted text is still open at the end of the line (escapes honoured).
bool endsInsideQuote(const QString &strLine, bool bInside)
{
    // A backslash counts as an escape only inside quotes, where the character after it is passed
    // over, so \" does not close the text.
    for (qsizetype i = 0; i < strLine.size(); ++i) {
        const QChar c = strLine.at(i);
        if (bInside && c == QLatin1Char('\\'))
            ++i;
        else if (c == QLatin1Char('"'))
            bInside = !bInside;
    }
    return bInside;
}

// Whole decimal numbers within 32 bits only: "250" gives 250, while "0.5", "3000000000" and an
// empty text give 0.
qint64 toInt32OrZero(const QString &strText)
{
    bool bOk = false;
    const int i = strText.toInt(&bOk, 10);
    return bOk ? i : 0;
}

// DBC files come as UTF-8 or in a Windows code page; the latter is read as Latin-1.
QString decodeContent(const QByteArray &aContent)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString strText = decoder(aContent);
    // The error flag is meaningful only after the conversion above has run. A single degree sign
    // byte 0xB0 is invalid UTF-8, for example, and switches the whole file to Latin-1.
    if (decoder.hasError())
        strText = QString::fromLatin1(aContent);
    // A byte order mark left in place would become part of the first line's keyword.
    if (strText.startsWith(QChar(0xfeff)))
        strText.remove(0, 1);
    return strText;
}

// Reads the lines of one database in a single pass, creating messages and signals in the
// translator as it meets them. An unusable line is reported or counted and reading goes on, so a
// false result can still leave a partly filled translator.
class DbcReader
{
public:
    explicit DbcReader(Translator *pTranslator) : m_pTranslator(pTranslator) {}

    bool read(const QStringList &lLines);

private:
    void readMessage(const QString &strLine);
    void readSignal(const QString &strLine, const QRegularExpressionMatch &match);
    void readComment(const QString &strStatement);
    void readValues(const QString &strStatement);
    void linkMultiplexers();
    void skip(const QString &strWhat) { ++m_mSkipped[strWhat]; }
    TranslatorSignalCan *findSignal(quint64 uId, const QString &strName) const;

    Translator *m_pTranslator;
    // The message that SG_ lines are added to; null after an empty line or an unusable BO_ line,
    // and signals are then skipped.
    TranslatorMessage *m_pCurrent = nullptr;
    // The messages created by this reader, so that linking leaves messages from elsewhere alone.
    QList<TranslatorMessage *> m_lRead;
    // Skipped lines counted by keyword or reason, for one summary report instead of a line each.
    QMap<QString, int> m_mSkipped;
    // Turns false for an unusable message or signal line; skipped statements do not change it.
    bool m_bResult = true;
};

bool DbcReader::read(const QStringList &lLines)
{
    bool bNewSymbols = false;
    for (qsizetype i = 0; i < lLines.size(); ++i) {
        QString strLine = lLines.at(i);
        if (strLine.trimmed().isEmpty()) {
            // An empty line ends the message, so a later SG_ line needs a new BO_ line before it.
            m_pCurrent = nullptr;
            bNewSymbols = false;
            continue;
        }
        // The list of new symbols: indented names below "NS_ :".
        if (bNewSymbols && strLine.at(0).isSpace()) {
            skip(QStringLiteral("NS_"));
            continue;
        }
        // The first line that is not indented ends the list. If the flag stayed set, the indented
        // SG_ lines of a following message would be counted as symbols.
        bNewSymbols = false;
        if (kReMessage.match(strLine).hasMatch()) {
            readMessage(strLine);
            continue;
        }
        const QRegularExpressionMatch signalMatch = kReSignal.match(strLine);
        if (signalMatch.hasMatch()) {
            if (m_pCurrent)
                readSignal(strLine, signalMatch);
            else
                skip(QStringLiteral("SG_ outside a message"));
            continue;
        }
        // Other statements may hold quoted texts across lines: read them whole.
        bool bInside = endsInsideQuote(strLine, false);
        // Each following line is scanned alone, starting inside the quote. Advancing i here keeps
        // the outer loop from reading these lines again, and the end of the file stops an unclosed
        // text.
        while (bInside && i + 1 < lLines.size()) {
            strLine += QLatin1Char('\n') + lLines.at(++i);
            bInside = endsInsideQuote(lLines.at(i), true);
        }
        const QString strKeyword = strLine.section(kReWhitespace, 0, 0, QString::SectionSkipEmpty);
        if (strKeyword == QLatin1String("CM_"))
            readComment(strLine);
        else if (strKeyword == QLatin1String("VAL_"))
            readValues(strLine);
        else {
            if (strKeyword == QLatin1String("NS_"))
                bNewSymbols = true;
            skip(strKeyword);
        }
    }
    // Linking waits until all lines are read, since a multiplexed signal may stand before its
    // multiplexer.
    linkMultiplexers();
    if (!m_mSkipped.isEmpty()) {
        QStringList lSkipped;
        for (auto it = m_mSkipped.cbegin(); it != m_mSkipped.cend(); ++it)
            lSkipped.append(QStringLiteral("%1 (%2)").arg(it.key()).arg(it.value()));
        m_pTranslator->report(QStringLiteral("Translator::openCanDbcFile: skipped lines: ") +
                              lSkipped.join(QStringLiteral(", ")));
    }
    return m_bResult;
}

void DbcReader::readMessage(const QString &strLine)
{
    // Cleared first, so that the signals below an unusable message line are not added to the
    // message before it.
    m_pCurrent = nullptr;
    const QStringList lPieces = strLine.split(kReWhitespace, Qt::SkipEmptyParts);
    qCDebug(lcTranslator) << "Message:" << lPieces;
    bool bOk = false;
    // "BO_ 291 Engine: 8 ECU" gives the id 291 and the name "Engine:", whose colon is cut below.
    // Ids above 4294967295 fail the conversion; the length and sender fields are not used.
    const quint32 uId = lPieces.size() >= 3 ? lPieces.at(1).toUInt(&bOk, 10) : 0;
    QString strName = lPieces.size() >= 3 ? lPieces.at(2) : QString();
    if (strName.endsWith(QLatin1Char(':')))
        strName.chop(1);
    if (!bOk || strName.isEmpty()) {
        m_pTranslator->report(QStringLiteral("Translator::openCanDbcFile: unusable message line, skipped: %1")
                                  .arg(strLine.trimmed()));
        m_bResult = false;
        return;
    }
    auto *pMessage = new TranslatorMessage(m_pTranslator, strName, qulonglong(uId));
    m_pTranslator->adoptMessage(pMessage);
    // With a duplicate id the later message takes the place in the table, and comments and value
    // texts that follow go to it.
    m_pTranslator->fileNumericId(uId, pMessage);
    m_lRead.append(pMessage);
    m_pCurrent = pMessage;
}

void DbcReader::readSignal(const QString &strLine, const QRegularExpressionMatch &match)
{
    qCDebug(lcTranslator) << "Signal:" << strLine.split(kReWhitespace, Qt::SkipEmptyParts);
    const QString strName = match.captured(1);
    const QString strIndicator = match.captured(2);
    const QString strStartLengthEndian = match.captured(3);
    // For "(0.1,-40) [0|250] "km/h" ECU" the groups are 0.1, -40, [0|250], "km/h" with its quotes,
    // and ECU. Without a match all captures are empty, and the signal is still created, without
    // scaling, range or unit.
    const QRegularExpressionMatch rest = kReSignalRest.match(match.captured(4));
    const QString strKA1 = rest.hasMatch() ? QStringLiteral("(%1,%2)").arg(rest.captured(1), rest.captured(2))
                                           : QString();
    const QString strMinMax = rest.captured(3);
    const QString strKA2 = rest.captured(4);
    const QString strReceiver = rest.captured(5);
    qCDebug(lcTranslator) << "strStartLengthEndian:" << strStartLengthEndian;
    qCDebug(lcTranslator) << "strKA1:" << strKA1;
    qCDebug(lcTranslator) << "strMinMax:" << strMinMax;
    qCDebug(lcTranslator) << "strKA2:" << strKA2;
    qCDebug(lcTranslator) << "strReceiver:" << strReceiver;
    if (strName.isEmpty()) {
        m_pTranslator->report(QStringLiteral("Translator::openCanDbcFile: signal without a name, skipped: %1")
                                  .arg(strLine.trimmed()));
        m_bResult = false;
        return;
    }
    const QRegularExpressionMatch bitField = kReBitField.match(strStartLengthEndian);
    bool bStartOk = false;
    bool bLengthOk = false;
    const qint64 iStartBit = bitField.captured(1).toLongLong(&bStartOk);
    const qint64 iBitLength = bitField.captured(2).toLongLong(&bLengthOk);
    // In DBC files @0 marks big-endian (Motorola) and @1 little-endian (Intel) bit order.
    const bool bCanBigEndian = bitField.captured(3) == QLatin1String("0");
    // The layout is checked before the signal is constructed, so no signal with an impossible bit
    // range enters the message.
    if (!bitField.hasMatch() || !bStartOk || !bLengthOk ||
        !TranslatorSignalCan::isValidLayout(bCanBigEndian, iStartBit, iBitLength)) {
        m_pTranslator->report(
            QStringLiteral("Translator::openCanDbcFile: Signal %1: start bit and length \"%2\" do not fit a CAN "
                           "payload of up to 64 bytes, skipped")
                .arg(strName, strStartLengthEndian));
        m_bResult = false;
        return;
    }

    auto *pSignal = new TranslatorSignalCan(m_pTranslator, strName, bCanBigEndian, iStartBit, iBitLength);
    pSignal->m_bSigned = bitField.captured(4) == QLatin1String("-");
    if (rest.hasMatch()) {
        bool bFactorOk = false;
        bool bOffsetOk = false;
        const double dFactor = rest.captured(1).trimmed().toDouble(&bFactorOk);
        const double dOffset = rest.captured(2).trimmed().toDouble(&bOffsetOk);
        // Both numbers must be readable or neither is used: "(2,x)" leaves the signal with the
        // scaling it was constructed with.
        if (bFactorOk && bOffsetOk) {
            pSignal->m_dFactor = dFactor;
            pSignal->m_dOffset = dOffset;
        } else {
            m_pTranslator->report(
                QStringLiteral("Translator::openCanDbcFile: Signal %1: factor and offset %2 are no numbers, 1 and 0 used")
                    .arg(strName, strKA1));
        }
    }
    if (strIndicator == QLatin1String("M")) {
        pSignal->m_bMultiplexer = true;
    } else if (!strIndicator.isEmpty()) {
        const QRegularExpressionMatch multiplexed = kReMultiplexed.match(strIndicator);
        bool bOk = false;
        // For "m3" the value is 3. An indicator that does not match leaves an empty capture, which
        // fails the conversion as a number beyond 32 bits does.
        const int iValue = multiplexed.captured(1).toInt(&bOk, 10);
        if (multiplexed.hasMatch() && bOk) {
            pSignal->m_bMultiplexed = true;
            pSignal->m_iMultiplexValue = iValue;
            pSignal->m_bMultiplexer = !multiplexed.captured(2).isEmpty();
        } else {
            m_pTranslator->report(
                QStringLiteral("Translator::openCanDbcFile: Signal %1: unknown multiplexer indicator %2, shown always")
                    .arg(strName, strIndicator));
        }
    }
    if (kReRange.match(strMinMax).hasMatch()) {
        const QStringList lMinMax = strMinMax.split(kReRangeSeparators, Qt::SkipEmptyParts);
        qCDebug(lcTranslator) << "strlMinMax:" << lMinMax;
        pSignal->m_iMinimum = lMinMax.size() > 0 ? toInt32OrZero(lMinMax.at(0)) : 0;
        pSignal->m_iMaximum = lMinMax.size() > 1 ? toInt32OrZero(lMinMax.at(1)) : 0;
    }
    // The unit was captured with its quotes; they are removed before the escapes are resolved.
    if (strKA2.size() >= 2)
        pSignal->m_strUnit = unescape(strKA2.mid(1, strKA2.size() - 2));
    m_pCurrent->appendCatalogSignal(pSignal);
}

// Finds only what has been read already, so CM_ and VAL_ statements take effect only after their
// message. Names are compared exactly; an unknown id, an unknown name or a signal of another class
// gives null.
TranslatorSignalCan *DbcReader::findSignal(quint64 uId, const QString &strName) const
{
    TranslatorMessage *pMessage = m_pTranslator->getMessageByNumericId(uId);
    if (!pMessage)
        return nullptr;
    for (TranslatorSignal *pSignal : pMessage->getSignals()) {
        if (pSignal && pSignal->getName() == strName)
            return qobject_cast<TranslatorSignalCan *>(pSignal);
    }
    return nullptr;
}

void DbcReader::readComment(const QString &strStatement)
{
    const QRegularExpressionMatch match = kReComment.match(strStatement);
    if (!match.hasMatch()) {
        skip(QStringLiteral("CM_ (unreadable)"));
        return;
    }
    const QString strText = unescape(match.captured(4));
    // An id group that took no part in the match tells the comment kinds apart, so the text itself
    // is never inspected for that.
    if (match.hasCaptured(2)) {
        if (TranslatorSignalCan *pSignal = findSignal(match.captured(2).toULongLong(), match.captured(3)))
            pSignal->m_strComment = strText;
        else
            skip(QStringLiteral("CM_ SG_ (unknown signal)"));
    } else if (match.hasCaptured(1)) {
        if (TranslatorMessage *pMessage = m_pTranslator->getMessageByNumericId(match.captured(1).toULongLong()))
            pMessage->setComment(strText);
        else
            skip(QStringLiteral("CM_ BO_ (unknown message)"));
    } else {
        skip(QStringLiteral("CM_ (network, node or variable)"));
    }
}

void DbcReader::readValues(const QString &strStatement)
{
    const QRegularExpressionMatch match = kReValues.match(strStatement);
    // A value list of an environment variable has a name where the id is expected, so it does not
    // match and is counted as skipped.
    TranslatorSignalCan *pSignal =
        match.hasMatch() ? findSignal(match.captured(1).toULongLong(), match.captured(2)) : nullptr;
    if (!pSignal) {
        skip(QStringLiteral("VAL_ (no signal of the database)"));
        return;
    }
    // Scans for number and text pairs, so "1 "On" 0 "Off" ;" gives two entries and the closing
    // semicolon is passed over. A number beyond 64 bits drops only its own pair.
    auto it = kReValuePair.globalMatch(match.captured(3));
    while (it.hasNext()) {
        const QRegularExpressionMatch pair = it.next();
        bool bOk = false;
        const qint64 iRaw = pair.captured(1).toLongLong(&bOk);
        if (bOk)
            pSignal->m_hValueDescriptions.insert(iRaw, unescape(pair.captured(2)));
    }
}

// Gives each multiplexed signal of a message the pointer to the signal whose value selects it.
void DbcReader::linkMultiplexers()
{
    for (TranslatorMessage *pMessage : qAsConst(m_lRead)) {
        TranslatorSignalCan *pSwitch = nullptr;
        for (TranslatorSignal *pSignal : pMessage->getSignals()) {
            // The static cast relies on readSignal being what fills these messages, with CAN
            // signals only.
            auto *pCan = static_cast<TranslatorSignalCan *>(pSignal);
            // Only a plain "M" signal qualifies. One marked "m2M" depends on a switch itself, so
            // it is linked to the top one like the other multiplexed signals.
            if (pCan->m_bMultiplexer && !pCan->m_bMultiplexed) {
                pSwitch = pCan;
                break;
            }
        }
        if (!pSwitch)
            continue;
        for (TranslatorSignal *pSignal : pMessage->getSignals()) {
            auto *pCan = static_cast<TranslatorSignalCan *>(pSignal);
            if (pCan->m_bMultiplexed)
                pCan->m_pMultiplexer = pSwitch;
        }
    }
}

} // namespace

// The kind is claimed before the file is looked at, so a translator holding another kind of
// catalog is refused without any file access. Nothing held is cleared here: a further database
// adds to the messages present.
bool Translator::openCanDbcFile(QString strFile)
{
    if (!claimMode(MODE_CAN))
        return false;
    qCDebug(lcTranslator) << "Translator::openCanDbcFile";
    if (strFile.isEmpty())
        return false;
    const SideFile::Content file = SideFile::read(strFile, SideFile::kCatalogBytes);
    if (!file.isRead()) {
        qCDebug(lcTranslator).noquote() << "Translator::openCanDbcFile: " + file.strError;
        return false;
    }
    QStringList lLines = decodeContent(file.baBytes).split(QLatin1Char('\n'));
    // Windows line ends are cut here, because a carriage return would otherwise stay inside quoted
    // texts that run over several lines.
    for (QString &strLine : lLines) {
        if (strLine.endsWith(QLatin1Char('\r')))
            strLine.chop(1);
    }
    DbcReader reader(this);
    return reader.read(lLines);
}
