#include "db/stores.h"

#include "app/text.h"
#include "db/connection_p.h"
#include "db/schema.h"

#include <map>

namespace cu::db
{

namespace detail
{
struct Statements {
    std::map<int, Stmt> byKey;
};
} // namespace detail

using detail::columnValue;
using detail::ResetGuard;
using schema::Pages;
using schema::Recipients;
using schema::Texts;

namespace
{

// The keys of the prepared statements, one range for all stores.
enum Key {
    PageList,
    PageRowids,
    PageByRowid,
    PageRange,
    PageLastId,
    PageFind,
    PageAdd,
    PageUpdate,
    PageMeasure,
    PageRemove,
    PageRecipientsRemove,
    RecipientsOfPage,
    RecipientIdsOfPage,
    RecipientPages,
    RecipientFind,
    RecipientAdd,
    RecipientSetAddress,
    RecipientRemove,
    TextsByKey,
    TextSetFirst,
    RecipientsAll,
};

template <typename T> QByteArray column(typename T::Column c)
{
    return T::columns[static_cast<size_t>(c)];
}

template <typename T> QByteArray allColumns()
{
    QByteArray out;
    for (const char *c : T::columns)
        out += (out.isEmpty() ? "" : ", ") + QByteArray(c);
    return out;
}

// "a = ?1, b = ?2, ..." for the columns from the given position on, numbered from ?1.
template <typename T> QByteArray assignments(int from)
{
    QByteArray out;
    for (size_t i = static_cast<size_t>(from); i < T::columns.size(); ++i)
        out += (out.isEmpty() ? "" : ", ") + QByteArray(T::columns[i]) + " = ?" +
               QByteArray::number(static_cast<int>(i) - from + 1);
    return out;
}

QByteArray pagesFrom()
{
    return "SELECT " + allColumns<Pages>() + " FROM " + Pages::table;
}

void bindText(sqlite3_stmt *s, int index, const QString &text)
{
    detail::bindValue(s, index, QVariant(text.isNull() ? QStringLiteral("") : text));
}

// A text column; a null reads as an empty text.
QString textOf(sqlite3_stmt *s, int i)
{
    if (sqlite3_column_type(s, i) == SQLITE_TEXT)
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, i)),
                                 sqlite3_column_bytes(s, i));
    return columnValue(s, i).toString();
}

// A text column whose value mostly repeats from row to row (the folder, the language): the text
// of the row before is shared while its bytes are the same.
class RepeatedText
{
public:
    QString of(sqlite3_stmt *s, int i)
    {
        if (sqlite3_column_type(s, i) != SQLITE_TEXT)
            return textOf(s, i);
        const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(s, i));
        const QByteArrayView raw(bytes, sqlite3_column_bytes(s, i));
        if (!known_ || raw != QByteArrayView(raw_)) {
            raw_ = raw.toByteArray();
            text_ = QString::fromUtf8(raw);
            known_ = true;
        }
        return text_;
    }

private:
    bool known_ = false;
    QByteArray raw_;
    QString text_;
};

// The pages of the rows a statement steps through share their repeated texts.
class PageReader
{
public:
    Page of(sqlite3_stmt *s)
    {
        Page p;
        p.id = sqlite3_column_int64(s, Pages::Id);
        p.naam = textOf(s, Pages::Naam);
        p.locatie = locatie_.of(s, Pages::Locatie);
        p.url = textOf(s, Pages::Url);
        p.grootte = columnValue(s, Pages::Grootte);
        p.datum = columnValue(s, Pages::Datum);
        if (sqlite3_column_type(s, Pages::Taal) != SQLITE_NULL)
            p.taal = taal_.of(s, Pages::Taal);
        return p;
    }

private:
    RepeatedText locatie_;
    RepeatedText taal_;
};

Page pageOf(sqlite3_stmt *s)
{
    return PageReader().of(s);
}

// Binds the columns after the id, from ?1 on.
void bindPage(sqlite3_stmt *s, const Page &p)
{
    bindText(s, 1, p.naam);
    bindText(s, 2, p.locatie);
    bindText(s, 3, p.url);
    detail::bindValue(s, 4, p.grootte);
    detail::bindValue(s, 5, p.datum);
    detail::bindValue(s, 6, p.taal ? QVariant(*p.taal) : QVariant());
}

