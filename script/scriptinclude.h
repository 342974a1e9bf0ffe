#pragma once

#include <QList>
#include <QObject>
#include <QString>

class Script;

// One line of an include-resolved script: where it comes from.
struct ScriptLine
{
    QObject *m_pOwner = nullptr; // the script host; not owned
    QString m_strFile;           // the script file as given, or an included file's absolute path
    int m_iLine = 0;             // line number in that file, from 1
    QString m_strText;           // the text without line end (a rewritten directive when unresolved)
};

// Resolves the whole-line directives #include "name" of a script file: each file is
// inserted once, at its first directive; later directives for it disappear. A name is
// looked up in the project directory, as given, and next to the including file, in
// that order. A missing file comments its directive out and is traced on the owner's
// command signal ("In file <file>, not found include file <name>"). The script file
// itself is not counted as included: a directive naming it inserts its text once more
// (and says so in the log), then it counts like any other. The log names the file and
// line of each directive that is missing, left out or not read, and the reason. Rebuilds lScriptLines (line k + 1 of the result is entry k) and
// returns the text; without owner, the empty text. When the owner asks for it, the
// text is also written to "<project directory>/<title>-resolvedIncludes.js"
// (through WriteGuard: a link or file another user may have planted is not
// written, and the refusal is traced on the owner's command signal as
// "Intermediate file <file> refused: ...").
// Only a regular file within SideFile::kScriptBytes is read, each include too;
// one that is not is marked as one that cannot be read, and the log line says
// why. When the script file itself is not read, the result is empty and
// *pstrError, when given, says why ("could not open <file>", or the refusal).
QString scriptIncludeFiles(Script *pOwner, QString strProjectDir, QString strFileName, QList<ScriptLine> &lScriptLines,
                           QString *pstrError = nullptr);

// Where the script text defines the function strName, as "<file>:<line>" of the
// line map: its last definition, a declaration ("function name(") or an
// assignment of a function ("name = function", "name: function", "name = (a) =>");
// "" when no line defines it (top-level code, a name the text does not define).
// A text search, not a parse: a definition written in a comment counts too.
QString scriptDefinitionPosition(const QList<ScriptLine> &lScriptLines, const QString &strName);

// The intermediate file of a title in a project directory. Path separators and NUL
// characters of the title become "_", so the file always lies in the directory.
QString scriptIntermediateFileName(const QString &strProjectDir, const QString &strTitle);
