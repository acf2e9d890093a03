// The change check over real page files and a real database, warning through the real mail
// transport to an SMTP peer on loopback; all waits run on the virtual clock.

#include "app/signals.h"
#include "check/changecheck.h"
#include "db/database.h"
#include "db/queue.h"
#include "db/stores.h"
#include "lang/teksten.h"
#include "mail/mailtransport.h"
#include "settings/instellingen.h"
#include "support/checkrun.h"
#include "support/closedport.h"
#include "support/comparedpages.h"
#include "support/dbrows.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/smtppeer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <sqlite3.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;
using cu::check::ChangeCheck;
using B = cu::test::SmtpPeer::Behaviour;

namespace
{

const QString kFooter = u"\r\n----->PLUVEK Voduruzavo\r\nhttps://www.pluvek.example/"_s;

// The body the dispatch must compose for a message, page address and signature.
QString body(const QString &bericht, const QString &url, const QString &ondertekening)
{
    return bericht + u"\r\n"_s + url + u"\r\n\r\n"_s + ondertekening + kFooter;
}

// A check mailing through the peer, in the mode given, with the texts of both languages.
struct Fixture : cu::test::CheckRun {
    explicit Fixture(qint16 mode) : CheckRun(cu::settings::CheckMode(mode))
    {
        QDir(sb.dir()).mkpath(u"pages"_s);
        cu::settings::instellingen().verschil = false;
        setText(u"NL1"_s, u"De pagina is gewijzigd."_s);
        setText(u"NL2"_s, u"Met vriendelijke groet"_s);
        setText(u"EN1"_s, u"The page has changed."_s);
        setText(u"EN2"_s, u"Kind regards"_s);
        check =
            std::make_unique<ChangeCheck>(*db, list, *mail,
                                          ChangeCheck::Hooks{[this] { ++stops; },
                                                             [this](bool on) { hourglass << on; },
                                                             [this] { autoControle = false; },
                                                             {}});
    }

    void sql(const QString &text, const QVariantList &args = {})
    {
        sqlite3_stmt *st = nullptr;
        QVERIFY(sqlite3_prepare_v2(db->handle(), text.toUtf8().constData(), -1, &st, nullptr) ==
                SQLITE_OK);
        QList<QByteArray> keep;
        for (int i = 0; i < args.size(); ++i) {
            const QVariant &a = args[i];
            if (a.isNull())
                sqlite3_bind_null(st, i + 1);
            else if (a.typeId() == QMetaType::QString) {
                keep << a.toString().toUtf8();
                sqlite3_bind_text(st, i + 1, keep.last().constData(), int(keep.last().size()),
                                  SQLITE_STATIC);
            } else if (a.typeId() == QMetaType::QByteArray) {
                keep << a.toByteArray();
                sqlite3_bind_blob(st, i + 1, keep.last().constData(), int(keep.last().size()),
                                  SQLITE_STATIC);
            } else
                sqlite3_bind_int64(st, i + 1, a.toLongLong());
        }
        QCOMPARE(sqlite3_step(st), SQLITE_DONE);
        sqlite3_finalize(st);
    }

    QString locatie() const { return QDir::toNativeSeparators(sb.path(u"pages"_s)) + u"/"_s; }
    QString pathOf(const QString &naam) const { return locatie() + naam; }

    // A page file with the given content and time, and its row holding the file's current length
    // and time (or the given stored values). Returns the page's id.
    qint64 addPage(const QString &naam, const QByteArray &content, const QString &taal = u"NL"_s,
                   std::optional<QVariant> grootte = {}, std::optional<QVariant> datum = {})
    {
        QFile f(pathOf(naam));
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(f.fileName()));
        f.close();
        if (!cu::test::setFileTime(f.fileName(), then))
            qFatal("cannot set the time of %s", qPrintable(f.fileName()));
        const QFileInfo info(f.fileName());
        sql(u"INSERT INTO beschikbare_applicaties (naam, locatie, URL, grootte, datum, taal) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6)"_s,
            {naam, locatie(), QString(u"http://www.example.org/"_s + naam),
             grootte.value_or(QVariant(info.size())),
             datum.value_or(QVariant(ChangeCheck::tijdTekst(info.lastModified()))), taal});
        return sqlite3_last_insert_rowid(db->handle());
    }
    // A page that grew since its row was stored, warning jan@example.org.
    qint64 addChangedPage(const QString &naam, const QByteArray &content,
                          const QString &taal = u"NL"_s);
    void addRecipient(qint64 page, const QString &address)
    {
        sql(u"INSERT INTO te_waarschuwen_gebruikers (applicatieID, mailnaam) VALUES (?1, ?2)"_s,
            {page, address});
    }
    // grootte and datum of a page, read through a connection of its own (what is committed).
    QVariantList row(qint64 page) const
    {
        sqlite3 *other = nullptr;
        sqlite3_open_v2(dbPath.toUtf8().constData(), &other, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(other,
                           "SELECT grootte, datum FROM beschikbare_applicaties WHERE "
                           "applicatieID = ?1",
                           -1, &st, nullptr);
        sqlite3_bind_int64(st, 1, page);
        QVariantList out;
        if (sqlite3_step(st) == SQLITE_ROW) {
            out << (sqlite3_column_type(st, 0) == SQLITE_NULL
                        ? QVariant()
                        : QVariant(qint64(sqlite3_column_int64(st, 0))));
            out << (sqlite3_column_type(st, 1) == SQLITE_NULL
                        ? QVariant()
                        : QVariant(QString::fromUtf8(
                              reinterpret_cast<const char *>(sqlite3_column_text(st, 1)))));
        }
        sqlite3_finalize(st);
        sqlite3_close(other);
        return out;
    }
    // The content row of a page: its digest and its kept content (uncompressed), or nothing.
    std::optional<std::pair<QByteArray, std::optional<QByteArray>>> contentRow(qint64 page) const
    {
        sqlite3 *other = nullptr;
        sqlite3_open_v2(dbPath.toUtf8().constData(), &other, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(other,
                           "SELECT sha256, vorige FROM applicatie_inhoud WHERE applicatieID = ?1",
                           -1, &st, nullptr);
        sqlite3_bind_int64(st, 1, page);
        std::optional<std::pair<QByteArray, std::optional<QByteArray>>> out;
        if (sqlite3_step(st) == SQLITE_ROW) {
            const auto blob = [st](int i) {
                return QByteArray(static_cast<const char *>(sqlite3_column_blob(st, i)),
                                  sqlite3_column_bytes(st, i));
            };
            out.emplace(blob(0), std::nullopt);
            if (sqlite3_column_type(st, 1) != SQLITE_NULL)
                out->second = qUncompress(blob(1));
        }
        sqlite3_finalize(st);
        sqlite3_close(other);
        return out;
    }
    QByteArray fileBytes(const QString &naam) const
    {
        QFile f(pathOf(naam));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    // The digest of the file as it is now, stored as the last check would have.
    void storeDigest(qint64 page, const QString &naam, std::optional<QByteArray> vorige = {})
    {
        sql(u"INSERT INTO applicatie_inhoud (applicatieID, sha256, vorige) VALUES (?1, ?2, ?3)"_s,
            {page, QCryptographicHash::hash(fileBytes(naam), QCryptographicHash::Sha256),
             vorige ? QVariant(qCompress(*vorige)) : QVariant()});
    }
    // What the row must hold after a run: the file's current length and time text.
    QVariantList current(const QString &naam) const
    {
        const QFileInfo info(pathOf(naam));
        return QVariantList{QVariant(qint64(info.size())),
                            QVariant(ChangeCheck::tijdTekst(info.lastModified()))};
    }
    // The bodies of the mails the peer took for an address, one per connection.
    QStringList bodiesTo(const QString &address) const
    {
        QStringList out;
        for (int i = 0; i < peer.connections(); ++i) {
            if (!peer.received(i).contains(QByteArray("RCPT TO: <" + address.toUtf8() + ">\r\n")))
                continue;
            for (QByteArray m : peer.messages(i)) {
                if (m.endsWith("\r\n"))
                    m.chop(2); // the line end in front of the end mark
                out << QString::fromUtf8(m.mid(m.indexOf("\r\n\r\n") + 4));
            }
        }
        return out;
    }
    int mailCount() const
    {
        int n = 0;
        for (int i = 0; i < peer.connections(); ++i)
            n += int(peer.messages(i).size());
        return n;
    }

    bool autoControle = true;
    int stops = 0;
    QList<bool> hourglass;
    std::unique_ptr<ChangeCheck> check;
    // Page files are made an hour in the past, so "touched" is a real change of time.
    QDateTime then = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 3600);
};

// A clock that moves on by a fixed step at every reading, as if every step of the check took
// that long.
class TickingClock final : public cu::Clock
{
public:
    TickingClock(cu::test::VirtualClock &clock, qint64 stepMs) : clock_(clock), step_(stepMs) {}
    double secondsSinceMidnight() const override
    {
        clock_.advance(step_);
        return clock_.secondsSinceMidnight();
    }
    QDateTime now() const override
    {
        clock_.advance(step_);
        return clock_.now();
    }

private:
    cu::test::VirtualClock &clock_;
    qint64 step_;
};

// What happens to a page file between the runs.
enum class Action { Grow, SameLength, Touch, Older, Both };

void act(const QString &path, Action action, const QDateTime &then)
{
    QFile f(path);
    switch (action) {
    case Action::Grow:
    case Action::Both:
        QVERIFY(f.open(QIODevice::Append));
        QCOMPARE(f.write("!"), 1);
        f.close();
        QVERIFY(cu::test::setFileTime(path, action == Action::Both ? then.addSecs(60) : then));
        break;
    case Action::SameLength:
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write("<html>ORIGINAL</html>"), 21);
        f.close();
        QVERIFY(cu::test::setFileTime(path, then.addSecs(120)));
        break;
    case Action::Touch:
        QVERIFY(cu::test::setFileTime(path, then.addSecs(60)));
        break;
    case Action::Older:
        QVERIFY(cu::test::setFileTime(path, then.addDays(-400)));
        break;
    }
}

qint64 Fixture::addChangedPage(const QString &naam, const QByteArray &content, const QString &taal)
{
    const qint64 id = addPage(naam, content, taal);
    addRecipient(id, u"jan@example.org"_s);
    act(pathOf(naam), Action::Grow, then);
    return id;
}

} // namespace

Q_DECLARE_METATYPE(Action)

namespace
{

using Behaviour = cu::test::SmtpPeer::Behaviour;

struct QueueEntry {
    QString mailnaam;
    QString onderwerp;
    QString tekst;
    qint64 eerstePoging;
    int pogingen;
    QString reden;
    bool operator==(const QueueEntry &) const = default;
};

// The queue as another connection reads it (what is committed), oldest first.
QList<QueueEntry> queueEntries(const QString &dbPath)
{
    sqlite3 *other = nullptr;
    sqlite3_open_v2(dbPath.toUtf8().constData(), &other, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(other,
                       "SELECT mailnaam, onderwerp, tekst, eerstePoging, pogingen, reden FROM "
                       "wachtrij ORDER BY id",
                       -1, &st, nullptr);
    const auto text = [&](int i) {
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, i)));
    };
    QList<QueueEntry> out;
    while (sqlite3_step(st) == SQLITE_ROW)
        out.append({text(0), text(1), text(2), sqlite3_column_int64(st, 3),
                    sqlite3_column_int(st, 4), text(5)});
    sqlite3_finalize(st);
    sqlite3_close(other);
    return out;
}

// The Message-ID connection i carried.
QString messageIdOf(const cu::test::SmtpPeer &peer, int i)
{
    static const QRegularExpression header(u"\r\nMessage-ID: <([^>\r\n]+)>\r\n"_s);
    return header.match(QString::fromUtf8(peer.received(i))).captured(1);
}

// Whatever the code under test writes to stderr meanwhile, read back once it is done.
class StderrCapture
{
public:
    StderrCapture()
    {
        std::fflush(stderr);
        saved_ = ::dup(2);
        file_ = std::tmpfile();
        ::dup2(::fileno(file_), 2);
    }
    ~StderrCapture()
    {
        restore();
        std::fclose(file_);
    }
    QByteArray text()
    {
        restore();
        std::rewind(file_);
        QByteArray out;
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, file_)) > 0;)
            out.append(buf, qsizetype(n));
        return out;
    }

private:
    void restore()
    {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }
    int saved_ = -1;
    std::FILE *file_ = nullptr;
};

// A later run over the same database: a new check, and the exit status starts afresh.
// The ways a warning goes out, as the columns bundel and wachtrij: a mail per page, with or without
// the queue, or one mail per recipient.
void dispatchRows()
{
    QTest::addColumn<bool>("bundel");
    QTest::addColumn<bool>("wachtrij");
    QTest::newRow("per page") << false << false;
    QTest::newRow("per page, queue") << false << true;
    QTest::newRow("bundle") << true << false;
}

// Runs the check in a child process after the child's set-up (which arranges its kill); whether
// the child ended by SIGKILL.
bool killedInAChild(Fixture &fx, const std::function<void()> &setUp)
{
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        setUp();
        fx.check->CheckFile();
        _exit(0); // not reached
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFSIGNALED(status) &&
           WTERMSIG(status) == SIGKILL;
}

// The check killed as soon as a warning is marked as sent: after its text, before the verdict.
bool killedOnceMarked(Fixture &fx)
{
    return killedInAChild(fx, [&fx] {
        fx.sb.pump.onPass = [&fx](int) {
            if (!cu::test::rows(fx.dbPath, u"verzonden"_s).isEmpty())
                raise(SIGKILL);
        };
    });
}

void rerun(Fixture &fx)
{
    cu::resetProgramEnded();
    fx.check = std::make_unique<ChangeCheck>(
        *fx.db, fx.list, *fx.mail, ChangeCheck::Hooks{[&fx] { ++fx.stops; }, [](bool) {}, {}, {}});
    fx.check->CheckFile();
}

} // namespace

