#pragma once

#include <QString>

#include <utility>

namespace cu
{

// A failure reported by a lower layer (the database engine, the socket): whose numbering its
// number is in, the number, and a description for the log or the progress list.
struct Error {
    enum class Source {
        None,   // no failure
        Sqlite, // SQLite's result codes
        Socket, // the socket's numbers: its own, and Qt's socket errors above a base
    };

    Source source = Source::None;
    int number = 0;
    QString description;

    static Error sqlite(int number, QString description)
    {
        return {Source::Sqlite, number, std::move(description)};
    }
    static Error socket(int number, QString description)
    {
        return {Source::Socket, number, std::move(description)};
    }

    // Whether it is this number of this source: SQLite's 5 is not the socket's 5.
    bool is(Source from, int n) const { return source == from && number == n; }
};

} // namespace cu
