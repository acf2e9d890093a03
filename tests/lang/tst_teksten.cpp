/*
 * Checks that ZetTaal first fills one shared table of texts and then hands the captions to a
 * target, and that it acts on the exact codes NL and EN while the other codes tried leave
 * everything as it was. The recording target notes the table's title along with each caption,
 * which lets a test prove that the texts came first. Since the table outlives a test, it is
 * emptied before each run of a test function.
 */
#include "lang/teksten.h"

#include <QList>
#include <QTest>

using namespace cu::lang;
using namespace Qt::StringLiterals;

namespace
{

struct Call {
    Caption id;
    QString text;
    QString titelAtCall; // what the text table held when the caption was set
};

class RecordingTarget final : public CaptionTarget
{
public:
    void setCaption(Caption id, const QString &text) override
    {
        // teksten() is read inside the callback, not after ZetTaal returns; only so does the
        // record show which title was in force at this caption.
        calls.append({id, text, teksten().titel});
    }
    QString last(Caption id) const
    {
        // Searching back from the newest call gives the current caption if an id was set twice; an
        // id never set gives a null string.
        for (auto it = calls.crbegin(); it != calls.crend(); ++it)
            if (it->id == id)
                return it->text;
        return {};
    }
    QList<Call> calls;
};

} // namespace

class TestTeksten : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init before each data row too, so the EN row does not start with Dutch texts
    // left by the NL row.
    void init() { teksten() = Teksten{}; }

    void setsTextsThenCaptionsInOrder_data()
    {
        QTest::addColumn<QString>("taal");
        QTest::addColumn<QStringList>("texts");    // titel, onderwerp, txtGeenMailnamen,
                                                   // txtVerzondenNaar, txtVerwijderd
        QTest::addColumn<QStringList>("captions"); // Dummy3, Label1_3, FrmSchijf, Option2

        QTest::newRow("NL") << u"NL"_s
                            << QStringList{u"Controleer URL"_s, u"wijziging inhoud HTML-pagina"_s,
                                           u"Nog geen mailnamen ingevoerd"_s, u"verzonden naar "_s,
                                           u" verwijderd"_s}
                            << QStringList{u"&Instelling"_s, u"grootte"_s, u"Harde Schijf"_s,
                                           u"&Engels"_s};
        QTest::newRow("EN") << u"EN"_s
                            << QStringList{u"Check URL"_s, u"change in content HTML-pagina"_s,
                                           u"No mailname's yet"_s, u"send to "_s, u" deleted"_s}
                            << QStringList{u"&Options"_s, u"size"_s, u"Hard Disk"_s, u"&English"_s};
    }
    void setsTextsThenCaptionsInOrder()
    {
        QFETCH(QString, taal);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, captions);

        RecordingTarget target;
        ZetTaal(taal, &target);

        const Teksten &t = teksten();
        QCOMPARE((QStringList{t.titel, t.onderwerp, t.txtGeenMailnamen, t.txtVerzondenNaar,
                              t.txtVerwijderd}),
                 texts);
        QCOMPARE((QStringList{target.last(Caption::Dummy3), target.last(Caption::Label1_3),
                              target.last(Caption::FrmSchijf), target.last(Caption::Option2)}),
                 captions);
        QCOMPARE(target.last(Caption::Label1_3), t.txtGrootte);

        // Every caption once, in table order, and only after the texts were set.
        QCOMPARE(target.calls.size(), kCaptionCount);
        for (int i = 0; i < kCaptionCount; ++i) {
            // The cast needs Caption to count up from 0 without gaps, with kCaptionCount one past
            // the last value.
            QCOMPARE(target.calls[i].id, static_cast<Caption>(i));
            // init left the title empty, so a caption set before the texts would have recorded an
            // empty string.
            QCOMPARE(target.calls[i].titelAtCall, t.titel);
            QVERIFY(!target.calls[i].text.isEmpty());
        }
    }

    void englishTextsExact()
    {
        // A null target is allowed: the texts are still loaded.
        ZetTaal(u"EN"_s, nullptr);
        const Teksten &t = teksten();
        QCOMPARE(t.txtLocatieFout, u"Location isn't correct; file not found!"_s);
        QCOMPARE(t.txtGestopt, u"application ended"_s);
        QCOMPARE(t.txtInstellingenGewijzigd, u"systemsetup changed"_s);
        QCOMPARE(t.txtToegevoegd, u" inserted"_s);
        QCOMPARE(t.txtGewijzigd, u" changed"_s);
        QCOMPARE(t.txtBerichtNaar, u"message to "_s);
        QCOMPARE(t.txtVerbindFout, u"error connecting to mailserver"_s);
        QCOMPARE(t.txtInstellingen, u"Options application"_s);
    }

    void otherCodesChangeNothing_data()
    {
        QTest::addColumn<QString>("taal");
        QTest::newRow("nl") << u"nl"_s;
        QTest::newRow("empty") << QString();
        QTest::newRow("DE") << u"DE"_s;
        QTest::newRow("NL with blank") << u"NL "_s;
    }
    void otherCodesChangeNothing()
    {
        QFETCH(QString, taal);
        RecordingTarget target;
        ZetTaal(taal, &target);
        QVERIFY(target.calls.isEmpty());
        QVERIFY(teksten().titel.isEmpty());

        // The second half starts from a loaded table: a code that fell back to Dutch or cleared
        // the texts would show up in titel or txtGrootte.
        ZetTaal(u"EN"_s, nullptr);
        ZetTaal(taal, &target);
        QVERIFY(target.calls.isEmpty());
        QCOMPARE(teksten().titel, u"Check URL"_s);
        QCOMPARE(teksten().txtGrootte, u"size"_s);
    }
};

QTEST_GUILESS_MAIN(TestTeksten)
#include "tst_teksten.moc"
