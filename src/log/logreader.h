#pragma once

#include <QByteArray>
#include <QString>

namespace cu::log
{

// Opens the log file for the viewer as the writer does, creating it empty when it is missing.
// Once open it is the program's log file, also for a writer whose own open failed earlier.
// Returns whether the log is open.
[[nodiscard]] bool openForViewer();

// Reads the program's open log file from its first byte, one entry at a time. An entry ends at
// a comma or a line end (CR, LF or CR LF), which belongs to no entry; blanks at its start are
// skipped. Lines written meanwhile still go to the end of the file.
class LogReader
{
public:
    // False at the end of the log, at a read error, or when the log is not open.
    [[nodiscard]] bool next(QString &entry);

private:
    [[nodiscard]] bool fill();

    QByteArray buf_;
    qsizetype at_ = 0;
    qint64 offset_ = 0; // file position of the byte after buf_
    bool done_ = false;
    bool failed_ = false;
    bool skipLf_ = false; // the previous entry ended at a CR
};

} // namespace cu::log
