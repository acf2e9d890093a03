#pragma once

#include "check/content.h"
#include "db/contentstore.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <expected>
#include <optional>

namespace cu::check
{

// The content side of one check run: compares each page's digest with the stored one, gives the
// lines a warning shows of the change, and stores what the next run compares with.
class ContentComparison
{
public:
    // keepContent: the content of text pages up to kKeepLimit is kept, so that the next change
    // can be shown.
    ContentComparison(db::Database &db, bool keepContent);

    struct Page {
        qint64 id;
        QString path;
    };
    // Digests the page files ahead, in parallel; a page read ahead before and not looked at since
    // is not read again when its path is the same.
    void prefetch(const QList<Page> &pages);

    // A page as it was read: whether its content differs from the stored one (not when the page
    // has no stored digest yet, at first sight), and its length and time from the same read.
    struct Look {
        bool changed = false;
        qint64 length = 0;
        qint64 modified = 0; // seconds since the epoch
    };
    // Looks at a page. The error says why the file or the stored row could not be read.
    [[nodiscard]] std::expected<Look, QString> look(qint64 page, const QString &path);
    // The same for a content read elsewhere, as a body from a web server, whole up to kKeepLimit;
    // where names it in the log.
    [[nodiscard]] std::expected<Look, QString> look(qint64 page, const QString &where,
                                                    PageContent content);

    // What a warning shows of the change of the page last looked at.
    QStringList shownChange(const QString &paginaTaal);

    // Stores the digest (and content) of the page last looked at, where the row must change.
    [[nodiscard]] std::expected<void, db::Error> keep();

private:
    // Forgets the page looked at before and finds the stored row of this one.
    [[nodiscard]] std::expected<void, QString> begin(qint64 page, const QString &path);
    // Reads the whole file once: its current digest and its content if small enough.
    [[nodiscard]] std::expected<void, QString> readWhole();

    db::ContentStore store_;
    bool keepContent_;
    struct Ahead {
        QString path;
        std::optional<PageContent> content; // empty when the file could not be read ahead
    };
    QHash<qint64, Ahead> prefetched_;

    // The page last looked at.
    qint64 page_ = 0;
    QString path_;
    std::optional<db::StoredContent> stored_;
    QByteArray sha256_;
    qint64 length_ = 0;
    qint64 modified_ = 0;
    bool readWhole_ = false;
    std::optional<QByteArray> bytes_; // empty when too large (or not yet read)
    bool vorigeDamaged_ = false;      // the stored vorige could not be read back
};

} // namespace cu::check
