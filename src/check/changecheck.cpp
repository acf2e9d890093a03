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

#include <expected>
#include <optional>
#include <vector>

namespace cu::check
{
namespace
{

using namespace Qt::StringLiterals;

// Columns of beschikbare_applicaties.
enum Kolom { ApplicatieID = 0, Naam = 1, Locatie = 2, Url = 3, Grootte = 4, Datum = 5, Taal = 6 };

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
bool gewijzigd(const db::RecordSet &rs, const Meting &meting)
{
    switch (settings::instellingen().controle) {
    case kModusGrootte: {
        const QVariant opgeslagen = rs.field(Grootte);
        if (opgeslagen.isNull())
            return false;
        bool getal = false;
        const qint64 grootte = opgeslagen.toLongLong(&getal);
        return !getal || grootte != meting.lengte;
    }
    case kModusDatum: {
        const QVariant opgeslagen = rs.field(Datum);
        return !opgeslagen.isNull() && opgeslagen.toString() != meting.tijd;
    }
    default:
        return false;
    }
}

void logFout(const QString &wat, const db::Error &fout)
{
    log::SchrijfLog(wat + u": "_s + fout.description);
}

} // namespace

ChangeCheck::ChangeCheck(db::Database &db, ProgressList &list1, mail::MailTransport &mail,
                         bool &autoControle, Hooks hooks)
    : db_(db), list1_(list1), mail_(mail), autoControle_(autoControle), hooks_(std::move(hooks))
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
    // The queue's entries of earlier runs are tried again after the check.
    const bool metWachtrij = settings::instellingen().wachtrij;
    qint64 vorigeRun = 0;
    if (metWachtrij) {
        if (auto laatste = wachtrij_.lastId())
            vorigeRun = *laatste;
        else
            logFout(QString::fromLatin1(db::schema::Queue::table), laatste.error());
    }

    if (auto geopend = db_.openRecordset(u"beschikbare_applicaties"_s, db::SetKind::Updatable)) {
        db::RecordSet &rs = **geopend;
        rs.MoveLast();
        const int aantal = rs.RecordCount();
        rs.MoveFirst();

        // Content mode compares digests; showing the change keeps the content in every mode.
        const settings::Instellingen &s = settings::instellingen();
        const bool inhoudModus = s.controle == kModusInhoud;
        std::optional<ContentComparison> inhoud;
        if (inhoudModus || s.verschil) {
            inhoud.emplace(db_, s.verschil);
            if (auto alle =
                    db_.openRecordset(u"beschikbare_applicaties"_s, db::SetKind::Snapshot)) {
                QList<ContentComparison::Page> paginas;
                for (db::RecordSet &p = **alle; !p.eof(); p.MoveNext())
                    paginas.append({p.field(ApplicatieID).toLongLong(),
                                    p.field(Locatie).toString() + p.field(Naam).toString()});
                inhoud->prefetch(paginas);
            }
        }

        // Rows of unchanged pages are stored together; the batch is committed before any wait,
        // since menus run inside the waits and must not write into an open transaction.
        std::optional<db::Transaction> batch;
        // With the queue on, a changed page's warnings wait here for its row to be stored.
        std::optional<std::vector<Waarschuwing>> wachtend;
        const auto commitBatch = [&] {
            if (!batch)
                return;
            if (auto klaar = batch->commit(); !klaar)
                logFout(u"beschikbare_applicaties"_s, klaar.error());
            batch.reset();
        };

        for (int i = 0; i < aantal && !rs.eof() && !programEnded(); ++i) {
            const QString pad = rs.field(Locatie).toString() + rs.field(Naam).toString();
            const auto meting = meet(pad);
            if (!meting) {
                // The row keeps its values, so the page is compared afresh once it is back.
                log::SchrijfLog(pad + u": "_s + meting.error());
                rs.MoveNext();
                continue;
            }
            const qint32 id = rs.field(ApplicatieID).toInt();
            bool changed = false;
            if (inhoud) {
                const auto anders = inhoud->look(id, pad);
                if (!anders) {
                    log::SchrijfLog(pad + u": "_s + anders.error());
                    rs.MoveNext();
                    continue;
                }
                changed = inhoudModus ? *anders : gewijzigd(rs, *meting);
            } else {
                changed = gewijzigd(rs, *meting);
            }
            if (changed) {
                commitBatch();
                const QString taal = rs.field(Taal).toString();
                HaalBoodschapOp(taal);
                log::SchrijfLog(pad + lang::teksten().txtGewijzigd);
                const QStringList wijziging =
                    s.verschil ? inhoud->shownChange(taal) : QStringList();
                if (metWachtrij) {
                    // Queued in the same step as the row is stored: a run ended at any moment
                    // neither loses the warnings nor sends them all again.
                    batch.emplace(db_);
                    wachtend = zetInWachtrij(id, rs.field(Url).toString(), wijziging);
                } else {
                    HaalGebruikers(id, rs.field(Url).toString(), wijziging);
                    if (programEnded())
                        break; // cut off during the waits: the page counts as changed next time
                }
            }
            // A page's row and its content row are stored together.
            if (!batch)
                batch.emplace(db_);
            if (inhoud) {
                if (auto bewaard = inhoud->keep(); !bewaard)
                    logFout(pad, bewaard.error());
            }
            rs.Edit();
            rs.setField(Grootte, meting->lengte);
            rs.setField(Datum, meting->tijd);
            if (auto bewaard = rs.Update(); !bewaard)
                logFout(pad, bewaard.error());
            if (wachtend) {
                commitBatch();
                verstuurAlle(*wachtend);
                wachtend.reset();
            }
            rs.MoveNext();
        }
        commitBatch();
        rs.Close();
    } else {
        logFout(u"beschikbare_applicaties"_s, geopend.error());
    }
    if (metWachtrij && !programEnded())
        verstuurWachtrij(vorigeRun);

