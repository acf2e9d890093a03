// controleerurl-db create [DIR]: makes an empty page database DIR/zandvlok.mdb with its three
// tables and four message rows; without DIR, in the directory where the program looks for it by
// default. The program itself never creates the database.

#include "app/paths.h"
#include "db/database.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QString>

#include <cstdio>
#include <cstring>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace
{

constexpr const char *kUsage = "Usage: controleerurl-db create [DIRECTORY]\n";
constexpr const char *kHelp =
    "Makes an empty page database zandvlok.mdb for controleerurl in DIRECTORY, or without it\n"
    "where controleerurl looks for the database by default. A file that is there is never\n"
    "touched.\n"
    "\n"
    "  --help     show this text and end\n"
    "  --version  show the version and end\n"
    "\n"
    "Exit status: 0 created, 1 nothing created (the reason on stderr), 2 wrong arguments.\n";

[[nodiscard]] int fail(const QString &message)
{
    std::fprintf(stderr, "controleerurl-db: %s\n", message.toLocal8Bit().constData());
    return 1;
}

[[nodiscard]] int usage(const char *wrong)
{
    if (wrong)
        std::fprintf(stderr, "controleerurl-db: unknown argument: %s\n", wrong);
    std::fputs(kUsage, stderr);
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("controleerurl-db %s\n", CU_VERSION);
            return 0;
        }
    }
    if (argc < 2 || std::strcmp(argv[1], "create") != 0)
        return usage(argc < 2 ? nullptr : argv[1]);
    if (argc > 3)
        return usage(argv[3]);
    if (argc == 3 && argv[2][0] == '-' && argv[2][1] != '\0')
        return usage(argv[2]);

#ifdef Q_OS_UNIX
    // The database and a data directory made for it are the user's alone: they hold the
    // recipients' addresses.
    ::umask(077);
#endif
    QCoreApplication app(argc, argv);
    // The tool stands next to the program, so it shares the program's choice of directory.
    cu::nameProgram(QStringLiteral("controleerurl"));
    const QString dir = argc == 3 ? QString::fromLocal8Bit(argv[2]) : cu::filesDir();
    if (!QFileInfo(dir).isDir())
        return fail(QStringLiteral("no such directory: ") + dir);

    const QString path =
        QDir::toNativeSeparators(QDir(dir).filePath(QLatin1String(cu::db::kDatabaseFile)));
    if (auto made = cu::db::createDatabase(path); !made) {
        // The engine's own texts do not name the file.
        const QString &why = made.error().description;
        return fail(why.contains(path) ? why : path + QStringLiteral(": ") + why);
    }

    std::printf("created %s\n", path.toLocal8Bit().constData());
    return 0;
}
