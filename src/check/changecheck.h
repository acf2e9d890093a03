#pragma once

#include "app/progress.h"
#include "db/queue.h"
#include "mail/outcome.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace cu::db
{
class Database;
}
namespace cu::mail
{
class MailTransport;
}

namespace cu::check
{

// One run over the watched pages: measures every page file, stores its length and time, and has
// every recipient of a changed page warned by mail.
class ChangeCheck
{
public:
    struct Hooks {
        std::function<void()> stoppen;       // Beheer Stoppen: closes the main window, ends the run
        std::function<void(bool)> hourglass; // wait cursor on (true) or off
    };

    ChangeCheck(db::Database &db, ProgressList &list1, mail::MailTransport &mail,
                bool &autoControle, Hooks hooks);

    // Walks the page table once, then calls stoppen. In production it never returns.
    void CheckFile();
    // Loads bericht and ondertekening for a page language; a missing key keeps the text.
    void HaalBoodschapOp(const QString &paginaTaal);
    // Warns every recipient of the page, one connection each, paced by fixed waits. The lines of
    // wijziging, when there are any, follow the address and an empty line.
    void HaalGebruikers(qint32 applicatie, const QString &httpAdres,
                        const QStringList &wijziging = {});

    // The texts of the language last loaded; they carry over from one changed page to the next.
    QString bericht;
    QString ondertekening;
    QString voettekst;

    // How each mail of the run ended, in the order they were sent.
    QList<mail::MailOutcome> outcomes;

    // The time text of a modification time: "ddmmyyhhmmss" in local time.
    static QString tijdTekst(const QDateTime &modified);

private:
    // One warning to one address, as it goes out; wachtrijId is its queue entry, 0 for none.
    struct Waarschuwing {
        QString mailnaam;
        QString onderwerp;
        QString tekst;
        qint64 wachtrijId = 0;
    };

    // The warnings of a changed page, one per recipient row; nullopt when the rows cannot be read.
    std::optional<std::vector<Waarschuwing>>
    waarschuwingen(qint32 applicatie, const QString &httpAdres, const QStringList &wijziging);
    // The same, each stored in the queue first.
    std::optional<std::vector<Waarschuwing>>
    zetInWachtrij(qint32 applicatie, const QString &httpAdres, const QStringList &wijziging);
    // Tries the queue's entries up to the given id again, oldest first; gives up those older
    // than five days.
    void verstuurWachtrij(qint64 totEnMet);
    // One connection each, paced by fixed waits.
    void verstuurAlle(const std::vector<Waarschuwing> &lijst);
    // A mail's outcome: the failure line, the exit status and the queue entry.
    void verantwoord(const Waarschuwing &w, const mail::MailOutcome &outcome);

    db::Database &db_;
    ProgressList &list1_;
    mail::MailTransport &mail_;
    bool &autoControle_;
    Hooks hooks_;
    db::WarningQueue wachtrij_{db_};
};

} // namespace cu::check
