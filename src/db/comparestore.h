#pragma once

#include "db/stores.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>

#include <array>
#include <expected>
#include <optional>
#include <vector>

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

// A stored digest held in place, so that a batch of rows holds thousands of them without an
// allocation each. One longer than a SHA-256 (a damaged row) equals no digest made here.
class HeldDigest
{
public:
    HeldDigest() = default;
    explicit HeldDigest(QByteArrayView bytes);
    bool operator==(QByteArrayView other) const
    {
        return size_ >= 0 && QByteArrayView(bytes_.data(), size_) == other;
    }

private:
    std::array<char, 32> bytes_{};
    qsizetype size_ = -1;
};

// Which pages of a range have a compared-text row, and the fingerprint of the rule each was made
// by, by ascending page: what a run needs of each page before it knows whether its bytes changed.
struct StoredTextRows {
    struct Row {
        qint64 page = 0;
        qsizetype regel = 0; // its index in regels: most rows share one rule
    };
    std::vector<Row> rows;
    QList<QByteArray> regels;
    // The row of a page; none when it has none. Quickest for pages asked in ascending order.
    const Row *find(qint64 page) const;
    const QByteArray &regelOf(const Row &row) const { return regels.at(row.regel); }

private:
    mutable size_t next_ = 0; // where the next page asked for is likely
};

// The digest of a page's compared text.
struct TextDigest {
    qint64 page = 0;
    HeldDigest sha256;
};

// The compared-text rows, one per page compared by its text, in the table
// schema::ComparedTexts. A page's row goes with the page (PageStore::remove).
class ComparedTextStore final : public Store
{
public:
    using Store::Store;

    [[nodiscard]] std::expected<std::optional<StoredText>, Error> find(qint64 page);
    // The rows of the pages with ids from first to last.
    [[nodiscard]] std::expected<StoredTextRows, Error> between(qint64 first, qint64 last);
    // The digests of the texts of the pages with ids from first to last, by ascending id.
    [[nodiscard]] std::expected<std::vector<TextDigest>, Error> digestsBetween(qint64 first,
                                                                               qint64 last);
    [[nodiscard]] std::expected<void, Error> store(qint64 page, const StoredText &text);
    [[nodiscard]] std::expected<void, Error> remove(qint64 page);
    [[nodiscard]] std::expected<bool, Error> any();
};

} // namespace cu::db
