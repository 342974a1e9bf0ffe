/*
 * Turns a script file with #include lines into one text and keeps a parallel list that tells, for
 * each line of that text, which file and line it came from. scriptIncludeFiles loads the script
 * into the list, then scans it repeatedly, putting the lines of included files in place of their
 * directives, until a whole scan meets none; only then are the lines joined.
 * scriptDefinitionPosition searches that list, so it needs it as the resolver left it. Reading
 * goes through SideFile and writing through WriteGuard, and either can refuse a path.
 */
#include "script/scriptinclude.h"
#include "script/scriptlog.h"

#include "core/sidefile.h"
#include "core/writeguard.h"
#include "script/script.h"
#include "script/scriptkeys.h"

#include <QBuffer>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QTextStream>

namespace {

// Appends one entry per line of the file (at least one). A file that cannot be
// read, is no regular file or is too large adds nothing: its content says why.
SideFile::Content readScriptLines(const QString &strPath, const QString &strMapName, QObject *pOwner,
                                  QList<ScriptLine> &lLines)
{
    SideFile::Content content = SideFile::read(strPath, SideFile::kScriptBytes);
    if (!content.isRead())
        return content;
    // The buffer works on the bytes held in content without copying them, so content has to
    // outlive it. Text mode turns "\r\n" into "\n".
    QBuffer file(&content.baBytes);
    file.open(QIODevice::ReadOnly | QIODevice::Text);
    QTextStream stream(&file);
    stream.setEncoding(QStringConverter::Utf8);
    int iLine = 0;
    // The end is tested after the read, so an empty file still gives one entry with empty text.
    // The file "a\nb\n" gives two entries, numbered 1 and 2.
    do {
        lLines.append(ScriptLine{pOwner, strMapName, ++iLine, stream.readLine()});
    } while (!stream.atEnd());
    return content;
}

// Whether the line is a directive, and the name it includes: the rest of the line
// after the opening quote, up to the next quote.
bool includeName(const QString &strText, QString *pName)
{
    // Only white space may stand before the directive. The resolver relies on this to come to an
    // end: a directive rewritten to begin with "//" no longer matches.
    static const QRegularExpression reDirective(QStringLiteral("^\\s*#include\\s*\""));
    const QRegularExpressionMatch match = reDirective.match(strText);
    if (!match.hasMatch())
        return false;
    *pName = strText.mid(match.capturedEnd());
    // A missing closing quote is tolerated: the rest of the line is then the name.
    const qsizetype iQuote = pName->indexOf(QLatin1Char('"'));
    if (iQuote >= 0)
        pName->truncate(iQuote);
    return true;
}

// The first of the three places that exists, or the last one when none does.
QString includePath(const QString &strProjectDir, const QString &strName, const QString &strIncludingFile,
                    bool *pbFound)
{
    // Unless it is absolute, the name as given is relative to the current directory of the
    // process. The third place depends on the file the directive line came from, so a nested
    // include is looked up beside its own file and not beside the main script.
    const QStringList lCandidates{strProjectDir + QLatin1Char('/') + strName, strName,
                                  QFileInfo(strIncludingFile).absolutePath() + QLatin1Char('/') + strName};
    for (const QString &strCandidate : lCandidates) {
        if (QFileInfo::exists(strCandidate)) {
            *pbFound = true;
            // The absolute path is the identity of a file in the list of included files, so two
            // directives that reach one path through different places count as the same file.
            return QFileInfo(strCandidate).absoluteFilePath();
        }
    }
    *pbFound = false;
    return QFileInfo(lCandidates.last()).absoluteFilePath();
}

// A refusal (a link or file another user may have planted) is also traced
// on the owner's command signal.
void writeIntermediateFile(Script *pOwner, const QString &strName, const QString &strText)
{
    qCDebug(lcScript).noquote() << "scriptIncludeFiles: try to write file:" << strName;
    QFile file;
    QString strError;
    bool bRefused = false;
    // An ordinary failure to open is only logged; the signal is kept for refusals. Neither affects
    // the script, whose text the caller returns in any case.
    if (!WriteGuard::open(&file, strName, QIODevice::WriteOnly | QIODevice::Truncate, &strError, &bRefused)) {
        qCDebug(lcScript).noquote() << "scriptIncludeFiles: cannot write" << strError;
        if (bRefused)
            pOwner->emitCommand(Message(pOwner->title(), QString(), QDateTime::currentDateTime(),
                                        QStringLiteral("Intermediate file ") + strError, ScriptKeys::MetaTrace));
        return;
    }
    file.write(strText.toUtf8());
}

} // namespace

QString scriptIntermediateFileName(const QString &strProjectDir, const QString &strTitle)
{
    // Works on a copy and replaces character by character: the title "a/b" gives the file name
    // "a_b-resolvedIncludes.js".
    QString strSafeTitle = strTitle;
    for (QChar &c : strSafeTitle) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() == 0)
            c = QLatin1Char('_');
    }
    // Both values go in with one arg call, so a "%2" inside the project directory is not taken for
    // a place marker.
    return ScriptKeys::IntermediateFile.arg(strProjectDir, strSafeTitle);
}

