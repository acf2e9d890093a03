#pragma once

#include "check/contentcomparison.h"
#include "check/pagesource.h"
#include "check/remotefetch.h"
#include "db/remotestore.h"

#include <QHash>
#include <QSslCertificate>
#include <QUrl>

#include <expected>
#include <optional>

namespace cu::check
{

// The pages on a web server: those whose location is an http:// or https:// address. Each is
// fetched by a conditional GET, those of a batch many at once ahead of the walk; a 304 leaves the
// row as it is, a 200 is measured and digested like a file, anything else is not reachable.
class RemotePageSource final : public PageSource
{
public:
    // keepContent: the text is kept to show the next change (verschil). The digests are always
    // kept: time mode compares them for a page without Last-Modified. Nothing of the network is
    // touched (nor cabestand read) before the first remote page.
    RemotePageSource(db::Database &db, settings::CheckMode mode, bool keepContent);

    bool reads(const db::Page &page) const override;
    // The address without its password, and the one a redirect ended at, after the page was read.
    QString where(const db::Page &page) const override;
    void readAhead(const std::vector<db::Page> &pages) override;

    // The certificates of cabestand when it is set; an unreadable file is logged, and the system's
    // store alone is trusted then.
    static QList<QSslCertificate> trustedBesides();

protected:
    [[nodiscard]] std::expected<PageReading, QString>
    measure(const db::Page &page, const std::function<void()> &beforeEvents) override;
    QStringList shownChange(const QString &language) override;
    [[nodiscard]] std::expected<void, db::Error> keep() override;

private:
    void enqueue(const db::Page &page, const QUrl &url);

    db::RemoteStore validators_;
    // Whether the rows of an older version were forgotten, once asked: if not, none is used.
    std::optional<bool> olderRowsForgotten_;
    ContentComparison content_;
    std::optional<RemoteFetcher> fetcher_;
    qint64 keepLimit_;
    settings::CheckMode mode_;
    QHash<qint64, QUrl> queued_;
    QHash<qint64, db::StoredValidators> stored_; // the stored row of a queued page

    // The page last read.
    qint64 page_ = 0;
    QUrl finalUrl_;
    std::optional<db::StoredValidators> fresh_; // what keep() stores beside the row
};

// A page's length and time text as the window fills them in from one fetch of its address (the
// time from Last-Modified, else now); or why the page cannot be fetched.
struct RemoteMeasurement {
    qint64 length = 0;
    QString time;
};
[[nodiscard]] std::expected<RemoteMeasurement, QString> measureRemote(const QString &address);

} // namespace cu::check
