#include "check/contentcomparison.h"

#include "app/runtime.h"
#include "check/content.h"
#include "lang/wijziging.h"
#include "log/log.h"

namespace cu::check
{

using namespace Qt::StringLiterals;

ContentComparison::ContentComparison(db::Database &db, bool keepContent)
    : store_(db), keepContent_(keepContent)
{
}

void ContentComparison::prefetch(const QList<Page> &pages)
{
    QStringList paths;
    for (const Page &p : pages)
        paths << p.path;
    const auto digests = sha256OfFiles(paths);
    prefetched_.clear();
    prefetched_.reserve(pages.size());
    for (qsizetype i = 0; i < pages.size(); ++i) {
        const auto &d = digests[size_t(i)];
        prefetched_.insert(pages[i].id, {pages[i].path, d ? *d : QByteArray()});
    }
}

std::expected<void, QString> ContentComparison::readWhole()
{
    auto read = readPageContent(path_, kKeepLimit);
    if (!read)
        return std::unexpected(read.error());
    sha256_ = read->sha256;
    bytes_ = std::move(read->bytes);
    readWhole_ = true;
    return {};
}

std::expected<bool, QString> ContentComparison::look(qint64 page, const QString &path)
{
    page_ = page;
    path_ = path;
    readWhole_ = false;
    bytes_.reset();
    vorigeDamaged_ = false;
    auto found = store_.find(page);
    if (!found) {
        noteExitStatus(ExitStatus::DatabaseFailed); // unlike an unreadable file, the run failed
        return std::unexpected(found.error().description);
    }
    stored_ = std::move(*found);

    // A digest read ahead counts when it is of the same file; else the file is read now.
    const auto ahead = prefetched_.constFind(page);
    if (ahead != prefetched_.cend() && ahead->path == path && !ahead->sha256.isEmpty()) {
        sha256_ = ahead->sha256;
    } else if (auto read = readWhole(); !read) {
        return std::unexpected(read.error());
    }
    // A row that is to change, or that lacks the content, needs the content itself.
    const bool rowChanges = !stored_ || stored_->sha256 != sha256_ || !stored_->vorige;
    if (keepContent_ && rowChanges && !readWhole_) {
        if (auto read = readWhole(); !read)
            return std::unexpected(read.error());
    }
    return stored_ && stored_->sha256 != sha256_;
}

QStringList ContentComparison::shownChange(const QString &paginaTaal)
{
    if (!readWhole_) {
        if (auto read = readWhole(); !read)
            return {lang::wijzigingOnbekend(paginaTaal, lang::GeenWijziging::Onleesbaar)};
    }
    using lang::GeenWijziging;
    std::expected<QByteArray, GeenWijziging> previous = std::unexpected(GeenWijziging::GeenVorige);
    if (stored_ && stored_->vorige) {
        if (auto kept = keptContent(*stored_->vorige))
            previous = std::move(*kept);
        else
            previous = std::unexpected(GeenWijziging::Beschadigd);
    }
    QStringList lines = check::shownChange(previous, bytes_, paginaTaal);
    if (!previous && previous.error() == GeenWijziging::Beschadigd) {
        vorigeDamaged_ = true; // replaced by keep() even where the digest stays
        log::SchrijfLog(path_ + u": "_s + lang::wijzigingOnbekend(paginaTaal, previous.error()));
    }
    return lines;
}

std::expected<void, db::Error> ContentComparison::keep()
{
    std::optional<QByteArray> vorige;
    if (keepContent_ && readWhole_ && bytes_ && pageText(*bytes_))
        vorige = qCompress(*bytes_);
    const bool sameDigest = stored_ && stored_->sha256 == sha256_;
    if (sameDigest && ((stored_->vorige && !vorigeDamaged_) || !vorige))
        return {}; // the row already holds all there is
    return store_.store(page_, {sha256_, std::move(vorige)});
}

} // namespace cu::check