class TestChangeCheck final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void detection_data();
    void detection();
    void contentDetection_data();
    void contentDetection();
    void changeShownInTheWarning();
    void changeShownInTimeMode();
    void changeNotShownThroughAForeignLink_data();
    void changeNotShownThroughAForeignLink();
    void contentOfAForeignLinkNotKept();
    void dispatchToThreeRecipients();
    void outcomeOfEveryMail();
    void bodyLines_data();
    void bodyLines();
    void languagesFollowThePage();
    void missingFileIsLoggedAndSkipped_data();
    void missingFileIsLoggedAndSkipped();
    void nameWithNulIsAnInvalidFileName();
    void rowWithoutAPathIsLoggedQuietly();
    void pageWithoutRecipients();
    void emptyTableEndsTheRun();
    void unchangedRowsAreCommittedBeforeTheMails();
    void unchangedRowsAreNotWrittenAgain_data();
    void unchangedRowsAreNotWrittenAgain();
    void endDuringTheWaitsLeavesThePageChanged();
    void undeliveredWarnings_data();
    void undeliveredWarnings();
    void queuedWarningIsDeliveredOnceTheServerIsBack_data();
    void queuedWarningIsDeliveredOnceTheServerIsBack();
    void queuedWarningKeepsItsMessageId();
    void messageIdsKeepTheDomainOfTheRun_data();
    void messageIdsKeepTheDomainOfTheRun();
    void oldEntryIsGivenUp_data();
    void oldEntryIsGivenUp();
    void endDuringARetryKeepsTheEntry();
    void lockHeldByAnotherProgram_data();
    void lockHeldByAnotherProgram();
    void queueWithoutItsTransaction();
    void warningThatCannotBeKept_data();
    void warningThatCannotBeKept();
    void anotherCheckIsRunning_data();
    void anotherCheckIsRunning();
    void stopSignalDuringTheCheck();
    void killLosesAtMostOneBatch_data();
    void killLosesAtMostOneBatch();
    void changedPageThatFillsTheBatch_data();
    void changedPageThatFillsTheBatch();
    void bundleOneMailPerRecipient();
    void bundleOneMailPerLanguage();
    void bundleShowsEachChange();
    void bundleQueuedWholeAndDeliveredOnce();
    void bundleEndedRunLeavesThePagesForTheNext();
    void bundleStoppedBeforeItsTextKeepsItsPieces();
    void bundleBoundSplits();
    void bundleTextBoundSplits();
    void bundleOneEntryPerPage();
    void bundleRefusedWithoutTheQueueIsGone_data();
    void bundleRefusedWithoutTheQueueIsGone();
    void waitingPartsGoOutWhateverTheSetting_data();
    void waitingPartsGoOutWhateverTheSetting();
    void endInThePauseAfterAnAcceptedMail_data();
    void endInThePauseAfterAnAcceptedMail();
    void killedWaitingForTheVerdict_data();
    void killedWaitingForTheVerdict();
    void changeAfterTheMarkWithTheSameLengthAndTime();
    void textChangeAfterTheMarkWithOtherNoise();
    void bundleMarkCoversOnlyItsPages();
    void bundlesWhoseMarksAreOld();
    void nothingSentAfterAFailedStore_data();
    void nothingSentAfterAFailedStore();
    void rowThatCannotBeStoredTakesItsWarningsBack_data();
    void rowThatCannotBeStoredTakesItsWarningsBack();
    void markThatCannotBeStoredKeepsTheEndBack_data();
    void markThatCannotBeStoredKeepsTheEndBack();
    void lockThatCannotBeTaken_data();
    void lockThatCannotBeTaken();
    void firstSightSaysSo_data();
    void firstSightSaysSo();
    void summaryOfTheRun_data();
    void summaryOfTheRun();
};

void TestChangeCheck::detection_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<Action>("action");
    QTest::addColumn<bool>("nullSize");
    QTest::addColumn<bool>("nullTime");
    QTest::addColumn<bool>("warned");

    QTest::newRow("size: grown by a byte") << 0 << Action::Grow << false << false << true;
    QTest::newRow("size: same length rewritten")
        << 0 << Action::SameLength << false << false << false;
    QTest::newRow("size: touched only") << 0 << Action::Touch << false << false << false;
    QTest::newRow("size: stored null") << 0 << Action::Both << true << false << false;
    QTest::newRow("time: touched") << -1 << Action::Touch << false << false << true;
    QTest::newRow("time: restored to an older time")
        << -1 << Action::Older << false << false << true;
    QTest::newRow("time: grown, same time") << -1 << Action::Grow << false << false << false;
    QTest::newRow("time: stored null") << -1 << Action::Both << false << true << false;
    QTest::newRow("other mode") << 2 << Action::Both << false << false << false;
}

void TestChangeCheck::detection()
{
    QFETCH(int, mode);
    QFETCH(Action, action);
    QFETCH(bool, nullSize);
    QFETCH(bool, nullTime);
    QFETCH(bool, warned);

    Fixture fx{qint16(mode)};
    const QString naam = u"index.html"_s;
    const qint64 id = fx.addPage(naam, "<html>original</html>", u"NL"_s,
                                 nullSize ? std::optional<QVariant>(QVariant()) : std::nullopt,
                                 nullTime ? std::optional<QVariant>(QVariant()) : std::nullopt);
    fx.addRecipient(id, u"jan@example.org"_s);
    act(fx.pathOf(naam), action, fx.then);

    fx.check->CheckFile();

    QCOMPARE(fx.stops, 1);
    QCOMPARE(fx.hourglass, (QList<bool>{true, false}));
    QVERIFY(!fx.autoControle);
    QCOMPARE(fx.row(id), fx.current(naam));
    if (warned) {
        QCOMPARE(cu::test::logTexts(), (QStringList{fx.pathOf(naam) + u" gewijzigd"_s,
                                                    u"bericht naar jan@example.org"_s}));
        QCOMPARE(
            fx.bodiesTo(u"jan@example.org"_s),
            QStringList{body(u"De pagina is gewijzigd."_s, u"http://www.example.org/index.html"_s,
                             u"Met vriendelijke groet"_s)});
    } else {
        QCOMPARE(cu::test::logTexts(), QStringList{});
        QCOMPARE(fx.peer.connections(), 0);
    }
}

void TestChangeCheck::contentDetection_data()
{
    QTest::addColumn<bool>("known"); // a digest is stored before the run
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("secondsLater"); // the file's new time
    QTest::addColumn<bool>("warned");

    const QByteArray same = "<html>original</html>";
    QTest::newRow("touched, content unchanged") << true << same << 60 << false;
    QTest::newRow("same length edited, old time restored")
        << true << QByteArray("<html>ORIGINAL</html>") << 0 << true;
    QTest::newRow("grown") << true << QByteArray("<html>original</html>!") << 60 << true;
    QTest::newRow("untouched") << true << same << 0 << false;
    QTest::newRow("first sight, edited")
        << false << QByteArray("<html>other</html>") << 60 << false;
}

void TestChangeCheck::contentDetection()
{
    QFETCH(bool, known);
    QFETCH(QByteArray, content);
    QFETCH(int, secondsLater);
    QFETCH(bool, warned);

    Fixture fx(1);
    const QString naam = u"index.html"_s;
    const qint64 id = fx.addPage(naam, "<html>original</html>");
    fx.addRecipient(id, u"jan@example.org"_s);
    if (known)
        fx.storeDigest(id, naam);
    QFile f(fx.pathOf(naam));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    QVERIFY(cu::test::setFileTime(f.fileName(), fx.then.addSecs(secondsLater)));

    fx.check->CheckFile();

    QCOMPARE(fx.mailCount(), warned ? 1 : 0);
    QCOMPARE(cu::test::logTexts().contains(fx.pathOf(naam) + u" gewijzigd"_s), warned);
    if (warned)
        QCOMPARE(
            fx.bodiesTo(u"jan@example.org"_s),
            QStringList{body(u"De pagina is gewijzigd."_s, u"http://www.example.org/index.html"_s,
                             u"Met vriendelijke groet"_s)});
    // Size and time are stored as in the other modes; the digest is the file's, nothing kept.
    QCOMPARE(fx.row(id), fx.current(naam));
    const auto stored = fx.contentRow(id);
    QVERIFY(stored);
    QCOMPARE(stored->first, QCryptographicHash::hash(content, QCryptographicHash::Sha256));
    QVERIFY(!stored->second);
}

void TestChangeCheck::changeShownInTheWarning()
{
    Fixture fx(1);
    cu::settings::instellingen().verschil = true;
    const QByteArray before = "<h1>Titel</h1>\n<p>oud</p>\n<p>vast</p>\n";
    const qint64 id = fx.addPage(u"p.html"_s, before, u"EN"_s);
    fx.addRecipient(id, u"jan@example.org"_s);
    fx.storeDigest(id, u"p.html"_s, before);
    const QByteArray after = "<h1>Titel</h1>\r\n<p>nieuw</p>\r\n<p>vast</p>\r\n";
    QFile f(fx.pathOf(u"p.html"_s));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(after);
    f.close();

    fx.check->CheckFile();

    const QString expected =
        u"The page has changed.\r\nhttp://www.example.org/p.html\r\n\r\n"
        "@@ -1,3 +1,3 @@\r\n <h1>Titel</h1>\r\n-<p>oud</p>\r\n+<p>nieuw</p>\r\n"
        " <p>vast</p>\r\n\r\nKind regards"_s +
        kFooter;
    QCOMPARE(fx.bodiesTo(u"jan@example.org"_s), QStringList{expected});
    // The new content is kept for the next change.
    const auto stored = fx.contentRow(id);
    QVERIFY(stored);
    QCOMPARE(stored->first, QCryptographicHash::hash(after, QCryptographicHash::Sha256));
    QCOMPARE(stored->second, std::optional<QByteArray>(after));
}

void TestChangeCheck::changeShownInTimeMode()
{
    // By modification time, with the change shown: the first warning has nothing to compare
    // with and says so; it keeps the content, so the next one shows the change.
    Fixture fx(-1);
    cu::settings::instellingen().verschil = true;
    const qint64 id = fx.addPage(u"p.html"_s, "een\ntwee\n");
    fx.addRecipient(id, u"jan@example.org"_s);
    act(fx.pathOf(u"p.html"_s), Action::Touch, fx.then);

    fx.check->CheckFile();
    QFile f(fx.pathOf(u"p.html"_s));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("een\ndrie\n");
    f.close();
    QVERIFY(cu::test::setFileTime(f.fileName(), fx.then.addSecs(600)));
    fx.check->CheckFile();

    const QString head = u"De pagina is gewijzigd.\r\nhttp://www.example.org/p.html\r\n\r\n"_s;
    const QString tail = u"\r\n\r\nMet vriendelijke groet"_s + kFooter;
    QCOMPARE(fx.bodiesTo(u"jan@example.org"_s),
             (QStringList{head +
                              u"De wijziging kan niet getoond worden: de vorige inhoud is niet "
                              "bewaard."_s +
                              tail,
                          head + u"@@ -1,2 +1,2 @@\r\n een\r\n-twee\r\n+drie"_s + tail}));
    QCOMPARE(fx.row(id), fx.current(u"p.html"_s));
}

void TestChangeCheck::changeNotShownThroughAForeignLink_data()
{
    QTest::addColumn<QString>("naam");   // under pages
    QTest::addColumn<QString>("link");   // under pages, to the folder private beside it
    QTest::addColumn<QString>("target"); // under private
    QTest::addColumn<bool>("foreign");   // the link is another user's
    QTest::newRow("a file link of another owner")
        << u"notes.html"_s << u"notes.html"_s << u"secret.conf"_s << true;
    QTest::newRow("a folder link of another owner")
        << u"map/p.html"_s << u"map"_s << QString() << true;
    QTest::newRow("a file link of the file's owner")
        << u"notes.html"_s << u"notes.html"_s << u"secret.conf"_s << false;
}

// A page reached through another user's link could be the user's private file: its warning goes
// out all the same, without the content, and the log says why once. A link of the file's own
// owner shows the change as any page does.
void TestChangeCheck::changeNotShownThroughAForeignLink()
{
    QFETCH(QString, naam);
    QFETCH(QString, link);
    QFETCH(QString, target);
    QFETCH(bool, foreign);
    if (foreign && ::geteuid() != 0)
        QSKIP("a link of another owner is made by root");
    Fixture fx(1);
    cu::settings::instellingen().verschil = true;
    const QString priv = fx.sb.path(u"private"_s);
    QVERIFY(QDir().mkpath(priv));
    const QString linkPath = fx.pathOf(link);
    QVERIFY(QFile::link(target.isEmpty() ? priv : priv + u'/' + target, linkPath));
    if (foreign)
        QVERIFY(::lchown(QFile::encodeName(linkPath).constData(), 65534, 65534) == 0);
    const QByteArray before = "wachtwoord=oud\n";
    const qint64 id = fx.addPage(naam, before);
    fx.addRecipient(id, u"jan@example.org"_s);
    fx.storeDigest(id, naam, before);
    QVERIFY(cu::test::writeFile(fx.pathOf(naam), "wachtwoord=geheim\n"));

    fx.check->CheckFile();

    const QStringList bodies = fx.bodiesTo(u"jan@example.org"_s);
    QCOMPARE(bodies.size(), 1);
    const QString head =
        u"De pagina is gewijzigd.\r\nhttp://www.example.org/%1\r\n\r\n"_s.arg(naam);
    const QString tail = u"\r\n\r\nMet vriendelijke groet"_s + kFooter;
    const QStringList notShown = cu::test::logTexts().filter(u"wijziging niet getoond"_s);
    if (foreign) {
        QCOMPARE(bodies[0], head +
                                u"De wijziging kan niet getoond worden: het bestand wordt bereikt "
                                u"via een symbolische koppeling van een andere eigenaar."_s +
                                tail);
        QCOMPARE(notShown,
                 QStringList{fx.pathOf(naam) + u": wijziging niet getoond: "_s + linkPath +
                             u" is een symbolische koppeling van een ander dan de eigenaar van "_s +
                             QFileInfo(linkPath).canonicalFilePath()});
    } else {
        QCOMPARE(bodies[0],
                 head + u"@@ -1 +1 @@\r\n-wachtwoord=oud\r\n+wachtwoord=geheim"_s + tail);
        QCOMPARE(notShown, QStringList());
    }
}

// What was read through another user's link is not kept either: once he puts a plain file back,
// the next change shows no previous text, rather than the user's private file.
void TestChangeCheck::contentOfAForeignLinkNotKept()
{
    if (::geteuid() != 0)
        QSKIP("a link of another owner is made by root");
    Fixture fx(1);
    cu::settings::instellingen().verschil = true;
    const QString priv = fx.sb.path(u"private"_s);
    QVERIFY(QDir().mkpath(priv));
    QVERIFY(cu::test::writeFile(priv + u"/secret.conf"_s, "wachtwoord=geheim\n"));
    const qint64 id = fx.addPage(u"notes.html"_s, "hallo\n");
    fx.addRecipient(id, u"jan@example.org"_s);
    fx.storeDigest(id, u"notes.html"_s, QByteArray("hallo\n"));
    const QString page = fx.pathOf(u"notes.html"_s);
    QVERIFY(QFile::remove(page));
    QVERIFY(QFile::link(priv + u"/secret.conf"_s, page));
    QVERIFY(::lchown(QFile::encodeName(page).constData(), 65534, 65534) == 0);
    fx.check->CheckFile();

    QVERIFY(QFile::remove(page));
    QVERIFY(cu::test::writeFile(page, "openbaar\n"));
    QVERIFY(::chown(QFile::encodeName(page).constData(), 65534, 65534) == 0);
    rerun(fx);

    const QStringList bodies = fx.bodiesTo(u"jan@example.org"_s);
    QCOMPARE(bodies.size(), 2);
    const QString head = u"De pagina is gewijzigd.\r\nhttp://www.example.org/notes.html\r\n\r\n"_s;
    const QString tail = u"\r\n\r\nMet vriendelijke groet"_s + kFooter;
    QCOMPARE(bodies[1], head +
                            u"De wijziging kan niet getoond worden: de vorige inhoud is niet "
                            "bewaard."_s +
                            tail);
    QCOMPARE(fx.row(id), fx.current(u"notes.html"_s));
}