Recipient recipientOf(sqlite3_stmt *s)
{
    return Recipient{sqlite3_column_int64(s, Recipients::Id),
                     sqlite3_column_int64(s, Recipients::PageId), textOf(s, Recipients::Mailnaam)};
}

} // namespace

Store::Store(Database &db) : db_(db), statements_(std::make_unique<detail::Statements>())
{
}

Store::~Store() = default;

std::expected<sqlite3_stmt *, Error> Store::statement(int key, QByteArray (*sql)())
{
    if (auto refused = db_.conn_->refusedInsideWait())
        return std::unexpected(*refused);
    auto it = statements_->byKey.find(key);
    if (it == statements_->byKey.end()) {
        auto prepared = detail::prepare(db_.handle(), sql());
        if (!prepared)
            return std::unexpected(prepared.error());
        it = statements_->byKey.emplace(key, std::move(*prepared)).first;
    }
    return it->second.get();
}

Error Store::lastError() const
{
    return detail::lastError(db_.handle());
}

std::expected<bool, Error> Store::stepAt(sqlite3_stmt *s, qint64 id) const
{
    sqlite3_bind_int64(s, 1, id);
    const int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        return std::unexpected(lastError());
    return rc == SQLITE_ROW;
}

// ---------------------------------------------------------------------------------------------
// Pages

namespace
{
[[nodiscard]] std::expected<std::vector<Page>, Error> pagesOf(sqlite3_stmt *s, sqlite3 *db)
{
    std::vector<Page> out;
    PageReader reader;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW)
        out.push_back(reader.of(s));
    if (rc != SQLITE_DONE)
        return std::unexpected(detail::lastError(db));
    return out;
}

// The whole numbers of the first column of every row.
[[nodiscard]] std::expected<std::vector<qint64>, Error> idsOf(sqlite3_stmt *s, sqlite3 *db)
{
    std::vector<qint64> out;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW)
        out.push_back(sqlite3_column_int64(s, 0));
    if (rc != SQLITE_DONE)
        return std::unexpected(detail::lastError(db));
    return out;
}
[[nodiscard]] std::expected<std::vector<Recipient>, Error> recipientsOf(sqlite3_stmt *s,
                                                                        sqlite3 *db)
{
    std::vector<Recipient> out;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW)
        out.push_back(recipientOf(s));
    if (rc != SQLITE_DONE)
        return std::unexpected(detail::lastError(db));
    return out;
}
} // namespace

std::expected<std::vector<Page>, Error> PageStore::list()
{
    auto s = statement(PageList, []() -> QByteArray { return pagesFrom() + " ORDER BY rowid"; });
    if (!s)
        return std::unexpected(s.error());
    ResetGuard guard{*s};
    return pagesOf(*s, db_.handle());
}

std::expected<std::vector<qint64>, Error> PageStore::rowids()
{
    auto s = statement(PageRowids, []() -> QByteArray {
        return QByteArray("SELECT rowid FROM ") + Pages::table + " ORDER BY rowid";
    });
    if (!s)
        return std::unexpected(s.error());
    ResetGuard guard{*s};
    return idsOf(*s, db_.handle());
}

std::expected<std::optional<PageRow>, Error> PageStore::row(qint64 rowid)
{
    auto s =
        statement(PageByRowid, []() -> QByteArray { return pagesFrom() + " WHERE rowid = ?1"; });
    if (!s)
        return std::unexpected(s.error());
    ResetGuard guard{*s};
    const auto at = stepAt(*s, rowid);
    if (!at)
        return std::unexpected(at.error());
    if (!*at)
        return std::nullopt;
    return PageRow{wholeNumber(textOf(*s, Pages::Id)), pageOf(*s)};
}

std::expected<std::vector<Page>, Error> PageStore::list(qint64 after, qint64 upTo, int limit)
{
    auto s = statement(PageRange, []() -> QByteArray {
        return pagesFrom() + " WHERE " + column<Pages>(Pages::Id) + " > ?1 AND " +
               column<Pages>(Pages::Id) + " <= ?2 ORDER BY rowid LIMIT ?3";
    });
    if (!s)
        return std::unexpected(s.error());
    ResetGuard guard{*s};
    sqlite3_bind_int64(*s, 1, after);
    sqlite3_bind_int64(*s, 2, upTo);
    sqlite3_bind_int(*s, 3, limit);
    return pagesOf(*s, db_.handle());
}

