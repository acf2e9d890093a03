#include "check/pagesource.h"

#include <QFile>
#include <QFileInfo>
#include <QList>

namespace cu::check
{
namespace
{

using namespace Qt::StringLiterals;

// Why a page file cannot be opened, in the words of the platform.
QString openReden(const QString &pad)
{
    QFile f(pad);
    if (f.open(QIODevice::ReadOnly))
        return u"cannot be read"_s;
    return f.errorString();
}

// The length and time of a page file, or why they cannot be had.
std::expected<PageReading, QString> meet(const QString &pad)
{
    // The platform would cut the path at a NUL and look at another file.
    if (pad.contains(QChar(u'\0')))
        return std::unexpected(u"invalid file name"_s);
    const QFileInfo info(pad);
    if (!info.exists())
        return std::unexpected(openReden(pad));
    if (!info.isFile())
        return std::unexpected(u"not a regular file"_s);
    if (!info.isReadable())
        return std::unexpected(openReden(pad));
    return PageReading{info.size(), FilePageSource::tijdTekst(info.lastModified()), std::nullopt};
}

} // namespace

FilePageSource::FilePageSource(db::Database &db, bool compareContents, bool keepContent)
{
    if (compareContents)
        content_.emplace(db, keepContent);
}

QString FilePageSource::tijdTekst(const QDateTime &modified)
{
    return modified.toLocalTime().toString(u"ddMMyyHHmmss"_s);
}

bool FilePageSource::reads(const db::Page &) const
{
    return true;
}

QString FilePageSource::where(const db::Page &page) const
{
    return page.locatie + page.naam;
}

void FilePageSource::readAhead(const std::vector<db::Page> &pages)
{
    if (!content_)
        return;
    // The digests of the pages just read, ahead of looking at them one by one.
    QList<ContentComparison::Page> ahead;
    for (const db::Page &p : pages)
        if (reads(p))
            ahead.append({p.id, where(p)});
    content_->prefetch(ahead);
}

std::expected<PageReading, QString> FilePageSource::read(const db::Page &page)
{
    const QString pad = where(page);
    auto reading = meet(pad);
    if (!reading)
        return std::unexpected(pad + u": "_s + reading.error());
    if (content_) {
        const auto differs = content_->look(page.id, pad);
        if (!differs)
            return std::unexpected(pad + u": "_s + differs.error());
        reading->contentChanged = *differs;
    }
    return reading;
}

QStringList FilePageSource::shownChange(const QString &language)
{
    return content_ ? content_->shownChange(language) : QStringList();
}

std::expected<void, db::Error> FilePageSource::keep()
{
    if (!content_)
        return {};
    return content_->keep();
}

} // namespace cu::check