QString scriptDefinitionPosition(const QList<ScriptLine> &lScriptLines, const QString &strName)
{
    // With an empty name the pattern would fit any anonymous "function (" and report a place that
    // defines nothing.
    if (strName.isEmpty())
        return QString();
    // A declaration "function name(" (or "function* name("), or an assignment of a
    // function to the name: "name = function", "name: function", "name = (a) =>",
    // "name = a =>". The name stands alone: "other_name" or "o.name(" is no match.
    const QString strEscaped = QRegularExpression::escape(strName);
    // The one arg call fills both "%1" markers. The second branch accepts a dot before the name,
    // so "o.run = function () {" is found for "run", while "rerun = function () {" is not, because
    // "e" is a word character.
    const QRegularExpression reDefinition(
        QStringLiteral("(?:^|[^\\w$.])function\\s*\\*?\\s*%1\\s*\\("
                       "|(?:^|[^\\w$])%1\\s*[:=]\\s*(?:async\\s+)?(?:function\\b|\\([^()]*\\)\\s*=>|[\\w$]+\\s*=>)")
            .arg(strEscaped));
    // The last definition is the one a call finds.
    for (qsizetype i = lScriptLines.size() - 1; i >= 0; --i) {
        const ScriptLine &line = lScriptLines.at(i);
        if (line.m_strText.contains(reDefinition))
            return QStringLiteral("%1:%2").arg(line.m_strFile).arg(line.m_iLine);
    }
    return QString();
}

QString scriptIncludeFiles(Script *pOwner, QString strProjectDir, QString strFileName, QList<ScriptLine> &lScriptLines,
                           QString *pstrError)
{
    qCDebug(lcScript) << "scriptIncludeFiles";
    if (!pOwner)
        return QString();
    lScriptLines.clear();
    QStringList lIncluded;
    const SideFile::Content script = readScriptLines(strFileName, strFileName, pOwner, lScriptLines);
    if (!script.isRead() && pstrError) {
        *pstrError = script.eStatus == SideFile::Status::Refused ? script.strError
                                                                 : QStringLiteral("could not open ") + strFileName;
        return QString();
    }

    bool bDirectiveSeen = true;
    while (bDirectiveSeen) {
        bDirectiveSeen = false;
        for (qsizetype i = 0; i < lScriptLines.size(); ++i) {
            QString strName;
            if (!includeName(lScriptLines.at(i).m_strText, &strName))
                continue;
            bDirectiveSeen = true;
            // A copy, because the entry is rewritten or removed below while its file, line and
            // text are still needed.
            const ScriptLine directive = lScriptLines.at(i);
            // Where the directive stands, for the log.
            const QString strWhere = QStringLiteral("In file %1, line %2, include file %3")
                                         .arg(directive.m_strFile, QString::number(directive.m_iLine), strName);
            bool bFound = false;
            const QString strPath = includePath(strProjectDir, strName, directive.m_strFile, &bFound);
            if (!bFound) {
                pOwner->emitCommand(Message(pOwner->title(), QString(), QDateTime::currentDateTime(),
                                            QStringLiteral("In file ") + directive.m_strFile
                                                + QStringLiteral(", not found include file ") + strName,
                                            ScriptKeys::MetaTrace));
                // Rewritten in place rather than removed, so the line count stays the same and the
                // reader of the resolved text sees what was missing.
                lScriptLines[i].m_strText = QStringLiteral("//") + directive.m_strText;
                qCDebug(lcScript).noquote() << QStringLiteral("scriptIncludeFiles: include found, but file not! ")
                        + strWhere + QStringLiteral(": not found in %1, as given, nor beside the including file")
                                         .arg(strProjectDir);
            } else if (lIncluded.contains(strPath)) {
                qCDebug(lcScript).noquote() << QStringLiteral("scriptIncludeFiles: ") + strWhere
                        + QStringLiteral(" (%1) is included already: the directive is left out").arg(strPath);
                lScriptLines.removeAt(i);
            } else {
                if (strPath == QFileInfo(strFileName).absoluteFilePath()) {
                    qCDebug(lcScript).noquote() << QStringLiteral("scriptIncludeFiles: ") + strWhere
                            + QStringLiteral(" is the script file itself: its text is inserted once more");
                }
                // Entered before the file is read. A file that cannot be read is therefore tried
                // once, its later directives being removed, and a file that includes itself finds
                // its own path here instead of being inserted without end.
                lIncluded.append(strPath);
                QList<ScriptLine> lIncludedLines;
                const SideFile::Content included = readScriptLines(strPath, strPath, pOwner, lIncludedLines);
                if (included.isRead()) {
                    lScriptLines.removeAt(i);
                    // With the directive at i = 4 and three included lines, these take entries 4,
                    // 5 and 6, and the line that followed the directive moves from 5 to 7. Each
                    // entry keeps its own file and line number, so the map needs no correction.
                    for (qsizetype k = 0; k < lIncludedLines.size(); ++k)
                        lScriptLines.insert(i + k, lIncludedLines.at(k));
                } else {
                    lScriptLines[i].m_strText = QStringLiteral("// Error on open include file: ") + directive.m_strText;
                    qCDebug(lcScript).noquote() << QStringLiteral("scriptIncludeFiles: error on open include file: ")
                            + strWhere + QStringLiteral(" (%1): ").arg(strPath) + included.strError;
                }
            }
        }
    }

    QString strResolved;
    for (const ScriptLine &line : std::as_const(lScriptLines)) {
        strResolved += line.m_strText;
        strResolved += QLatin1Char('\n');
    }
    if (pOwner->writeIntermediateFiles())
        writeIntermediateFile(pOwner, scriptIntermediateFileName(strProjectDir, pOwner->title()), strResolved);
    return strResolved;
}