std::expected<std::optional<qint64>, Error> PageStore::lastId()
{
    auto s = statement(PageLastId, []() -> QByteArray {
        return "SELECT max(" + column<Pages>(Pages::Id) + ") FROM " + Pages::table;
    });
    if (!s)
        return std::unexpected(s.error());
    ResetGuard guard{*s};
    if (sqlite3_step(*s) != SQLITE_ROW)
        return std::unexpected(lastError());
    if (sqlite3_column_type(*s, 0) == SQLITE_NULL)
        return std::nullopt;
    return sqlite3_column_int64(*s, 0);
}

std::expected<std::optional<Page>, Error> PageStore::find(qint64 id)
{
    auto s = statement(PageFind, []() -> QByteArray {
        return pagesFrom() + " WHERE " + column<Pages>(Pages::Id) + " = ?1";
    });
    if (!s)
        return std::unexpected(s.error());
    ResetGuard guard{*s};
    const auto at = stepAt(*s, id);
    if (!at)
        return std::unexpected(at.error());
    if (!*at)
        return std::nullopt;
    return pageOf(*s);
}

std::expected<qint64, Error> PageStore::add(const Page &page)
{
    auto s = statement(PageAdd, []() -> QByteArray {
        QByteArray names;
        for (size_t i = 1; i < Pages::columns.size(); ++i)
            names += (i > 1 ? ", " : "") + QByteArray(Pages::columns[i]);
        return QByteArray("INSERT INTO ") + Pages::table + " (" + names +
               ") VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
    });
    if (!s)
        return std::unexpected(s.error());
    ResetGuard guard{*s};
    bindPage(*s, page);
    if (sqlite3_step(*s) != SQLITE_DONE)
        return std::unexpected(lastError());
    return sqlite3_last_insert_rowid(db_.handle());
}

std::expected<void, Error> PageStore::update(const Page &page)
{
    auto s = statement(PageUpdate, []() -> QByteArray {
        return QByteArray("UPDATE ") + Pages::table + " SET " + assignments<Pages>(Pages::Naam) +
               " WHERE " + column<Pages>(Pages::Id) + " = ?7";
    });
    if (!s)
        return std::unexpected(s.error());
    ResetGuard guard{*s};
    bindPage(*s, page);
    sqlite3_bind_int64(*s, 7, page.id);
    if (sqlite3_step(*s) != SQLITE_DONE)
        return std::unexpected(lastError());
    if (sqlite3_changes(db_.handle()) == 0)
        return std::unexpected(
            Error::sqlite(SQLITE_NOTFOUND, QStringLiteral("the row no longer exists")));
    return {};
}

std::expected<void, Error> PageStore::store(std::span<const Measurement> measurements)
{
    auto s = statement(PageMeasure, []() -> QByteArray {
        return QByteArray("UPDATE ") + Pages::table + " SET " + column<Pages>(Pages::Grootte) +
               " = ?1, " + column<Pages>(Pages::Datum) + " = ?2 WHERE " + column<Pages>(Pages::Id) +
               " = ?3";
    });
    if (!s)
        return std::unexpected(s.error());
    // Inside a running transaction the rows are part of it (its rollback takes them back).
    std::optional<Transaction> own;
    if (sqlite3_get_autocommit(db_.handle())) {
        own.emplace(db_);
        if (auto begun = own->begun(); !begun)
            return begun;
    }
    for (const Measurement &m : measurements) {
        ResetGuard guard{*s};
        sqlite3_bind_int64(*s, 1, m.grootte);
        bindText(*s, 2, m.datum);
        sqlite3_bind_int64(*s, 3, m.page);
        if (sqlite3_step(*s) != SQLITE_DONE)
            return std::unexpected(lastError());
    }
    return own ? own->commit() : std::expected<void, Error>{};
}

