// 200 changed pages with the same 10 recipients each, warned through the real mail transport to
// a scripted SMTP peer on loopback, one mail per page and recipient against one per recipient.
// The waits run on the virtual clock, so the run's time is what the pacing would cost; the real
// time is what the program spends besides. Not a test: run it from a build with the tests on.

#include "check/changecheck.h"
#include "db/database.h"
#include "lang/teksten.h"
#include "mail/mailtransport.h"
#include "settings/instellingen.h"
#include "support/fixtures.h"
#include "support/smtppeer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <sqlite3.h>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace
{

constexpr int kPages = 200;
constexpr int kRecipients = 10;

class NoList final : public cu::ProgressList
{
public:
    void addLine(const QString &) override {}
    void setVisible(bool) override {}
};

bool exec(sqlite3 *db, const QByteArray &sql)
{
    char *error = nullptr;
    if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error) == SQLITE_OK)
        return true;
    std::fprintf(stderr, "%s\n", error);
    sqlite3_free(error);
    return false;
}

struct Figures {
    int mails = 0;
    double virtualSeconds = 0;
    double realSeconds = 0;
};

// One run with every page changed (its stored size is one byte off).
bool run(bool bundel, Figures &out)
{
    cu::test::Sandbox sb;
    sb.pump.setStep(250);
    cu::test::SmtpPeer peer;
    const QString path = sb.makeDatabase();
    auto db = cu::db::Database::open(path);
    if (!db)
        return false;
    auto &s = cu::settings::instellingen();
    s.mailserver = peer.address();
    s.domain = u"example.org"_s;
    s.afzender = u"webmaster@example.org"_s;
    s.controle = cu::settings::CheckMode::BySize;
    s.bundel = bundel;
    cu::lang::ZetTaal(u"EN"_s, nullptr);
    QDir(sb.dir()).mkpath(u"pages"_s);
    const QString dir = sb.path(u"pages"_s) + u'/';
    bool ok = exec((*db)->handle(), "BEGIN");
    for (int i = 1; i <= kPages && ok; ++i) {
        const QString naam = u"p%1.html"_s.arg(i);
        QFile f(dir + naam);
        ok = f.open(QIODevice::WriteOnly) && f.write("changed") == 7;
        ok =
            ok && exec((*db)->handle(),
                       u"INSERT INTO beschikbare_applicaties (naam, locatie, URL, grootte, taal)"
                       " VALUES ('%1', '%2', 'http://www.example.org/%1', 6, 'EN')"_s.arg(naam, dir)
                           .toUtf8());
        for (int r = 1; r <= kRecipients && ok; ++r)
            ok = exec((*db)->handle(),
                      u"INSERT INTO te_waarschuwen_gebruikers (applicatieID, mailnaam)"
                      " VALUES (%1, 'r%2@example.org')"_s.arg(i)
                          .arg(r)
                          .toUtf8());
    }
    if (!ok || !exec((*db)->handle(), "COMMIT"))
        return false;

    NoList list;
    cu::mail::MailTransport mail(list);
    cu::check::ChangeCheck check(**db, list, mail, {});
    const QDateTime start = sb.clock.exact();
    QElapsedTimer real;
    real.start();
    check.CheckFile();
    out.realSeconds = double(real.nsecsElapsed()) / 1e9;
    out.virtualSeconds = double(start.msecsTo(sb.clock.exact())) / 1000.0;
    for (int i = 0; i < peer.connections(); ++i)
        out.mails += int(peer.messages(i).size());
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    for (const bool bundel : {false, true}) {
        Figures f;
        if (!run(bundel, f)) {
            std::fprintf(stderr, "set-up failed\n");
            return 1;
        }
        std::printf("bundel=%d: %d mails, %.0f s of pacing (%.1f h), %.2f s real\n", int(bundel),
                    f.mails, f.virtualSeconds, f.virtualSeconds / 3600.0, f.realSeconds);
    }
    return 0;
}