    if (hooks_.hourglass)
        hooks_.hourglass(false);
    if (!programEnded() && hooks_.stoppen)
        hooks_.stoppen();
}

void ChangeCheck::HaalBoodschapOp(const QString &paginaTaal)
{
    auto geopend = db_.openRecordset(u"boodschappen"_s, db::SetKind::Snapshot);
    if (!geopend) {
        logFout(u"boodschappen"_s, geopend.error());
        return;
    }
    db::RecordSet &rs = **geopend;
    const QString taal = paginaTaal.toUpper();
    const QString sleutelBericht = taal + u"1"_s;
    const QString sleutelOndertekening = taal + u"2"_s;
    for (; !rs.eof(); rs.MoveNext()) {
        const QString sleutel = rs.field(1).toString();
        if (sleutel == sleutelBericht)
            bericht = rs.field(2).toString();
        if (sleutel == sleutelOndertekening)
            ondertekening = rs.field(2).toString();
    }
    rs.Close();
}

std::optional<std::vector<ChangeCheck::Waarschuwing>>
ChangeCheck::waarschuwingen(qint32 applicatie, const QString &httpAdres,
                            const QStringList &wijziging)
{
    voettekst = kCrLf + u"----->"_s + QString::fromUtf8(kMakerCredit) + kCrLf +
                QString::fromUtf8(kMakerHomePage);
    const QString getoond = wijziging.isEmpty() ? QString() : wijziging.join(kCrLf) + kCrLf + kCrLf;
    const QString body =
        bericht + kCrLf + httpAdres + kCrLf + kCrLf + getoond + ondertekening + voettekst;
    const QString query =
        u"SELECT te_waarschuwen_gebruikers.applicatieID, te_waarschuwen_gebruikers.mailnaam"_s +
        u" From te_waarschuwen_gebruikers"_s +
        u" WHERE ((te_waarschuwen_gebruikers.applicatieID="_s + QString::number(applicatie) +
        u"))"_s;

    list1_.setVisible(true);
    auto geopend = db_.openRecordset(query, db::SetKind::Snapshot);
    if (!geopend) {
        logFout(u"te_waarschuwen_gebruikers"_s, geopend.error());
        return std::nullopt;
    }
    db::RecordSet &rs = **geopend;
    std::vector<Waarschuwing> lijst;
    for (; !rs.eof(); rs.MoveNext())
        lijst.push_back({rs.field(1).toString(), lang::teksten().onderwerp, body});
    rs.Close();
    return lijst;
}

void ChangeCheck::HaalGebruikers(qint32 applicatie, const QString &httpAdres,
                                 const QStringList &wijziging)
{
    if (const auto lijst = waarschuwingen(applicatie, httpAdres, wijziging))
        verstuurAlle(*lijst);
}

std::optional<std::vector<ChangeCheck::Waarschuwing>>
ChangeCheck::zetInWachtrij(qint32 applicatie, const QString &httpAdres,
                           const QStringList &wijziging)
{
    auto lijst = waarschuwingen(applicatie, httpAdres, wijziging);
    if (!lijst)
        return lijst;
    for (Waarschuwing &w : *lijst) {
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
        mail_.huidigeMailnaam = w.mailnaam;
        mail_.onderwerp = w.onderwerp;
        mail_.mailTekst = w.tekst;
        mail_.ConnectMailServer();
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
