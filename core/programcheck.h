#pragma once

#include <QString>

// Whether the kernel would refuse to run strProgram for a child that starts in
// strWorkingDir (empty: the current directory), told without starting it: the error
// number execve (or the child's chdir) would answer, or 0 when, as far as can be seen
// beforehand, it would run. The program is found as QProcess finds it: a name without
// a slash in PATH, a relative path from the working directory. "#!" interpreters are
// followed as the kernel follows them, to its depth.
//
// QProcess keeps one pipe descriptor for good after every start that fails, so a
// program is checked here before it is handed to QProcess.
//
// Refused: a missing working directory or program, a program or interpreter that is
// no regular file or that we may not execute, a "#!" line without interpreter, a chain
// of interpreters deeper than the kernel follows, and a file of no format the kernel
// knows (neither "#!" nor ELF) while no other format is registered with binfmt_misc.
// Whatever cannot be told (an unreadable header, a "#!" line longer than the kernel
// reads) counts as runnable.
int programStartError(const QString &strProgram, const QString &strWorkingDir);

// Whether a child could change into strWorkingDir: 0, or the error number (no such
// directory, not a directory, no search permission). The first check of
// programStartError; a caller that names the folder apart from the program asks it
// after that refused, to tell the two reasons apart.
int workingDirError(const QString &strWorkingDir);