void TestChangeCheck::dispatchToThreeRecipients()
{
    Fixture fx(0);
    const qint64 id = fx.addPage(u"a.html"_s, "aaaa");
    const QStringList to{u"een@example.org"_s, u"twee@example.org"_s, u"drie@example.org"_s};
    for (const QString &address : to)
        fx.addRecipient(id, address);
    act(fx.pathOf(u"a.html"_s), Action::Grow, fx.then);
    const QDateTime start = fx.sb.clock.exact();

    fx.check->CheckFile();

    // Three turns of 15 seconds and a closing 10, all on the virtual clock.
    QVERIFY(start.msecsTo(fx.sb.clock.exact()) >= 55000);
    QCOMPARE(fx.peer.connections(), 3);
    QCOMPARE(fx.mailCount(), 3);
    const QString expected = body(u"De pagina is gewijzigd."_s, u"http://www.example.org/a.html"_s,
                                  u"Met vriendelijke groet"_s);
    QStringList log{fx.pathOf(u"a.html"_s) + u" gewijzigd"_s};
    for (int i = 0; i < 3; ++i) {
        QVERIFY(fx.peer.received(i).contains(QByteArray("RCPT TO: <" + to[i].toUtf8() + ">")));
        QCOMPARE(fx.bodiesTo(to[i]), QStringList{expected});
        log << u"bericht naar "_s + to[i];
    }
    QCOMPARE(cu::test::logTexts(), log);
    QCOMPARE(fx.list.shown, (QList<bool>{true, false}));
    for (const QString &address : to)
        QVERIFY(fx.list.lines.contains(u"verzonden naar "_s + address));
    QCOMPARE(fx.row(id), fx.current(u"a.html"_s));
    QCOMPARE(int(cu::exitStatus()), 0); // every one accepted
}

// The last mail of a silent server is reported too, before the run's closing pause.
void TestChangeCheck::outcomeOfEveryMail()
{
    Fixture fx(0);
    fx.peer.setBehaviours({B::RefuseRcpt, B::SilentAfterGreeting});
    const qint64 id = fx.addPage(u"a.html"_s, "aaaa");
    fx.addRecipient(id, u"een@example.org"_s);
    fx.addRecipient(id, u"twee@example.org"_s);
    act(fx.pathOf(u"a.html"_s), Action::Grow, fx.then);

    fx.check->CheckFile();

    const QStringList log = cu::test::logTexts();
    QCOMPARE(log.size(), 5);
    QCOMPARE(log.mid(0, 4), (QStringList{fx.pathOf(u"a.html"_s) + u" gewijzigd"_s,
                                         u"bericht naar een@example.org"_s,
                                         u"niet afgeleverd aan een@example.org: 550 no such user"_s,
                                         u"bericht naar twee@example.org"_s}));
    QVERIFY2(log[4].startsWith(
                 u"niet afgeleverd aan twee@example.org: het antwoord op HELO kwam niet binnen "_s),
             qPrintable(log[4]));
    // The progress list names each failed address and why, as the log does.
    QCOMPARE(fx.list.lines.filter(u"niet afgeleverd aan "_s), (QStringList{log[2], log[4]}));
    QCOMPARE(int(cu::exitStatus()), 2);
}

void TestChangeCheck::bodyLines_data()
{
    QTest::addColumn<QString>("taal");
    QTest::addColumn<QString>("bericht");
    QTest::addColumn<QString>("expected");

    const QString url = u"http://www.example.org/p.html"_s;
    QTest::newRow("plain") << u"NL"_s << u"Gewijzigd."_s
                           << body(u"Gewijzigd."_s, url, u"Met vriendelijke groet"_s);
    QTest::newRow("message ending in a line break")
        << u"NL"_s << u"Regel een\r\nRegel twee\r\n"_s
        << u"Regel een\r\nRegel twee\r\n\r\n"_s + url + u"\r\n\r\nMet vriendelijke groet"_s +
               kFooter;
    QTest::newRow("language without texts, first page of the run")
        << u"DE"_s << u"unused"_s << u"\r\n"_s + url + u"\r\n\r\n"_s + kFooter;
}

void TestChangeCheck::bodyLines()
{
    QFETCH(QString, taal);
    QFETCH(QString, bericht);
    QFETCH(QString, expected);

    Fixture fx(-1);
    fx.setText(u"NL1"_s, bericht);
    const qint64 id = fx.addPage(u"p.html"_s, "p", taal);
    fx.addRecipient(id, u"jan@example.org"_s);
    act(fx.pathOf(u"p.html"_s), Action::Touch, fx.then);

    fx.check->CheckFile();

    QCOMPARE(fx.bodiesTo(u"jan@example.org"_s), QStringList{expected});
    QVERIFY(expected.endsWith(u"\r\n----->PLUVEK Voduruzavo\r\nhttps://www.pluvek.example/"_s));
}

void TestChangeCheck::languagesFollowThePage()
{
    Fixture fx(-1);
    // An NL page, then EN, then en in small letters, then a language without texts of its own.
    const QStringList talen{u"NL"_s, u"EN"_s, u"en"_s, u"DE"_s};
    for (int i = 0; i < talen.size(); ++i) {
        const QString naam = u"p%1.html"_s.arg(i);
        fx.addRecipient(fx.addPage(naam, "x", talen[i]), u"r%1@example.org"_s.arg(i));
        act(fx.pathOf(naam), Action::Touch, fx.then);
    }

    fx.check->CheckFile();

    const auto expected = [&](int i, const QString &bericht, const QString &ondertekening) {
        return QStringList{
            body(bericht, u"http://www.example.org/p%1.html"_s.arg(i), ondertekening)};
    };
    QCOMPARE(fx.bodiesTo(u"r0@example.org"_s),
             expected(0, u"De pagina is gewijzigd."_s, u"Met vriendelijke groet"_s));
    QCOMPARE(fx.bodiesTo(u"r1@example.org"_s),
             expected(1, u"The page has changed."_s, u"Kind regards"_s));
    QCOMPARE(fx.bodiesTo(u"r2@example.org"_s),
             expected(2, u"The page has changed."_s, u"Kind regards"_s));
    QCOMPARE(fx.bodiesTo(u"r3@example.org"_s),
             expected(3, u"The page has changed."_s, u"Kind regards"_s));
}

// What keeps a page from being read: the way it is made unreadable, from a good page file.
enum class Unreadable { Missing, FolderGone, NoPermission, Fifo, Directory };

void TestChangeCheck::missingFileIsLoggedAndSkipped_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("how");
    for (const int mode : {0, 1}) {
        const char *name = mode == 1 ? "content" : "size";
        QTest::addRow("%s: missing", name) << mode << int(Unreadable::Missing);
        QTest::addRow("%s: its folder gone (a share not mounted)", name)
            << mode << int(Unreadable::FolderGone);
        QTest::addRow("%s: mode 000", name) << mode << int(Unreadable::NoPermission);
        QTest::addRow("%s: a FIFO", name) << mode << int(Unreadable::Fifo);
        QTest::addRow("%s: a directory", name) << mode << int(Unreadable::Directory);
    }
}

// A page that cannot be read is logged with the reason, keeps its row, and the run goes on with
// the next page; it ends with status 2, so that a scheduler sees the failure.
void TestChangeCheck::missingFileIsLoggedAndSkipped()
{
    QFETCH(int, mode);
    QFETCH(int, how);
    if (Unreadable(how) == Unreadable::NoPermission && ::geteuid() == 0)
        QSKIP("root reads a file of mode 000");
    Fixture fx{qint16(mode)};
    QVERIFY(QDir(fx.sb.dir()).mkpath(u"pages/share"_s));
    const QString naam = u"share/gone.html"_s;
    const qint64 gone = fx.addPage(naam, "gone");
    const QVariantList before = fx.row(gone);
    const QString path = fx.pathOf(naam);
    const QByteArray local = QFile::encodeName(path);
    switch (Unreadable(how)) {
    case Unreadable::Missing:
        QVERIFY(QFile::remove(path));
        break;
    case Unreadable::FolderGone:
        QVERIFY(QDir(fx.pathOf(u"share"_s)).removeRecursively());
        break;
    case Unreadable::NoPermission:
        QCOMPARE(::chmod(local.constData(), 0), 0);
        break;
    case Unreadable::Fifo:
        QVERIFY(QFile::remove(path));
        QCOMPARE(::mkfifo(local.constData(), 0600), 0);
        break;
    case Unreadable::Directory:
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkdir(path));
        break;
    }
    const qint64 next = fx.addPage(u"next.html"_s, "next");
    fx.addRecipient(next, u"jan@example.org"_s);
    if (mode == 1)
        fx.storeDigest(next, u"next.html"_s);
    act(fx.pathOf(u"next.html"_s), Action::Grow, fx.then);

    fx.check->CheckFile();

    const QStringList log = cu::test::logTexts();
    QCOMPARE(log.size(), 3);
    QVERIFY2(log[0].startsWith(path + u": "_s) && log[0].size() > path.size() + 2,
             qPrintable(log[0]));
    QCOMPARE(log.mid(1), (QStringList{fx.pathOf(u"next.html"_s) + u" gewijzigd"_s,
                                      u"bericht naar jan@example.org"_s}));
    QCOMPARE(fx.row(gone), before);
    QCOMPARE(fx.row(next), fx.current(u"next.html"_s));
    QCOMPARE(fx.mailCount(), 1);
    QCOMPARE(fx.stops, 1);
    QCOMPARE(int(cu::exitStatus()), 2);
}

// A row with neither name nor location is logged, and nothing reaches stderr (cron would mail it).
void TestChangeCheck::rowWithoutAPathIsLoggedQuietly()
{
    Fixture fx(0);
    fx.sql(u"INSERT INTO beschikbare_applicaties (naam, locatie, grootte) VALUES ('', '', 1)"_s);
    QTest::failOnWarning(QRegularExpression(u".*"_s));

    fx.check->CheckFile();

    QCOMPARE(cu::test::logTexts(), QStringList{u": geen bestandsnaam opgegeven"_s});
}

// A NUL would cut the path short and another file would be measured: the name is refused as it
// stands, logged escaped, and the row keeps its values.
void TestChangeCheck::nameWithNulIsAnInvalidFileName()
{
    Fixture fx(0);
    QVERIFY(cu::test::writeFile(fx.pathOf(u"evil"_s), "what the cut name would find"));
    const QString naam = u"evil"_s + QChar(u'\0') + u".html"_s;
    fx.sql(u"INSERT INTO beschikbare_applicaties (naam, locatie, URL, grootte, datum, taal) "
           "VALUES (?1, ?2, 'http://www.example.org/evil', 1, '010100000000', 'NL')"_s,
           {naam, fx.locatie()});
    const qint64 id = sqlite3_last_insert_rowid(fx.db->handle());
    fx.addRecipient(id, u"jan@example.org"_s);

    fx.check->CheckFile();

    QCOMPARE(cu::test::logTexts(),
             QStringList{fx.locatie() + u"evil\\x00.html: ongeldige bestandsnaam"_s});
    QCOMPARE(fx.row(id), (QVariantList{qint64(1), u"010100000000"_s}));
    QCOMPARE(fx.peer.connections(), 0);
    QCOMPARE(fx.stops, 1);
}

void TestChangeCheck::pageWithoutRecipients()
{
    Fixture fx(0);
    const qint64 id = fx.addPage(u"alone.html"_s, "alone");
    act(fx.pathOf(u"alone.html"_s), Action::Grow, fx.then);
    const QDateTime start = fx.sb.clock.exact();

    fx.check->CheckFile();

    QCOMPARE(cu::test::logTexts(), QStringList{fx.pathOf(u"alone.html"_s) + u" gewijzigd"_s});
    QCOMPARE(fx.list.shown, QList<bool>{true});         // shown, and left up
    QVERIFY(start.msecsTo(fx.sb.clock.exact()) < 1000); // no waits
    QCOMPARE(fx.peer.connections(), 0);
    QCOMPARE(fx.row(id), fx.current(u"alone.html"_s));
    QCOMPARE(fx.stops, 1);
}

void TestChangeCheck::emptyTableEndsTheRun()
{
    Fixture fx(0);
    fx.check->CheckFile();
    QCOMPARE(fx.stops, 1);
    QCOMPARE(fx.hourglass, (QList<bool>{true, false}));
    QCOMPARE(cu::test::logTexts(), QStringList{});
}

void TestChangeCheck::unchangedRowsAreCommittedBeforeTheMails()
{
    Fixture fx(-1);
    const qint64 quiet = fx.addPage(u"quiet.html"_s, "quiet", u"NL"_s, QVariant(1), QVariant());
    const qint64 loud = fx.addPage(u"loud.html"_s, "loud");
    fx.addRecipient(loud, u"jan@example.org"_s);
    act(fx.pathOf(u"loud.html"_s), Action::Touch, fx.then);
    // While the mail goes out (menus could run here), the earlier row is already stored.
    QVariantList seen;
    fx.list.onLine = [&](const QString &) {
        if (seen.isEmpty())
            seen = fx.row(quiet);
    };

    fx.check->CheckFile();

    QCOMPARE(seen, fx.current(u"quiet.html"_s));
    QCOMPARE(fx.row(loud), fx.current(u"loud.html"_s));
}

void TestChangeCheck::unchangedRowsAreNotWrittenAgain_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("size") << 0;
    QTest::newRow("time") << -1;
    QTest::newRow("content") << 1;
}

// A row that holds what the check measured is left alone: a run over unchanged pages writes
// nothing (detection() shows that a row whose values differ is written).
void TestChangeCheck::unchangedRowsAreNotWrittenAgain()
{
    QFETCH(int, mode);
    Fixture fx{qint16(mode)};
    const qint64 id = fx.addPage(u"same.html"_s, "same");
    fx.check->CheckFile(); // in content mode the first sight, which stores the digest
    const qint64 before = fx.db->changeCount();
    const QStringList logged = cu::test::logTexts();

    fx.check->CheckFile();

    QCOMPARE(fx.db->changeCount(), before);
    QCOMPARE(fx.row(id), fx.current(u"same.html"_s));
    QCOMPARE(cu::test::logTexts(), logged);
    QCOMPARE(fx.stops, 2);
}

void TestChangeCheck::endDuringTheWaitsLeavesThePageChanged()
{
    Fixture fx(0);
    const qint64 first = fx.addChangedPage(u"first.html"_s, "first");
    const qint64 second = fx.addPage(u"second.html"_s, "second", u"NL"_s, QVariant(1));
    const QVariantList firstBefore = fx.row(first), secondBefore = fx.row(second);
    fx.list.onLine = [](const QString &) { cu::endProgram(0); };

    fx.check->CheckFile();

    QCOMPARE(fx.row(first), firstBefore);
    QCOMPARE(fx.row(second), secondBefore);
    QCOMPARE(fx.stops, 0); // the program already ended
    QCOMPARE(fx.hourglass, (QList<bool>{true, false}));
}

