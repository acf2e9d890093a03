/*
 * Compares each page's SHA-256 with the one in its stored row, turns a difference into diff lines
 * and writes the row the next comparison uses. Digests read ahead in parallel are taken up by
 * look(), which reads a file's content only when the row needs it. look() leaves the page's state
 * in the members, and shownChange() and keep() work on that state, so they belong after a look()
 * that succeeded and before the next one. A warning must be built before keep().
 */
#include "check/contentcomparison.h"

#include "app/runtime.h"
#include "check/content.h"
#include "lang/changetexts.h"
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
    // Built aside and swapped in at the end, so a page missing from this call loses its digest.
    QHash<qint64, Ahead> ahead;
    ahead.reserve(pages.size());
    QList<qint64> ids;
    QStringList paths;
    for (const Page &p : pages) {
        // After a wait the walk reads the pages after the warned one afresh: most are read.
        if (const auto known = prefetched_.constFind(p.id);
            known != prefetched_.cend() && known->path == p.path) {
            ahead.insert(p.id, *known);
            continue;
        }
        ids << p.id;
        paths << p.path;
    }
    auto digests = sha256OfFiles(paths);
    for (qsizetype i = 0; i < ids.size(); ++i) {
        auto &d = digests[size_t(i)];
        // Results come in the order of paths: with ten pages of which seven are known, digests[0]
        // to digests[2] belong to the three in ids. A failed read is entered without content,
        // which makes look() read the file itself and report that error.
        ahead.insert(ids[i], {paths[i], d ? std::optional(std::move(*d)) : std::nullopt});
    }
    prefetched_ = std::move(ahead);
}

std::expected<void, QString> ContentComparison::readWhole()
{
    auto read = readPageContent(path_, kKeepLimit);
    if (!read)
        return std::unexpected(read.error());
    sha256_ = read->sha256;
    length_ = read->length;
    modified_ = read->modified;
    bytes_ = std::move(read->bytes);
    // Set for a file over kKeepLimit too, where bytes_ stays empty: it says the read was done, not
    // that there is content.
    readWhole_ = true;
    return {};
}

std::expected<void, QString> ContentComparison::begin(qint64 page, const QString &path)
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
    // An error above leaves the previous page's row here, so nothing may use it after a failed
    // begin().
    stored_ = std::move(*found);
    return {};
}

std::expected<ContentComparison::Look, QString>
ContentComparison::look(qint64 page, const QString &where, PageContent content)
{
    if (auto begun = begin(page, where); !begun)
        return std::unexpected(begun.error());
    sha256_ = std::move(content.sha256);
    length_ = content.length;
    modified_ = content.modified;
    bytes_ = std::move(content.bytes);
    // Keeps shownChange() from opening path_, which here is only a name for the log.
    readWhole_ = true;
    return Look{stored_ && stored_->sha256 != sha256_, length_, modified_};
}

std::expected<ContentComparison::Look, QString> ContentComparison::look(qint64 page,
                                                                        const QString &path)
{
    if (auto begun = begin(page, path); !begun)
        return std::unexpected(begun.error());

    // A digest read ahead counts when it is of the same file; else the file is read now. Once
    // looked at, it is not needed again.
    std::optional<PageContent> ahead;
    if (const auto it = prefetched_.find(page); it != prefetched_.end()) {
        if (it->path == path)
            ahead = std::move(it->content);
        prefetched_.erase(it);
    }
    if (ahead) {
        sha256_ = ahead->sha256;
        length_ = ahead->length;
        modified_ = ahead->modified;
    } else if (auto read = readWhole(); !read) {
        return std::unexpected(read.error());
    }
    // A row that is to change, or that lacks the content, needs the content itself.
    const bool rowChanges = !stored_ || stored_->sha256 != sha256_ || !stored_->vorige;
    // Digests read ahead carry no bytes. A page that is too large or not text never gets a vorige,
    // so it is read again here even when its digest is unchanged.
    if (keepContent_ && rowChanges && !readWhole_) {
        if (auto read = readWhole(); !read)
            return std::unexpected(read.error());
    }
    // Compared afresh, as readWhole() may have found a newer digest than the one read ahead.
    return Look{stored_ && stored_->sha256 != sha256_, length_, modified_};
}

QStringList ContentComparison::shownChange(const QString &paginaTaal)
{
    // Reached when the digest came from prefetch() and content is not kept. The read renews
    // sha256_ too, so keep() stores the digest of the bytes shown.
    if (!readWhole_) {
        if (auto read = readWhole(); !read)
            return {lang::changeNotShown(paginaTaal, lang::ChangeNotShown::Unreadable)};
    }
    using lang::ChangeNotShown;
    std::expected<QByteArray, ChangeNotShown> previous =
        std::unexpected(ChangeNotShown::NoPrevious);
    if (stored_ && stored_->vorige) {
        if (auto kept = keptContent(*stored_->vorige))
            previous = std::move(*kept);
        else
            previous = std::unexpected(ChangeNotShown::Damaged);
    }
    QStringList lines = check::shownChange(previous, bytes_, paginaTaal);
    // Checked apart from lines, which name another reason when the current content is too large or
    // not text.
    if (!previous && previous.error() == ChangeNotShown::Damaged) {
        vorigeDamaged_ = true; // replaced by keep() even where the digest stays
        log::SchrijfLog(path_ + u": "_s + lang::changeNotShown(paginaTaal, previous.error()));
    }
    return lines;
}

std::expected<void, db::Error> ContentComparison::keep()
{
    std::optional<QByteArray> vorige;
    if (keepContent_ && readWhole_ && bytes_ && pageText(*bytes_))
        vorige = qCompress(*bytes_);
    const bool sameDigest = stored_ && stored_->sha256 == sha256_;
    // With an equal digest the row is written only to add a missing vorige or replace one that
    // shownChange() found damaged, and only if there is new content. A different digest is stored
    // even without content.
    if (sameDigest && ((stored_->vorige && !vorigeDamaged_) || !vorige))
        return {}; // the row already holds all there is
    return store_.store(page_, {sha256_, std::move(vorige)});
}

} // namespace cu::check
