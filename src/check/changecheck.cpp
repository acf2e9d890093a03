#include "check/changecheck.h"

#include "app/maker.h"
#include "app/runtime.h"
#include "app/wacht.h"
#include "check/contentcomparison.h"
#include "db/database.h"
#include "db/schema.h"
#include "lang/teksten.h"
#include "log/log.h"
#include "mail/mailtransport.h"
#include "settings/instellingen.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <expected>
#include <limits>
#include <utility>

namespace cu::check
{
namespace
{

using namespace Qt::StringLiterals;
using db::schema::Pages;

// During the check a statement waits this long for another program's lock before its rows are
// given up (and logged).
constexpr std::chrono::seconds kLockWait{60};

// Rows that need no wait are stored together; a kill loses at most one such batch.
constexpr size_t kBatchRows = 5000;
constexpr double kBatchSeconds = 1.0;
// Pages are read this many at a time.
constexpr int kReadRows = 1000;

constexpr qint16 kModusGrootte = 0;
constexpr qint16 kModusDatum = -1;
constexpr qint16 kModusInhoud = 1;

// Days a queued warning is tried again before it is given up.
constexpr int kWachtrijDagen = 5;

const QString kCrLf = u"\r\n"_s;

struct Meting {
    qint64 lengte = 0;
    QString tijd;
};

// Why a page file cannot be opened, in the words of the platform.
QString openReden(const QString &pad)
{
    QFile f(pad);
    if (f.open(QIODevice::ReadOnly))
        return u"cannot be read"_s;
    return f.errorString();
}

// The length and time of a page file, or why they cannot be had.
std::expected<Meting, QString> meet(const QString &pad)
{
    // The platform would cut the path at a NUL and look at another file.
    if (pad.contains(QChar(u'\0')))
        return std::unexpected(u"invalid file name"_s);
    const QFileInfo info(pad);
    if (!info.exists())
        return std::unexpected(openReden(pad));
    if (!info.isFile())
        return std::unexpected(u"not a regular file"_s);
    if (!info.isReadable())
        return std::unexpected(openReden(pad));
    return Meting{info.size(), ChangeCheck::tijdTekst(info.lastModified())};
}

// A stored value that holds nothing never counts as a change.
bool gewijzigd(const db::Page &page, const Meting &meting)
{
    switch (settings::instellingen().controle) {
    case kModusGrootte: {
        if (page.grootte.isNull())
            return false;
        bool getal = false;
        const qint64 grootte = page.grootte.toLongLong(&getal);
        return !getal || grootte != meting.lengte;
    }
    case kModusDatum:
        return !page.datum.isNull() && page.datum.toString() != meting.tijd;
    default:
        return false;
    }
}

// Every database error of the check leaves a page unchecked or a row unstored: the run fails.
void logFout(const QString &wat, const db::Error &fout)
{
    log::SchrijfLog(wat + u": "_s + fout.description);
    noteExitStatus(ExitStatus::DatabaseFailed);
}

} // namespace

// The rows stored together in one transaction, begun at the first of them and committed after a
// second or a few thousand rows, and before any wait; the paths name them in the log.
class ChangeCheck::Batch
{
public:
    Batch(db::Database &db, db::PageStore &pages) : db_(db), pages_(pages) {}
    ~Batch() { flush(); }
    Batch(const Batch &) = delete;
    Batch &operator=(const Batch &) = delete;

    // Begins the batch's transaction unless it is running; the error when it could not begin.
    std::expected<void, db::Error> begin()
    {
        if (transaction_)
            return {};
        transaction_.emplace(db_);
        if (auto begun = transaction_->begun(); !begun) {
            transaction_.reset();
            return begun;
        }
        start_ = clock().secondsSinceMidnight();
        return {};
    }

    // Stores a page's row, and its content row with it when the run compares contents.
    void add(const db::Measurement &rij, const QString &pad, ContentComparison *inhoud)
    {
        if (auto begun = begin(); !begun) {
            logFout(pad, begun.error()); // the lock was not had in time: the row is given up
            return;
        }
        if (auto bewaard = pages_.store({&rij, 1}); !bewaard)
            logFout(pad, bewaard.error());
        else
            paden_ << pad;
        if (inhoud) {
            if (auto bewaard = inhoud->keep(); !bewaard)
                logFout(pad, bewaard.error());
        }
        double age = clock().secondsSinceMidnight() - start_;
        if (age < 0)
            age += 86400.0; // past midnight
        if (++rows_ >= kBatchRows || age >= kBatchSeconds)
            flush();
    }

