/*
 * Implements two kinds of record set: one answers from a copy of the rows taken at open and
 * refuses writes, the other reads and writes the stored rows by rowid. Both walk a list of rowids
 * with a position held in SetBase, and moveTo() resets the state tied to the old position. In the
 * updatable set AddNew or Edit opens a buffer, setField fills it and Update writes the fields that
 * were set; a move before Update drops the buffer. The two factory functions at the end hand the
 * sets out as RecordSet, since the classes are local here.
 */
#include "db/connection_p.h"

#include <algorithm>
#include <map>

namespace cu::db::detail
{

namespace
{

const Error &readOnlyError()
{
    static const Error e{SQLITE_READONLY, QStringLiteral("the record set is read-only")};
    return e;
}

Error noCurrentRecord()
{
    return Error{SQLITE_MISUSE, QStringLiteral("no current record")};
}

// Positions and moves shared by both kinds. pos_ runs from -1 (before the first row, BOF) to
// rowids_.size() (after the last, EOF).
class SetBase : public RecordSet
{
public:
    SetBase(std::shared_ptr<Connection> conn, Source src, std::vector<sqlite3_int64> rowids)
        : conn_(std::move(conn)), src_(std::move(src)), rowids_(std::move(rowids))
    {
    }

    // An empty or closed set is at both ends at once, so a loop that runs until eof() does not
    // start.
    bool bof() const override { return closed_ || rowids_.empty() || pos_ < 0; }
    bool eof() const override { return closed_ || rowids_.empty() || pos_ >= count(); }

    void MoveFirst() override { moveTo(0); }
    void MoveLast() override { moveTo(rowids_.empty() ? 0 : count() - 1); }
    // With rowids 10, 20, 30 and the position on 20, Delete leaves 10, 30 and position 1; MoveNext
    // then stays at 1 and only makes 30 current. At count() nothing happens, so the position
    // cannot run further.
    void MoveNext() override
    {
        // After a Delete the position already stands on the row that followed the deleted one.
        if (afterDelete_)
            moveTo(pos_);
        else if (pos_ < count())
            moveTo(pos_ + 1);
    }
    void MovePrevious() override
    {
        // A preceding Delete needs no case of its own here: the row before the deleted one is
        // still at pos_ - 1. The check stops the position at -1.
        if (pos_ >= 0)
            moveTo(pos_ - 1);
    }
    int RecordCount() const override { return static_cast<int>(rowids_.size()); }
    bool NoMatch() const override { return noMatch_; }
    int fieldCount() const override { return static_cast<int>(src_.columns.size()); }

protected:
    qsizetype count() const { return static_cast<qsizetype>(rowids_.size()); }
    bool hasCurrent() const { return !closed_ && !afterDelete_ && pos_ >= 0 && pos_ < count(); }
    // A FindFirst that found nothing leaves the position, but the row there is not the one
    // looked for: Edit and Delete must not reach it until the set moves.
    bool writable() const { return hasCurrent() && !findMissed_; }
    bool validField(int n) const { return n >= 0 && n < fieldCount(); }
    // Maps a field of the set to its column in the table. The index is not checked, so n must have
    // passed validField().
    size_t tableColumn(int n) const { return static_cast<size_t>(src_.columns[size_t(n)]); }

    // Called at the end of moveTo(), even when the position stays the same, so a derived class can
    // drop what belonged to the old row.
    virtual void moved() {}
    void moveTo(qsizetype pos)
    {
        if (closed_)
            return;
        // The position is taken as given, without clamping: callers must keep it between -1 and
        // count().
        pos_ = pos;
        afterDelete_ = false;
        findMissed_ = false;
        moved();
    }

    void closeBase()
    {
        closed_ = true;
        rowids_.clear();
        pos_ = 0;
    }

    // As a base member this is destroyed after the members of the derived class, so the prepared
    // statements there go before this hold on the connection.
    std::shared_ptr<Connection> conn_;
    Source src_;
    std::vector<sqlite3_int64> rowids_;
    qsizetype pos_ = 0;
    bool closed_ = false;
    bool afterDelete_ = false;
    bool noMatch_ = false;
    // Cleared by moveTo(), unlike noMatch_, which keeps the outcome of the last FindFirst while
    // the set moves on.
    bool findMissed_ = false;
};

// A copy of the rows at open, with every table column (criteria may name any of them).
class Snapshot final : public SetBase
{
public:
    // rows[i] must be the row of rowids[i]: positions are checked against the rowids but index the
    // rows.
    Snapshot(std::shared_ptr<Connection> conn, Source src, std::vector<sqlite3_int64> rowids,
             std::vector<std::vector<QVariant>> rows)
        : SetBase(std::move(conn), std::move(src), std::move(rowids)), rows_(std::move(rows))
    {
    }

