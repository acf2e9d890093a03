#pragma once

// Shared between the log writer and the viewer's reader; not for other subsystems.
class QFile;

namespace cu::log::detail
{

// Opens the program's log file unless it is open already (a failed earlier open is retried).
// Returns the open file, or null.
QFile *openLogFile();
// The open log file, or null when it is not open.
QFile *logFile();

} // namespace cu::log::detail
