#pragma once

#include "check/content.h"
#include "check/textrule.h"
#include "db/comparestore.h"
#include "db/contentstore.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace cu::check
{

// The content side of one check run: compares each page's digest with the stored one, gives the
// lines a warning shows of the change, and stores what the next run compares with. In content
// mode a page whose rule says "tekst" is compared by its text (textrule.h): the digest of its
// bytes still spares the parse while they stay the same.
class ContentComparison
{
public:
    // keepContent: the content of text pages up to kKeepLimit is kept, so that the next change
    // can be shown.
    ContentComparison(db::Database &db, bool keepContent);
    ~ContentComparison();

    // Why a page could not be looked at: a reason to follow its address, or a whole log line.
    struct Failure {
        QString reason;
        bool line = false;
        QString in(const QString &where) const { return line ? reason : where + u": " + reason; }
    };

    // A page to read ahead: by its path, or (where the path is empty) by its folder and name,
    // which the read-ahead's helpers join.
    struct Page {
        qint64 id;
        QString path;
        QString folder = {};
        QString name = {};
    };
    // Digests the page files ahead, in parallel; a page read ahead before and not looked at since
    // is not read again when its path is the same. Further: these pages come after those of the
    // call before, which stay read ahead while the walk looks at them (what calls before that
    // read is forgotten); else what was read ahead for other pages is forgotten.
    void prefetch(const QList<Page> &pages, bool further = false);
    // Reads the rules of these pages ahead of looking at them.
    void prepare(const QList<qint64> &pages);
    // The bytes a source must keep of the page's content for look(): its text needs them whole.
    qint64 keepLimit(qint64 page, qint64 otherwise);
    // Whether the page must be read whole even when its server says it did not change: it meets
    // a new rule.
    bool meetsNewRule(qint64 page);

    // A page as it was read: whether its content differs from the stored one (not when the page
    // has no stored digest yet, at first sight), and its length and time from the same read.
    struct Look {
        bool changed = false;
        qint64 length = 0;
        qint64 modified = 0; // seconds since the epoch
    };
    // Looks at a page. The error says why the file or the stored row could not be read.
    [[nodiscard]] std::expected<Look, Failure> look(qint64 page, const QString &path);
    // The same for the page in folder by name: the path is joined only where it was not read
    // ahead so.
    [[nodiscard]] std::expected<Look, Failure> look(qint64 page, const QString &folder,
                                                    const QString &name);
    // The same for a content read elsewhere, as a body from a web server, whole up to
    // keepLimit(); where names it in the log, charset and mediaType are the ones the server named.
    [[nodiscard]] std::expected<Look, Failure> look(qint64 page, const QString &where,
                                                    PageContent content,
                                                    const QByteArray &charset = {},
                                                    const QByteArray &mediaType = {});

    // Whether the page last looked at had no digest stored: nothing to compare it with yet.
    bool firstSight() const { return !stored_; }
    // The digest of what was compared of the page last looked at: its text where compared by
    // it, else its bytes.
    const QByteArray &digest() const { return byText() ? comparedSha256_ : sha256_; }
    bool byText() const { return mode_ == Mode::Text; }

    // What a warning shows of the change of the page last looked at.
    QStringList shownChange(const QString &paginaTaal);

    // Stores the digest (and content) of the page last looked at, where the row must change.
    [[nodiscard]] std::expected<void, db::Error> keep();
    // Whether keep() would store nothing.
    bool keepsNothing() const;

private:
    struct MadeRule;
    struct Plan;
    using CompiledRule = std::shared_ptr<const std::expected<TextRule, QString>>;
    // How the page is compared, from the rules read ahead or its own rows.
    [[nodiscard]] std::expected<Plan, QString> planFor(qint64 page);
    CompiledRule compiled(const EffectiveRule &rule);
    // The text rule made of a rule row, once a run; none where it says to compare the bytes.
    const MadeRule *madeRule(const db::StoredRule &own);
    // What the read-ahead found stored for a page: its digest, if the batch's could be read.
    struct Known {
        bool read = false;
        std::optional<db::StoredDigest> digest; // none: the page has no row yet
    };
    // look() of a page by its path, or else by its folder and name.
    [[nodiscard]] std::expected<Look, Failure> lookAt(qint64 page, const QString *path,
                                                      const QString &folder, const QString &name);
    // Forgets the page looked at before and finds the stored row of this one, known when the
    // read-ahead found it.
    [[nodiscard]] std::expected<void, QString> begin(qint64 page, const QString &path,
                                                     const Known *known = nullptr);
    // Reads the whole file once: its current digest and its content if at most limit bytes.
    [[nodiscard]] std::expected<void, QString> readWhole(qint64 limit = kKeepLimit);
    // A page's compared text as made, with its digest.
    struct MadeText {
        std::expected<QByteArray, TextFailure> text;
        QByteArray sha256;
    };
    // Its digest is made where the text is: on the read-ahead's threads, when made ahead.
    static MadeText madeText(std::expected<QByteArray, TextFailure> text);
    // The rest of look() for a page compared by its text; text is its text if made ahead.
    [[nodiscard]] std::expected<Look, Failure>
    lookAtText(const Plan &plan, std::optional<MadeText> text = std::nullopt,
               const QByteArray &charset = {});
    // The digest of the stored compared text of the page looked at; none when it has no row.
    [[nodiscard]] std::expected<std::optional<db::HeldDigest>, QString> storedTextDigest();
    [[nodiscard]] std::expected<void, db::Error> keepText();
    // Compared by its bytes: whether the page's text is kept, and whether its row holds it all.
    bool keepsBytes() const;
    bool bytesRowHolds() const;
    // Reads the kept content of the page last looked at where its digest came from a batch.
    void readVorige();
    // Whether what was read of the page may be shown and kept: it came from no file, or from the
    // file its path leads to now through no link of another owner (who could have linked it to
    // the user's private file while it was read). Asked only of a page whose row is to change.
    bool ownFileRead();
    std::expected<Look, Failure> backToBytes();

    db::ContentStore store_;
    db::CompareStore rules_;
    db::ComparedTextStore texts_;
    bool keepContent_;
    // Content mode with a rule anywhere: else nothing of the rules is read, as before they were.
    bool rulesApply_ = false;
    // The pages of one prefetch, read by helper threads while the walk looks at the first ones.
    struct Reading;
    struct Ahead {
        qint64 page = 0;
        QString path, folder, name;       // as the Page had them
        std::shared_ptr<Reading> reading; // none once the page is looked at
        qsizetype index = 0;
    };
    // The pages read ahead, in the order the walk looks at them: the next one is mostly at
    // cursor_, found without a hash.
    std::vector<Ahead> ahead_;
    size_t cursor_ = 0;
    size_t lastCall_ = 0; // where the entries of the last prefetch begin
    static constexpr size_t kNone = size_t(-1);
    // The entry of a page read ahead and not looked at yet; kNone when there is none.
    size_t aheadOf(qint64 page) const;
    // The rows read ahead for the pages with ids from batchFirst_ to batchLast_.
    qint64 batchFirst_ = 1, batchLast_ = 0;
    QHash<qint64, db::StoredRule> batchRules_;
    db::StoredTextRows batchTexts_;
    // The digests of the compared texts of the pages from textDigestsFirst_ to textDigestsLast_,
    // read where a page's bytes changed; read again after the next batch's rows.
    qint64 textDigestsFirst_ = 1, textDigestsLast_ = 0;
    std::vector<db::TextDigest> batchTextDigests_; // by ascending page
    // The digests read ahead for the pages with ids from digestsFirst_ to digestsLast_, in every
    // run by content: one statement a batch instead of one a page.
    qint64 digestsFirst_ = 1, digestsLast_ = 0;
    std::vector<db::StoredDigest> batchDigests_; // by ascending page
    // The digest read ahead for a page; none when it has no row.
    const db::StoredDigest *batchDigest(qint64 page) const;
    QHash<QByteArray, CompiledRule> compiled_;
    // By the page's own rule; a node's address holds for the run.
    std::map<QString, std::unique_ptr<const MadeRule>> madeRules_;
    // The rule of the pages without a rule row of their own, once made.
    std::optional<const MadeRule *> defaultRule_;

    // The page last looked at, when compared by its text (or by its bytes after it was).
    enum class Mode { Bytes, Text, TextSame, BackToBytes };
    Mode mode_ = Mode::Bytes;
    bool fromFile_ = true; // else its bytes came whole from elsewhere: there is no file to read
    const MadeRule *rule_ = nullptr; // that made the compared text
    QByteArray compared_;            // the compared text
    QByteArray comparedSha256_;

    // The page last looked at.
    qint64 page_ = 0;
    QString path_;
    std::optional<db::StoredContent> stored_;
    bool vorigeRead_ = true; // else stored_->vorige only says that there is one
    QByteArray sha256_;
    qint64 length_ = 0;
    qint64 modified_ = 0;
    bool readWhole_ = false;
    std::optional<QByteArray> bytes_; // empty when too large (or not yet read)
    QByteArray charset_;              // the server's, for a page on a web server
    QByteArray mediaType_;            // the same
    bool vorigeDamaged_ = false;      // the stored vorige could not be read back

    // The file read, of which the bytes and the text are; ownFileRead() once asked, and why not.
    std::optional<FileIdentity> file_;
    std::optional<bool> ownFile_;
    QString withheld_;
};

} // namespace cu::check
