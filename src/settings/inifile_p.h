#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

// The text form of the settings file outside Windows. Files stay readable by QSettings' own INI
// format, byte for byte as it writes them, while hand-edited values are read as they stand: a
// "," or ";" is part of the value, quotes count only around a whole value, and a backslash
// starts an escape only where QSettings would have written one.
namespace cu::settings::ini
{

// A value under its key path ("group/name"), in file order.
using Entry = std::pair<QString, QString>;

struct Parsed {
    QList<Entry> entries;
    // Why the file, or part of it, could not be read; empty when it was read whole.
    QString fault;
};

Parsed parse(const QByteArray &file);
QByteArray serialize(const QList<Entry> &entries);

} // namespace cu::settings::ini