    bool FindFirst(const QString &criteria) override
    {
        // Both flags are set before the first return, so criteria that are not recognised count as
        // a miss too. On a hit moveTo() clears findMissed_.
        noMatch_ = true;
        findMissed_ = true;
        const auto c = parseCriteria(criteria, src_.table);
        if (!c || closed_)
            return false;
        for (size_t i = 0; i < rows_.size(); ++i) {
            if (equalsWhole(rows_[i][size_t(c->column)], c->value)) {
                noMatch_ = false;
                moveTo(static_cast<qsizetype>(i));
                return true;
            }
        }
        return false;
    }

    void AddNew() override {}
    void Edit() override {}
    std::expected<void, Error> Update() override { return std::unexpected(readOnlyError()); }
    std::expected<void, Error> Delete() override { return std::unexpected(readOnlyError()); }
    void Close() override
    {
        closeBase();
        rows_.clear();
    }
    QVariant field(int n) const override
    {
        if (!hasCurrent() || !validField(n))
            return QVariant();
        // The copied row holds every table column, so the field number is translated first;
        // FindFirst needs no such step, as its criteria already name a table column.
        return rows_[size_t(pos_)][tableColumn(n)];
    }
    void setField(int, const QVariant &) override {}

private:
    // As the engine compares a column with a whole number.
    static bool equalsWhole(const QVariant &v, qint64 value)
    {
        // For the value 5 this accepts the integer 5, the real 5.0 and the text "5", but not the
        // text "05": text must be spelled as the number is written. Nulls and blobs do not match.
        switch (v.typeId()) {
        case QMetaType::LongLong:
            return v.toLongLong() == value;
        case QMetaType::Double:
            return v.toDouble() == static_cast<double>(value);
        case QMetaType::QString:
            return v.toString() == QString::number(value);
        default:
            return false;
        }
    }

    std::vector<std::vector<QVariant>> rows_;
};

// A live view over the rows present at open (by rowid) plus the rows it added.
class UpdatableSet final : public SetBase
{
public:
    // buffer_ is sized from the member src_, which the base has already set; the parameter src has
    // been moved from by then.
    UpdatableSet(std::shared_ptr<Connection> conn, Source src, std::vector<sqlite3_int64> rowids,
                 Stmt readRow)
        : SetBase(std::move(conn), std::move(src), std::move(rowids)), readRow_(std::move(readRow)),
          buffer_(src_.columns.size())
    {
    }

    bool FindFirst(const QString &criteria) override
    {
        noMatch_ = true;
        findMissed_ = true;
        // A search gives up a pending AddNew or Edit even when it finds nothing.
        mode_ = Mode::None;
        const auto c = parseCriteria(criteria, src_.table);
        if (!c || closed_ || conn_->waiting)
            return false;
        sqlite3_stmt *s =
            statement(finds_, c->column, [&] { return findSql(src_.table, c->column); });
        if (!s)
            return false;
        ResetGuard guard{s};
        sqlite3_bind_int64(s, 1, c->value);
        qsizetype best = -1;
        // Rows that are not in the set are skipped, and the match standing first in the set wins,
        // which need not be the lowest rowid. With rowids_ 4, 9, 2 (the 2 added later) and matches
        // 2 and 4, the indexes are 2 and 0, so the set moves to 0.
        while (sqlite3_step(s) == SQLITE_ROW) {
            const auto it = std::find(rowids_.begin(), rowids_.end(), sqlite3_column_int64(s, 0));
            if (it != rowids_.end()) {
                const qsizetype i = it - rowids_.begin();
                if (best < 0 || i < best)
                    best = i;
            }
        }
        if (best < 0)
            return false;
        noMatch_ = false;
        moveTo(best);
        return true;
    }

    void AddNew() override
    {
        if (closed_)
            return;
        // The position does not change and no current row is needed. Fields left unset stay out of
        // the INSERT, so the table's defaults apply to them.
        std::fill(buffer_.begin(), buffer_.end(), QVariant());
        dirty_ = 0;
        mode_ = Mode::Adding;
    }

    void Edit() override
    {
        if (!writable())
            return;
        // The copy gives field() the old values during the edit. Only fields set afterwards are
        // written, so nulls from a failed read here do not overwrite the stored row.
        buffer_ = current();
        dirty_ = 0;
        editRowid_ = rowids_[size_t(pos_)];
        mode_ = Mode::Editing;
    }

