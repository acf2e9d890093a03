#pragma once

// The edit script of the changed middle of two texts, found by dtl. It is a file of its own so
// that no other source includes dtl's headers, which clang cannot parse (a const member function
// assigns to a member): scripts/test leaves this one file out of clang-tidy.

#include <QList>
#include <QStringView>

#include <optional>
#include <vector>

namespace cu::check
{

enum class Edit { Delete, Common, Add };

// One step of an edit script: a line both have, or one that goes or comes; the indexes are into
// the whole line lists.
struct Step {
    Edit type;
    qsizetype before; // the line in before, for Common and Delete
    qsizetype after;  // the line in after, for Common and Add
};

// The edit script of the lines between head and the last tail lines, or nothing when finding it
// would cost more than a page may.
std::optional<std::vector<Step>> middleScript(const QList<QStringView> &before,
                                              const QList<QStringView> &after, qsizetype head,
                                              qsizetype tail);

} // namespace cu::check
