#pragma once

#include "app/paths.h"
#include "lang/changetexts.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace cu::check
{

// Page files up to this size keep their content for showing the next change.
inline constexpr qint64 kKeepLimit = 1024 * 1024;

// What one read of a page file yields: its length and modification time as it was opened, its
// SHA-256 digest and, when the file is not larger than the limit asked for, its bytes.
struct PageContent {
    qint64 length = 0;
    qint64 modified = 0; // seconds since the epoch
    QByteArray sha256;
    std::optional<QByteArray> bytes; // empty when the file was larger than the limit
    // The file read, where one was read on a Unix system.
    std::optional<FileIdentity> file;
};

// Takes a page's bytes in pieces as they come: digests them, and keeps them while they total at
// most keepLimit bytes (keepLimit 0 keeps nothing).
class ContentDigest
{
public:
    explicit ContentDigest(qint64 keepLimit = 0, qint64 expectedSize = 0);
    ~ContentDigest();
    ContentDigest(const ContentDigest &) = delete;
    ContentDigest &operator=(const ContentDigest &) = delete;
    void add(QByteArrayView part);
    qint64 size() const { return size_; }
    // The error when the digest could not be computed.
    [[nodiscard]] std::expected<PageContent, QString> result();

private:
    class Sha256;
    std::unique_ptr<Sha256> hash_;
    qint64 keepLimit_;
    qint64 size_ = 0;
    std::optional<QByteArray> bytes_;
};

// The SHA-256 digest of bytes in memory, by libcrypto as the files' are; the error says that it
// could not be made.
[[nodiscard]] std::expected<QByteArray, QString> sha256Of(QByteArrayView bytes);

// Reads the file in blocks, never whole into memory beyond keepLimit bytes; keepLimit 0 keeps
// nothing. One open, one fstat, the reads and a close: nothing else touches the file. The error
// says why the file could not be read, or that a stop was asked for (checked before every block).
[[nodiscard]] std::expected<PageContent, QString> readPageContent(const QString &path,
                                                                  qint64 keepLimit = 0);

// Runs work(0) to work(count - 1) spread over the processor's cores, at least 64 items a thread.
void inParallel(qsizetype count, const std::function<void(qsizetype)> &work);

// Runs work(0) to work(count - 1) on helper threads beside the caller, who goes on with its own
// work meanwhile and asks for each item when it needs it: an item no helper took yet is done
// then by the caller itself. Helpers as inParallel would use, less the caller's own core; where
// that leaves none (one core, or at most 64 items), every item is done at once, in the
// constructor. The helper threads stay for the next WorkAhead. The destructor waits for the items
// under way; those nobody took are left undone.
class WorkAhead
{
public:
    WorkAhead(qsizetype count, std::function<void(qsizetype)> work);
    ~WorkAhead();
    WorkAhead(const WorkAhead &) = delete;
    WorkAhead &operator=(const WorkAhead &) = delete;
    // Returns once item i is done.
    void need(qsizetype i);

    struct State; // the items, shared with the helpers that work on them

private:
    std::shared_ptr<State> state_;
};

// The digests of many files (with their lengths and times, no bytes), spread over the
// processor's cores; an entry whose file could not be read (or was cut off by a stop) holds the
// reason.
std::vector<std::expected<PageContent, QString>> sha256OfFiles(const QStringList &paths);

// The page's bytes as text, in the charset pageCharset() gives the diff of the bytes
// (CharsetRule::Bytes): a leading byte-order mark dropped; none when they are no text, as when a
// named charset gives control characters besides TAB, LF, FF and CR.
std::optional<QString> pageText(const QByteArray &bytes, const QByteArray &charset = {});

// The content kept in vorige, as qCompress wrote it (the length in four bytes, big-endian, then a
// zlib stream); empty when it is damaged. Never inflates more than kKeepLimit bytes.
std::optional<QByteArray> keptContent(const QByteArray &vorige);

// The lines of a text, split at CR LF, a bare LF or a bare CR; a closing line end opens no
// further line. The views point into text.
QList<QStringView> textLines(QStringView text);

// A unified diff of two line lists with three lines of context: "@@ -a,b +c,d @@" hunk heads,
// then the lines marked " ", "-" or "+". Empty when the lines are the same; none when finding it
// would cost more than about 50 MB or a second, which only changes of many lines in large
// files reach.
std::optional<QStringList> unifiedDiff(const QList<QStringView> &before,
                                       const QList<QStringView> &after);

// The most lines of a diff a warning shows.
inline constexpr qsizetype kMaxShownLines = 200;

// The lines a warning shows of a page's change: the diff of the previous and the current bytes,
// cut after kMaxShownLines lines by one "…" line that counts the lines left out; or one line
// saying why the change cannot be shown. previous holds why there is no previous content when
// there is none; current is empty when the file is too large to keep. In the page's language;
// both read as text by charset.
QStringList shownChange(const std::expected<QByteArray, lang::ChangeNotShown> &previous,
                        const std::optional<QByteArray> &current, const QString &paginaTaal,
                        const QByteArray &charset = {});

} // namespace cu::check
