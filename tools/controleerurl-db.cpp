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

namespace
{

int fail(const QString &message)
{
    std::fprintf(stderr, "controleerurl-db: %s\n", message.toLocal8Bit().constData());
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2 || argc > 3 || std::strcmp(argv[1], "create") != 0)
        return fail(QStringLiteral("usage: controleerurl-db create [DIR]"));

    // The tool stands next to the program, so it shares the program's choice of directory.
    cu::nameProgram(QStringLiteral("controleerurl"));
    const QString dir = argc == 3 ? QString::fromLocal8Bit(argv[2]) : cu::filesDir();
    if (!QFileInfo(dir).isDir())
        return fail(QStringLiteral("no such directory: ") + dir);

    const QString path =
        QDir::toNativeSeparators(QDir(dir).filePath(QLatin1String(cu::db::kDatabaseFile)));
    if (auto made = cu::db::createDatabase(path); !made)
        return fail(made.error().description + QStringLiteral(" (") +
                    QString::number(made.error().number) + QLatin1Char(')'));

    std::printf("created %s\n", path.toLocal8Bit().constData());
    return 0;
}
