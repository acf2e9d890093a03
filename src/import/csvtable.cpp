/*
 * Turns a CSV page table into entries and writes fields and rows in that same form. readCsv loads
 * the whole file, checks its encoding, picks the separator and maps the header's names to
 * positions; then it takes one record at a time from the splitter and makes an entry or a refusal
 * of it. A bad row is noted with the line it starts on and reading goes on, while a fault of the
 * file or its header ends the reading before any row. The writer holds no rows: it appends to the
 * caller's buffer and remembers only whether a comma is due, so each row must be closed before the
 * next begins.
 */
#include "import/csvtable.h"

#include "app/paths.h"
#include "check/remotefetch.h"
#include "import/bulkimport.h"
#include "import/sourcefile.h"
#include "mail/address.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>

#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace cu::import
{

void CsvWriter::field(const QString &text)
{
    // The comma goes before each field but the first, so an empty field still takes its place: a,
    // nothing, b comes out as a,,b.
    if (!std::exchange(first_, false))
        out_ += ',';
    const QByteArray bytes = text.toUtf8();
    // Testing bytes is enough: in UTF-8 no byte of a longer character equals one of these. front()
    // and back() need a non-empty array, hence the test before them.
    const bool quoted = bytes.contains(',') || bytes.contains('"') || bytes.contains('\n') ||
                        bytes.contains('\r') ||
                        (!bytes.isEmpty() && (bytes.front() == ' ' || bytes.back() == ' '));
    if (!quoted) {
        out_ += bytes;
        return;
    }
    out_ += '"';
    for (const char c : bytes) {
        if (c == '"')
            out_ += '"';
        out_ += c;
    }
    out_ += '"';
}

void CsvWriter::endRow()
{
    out_ += "\r\n";
    first_ = true;
}

namespace
{

// A table larger than this is no list of a site's pages.
constexpr qint64 kMaxTableBytes = 256 * 1024 * 1024;

struct Record {
    int line = 0; // where it starts
    QStringList fields;
    bool closed = true; // false: a quoted field ran to the end of the file
};

// Splits the text into records: fields separated by sep, records by CR LF, LF or CR; a field in
// quotes may hold separators, line ends and doubled quotes. A quote inside an unquoted field is
// kept as it is.
class Records
{
public:
    // Holds a view, not a copy: the text must outlive this object.
    Records(QStringView text, QChar sep) : text_(text), sep_(sep) {}

    // Position and line number carry over between calls, so each call goes on where the last one
    // ended. With a comma as separator, x,"a ""b""" gives the two fields x and a "b".
    std::optional<Record> next()
    {
        // Tested before a record is begun, so a line end at the very end of the text yields no
        // extra empty record.
        if (at_ >= text_.size())
            return std::nullopt;
        Record r;
        r.line = line_;
        QString field;
        bool quoted = false;    // inside quotes
        bool wasQuoted = false; // the field began with a quote
        while (at_ < text_.size()) {
            const QChar c = text_[at_++];
            if (quoted) {
                if (c == u'"') {
                    if (at_ < text_.size() && text_[at_] == u'"') {
                        field += u'"';
                        ++at_;
                    } else {
                        quoted = false;
                    }
                } else {
                    // A CR LF pair counts as one line, at its LF.
                    if (c == u'\n' || (c == u'\r' && (at_ >= text_.size() || text_[at_] != u'\n')))
                        ++line_;
                    field += c;
                }
                continue;
            }
            if (c == sep_) {
                r.fields.append(field);
                field.clear();
                wasQuoted = false;
            } else if (c == u'\r' || c == u'\n') {
                // The LF of a pair is taken along here; left behind, it would be read as an empty
                // record and counted as another line.
                if (c == u'\r' && at_ < text_.size() && text_[at_] == u'\n')
                    ++at_;
                ++line_;
                r.fields.append(field);
                return r;
            } else if (c == u'"' && field.isEmpty() && !wasQuoted) {
                quoted = wasQuoted = true;
            } else {
                // Also text after a closing quote: "ab"c gives abc.
                field += c;
            }
        }
        // Only the last record gets here, when no line end follows it. A quote still open has
        // swallowed the rest of the text.
        r.closed = !quoted;
        r.fields.append(field);
        return r;
    }

private:
    QStringView text_;
    QChar sep_;
    qsizetype at_ = 0;
    int line_ = 1;
};

// The separator of the table: the one of ',' and ';' found more often outside quotes in its
// first line (',' when neither is).
QChar separatorOf(QStringView text)
{
    // The header naam;locatie;URL has no commas and two semicolons, so ';' wins; a tie gives ','.
    // A doubled quote flips the state twice and so leaves it as it was.
    int commas = 0;
    int semicolons = 0;
    bool quoted = false;
    for (const QChar c : text) {
        if (c == u'"')
            quoted = !quoted;
        else if (!quoted && (c == u'\n' || c == u'\r'))
            break;
        else if (!quoted && c == u',')
            ++commas;
        else if (!quoted && c == u';')
            ++semicolons;
    }
    return semicolons > commas ? u';' : u',';
}

} // namespace

Reading readCsv(const QString &file)
{
    Reading out;
    out.table = true;
    auto fatal = [&out, &file](Problem p, const QString &detail = {}, int line = 0) {
        out.fatal = Notice{p, file, line, detail};
        return out;
    };
    auto read = readSourceFile(file, kMaxTableBytes, u"256 MiB"_s);
    if (!read) {
        out.fatal = read.error();
        return out;
    }
    QByteArray bytes = std::move(*read);
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // NUL is valid UTF-8, so the decoder below would not object to it.
    if (bytes.contains('\0'))
        return fatal(Problem::NotCsv, u"NUL"_s);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    // Meaningful only after the line above: the decoding happens when its result is turned into a
    // QString.
    if (utf8.hasError())
        return fatal(Problem::NotUtf8);

    Records records(text, separatorOf(text));
    const auto header = records.next();
    if (!header)
        return fatal(Problem::NotCsv, u"empty"_s);
    QHash<QString, int> column;
    for (int i = 0; i < header->fields.size(); ++i)
        column.emplace(header->fields[i].trimmed().toLower(), i);
    // Where each of kCsvColumns stands in this file, -1 when absent; the first three are required.
    // The header URL;naam;locatie gives 1, 2, 0, -1, -1, and needed becomes 3.
    std::array<int, kCsvColumns.size()> at{};
    QStringList missing;
    for (std::size_t c = 0; c < kCsvColumns.size(); ++c) {
        at[c] = column.value(QString::fromLatin1(kCsvColumns[c]).toLower(), -1);
        if (at[c] < 0 && c < 3)
            missing.append(QString::fromLatin1(kCsvColumns[c]));
    }
    if (!missing.isEmpty())
        return fatal(Problem::NotCsv, missing.join(u", "_s), header->line);
    const int needed = std::max({at[0], at[1], at[2]}) + 1;

    while (auto r = records.next()) {
        auto refuse = [&](Problem p, const QString &detail = {}) {
            out.refused.push_back(Notice{p, file, r->line, detail});
        };
        // A quote opened as the last character of the file also gives one empty field; closed
        // keeps that from passing as an empty line.
        if (r->fields.size() == 1 && r->fields[0].isEmpty() && r->closed)
            continue; // an empty line
        if (!r->closed) {
            refuse(Problem::QuoteNotClosed);
            continue;
        }
        // A row may stop short after the last required column, but may not be longer than the
        // header.
        if (r->fields.size() < needed || r->fields.size() > header->fields.size()) {
            refuse(Problem::FieldCount, QString::number(r->fields.size()) + u'/' +
                                            QString::number(header->fields.size()));
            continue;
        }
        auto value = [&r, &at](std::size_t c) {
            return at[c] >= 0 && at[c] < r->fields.size() ? r->fields[at[c]] : QString();
        };
        Entry e{file, r->line, {}, std::nullopt};
        e.page.naam = value(0);
        e.page.locatie = value(1);
        e.page.url = value(2);
        if (e.page.naam.isEmpty()) {
            refuse(Problem::NoName);
            continue;
        }
        if (e.page.locatie.isEmpty()) {
            refuse(Problem::NoLocation);
            continue;
        }
        if (e.page.url.isEmpty()) {
            refuse(Problem::NoUrl);
            continue;
        }
        // As the window completes a new page's location.
        const QString sep = check::isRemote(e.page.locatie) ? u"/"_s : dirSeparator();
        if (!e.page.locatie.endsWith(sep))
            e.page.locatie += sep;
        const QString taal = value(3).trimmed().toUpper();
        if (taal == u"NL" || taal == u"EN")
            e.page.taal = taal;
        else if (!taal.isEmpty()) {
            refuse(Problem::BadLanguage, value(3));
            continue;
        }
        // No such column leaves ontvangers unset; an empty or absent cell under an existing column
        // gives an empty list. One bad address refuses the whole row.
        if (at[4] >= 0) {
            static const QRegularExpression blanks(u"\\s+"_s);
            const QStringList clean = value(4).split(blanks, Qt::SkipEmptyParts);
            const auto bad = std::ranges::find_if(
                clean, [](const QString &a) { return !mail::isMailAddress(a); });
            if (bad != clean.end()) {
                refuse(Problem::NotAnAddress, *bad);
                continue;
            }
            e.ontvangers = clean;
        }
        out.entries.push_back(std::move(e));
    }
    return out;
}

} // namespace cu::import