// A warning the server did not take: one failure line in the run's language, exit status 2, and
// with the queue on an entry for what may pass. A delivered one adds no line.
void TestChangeCheck::undeliveredWarnings_data()
{
    QTest::addColumn<QString>("taal");
    QTest::addColumn<int>("behaviour"); // -1: no server
    QTest::addColumn<bool>("wachtrij");
    QTest::addColumn<QString>("line"); // how the failure line starts; empty: none
    QTest::addColumn<bool>("queued");

    const int down = -1;
    QTest::newRow("delivered") << u"NL"_s << int(Behaviour::Normal) << true << QString() << false;
    QTest::newRow("550, queue off")
        << u"NL"_s << int(Behaviour::RefuseRcpt) << false
        << u"niet afgeleverd aan jan@example.org: 550 no such user"_s << false;
    QTest::newRow("550 is not queued")
        << u"EN"_s << int(Behaviour::RefuseRcpt) << true
        << u"not delivered to jan@example.org: 550 no such user"_s << false;
    QTest::newRow("451 is queued")
        << u"EN"_s << int(Behaviour::DeferRcpt) << true
        << u"not delivered to jan@example.org: 451 try again later"_s << true;
    QTest::newRow("server down, queue off")
        << u"EN"_s << down << false << u"not delivered to jan@example.org: no connection: "_s
        << false;
    QTest::newRow("server down is queued")
        << u"NL"_s << down << true << u"niet afgeleverd aan jan@example.org: geen verbinding: "_s
        << true;
    // A cause the administrator can mend: the settings allow no mail (AUTH without TLS).
    const int setup = -2;
    QTest::newRow("settings problem is queued")
        << u"EN"_s << setup << true << u"not delivered to jan@example.org: "_s << true;
    // The whole text went out without a verdict: maybe delivered, never sent again.
    QTest::newRow("closed after the text, queue on")
        << u"EN"_s << int(Behaviour::CloseAfterDot) << true
        << u"maybe delivered to jan@example.org: "_s << false;
    QTest::newRow("no verdict, queue off")
        << u"NL"_s << int(Behaviour::NoVerdict) << false
        << u"mogelijk afgeleverd aan jan@example.org: "_s << false;
}

void TestChangeCheck::undeliveredWarnings()
{
    QFETCH(QString, taal);
    QFETCH(int, behaviour);
    QFETCH(bool, wachtrij);
    QFETCH(QString, line);
    QFETCH(bool, queued);
    Fixture fx(0);
    cu::lang::ZetTaal(taal, nullptr);
    auto &s = cu::settings::instellingen();
    s.wachtrij = wachtrij;
    const cu::test::ClosedPort closed;
    QVERIFY(closed.port() != 0);
    if (behaviour == -1)
        s.mailserver = u"127.0.0.1:%1"_s.arg(closed.port());
    else if (behaviour == -2)
        s.aanmeldnaam = u"webmaster"_s;
    else
        fx.peer.setBehaviours({Behaviour(behaviour)});
    const qint64 id = fx.addChangedPage(u"a.html"_s, "aaaa");
    const qint64 start = fx.sb.clock.now().toSecsSinceEpoch();

    fx.check->CheckFile();

    const QStringList log = cu::test::logTexts();
    QCOMPARE(log.size(), line.isEmpty() ? 2 : 3);
    QCOMPARE(log[1], cu::lang::teksten().txtBerichtNaar + u"jan@example.org"_s);
    // A warning that will be tried again says so; one that is lost does not.
    const QString again = taal == u"NL" ? u"; volgende keer opnieuw"_s : u"; will be tried again"_s;
    if (!line.isEmpty()) {
        QVERIFY2(log[2].startsWith(line) && !log[2].endsWith(u": "_s), qPrintable(log[2]));
        QCOMPARE(log[2].endsWith(again), queued);
        QCOMPARE(fx.list.lines.filter(log[2]).size(), 1);
    }
    QCOMPARE(int(cu::exitStatus()), line.isEmpty() ? 0 : 2);
    // The row is stored either way: the warning is queued or lost, not sent again with the page.
    QCOMPARE(fx.row(id), fx.current(u"a.html"_s));
    // An entry of this run waits for the next one.
    QCOMPARE(fx.peer.connections(), behaviour < 0 ? 0 : 1);
    const QList<QueueEntry> entries = queueEntries(fx.dbPath);
    QCOMPARE(entries.size(), queued ? 1 : 0);
    if (queued) {
        QCOMPARE(entries[0].mailnaam, u"jan@example.org"_s);
        QCOMPARE(entries[0].onderwerp, cu::lang::teksten().onderwerp);
        QCOMPARE(entries[0].tekst,
                 body(u"De pagina is gewijzigd."_s, u"http://www.example.org/a.html"_s,
                      u"Met vriendelijke groet"_s));
        QCOMPARE(entries[0].pogingen, 1);
        QCOMPARE(entries[0].reden, log[2].mid(log[2].indexOf(u": "_s) + 2).chopped(again.size()));
        QVERIFY(entries[0].eerstePoging >= start &&
                entries[0].eerstePoging <= fx.sb.clock.now().toSecsSinceEpoch());
    }
}

// Turning the queue off queues no new failures, but what it holds is still tried.
void TestChangeCheck::queuedWarningIsDeliveredOnceTheServerIsBack_data()
{
    QTest::addColumn<bool>("wachtrijAfter");
    QTest::newRow("queue kept on") << true;
    QTest::newRow("queue turned off") << false;
}

void TestChangeCheck::queuedWarningIsDeliveredOnceTheServerIsBack()
{
    QFETCH(bool, wachtrijAfter);
    Fixture fx(0);
    auto &s = cu::settings::instellingen();
    s.wachtrij = true;
    const QString up = s.mailserver;
    const cu::test::ClosedPort closed;
    QVERIFY(closed.port() != 0);
    s.mailserver = u"127.0.0.1:%1"_s.arg(closed.port());
    fx.addChangedPage(u"a.html"_s, "aaaa", u"EN"_s);

    fx.check->CheckFile();
    QCOMPARE(int(cu::exitStatus()), 2);
    QCOMPARE(queueEntries(fx.dbPath).size(), 1);

    // The next run: the page did not change again, the server is back.
    s.mailserver = up;
    s.wachtrij = wachtrijAfter;
    const qsizetype before = cu::test::logTexts().size();
    rerun(fx);
    QCOMPARE(int(cu::exitStatus()), 0);
    QCOMPARE(fx.mailCount(), 1);
    QCOMPARE(fx.bodiesTo(u"jan@example.org"_s),
             QStringList{body(u"The page has changed."_s, u"http://www.example.org/a.html"_s,
                              u"Kind regards"_s)});
    QVERIFY(fx.peer.received(0).contains("SUBJECT: wijziging inhoud HTML-pagina\r\n"));
    QCOMPARE(cu::test::logTexts().mid(before), QStringList{u"bericht naar jan@example.org"_s});
    QCOMPARE(queueEntries(fx.dbPath), QList<QueueEntry>{});

    // And once only.
    rerun(fx);
    QCOMPARE(fx.peer.connections(), 1);
}

// Every attempt of a queued warning carries the same Message-ID, so a receiver that got the text
// of an attempt without a verdict can recognise the copy; another entry has another one.
void TestChangeCheck::queuedWarningKeepsItsMessageId()
{
    Fixture fx(0);
    cu::settings::instellingen().wachtrij = true;
    fx.peer.setBehaviours({Behaviour::DeferData, Behaviour::DeferData, Behaviour::Normal});
    const qint64 id = fx.addPage(u"a.html"_s, "aaaa");
    fx.addRecipient(id, u"jan@example.org"_s);
    fx.addRecipient(id, u"piet@example.org"_s);
    act(fx.pathOf(u"a.html"_s), Action::Grow, fx.then);

    fx.check->CheckFile();
    QCOMPARE(queueEntries(fx.dbPath).size(), 2);
    rerun(fx);

    QCOMPARE(fx.peer.connections(), 4);
    QCOMPARE(fx.mailCount(), 2);
    QCOMPARE(queueEntries(fx.dbPath), QList<QueueEntry>{});
    const auto messageId = [&](int connection) { return messageIdOf(fx.peer, connection); };
    QVERIFY2(messageId(0).endsWith(u"@example.org"_s), qPrintable(messageId(0)));
    QVERIFY(messageId(0) != messageId(1));
    for (int i = 0; i < 2; ++i) {
        const QByteArray to = fx.peer.received(i).contains("jan@") ? "jan@" : "piet@";
        const int retry = fx.peer.received(2).contains(to) ? 2 : 3;
        QVERIFY(fx.peer.received(retry).contains(to));
        QCOMPARE(messageId(retry), messageId(i));
    }
}

// The domain set while a run waits is not in its Message-IDs: a page warned after the wait, and a
// queued warning tried again, carry the domain the run began with (a retry the same Message-ID as
// its first attempt).
void TestChangeCheck::messageIdsKeepTheDomainOfTheRun_data()
{
    QTest::addColumn<bool>("wachtrij");
    QTest::newRow("the next page") << false;
    QTest::newRow("a queued warning") << true;
}

void TestChangeCheck::messageIdsKeepTheDomainOfTheRun()
{
    QFETCH(bool, wachtrij);
    Fixture fx(0);
    auto &s = cu::settings::instellingen();
    s.wachtrij = wachtrij;
    if (wachtrij) {
        fx.peer.setBehaviours({Behaviour::DeferData});
        fx.addChangedPage(u"queued.html"_s, "aaaa");
        fx.check->CheckFile();
        QCOMPARE(queueEntries(fx.dbPath).size(), 1);
        fx.peer.setBehaviours({});
    }
    fx.addChangedPage(u"a.html"_s, "aaaa");
    fx.addChangedPage(u"b.html"_s, "bbbb");
    const int before = fx.peer.connections();
    fx.sb.pump.onPass = [&](int) {
        if (fx.peer.connections() > before)
            s.domain = u"elders.example"_s;
    };
    rerun(fx);
    fx.sb.pump.onPass = nullptr;

    QCOMPARE(fx.peer.connections(), before + (wachtrij ? 3 : 2));
    for (int i = 0; i < fx.peer.connections(); ++i)
        QVERIFY2(messageIdOf(fx.peer, i).endsWith(u"@example.org"_s),
                 qPrintable(messageIdOf(fx.peer, i)));
    if (wachtrij)
        QCOMPARE(messageIdOf(fx.peer, before + 2), messageIdOf(fx.peer, 0));
}

// An entry first tried more than five days ago is given up; a younger one is tried. So it is
// also with the queue turned off since.
void TestChangeCheck::oldEntryIsGivenUp_data()
{
    QTest::addColumn<bool>("wachtrij");
    QTest::newRow("queue on") << true;
    QTest::newRow("queue turned off") << false;
}

void TestChangeCheck::oldEntryIsGivenUp()
{
    QFETCH(bool, wachtrij);
    Fixture fx(0);
    cu::settings::instellingen().wachtrij = wachtrij;
    const qint64 now = fx.sb.clock.now().toSecsSinceEpoch();
    const auto queue = [&](const QString &to, qint64 eerstePoging) {
        fx.sql(u"INSERT INTO wachtrij (mailnaam, onderwerp, tekst, applicatieID, eerstePoging, "
               "pogingen, reden) VALUES (?1, 'onderwerp', 'tekst', 1, ?2, 3, "
               "'no connection: Connection refused')"_s,
               {to, eerstePoging});
    };
    queue(u"oud@example.org"_s, now - 5 * 86400 - 1);
    queue(u"jong@example.org"_s, now - 4 * 86400);

    fx.check->CheckFile();

    QCOMPARE(cu::test::logTexts(),
             (QStringList{u"na vijf dagen opgegeven, niet afgeleverd aan oud@example.org: no "
                          "connection: Connection refused"_s,
                          u"bericht naar jong@example.org"_s}));
    QCOMPARE(fx.peer.connections(), 1);
    QCOMPARE(fx.bodiesTo(u"jong@example.org"_s), QStringList{u"tekst"_s});
    QVERIFY(fx.peer.received(0).contains("SUBJECT: onderwerp\r\n"));
    QCOMPARE(queueEntries(fx.dbPath), QList<QueueEntry>{});
    QCOMPARE(int(cu::exitStatus()), 2);
}

// The run ends while a retried mail waits for the server: its entry stays, one attempt more.
void TestChangeCheck::endDuringARetryKeepsTheEntry()
{
    Fixture fx(0);
    cu::settings::instellingen().wachtrij = true;
    fx.peer.setBehaviours({Behaviour::SilentAfterGreeting});
    fx.sql(u"INSERT INTO wachtrij (mailnaam, onderwerp, tekst, applicatieID, eerstePoging) "
           "VALUES ('jan@example.org', 'onderwerp', 'tekst', 1, ?1)"_s,
           {fx.sb.clock.now().toSecsSinceEpoch()});
    fx.list.onLine = [](const QString &) { cu::endProgram(0); };

    fx.check->CheckFile();

    const QList<QueueEntry> entries = queueEntries(fx.dbPath);
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries[0].pogingen, 1);
    QCOMPARE(fx.mailCount(), 0);
}

// Another program holds the write lock (or, exclusive, every lock) from the start of the check
// for `held` seconds (or until the program ends after `endAfter` seconds of waiting). Reads and
// rows wait up to 60 s of the virtual clock for it, the events are handled meanwhile, no work on
// the database starts inside the wait, and a wait given up fails the run.
void TestChangeCheck::lockHeldByAnotherProgram_data()
{
    QTest::addColumn<bool>("exclusive");
    QTest::addColumn<int>("held");
    QTest::addColumn<int>("endAfter");
    QTest::addColumn<bool>("stored");
    QTest::newRow("released after 30 s") << false << 30 << 0 << true;
    QTest::newRow("held for 300 s") << false << 300 << 0 << false;
    QTest::newRow("window closed while waiting") << false << 300 << 5 << false;
    QTest::newRow("exclusive, released after 30 s") << true << 30 << 0 << true;
    QTest::newRow("exclusive, held for 300 s") << true << 300 << 0 << false;
}

