#include "check/contentcomparison.h"

#include "app/paths.h"
#include "app/runtime.h"
#include "check/content.h"
#include "check/pagechange.h"
#include "lang/changetexts.h"
#include "lang/teksten.h"
#include "log/log.h"
#include "settings/instellingen.h"

#include <algorithm>

namespace cu::check
{

using namespace Qt::StringLiterals;

namespace
{

TextFailure tooLargeForText()
{
    return {TextFailure::Kind::TooLarge,
            lang::reden(lang::Reden::TekstTeGroot).arg(kTextLimit >> 20)};
}
} // namespace

// A rule that compares the text, made once a run for all the pages that have it.
struct ContentComparison::MadeRule {
    QByteArray fingerprint;
    QString deel;
    CompiledRule compiled;
};

// Made for every page a run looks at: no allocation, no copy of a shared value.
struct ContentComparison::Plan {
    const MadeRule *rule = nullptr; // compared by this text rule; else by its bytes
    // Of the page's stored compared-text row: whether it has one, and whether that row was made
    // by this rule. The digest of its text is read only where the bytes changed.
    bool stored = false;
    bool sameRule = false;
    bool tekst() const { return rule != nullptr; }
    // Whether the page meets its rule for the first time.
    bool newRule() const { return stored ? !rule || !sameRule : rule != nullptr; }
    // Whether what was made by the other plan counts for this one.
    bool sameText(const Plan &other) const
    {
        return rule == other.rule ||
               (rule && other.rule && rule->fingerprint == other.rule->fingerprint);
    }
};

ContentComparison::MadeText ContentComparison::madeText(std::expected<QByteArray, TextFailure> text)
{
    if (!text)
        return {std::move(text), {}};
    // A digest that could not be made is no digest: taken as empty, it would match the next one.
    auto digest = sha256Of(*text);
    if (!digest)
        return {std::unexpected(TextFailure{TextFailure::Kind::NoDigest, digest.error()}), {}};
    return {std::move(text), std::move(*digest)};
}

struct ContentComparison::Reading {
    // Per page to read: the rule that makes its text, and whether it must be made whatever the
    // bytes (a new rule, or no stored digest) or only where they differ from the stored digest.
    // Held without a count of references a page: rules keeps each rule alive once.
    struct Parse {
        const std::expected<TextRule, QString> *rule = nullptr;
        bool always = false;
        db::HeldDigest stored;
    };
    std::vector<CompiledRule> rules;
    std::vector<QString> paths; // where empty, joined from folders and names by the helpers
    std::vector<QString> folders, names;
    std::vector<Known> known; // what the batch's digests said of each
    std::vector<Parse> parse;
    std::vector<std::optional<Plan>> plans;           // as the walk made them: it needs them again
    std::vector<std::optional<PageContent>> contents; // empty where a file could not be read
    std::vector<std::optional<MadeText>> texts;       // made when due
    std::optional<WorkAhead> work;                    // last: its helpers use the rest