    void flush()
    {
        if (!transaction_)
            return;
        if (auto klaar = transaction_->commit(); !klaar)
            for (const QString &pad : std::as_const(paden_))
                logFout(pad, klaar.error());
        transaction_.reset();
        paden_.clear();
        rows_ = 0;
    }

private:
    db::Database &db_;
    db::PageStore &pages_;
    std::optional<db::Transaction> transaction_;
    QStringList paden_;
    size_t rows_ = 0;
    double start_ = 0;
};

namespace
{

// Sets the database's wait for another program's lock for as long as it lives.
class LockWait
{
public:
    LockWait(db::Database &db, std::chrono::milliseconds wait)
        : db_(db), previous_(db.setBusyWait(wait))
    {
    }
    ~LockWait() { db_.setBusyWait(previous_); }
    LockWait(const LockWait &) = delete;
    LockWait &operator=(const LockWait &) = delete;

private:
    db::Database &db_;
    std::chrono::milliseconds previous_;
};

} // namespace

ChangeCheck::ChangeCheck(db::Database &db, ProgressList &list1, mail::MailTransport &mail,
                         bool &autoControle, Hooks hooks)
    : db_(db), pages_(db), recipients_(db), texts_(db), list1_(list1), mail_(mail),
      autoControle_(autoControle), hooks_(std::move(hooks))
{
}

QString ChangeCheck::tijdTekst(const QDateTime &modified)
{
    return modified.toLocalTime().toString(u"ddMMyyHHmmss"_s);
}

void ChangeCheck::CheckFile()
{
    if (hooks_.hourglass)
        hooks_.hourglass(true);
    autoControle_ = false;
    teksten_.clear();

    const LockWait lockWait(db_, kLockWait);
    // The queue's entries of earlier runs are tried again after the check.
    const bool metWachtrij = settings::instellingen().wachtrij;
    qint64 vorigeRun = 0;
    if (metWachtrij) {
        if (auto laatste = wachtrij_.lastId())
            vorigeRun = *laatste;
        else
            logFout(QString::fromLatin1(db::schema::Queue::table), laatste.error());
    }
    // Pages added during this run are left to the next one.
    if (const auto laatste = pages_.lastId(); !laatste) {
        logFout(QLatin1String(Pages::table), laatste.error());
    } else if (*laatste) {
        // Content mode compares digests; showing the change keeps the content in every mode.
        const settings::Instellingen &s = settings::instellingen();
        std::optional<ContentComparison> inhoud;
        if (s.controle == kModusInhoud || s.verschil)
            inhoud.emplace(db_, s.verschil);

        Batch batch(db_, pages_);
        qint64 na = std::numeric_limits<qint64>::min();
        while (!programEnded()) {
            const auto paginas = pages_.list(na, **laatste, kReadRows);
            if (!paginas) {
                logFout(QLatin1String(Pages::table), paginas.error());
                break;
            }
            if (paginas->empty())
                break;
            if (inhoud) {
                // The digests of the pages just read, ahead of looking at them one by one.
                QList<ContentComparison::Page> vooruit;
                for (const db::Page &p : *paginas)
                    vooruit.append({p.id, p.locatie + p.naam});
                inhoud->prefetch(vooruit);
            }
            const auto metOntvangers = recipients_.pagesWithRecipients(na, paginas->back().id);
            if (!metOntvangers) {
                logFout(QLatin1String(db::schema::Recipients::table), metOntvangers.error());
                break;
            }
            for (const db::Page &pagina : *paginas) {
                na = pagina.id;
                const bool ontvangers = std::ranges::binary_search(*metOntvangers, pagina.id);
                if (controleer(pagina, ontvangers, inhoud ? &*inhoud : nullptr, batch) ==
                    NaWachten::Ja) {
                    // Menus may have changed the pages after it meanwhile: read them afresh.
                    teksten_.clear();
                    break;
                }
                if (programEnded())
                    break;
            }
        }
    }
    if (metWachtrij && !programEnded())
        verstuurWachtrij(vorigeRun);

    if (hooks_.hourglass)
        hooks_.hourglass(false);
    if (!programEnded() && hooks_.stoppen)
        hooks_.stoppen();
}

ChangeCheck::NaWachten ChangeCheck::controleer(const db::Page &pagina, bool metOntvangers,
                                               ContentComparison *inhoud, Batch &batch)
{
    const QString pad = pagina.locatie + pagina.naam;
    const auto meting = meet(pad);
    if (!meting) {
        // The row keeps its values, so the page is compared afresh once it is back.
        log::SchrijfLog(pad + u": "_s + meting.error());
        return NaWachten::Nee;
    }
    bool changed = false;
    if (inhoud) {
        const auto anders = inhoud->look(pagina.id, pad);
        if (!anders) {
            log::SchrijfLog(pad + u": "_s + anders.error());
            return NaWachten::Nee;
        }
        changed = settings::instellingen().controle == kModusInhoud ? *anders
                                                                    : gewijzigd(pagina, *meting);
    } else {
        changed = gewijzigd(pagina, *meting);
    }
    const db::Measurement rij{pagina.id, meting->lengte, meting->tijd};
    if (!changed) {
        batch.add(rij, pad, inhoud);
        return NaWachten::Nee;
    }
    auto ontvangers = metOntvangers ? recipients_.ofPage(pagina.id)
                                    : std::expected<std::vector<db::Recipient>, db::Error>{};
    if (!ontvangers) {
        // Nobody can be warned now: the row keeps its values, so the page counts as changed
        // next time.
        logFout(pad, ontvangers.error());
        return NaWachten::Nee;
    }
    const QString taal = pagina.taal.value_or(QString());
    HaalBoodschapOp(taal);
    log::SchrijfLog(pad + lang::teksten().txtGewijzigd);
    if (ontvangers->empty()) {
        HaalGebruikers(*ontvangers, pagina.url); // no wait
        batch.add(rij, pad, inhoud);
        return NaWachten::Nee;
    }
    const QStringList wijziging =
        settings::instellingen().verschil ? inhoud->shownChange(taal) : QStringList();
    if (settings::instellingen().wachtrij) {
        // Queued in the same step as the row is stored: a run ended at any moment neither loses
        // the warnings nor sends them all again.
        const auto lijst = zetInWachtrij(*ontvangers, pagina.id, pagina.url, wijziging, batch);
        batch.add(rij, pad, inhoud);
        batch.flush();
        verstuurAlle(lijst);
        return NaWachten::Ja;
    }
    batch.flush();
    verstuurAlle(waarschuwingen(*ontvangers, pagina.url, wijziging));
    if (programEnded())
        return NaWachten::Ja; // cut off during the waits: the page counts as changed next time
    // Right after its warnings, so a later kill does not warn them again.
    batch.add(rij, pad, inhoud);
    batch.flush();
    return NaWachten::Ja;
}

void ChangeCheck::HaalBoodschapOp(const QString &paginaTaal)
{
    const QString taal = paginaTaal.toUpper();
    auto gevonden = teksten_.find(taal);
    if (gevonden == teksten_.end()) {
        Teksten t;
        for (auto [nummer, tekst] :
             {std::pair{u"1"_s, &t.bericht}, std::pair{u"2"_s, &t.ondertekening}}) {
            auto opgeslagen = texts_.text(taal + nummer);
            if (!opgeslagen) {
                logFout(QLatin1String(db::schema::Texts::table), opgeslagen.error());
                return;
            }
            *tekst = std::move(*opgeslagen);
        }
        gevonden = teksten_.emplace(taal, std::move(t)).first;
    }
    if (gevonden->second.bericht)
        bericht = *gevonden->second.bericht;
    if (gevonden->second.ondertekening)
        ondertekening = *gevonden->second.ondertekening;
}

std::vector<ChangeCheck::Waarschuwing>
ChangeCheck::waarschuwingen(const std::vector<db::Recipient> &ontvangers, const QString &httpAdres,
                            const QStringList &wijziging)
{
    voettekst = kCrLf + u"----->"_s + QString::fromUtf8(kMakerCredit) + kCrLf +
                QString::fromUtf8(kMakerHomePage);
    const QString getoond = wijziging.isEmpty() ? QString() : wijziging.join(kCrLf) + kCrLf + kCrLf;
    const QString body =
        bericht + kCrLf + httpAdres + kCrLf + kCrLf + getoond + ondertekening + voettekst;

    list1_.setVisible(true);
    std::vector<Waarschuwing> lijst;
    for (const db::Recipient &ontvanger : ontvangers)
        lijst.push_back({ontvanger.mailnaam, lang::teksten().onderwerp, body});
    return lijst;
}

void ChangeCheck::HaalGebruikers(const std::vector<db::Recipient> &ontvangers,
                                 const QString &httpAdres, const QStringList &wijziging)
{
    verstuurAlle(waarschuwingen(ontvangers, httpAdres, wijziging));
}

std::vector<ChangeCheck::Waarschuwing>
ChangeCheck::zetInWachtrij(const std::vector<db::Recipient> &ontvangers, qint64 applicatie,
                           const QString &httpAdres, const QStringList &wijziging, Batch &batch)
{
    auto lijst = waarschuwingen(ontvangers, httpAdres, wijziging);
    // Inside the batch's transaction, beside the page's row.
    (void)batch.begin();
    for (Waarschuwing &w : lijst) {
        if (w.mailnaam.isEmpty())
            continue;
        auto id = wachtrij_.add(
            {0, w.mailnaam, w.onderwerp, w.tekst, applicatie, clock().now(), 0, QString()});
        if (id)
            w.wachtrijId = *id;
        else
            logFout(QString::fromLatin1(db::schema::Queue::table), id.error());
    }
    return lijst;
}

void ChangeCheck::verstuurWachtrij(qint64 totEnMet)
{
    auto entries = wachtrij_.entries(totEnMet);
    if (!entries) {
        logFout(QString::fromLatin1(db::schema::Queue::table), entries.error());
        return;
    }
    std::vector<Waarschuwing> lijst;
    for (const db::QueuedWarning &e : *entries) {
        if (e.eerstePoging.addDays(kWachtrijDagen) > clock().now()) {
            lijst.push_back({e.mailnaam, e.onderwerp, e.tekst, e.id});
            continue;
        }
        log::SchrijfLog(lang::teksten().txtOpgegeven + e.mailnaam + u": "_s + e.reden);
        noteExitStatus(ExitStatus::Undelivered);
        if (auto weg = wachtrij_.remove(e.id); !weg)
            logFout(QString::fromLatin1(db::schema::Queue::table), weg.error());
    }
    if (!lijst.empty())
        list1_.setVisible(true);
    verstuurAlle(lijst);
}

void ChangeCheck::verstuurAlle(const std::vector<Waarschuwing> &lijst)
{
    if (lijst.empty())
        return; // no recipients: no wait, and the list stays up
    const Waarschuwing *huidige = nullptr;
    const QMetaObject::Connection observed = QObject::connect(
        &mail_, &mail::MailTransport::finished, [this, &huidige](const mail::MailOutcome &outcome) {
            outcomes << outcome;
            if (huidige)
                verantwoord(*huidige, outcome);
        });
    for (const Waarschuwing &w : lijst) {
        if (programEnded())
            break;
        if (w.mailnaam.isEmpty())
            continue; // a row without an address has nobody to warn
        log::SchrijfLog(lang::teksten().txtBerichtNaar + w.mailnaam);
        huidige = &w;
        mail_.send({w.mailnaam, w.onderwerp, w.tekst, {}});
        Wacht(15);
        mail_.endDialogue();
        huidige = nullptr;
    }
    QObject::disconnect(observed);
    Wacht(10);
    list1_.setVisible(false);
}

void ChangeCheck::verantwoord(const Waarschuwing &w, const mail::MailOutcome &outcome)
{
    const auto bewaar = [](std::expected<void, db::Error> gedaan) {
        if (!gedaan)
            logFout(QString::fromLatin1(db::schema::Queue::table), gedaan.error());
    };
    if (outcome.delivered()) {
        if (w.wachtrijId)
            bewaar(wachtrij_.remove(w.wachtrijId));
        return;
    }
    log::SchrijfLog(lang::teksten().txtNietAfgeleverd + w.mailnaam + u": "_s + outcome.describe());
    noteExitStatus(ExitStatus::Undelivered);
    if (!w.wachtrijId)
        return;
    if (outcome.mayPass())
        bewaar(wachtrij_.noteAttempt(w.wachtrijId, outcome.describe()));
    else
        bewaar(wachtrij_.remove(w.wachtrijId));
}

} // namespace cu::check