    std::expected<void, Error> Update() override
    {
        if (mode_ == Mode::None)
            return std::unexpected(
                writable() ? Error{SQLITE_MISUSE, QStringLiteral("Update without AddNew or Edit")}
                           : noCurrentRecord());
        // Collects the fields that were set, in field order. In a set with all columns, setting
        // fields 1 and 3 gives dirty_ = 2 + 8 = 10 and the columns 1 and 3, bound below as ?1 and
        // ?2.
        std::vector<int> columns;
        std::vector<const QVariant *> values;
        for (size_t i = 0; i < buffer_.size(); ++i) {
            if (dirty_ & (1u << i)) {
                columns.push_back(static_cast<int>(tableColumn(static_cast<int>(i))));
                values.push_back(&buffer_[i]);
            }
        }
        if (auto refused = conn_->refusedInsideWait())
            return std::unexpected(*refused); // still editing: Update may be retried
        const Table table = src_.table;
        const bool adding = mode_ == Mode::Adding;
        // An Edit that set nothing succeeds without a write, as an UPDATE needs at least one
        // column. An AddNew that set nothing goes on and inserts a row of defaults.
        if (!adding && columns.empty()) {
            mode_ = Mode::None;
            return {};
        }
        // The mask can serve as the key because the set's columns do not change: equal masks give
        // equal SQL. Inserts and updates have separate maps, since one mask gives different SQL
        // for each.
        sqlite3_stmt *s = statement(adding ? inserts_ : updates_, int(dirty_), [&] {
            return adding ? insertSql(table, columns) : updateSql(table, columns);
        });
        if (!s)
            return std::unexpected(lastError(conn_->db));
        ResetGuard guard{s};
        for (size_t i = 0; i < values.size(); ++i)
            bindValue(s, static_cast<int>(i) + 1, *values[i]);
        // The rowid takes the parameter after the last value, where updateSql() puts it.
        if (!adding)
            sqlite3_bind_int64(s, static_cast<int>(values.size()) + 1, editRowid_);
        if (sqlite3_step(s) != SQLITE_DONE)
            return std::unexpected(lastError(conn_->db)); // still editing: Update may be retried
        mode_ = Mode::None;
        cacheValid_ = false;
        if (adding) {
            // Standing after the last row stays so; any other position keeps its row.
            const bool atEnd = pos_ >= count();
            rowids_.push_back(sqlite3_last_insert_rowid(conn_->db));
            if (atEnd)
                pos_ = count();
            return {};
        }
        // An UPDATE that matches no row still ends in SQLITE_DONE; only the change count shows
        // that the row is gone. The edit is over by then, so this case cannot be retried.
        if (sqlite3_changes(conn_->db) == 0)
            return std::unexpected(
                Error{SQLITE_NOTFOUND, QStringLiteral("the row no longer exists")});
        return {};
    }

    std::expected<void, Error> Delete() override
    {
        if (!writable())
            return std::unexpected(noCurrentRecord());
        if (auto refused = conn_->refusedInsideWait())
            return std::unexpected(*refused);
        // Comes after the checks, so a Delete refused above leaves a pending edit as it was.
        mode_ = Mode::None;
        if (!deleteRow_) {
            auto prepared = prepare(conn_->db, deleteSql(src_.table));
            if (!prepared)
                return std::unexpected(prepared.error());
            deleteRow_ = std::move(*prepared);
        }
        sqlite3_stmt *s = deleteRow_.get();
        ResetGuard guard{s};
        sqlite3_bind_int64(s, 1, rowids_[size_t(pos_)]);
        if (sqlite3_step(s) != SQLITE_DONE)
            return std::unexpected(lastError(conn_->db));
        // Only a successful statement takes the rowid out of the set; a row already gone from the
        // table counts as success. pos_ now indexes the following row, or equals count(), and
        // afterDelete_ hides that row until a move.
        rowids_.erase(rowids_.begin() + pos_);
        afterDelete_ = true;
        cacheValid_ = false;
        return {};
    }

    void Close() override
    {
        closeBase();
        mode_ = Mode::None;
        cacheValid_ = false;
        // The statements are released now and not with the object, because SQLite does not fully
        // close a connection that still has prepared statements.
        readRow_.reset();
        deleteRow_.reset();
        updates_.clear();
        inserts_.clear();
        finds_.clear();
    }

    QVariant field(int n) const override
    {
        if (!validField(n))
            return QVariant();
        // The buffer comes before the check for a current row, so a new row can be read back while
        // the set stands at EOF.
        if (mode_ != Mode::None)
            return buffer_[size_t(n)];
        if (!hasCurrent())
            return QVariant();
        return current()[size_t(n)];
    }

