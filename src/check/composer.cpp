/*
 * Turns changed pages into warnings, either one per page and recipient row or one per recipient
 * and language for many pages. During the walk compose() makes the mails at once or stores each
 * page's part as pieces in the database; afterwards gathered() builds mails from the stored
 * pieces, and handedOn() deletes those a mail carried. Both composers share the text building, the
 * repeatable Message-IDs and the handling of waiting pieces. Database errors are logged here, not
 * passed to the caller.
 */
#include "check/composer.h"

#include "app/maker.h"
#include "db/database.h"
#include "db/schema.h"
#include "lang/teksten.h"
#include "settings/instellingen.h"

#include <QByteArrayList>
#include <QUuid>

#include <algorithm>
#include <utility>

namespace cu::check
{

using namespace Qt::StringLiterals;

namespace
{

const QString kCrLf = u"\r\n"_s;

// An address as mail servers compare it: the domain in any case, the local part as written.
QString addressKey(const QString &address)
{
    const qsizetype at = address.lastIndexOf(u'@');
    return at < 0 ? address : address.left(at + 1) + address.mid(at + 1).toLower();
}

} // namespace

MessageIds::MessageIds(const db::Database &db) : path_('\n' + db.path().toUtf8())
{
    const QString domain = settings::instellingen().domain.trimmed();
    domain_ = u'@' + (domain.isEmpty() ? u"localhost"_s : domain);
}

QString MessageIds::of(const QByteArray &name) const
{
    // Part of every ID: with another value, the marks that earlier runs left would no longer be
    // found under the IDs computed here.
    static const QUuid kNamespace(u"7d3c5f0e-2b8a-4c61-9e47-1f6a0b9d8c25"_s);
    return QUuid::createUuidV5(kNamespace, name + path_).toString(QUuid::WithoutBraces) + domain_;
}

QString MessageIds::ofPage(const ChangedPage &page, const db::Recipient &recipient) const
{
    // The line ends keep neighbouring fields apart, so page 1 with change "23" and page 12 with
    // change "3" differ. The first word keeps these names apart from those of bundled mails, which
    // start with "bundel".
    return of("pagina\n" + QByteArray::number(page.id) + '\n' + page.changeId.toUtf8() + '\n' +
              QByteArray::number(recipient.id) + '\n' + recipient.mailnaam.toUtf8());
}

MessageTexts::MessageTexts(db::Database &db) : texts_(db)
{
}

void MessageTexts::HaalBoodschapOp(const QString &paginaTaal)
{
    const QString taal = paginaTaal.toUpper();
    auto found = stored_.find(taal);
    if (found == stored_.end()) {
        // Cached only once both lookups succeeded. After a database error the current texts stay
        // as they are and the next call asks again, whereas a key without a row is remembered as
        // absent until forget().
        StoredTexts t;
        // The key is the language in capitals and a number: "nl" gives NL1 for the message and NL2
        // for the signature.
        for (const auto &[number, text] :
             {std::pair{u"1"_s, &t.bericht}, std::pair{u"2"_s, &t.ondertekening}}) {
            auto row = texts_.text(taal + number);
            if (!row) {
                logDatabaseError(QLatin1String(db::schema::Texts::table), row.error());
                return;
            }
            *text = std::move(*row);
        }
        found = stored_.emplace(taal, std::move(t)).first;
    }
    const StoredTexts &loaded = found->second;
    if (loaded.bericht)
        bericht = *loaded.bericht;
    if (loaded.ondertekening)
        ondertekening = *loaded.ondertekening;
}

QString MessageTexts::body(const QString &parts)
{
    voettekst = kCrLf + u"----->"_s + QString::fromUtf8(kMakerCredit) + kCrLf +
                QString::fromUtf8(kMakerHomePage);
    // Nothing separates parts from the signature because each part already ends in an empty line.
    return bericht + kCrLf + parts + ondertekening + voettekst;
}

QString MessageTexts::pagePart(const ChangedPage &page)
{
    const QString shown =
        page.change.isEmpty() ? QString() : page.change.join(kCrLf) + kCrLf + kCrLf;
    return page.url + kCrLf + kCrLf + shown;
}

PagePerMailComposer::PagePerMailComposer(db::Database &db, MessageIds ids)
    : ids_(std::move(ids)), texts_(db), waiting_(db, texts_, ids_)
{
}

std::vector<Warning> PagePerMailComposer::compose(const ChangedPage &page, PendingRow &)
{
    if (page.recipients.empty())
        return {}; // nobody to warn: no text to make
    texts_.HaalBoodschapOp(page.language);
    // Made once for all recipients, after the language's texts are loaded; only the address and
    // the Message-ID differ per warning.
    const QString body = texts_.body(MessageTexts::pagePart(page));
    std::vector<Warning> warnings;
    warnings.reserve(page.recipients.size());
    for (const db::Recipient &recipient : page.recipients)
        warnings.push_back({recipient.mailnaam,
                            lang::teksten().onderwerp,
                            body,
                            page.id,
                            0,
                            {},
                            ids_.ofPage(page, recipient)});
    return warnings;
}

BundleComposer::BundleComposer(db::Database &db, MessageIds ids)
    : db_(db), ids_(std::move(ids)), texts_(db), waiting_(db, texts_, ids_), marks_(db)
{
}

std::vector<Warning> BundleComposer::compose(const ChangedPage &page, PendingRow &row)
{
    if (page.recipients.empty())
        return {};
    // Beside the row, in its transaction: the page is either stored with all its pieces or
    // counts as changed again next run.
    if (auto begun = row.begin(); !begun) {
        logDatabaseError(page.where, begun.error());
        return {};
    }
    db::Transaction all(db_); // a savepoint in the walk's transaction
    if (auto begun = all.begun(); !begun) {
        logDatabaseError(page.where, begun.error());
        row.giveUp();
        return {};
    }
    const QString part = MessageTexts::pagePart(page);
    std::vector<Warning> earlier;
    for (const db::Recipient &recipient : page.recipients) {
        if (recipient.mailnaam.isEmpty())
            continue; // nobody to warn
        // The ID this change would have in a mail of its own. A mark under it means such a mail
        // was already under way, so the recipient gets no piece but a warning without text that
        // carries the mark.
        const QString alone = ids_.ofPage(page, recipient);
        auto mark = marks_.find(alone);
        if (!mark) {
            logDatabaseError(QLatin1String(db::schema::Marks::table), mark.error());
            row.giveUp();
            return {};
        }
        if (mark->has_value()) {
            earlier.push_back(
                {recipient.mailnaam, lang::teksten().onderwerp, {}, page.id, 0, {}, alone, *mark});
            continue;
        }
        if (auto added =
                waiting_.store().add({0, recipient.mailnaam, page.language, page.id, part, {}});
            !added) {
            logDatabaseError(QLatin1String(db::schema::Bundles::table), added.error());
            row.giveUp(); // the pieces added before go back with the savepoint
            return {};
        }
    }
    // Whether store() failed is read from the failure counter, so the count is taken just before
    // it. The savepoint is committed only after the row is stored, which keeps a row from being
    // left without its pieces.
    const int failures = databaseFailures();
    row.store();
    if (databaseFailures() != failures)
        return {}; // the row was not stored: the pieces go back with the savepoint
    if (auto klaar = all.commit(); !klaar) {
        logDatabaseError(page.where, klaar.error()); // the row goes back with the pieces
        return {};
    }
    return earlier;
}

WaitingPages::WaitingPages(db::Database &db, MessageTexts &texts, const MessageIds &ids)
    : texts_(texts), ids_(ids), pieces_(db), marks_(db)
{
}

// Works in two passes: the first assigns each piece to a mail of an ended run or to a group of
// recipient and language, the second cuts the groups into mails. Nothing is deleted here; that
// waits for handedOn().
std::vector<Warning> WaitingPages::gathered()
{
    auto pieces = pieces_.all();
    if (!pieces) {
        logDatabaseError(QLatin1String(db::schema::Bundles::table), pieces.error());
        return {};
    }
    // A page's part for one recipient once, with every piece that holds it (the same address
    // written with its domain in another case).
    struct Entry {
        const db::BundlePiece *piece;
        std::vector<qint64> ids;
    };
    // The recipients and languages in the order their first page was met.
    struct Group {
        QString mailnaam; // as first written
        QString taal;
        std::vector<Entry> entries;
        // From page and part text to the position in entries: two different parts of one page both
        // stay.
        std::map<std::pair<qint64, QString>, size_t> seen;
    };
    std::vector<Group> groups;
    // Holds positions, not pointers, because groups may move its elements as it grows.
    std::map<std::pair<QString, QString>, size_t> index;
    // The mails whose text carried pieces in a run that ended before the verdict, as they went.
    std::vector<Warning> warnings;
    std::map<QString, std::optional<size_t>> earlier; // by Message-ID; none where its mark is gone
    for (const db::BundlePiece &p : *pieces) {
        if (!p.messageId.isEmpty()) {
            // The mark is looked up once per Message-ID. Where it is gone the entry stays empty,
            // and its pieces are grouped below like new ones.
            auto [it, added] = earlier.emplace(p.messageId, std::nullopt);
            if (added) {
                auto mark = marks_.find(p.messageId);
                if (!mark) {
                    logDatabaseError(QLatin1String(db::schema::Marks::table), mark.error());
                    return {};
                }
                if (mark->has_value()) {
                    it->second = warnings.size();
                    warnings.push_back({p.mailnaam,
                                        lang::teksten().onderwerp,
                                        {},
                                        p.applicatieID,
                                        0,
                                        {},
                                        p.messageId,
                                        *mark});
                }
            }
            if (const std::optional<size_t> at = it->second; at.has_value()) {
                warnings[*at].pieces.push_back(p.id);
                continue;
            }
        }
        const auto key = std::pair{addressKey(p.mailnaam), p.taal.toUpper()};
        auto [it, added] = index.emplace(key, groups.size());
        if (added)
            groups.push_back({p.mailnaam, p.taal, {}, {}});
        Group &g = groups[it->second];
        // emplace leaves an existing entry alone, so a duplicate adds only its id: pieces 5 and 8
        // with the same page and text become one entry with ids 5 and 8, and both are removed with
        // the mail.
        auto [at, first] = g.seen.emplace(std::pair{p.applicatieID, p.stuk}, g.entries.size());
        if (first)
            g.entries.push_back({&p, {}});
        g.entries[at->second].ids.push_back(p.id);
    }

    for (const Group &g : groups) {
        texts_.HaalBoodschapOp(g.taal);
        for (size_t first = 0; first < g.entries.size();) {
            QString parts;
            const db::BundlePiece &opener = *g.entries[first].piece;
            Warning w{g.mailnaam, lang::teksten().onderwerp, {}, opener.applicatieID, 0, {}, {}};
            size_t next = first;
            // At least one page per mail, however long its part.
            while (
                next < g.entries.size() && int(next - first) < kMaxPages &&
                (next == first || parts.size() + g.entries[next].piece->stuk.size() <= kMaxText)) {
                parts += g.entries[next].piece->stuk;
                w.pieces.insert(w.pieces.end(), g.entries[next].ids.begin(),
                                g.entries[next].ids.end());
                ++next;
            }
            w.tekst = texts_.body(parts);
            // From every piece it carries: a mark an ended run left for fewer pages is not it.
            std::vector<qint64> ids = w.pieces;
            // Sorted so that the ID depends on which pieces the mail carries and not on their
            // order: 5, 8, 6 gives "5,6,8".
            std::ranges::sort(ids);
            QByteArrayList idTexts;
            for (const qint64 id : ids)
                idTexts << QByteArray::number(id);
            w.messageId = ids_.of("bundel\n" + idTexts.join(',') + '\n' + g.mailnaam.toUtf8());
            warnings.push_back(std::move(w));
            first = next;
        }
    }
    return warnings;
}

void WaitingPages::handedOn(const Warning &warning)
{
    // Warnings that compose() returns carry no pieces, so there is nothing to remove for them.
    if (warning.pieces.empty())
        return;
    if (auto removed = pieces_.remove(warning.pieces); !removed)
        logDatabaseError(QLatin1String(db::schema::Bundles::table), removed.error());
}

} // namespace cu::check
