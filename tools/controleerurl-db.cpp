// controleerurl-db create DIR: makes an empty page database DIR/zandvlok.mdb with its three
// tables and four message rows. The program itself never creates the database.

#include "db/database.h"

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
    if (argc != 3 || std::strcmp(argv[1], "create") != 0)
        return fail(QStringLiteral("usage: controleerurl-db create DIR"));

    const QString dir = QString::fromLocal8Bit(argv[2]);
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