void TestChangeCheck::lockHeldByAnotherProgram()
{
    QFETCH(bool, exclusive);
    QFETCH(int, held);
    QFETCH(int, endAfter);
    QFETCH(bool, stored);

    Fixture fx(0);
    const qint64 quiet = fx.addPage(u"quiet.html"_s, "quiet", u"NL"_s, {}, QVariant(u"x"_s));
    const qint64 alone = fx.addPage(u"alone.html"_s, "alone");
    act(fx.pathOf(u"alone.html"_s), Action::Grow, fx.then);
    const qint64 loud = fx.addChangedPage(u"loud.html"_s, "loud");
    const QList<QVariantList> before{fx.row(quiet), fx.row(alone), fx.row(loud)};

    sqlite3 *holder = nullptr;
    QCOMPARE(
        sqlite3_open_v2(fx.dbPath.toUtf8().constData(), &holder, SQLITE_OPEN_READWRITE, nullptr),
        SQLITE_OK);
    QCOMPARE(sqlite3_exec(holder, exclusive ? "BEGIN EXCLUSIVE" : "BEGIN IMMEDIATE", nullptr,
                          nullptr, nullptr),
             SQLITE_OK);
    const QDateTime start = fx.sb.clock.exact();
    std::optional<int> openedInside, storedInside, queuedInside;
    fx.sb.pump.onPass = [&](int pass) {
        const qint64 waited = start.msecsTo(fx.sb.clock.exact());
        if (pass == 1) { // inside the first wait for the lock
            const auto opened = cu::db::TextStore(*fx.db).text(u"NL1"_s);
            openedInside = opened ? 0 : opened.error().number;
            const auto last = cu::db::PageStore(*fx.db).lastId();
            storedInside = last ? 0 : last.error().number;
            const auto queued = cu::db::WarningQueue(*fx.db).lastId();
            queuedInside = queued ? 0 : queued.error().number;
        }
        if (holder && waited >= held * 1000) {
            sqlite3_close(holder); // rolls the holder's transaction back
            holder = nullptr;
        }
        if (endAfter && waited >= endAfter * 1000 && !cu::programEnded())
            cu::endProgram(0);
    };

    fx.check->CheckFile();
    fx.sb.pump.onPass = nullptr;
    if (holder)
        sqlite3_close(holder);

    QCOMPARE(openedInside, std::optional<int>(SQLITE_BUSY));
    QCOMPARE(storedInside, std::optional<int>(SQLITE_BUSY));
    QCOMPARE(queuedInside, std::optional<int>(SQLITE_BUSY));
    const QStringList log = cu::test::logTexts();
    const QString locked = u": database is locked"_s;
    if (endAfter) {
        QVERIFY(start.msecsTo(fx.sb.clock.exact()) < 10000); // no further wait once it ended
        QCOMPARE(fx.stops, 0);
        QCOMPARE(fx.mailCount(), 0);
        QCOMPARE(fx.row(loud), before[2]);
        return;
    }
    QCOMPARE(fx.stops, 1);
    QCOMPARE(int(cu::exitStatus()), stored ? 0 : 4);
    if (stored) {
        QCOMPARE(fx.mailCount(), 1);
        QCOMPARE(fx.row(quiet), fx.current(u"quiet.html"_s));
        QCOMPARE(fx.row(alone), fx.current(u"alone.html"_s));
        QCOMPARE(fx.row(loud), fx.current(u"loud.html"_s));
        QVERIFY(!log.join(u'\n').contains(locked));
    } else if (exclusive) {
        // Not even the pages could be read: nothing was checked, and the run says so.
        QCOMPARE(fx.mailCount(), 0);
        QCOMPARE((QList<QVariantList>{fx.row(quiet), fx.row(alone), fx.row(loud)}), before);
        QVERIFY2(log.contains(u"beschikbare_applicaties"_s + locked), qPrintable(log.join(u'\n')));
        QVERIFY(start.msecsTo(fx.sb.clock.exact()) >= 60000);
    } else {
        // Once a row could not be stored, nothing is sent: the page warns next run, once.
        QCOMPARE(fx.mailCount(), 0);
        // The first row gave up after 60 s and was logged, the changed pages wait untouched;
        // the next run sees them afresh.
        QCOMPARE((QList<QVariantList>{fx.row(quiet), fx.row(alone), fx.row(loud)}), before);
        QCOMPARE(log, (QStringList{fx.pathOf(u"quiet.html"_s) + locked,
                                   fx.pathOf(u"alone.html"_s) + u" gewijzigd"_s,
                                   fx.pathOf(u"loud.html"_s) + u" gewijzigd"_s}));
        QVERIFY(start.msecsTo(fx.sb.clock.exact()) >= 60000);
    }
}

