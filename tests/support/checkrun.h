#pragma once

// A check that mails, set up for a test over real files or a real web server.

#include "app/progress.h"
#include "db/database.h"
#include "mail/mailtransport.h"
#include "settings/instellingen.h"
#include "support/fixtures.h"
#include "support/smtppeer.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace cu::test
{

// Records the progress list's lines and its showing; the hooks see each as it comes.
class RecordingList final : public ProgressList
{
public:
    void addLine(const QString &line) override
    {
        lines << line;
        if (onLine)
            onLine(line);
    }
    void setVisible(bool visible) override
    {
        shown << visible;
        if (onVisible)
            onVisible(visible);
    }
    QStringList lines;
    QList<bool> shown;
    std::function<void(const QString &)> onLine;
    std::function<void(bool)> onVisible;
};

// A sandbox with a fresh database, the settings naming the SMTP peer (domain and sender of
// example.org, Dutch, logging on, the check mode given), the Dutch texts loaded, the messages
// "Gewijzigd." signed "Groet" in both languages, and a mail transport over a recording list. The
// pump takes coarse virtual steps: the fixed pacing of a dispatch costs a few hundred passes.
struct CheckRun {
    explicit CheckRun(settings::CheckMode controle);

    // A message text (NL1, NL2, EN1, EN2) of the database.
    void setText(const QString &sleutel, const QString &tekst) const;
    // One check, as one run of the program makes it.
    void run();
    // The body of every mail the peer took, in the order they came.
    QStringList mails() const;

    Sandbox sb;
    SmtpPeer peer;
    QString dbPath;
    std::unique_ptr<db::Database> db;
    RecordingList list;
    std::unique_ptr<mail::MailTransport> mail;
};

} // namespace cu::test
