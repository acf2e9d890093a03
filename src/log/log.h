#pragma once

#include <QString>

namespace cu::log
{

// Appends "time stamp TAB text CR LF" to the log file next to the executable, when logging is on
// or the command line holds "/D" in any case. Never reports a failure.
void SchrijfLog(const QString &text);

// The log file's path: executable dir, separator, executable name, ".LOG".
QString logPath();

// Closes the log file and forgets it was tried (for tests that switch executables).
void resetLogState();

} // namespace cu::log