// With the queue on, the warnings of a page are queued in the transaction that stores its row.
// When that transaction cannot begin (another program holds the write lock past the wait, and
// lets go right after), nothing is queued or sent and the row keeps its values: the page warns
// next run.
void TestChangeCheck::queueWithoutItsTransaction()
{
    Fixture fx(0);
    cu::settings::instellingen().wachtrij = true;
    const qint64 id = fx.addChangedPage(u"a.html"_s, "aaaa");
    const QVariantList before = fx.row(id);

    sqlite3 *holder = nullptr;
    QCOMPARE(
        sqlite3_open_v2(fx.dbPath.toUtf8().constData(), &holder, SQLITE_OPEN_READWRITE, nullptr),
        SQLITE_OK);
    QCOMPARE(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const QDateTime start = fx.sb.clock.exact();
    fx.sb.pump.onPass = [&](int) {
        if (holder && start.msecsTo(fx.sb.clock.exact()) >= 61000) {
            sqlite3_close(holder);
            holder = nullptr;
        }
    };

    fx.check->CheckFile();
    fx.sb.pump.onPass = nullptr;
    if (holder)
        sqlite3_close(holder);

    QCOMPARE(cu::test::logTexts(),
             (QStringList{fx.pathOf(u"a.html"_s) + u" gewijzigd"_s,
                          fx.pathOf(u"a.html"_s) + u": database is locked"_s}));
    QCOMPARE(queueEntries(fx.dbPath), QList<QueueEntry>{});
    QCOMPARE(fx.peer.connections(), 0);
    QCOMPARE(fx.row(id), before);
    QCOMPARE(int(cu::exitStatus()), 4);

    // The next run, the lock free: the page warns.
    rerun(fx);
    QCOMPARE(fx.mailCount(), 1);
    QCOMPARE(fx.row(id), fx.current(u"a.html"_s));
    QCOMPARE(queueEntries(fx.dbPath), QList<QueueEntry>{});
}

// One of a page's two warnings cannot be written where it waits (the queue, or the pieces of
// the bundles): the other goes back with it and the row keeps its values, so nothing is sent
// now and the next run warns both recipients, once.
void TestChangeCheck::warningThatCannotBeKept_data()
{
    QTest::addColumn<bool>("bundel");
    QTest::addColumn<QString>("table");
    QTest::newRow("queue") << false << u"wachtrij"_s;
    QTest::newRow("bundle") << true << u"bundel"_s;
}

void TestChangeCheck::warningThatCannotBeKept()
{
    QFETCH(bool, bundel);
    QFETCH(QString, table);
    Fixture fx(0);
    auto &s = cu::settings::instellingen();
    s.wachtrij = true;
    s.bundel = bundel;
    const qint64 id = fx.addPage(u"a.html"_s, "aaaa");
    fx.addRecipient(id, u"jan@example.org"_s);
    fx.addRecipient(id, u"piet@example.org"_s);
    act(fx.pathOf(u"a.html"_s), Action::Grow, fx.then);
    const QVariantList before = fx.row(id);
    cu::test::execSql(fx.dbPath, u"CREATE TRIGGER vol BEFORE INSERT ON %1 WHEN "
                                 "NEW.mailnaam = 'piet@example.org' BEGIN SELECT "
                                 "RAISE(ABORT, 'vol'); END;"_s.arg(table));

    fx.check->CheckFile();
    QCOMPARE(fx.peer.connections(), 0);
    QCOMPARE(fx.row(id), before);
    QCOMPARE(cu::test::rows(fx.dbPath, table), QList<cu::test::Row>{});
    QCOMPARE(int(cu::exitStatus()), 4);

    cu::test::execSql(fx.dbPath, u"DROP TRIGGER vol"_s);
    rerun(fx);
    QCOMPARE(fx.bodiesTo(u"jan@example.org"_s).size(), 1);
    QCOMPARE(fx.bodiesTo(u"piet@example.org"_s).size(), 1);
    rerun(fx);
    QCOMPARE(fx.mailCount(), 2);
}

// One check at a time per database: a run that finds the lock beside the database held (by
// another process, or here another open of the lock file) checks nothing, mails nobody, leaves
// the queue alone, says so in the window's language and ends as a run ends. A run that checks
// holds the lock until it is done.
void TestChangeCheck::anotherCheckIsRunning_data()
{
    QTest::addColumn<QString>("taal");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("unattended"); // false: a person asked for the check
    QTest::newRow("NL") << u"NL"_s << u"controle overgeslagen: een andere controle loopt"_s << true;
    QTest::newRow("EN, asked for")
        << u"EN"_s << u"check skipped: another check is running"_s << false;
}

void TestChangeCheck::anotherCheckIsRunning()
{
    QFETCH(QString, taal);
    QFETCH(QString, line);
    QFETCH(bool, unattended);
    Fixture fx(0);
    cu::lang::ZetTaal(taal, nullptr);
    cu::settings::instellingen().wachtrij = true;
    fx.check =
        std::make_unique<ChangeCheck>(*fx.db, fx.list, *fx.mail,
                                      ChangeCheck::Hooks{[&fx] { ++fx.stops; },
                                                         [&fx](bool on) { fx.hourglass << on; },
                                                         {},
                                                         [unattended] { return unattended; }});
    const qint64 id = fx.addChangedPage(u"a.html"_s, "aaaa");
    fx.sql(u"INSERT INTO wachtrij (mailnaam, onderwerp, tekst, applicatieID, eerstePoging) "
           "VALUES ('piet@example.org', 'onderwerp', 'tekst', 1, ?1)"_s,
           {fx.sb.clock.now().toSecsSinceEpoch()});
    const QList<QueueEntry> queued = queueEntries(fx.dbPath);
    const QVariantList before = fx.row(id);
    const QByteArray lockPath = QFile::encodeName(fx.dbPath + u".lock"_s);
    const auto tryLock = [&] {
        const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return fd;
        if (fd >= 0)
            ::close(fd);
        return -1;
    };

    const int holder = tryLock();
    QVERIFY(holder >= 0);
    fx.check->CheckFile();
    ::close(holder);

    QCOMPARE(cu::test::logTexts(), QStringList{line});
    QCOMPARE(fx.peer.connections(), 0);
    QCOMPARE(fx.row(id), before);
    QCOMPARE(queueEntries(fx.dbPath), queued);
    QCOMPARE(int(cu::exitStatus()), 0);
    QCOMPARE(fx.stops, unattended ? 1 : 0); // the window a person asked in stays
    QCOMPARE(fx.hourglass, (QList<bool>{true, false}));

    // The lock free, the next run checks, holding it meanwhile (as the page's mail goes out in
    // the walk, and the queued one in the queue pass after it), and lets go at its end.
    QStringList lockedAt;
    fx.list.onLine = [&](const QString &shown) {
        if (!shown.startsWith(cu::lang::teksten().txtVerzondenNaar))
            return;
        const int fd = tryLock();
        if (fd < 0)
            lockedAt << shown;
        else
            ::close(fd);
    };
    rerun(fx);
    const QString sent = cu::lang::teksten().txtVerzondenNaar;
    QCOMPARE(lockedAt, (QStringList{sent + u"jan@example.org"_s, sent + u"piet@example.org"_s}));
    QCOMPARE(fx.mailCount(), 2);
    QCOMPARE(fx.row(id), fx.current(u"a.html"_s));
    const int after = tryLock();
    QVERIFY(after >= 0);
    ::close(after);
}

// A stop signal during a long check is acted on between pages: the rows decided so far are
// stored, the queue pass is skipped, and the run ends through the signal's path with status 3.
// The walk lets the events run now and then, not at every page.
void TestChangeCheck::stopSignalDuringTheCheck()
{
    Fixture fx(0);
    cu::settings::instellingen().wachtrij = true;
    const QString stale = u"010100000000"_s; // unchanged length, stale time: rewritten by a run
    const int pages = 200;
    fx.sql(u"BEGIN"_s);
    for (int i = 0; i < pages; ++i)
        fx.addPage(u"p%1.html"_s.arg(i), "same", u"NL"_s, {}, QVariant(stale));
    fx.sql(u"COMMIT"_s);
    fx.sql(u"INSERT INTO wachtrij (mailnaam, onderwerp, tekst, applicatieID, eerstePoging) "
           "VALUES ('jan@example.org', 'onderwerp', 'tekst', 1, ?1)"_s,
           {fx.sb.clock.now().toSecsSinceEpoch()});
    const QList<QueueEntry> queued = queueEntries(fx.dbPath);

    cu::handleStopSignals([] {
        cu::noteExitStatus(cu::ExitStatus::Signalled);
        cu::endProgram(int(cu::exitStatus()));
    });
    TickingClock ticking(fx.sb.clock, 5);
    cu::setClock(&ticking);
    int passes = 0;
    fx.sb.pump.onPass = [&](int) {
        if (++passes == 3)
            std::raise(SIGTERM);
    };

    fx.check->CheckFile();
    const int passesInTheCheck = passes;
    QCOMPARE(fx.stops, 0); // the signal's path ends the run, not the end of the check
    QTRY_COMPARE(fx.sb.programEnd.calls, 1);
    cu::setClock(&fx.sb.clock);
    fx.sb.pump.onPass = nullptr;
    cu::handleStopSignals(nullptr);

    QCOMPARE(fx.sb.programEnd.lastStatus, 3);
    QCOMPARE(passesInTheCheck, 3);
    // The pages looked at before the stop are stored, in order; the rest are left to the next
    // run.
    QList<bool> rewritten;
    for (qint64 id = 1; id <= pages; ++id)
        rewritten << (fx.row(id).value(1).toString() != stale);
    const qsizetype stored = rewritten.indexOf(false);
    QVERIFY2(stored > 0 && stored < pages, qPrintable(QString::number(stored)));
    QVERIFY2(stored >= 3 * passesInTheCheck, qPrintable(QString::number(stored))); // not per page
    QVERIFY(!rewritten.mid(stored).contains(true));
    QCOMPARE(queueEntries(fx.dbPath), queued);
    QCOMPARE(fx.peer.connections(), 0);
}

// A run killed part-way has stored all but its last batch of rows: a batch is stored after a
// few thousand rows, or after a second, whichever comes first.
void TestChangeCheck::killLosesAtMostOneBatch_data()
{
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("tick"); // milliseconds the clock moves at every reading
    QTest::addColumn<int>("lostAtMost");
    QTest::newRow("many fast rows") << 6000 << 0 << 5000;
    QTest::newRow("slow rows") << 12 << 400 << 3;
}

void TestChangeCheck::killLosesAtMostOneBatch()
{
    QFETCH(int, pages);
    QFETCH(int, tick);
    QFETCH(int, lostAtMost);

    Fixture fx(0);
    const QString stale = u"010100000000"_s; // unchanged length, stale time: rewritten by a run
    fx.sql(u"BEGIN"_s);
    for (int i = 0; i < pages; ++i)
        fx.addPage(u"p%1.html"_s.arg(i), "same", u"NL"_s, {}, QVariant(stale));
    // Then a changed page without recipients: the kill comes when its list is shown.
    fx.addPage(u"last.html"_s, "last", u"NL"_s, QVariant(1));
    fx.sql(u"COMMIT"_s);

    TickingClock ticking(fx.sb.clock, tick);
    QVERIFY(killedInAChild(fx, [&] {
        cu::setClock(&ticking);
        fx.list.onVisible = [](bool) { raise(SIGKILL); };
    }));

    sqlite3 *other = nullptr;
    QCOMPARE(sqlite3_open_v2(fx.dbPath.toUtf8().constData(), &other, SQLITE_OPEN_READONLY, nullptr),
             SQLITE_OK);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(other, "SELECT count(*) FROM beschikbare_applicaties WHERE datum <> ?1", -1,
                       &st, nullptr);
    const QByteArray staleUtf8 = stale.toUtf8();
    sqlite3_bind_text(st, 1, staleUtf8.constData(), -1, SQLITE_STATIC);
    QCOMPARE(sqlite3_step(st), SQLITE_ROW);
    const int rewritten = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(other);
    QVERIFY2(rewritten >= pages - lostAtMost && rewritten <= pages + 1,
             qPrintable(u"%1 of %2 rows stored"_s.arg(rewritten).arg(pages)));
}

// A changed page whose row is the one that fills the walk's batch: the batch is not committed
// from under the step that queues its warnings or keeps its bundle's piece.
void TestChangeCheck::changedPageThatFillsTheBatch_data()
{
    QTest::addColumn<bool>("wachtrij");
    QTest::addColumn<bool>("bundel");
    QTest::newRow("queue") << true << false;
    QTest::newRow("bundle") << false << true;
}

void TestChangeCheck::changedPageThatFillsTheBatch()
{
    QFETCH(bool, wachtrij);
    QFETCH(bool, bundel);
    Fixture fx(0);
    cu::settings::instellingen().wachtrij = wachtrij;
    cu::settings::instellingen().bundel = bundel;
    const QString stale = u"010100000000"_s; // unchanged length, stale time: rewritten by a run
    fx.sql(u"BEGIN"_s);
    for (int i = 0; i < 4999; ++i)
        fx.addPage(u"p%1.html"_s.arg(i), "same", u"NL"_s, {}, QVariant(stale));
    const qint64 changed = fx.addPage(u"last.html"_s, "last", u"EN"_s);
    fx.sql(u"COMMIT"_s);
    fx.addRecipient(changed, u"jan@example.org"_s);
    act(fx.pathOf(u"last.html"_s), Action::Grow, fx.then);

    fx.check->CheckFile();

    QCOMPARE(fx.bodiesTo(u"jan@example.org"_s),
             QStringList{body(u"The page has changed."_s, u"http://www.example.org/last.html"_s,
                              u"Kind regards"_s)});
    QCOMPARE(fx.row(changed), fx.current(u"last.html"_s));
    QCOMPARE(queueEntries(fx.dbPath), QList<QueueEntry>{});
    QCOMPARE(cu::test::rows(fx.dbPath, u"bundel"_s), QList<cu::test::Row>{});
    QCOMPARE(int(cu::exitStatus()), 0);
}

// One warning per recipient: all their changed pages in the order met, one mail each; the address
// compared with its domain in any case; a recipient of one page gets the usual mail.
void TestChangeCheck::bundleOneMailPerRecipient()
{
    Fixture fx(0);
    cu::settings::instellingen().bundel = true;
    QList<qint64> ids;
    for (const QString &naam : {u"a.html"_s, u"b.html"_s, u"c.html"_s}) {
        ids << fx.addPage(naam, "oud", u"EN"_s);
        act(fx.pathOf(naam), Action::Grow, fx.then);
    }
    fx.addRecipient(ids[0], u"jan@example.org"_s);
    fx.addRecipient(ids[1], u"piet@example.org"_s);
    fx.addRecipient(ids[1], u"jan@EXAMPLE.org"_s);
    fx.addRecipient(ids[2], u"jan@example.org"_s);
    const qint64 unchanged = fx.addPage(u"d.html"_s, "vast", u"EN"_s);
    fx.addRecipient(unchanged, u"jan@example.org"_s);

    fx.check->CheckFile();

    QCOMPARE(fx.mailCount(), 2);
    QCOMPARE(fx.bodiesTo(u"jan@example.org"_s),
             QStringList{u"The page has changed.\r\nhttp://www.example.org/a.html\r\n\r\n"
                         "http://www.example.org/b.html\r\n\r\nhttp://www.example.org/c.html"
                         "\r\n\r\nKind regards"_s +
                         kFooter});
    QCOMPARE(fx.bodiesTo(u"piet@example.org"_s),
             QStringList{body(u"The page has changed."_s, u"http://www.example.org/b.html"_s,
                              u"Kind regards"_s)});
    for (int i = 0; i < fx.peer.connections(); ++i)
        QVERIFY(fx.peer.received(i).contains("SUBJECT: wijziging inhoud HTML-pagina\r\n"));
    const QString dir = fx.locatie();
    QCOMPARE(cu::test::logTexts(),
             (QStringList{dir + u"a.html gewijzigd"_s, dir + u"b.html gewijzigd"_s,
                          dir + u"c.html gewijzigd"_s, u"bericht naar jan@example.org"_s,
                          u"bericht naar piet@example.org"_s}));
    QCOMPARE(fx.row(ids[2]), fx.current(u"c.html"_s));
    QCOMPARE(int(cu::exitStatus()), 0);

    // Sent, so nothing waits for the next run.
    rerun(fx);
    QCOMPARE(fx.mailCount(), 2);
}

// The message texts are per language: a recipient of pages in two languages gets two mails.
void TestChangeCheck::bundleOneMailPerLanguage()
{
    Fixture fx(0);
    cu::settings::instellingen().bundel = true;
    const qint64 nl = fx.addPage(u"nl.html"_s, "oud", u"NL"_s);
    const qint64 en = fx.addPage(u"en.html"_s, "oud", u"en"_s);
    const qint64 nl2 = fx.addPage(u"nl2.html"_s, "oud", u"nl"_s);
    for (const qint64 id : {nl, en, nl2})
        fx.addRecipient(id, u"jan@example.org"_s);
    for (const QString &naam : {u"nl.html"_s, u"en.html"_s, u"nl2.html"_s})
        act(fx.pathOf(naam), Action::Grow, fx.then);

    fx.check->CheckFile();

    QCOMPARE(fx.bodiesTo(u"jan@example.org"_s),
             (QStringList{u"De pagina is gewijzigd.\r\nhttp://www.example.org/nl.html\r\n\r\n"
                          "http://www.example.org/nl2.html\r\n\r\nMet vriendelijke groet"_s +
                              kFooter,
                          body(u"The page has changed."_s, u"http://www.example.org/en.html"_s,
                               u"Kind regards"_s)}));
}

// With the change shown, each page's part holds its own diff.
void TestChangeCheck::bundleShowsEachChange()
{
    Fixture fx(1);
    auto &s = cu::settings::instellingen();
    s.verschil = true;
    s.bundel = true;
    QList<qint64> ids;
    for (const QString &naam : {u"a.html"_s, u"b.html"_s}) {
        ids << fx.addPage(naam, "een\ntwee\n", u"EN"_s);
        fx.addRecipient(ids.last(), u"jan@example.org"_s);
        fx.storeDigest(ids.last(), naam, QByteArray("een\ntwee\n"));
    }
    for (const auto &[naam, nieuw] : {std::pair{u"a.html"_s, QByteArray("een\ndrie\n")},
                                      std::pair{u"b.html"_s, QByteArray("nul\neen\ntwee\n")}}) {
        QFile f(fx.pathOf(naam));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(nieuw);
    }

    fx.check->CheckFile();

    QCOMPARE(fx.bodiesTo(u"jan@example.org"_s),
             QStringList{u"The page has changed.\r\nhttp://www.example.org/a.html\r\n\r\n"
                         "@@ -1,2 +1,2 @@\r\n een\r\n-twee\r\n+drie\r\n\r\n"
                         "http://www.example.org/b.html\r\n\r\n"
                         "@@ -1,2 +1,3 @@\r\n+nul\r\n een\r\n twee\r\n\r\nKind regards"_s +
                         kFooter});
}

// An undelivered bundle is queued whole and delivered whole, once, when the server is back.
void TestChangeCheck::bundleQueuedWholeAndDeliveredOnce()
{
    Fixture fx(0);
    auto &s = cu::settings::instellingen();
    s.wachtrij = true;
    s.bundel = true;
    const QString up = s.mailserver;
    const cu::test::ClosedPort closed;
    QVERIFY(closed.port() != 0);
    s.mailserver = u"127.0.0.1:%1"_s.arg(closed.port());
    for (const QString &naam : {u"a.html"_s, u"b.html"_s}) {
        fx.addRecipient(fx.addPage(naam, "oud", u"EN"_s), u"jan@example.org"_s);
        act(fx.pathOf(naam), Action::Grow, fx.then);
    }

    fx.check->CheckFile();
    QCOMPARE(int(cu::exitStatus()), 2);
    QCOMPARE(queueEntries(fx.dbPath).size(), 1);

    s.mailserver = up;
    rerun(fx);
    QCOMPARE(int(cu::exitStatus()), 0);
    QCOMPARE(fx.bodiesTo(u"jan@example.org"_s),
             QStringList{u"The page has changed.\r\nhttp://www.example.org/a.html\r\n\r\n"
                         "http://www.example.org/b.html\r\n\r\nKind regards"_s +
                         kFooter});
    QCOMPARE(queueEntries(fx.dbPath), QList<QueueEntry>{});
    rerun(fx);
    QCOMPARE(fx.mailCount(), 1);
}

// A stop while the bundle waits for the server's greeting: its text never went out, so its
// pieces stay and the next run sends it.
void TestChangeCheck::bundleStoppedBeforeItsTextKeepsItsPieces()
{
    Fixture fx(0);
    cu::settings::instellingen().bundel = true;
    fx.peer.setBehaviours({B::SilentAfterGreeting, B::Normal});
    fx.addChangedPage(u"a.html"_s, "oud", u"EN"_s);
    bool armed = false;
    fx.list.onVisible = [&](bool visible) {
        if (!visible || std::exchange(armed, true))
            return;
        fx.sb.pump.after(2000, [] {
            cu::noteExitStatus(cu::ExitStatus::Signalled);
            cu::endProgram(3);
        });
    };

    fx.check->CheckFile();
    QCOMPARE(fx.peer.connections(), 1);
    QCOMPARE(fx.mailCount(), 0);
    QCOMPARE(cu::test::rows(fx.dbPath, u"bundel"_s).size(), 1);

    fx.list.onVisible = nullptr;
    rerun(fx);
    QCOMPARE(fx.bodiesTo(u"jan@example.org"_s),
             QStringList{body(u"The page has changed."_s, u"http://www.example.org/a.html"_s,
                              u"Kind regards"_s)});
}

// A run ended once the walk stored a page, before its mail went out, leaves it for the next run,
// which sends the bundle once, although the page did not change again.
void TestChangeCheck::bundleEndedRunLeavesThePagesForTheNext()
{
    Fixture fx(0);
    cu::settings::instellingen().bundel = true;
    const qint64 id = fx.addChangedPage(u"a.html"_s, "oud", u"EN"_s);
    fx.list.onVisible = [](bool visible) {
        if (visible)
            cu::endProgram(0); // at the first changed page
    };

    fx.check->CheckFile();
    QCOMPARE(fx.mailCount(), 0);
    QCOMPARE(fx.row(id), fx.current(u"a.html"_s));

    fx.list.onVisible = nullptr;
    rerun(fx);
    QCOMPARE(fx.bodiesTo(u"jan@example.org"_s),
             QStringList{body(u"The page has changed."_s, u"http://www.example.org/a.html"_s,
                              u"Kind regards"_s)});
    rerun(fx);
    QCOMPARE(fx.mailCount(), 1);
}

// At most 500 pages a mail: the 501st goes into a second one.
void TestChangeCheck::bundleBoundSplits()
{
    Fixture fx(0);
    cu::settings::instellingen().bundel = true;
    for (int i = 0; i < 501; ++i) {
        const QString naam = u"p%1.html"_s.arg(i, 3, 10, QChar(u'0'));
        fx.addRecipient(fx.addPage(naam, "oud", u"EN"_s), u"jan@example.org"_s);
        act(fx.pathOf(naam), Action::Grow, fx.then);
    }

    fx.check->CheckFile();

    const QStringList bodies = fx.bodiesTo(u"jan@example.org"_s);
    QCOMPARE(bodies.size(), 2);
    QCOMPARE(bodies[0].count(u"http://www.example.org/p"_s), 500);
    QVERIFY(bodies[0].contains(u"/p499.html\r\n"_s));
    QCOMPARE(bodies[1], body(u"The page has changed."_s, u"http://www.example.org/p500.html"_s,
                             u"Kind regards"_s));
}

// At most 2 MB of the pages' parts a mail: two parts that reach it exactly go together, a third
// goes into a second mail.
void TestChangeCheck::bundleTextBoundSplits()
{
    Fixture fx(0);
    cu::settings::instellingen().bundel = true;
    // Parts as an ended run left them: lines of 100 characters, 1,000,000 characters each.
    QString stuk;
    for (int i = 0; i < 10'000; ++i)
        stuk += QString(98, QChar(u'a' + i % 26)) + u"\r\n"_s;
    QCOMPARE(stuk.size(), 1'000'000);
    for (int i = 0; i < 3; ++i)
        fx.sql(
            u"INSERT INTO bundel (mailnaam, taal, applicatieID, stuk) VALUES "
            "('jan@example.org', 'EN', ?1, ?2)"_s,
            {i + 1, QString(u"http://www.example.org/p%1.html\r\n\r\n"_s.arg(i) + stuk.mid(34))});

    fx.check->CheckFile();

    const QStringList bodies = fx.bodiesTo(u"jan@example.org"_s);
    QCOMPARE(bodies.size(), 2);
    QCOMPARE(bodies[0].count(u"http://www.example.org/p"_s), 2);
    QVERIFY(bodies[0].contains(u"/p1.html\r\n"_s));
    QVERIFY(bodies[1].startsWith(u"The page has changed.\r\nhttp://www.example.org/p2.html\r\n"_s));
    QCOMPARE(cu::test::rows(fx.dbPath, u"bundel"_s), QList<cu::test::Row>{});
}

// One address written with its domain in two cases, on the same pages: one mail, each page in it
// once.
void TestChangeCheck::bundleOneEntryPerPage()
{
    Fixture fx(0);
    cu::settings::instellingen().bundel = true;
    for (const QString &naam : {u"p1.html"_s, u"p2.html"_s}) {
        const qint64 id = fx.addPage(naam, "oud", u"EN"_s);
        fx.addRecipient(id, u"a@example.org"_s);
        fx.addRecipient(id, u"a@EXAMPLE.ORG"_s);
        act(fx.pathOf(naam), Action::Grow, fx.then);
    }

    fx.check->CheckFile();

    QCOMPARE(fx.mailCount(), 1);
    QCOMPARE(fx.bodiesTo(u"a@example.org"_s),
             QStringList{u"The page has changed.\r\nhttp://www.example.org/p1.html\r\n\r\n"
                         "http://www.example.org/p2.html\r\n\r\nKind regards"_s +
                         kFooter});
    QCOMPARE(cu::test::rows(fx.dbPath, u"bundel"_s), QList<cu::test::Row>{});
    rerun(fx);
    QCOMPARE(fx.mailCount(), 1);
}

// Without the queue a bundle is tried once: refused, or its text taken without a verdict, its
// pages are let go and the next run sends nothing.
void TestChangeCheck::bundleRefusedWithoutTheQueueIsGone_data()
{
    QTest::addColumn<int>("behaviour");
    QTest::addColumn<QString>("line");
    QTest::newRow("550") << int(B::RefuseRcpt)
                         << u"niet afgeleverd aan jan@example.org: 550 no such user"_s;
    QTest::newRow("closed after the end mark")
        << int(B::CloseAfterDot) << u"mogelijk afgeleverd aan jan@example.org: "_s;
}

void TestChangeCheck::bundleRefusedWithoutTheQueueIsGone()
{
    QFETCH(int, behaviour);
    QFETCH(QString, line);
    Fixture fx(0);
    cu::settings::instellingen().bundel = true;
    fx.peer.setBehaviours({B(behaviour), B::Normal});
    for (const QString &naam : {u"a.html"_s, u"b.html"_s}) {
        fx.addRecipient(fx.addPage(naam, "oud", u"EN"_s), u"jan@example.org"_s);
        act(fx.pathOf(naam), Action::Grow, fx.then);
    }

    fx.check->CheckFile();
    QCOMPARE(fx.peer.connections(), 1);
    QVERIFY2(cu::test::logTexts().last().startsWith(line), qPrintable(cu::test::logTexts().last()));
    QCOMPARE(int(cu::exitStatus()), 2);
    QCOMPARE(cu::test::rows(fx.dbPath, u"bundel"_s), QList<cu::test::Row>{});

    rerun(fx);
    QCOMPARE(fx.peer.connections(), 1);
}

// Pages an ended run left waiting to be warned of together go out at the next run, whatever
// bundel says now, and with the queue through it.
void TestChangeCheck::waitingPartsGoOutWhateverTheSetting_data()
{
    dispatchRows();
}

void TestChangeCheck::waitingPartsGoOutWhateverTheSetting()
{
    QFETCH(bool, bundel);
    QFETCH(bool, wachtrij);
    Fixture fx(0);
    auto &s = cu::settings::instellingen();
    s.bundel = bundel;
    s.wachtrij = wachtrij;
    for (const QString &naam : {u"a.html"_s, u"b.html"_s}) {
        const qint64 id = fx.addPage(naam, "vast", u"EN"_s);
        fx.addRecipient(id, u"jan@example.org"_s);
        fx.sql(u"INSERT INTO bundel (mailnaam, taal, applicatieID, stuk) VALUES "
               "('jan@example.org', 'EN', ?1, ?2)"_s,
               {id, QString(u"http://www.example.org/"_s + naam + u"\r\n\r\n"_s)});
    }

    fx.check->CheckFile();

    QCOMPARE(fx.bodiesTo(u"jan@example.org"_s),
             QStringList{u"The page has changed.\r\nhttp://www.example.org/a.html\r\n\r\n"
                         "http://www.example.org/b.html\r\n\r\nKind regards"_s +
                         kFooter});
    QCOMPARE(cu::test::rows(fx.dbPath, u"bundel"_s), QList<cu::test::Row>{});
    QCOMPARE(queueEntries(fx.dbPath), QList<QueueEntry>{});
    QCOMPARE(int(cu::exitStatus()), 0);
    rerun(fx);
    QCOMPARE(fx.mailCount(), 1);
}

// The run ends 4.5 s into the pause after the first accepted mail (where a stop signal or the
// service's stop lands): what the server took is stored, so the next run warns every page and
// recipient once. A page's row waits for all its recipients; those warned keep their mark.
void TestChangeCheck::endInThePauseAfterAnAcceptedMail_data()
{
    QTest::addColumn<QStringList>("recipients");
    QTest::newRow("one recipient") << QStringList{u"jan@example.org"_s};
    QTest::newRow("two recipients") << QStringList{u"jan@example.org"_s, u"piet@example.org"_s};
}

void TestChangeCheck::endInThePauseAfterAnAcceptedMail()
{
    QFETCH(QStringList, recipients);
    Fixture fx(0);
    QList<qint64> ids;
    for (int i = 1; i <= 4; ++i) {
        const QString naam = u"p%1.html"_s.arg(i);
        ids << fx.addPage(naam, "oud");
        for (const QString &r : recipients)
            fx.addRecipient(ids.last(), r);
        act(fx.pathOf(naam), Action::Grow, fx.then);
    }
    const QVariantList before = fx.row(ids[0]);
    bool armed = false;
    fx.list.onLine = [&](const QString &line) {
        if (armed || !line.startsWith(cu::lang::teksten().txtVerzondenNaar))
            return;
        armed = true;
        fx.sb.pump.after(4500, [] {
            cu::noteExitStatus(cu::ExitStatus::Signalled);
            cu::endProgram(3);
        });
    };

    fx.check->CheckFile();
    fx.list.onLine = nullptr;
    QCOMPARE(fx.mailCount(), 1);
    QCOMPARE(fx.row(ids[0]), recipients.size() == 1 ? fx.current(u"p1.html"_s) : before);

    rerun(fx);
    QCOMPARE(fx.mailCount(), 4 * recipients.size());
    for (const QString &r : recipients)
        for (int i = 1; i <= 4; ++i)
            QCOMPARE(fx.bodiesTo(r).filter(u"/p%1.html\r\n"_s.arg(i)).size(), 1);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(fx.row(ids[i]), fx.current(u"p%1.html"_s.arg(i + 1)));
    QCOMPARE(cu::test::rows(fx.dbPath, u"verzonden"_s), QList<cu::test::Row>{});
    rerun(fx);
    QCOMPARE(fx.mailCount(), 4 * recipients.size());
}

// A run killed while the server takes 20 s to answer the end mark: the mark set before the end
// mark makes the next run report the warning as maybe delivered and never send it again, also
// when a setting changed in between (the domain, the part of the Message-ID after '@'; one mail
// per page or per recipient; the queue). A run killed before the end mark went (the mark not
// set) sends it again with the same Message-ID.
void TestChangeCheck::killedWaitingForTheVerdict_data()
{
    QTest::addColumn<bool>("bundel");
    QTest::addColumn<bool>("wachtrij");
    QTest::addColumn<bool>("marked");
    QTest::addColumn<bool>("bundelAfter");
    QTest::addColumn<bool>("wachtrijAfter");
    QTest::addColumn<QString>("domainAfter");
    const QString same = u"example.org"_s;
    const QString other = u"elders.example"_s;
    for (const bool marked : {true, false}) {
        const char *how = marked ? "" : ", before the end mark";
        QTest::addRow("per page%s", how) << false << false << marked << false << false << same;
        QTest::addRow("per page, queue%s", how) << false << true << marked << false << true << same;
        QTest::addRow("bundle%s", how) << true << false << marked << true << false << same;
        QTest::addRow("bundle, queue%s", how) << true << true << marked << true << true << same;
    }
    QTest::newRow("per page, then another domain")
        << false << false << true << false << false << other;
    QTest::newRow("per page, queue, then another domain")
        << false << true << true << false << true << other;
    QTest::newRow("bundle, then another domain") << true << false << true << true << false << other;
    QTest::newRow("per page, then bundle") << false << false << true << true << false << same;
    QTest::newRow("per page, then bundle and another domain")
        << false << false << true << true << false << other;
    QTest::newRow("bundle, then per page") << true << false << true << false << false << same;
    QTest::newRow("per page, then queue") << false << false << true << false << true << same;
    QTest::newRow("bundle, then queue") << true << false << true << true << true << same;
    QTest::newRow("per page, then bundle, queue") << false << false << true << true << true << same;
    QTest::newRow("per page, queue, then none") << false << true << true << false << false << same;
    QTest::newRow("bundle, queue, then none") << true << true << true << true << false << same;
}

void TestChangeCheck::killedWaitingForTheVerdict()
{
    QFETCH(bool, bundel);
    QFETCH(bool, wachtrij);
    QFETCH(bool, marked);
    QFETCH(bool, bundelAfter);
    QFETCH(bool, wachtrijAfter);
    QFETCH(QString, domainAfter);
    Fixture fx(0);
    auto &s = cu::settings::instellingen();
    s.bundel = bundel;
    s.wachtrij = wachtrij;
    const qint64 id = fx.addChangedPage(u"a.html"_s, "oud");
    fx.peer.setBehaviours({B::SlowVerdict});

    QVERIFY(killedOnceMarked(fx));
    const QList<cu::test::Row> marks = cu::test::rows(fx.dbPath, u"verzonden"_s);
    QCOMPARE(marks.size(), 1);
    const QString messageId = marks[0][0].toString();
    QVERIFY2(messageId.endsWith(u"@example.org"_s), qPrintable(messageId));
    if (!marked)
        cu::test::execSql(fx.dbPath, u"DELETE FROM verzonden"_s);

    s.bundel = bundelAfter;
    s.wachtrij = wachtrijAfter;
    s.domain = domainAfter;
    fx.peer.setBehaviours({B::Normal});
    const qsizetype logged = cu::test::logTexts().size();
    rerun(fx);
    const QStringList log = cu::test::logTexts().mid(logged);
    if (marked) {
        QCOMPARE(fx.peer.connections(), 0);
        QVERIFY2(log.contains(u"mogelijk afgeleverd aan jan@example.org: de tekst van de mail ging "
                              "uit in een eerdere controle, die eindigde vóór het oordeel"_s),
                 qPrintable(log.join(u'\n')));
        QCOMPARE(int(cu::exitStatus()), 2);
    } else {
        QCOMPARE(fx.mailCount(), 1);
        QCOMPARE(messageIdOf(fx.peer, 0), messageId);
        QCOMPARE(int(cu::exitStatus()), 0);
    }
    QCOMPARE(fx.row(id), fx.current(u"a.html"_s));
    QCOMPARE(queueEntries(fx.dbPath), QList<QueueEntry>{});
    QCOMPARE(cu::test::rows(fx.dbPath, u"bundel"_s), QList<cu::test::Row>{});
    QCOMPARE(cu::test::rows(fx.dbPath, u"verzonden"_s), QList<cu::test::Row>{});
    rerun(fx);
    QCOMPARE(fx.peer.connections(), marked ? 0 : 1);
}

// In content mode a run killed after the text of a page's warning went out, and the page changed
// again since to content of the same length and time: that is another change, and it is warned
// of, not taken for the one that may have been delivered.
// A page compared by its text whose bytes change on every read (a counter in a comment): the
// same change of its text, met again after a run killed past the mark, is the warning that went
// out then, whatever the length and time of its bytes.
void TestChangeCheck::textChangeAfterTheMarkWithOtherNoise()
{
    Fixture fx(1);
    const cu::test::ComparedBy comparedBy(u"tekst"_s);
    const qint64 id = fx.addPage(u"a.html"_s, "<p>oud</p><!-- 1 -->");
    fx.addRecipient(id, u"jan@example.org"_s);
    const auto rewrite = [&fx](const QByteArray &content, int minutes) {
        QFile f(fx.pathOf(u"a.html"_s));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(content) == content.size());
        f.close();
        QVERIFY(cu::test::setFileTime(f.fileName(), fx.then.addSecs(60 * minutes)));
    };
    rerun(fx); // the text's first sight
    QCOMPARE(fx.mailCount(), 0);
    rewrite("<p>nieuw</p><!-- 2 -->", 1);
    fx.peer.setBehaviours({B::SlowVerdict});

    std::fflush(nullptr);
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        fx.sb.pump.onPass = [&](int) {
            if (!cu::test::rows(fx.dbPath, u"verzonden"_s).isEmpty())
                raise(SIGKILL);
        };
        rerun(fx);
        _exit(0); // not reached
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    QCOMPARE(cu::test::rows(fx.dbPath, u"verzonden"_s).size(), 1);

    rewrite("<p>nieuw</p><!-- 333 -->", 2); // the same text, other bytes, length and time
    fx.peer.setBehaviours({B::Normal});
    const int sent = fx.mailCount();
    const qsizetype logged = cu::test::logTexts().size();
    rerun(fx);
    const QStringList log = cu::test::logTexts().mid(logged);
    QCOMPARE(fx.mailCount(), sent);
    QCOMPARE(log.filter(u"mogelijk afgeleverd"_s).size(), 1);
    QCOMPARE(int(cu::exitStatus()), 2);
}

void TestChangeCheck::changeAfterTheMarkWithTheSameLengthAndTime()
{
    Fixture fx(1);
    const qint64 id = fx.addPage(u"a.html"_s, "<html>oud</html>");
    fx.storeDigest(id, u"a.html"_s);
    fx.addRecipient(id, u"jan@example.org"_s);
    const auto rewrite = [&fx](const QByteArray &content) {
        QFile f(fx.pathOf(u"a.html"_s));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(content) == content.size());
        f.close();
        QVERIFY(cu::test::setFileTime(f.fileName(), fx.then.addSecs(60)));
    };
    rewrite("<html>eerste</html>");
    fx.peer.setBehaviours({B::SlowVerdict});

    std::fflush(nullptr);
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        fx.sb.pump.onPass = [&](int) {
            if (!cu::test::rows(fx.dbPath, u"verzonden"_s).isEmpty())
                raise(SIGKILL);
        };
        fx.check->CheckFile();
        _exit(0); // not reached
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    QCOMPARE(cu::test::rows(fx.dbPath, u"verzonden"_s).size(), 1);

    rewrite("<html>tweede</html>"); // the same length, the same time
    fx.peer.setBehaviours({B::Normal});
    const qsizetype logged = cu::test::logTexts().size();
    rerun(fx);
    const QStringList log = cu::test::logTexts().mid(logged);
    QCOMPARE(fx.mailCount(), 1);
    QVERIFY2(log.filter(u"mogelijk afgeleverd"_s).isEmpty(), qPrintable(log.join(u'\n')));
    QCOMPARE(int(cu::exitStatus()), 0);
    QCOMPARE(fx.row(id), fx.current(u"a.html"_s));
}

