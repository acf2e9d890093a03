#pragma once

// Translation of record-set sources (a table name, or a table filtered on one column) and
// FindFirst criteria into SQL. Only fixed shapes are recognised; the numbers in them are returned
// as values to be bound, and the SQL is built from the known table and column names alone, never
// from the caller's text.

#include <QByteArray>
#include <QString>

#include <optional>
#include <span>
#include <vector>

namespace cu::db::detail
{

enum class Table { Applicaties, Gebruikers, Boodschappen };

struct TableDef {
    const char *name;
    std::span<const char *const> columns; // in stored order; positions are part of the format
};

const TableDef &tableDef(Table table);
std::span<const Table> allTables();

// A recognised source: the rows of one table, optionally only those whose column
// filterColumn equals filterValue, with the set's fields being the listed table columns.
struct Source {
    Table table = Table::Applicaties;
    std::vector<int> columns;
    std::optional<int> filterColumn;
    qint64 filterValue = 0;

    bool operator==(const Source &) const = default;
};

std::optional<Source> parseSource(const QString &text); // a table name
std::vector<int> allColumns(Table table);               // 0, 1, ... for every column

// "[column] = n" with a column of the given table and n a whole number.
struct Criteria {
    int column = 0;
    qint64 value = 0;
};

std::optional<Criteria> parseCriteria(const QString &text, Table table);

// SQL texts; every value goes into the numbered parameters.
QByteArray rowidSql(const Source &source);    // rowid of each row, ?1 = filter value
QByteArray snapshotSql(const Source &source); // rowid then every table column, ?1 = filter value
QByteArray readRowSql(Table table, std::span<const int> columns); // ?1 = rowid
QByteArray updateSql(Table table, std::span<const int> columns);  // ?1.. values, last = rowid
QByteArray insertSql(Table table, std::span<const int> columns);  // ?1.. values
QByteArray deleteSql(Table table);                                // ?1 = rowid
QByteArray findSql(Table table, int column);                      // ?1 = value

} // namespace cu::db::detail
