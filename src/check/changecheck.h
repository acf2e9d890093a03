#pragma once

#include "app/progress.h"
#include "check/pagechange.h"
#include "db/stores.h"

#include <QDateTime>
#include <QString>

#include <functional>

namespace cu::mail
{
class MailTransport;
}

namespace cu::check
{

// One run over the watched pages: the page walk measures every page and stores its length and
// time, and the warning dispatch has every recipient of a changed page warned by mail.
class ChangeCheck
{
public:
    struct Hooks {
        std::function<void()> stoppen;       // Beheer Stoppen: closes the main window, ends the run
        std::function<void(bool)> hourglass; // wait cursor on (true) or off
        std::function<void()> begun;         // the check began: the automatic one is no longer due
        // Whether nobody asked for this check (the automatic one after the grace period); none:
        // nobody did.
        std::function<bool()> unattended;
    };

    ChangeCheck(db::Database &db, ProgressList &list1, mail::MailTransport &mail, Hooks hooks);

    // Walks the page table once, then calls stoppen. In production it never returns. While
    // another run checks the same database it checks nothing and says so; a window a person
    // asked for the check in then stays open.
    void CheckFile();

    // The time text of a modification time: "ddmmyyhhmmss" in local time.
    static QString tijdTekst(const QDateTime &modified);

private:
    // The walk over the pages with the dispatch of their warnings, then the queue pass.
    void walkAndWarn(bool unattended);
    // The lines that sum the run up: pages seen for the first time, and with samenvatting the
    // whole outcome; in the progress list too when a person started the check.
    void sayOutcome(const RunCounts &counts, bool unattended);

    db::Database &db_;
    ProgressList &list1_;
    mail::MailTransport &mail_;
    Hooks hooks_;
};

} // namespace cu::check
