/*
 * Loads a local file into memory in one go and answers every refusal with a Notice that names the
 * path and words the reason.
 */
#include "import/sourcefile.h"

#include "lang/teksten.h"

#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace cu::import
{

std::expected<QByteArray, Notice> readSourceFile(const QString &path, qint64 limit,
                                                 const QString &limitText)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return std::unexpected(Notice{Problem::NoSource, path, 0,
                                      info.exists()
                                          ? lang::reden(lang::Reden::GeenGewoonBestand)
                                          : lang::reden(lang::Reden::BestandBestaatNiet)});
    if (info.size() > limit)
        return std::unexpected(Notice{Problem::TooLarge, path, 0, limitText});
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::unexpected(
            Notice{Problem::NoSource, path, 0, lang::systemText(f.errorString())});
    // A file that grew since it was measured is still read no further than the limit.
    QByteArray bytes = f.read(limit + 1);
    // The one byte asked for beyond the limit tells a file that fits exactly from a longer one:
    // with a limit of 10, a file of 10 bytes passes, while 11 bytes read means too large.
    if (bytes.size() > limit)
        return std::unexpected(Notice{Problem::TooLarge, path, 0, limitText});
    return bytes;
}

} // namespace cu::import
