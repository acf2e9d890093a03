#pragma once

#include "app/progress.h"
#include "db/queue.h"
#include "db/stores.h"
#include "mail/outcome.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace cu::mail
{
class MailTransport;
}

namespace cu::check
{

class ContentComparison;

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
    // Warns every recipient of a page, one connection each, paced by fixed waits. The lines of
    // wijziging, when there are any, follow the address and an empty line.
    void HaalGebruikers(const std::vector<db::Recipient> &ontvangers, const QString &httpAdres,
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

    class Batch;
    enum class NaWachten { Nee, Ja }; // whether the program waited (and menus could run)
    // Measures one page and stores its row, or warns its recipients first.
    NaWachten controleer(const db::Page &pagina, bool metOntvangers, ContentComparison *inhoud,
                         Batch &batch);

    // The stored texts of each language looked up since the last wait (menus can change them
    // only during a wait); none where a key has no row.
    struct Teksten {
        std::optional<QString> bericht;
        std::optional<QString> ondertekening;
    };
    std::map<QString, Teksten> teksten_;

    // The warnings of a changed page, one per recipient row.
    std::vector<Waarschuwing> waarschuwingen(const std::vector<db::Recipient> &ontvangers,
                                             const QString &httpAdres,
                                             const QStringList &wijziging);
    // The same, each stored in the queue first, in the batch's transaction.
    std::vector<Waarschuwing> zetInWachtrij(const std::vector<db::Recipient> &ontvangers,
                                            qint64 applicatie, const QString &httpAdres,
                                            const QStringList &wijziging, Batch &batch);
    // Tries the queue's entries up to the given id again, oldest first; gives up those older
    // than five days.
    void verstuurWachtrij(qint64 totEnMet);
    // One connection each, paced by fixed waits.
    void verstuurAlle(const std::vector<Waarschuwing> &lijst);
    // A mail's outcome: the failure line, the exit status and the queue entry.
    void verantwoord(const Waarschuwing &w, const mail::MailOutcome &outcome);

    db::Database &db_;
    db::PageStore pages_;
    db::RecipientStore recipients_;
    db::TextStore texts_;
    ProgressList &list1_;
    mail::MailTransport &mail_;
    bool &autoControle_;
    Hooks hooks_;
    db::WarningQueue wachtrij_{db_};
};

} // namespace cu::check
