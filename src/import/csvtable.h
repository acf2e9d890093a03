#pragma once

// The CSV form of the page table: its columns, and a writer of quoted fields.

#include <QByteArray>
#include <QString>

#include <array>

namespace cu::import
{

inline constexpr std::array<const char *, 5> kCsvColumns{"naam", "locatie", "URL", "taal",
                                                         "ontvangers"};

// Appends fields and rows to a buffer: comma-separated, CR LF after each row, a field quoted
// (its quotes doubled) when it holds a comma, a quote, a line end, or a blank at either end.
class CsvWriter
{
public:
    explicit CsvWriter(QByteArray &out) : out_(out) {}
    void field(const QString &text);
    void endRow();

private:
    QByteArray &out_;
    bool first_ = true;
};

} // namespace cu::import
