// Times a check run over many unchanged pages against a bare loop that stats the same files and
// stores their rows in one transaction. Not a test: run it from a Release build.

#include "app/paths.h"
#include "app/progress.h"
#include "check/changecheck.h"
#include "db/database.h"
#include "log/log.h"
#include "mail/mailtransport.h"
#include "settings/instellingen.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace
{

constexpr int kPages = 10000;
constexpr int kRounds = 3;

class NoList final : public cu::ProgressList
{
public:
    void addLine(const QString &) override {}
    void setVisible(bool) override {}
};

bool exec(sqlite3 *db, const char *sql)
{
    char *err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, err ? err : "?");
        sqlite3_free(err);
        return false;
    }
    return true;
}

// Page files of a few hundred bytes and rows that hold their current length and time.
bool fill(const QString &dir, sqlite3 *db)
{
    const QString locatie = dir + cu::dirSeparator();
    if (!exec(db, "BEGIN"))
        return false;
    sqlite3_stmt *ins = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO beschikbare_applicaties (naam, locatie, URL, grootte, datum, "
                       "taal) VALUES (?1, ?2, ?3, ?4, ?5, 'NL')",
                       -1, &ins, nullptr);
    for (int i = 0; i < kPages; ++i) {
        const QString naam = u"page%1.html"_s.arg(i, 5, 10, QLatin1Char('0'));
        QFile f(locatie + naam);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(QByteArray(200 + i % 300, 'x'));
        f.close();
        const QFileInfo info(f.fileName());
        const QByteArray n = naam.toUtf8(), l = locatie.toUtf8();
        const QByteArray u = (u"http://www.example.org/"_s + naam).toUtf8();
        const QByteArray t = cu::check::ChangeCheck::tijdTekst(info.lastModified()).toUtf8();
        sqlite3_bind_text(ins, 1, n.constData(), int(n.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 2, l.constData(), int(l.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 3, u.constData(), int(u.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(ins, 4, info.size());
        sqlite3_bind_text(ins, 5, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(ins) != SQLITE_DONE)
            return false;
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    return exec(db, "COMMIT");
}

// What any check must do at least: read the rows, stat each file, store length and time.
bool bareLoop(sqlite3 *db)
{
    sqlite3_stmt *sel = nullptr, *upd = nullptr;
    sqlite3_prepare_v2(db, "SELECT applicatieID, locatie, naam FROM beschikbare_applicaties", -1,
                       &sel, nullptr);
    sqlite3_prepare_v2(db,
                       "UPDATE beschikbare_applicaties SET grootte = ?1, datum = ?2 "
                       "WHERE applicatieID = ?3",
                       -1, &upd, nullptr);
    exec(db, "BEGIN");
    int rows = 0;
    while (sqlite3_step(sel) == SQLITE_ROW) {
        const qint64 id = sqlite3_column_int64(sel, 0);
        const QString pad =
            QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(sel, 1))) +
            QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(sel, 2)));
        const QFileInfo info(pad);
        const QByteArray t = cu::check::ChangeCheck::tijdTekst(info.lastModified()).toUtf8();
        sqlite3_bind_int64(upd, 1, info.size());
        sqlite3_bind_text(upd, 2, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(upd, 3, id);
        sqlite3_step(upd);
        sqlite3_reset(upd);
        ++rows;
    }
    sqlite3_finalize(sel);
    sqlite3_finalize(upd);
    return exec(db, "COMMIT") && rows == kPages;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    if (!tmp.isValid())
        return 1;
    const QString dir = QDir::toNativeSeparators(tmp.path());
    cu::setExecutable(dir, u"controleerurl"_s);
    QDir(tmp.path()).mkpath(u"pages"_s);
    const QString dbPath = tmp.filePath(QString::fromLatin1(cu::db::kDatabaseFile));
    if (auto made = cu::db::createDatabase(dbPath); !made) {
        std::fprintf(stderr, "createDatabase: %s\n", qUtf8Printable(made.error().description));
        return 1;
    }
    auto db = cu::db::Database::open(dbPath);
    if (!db) {
        std::fprintf(stderr, "open: %s\n", qUtf8Printable(db.error().description));
        return 1;
    }
    sqlite3 *raw = (*db)->handle();
    if (!fill(QDir::toNativeSeparators(tmp.filePath(u"pages"_s)), raw))
        return 1;

    cu::settings::instellingen().controle = 0;
    cu::settings::instellingen().loggen = true; // a page seen as changed or missing would log
    NoList list1;
    cu::mail::MailTransport mail(list1);
    bool autoControle = true;
    int stops = 0;
    cu::check::ChangeCheck check(**db, list1, mail, autoControle, {[&] { ++stops; }, [](bool) {}});

    qint64 bestCheck = -1, bestLoop = -1;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer t;
        t.start();
        check.CheckFile();
        const qint64 c = t.nsecsElapsed();
        t.restart();
        if (!bareLoop(raw))
            return 1;
        const qint64 l = t.nsecsElapsed();
        bestCheck = bestCheck < 0 ? c : std::min(bestCheck, c);
        bestLoop = bestLoop < 0 ? l : std::min(bestLoop, l);
    }
    if (stops != kRounds || QFile::exists(cu::log::logPath())) {
        std::fprintf(stderr, "the check did not run cleanly (stops %d, or a log was written)\n",
                     stops);
        return 1;
    }

    const double checkMs = bestCheck / 1e6, loopMs = bestLoop / 1e6;
    const double ratio = checkMs / loopMs;
    std::printf("pages            %d\n", kPages);
    std::printf("check run        %.1f ms\n", checkMs);
    std::printf("bare loop        %.1f ms\n", loopMs);
    std::printf("ratio            %.2f (target <= 2)\n", ratio);
    std::printf("verdict          %s\n", ratio <= 2.0 && checkMs < 1000.0 ? "met" : "MISSED");
    return 0;
}