// A bundle whose text went out in a run killed before the verdict, and a page changed since for
// the same recipient: the new page's change goes out in a mail of its own, and the first bundle
// is reported as maybe delivered, never sent again inside the new one.
void TestChangeCheck::bundleMarkCoversOnlyItsPages()
{
    Fixture fx(0);
    cu::settings::instellingen().bundel = true;
    fx.addChangedPage(u"a.html"_s, "oud", u"EN"_s);
    fx.peer.setBehaviours({B::SlowVerdict});
    QVERIFY(killedOnceMarked(fx));
    QCOMPARE(cu::test::rows(fx.dbPath, u"verzonden"_s).size(), 1);

    fx.addChangedPage(u"b.html"_s, "oud", u"EN"_s);
    fx.peer.setBehaviours({B::Normal});
    const qsizetype logged = cu::test::logTexts().size();
    rerun(fx);
    QCOMPARE(fx.bodiesTo(u"jan@example.org"_s),
             QStringList{body(u"The page has changed."_s, u"http://www.example.org/b.html"_s,
                              u"Kind regards"_s)});
    QCOMPARE(cu::test::logTexts()
                 .mid(logged)
                 .filter(u"mogelijk afgeleverd aan jan@example.org"_s)
                 .size(),
             1);
    QCOMPARE(int(cu::exitStatus()), 2);
    QCOMPARE(cu::test::rows(fx.dbPath, u"bundel"_s), QList<cu::test::Row>{});
    QCOMPARE(cu::test::rows(fx.dbPath, u"verzonden"_s), QList<cu::test::Row>{});
    rerun(fx);
    QCOMPARE(fx.mailCount(), 1);
}

