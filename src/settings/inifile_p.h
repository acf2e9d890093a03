#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

// The text form of the settings file outside Windows. The file's structure (sections, keys, line
// ends, comments) is read as QSettings' own INI format reads it, and a write changes only the
// lines of the values it sets, so every other line, another program's typed values included,
// stays byte for byte. Values typed by hand are read as they stand: a "," or ";" is part of the
// value, quotes count only around a whole value, and a backslash starts an escape only where
// QSettings would have written one.
namespace cu::settings::ini
{

// A value under its name within a section.
using Entry = std::pair<QString, QString>;

class Document
{
public:
    static Document parse(const QByteArray &file);
    // A file that was not read at all, and why.
    static Document unreadable(const QString &fault)
    {
        Document doc;
        doc.fault_ = fault;
        return doc;
    }

    // Why the file could not be read at all; empty when it was read.
    QString fault() const { return fault_; }
    // Why lines of it could not be read, naming each ("line 3 (domain) is not UTF-8 text"); empty
    // when every line was.
    QString badLines() const { return badLines_; }
    // The values directly in a section, in file order; of a name given twice the last counts.
    QList<Entry> section(const QString &name) const;
    // Sets the values in the section: each in the line that held it, the others after the
    // section's last line, or in a new section at the end.
    void set(const QString &section, const QList<Entry> &values);
    QByteArray bytes() const;
    // Leaves out the lines that could not be read, so that what is written can be.
    void dropBadLines();

private:
    struct Line {
        QByteArray text{}; // without its line end
        QByteArray end{};  // "\n", "\r\n", "\r" or nothing on the last line
        QString section{}; // the section it is in, or that it opens
        bool header = false;
        bool bad = false; // not UTF-8 text, or neither a setting, a section, a comment nor empty
        QString key{};    // empty unless it holds a value
        QString value{};
    };

    QList<Line> lines_;
    QString fault_;
    QString badLines_;
};

} // namespace cu::settings::ini
