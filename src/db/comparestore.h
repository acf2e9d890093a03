#pragma once

#include "db/stores.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <expected>
#include <optional>

namespace cu::db
{

// A page's own rule for comparing its content; all empty is no rule of its own.
struct StoredRule {
    QString wijze;
    QString deel;
    QString negeer;
    bool isEmpty() const { return wijze.isEmpty() && deel.isEmpty() && negeer.isEmpty(); }
    bool operator==(const StoredRule &) const = default;
};

// The rule rows of the pages, one per page that has one, in the table schema::Comparisons. A
// page's row goes with the page (PageStore::remove).
class CompareStore final : public Store
{
public:
    using Store::Store;

    // The row of a page; empty when it has none.
    [[nodiscard]] std::expected<std::optional<StoredRule>, Error> find(qint64 page);
    // The rows of the pages with ids from first to last.
    [[nodiscard]] std::expected<QHash<qint64, StoredRule>, Error> between(qint64 first,
                                                                          qint64 last);
    // Writes the row of a page; an empty rule removes it.
    [[nodiscard]] std::expected<void, Error> store(qint64 page, const StoredRule &rule);
    // Whether any page has a row.
    [[nodiscard]] std::expected<bool, Error> any();
};

// What the check stored of a page compared by its text.
struct StoredText {
    QByteArray regel;                 // the fingerprint of the rule
    QByteArray sha256;                // of the compared text
    std::optional<QByteArray> vorige; // the text, compressed; empty when it was not kept
};

// The compared-text rows, one per page compared by its text, in the table
// schema::ComparedTexts. A page's row goes with the page (PageStore::remove).
class ComparedTextStore final : public Store
{
public:
    using Store::Store;

    [[nodiscard]] std::expected<std::optional<StoredText>, Error> find(qint64 page);
    // The rows of the pages with ids from first to last, without their kept texts.
    [[nodiscard]] std::expected<QHash<qint64, StoredText>, Error> between(qint64 first,
                                                                          qint64 last);
    [[nodiscard]] std::expected<void, Error> store(qint64 page, const StoredText &text);
    [[nodiscard]] std::expected<void, Error> remove(qint64 page);
    [[nodiscard]] std::expected<bool, Error> any();
};

} // namespace cu::db
