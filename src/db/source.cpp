/*
 * Recognises table names and simple search criteria and builds the SQL for record sets. Text from
 * the caller is cut into tokens and compared with the known names; what comes out is a table,
 * column positions and numbers, and the SQL builders work from those alone. A text that does not
 * fit a known shape gives an empty optional, not an error message. Values appear in the SQL only
 * as numbered parameters, so the caller must bind them in the order the builder numbers them.
 */
#include "db/source.h"

#include "db/schema.h"

#include <array>

namespace cu::db::detail
{

namespace
{

// The order must be that of the enum Table, as tableDef() uses the enum value as the index.
const std::array<TableDef, 3> kTables{{
    {schema::Pages::table, schema::Pages::columns},
    {schema::Recipients::table, schema::Recipients::columns},
    {schema::Texts::table, schema::Texts::columns},
}};

constexpr std::array<Table, 3> kAllTables{Table::Applicaties, Table::Gebruikers,
                                          Table::Boodschappen};

struct Token {
    enum Kind { Word, Number, Punct } kind;
    QString text;
    // Set for Number tokens only; it stays 0 for the other kinds.
    qint64 number = 0;
};

// ASCII letters only: an accented letter makes the whole text unrecognised.
bool isWordStart(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Words, whole numbers (an optional minus glued to the digits) and a few punctuation marks;
// anything else (quotes, semicolons, comments, operators) makes the text unrecognised.
std::optional<std::vector<Token>> tokenize(const QString &text)
{
    std::vector<Token> out;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (c == u' ' || c == u'\t') {
            ++i;
        } else if (isWordStart(c)) {
            const qsizetype start = i;
            while (i < n && (isWordStart(text[i]) || isDigit(text[i])))
                ++i;
            out.push_back({Token::Word, text.mid(start, i - start)});
        } else if (isDigit(c) || (c == u'-' && i + 1 < n && isDigit(text[i + 1]))) {
            // "-12" is one token with the value -12, while "- 12" is refused because a minus
            // without a digit right after it fits no case.
            const qsizetype start = i;
            ++i;
            while (i < n && isDigit(text[i]))
                ++i;
            // Digits beyond the range of qint64, such as 9223372036854775808, refuse the text
            // instead of giving a wrong number.
            bool ok = false;
            const qint64 value = text.mid(start, i - start).toLongLong(&ok);
            if (!ok)
                return std::nullopt;
            out.push_back({Token::Number, text.mid(start, i - start), value});
        } else if (QStringView(u"().,=*[]").contains(c)) {
            out.push_back({Token::Punct, QString(c)});
            ++i;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

// Matches tokens against a pattern; "#" stands for a number, which is returned.
std::optional<qint64> match(const std::vector<Token> &tokens,
                            std::initializer_list<const char *> pattern)
{
    // Equal lengths are required first, so t cannot run past the last token in the loop.
    if (tokens.size() != pattern.size())
        return std::nullopt;
    std::optional<qint64> number;
    auto t = tokens.begin();
    for (const char *p : pattern) {
        if (p[0] == '#' && p[1] == 0) {
            if (t->kind != Token::Number)
                return std::nullopt;
            number = t->number;
        } else if (t->kind == Token::Number ||
                   t->text.compare(QLatin1String(p), Qt::CaseInsensitive) != 0) {
            return std::nullopt;
        }
        ++t;
    }
    // A pattern without "#" that matches gives 0, so a caller must test the optional and not the
    // number.
    return number.value_or(0);
}

std::optional<Table> tableNamed(const QString &name)
{
    for (Table t : kAllTables)
        if (name.compare(QLatin1String(tableDef(t).name), Qt::CaseInsensitive) == 0)
            return t;
    return std::nullopt;
}

QByteArray columnList(Table table, std::span<const int> columns)
{
    QByteArray out;
    for (int c : columns) {
        if (!out.isEmpty())
            out += ", ";
        out += tableDef(table).columns[static_cast<size_t>(c)];
    }
    return out;
}

QByteArray param(size_t n)
{
    return "?" + QByteArray::number(static_cast<qulonglong>(n));
}

// The common end of rowidSql() and snapshotSql(), so both give the same rows in the same order.
// Without a filter column there is no ?1 to bind.
QByteArray selectTail(const Source &source)
{
    QByteArray out = QByteArray(" FROM ") + tableDef(source.table).name;
    if (source.filterColumn)
        out += QByteArray(" WHERE ") +
               tableDef(source.table).columns[static_cast<size_t>(*source.filterColumn)] + " = ?1";
    return out + " ORDER BY rowid";
}

} // namespace

const TableDef &tableDef(Table table)
{
    return kTables[static_cast<size_t>(table)];
}

std::span<const Table> allTables()
{
    return kAllTables;
}

std::vector<int> allColumns(Table table)
{
    std::vector<int> out(tableDef(table).columns.size());
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<int>(i);
    return out;
}

std::optional<Source> parseSource(const QString &text)
{
    const auto tokens = tokenize(text);
    // The text must be a single word, whatever its case; a second token or a number refuses it.
    // The source then has all columns and no filter.
    if (!tokens || tokens->size() != 1 || tokens->front().kind != Token::Word)
        return std::nullopt;
    if (auto table = tableNamed(tokens->front().text))
        return Source{*table, allColumns(*table), std::nullopt, 0};
    return std::nullopt;
}

std::optional<Criteria> parseCriteria(const QString &text, Table table)
{
    const auto tokens = tokenize(text);
    if (!tokens)
        return std::nullopt;
    const auto columns = tableDef(table).columns;
    // For Table::Gebruikers "[mailID] = 7" becomes the tokens [, mailID, ], =, 7. They match at
    // the third column, which gives column 2 and value 7.
    for (size_t c = 0; c < columns.size(); ++c)
        if (auto n = match(*tokens, {"[", columns[c], "]", "=", "#"}))
            return Criteria{static_cast<int>(c), *n};
    return std::nullopt;
}

QByteArray rowidSql(const Source &source)
{
    return "SELECT rowid" + selectTail(source);
}

QByteArray snapshotSql(const Source &source)
{
    // The rowid comes first, so table column c is result column c + 1.
    return "SELECT rowid, " + columnList(source.table, allColumns(source.table)) +
           selectTail(source);
}

QByteArray readRowSql(Table table, std::span<const int> columns)
{
    return "SELECT " + columnList(table, columns) + " FROM " + tableDef(table).name +
           " WHERE rowid = ?1";
}

// For Table::Boodschappen and columns 1, 2 this gives "UPDATE boodschappen SET sleutel = ?1, tekst
// = ?2 WHERE rowid = ?3". The list must not be empty, as SQL has no UPDATE without an assignment.
QByteArray updateSql(Table table, std::span<const int> columns)
{
    QByteArray sets;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i)
            sets += ", ";
        sets += QByteArray(tableDef(table).columns[static_cast<size_t>(columns[i])]) + " = " +
                param(i + 1);
    }
    return QByteArray("UPDATE ") + tableDef(table).name + " SET " + sets +
           " WHERE rowid = " + param(columns.size() + 1);
}

QByteArray insertSql(Table table, std::span<const int> columns)
{
    // SQLite does not accept an empty column list, so a row without given values needs this form.
    if (columns.empty())
        return QByteArray("INSERT INTO ") + tableDef(table).name + " DEFAULT VALUES";
    QByteArray values;
    for (size_t i = 0; i < columns.size(); ++i)
        values += (i ? ", " : "") + param(i + 1);
    return QByteArray("INSERT INTO ") + tableDef(table).name + " (" + columnList(table, columns) +
           ") VALUES (" + values + ")";
}

QByteArray deleteSql(Table table)
{
    return QByteArray("DELETE FROM ") + tableDef(table).name + " WHERE rowid = ?1";
}

// The column is a table position, as parseCriteria() returns it, not a field number of a set.
QByteArray findSql(Table table, int column)
{
    return QByteArray("SELECT rowid FROM ") + tableDef(table).name + " WHERE " +
           tableDef(table).columns[static_cast<size_t>(column)] + " = ?1 ORDER BY rowid";
}

} // namespace cu::db::detail
