/*
 * Fills the shared settings and the message texts for a sandboxed check, then runs it so that its
 * mail lands in the SMTP peer held by the same object. One open database handle serves both the
 * text updates and the runs. mails() reads the peer once a run is over.
 */
#include "support/checkrun.h"

#include "app/runtime.h"
#include "check/changecheck.h"
#include "lang/teksten.h"
#include "settings/instellingen.h"
#include "support/dbrows.h"

using namespace Qt::StringLiterals;

namespace cu::test
{

CheckRun::CheckRun(settings::CheckMode controle)
{
    sb.pump.setStep(250);
    dbPath = sb.makeDatabase();
    db = detail::open(dbPath);
    auto &s = settings::instellingen();
    s.mailserver = peer.address();
    s.domain = u"example.org"_s;
    s.afzender = u"webmaster@example.org"_s;
    s.controle = controle;
    s.taal = u"NL"_s;
    s.loggen = true;
    lang::ZetTaal(u"NL"_s, nullptr);
    for (const QString &taal : {u"NL"_s, u"EN"_s}) {
        setText(taal + u'1', u"Gewijzigd."_s);
        setText(taal + u'2', u"Groet"_s);
    }
    mail = std::make_unique<mail::MailTransport>(list);
}

void CheckRun::setText(const QString &sleutel, const QString &tekst) const
{
    // The change count must be 1: an UPDATE for a key without a row also ends in SQLITE_DONE, and
    // the test would go on with the old text.
    const auto set =
        detail::prepare(*db, u"UPDATE boodschappen SET tekst = ?1 WHERE sleutel = ?2"_s);
    if (db::detail::bindValue(set.get(), 1, tekst) != SQLITE_OK ||
        db::detail::bindValue(set.get(), 2, sleutel) != SQLITE_OK ||
        sqlite3_step(set.get()) != SQLITE_DONE || sqlite3_changes(db->handle()) != 1)
        qFatal("cannot set the text %s: %s", qPrintable(sleutel), sqlite3_errmsg(db->handle()));
}

void CheckRun::run()
{
    resetProgramEnded();
    check::ChangeCheck(*db, list, *mail, {}).CheckFile();
}

QStringList CheckRun::mails() const
{
    QStringList out;
    // In "A: b\r\n\r\nHi" the blank line is found at 4, so the body starts at 8.
    for (int i = 0; i < peer.connections(); ++i)
        for (const QByteArray &m : peer.messages(i))
            out << QString::fromUtf8(m.mid(m.indexOf("\r\n\r\n") + 4));
    return out;
}

} // namespace cu::test