std::expected<void, Error> PageStore::remove(qint64 id)
{
    auto page = statement(PageRemove, []() -> QByteArray {
        return QByteArray("DELETE FROM ") + Pages::table + " WHERE " + column<Pages>(Pages::Id) +
               " = ?1";
    });
    if (!page)
        return std::unexpected(page.error());
    auto recipients = statement(PageRecipientsRemove, []() -> QByteArray {
        return QByteArray("DELETE FROM ") + Recipients::table + " WHERE " +
               column<Recipients>(Recipients::PageId) + " = ?1";
    });
    if (!recipients)
        return std::unexpected(recipients.error());
    Transaction transaction(db_);
    if (auto begun = transaction.begun(); !begun)
        return begun;
    for (sqlite3_stmt *s : {*page, *recipients}) {
        ResetGuard guard{s};
        sqlite3_bind_int64(s, 1, id);
        if (sqlite3_step(s) != SQLITE_DONE)
            return std::unexpected(lastError());
    }
    for (const schema::FeatureTable &t : schema::featureTables()) {
        if (!t.pageColumn)
            continue;
        const QByteArray sql =
            QByteArray("DELETE FROM ") + t.name + " WHERE " + t.pageColumn + " = ?1";
        auto s = detail::prepare(db_.handle(), sql);
        if (!s)
            return std::unexpected(s.error());
        sqlite3_bind_int64(s->get(), 1, id);
        if (sqlite3_step(s->get()) != SQLITE_DONE)
            return std::unexpected(lastError());
    }
    return transaction.commit();
}

// ---------------------------------------------------------------------------------------------
// Recipients

std::expected<std::vector<Recipient>, Error> RecipientStore::ofPage(qint64 page)
{
    auto s = statement(RecipientsOfPage, []() -> QByteArray {
        return "SELECT " + allColumns<Recipients>() + " FROM " + Recipients::table + " WHERE " +
               column<Recipients>(Recipients::PageId) + " = ?1 ORDER BY rowid";
    });
    if (!s)
        return std::unexpected(s.error());
    ResetGuard guard{*s};
    sqlite3_bind_int64(*s, 1, page);
    return recipientsOf(*s, db_.handle());
}

std::expected<std::vector<Recipient>, Error> RecipientStore::all()
{
    auto s = statement(RecipientsAll, []() -> QByteArray {
        return "SELECT " + allColumns<Recipients>() + " FROM " + Recipients::table +
               " ORDER BY rowid";
    });
    if (!s)
        return std::unexpected(s.error());
    ResetGuard guard{*s};
    return recipientsOf(*s, db_.handle());
}

std::expected<std::vector<qint64>, Error> RecipientStore::idsOfPage(qint64 page)
{
    auto s = statement(RecipientIdsOfPage, []() -> QByteArray {
        return "SELECT " + column<Recipients>(Recipients::Id) + " FROM " + Recipients::table +
               " WHERE " + column<Recipients>(Recipients::PageId) + " = ?1 ORDER BY rowid";
    });
    if (!s)
        return std::unexpected(s.error());
    ResetGuard guard{*s};
    sqlite3_bind_int64(*s, 1, page);
    return idsOf(*s, db_.handle());
}

std::expected<std::vector<qint64>, Error> RecipientStore::pagesWithRecipients(qint64 after,
                                                                              qint64 upTo)
{
    auto s = statement(RecipientPages, []() -> QByteArray {
        const QByteArray page = column<Recipients>(Recipients::PageId);
        return "SELECT DISTINCT " + page + " FROM " + Recipients::table + " WHERE " + page +
               " > ?1 AND " + page + " <= ?2 ORDER BY " + page;
    });
    if (!s)
        return std::unexpected(s.error());
    ResetGuard guard{*s};
    sqlite3_bind_int64(*s, 1, after);
    sqlite3_bind_int64(*s, 2, upTo);
    return idsOf(*s, db_.handle());
}

namespace
{
// " WHERE mailID = ?1 AND applicatieID = ?2"
QByteArray recipientOfPage()
{
    return " WHERE " + column<Recipients>(Recipients::Id) + " = ?1 AND " +
           column<Recipients>(Recipients::PageId) + " = ?2";
}
} // namespace