    void setField(int n, const QVariant &value) override
    {
        if (mode_ == Mode::None || !validField(n))
            return;
        buffer_[size_t(n)] = value;
        // One bit per field, bit 0 for field 0, which limits a set to 32 fields.
        dirty_ |= 1u << n;
    }

private:
    enum class Mode { None, Adding, Editing };

    void moved() override { mode_ = Mode::None; }

    // The current row's values as stored now. Within one transaction no other connection can
    // change them, so they are read once per position and change count there; outside a
    // transaction every read goes to the engine.
    const std::vector<QVariant> &current() const
    {
        // Callers must have checked hasCurrent(), as pos_ is used as an index here. The returned
        // reference is to cache_, which the next call may overwrite.
        sqlite3 *db = conn_->db;
        const sqlite3_int64 rowid = rowids_[size_t(pos_)];
        const bool inTransaction = !sqlite3_get_autocommit(db);
        const sqlite3_int64 changes = sqlite3_total_changes64(db);
        // The change count catches writes by this connection, also those made outside this set.
        // The serial tells transactions apart: another connection may have written between two of
        // them while this count stood still.
        if (cacheValid_ && inTransaction && cachedRowid_ == rowid && cachedChanges_ == changes &&
            cachedSerial_ == conn_->transactionSerial)
            return cache_;

        // Filled with nulls first, so the early returns below still give one value per field.
        cache_.assign(src_.columns.size(), QVariant());
        cacheValid_ = false;
        sqlite3_stmt *s = readRow_.get();
        if (!s || conn_->waiting)
            return cache_;
        ResetGuard guard{s};
        sqlite3_bind_int64(s, 1, rowid);
        const int rc = sqlite3_step(s);
        if (rc == SQLITE_ROW) {
            for (size_t i = 0; i < cache_.size(); ++i)
                cache_[i] = columnValue(s, static_cast<int>(i));
        } else if (rc != SQLITE_DONE) {
            return cache_; // unreadable now (e.g. locked): nulls, tried again next time
        }
        // A row deleted elsewhere reads as nulls.
        cacheValid_ = inTransaction;
        cachedRowid_ = rowid;
        cachedChanges_ = changes;
        cachedSerial_ = conn_->transactionSerial;
        return cache_;
    }

    // Prepares the SQL for a key on first use and keeps it; makeSql is not called again after
    // that. A failed prepare is not kept, so the next call tries again. The map owns the
    // statement, and the pointer holds until Close clears the map.
    template <typename MakeSql>
    sqlite3_stmt *statement(std::map<int, Stmt> &cache, int key, MakeSql makeSql)
    {
        auto it = cache.find(key);
        if (it == cache.end()) {
            auto prepared = prepare(conn_->db, makeSql());
            if (!prepared)
                return nullptr;
            it = cache.emplace(key, std::move(*prepared)).first;
        }
        return it->second.get();
    }

    // Its result columns must follow the order of src_.columns, since current() stores result
    // column i as field i.
    Stmt readRow_;
    Stmt deleteRow_;
    std::map<int, Stmt> updates_; // by the mask of written fields
    std::map<int, Stmt> inserts_;
    std::map<int, Stmt> finds_; // by column

    Mode mode_ = Mode::None;
    std::vector<QVariant> buffer_;
    quint32 dirty_ = 0;
    sqlite3_int64 editRowid_ = 0;

    // Mutable because field() is const but fills the cache on reading.
    mutable std::vector<QVariant> cache_;
    mutable bool cacheValid_ = false;
    mutable sqlite3_int64 cachedRowid_ = 0;
    mutable sqlite3_int64 cachedChanges_ = 0;
    mutable quint64 cachedSerial_ = 0;
};

} // namespace

// readRow must take the rowid as ?1 and select the columns of src in their order, as readRowSql()
// writes it.
std::unique_ptr<RecordSet> makeUpdatableSet(std::shared_ptr<Connection> conn, Source src,
                                            std::vector<sqlite3_int64> rowids, Stmt readRow)
{
    return std::make_unique<UpdatableSet>(std::move(conn), std::move(src), std::move(rowids),
                                          std::move(readRow));
}

// Each row must hold all columns of the table in stored order, not just those listed in src,
// because criteria and fields index it by table column.
std::unique_ptr<RecordSet> makeSnapshot(std::shared_ptr<Connection> conn, Source src,
                                        std::vector<sqlite3_int64> rowids,
                                        std::vector<std::vector<QVariant>> rows)
{
    return std::make_unique<Snapshot>(std::move(conn), std::move(src), std::move(rowids),
                                      std::move(rows));
}

} // namespace cu::db::detail
