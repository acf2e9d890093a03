#pragma once

// What the readers of a local source share: its bytes, read whole up to a limit.

#include "import/bulkimport.h"

#include <QByteArray>
#include <QString>

#include <expected>

namespace cu::import
{

// The file's bytes, at most limit of them; why not (NoSource, TooLarge with limitText) when it
// is not there, no regular file, larger or unreadable. Only a regular file is opened, so a FIFO
// or a device named as a source never blocks the import.
[[nodiscard]] std::expected<QByteArray, Notice> readSourceFile(const QString &path, qint64 limit,
                                                               const QString &limitText);

} // namespace cu::import
