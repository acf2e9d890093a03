#include "check/pagesource.h"

#include "lang/teksten.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringEncoder>

#include <sqlite3.h>

#include <algorithm>
#include <ctime>
#include <iterator>
#include <limits>
#include <optional>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace cu::check
{
namespace
{

using namespace Qt::StringLiterals;

// Why a page file cannot be opened, in the words of the platform.
QString openFailure(const QString &path)
{
    // Qt would say so on stderr too, and cron mails what a run prints.
    if (path.isEmpty())
        return lang::reden(lang::Reden::GeenBestandsnaam);
    QFile f(path);
    if (f.open(QIODevice::ReadOnly))
        return lang::reden(lang::Reden::NietTeLezen);
    return lang::systemText(f.errorString());
}

// The time text of the fields of a local time.
QString digitsOf(const std::tm &t)
{
    const int parts[] = {t.tm_mday, t.tm_mon + 1, (t.tm_year % 100 + 100) % 100,
                         t.tm_hour, t.tm_min,     t.tm_sec};
    QString out(2 * std::size(parts), Qt::Uninitialized);
    QChar *digit = out.data();
    for (const int part : parts) {
        *digit++ = QChar(u'0' + part / 10);
        *digit++ = QChar(u'0' + part % 10);
    }
    return out;
}

#ifdef Q_OS_UNIX

// The calendar fields of seconds since the epoch without a zone, as gmtime gives them (days to
// a date after Howard Hinnant's civil_from_days).
std::tm fieldsOf(qint64 seconds)
{
    constexpr qint64 kDay = 86400;
    const qint64 days = seconds / kDay - (seconds % kDay < 0 ? 1 : 0);
    const qint64 inDay = seconds - days * kDay;
    const qint64 z = days + 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const qint64 month = mp < 10 ? mp + 3 : mp - 9;
    std::tm t{};
    t.tm_year = int(yoe + era * 400 + (month <= 2 ? 1 : 0) - 1900);
    t.tm_mon = int(month - 1);
    t.tm_mday = int(doy - (153 * mp + 2) / 5 + 1);
    t.tm_hour = int(inDay / 3600);
    t.tm_min = int(inDay / 60 % 60);
    t.tm_sec = int(inDay % 60);
    return t;
}

bool sameFields(const std::tm &a, const std::tm &b)
{
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday &&
           a.tm_hour == b.tm_hour && a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

// The zone's offset through the whole hour from start, when it has one: it is the same at
// both ends, and the local time there is the zone-less time plus the offset (a zone that counts
// leap seconds has none). No zone shifts and shifts back within one hour.
std::optional<long> offsetThroughHour(qint64 start)
{
    long offset = 0;
    for (const qint64 at : {start, start + 3599}) {
        const auto seconds = std::time_t(at);
        std::tm t{};
        if (!localtime_r(&seconds, &t))
            return std::nullopt;
        if (at != start && t.tm_gmtoff != offset)
            return std::nullopt;
        offset = t.tm_gmtoff;
        if (!sameFields(t, fieldsOf(at + offset)))
            return std::nullopt;
    }
    return offset;
}

#endif

} // namespace

class FilePageSource::Memo
{
public:
    // The time text of a modification time, as tijdTekst gives it.
    QString timeText(qint64 modified)
    {
        if (modified == second_ && !text_.isNull())
            return text_;
        QString text;
#ifdef Q_OS_UNIX
        // Beyond about 30 million years the sums below could overflow; no file lies there.
        constexpr qint64 kFar = qint64(1) << 50;
        if (modified > -kFar && modified < kFar) {
            const qint64 hour = modified / 3600 - (modified % 3600 < 0 ? 1 : 0);
            if (hour != hour_) {
                hour_ = hour;
                offset_ = offsetThroughHour(hour * 3600);
            }
            if (offset_)
                text = digitsOf(fieldsOf(modified + *offset_));
        }
#endif
        if (text.isNull())
            text = tijdTekst(modified);
        second_ = modified;
        text_ = text;
        return text;
    }

    // The platform's name of a page file, in a buffer reused for every page: the folder is
    // encoded again only when it changes.
    const QByteArray &encodedName(const db::Page &page)
    {
        if (!page.locatie.isSharedWith(locatie_) && page.locatie != locatie_) {
            locatie_ = page.locatie;
            name_.resize(3 * locatie_.size());
            QStringEncoder encoder(QStringEncoder::Utf8); // as QFile::encodeName of the whole path
            prefix_ = encoder.appendToBuffer(name_.data(), locatie_) - name_.constData();
        } else {
            locatie_ = page.locatie; // the same text; its buffer stays alive while it is kept
        }
        name_.resize(prefix_ + 3 * page.naam.size() + 1);
        QStringEncoder encoder(QStringEncoder::Utf8);
        char *end = encoder.appendToBuffer(name_.data() + prefix_, page.naam);
        name_.resize(end - name_.constData());
        return name_;
    }

private:
    qint64 second_ = std::numeric_limits<qint64>::min();
    QString text_;
    qint64 hour_ = std::numeric_limits<qint64>::min();
    std::optional<long> offset_;
    QString locatie_;
    QByteArray name_;
    qsizetype prefix_ = 0;
};

namespace
{

#ifdef Q_OS_UNIX

// Whether the mode bits let this process read the file. Root reads every file; where the bits
// say no, access() has the last word (an ACL may allow it).
bool readable(const QByteArray &name, const struct stat &st)
{
    static const uid_t user = ::geteuid();
    static const std::vector<gid_t> groups = [] {
        std::vector<gid_t> out(size_t(std::max(0, ::getgroups(0, nullptr))));
        out.resize(size_t(std::max(0, ::getgroups(int(out.size()), out.data()))));
        out.push_back(::getegid());
        return out;
    }();
    bool allowed = false;
    if (user == 0)
        allowed = true;
    else if (st.st_uid == user)
        allowed = st.st_mode & S_IRUSR;
    else if (std::ranges::find(groups, st.st_gid) != groups.end())
        allowed = st.st_mode & S_IRGRP;
    else
        allowed = st.st_mode & S_IROTH;
    return allowed || ::access(name.constData(), R_OK) == 0;
}

// The length and time of a page file, or why they cannot be had: one stat of the file.
[[nodiscard]] std::expected<PageReading, QString> measureFile(const db::Page &page,
                                                              FilePageSource::Memo &memo)
{
    const auto path = [&page] { return page.locatie + page.naam; };
    // The platform would cut the path at a NUL and look at another file.
    if (page.locatie.contains(QChar(u'\0')) || page.naam.contains(QChar(u'\0')))
        return std::unexpected(lang::reden(lang::Reden::OngeldigeBestandsnaam));
    const QByteArray &name = memo.encodedName(page);
    struct stat st {
    };
    if (::stat(name.constData(), &st) != 0)
        return std::unexpected(openFailure(path()));
    if (!S_ISREG(st.st_mode))
        return std::unexpected(lang::reden(lang::Reden::GeenGewoonBestand));
    if (!readable(name, st))
        return std::unexpected(openFailure(path()));
    PageReading reading;
    reading.length = qint64(st.st_size);
    reading.time = memo.timeText(qint64(st.st_mtime));
    return reading;
}

#else

// The length and time of a page file, or why they cannot be had.
[[nodiscard]] std::expected<PageReading, QString> measureFile(const db::Page &page,
                                                              FilePageSource::Memo &memo)
{
    const QString path = page.locatie + page.naam;
    // The platform would cut the path at a NUL and look at another file.
    if (path.contains(QChar(u'\0')))
        return std::unexpected(lang::reden(lang::Reden::OngeldigeBestandsnaam));
    const QFileInfo info(path);
    if (!info.exists())
        return std::unexpected(openFailure(path));
    if (!info.isFile())
        return std::unexpected(lang::reden(lang::Reden::GeenGewoonBestand));
    if (!info.isReadable())
        return std::unexpected(openFailure(path));
    PageReading reading;
    reading.length = info.size();
    reading.time = memo.timeText(info.lastModified().toSecsSinceEpoch());
    return reading;
}

#endif

} // namespace

std::expected<PageReading, QString> PageSource::read(const db::Page &page,
                                                     const std::function<void()> &beforeEvents)
{
    auto reading = measure(page, beforeEvents);
    ++reads_; // a read that failed is the last one too
    if (reading) {
        reading->source_ = this;
        reading->read_ = reads_;
    }
    return reading;
}

bool PageSource::isLast(const PageReading &reading) const
{
    return reading.source_ == this && reading.read_ == reads_;
}

QStringList PageSource::shownChange(const PageReading &reading, const QString &language)
{
    return isLast(reading) ? shownChange(language) : QStringList();
}

std::expected<void, db::Error> PageSource::keep(const PageReading &reading)
{
    if (!isLast(reading))
        return std::unexpected(db::Error::sqlite(SQLITE_MISUSE, u"not the page last read"_s));
    return keep();
}

bool PageSource::keepsNothing(const PageReading &reading) const
{
    return isLast(reading) && keepsNothing();
}

FilePageSource::FilePageSource(db::Database &db, settings::CheckMode mode, bool keepContent)
    : byContent_(mode == settings::CheckMode::ByContent), memo_(std::make_unique<Memo>())
{
    if (byContent_ || keepContent)
        content_.emplace(db, keepContent);
}

FilePageSource::~FilePageSource() = default;

QString FilePageSource::tijdTekst(const QDateTime &modified)
{
    return tijdTekst(modified.toSecsSinceEpoch());
}

QString FilePageSource::tijdTekst(qint64 modified)
{
    // Once for every page of the run: without QDateTime, whose formatting cost a fifth of it.
    const auto seconds = std::time_t(modified);
    std::tm t{};
#ifdef Q_OS_WIN
    if (localtime_s(&t, &seconds) != 0)
        return {};
#else
    if (!localtime_r(&seconds, &t))
        return {};
#endif
    return digitsOf(t);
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
    prefetch(pages, false);
}

bool FilePageSource::readFurther(const std::vector<db::Page> &pages)
{
    prefetch(pages, true);
    return true;
}

void FilePageSource::prefetch(const std::vector<db::Page> &pages, bool further)
{
    if (!content_)
        return;
    // The digests of the pages just read, ahead of looking at them one by one; their paths are
    // joined on the helpers that read them.
    QList<ContentComparison::Page> ahead;
    ahead.reserve(qsizetype(pages.size()));
    for (const db::Page &p : pages)
        ahead.append({p.id, {}, p.locatie, p.naam});
    content_->prefetch(ahead, further);
}

std::expected<PageReading, QString> FilePageSource::measure(const db::Page &page,
                                                            const std::function<void()> &)
{
    if (content_) {
        // The length and time come from the read of the content, not from a look of their own.
        const auto looked = content_->look(page.id, page.locatie, page.naam);
        if (!looked)
            return std::unexpected(looked.error().in(where(page)));
        PageReading reading;
        reading.length = looked->length;
        reading.time = memo_->timeText(looked->modified);
        if (byContent_) {
            reading.verdict = verdictByContent(looked->changed, content_->firstSight());
            reading.digest = content_->digest();
            reading.byText = content_->byText();
        }
        return reading;
    }
    auto reading = measureFile(page, *memo_);
    if (!reading)
        return std::unexpected(where(page) + u": "_s + reading.error());
    return reading;
}

QStringList FilePageSource::shownChange(const QString &language)
{
    return content_ ? content_->shownChange(language) : QStringList();
}

bool FilePageSource::keepsNothing() const
{
    return !content_ || content_->keepsNothing();
}

std::expected<void, db::Error> FilePageSource::keep()
{
    if (!content_)
        return {};
    return content_->keep();
}

} // namespace cu::check
