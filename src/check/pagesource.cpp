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
QString openFailure(const QString &pad)
{
    // Qt would say so on stderr too, and cron mails what a run prints.
    if (pad.isEmpty())
        return lang::reden(lang::Reden::GeenBestandsnaam);
    QFile f(pad);
    if (f.open(QIODevice::ReadOnly))
        return lang::reden(lang::Reden::NietTeLezen);
    return lang::systemText(f.errorString());
}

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

// The file name of a page as the platform takes it, in a buffer of the thread's that every page
// reuses.
const QByteArray &encodedName(const db::Page &page)
{
    thread_local QByteArray name;
    QStringEncoder encoder(QStringEncoder::Utf8); // as QFile::encodeName of the whole path
    name.resize(3 * (page.locatie.size() + page.naam.size()) + 1);
    char *end = encoder.appendToBuffer(name.data(), page.locatie);
    end = encoder.appendToBuffer(end, page.naam);
    name.resize(end - name.constData());
    return name;
}

// The length and time of a page file, or why they cannot be had: one stat of the file.
[[nodiscard]] std::expected<PageReading, QString> measureFile(const db::Page &page)
{
    const auto pad = [&page] { return page.locatie + page.naam; };
    // The platform would cut the path at a NUL and look at another file.
    if (page.locatie.contains(QChar(u'\0')) || page.naam.contains(QChar(u'\0')))
        return std::unexpected(lang::reden(lang::Reden::OngeldigeBestandsnaam));
    const QByteArray &name = encodedName(page);
    struct stat st {
    };
    if (::stat(name.constData(), &st) != 0)
        return std::unexpected(openFailure(pad()));
    if (!S_ISREG(st.st_mode))
        return std::unexpected(lang::reden(lang::Reden::GeenGewoonBestand));
    if (!readable(name, st))
        return std::unexpected(openFailure(pad()));
    PageReading reading;
    reading.length = qint64(st.st_size);
    reading.time = FilePageSource::tijdTekst(qint64(st.st_mtime));
    return reading;
}

#else

// The length and time of a page file, or why they cannot be had.
[[nodiscard]] std::expected<PageReading, QString> measureFile(const db::Page &page)
{
    const QString pad = page.locatie + page.naam;
    // The platform would cut the path at a NUL and look at another file.
    if (pad.contains(QChar(u'\0')))
        return std::unexpected(lang::reden(lang::Reden::OngeldigeBestandsnaam));
    const QFileInfo info(pad);
    if (!info.exists())
        return std::unexpected(openFailure(pad));
    if (!info.isFile())
        return std::unexpected(lang::reden(lang::Reden::GeenGewoonBestand));
    if (!info.isReadable())
        return std::unexpected(openFailure(pad));
    PageReading reading;
    reading.length = info.size();
    reading.time = FilePageSource::tijdTekst(info.lastModified());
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
    : byContent_(mode == settings::CheckMode::ByContent)
{
    if (byContent_ || keepContent)
        content_.emplace(db, keepContent);
}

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
        ahead.append({p.id, where(p)});
    content_->prefetch(ahead);
}

std::expected<PageReading, QString> FilePageSource::measure(const db::Page &page,
                                                            const std::function<void()> &)
{
    if (content_) {
        const QString pad = where(page);
        // The length and time come from the read of the content, not from a look of their own.
        const auto looked = content_->look(page.id, pad);
        if (!looked)
            return std::unexpected(looked.error().in(pad));
        PageReading reading;
        reading.length = looked->length;
        reading.time = tijdTekst(looked->modified);
        if (byContent_) {
            reading.verdict = verdictByContent(looked->changed, content_->firstSight());
            reading.digest = content_->digest();
        }
        return reading;
    }
    auto reading = measureFile(page);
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
