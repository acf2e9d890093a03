#pragma once

#include "db/comparestore.h"
#include "db/database.h"
#include "db/stores.h"

#include <QByteArray>
#include <QString>

#include <expected>

// What a page's rule compares, shown to the user: in the window beside the rule's fields, and by
// controleerurl --toon.
namespace cu::check
{

// What the rule compares of the page at locatie + naam now, read or fetched once: the text a
// reader sees with the part and the lines the rule names (UTF-8), or the bytes themselves where it
// compares the bytes. rule is the page's own (perhaps not saved yet); the defaults are the
// settings'. The error says why the page or its rule gives nothing.
[[nodiscard]] std::expected<QByteArray, QString>
comparedNow(const QString &locatie, const QString &naam, const db::StoredRule &rule);

// The page whose id, or else whose name (naam), is nameOrId; the error says why there is none,
// or that more than one page has that name.
[[nodiscard]] std::expected<db::Page, QString> findPage(db::Database &db, const QString &nameOrId);

// controleerurl --toon: loads the settings, opens the database, writes what the page's rule
// compares to stdout and returns 0; or writes the reason to stderr and returns 2.
int showCompared(const QString &nameOrId);

} // namespace cu::check