    void start()
    {
        contents.resize(size_t(paths.size()));
        texts.resize(size_t(paths.size()));
        work.emplace(qsizetype(paths.size()), [this](qsizetype i) { read(i); });
    }
    void read(qsizetype i)
    {
        const Parse &what = parse[size_t(i)];
        QString &path = paths[size_t(i)];
        if (path.isEmpty())
            path = folders[size_t(i)] + names[size_t(i)];
        auto read = readPageContent(path, what.rule ? kTextLimit : 0);
        if (!read)
            return;
        if (what.rule) {
            // Unchanged bytes need no text; changed ones are parsed here, on all cores.
            const std::optional<QByteArray> &bytes = read->bytes;
            if (what.always || what.stored != read->sha256)
                texts[size_t(i)] = madeText(bytes ? (*what.rule)->text(*bytes)
                                                  : std::unexpected(tooLargeForText()));
            read->bytes.reset(); // the text is what is kept
        }
        contents[size_t(i)] = std::move(*read);
    }
};

ContentComparison::ContentComparison(db::Database &db, bool keepContent)
    : store_(db), rules_(db), texts_(db), keepContent_(keepContent)
{
    // Size and time mode never read the text; nor does a run where no rule says so and no
    // page was compared by its text before.
    const auto &s = settings::instellingen();
    if (s.controle == settings::CheckMode::ByContent) {
        const auto anyRule = rules_.any();
        const auto anyText = texts_.any();
        rulesApply_ = s.vergelijk == u"tekst" || !anyRule || *anyRule || !anyText || *anyText;
    }
}

ContentComparison::~ContentComparison() = default;

ContentComparison::CompiledRule ContentComparison::compiled(const EffectiveRule &rule)
{
    const QByteArray fingerprint = rule.fingerprint();
    auto &slot = compiled_[fingerprint];
    if (!slot)
        slot = std::make_shared<const std::expected<TextRule, QString>>(compileRule(rule));
    return slot;
}

void ContentComparison::prepare(const QList<qint64> &pages)
{
    // Where a batch cannot be read, each page reads its own rows, and says what failed.
    digestsFirst_ = 1, digestsLast_ = 0;
    batchFirst_ = 1, batchLast_ = 0;
    textDigestsFirst_ = 1, textDigestsLast_ = 0;
    if (pages.isEmpty())
        return;
    const auto [first, last] = std::ranges::minmax(pages);
    auto digests = store_.digestsBetween(first, last);
    if (!digests)
        return;
    batchDigests_ = std::move(*digests);
    digestsFirst_ = first, digestsLast_ = last;
    if (!rulesApply_)
        return;
    auto rules = rules_.between(first, last);
    auto texts = texts_.between(first, last);
    if (!rules || !texts)
        return;
    batchRules_ = std::move(*rules);
    batchTexts_ = std::move(*texts);
    batchFirst_ = first, batchLast_ = last;
}

const db::StoredDigest *ContentComparison::batchDigest(qint64 page) const
{
    const auto it = std::ranges::lower_bound(batchDigests_, page, {}, &db::StoredDigest::page);
    return it != batchDigests_.end() && it->page == page ? &*it : nullptr;
}

std::expected<ContentComparison::Plan, QString> ContentComparison::planFor(qint64 page)
{
    Plan plan;
    if (!rulesApply_)
        return plan;
    static const db::StoredRule none;
    const db::StoredRule *own = &none;
    std::optional<db::StoredRule> found;
    std::optional<db::StoredText> text;
    QByteArrayView regel;
    if (page >= batchFirst_ && page <= batchLast_) {
        if (const auto r = batchRules_.constFind(page); r != batchRules_.cend())
            own = &*r;
        if (const db::StoredTextRows::Row *t = batchTexts_.find(page)) {
            plan.stored = true;
            regel = batchTexts_.regelOf(*t);
        }
    } else {
        auto rule = rules_.find(page);
        auto row = texts_.find(page);
        if (!rule || !row) {
            noteExitStatus(ExitStatus::DatabaseFailed);
            return std::unexpected((!rule ? rule.error() : row.error()).description);
        }
        found = std::move(*rule);
        if (found)
            own = &*found;
        text = std::move(*row);
        if (text) {
            plan.stored = true;
            regel = text->regel;
        }
    }
    // Most pages share one rule (the defaults): it is made once a run, not once a page, and a
    // page without a rule row of its own needs no key made.
    if (own->isEmpty()) {
        if (!defaultRule_)
            defaultRule_ = madeRule(*own);
        plan.rule = *defaultRule_;
    } else {
        plan.rule = madeRule(*own);
    }
    plan.sameRule = plan.stored && plan.rule && plan.rule->fingerprint == regel;
    return plan;
}

const ContentComparison::MadeRule *ContentComparison::madeRule(const db::StoredRule &own)
{
    const QString key = own.wijze + QChar(0) + own.deel + QChar(0) + own.negeer;
    auto known = madeRules_.find(key);
    if (known == madeRules_.end()) {
        const auto &s = settings::instellingen();
        const EffectiveRule rule =
            effectiveRule({own.wijze, own.deel, own.negeer}, s.vergelijk, s.negeer);
        std::unique_ptr<const MadeRule> made;
        if (rule.tekst)
            made = std::make_unique<const MadeRule>(
                MadeRule{rule.fingerprint(), rule.deel, compiled(rule)});
        known = madeRules_.emplace(key, std::move(made)).first;
    }
    return known->second.get();
}

qint64 ContentComparison::keepLimit(qint64 page, qint64 otherwise)
{
    const auto plan = planFor(page);
    return plan && plan->tekst() ? kTextLimit : otherwise;
}

bool ContentComparison::meetsNewRule(qint64 page)
{
    const auto plan = planFor(page);
    if (!plan)
        return true;
    return plan->newRule();
}

void ContentComparison::prefetch(const QList<Page> &pages, bool further)
{
    QList<qint64> all;
    all.reserve(pages.size());
    for (const Page &p : pages)
        all << p.id;
    prepare(all);

    // Further, the entries of the call before stay as they are, and those before them go; else
    // every entry goes but those of these pages, which are taken over.
    std::vector<Ahead> was = std::move(ahead_);
    std::vector<Ahead> ahead;
    if (further) {
        cursor_ = cursor_ > lastCall_ ? cursor_ - lastCall_ : 0;
        ahead.assign(std::make_move_iterator(was.begin() + qsizetype(lastCall_)),
                     std::make_move_iterator(was.end()));
        was.clear();
    } else {
        cursor_ = 0;
    }
    lastCall_ = ahead.size();
    ahead.reserve(ahead.size() + size_t(pages.size()));
    auto reading = std::make_shared<Reading>();
    size_t known = 0; // the entries before were made in the walk's order too
    for (const Page &p : pages) {
        auto plan = planFor(p.id);
        std::optional<Plan> planned;
        if (plan)
            planned = *plan;
        Known stored;
        if (p.id >= digestsFirst_ && p.id <= digestsLast_) {
            stored.read = true;
            if (const db::StoredDigest *digest = batchDigest(p.id))
                stored.digest = *digest;
        }
        // After a wait the walk reads the pages after the warned one afresh: most are read, and
        // still count while their text was made by the rule the page has now.
        while (known < was.size() && was[known].page < p.id)
            ++known;
        if (known < was.size() && was[known].page == p.id && was[known].reading &&
            was[known].path == p.path && was[known].folder == p.folder &&
            was[known].name == p.name) {
            Reading &r = *was[known].reading;
            const auto index = size_t(was[known].index);
            std::optional<Plan> &wasPlanned = r.plans[index];
            if (planned && wasPlanned && wasPlanned->sameText(*planned)) {
                wasPlanned = planned;
                r.known[index] = std::move(stored); // as the batch has it now
                ahead.push_back(std::move(was[known]));
                continue;
            }
        }
        Reading::Parse what;
        if (planned && planned->tekst() && *planned->rule->compiled) {
            const CompiledRule &rule = planned->rule->compiled;
            if (reading->rules.empty() || reading->rules.back() != rule)
                reading->rules.push_back(rule);
            const std::optional<db::StoredDigest> &digest = stored.digest;
            what = {rule.get(), planned->newRule() || !digest,
                    digest ? db::HeldDigest(digest->sha256) : db::HeldDigest()};
        }
        ahead.push_back(
            {p.id, p.path, p.folder, p.name, reading, qsizetype(reading->paths.size())});
        reading->paths.push_back(p.path);
        reading->folders.push_back(p.folder);
        reading->names.push_back(p.name);
        reading->known.push_back(std::move(stored));
        reading->parse.push_back(what);
        reading->plans.push_back(planned);
    }
    if (!reading->paths.empty())
        reading->start();
    ahead_ = std::move(ahead);
}

size_t ContentComparison::aheadOf(qint64 page) const
{
    if (cursor_ < ahead_.size() && ahead_[cursor_].page == page && ahead_[cursor_].reading)
        return cursor_;
    for (size_t i = 0; i < ahead_.size(); ++i)
        if (ahead_[i].page == page && ahead_[i].reading)
            return i;
    return kNone;
}

std::expected<void, QString> ContentComparison::readWhole(qint64 limit)
{
    auto read = readPageContent(path_, limit);
    if (!read)
        return std::unexpected(read.error());
    sha256_ = read->sha256;
    length_ = read->length;
    modified_ = read->modified;
    bytes_ = std::move(read->bytes);
    file_ = read->file;
    ownFile_.reset();
    readWhole_ = true;
    return {};
}

std::expected<void, QString> ContentComparison::begin(qint64 page, const QString &path,
                                                      const Known *known)
{
    page_ = page;
    path_ = path;
    readWhole_ = false;
    bytes_.reset();
    charset_.clear();
    mediaType_.clear();
    vorigeDamaged_ = false;
    file_.reset();
    ownFile_.reset();
    mode_ = Mode::Bytes;
    fromFile_ = true;
    compared_.clear();
    comparedSha256_.clear();
    const bool read = known && known->read;
    if (read || (page >= digestsFirst_ && page <= digestsLast_)) {
        const db::StoredDigest *digest = nullptr;
        if (read)
            digest = known->digest ? &*known->digest : nullptr;
        else
            digest = batchDigest(page);
        stored_.reset();
        if (digest)
            stored_ = db::StoredContent{digest->sha256,
                                        digest->kept ? std::optional(QByteArray()) : std::nullopt};
        vorigeRead_ = false;
        return {};
    }
    auto found = store_.find(page);
    if (!found) {
        noteExitStatus(ExitStatus::DatabaseFailed); // unlike an unreadable file, the run failed
        return std::unexpected(found.error().description);
    }
    stored_ = std::move(*found);
    vorigeRead_ = true;
    return {};
}

void ContentComparison::readVorige()
{
    if (vorigeRead_ || !stored_ || !stored_->vorige)
        return;
    vorigeRead_ = true;
    db::StoredContent &row = *stored_;
    auto found = store_.find(page_);
    if (!found) {
        logDatabaseError(path_, found.error());
        row.vorige.reset(); // shown as a change without its previous text
        return;
    }
    const std::optional<db::StoredContent> &now = *found;
    row.vorige = now ? now->vorige : std::nullopt;
}

std::expected<ContentComparison::Look, ContentComparison::Failure>
ContentComparison::look(qint64 page, const QString &where, PageContent content,
                        const QByteArray &charset, const QByteArray &mediaType)
{
    if (auto begun = begin(page, where); !begun)
        return std::unexpected(Failure{begun.error()});
    sha256_ = std::move(content.sha256);
    length_ = content.length;
    modified_ = content.modified;
    bytes_ = std::move(content.bytes);
    charset_ = charset;
    mediaType_ = mediaType;
    readWhole_ = true;
    fromFile_ = false;
    auto plan = planFor(page);
    if (!plan)
        return std::unexpected(Failure{plan.error()});
    if (plan->tekst())
        return lookAtText(*plan, std::nullopt, charset);
    if (plan->stored)
        return backToBytes();
    return Look{stored_ && stored_->sha256 != sha256_, length_, modified_};
}

std::expected<ContentComparison::Look, ContentComparison::Failure>
ContentComparison::look(qint64 page, const QString &path)
{
    return lookAt(page, &path, {}, {});
}

std::expected<ContentComparison::Look, ContentComparison::Failure>
ContentComparison::look(qint64 page, const QString &folder, const QString &name)
{
    return lookAt(page, nullptr, folder, name);
}

std::expected<ContentComparison::Look, ContentComparison::Failure>
ContentComparison::lookAt(qint64 page, const QString *byPath, const QString &folder,
                          const QString &name)
{
    // A digest read ahead counts when it is of the same file; else the file is read now. Once
    // looked at, it is not needed again; nor is the plan made for it then.
    std::optional<PageContent> ahead;
    std::optional<MadeText> text;
    std::optional<Plan> planned;
    Known known;
    std::shared_ptr<Reading> reading;
    QString joined;
    if (const size_t at = aheadOf(page); at != kNone) {
        Ahead &entry = ahead_[at];
        cursor_ = at + 1;
        reading = std::move(entry.reading);
        if (byPath ? entry.path == *byPath
                   : entry.path.isEmpty() && entry.folder == folder && entry.name == name) {
            Reading &r = *reading;
            const auto index = size_t(entry.index);
            planned = r.plans[index];
            known = std::move(r.known[index]);
            if (r.work)
                r.work->need(entry.index);
            joined = r.paths[index]; // joined by then, where it was not given
            ahead = std::move(r.contents[index]);
            text = std::move(r.texts[index]);
        }
    }
    if (!byPath && joined.isNull())
        joined = folder + name;
    const QString &path = byPath ? *byPath : joined;
    if (auto begun = begin(page, path, &known); !begun)
        return std::unexpected(Failure{begun.error()});
    if (!planned) {
        auto plan = planFor(page);
        if (!plan)
            return std::unexpected(Failure{plan.error()});
        planned = *plan;
    }
    const std::optional<Plan> &plan = planned;
    if (ahead) {
        sha256_ = ahead->sha256;
        length_ = ahead->length;
        modified_ = ahead->modified;
        file_ = ahead->file;
    } else if (auto read = readWhole(plan->tekst() ? kTextLimit : kKeepLimit); !read) {
        return std::unexpected(Failure{read.error()});
    }
    if (plan->tekst())
        return lookAtText(*plan, std::move(text));
    // A row that is to change, or that lacks the content, needs the content itself.
    const bool rowChanges =
        !stored_ || stored_->sha256 != sha256_ || !stored_->vorige || plan->stored;
    if (keepContent_ && rowChanges && (!readWhole_ || (bytes_ && bytes_->size() > kKeepLimit))) {
        if (auto read = readWhole(); !read)
            return std::unexpected(Failure{read.error()});
    }
    if (plan->stored)
        return backToBytes();
    return Look{stored_ && stored_->sha256 != sha256_, length_, modified_};
}

std::expected<ContentComparison::Look, ContentComparison::Failure> ContentComparison::backToBytes()
{
    // Compared by its text until now: its bytes meet the rule for the first time.
    mode_ = Mode::BackToBytes;
    log::SchrijfLog(path_ + lang::teksten().txtNieuweRegel);
    return Look{false, length_, modified_};
}

std::expected<ContentComparison::Look, ContentComparison::Failure>
ContentComparison::lookAtText(const Plan &plan, std::optional<MadeText> text,
                              const QByteArray &charset)
{
    rule_ = plan.rule;
    const bool newRule = plan.newRule() || !stored_;
    if (!newRule && stored_->sha256 == sha256_ && !text) {
        mode_ = Mode::TextSame; // the same bytes: the same text, unparsed
        return Look{false, length_, modified_};
    }
    mode_ = Mode::Text;
    const auto &compiled = *plan.rule->compiled;
    if (!compiled)
        return std::unexpected(
            Failure{lang::reden(lang::Reden::RegelGeweigerd) + compiled.error()});
    if (!text) {
        if (fromFile_ && (!readWhole_ || (!bytes_ && length_ <= kTextLimit))) {
            if (auto read = readWhole(kTextLimit); !read)
                return std::unexpected(Failure{read.error()});
        }
        text = madeText(bytes_ ? compiled->text(*bytes_, charset, mediaType_)
                               : std::unexpected(tooLargeForText()));
    }
    bytes_.reset();
    if (!text->text) {
        // Not "the page became empty": nobody is warned, the row stays, the run says so.
        noteExitStatus(ExitStatus::Unreachable);
        const TextFailure &failure = text->text.error();
        if (failure.kind == TextFailure::Kind::PartNotFound)
            return std::unexpected(Failure{
                lang::teksten().txtDeelNietGevonden + path_ + u": "_s + plan.rule->deel, true});
        return std::unexpected(Failure{failure.reason});
    }
    compared_ = std::move(*text->text);
    comparedSha256_ = std::move(text->sha256);
    std::optional<db::HeldDigest> before;
    if (!newRule && plan.stored) {
        auto stored = storedTextDigest();
        if (!stored)
            return std::unexpected(Failure{stored.error()});
        before = *stored;
    }
    if (!before) { // its row went meanwhile, or there was none
        log::SchrijfLog(path_ + lang::teksten().txtNieuweRegel);
        return Look{false, length_, modified_};
    }
    return Look{*before != comparedSha256_, length_, modified_};
}

std::expected<std::optional<db::HeldDigest>, QString> ContentComparison::storedTextDigest()
{
    // Only a page whose bytes changed asks: the first of them reads the digests of the pages
    // after it up to the end of the batch read ahead, for those that follow.
    if (page_ < textDigestsFirst_ || page_ > textDigestsLast_) {
        const qint64 last = std::max(page_, batchLast_);
        auto read = texts_.digestsBetween(page_, last);
        if (!read) {
            noteExitStatus(ExitStatus::DatabaseFailed);
            return std::unexpected(read.error().description);
        }
        batchTextDigests_ = std::move(*read);
        textDigestsFirst_ = page_, textDigestsLast_ = last;
    }
    const auto it = std::ranges::lower_bound(batchTextDigests_, page_, {}, &db::TextDigest::page);
    if (it == batchTextDigests_.end() || it->page != page_)
        return std::nullopt;
    return it->sha256;
}

QStringList ContentComparison::shownChange(const QString &paginaTaal)
{
    using lang::ChangeNotShown;
    if (mode_ != Mode::Text && fromFile_ &&
        (!readWhole_ || (bytes_ && bytes_->size() > kKeepLimit))) {
        if (auto read = readWhole(); !read)
            return {lang::changeNotShown(paginaTaal, ChangeNotShown::Unreadable)};
    }
    // Another user's link could lead to the user's private file: the warning goes without it.
    if (!ownFileRead()) {
        log::SchrijfLog(path_ + u": "_s + withheld_);
        return {lang::changeNotShown(paginaTaal, ChangeNotShown::ForeignLink)};
    }
    std::expected<QByteArray, ChangeNotShown> previous =
        std::unexpected(ChangeNotShown::NoPrevious);
    std::optional<QByteArray> current;
    if (mode_ == Mode::Text) {
        std::optional<QByteArray> vorige;
        if (auto row = texts_.find(page_)) {
            std::optional<db::StoredText> &found = *row;
            if (found)
                vorige = std::move(found->vorige);
        }
        if (vorige) {
            if (auto kept = keptContent(*vorige))
                previous = std::move(*kept);
            else
                previous = std::unexpected(ChangeNotShown::Damaged);
        }
        if (compared_.size() <= kKeepLimit)
            current = compared_;
    } else {
        readVorige();
        if (stored_ && stored_->vorige) {
            if (auto kept = keptContent(*stored_->vorige))
                previous = std::move(*kept);
            else
                previous = std::unexpected(ChangeNotShown::Damaged);
        }
        current = bytes_;
    }
    // The compared text is UTF-8 already; bytes are read by the server's charset.
    QStringList lines = check::shownChange(previous, current, paginaTaal,
                                           mode_ == Mode::Text ? QByteArray() : charset_);
    if (!previous && previous.error() == ChangeNotShown::Damaged) {
        vorigeDamaged_ = true; // replaced by keep() even where the digest stays
        log::SchrijfLog(path_ + u": "_s + lang::changeNotShown(paginaTaal, previous.error()));
    }
    return lines;
}

std::expected<void, db::Error> ContentComparison::keepText()
{
    if (mode_ == Mode::TextSame)
        return {}; // the rows already hold all there is
    // The digest of the bytes spares the next parse; the text itself is kept beside it.
    if (!stored_ || stored_->sha256 != sha256_ || stored_->vorige) {
        if (auto kept = store_.store(page_, {sha256_, std::nullopt}); !kept)
            return kept;
    }
    std::optional<QByteArray> vorige;
    if (keepContent_ && compared_.size() <= kKeepLimit && ownFileRead())
        vorige = qCompress(compared_);
    return texts_.store(page_, {rule_->fingerprint, comparedSha256_, std::move(vorige)});
}

std::expected<void, db::Error> ContentComparison::keep()
{
    if (mode_ == Mode::Text || mode_ == Mode::TextSame)
        return keepText();
    if (mode_ == Mode::BackToBytes) {
        if (auto removed = texts_.remove(page_); !removed)
            return removed;
        vorigeDamaged_ = true; // the row is written whatever it held
    }
    if (bytesRowHolds())
        return {}; // the row already holds all there is
    std::optional<QByteArray> vorige;
    if (bytes_ && keepsBytes()) {
        if (ownFileRead())
            vorige = qCompress(*bytes_);
        else if (stored_ && stored_->sha256 == sha256_ && !stored_->vorige)
            return {}; // the digest alone is all there is to keep
    }
    return store_.store(page_, {sha256_, std::move(vorige)});
}

bool ContentComparison::ownFileRead()
{
    if (!fromFile_)
        return true;
    if (!ownFile_) {
        const ReachedPath reached = reachPath(path_);
        ownFile_ = !reached.foreign && reached.file == file_;
        if (reached.foreign)
            withheld_ = lang::reden(lang::Reden::KoppelingAndereEigenaar)
                            .arg(reached.foreign->link, reached.foreign->target);
        else if (!*ownFile_)
            withheld_ = lang::reden(lang::Reden::BestandVervangen);
    }
    return *ownFile_;
}

bool ContentComparison::keepsBytes() const
{
    return keepContent_ && readWhole_ && bytes_ && bytes_->size() <= kKeepLimit &&
           pageText(*bytes_, charset_);
}

bool ContentComparison::bytesRowHolds() const
{
    const bool sameDigest = stored_ && stored_->sha256 == sha256_;
    return sameDigest && ((stored_->vorige && !vorigeDamaged_) || !keepsBytes());
}

bool ContentComparison::keepsNothing() const
{
    switch (mode_) {
    case Mode::TextSame:
        return true;
    case Mode::Text:
    case Mode::BackToBytes:
        return false;
    case Mode::Bytes:
        break;
    }
    return bytesRowHolds();
}

} // namespace cu::check
