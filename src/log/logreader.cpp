#include "log/logreader.h"

#include "log/logfile_p.h"

#include <QFile>

namespace cu::log
{
namespace
{
constexpr qint64 kBlock = 256 * 1024;
}

bool openForViewer()
{
    return detail::openLogFile() != nullptr;
}

bool LogReader::fill()
{
    QFile *f = detail::logFile();
    // Seek before every block: the writer moves the shared position to the end.
    if (!f || !f->seek(offset_)) {
        done_ = failed_ = true;
        return false;
    }
    buf_.resize(kBlock);
    const qint64 n = f->read(buf_.data(), kBlock);
    if (n <= 0) {
        buf_.clear();
        at_ = 0;
        done_ = true;
        failed_ = n < 0;
        return false;
    }
    buf_.resize(n);
    at_ = 0;
    offset_ += n;
    return true;
}

bool LogReader::next(QString &entry)
{
    if (done_)
        return false;
    QByteArray piece;
    bool started = false; // a byte of this entry (or its end) was seen
    bool leading = true;
    for (;;) {
        if (at_ >= buf_.size() && !fill()) {
            // The end of the log ends the last entry, if there is one; a read error drops it.
            if (!started || failed_)
                return false;
            entry = QString::fromUtf8(piece);
            return true;
        }
        if (skipLf_) {
            skipLf_ = false;
            if (buf_[at_] == '\n') {
                ++at_;
                continue;
            }
        }
        const char *data = buf_.constData();
        const qsizetype size = buf_.size();
        if (leading) {
            while (at_ < size && data[at_] == ' ') {
                ++at_;
                started = true;
            }
            if (at_ >= size)
                continue;
            leading = false;
        }
        qsizetype end = at_;
        while (end < size && data[end] != ',' && data[end] != '\r' && data[end] != '\n')
            ++end;
        if (end < size) {
            if (piece.isEmpty())
                entry = QString::fromUtf8(data + at_, end - at_);
            else
                entry = QString::fromUtf8(piece.append(data + at_, end - at_));
            skipLf_ = data[end] == '\r';
            at_ = end + 1;
            return true;
        }
        // The entry goes on in the next block.
        piece.append(data + at_, end - at_);
        started = started || end > at_;
        at_ = end;
    }
}

} // namespace cu::log
