#include "check/warningdispatch.h"

#include "app/runtime.h"
#include "app/wacht.h"
#include "db/database.h"
#include "db/schema.h"
#include "lang/teksten.h"
#include "log/log.h"
#include "mail/mailtransport.h"
#include "settings/instellingen.h"

#include <QUuid>

#include <expected>

namespace cu::check
{
namespace
{

using namespace Qt::StringLiterals;

// Days a queued warning is tried again before it is given up.
constexpr int kWachtrijDagen = 5;

QString queueTable()
{
    return QString::fromLatin1(db::schema::Queue::table);
}

// A queued warning keeps one Message-ID at every attempt, so a receiver can recognise a copy:
// derived from what identifies its entry, the database included.
QString queuedMessageId(const db::Database &db, qint64 id, const QDateTime &eerstePoging,
                        const QString &mailnaam)
{
    static const QUuid kNamespace(u"7d3c5f0e-2b8a-4c61-9e47-1f6a0b9d8c25"_s);
    const QByteArray name = QByteArray::number(id) + '\n' +
                            QByteArray::number(eerstePoging.toSecsSinceEpoch()) + '\n' +
                            mailnaam.toUtf8() + '\n' + db.path().toUtf8();
    const QString domain = settings::instellingen().domain.trimmed();
    return QUuid::createUuidV5(kNamespace, name).toString(QUuid::WithoutBraces) + u'@' +
           (domain.isEmpty() ? u"localhost"_s : domain);
}

} // namespace

WarningDispatch::WarningDispatch(db::Database &db, ProgressList &list1, mail::MailTransport &mail,
                                 WarningComposer &composer)
    : db_(db), list1_(list1), mail_(mail), composer_(composer), wachtrij_(db)
{
}

void WarningDispatch::start()
{
    composer_.textsMayHaveChanged();
    metWachtrij_ = settings::instellingen().wachtrij;
    vorigeRun_ = 0;
    if (!metWachtrij_)
        return;
    if (auto laatste = wachtrij_.lastId())
        vorigeRun_ = *laatste;
    else
        logDatabaseError(queueTable(), laatste.error());
}

ChangeHandler::After WarningDispatch::changed(const ChangedPage &page, PendingRow &row)
{
    std::vector<Warning> lijst = composer_.compose(page, row);
    list1_.setVisible(true);
    if (lijst.empty()) {
        row.store(); // nobody to warn now: no wait
        return After::Continue;
    }
    if (settings::instellingen().wachtrij) {
        // Queued in the same step as the row is stored: a run ended at any moment neither loses
        // the warnings nor sends them all again. Without that step nothing is queued, sent or
        // stored, and the page warns next run.
        if (auto begun = row.begin(); !begun) {
            logDatabaseError(page.where, begun.error());
            return After::Continue;
        }
        // A warning that cannot be queued takes the others and the row back with it.
        bool queued = false;
        {
            db::Transaction all(db_); // a savepoint in the walk's transaction
            if (auto begun = all.begun(); !begun) {
                logDatabaseError(page.where, begun.error());
            } else if (queue(lijst)) {
                row.store();
                if (auto klaar = all.commit(); klaar)
                    queued = true;
                else
                    logDatabaseError(page.where, klaar.error());
            }
        }
        row.commit(); // with the rows the walk stored before this page
        if (!queued)
            return After::Continue;
        sendAll(lijst);
        composer_.textsMayHaveChanged();
        return After::Waited;
    }
    row.commit();
    sendAll(lijst);
    composer_.textsMayHaveChanged();
    if (programEnded())
        return After::Waited; // cut off during the waits: the page counts as changed next time
    // Right after its warnings, so a later kill does not warn them again.
    row.store();
    row.commit();
    return After::Waited;
}

void WarningDispatch::finish()
{
    std::vector<Warning> lijst = composer_.gathered();
    if (!lijst.empty() && !stopRequested()) {
        list1_.setVisible(true);
        if (settings::instellingen().wachtrij) {
            // Each warning takes its pages' place in the queue, in one step.
            db::Transaction transaction(db_);
            bool queued = queue(lijst);
            if (queued) {
                for (Warning &w : lijst) {
                    composer_.handedOn(w);
                    w.pieces.clear();
                }
                if (auto klaar = transaction.commit(); !klaar) {
                    logDatabaseError(queueTable(), klaar.error());
                    queued = false;
                }
            }
            if (!queued)
                lijst.clear(); // rolled back: the pages wait where they were, for the next run
        }
        sendAll(lijst);
    }
    if (metWachtrij_ && !stopRequested())
        retryQueue(vorigeRun_);
}

bool WarningDispatch::queue(std::vector<Warning> &lijst)
{
    for (Warning &w : lijst) {
        if (w.mailnaam.isEmpty())
            continue;
        const QDateTime eerstePoging = clock().now();
        auto id = wachtrij_.add(
            {0, w.mailnaam, w.onderwerp, w.tekst, w.applicatie, eerstePoging, 0, QString()});
        if (!id) {
            logDatabaseError(queueTable(), id.error());
            return false;
        }
        w.queueId = *id;
        w.messageId = queuedMessageId(db_, *id, eerstePoging, w.mailnaam);
    }
    return true;
}

void WarningDispatch::retryQueue(qint64 totEnMet)
{
    auto entries = wachtrij_.entries(totEnMet);
    if (!entries) {
        logDatabaseError(queueTable(), entries.error());
        return;
    }
    std::vector<Warning> lijst;
    for (const db::QueuedWarning &e : *entries) {
        if (e.eerstePoging.addDays(kWachtrijDagen) > clock().now()) {
            lijst.push_back({e.mailnaam,
                             e.onderwerp,
                             e.tekst,
                             e.applicatieID,
                             e.id,
                             {},
                             queuedMessageId(db_, e.id, e.eerstePoging, e.mailnaam)});
            continue;
        }
        log::writeFailure(lang::teksten().txtOpgegeven + e.mailnaam + u": "_s + e.reden);
        noteExitStatus(ExitStatus::Undelivered);
        if (auto weg = wachtrij_.remove(e.id); !weg)
            logDatabaseError(queueTable(), weg.error());
    }
    if (!lijst.empty())
        list1_.setVisible(true);
    sendAll(lijst);
}

void WarningDispatch::sendAll(const std::vector<Warning> &lijst)
{
    if (lijst.empty())
        return; // no recipients: no wait, and the list stays up
    const Warning *huidige = nullptr;
    const QMetaObject::Connection observed = QObject::connect(
        &mail_, &mail::MailTransport::finished, [this, &huidige](const mail::MailOutcome &outcome) {
            if (huidige)
                account(*huidige, outcome);
        });
    for (const Warning &w : lijst) {
        if (programEnded())
            break;
        if (w.mailnaam.isEmpty())
            continue; // a row without an address has nobody to warn
        log::SchrijfLog(lang::teksten().txtBerichtNaar + w.mailnaam);
        huidige = &w;
        mail_.send({w.mailnaam, w.onderwerp, w.tekst, w.messageId});
        Wacht(15);
        mail_.endDialogue();
        huidige = nullptr;
    }
    QObject::disconnect(observed);
    Wacht(10);
    list1_.setVisible(false);
}

void WarningDispatch::account(const Warning &w, const mail::MailOutcome &outcome)
{
    const auto bewaar = [](std::expected<void, db::Error> gedaan) {
        if (!gedaan)
            logDatabaseError(queueTable(), gedaan.error());
    };
    composer_.handedOn(w); // not queued: tried this once, as every warning without the queue
    if (outcome.delivered()) {
        if (w.queueId)
            bewaar(wachtrij_.remove(w.queueId));
        return;
    }
    if (outcome.kind == mail::MailOutcome::Kind::MaybeDelivered) {
        // The server may have stored it: never sent again, so that nobody gets it twice.
        reportFailure(lang::teksten().txtMogelijkAfgeleverd + w.mailnaam + u": "_s +
                      outcome.describe());
        noteExitStatus(ExitStatus::Undelivered);
        if (w.queueId)
            bewaar(wachtrij_.remove(w.queueId));
        return;
    }
    // Kept for the next run, or lost: the line says which.
    const bool again = w.queueId && outcome.mayPass();
    reportFailure(lang::teksten().txtNietAfgeleverd + w.mailnaam + u": "_s + outcome.describe() +
                  (again ? lang::teksten().txtVolgendeKeer : QString()));
    noteExitStatus(ExitStatus::Undelivered);
    if (again)
        bewaar(wachtrij_.noteAttempt(w.queueId, outcome.describe()));
    else if (w.queueId)
        bewaar(wachtrij_.remove(w.queueId));
}

void WarningDispatch::reportFailure(const QString &line)
{
    log::writeFailure(line);
    list1_.addLine(line);
}

} // namespace cu::check
