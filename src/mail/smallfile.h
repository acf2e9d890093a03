#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <expected>
#include <memory>

namespace cu::mail
{

// A small file of the administrator's (a password file, a CA file), read by its descriptor. It is
// opened without blocking, so a FIFO or a device named in the settings can neither hang the run
// nor fill the memory, and everything is checked on the file that was opened, not on a name that
// may change meanwhile.
class SmallFile
{
public:
    // The opened file, when it is a regular file; else why not, for the failure line.
    [[nodiscard]] static std::expected<SmallFile, QString> open(const QString &path);

    // The owner and the permission bits of the file (on Unix; 0 elsewhere).
    unsigned owner() const { return owner_; }
    unsigned mode() const { return mode_; }

    // The first limit bytes of the file, and whether that was all of it.
    struct Head {
        QByteArray bytes;
        bool whole = false;
    };
    [[nodiscard]] std::expected<Head, QString> read(qsizetype limit);

private:
    SmallFile() = default;
    std::unique_ptr<QFile> file_;
    unsigned owner_ = 0;
    unsigned mode_ = 0;
};

} // namespace cu::mail
