// Pictures of the recipient screen, the message editor and the settings dialog in both
// languages, written only when CU_SCREENSHOT_DIR names a directory (run under a real X server).
#include "form1fixture.h"
#include "support/dbrows.h"

#include "ui/form2.h"

#include <QDir>
#include <QListWidget>
#include <QPixmap>

using namespace Qt::StringLiterals;
using cu::test::LoadedForm1;

class TestEditorShots : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void states_data()
    {
        QTest::addColumn<QString>("taal");
        QTest::newRow("nl") << u"NL"_s;
        QTest::newRow("en") << u"EN"_s;
    }
    void states()
    {
        const QString out = qEnvironmentVariable("CU_SCREENSHOT_DIR");
        if (out.isEmpty())
            QSKIP("CU_SCREENSHOT_DIR not set");
        QFETCH(QString, taal);
        QVERIFY(QDir().mkpath(out));
        LoadedForm1 f(taal);
        auto &w = *f.form;
        const qint64 a = cu::test::addPage(f.dbPath, u"index.html"_s, u"/srv/www/"_s,
                                           u"http://www.example.org/index.html"_s);
        cu::test::addPage(f.dbPath, u"contact.html"_s, u"/srv/www/"_s,
                          u"http://www.example.org/contact.html"_s);
        cu::test::addRecipient(f.dbPath, a, u"webmaster@example.org"_s);
        const QString suffix = u"_"_s + taal.toLower() + u".png"_s;
        auto shoot = [&](QWidget *widget, const QString &name) {
            QTest::qWait(200);
            QVERIFY(widget->grab().save(out + u"/"_s + name + suffix));
        };

        f.trigger(f.appl(7));
        // Chosen without a mouse click, so the list takes no focus frame in the picture.
        f.List1()->setCurrentRow(0);
        Q_EMIT f.List1()->itemClicked(f.List1()->item(0));
        shoot(&w, u"recipients"_s);

        f.trigger(f.bood(1));
        shoot(&w, u"messages"_s);
        f.trigger(f.appl(4));

        // Submission as most providers ask for it, with the password in a file.
        auto &s = cu::settings::instellingen();
        s.beveiliging = u"starttls"_s;
        s.aanmeldnaam = u"webmaster@example.org"_s;
        s.wachtwoordbestand = u"/home/webmaster/.config/controleerurl-wachtwoord"_s;
        s.cabestand = u"/etc/ssl/certs/relay-ca.pem"_s;
        f.trigger(f.instel(1));
        QVERIFY(f.form2());
        shoot(f.form2(), u"settings"_s);
    }
};

QTEST_MAIN(TestEditorShots)
#include "shots_editors.moc"