std::expected<std::optional<Recipient>, Error> RecipientStore::find(qint64 id, qint64 page)
{
    auto s = statement(RecipientFind, []() -> QByteArray {
        return "SELECT " + allColumns<Recipients>() + " FROM " + Recipients::table +
               recipientOfPage();
    });
    if (!s)
        return std::unexpected(s.error());
    ResetGuard guard{*s};
    sqlite3_bind_int64(*s, 2, page);
    const auto at = stepAt(*s, id);
    if (!at)
        return std::unexpected(at.error());
    if (!*at)
        return std::nullopt;
    return recipientOf(*s);
}

std::expected<qint64, Error> RecipientStore::add(qint64 page, const QString &mailnaam)
{
    auto s = statement(RecipientAdd, []() -> QByteArray {
        return QByteArray("INSERT INTO ") + Recipients::table + " (" +
               column<Recipients>(Recipients::PageId) + ", " +
               column<Recipients>(Recipients::Mailnaam) + ") VALUES (?1, ?2)";
    });
    if (!s)
        return std::unexpected(s.error());
    ResetGuard guard{*s};
    sqlite3_bind_int64(*s, 1, page);
    bindText(*s, 2, mailnaam);
    if (sqlite3_step(*s) != SQLITE_DONE)
        return std::unexpected(lastError());
    return sqlite3_last_insert_rowid(db_.handle());
}

std::expected<void, Error> RecipientStore::setAddress(qint64 id, qint64 page,
                                                      const QString &mailnaam)
{
    auto s = statement(RecipientSetAddress, []() -> QByteArray {
        return QByteArray("UPDATE ") + Recipients::table + " SET " +
               column<Recipients>(Recipients::Mailnaam) + " = ?3" + recipientOfPage();
    });
    if (!s)
        return std::unexpected(s.error());
    ResetGuard guard{*s};
    sqlite3_bind_int64(*s, 1, id);
    sqlite3_bind_int64(*s, 2, page);
    bindText(*s, 3, mailnaam);
    if (sqlite3_step(*s) != SQLITE_DONE)
        return std::unexpected(lastError());
    if (sqlite3_changes(db_.handle()) == 0)
        return std::unexpected(
            Error::sqlite(SQLITE_NOTFOUND, QStringLiteral("the row no longer exists")));
    return {};
}

std::expected<void, Error> RecipientStore::remove(qint64 id, qint64 page)
{
    auto s = statement(RecipientRemove, []() -> QByteArray {
        return QByteArray("DELETE FROM ") + Recipients::table + recipientOfPage();
    });
    if (!s)
        return std::unexpected(s.error());
    ResetGuard guard{*s};
    sqlite3_bind_int64(*s, 1, id);
    sqlite3_bind_int64(*s, 2, page);
    if (sqlite3_step(*s) != SQLITE_DONE)
        return std::unexpected(lastError());
    return {};
}

// ---------------------------------------------------------------------------------------------
// Message texts

std::expected<std::optional<QString>, Error> TextStore::text(const QString &sleutel)
{
    auto s = statement(TextsByKey, []() -> QByteArray {
        return "SELECT " + column<Texts>(Texts::Tekst) + " FROM " + Texts::table + " WHERE " +
               column<Texts>(Texts::Sleutel) + " = ?1 ORDER BY rowid DESC LIMIT 1";
    });
    if (!s)
        return std::unexpected(s.error());
    ResetGuard guard{*s};
    bindText(*s, 1, sleutel);
    const int rc = sqlite3_step(*s);
    if (rc == SQLITE_ROW)
        return textOf(*s, 0);
    if (rc != SQLITE_DONE)
        return std::unexpected(lastError());
    return std::nullopt;
}

std::expected<bool, Error> TextStore::setText(const QString &sleutel, const QString &tekst)
{
    auto s = statement(TextSetFirst, []() -> QByteArray {
        return QByteArray("UPDATE ") + Texts::table + " SET " + column<Texts>(Texts::Tekst) +
               " = ?2 WHERE rowid = (SELECT min(rowid) FROM " + Texts::table + " WHERE " +
               column<Texts>(Texts::Sleutel) + " = ?1)";
    });
    if (!s)
        return std::unexpected(s.error());
    ResetGuard guard{*s};
    bindText(*s, 1, sleutel);
    bindText(*s, 2, tekst);
    if (sqlite3_step(*s) != SQLITE_DONE)
        return std::unexpected(lastError());
    return sqlite3_changes(db_.handle()) > 0;
}

} // namespace cu::db
