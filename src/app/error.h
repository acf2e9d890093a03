#pragma once

#include <QString>

namespace cu
{

// A failure reported by a lower layer (the database engine, the socket): its number in that
// layer's numbering and a description for the log or the progress list.
struct Error {
    int number = 0;
    QString description;
};

} // namespace cu
