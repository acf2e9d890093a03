#include "check/composer.h"

#include "app/maker.h"
#include "db/schema.h"
#include "lang/teksten.h"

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

MessageTexts::MessageTexts(db::Database &db) : texts_(db)
{
}

void MessageTexts::HaalBoodschapOp(const QString &paginaTaal)
{
    const QString taal = paginaTaal.toUpper();
    auto gevonden = teksten_.find(taal);
    if (gevonden == teksten_.end()) {
        Teksten t;
        for (const auto &[nummer, tekst] :
             {std::pair{u"1"_s, &t.bericht}, std::pair{u"2"_s, &t.ondertekening}}) {
            auto opgeslagen = texts_.text(taal + nummer);
            if (!opgeslagen) {
                logDatabaseError(QLatin1String(db::schema::Texts::table), opgeslagen.error());
                return;
            }
            *tekst = std::move(*opgeslagen);
        }
        gevonden = teksten_.emplace(taal, std::move(t)).first;
    }
    const Teksten &opgehaald = gevonden->second;
    if (opgehaald.bericht)
        bericht = *opgehaald.bericht;
    if (opgehaald.ondertekening)
        ondertekening = *opgehaald.ondertekening;
}

QString MessageTexts::body(const QString &parts)
{
    voettekst = kCrLf + u"----->"_s + QString::fromUtf8(kMakerCredit) + kCrLf +
                QString::fromUtf8(kMakerHomePage);
    return bericht + kCrLf + parts + ondertekening + voettekst;
}

QString MessageTexts::pagePart(const ChangedPage &page)
{
    const QString getoond =
        page.change.isEmpty() ? QString() : page.change.join(kCrLf) + kCrLf + kCrLf;
    return page.url + kCrLf + kCrLf + getoond;
}

PagePerMailComposer::PagePerMailComposer(db::Database &db) : texts_(db)
{
}

std::vector<Warning> PagePerMailComposer::compose(const ChangedPage &page, PendingRow &)
{
    texts_.HaalBoodschapOp(page.language);
    const QString body = texts_.body(MessageTexts::pagePart(page));
    std::vector<Warning> lijst;
    lijst.reserve(page.recipients.size());
    for (const db::Recipient &ontvanger : page.recipients)
        lijst.push_back({ontvanger.mailnaam, lang::teksten().onderwerp, body, page.id, 0, {}, {}});
    return lijst;
}

BundleComposer::BundleComposer(db::Database &db) : db_(db), texts_(db), pieces_(db)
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
    for (const db::Recipient &ontvanger : page.recipients) {
        if (ontvanger.mailnaam.isEmpty())
            continue; // nobody to warn
        if (auto added = pieces_.add({0, ontvanger.mailnaam, page.language, page.id, part});
            !added) {
            logDatabaseError(QLatin1String(db::schema::Bundles::table), added.error());
            row.giveUp(); // the pieces added before go back with the savepoint
            return {};
        }
    }
    row.store();
    if (auto klaar = all.commit(); !klaar)
        logDatabaseError(page.where, klaar.error()); // the row goes back with the pieces
    return {};
}

std::vector<Warning> BundleComposer::gathered()
{
    auto pieces = pieces_.all();
    if (!pieces) {
        logDatabaseError(QLatin1String(db::schema::Bundles::table), pieces.error());
        return {};
    }
    // The recipients and languages in the order their first page was met.
    struct Group {
        QString mailnaam; // as first written
        QString taal;
        std::vector<const db::BundlePiece *> pieces;
    };
    std::vector<Group> groups;
    std::map<std::pair<QString, QString>, size_t> index;
    for (const db::BundlePiece &p : *pieces) {
        const auto key = std::pair{addressKey(p.mailnaam), p.taal.toUpper()};
        auto [it, added] = index.emplace(key, groups.size());
        if (added)
            groups.push_back({p.mailnaam, p.taal, {}});
        groups[it->second].pieces.push_back(&p);
    }

    std::vector<Warning> lijst;
    for (const Group &g : groups) {
        texts_.HaalBoodschapOp(g.taal);
        for (size_t first = 0; first < g.pieces.size();) {
            QString parts;
            Warning w{
                g.mailnaam, lang::teksten().onderwerp, {}, g.pieces[first]->applicatieID, 0, {},
                {}};
            size_t next = first;
            // At least one page per mail, however long its part.
            while (next < g.pieces.size() && int(w.pieces.size()) < kMaxPages &&
                   (w.pieces.empty() || parts.size() + g.pieces[next]->stuk.size() <= kMaxText)) {
                parts += g.pieces[next]->stuk;
                w.pieces.push_back(g.pieces[next]->id);
                ++next;
            }
            w.tekst = texts_.body(parts);
            lijst.push_back(std::move(w));
            first = next;
        }
    }
    return lijst;
}

void BundleComposer::handedOn(const Warning &warning)
{
    if (warning.pieces.empty())
        return;
    if (auto removed = pieces_.remove(warning.pieces); !removed)
        logDatabaseError(QLatin1String(db::schema::Bundles::table), removed.error());
}

} // namespace cu::check
