#pragma once

#include <QString>

namespace cu::log
{

// Appends "time stamp TAB text CR LF" to the log file in filesDir(), when logging is on
// or the command line holds "/D" in any case. Control characters in the text are written as
// escapes (\r, \n, \t, \x00, ...). Only a regular file (or a new one) is written; any other kind
// of file at the log's path loses the line. Never reports a failure.
void SchrijfLog(const QString &text);

// A line that says why the run failed (a page not read, a warning not delivered, the database):
// written as SchrijfLog writes it and, in a quiet run, also to stderr whatever the logging rule
// says, so that a scheduler's journal or mail holds the reason.
void writeFailure(const QString &text);
// A failure a person must mend before any run can do its work: written as SchrijfLog writes it
// and to stderr in every run.
void writeFatalFailure(const QString &text);

// Installs a Qt message handler that drops the warnings of platform plugins about features they
// lack ("This plugin does not support propagateSizeHints()") and the one about a missing
// XDG_RUNTIME_DIR, and passes every other message on. Called before the application object is
// made.
void dropPlatformChatter();

// The log file's path: filesDir(), separator, executable name, ".LOG".
QString logPath();

// Closes the log file and forgets it was tried (for tests that switch executables).
void resetLogState();

} // namespace cu::log
