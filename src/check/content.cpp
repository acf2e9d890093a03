#include "check/content.h"

#include "lang/wijziging.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QThread>

#include <dtl/dtl.hpp>

#include <algorithm>
#include <atomic>
#include <thread>

namespace cu::check
{
namespace
{

using namespace Qt::StringLiterals;

constexpr qint64 kBlock = 64 * 1024;

// Lines of context around a change in a diff.
constexpr qsizetype kContext = 3;

// Pages per worker below which another thread costs more than it saves.
constexpr qsizetype kPagesPerWorker = 64;

bool isControl(uchar b)
{
    const bool c0 = b < 0x20 && b != '\t' && b != '\n' && b != '\f' && b != '\r';
    return c0 || b == 0x7f || (b >= 0x80 && b <= 0x9f);
}

} // namespace

std::expected<PageContent, QString> readPageContent(const QString &path, qint64 keepLimit)
{
    // Opening a pipe or a device could wait forever, or never end.
    if (const QFileInfo info(path); info.exists() && !info.isFile())
        return std::unexpected(u"not a regular file"_s);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::unexpected(f.errorString());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    PageContent out;
    if (keepLimit > 0)
        out.bytes.emplace().reserve(std::min(f.size(), keepLimit));
    QByteArray block(kBlock, Qt::Uninitialized);
    for (;;) {
        const qint64 n = f.read(block.data(), kBlock);
        if (n < 0)
            return std::unexpected(f.errorString());
        if (n == 0)
            break;
        const QByteArrayView part(block.constData(), n);
        hash.addData(part);
        if (out.bytes) {
            if (out.bytes->size() + n > keepLimit)
                out.bytes.reset();
            else
                out.bytes->append(part);
        }
    }
    out.sha256 = hash.result();
    return out;
}

std::vector<std::expected<QByteArray, QString>> sha256OfFiles(const QStringList &paths)
{
    std::vector<std::expected<QByteArray, QString>> out(static_cast<size_t>(paths.size()));
    std::atomic<qsizetype> next{0};
    const auto work = [&] {
        for (qsizetype i; (i = next.fetch_add(1)) < paths.size();) {
            auto read = readPageContent(paths.at(i));
            out[static_cast<size_t>(i)] = read ? std::expected<QByteArray, QString>(read->sha256)
                                               : std::unexpected(read.error());
        }
    };
    const qsizetype wanted = (paths.size() + kPagesPerWorker - 1) / kPagesPerWorker;
    const qsizetype workers = std::clamp<qsizetype>(wanted, 1, QThread::idealThreadCount());
    {
        std::vector<std::jthread> helpers;
        for (qsizetype i = 1; i < workers; ++i)
            helpers.emplace_back(work);
        work();
    }
    return out;
}

std::optional<QString> pageText(const QByteArray &bytes)
{
    if (bytes.contains('\0'))
        return std::nullopt;
    QStringDecoder utf8(QStringConverter::Utf8);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) {
        if (text.startsWith(QChar::ByteOrderMark))
            text.remove(0, 1);
        return text;
    }
    if (std::any_of(bytes.begin(), bytes.end(), [](char b) { return isControl(uchar(b)); }))
        return std::nullopt;
    return QString::fromLatin1(bytes);
}

QStringList textLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'\n' && c != u'\r')
            continue;
        lines << text.sliced(start, i - start);
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines << text.sliced(start);
    return lines;
}

QStringList unifiedDiff(const QStringList &before, const QStringList &after)
{
    // The hunks are built here from dtl's edit script: its own hunks carry a fourth line of
    // context at the end of the file and number an empty range from 1 instead of 0.
    dtl::Diff<QString, QStringList> diff(before, after);
    diff.compose();
    const auto script = diff.getSes().getSequence();
    const auto n = static_cast<qsizetype>(script.size());
    const auto common = [&](qsizetype i) {
        return script[size_t(i)].second.type == dtl::SES_COMMON;
    };

    // "a,b" of a hunk head; a range of one line is its number alone, an empty range is numbered
    // by the line before it.
    const auto range = [](qsizetype first, qsizetype count) {
        if (count == 1)
            return QString::number(first);
        return u"%1,%2"_s.arg(count == 0 ? first - 1 : first).arg(count);
    };

    QStringList out;
    qsizetype lineBefore = 1, lineAfter = 1; // line numbers at position i of the script
    for (qsizetype i = 0; i < n;) {
        if (common(i)) {
            ++lineBefore, ++lineAfter, ++i;
            continue;
        }
        // A hunk: the context before the first change, then changes until one is followed by
        // more than twice the context of common lines (or the end), then the context after.
        const qsizetype start = std::max<qsizetype>(0, i - kContext);
        qsizetype end = i;
        for (qsizetype gap = 0; end < n && gap <= 2 * kContext; ++end)
            gap = common(end) ? gap + 1 : 0;
        while (end > i && common(end - 1))
            --end;
        end = std::min(n, end + kContext);

        qsizetype firstBefore = lineBefore - (i - start), firstAfter = lineAfter - (i - start);
        qsizetype countBefore = 0, countAfter = 0;
        QStringList body;
        for (qsizetype k = start; k < end;) {
            if (common(k)) {
                body << u' ' + script[size_t(k)].first;
                ++countBefore, ++countAfter, ++k;
                continue;
            }
            // A run of changes: what goes, then what comes.
            qsizetype runEnd = k;
            while (runEnd < end && !common(runEnd))
                ++runEnd;
            for (const auto type : {dtl::SES_DELETE, dtl::SES_ADD}) {
                for (qsizetype r = k; r < runEnd; ++r) {
                    if (script[size_t(r)].second.type != type)
                        continue;
                    body << (type == dtl::SES_ADD ? u'+' : u'-') + script[size_t(r)].first;
                    ++(type == dtl::SES_ADD ? countAfter : countBefore);
                }
            }
            k = runEnd;
        }
        out << u"@@ -%1 +%2 @@"_s.arg(range(firstBefore, countBefore),
                                      range(firstAfter, countAfter));
        out << body;
        lineBefore = firstBefore + countBefore;
        lineAfter = firstAfter + countAfter;
        i = end;
    }
    return out;
}

QStringList shownChange(const std::optional<QByteArray> &previous,
                        const std::optional<QByteArray> &current, const QString &paginaTaal)
{
    using lang::GeenWijziging;
    if (!current)
        return {lang::wijzigingOnbekend(paginaTaal, GeenWijziging::TeGroot)};
    const std::optional<QString> now = pageText(*current);
    if (!now)
        return {lang::wijzigingOnbekend(paginaTaal, GeenWijziging::GeenTekst)};
    const std::optional<QString> was = previous ? pageText(*previous) : std::nullopt;
    if (!was)
        return {lang::wijzigingOnbekend(paginaTaal, GeenWijziging::GeenVorige)};

    QStringList lines = unifiedDiff(textLines(*was), textLines(*now));
    if (lines.isEmpty())
        return {lang::geenRegelsGewijzigd(paginaTaal)};
    if (lines.size() > kMaxShownLines) {
        const qsizetype leftOut = lines.size() - kMaxShownLines;
        lines.resize(kMaxShownLines);
        lines << lang::regelsWeggelaten(paginaTaal, leftOut);
    }
    return lines;
}

} // namespace cu::check