// Two bundles an ended run left with their marks, both older than the marks are kept: the first
// one's outcome clears old marks, but the second, found marked when the run gathered it, is
// reported as maybe delivered all the same, not sent.
void TestChangeCheck::bundlesWhoseMarksAreOld()
{
    Fixture fx(0);
    cu::settings::instellingen().bundel = true;
    const qint64 old = fx.sb.clock.now().addDays(-31).toSecsSinceEpoch();
    for (const QString &naam : {u"a"_s, u"b"_s}) {
        const QString messageId = naam + u"@example.org"_s;
        fx.sql(u"INSERT INTO bundel (mailnaam, taal, applicatieID, stuk, messageID) VALUES "
               "('jan@example.org', 'EN', 1, ?1, ?2)"_s,
               {QString(u"http://www.example.org/"_s + naam + u".html\r\n\r\n"_s), messageId});
        fx.sql(u"INSERT INTO verzonden (messageID, mailnaam, afgehandeld, tijd) VALUES "
               "(?1, 'jan@example.org', 0, ?2)"_s,
               {messageId, old});
    }

    fx.check->CheckFile();

    QCOMPARE(fx.peer.connections(), 0);
    QCOMPARE(cu::test::logTexts().filter(u"mogelijk afgeleverd aan jan@example.org"_s).size(), 2);
    QCOMPARE(cu::test::rows(fx.dbPath, u"bundel"_s), QList<cu::test::Row>{});
    QCOMPARE(cu::test::rows(fx.dbPath, u"verzonden"_s), QList<cu::test::Row>{});
}

// The database refuses every store after the first mail's: the mail in hand is the last that
// goes out, the run ends with 4 and says why, and the next run warns the others once, without
// sending the first ones again.
void TestChangeCheck::nothingSentAfterAFailedStore_data()
{
    QTest::addColumn<bool>("bundel");
    QTest::addColumn<bool>("wachtrij");
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<QString>("reason"); // the start of the failure line
    QTest::newRow("page rows") << false << false
                               << u"BEFORE UPDATE ON beschikbare_applicaties WHEN OLD.naam <> "
                                  "'p1.html'"_s
                               << u"/p2.html: vol"_s;
    QTest::newRow("queue entries")
        << false << true << u"BEFORE DELETE ON wachtrij WHEN OLD.applicatieID <> 1"_s
        << u"wachtrij: vol"_s;
    QTest::newRow("bundle parts") << true << false
                                  << u"BEFORE DELETE ON bundel WHEN OLD.applicatieID <> 1"_s
                                  << u"bundel: vol"_s;
}

void TestChangeCheck::nothingSentAfterAFailedStore()
{
    QFETCH(bool, bundel);
    QFETCH(bool, wachtrij);
    QFETCH(QString, trigger);
    QFETCH(QString, reason);
    Fixture fx(0);
    auto &s = cu::settings::instellingen();
    s.bundel = bundel;
    s.wachtrij = wachtrij;
    // Per page one mail for each page; bundled one for each recipient.
    const QStringList to = bundel ? QStringList{u"a@example.org"_s, u"b@example.org"_s,
                                                u"c@example.org"_s, u"d@example.org"_s}
                                  : QStringList{u"jan@example.org"_s};
    for (int i = 1; i <= 4; ++i) {
        const QString naam = u"p%1.html"_s.arg(i);
        const qint64 id = fx.addPage(naam, "oud");
        if (bundel)
            fx.addRecipient(id, to[i - 1]);
        else
            fx.addRecipient(id, to[0]);
        act(fx.pathOf(naam), Action::Grow, fx.then);
    }
    cu::test::execSql(fx.dbPath, u"CREATE TRIGGER vol "_s + trigger +
                                     u" BEGIN SELECT RAISE(ABORT, 'vol'); END;"_s);

    fx.check->CheckFile();
    QCOMPARE(fx.mailCount(), 2);
    QCOMPARE(int(cu::exitStatus()), 4);
    const QStringList log = cu::test::logTexts();
    QVERIFY2(log.filter(reason).size() == 1, qPrintable(log.join(u'\n')));

    cu::test::execSql(fx.dbPath, u"DROP TRIGGER vol"_s);
    rerun(fx);
    for (int i = 1; i <= 4; ++i) {
        const QString page = u"/p%1.html\r\n"_s.arg(i);
        QCOMPARE(fx.bodiesTo(bundel ? to[i - 1] : to[0]).filter(page).size(), 1);
    }
    rerun(fx);
    QCOMPARE(fx.mailCount(), 4);
}

// The row of a page whose warnings wait in the queue or the bundle parts cannot be stored: they
// go back with it, nothing is sent, and the next run warns once.
void TestChangeCheck::rowThatCannotBeStoredTakesItsWarningsBack_data()
{
    QTest::addColumn<bool>("bundel");
    QTest::newRow("queue") << false;
    QTest::newRow("bundle parts") << true;
}

void TestChangeCheck::rowThatCannotBeStoredTakesItsWarningsBack()
{
    QFETCH(bool, bundel);
    Fixture fx(0);
    auto &s = cu::settings::instellingen();
    s.wachtrij = !bundel;
    s.bundel = bundel;
    const qint64 id = fx.addChangedPage(u"a.html"_s, "aaaa");
    const QVariantList before = fx.row(id);
    cu::test::execSql(fx.dbPath, u"CREATE TRIGGER vol BEFORE UPDATE ON beschikbare_applicaties "
                                 "BEGIN SELECT RAISE(ABORT, 'vol'); END;"_s);

    fx.check->CheckFile();
    QCOMPARE(fx.peer.connections(), 0);
    QCOMPARE(fx.row(id), before);
    QCOMPARE(queueEntries(fx.dbPath), QList<QueueEntry>{});
    QCOMPARE(cu::test::rows(fx.dbPath, u"bundel"_s), QList<cu::test::Row>{});
    QCOMPARE(int(cu::exitStatus()), 4);

    cu::test::execSql(fx.dbPath, u"DROP TRIGGER vol"_s);
    rerun(fx);
    rerun(fx);
    QCOMPARE(fx.mailCount(), 1);
    QCOMPARE(fx.row(id), fx.current(u"a.html"_s));
}

// The mark before the end of the text cannot be stored: the end mark stays back and the
// connection is dropped, so the server delivers nothing; the next run sends the warning once.
void TestChangeCheck::markThatCannotBeStoredKeepsTheEndBack_data()
{
    dispatchRows();
}

void TestChangeCheck::markThatCannotBeStoredKeepsTheEndBack()
{
    QFETCH(bool, bundel);
    QFETCH(bool, wachtrij);
    Fixture fx(0);
    auto &s = cu::settings::instellingen();
    s.bundel = bundel;
    s.wachtrij = wachtrij;
    const qint64 id = fx.addChangedPage(u"a.html"_s, "aaaa");
    const QVariantList before = fx.row(id);
    cu::test::execSql(fx.dbPath, u"CREATE TRIGGER vol BEFORE INSERT ON verzonden "
                                 "BEGIN SELECT RAISE(ABORT, 'vol'); END;"_s);

    fx.check->CheckFile();
    QCOMPARE(fx.peer.connections(), 1);
    QVERIFY(fx.peer.received(0).contains("DATA\r\n"));
    QVERIFY(!fx.peer.received(0).contains("\r\n.\r\n"));
    QCOMPARE(fx.mailCount(), 0);
    QTRY_VERIFY(!fx.peer.isOpen(0));
    if (!bundel && !wachtrij)
        QCOMPARE(fx.row(id), before);
    QCOMPARE(int(cu::exitStatus()), 4);
    QVERIFY(cu::test::logTexts().contains(u"verzonden: vol"_s));

    cu::test::execSql(fx.dbPath, u"DROP TRIGGER vol"_s);
    rerun(fx);
    rerun(fx);
    QCOMPARE(fx.mailCount(), 1);
}

// A lock file that cannot be taken keeps no second run out: the run checks and sends nothing,
// names the file and the way out in the log and on stderr, and ends with 4.
void TestChangeCheck::lockThatCannotBeTaken_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("why");
    QTest::newRow("dangling symbolic link") << u"dangling"_s << u"(een symbolische link)"_s;
    QTest::newRow("symbolic link to /dev/null") << u"devnull"_s << u"(een symbolische link)"_s;
    QTest::newRow("FIFO") << u"fifo"_s << u"(geen gewoon bestand)"_s;
    QTest::newRow("directory") << u"directory"_s << u"(is een map)"_s;
    QTest::newRow("mode 000") << u"mode000"_s << u"(geen toegang)"_s;
}

void TestChangeCheck::lockThatCannotBeTaken()
{
    QFETCH(QString, kind);
    QFETCH(QString, why);
    if (kind == u"mode000"_s && ::geteuid() == 0)
        QSKIP("root opens a file of mode 000");
    Fixture fx(0);
    cu::settings::instellingen().wachtrij = true;
    const qint64 id = fx.addChangedPage(u"a.html"_s, "aaaa");
    fx.sql(u"INSERT INTO wachtrij (mailnaam, onderwerp, tekst, applicatieID, eerstePoging) "
           "VALUES ('piet@example.org', 'onderwerp', 'tekst', 1, ?1)"_s,
           {fx.sb.clock.now().toSecsSinceEpoch()});
    const QList<QueueEntry> queued = queueEntries(fx.dbPath);
    const QVariantList before = fx.row(id);
    const QString lockPath = fx.dbPath + u".lock"_s;
    const QByteArray lock = QFile::encodeName(lockPath);
    if (kind == u"dangling"_s)
        QCOMPARE(::symlink("nergens", lock.constData()), 0);
    else if (kind == u"devnull"_s)
        QCOMPARE(::symlink("/dev/null", lock.constData()), 0);
    else if (kind == u"fifo"_s)
        QCOMPARE(::mkfifo(lock.constData(), 0600), 0);
    else if (kind == u"directory"_s)
        QVERIFY(QDir().mkdir(lockPath));
    else
        QCOMPARE(::close(::open(lock.constData(), O_CREAT | O_WRONLY, 0000)), 0);

    StderrCapture err;
    fx.check->CheckFile();
    const QString stderrText = QString::fromUtf8(err.text());

    const QStringList log = cu::test::logTexts();
    QCOMPARE(log.size(), 1);
    QVERIFY2(log[0].startsWith(u"controle overgeslagen, slotbestand onbruikbaar: "_s + lockPath +
                               u" ("_s) &&
                 log[0].contains(why) &&
                 log[0].endsWith(u"); verwijder het, of maak er een gewoon bestand van dat deze "
                                 "gebruiker mag schrijven"_s),
             qPrintable(log[0]));
    QCOMPARE(stderrText, log[0] + u'\n');
    QCOMPARE(fx.peer.connections(), 0);
    QCOMPARE(fx.row(id), before);
    QCOMPARE(queueEntries(fx.dbPath), queued);
    QCOMPARE(int(cu::exitStatus()), 4);
    QCOMPARE(fx.stops, 1);
}

// A person's check: the lines go to the progress list too.
void attended(Fixture &fx)
{
    fx.check = std::make_unique<ChangeCheck>(
        *fx.db, fx.list, *fx.mail,
        ChangeCheck::Hooks{[&fx] { ++fx.stops; }, [](bool) {}, {}, [] { return false; }});
}

void TestChangeCheck::firstSightSaysSo_data()
{
    QTest::addColumn<QString>("taal");
    QTest::addColumn<bool>("person"); // started by a person
    QTest::addColumn<QString>("line");
    QTest::newRow("NL, unattended")
        << u"NL"_s << false
        << u"2 pagina('s) voor het eerst op inhoud gecontroleerd: alleen hun inhoud bewaard, "
           u"niemand gewaarschuwd"_s;
    QTest::newRow("EN, a person's")
        << u"EN"_s << true
        << u"2 page(s) checked by content for the first time: only their content stored, nobody "
           u"warned"_s;
}

// The first run by content has no digests to compare with: no mail, and one line says why.
void TestChangeCheck::firstSightSaysSo()
{
    QFETCH(QString, taal);
    QFETCH(bool, person);
    QFETCH(QString, line);
    Fixture fx(1);
    cu::lang::ZetTaal(taal, nullptr);
    for (const QString &naam : {u"a.html"_s, u"b.html"_s, u"c.html"_s}) {
        const qint64 id = fx.addPage(naam, "<p>eerst</p>");
        fx.addRecipient(id, u"jan@example.org"_s);
        if (naam == u"c.html")
            fx.storeDigest(id, naam); // seen before
        act(fx.pathOf(naam), Action::Grow, fx.then);
    }
    if (person)
        attended(fx);

    fx.check->CheckFile();

    QCOMPARE(fx.mailCount(), 1); // c.html only
    QCOMPARE(cu::test::logTexts().filter(line).size(), 1);
    QCOMPARE(cu::test::logTexts().last(), line);
    QCOMPARE(fx.list.lines.filter(line).size(), person ? 1 : 0);
    // The next run has them all, and says nothing of a first sight.
    const qsizetype before = cu::test::logTexts().size();
    rerun(fx);
    QVERIFY(cu::test::logTexts().mid(before).filter(u"first"_s).isEmpty());
    QVERIFY(cu::test::logTexts().mid(before).filter(u"eerst"_s).isEmpty());
}

void TestChangeCheck::summaryOfTheRun_data()
{
    QTest::addColumn<bool>("samenvatting");
    QTest::addColumn<bool>("wachtrij");
    QTest::addColumn<QString>("line"); // empty: none
    QTest::newRow("off: the log as ever") << false << false << QString();
    QTest::newRow("on")
        << true << false
        << u"controle: 4 pagina('s), 3 gewijzigd, 0 voor het eerst gezien, 1 niet bereikbaar of "
           u"onleesbaar; waarschuwingen: 1 verzonden, 2 niet afgeleverd, 0 volgende keer "
           u"opnieuw, 0 opgegeven"_s;
    QTest::newRow("on, with the queue")
        << true << true
        << u"controle: 4 pagina('s), 3 gewijzigd, 0 voor het eerst gezien, 1 niet bereikbaar of "
           u"onleesbaar; waarschuwingen: 1 verzonden, 1 niet afgeleverd, 1 volgende keer "
           u"opnieuw, 0 opgegeven"_s;
}

// With samenvatting a person's check ends with one line of its outcome, in the log and in the
// progress list.
void TestChangeCheck::summaryOfTheRun()
{
    QFETCH(bool, samenvatting);
    QFETCH(bool, wachtrij);
    QFETCH(QString, line);
    Fixture fx(0);
    auto &s = cu::settings::instellingen();
    s.samenvatting = samenvatting;
    s.wachtrij = wachtrij;
    // Delivered, refused for good, refused for now; one unchanged, one gone.
    fx.peer.setBehaviours({Behaviour::Normal, Behaviour::RefuseRcpt, Behaviour::DeferRcpt});
    for (const QString &naam : {u"a.html"_s, u"b.html"_s, u"c.html"_s, u"d.html"_s, u"e.html"_s}) {
        const qint64 id = fx.addPage(naam, "aaaa");
        fx.addRecipient(id, naam.left(1) + u"@example.org"_s);
        if (naam < u"d")
            act(fx.pathOf(naam), Action::Grow, fx.then);
    }
    QVERIFY(QFile::remove(fx.pathOf(u"e.html"_s)));
    attended(fx);
    const QStringList before = cu::test::logTexts();

    fx.check->CheckFile();

    QCOMPARE(fx.mailCount(), 1);
    const QStringList log = cu::test::logTexts().mid(before.size());
    if (line.isEmpty()) {
        QVERIFY(log.filter(u"controle: "_s).isEmpty());
        return;
    }
    QCOMPARE(log.last(), line);
    QCOMPARE(fx.list.lines.last(), line);
}

QTEST_GUILESS_MAIN(TestChangeCheck)
#include "tst_changecheck.moc"
