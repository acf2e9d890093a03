#include "check/content.h"

#include "app/runtime.h"
#include "check/charset.h"
#include "check/editscript_p.h"
#include "lang/teksten.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QThread>

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#ifdef Q_OS_LINUX
#include <sched.h>
#endif
#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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

// The cores this process may run on: with taskset or a cgroup's cpuset fewer than the machine
// has, and more threads than cores only switch between each other.
qsizetype usableCores()
{
#ifdef Q_OS_LINUX
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
#endif
    return std::max(1, QThread::idealThreadCount());
}

} // namespace

// SHA-256 through libcrypto, many times faster than QCryptographicHash on the same processor.
class ContentDigest::Sha256
{
public:
    Sha256() : ctx_(takeContext())
    {
        // Fetched once: the implicit fetch of EVP_sha256() at every file takes the provider
        // store's lock, which all the digesting threads contend for.
        static EVP_MD *const fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        const EVP_MD *md = fetched ? fetched : EVP_sha256();
        ok_ = ctx_ && EVP_DigestInit_ex(ctx_.get(), md, nullptr) == 1;
    }
    void add(QByteArrayView part)
    {
        ok_ = ok_ && EVP_DigestUpdate(ctx_.get(), part.data(), size_t(part.size())) == 1;
    }
    std::optional<QByteArray> result()
    {
        QByteArray out(EVP_MAX_MD_SIZE, Qt::Uninitialized);
        unsigned size = 0;
        if (!ok_ ||
            EVP_DigestFinal_ex(ctx_.get(), reinterpret_cast<uchar *>(out.data()), &size) != 1)
            return std::nullopt;
        out.resize(size);
        return out;
    }

private:
    struct Free {
        void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
    };
    using Context = std::unique_ptr<EVP_MD_CTX, Free>;

    // Contexts are kept per thread and initialised afresh: making and freeing one for every file
    // cost more than hashing a small page. Digests alive together each take their own.
    static std::vector<Context> &spareContexts()
    {
        thread_local std::vector<Context> spare;
        return spare;
    }
    static Context takeContext()
    {
        auto &spare = spareContexts();
        if (spare.empty())
            return Context(EVP_MD_CTX_new());
        Context ctx = std::move(spare.back());
        spare.pop_back();
        return ctx;
    }

public:
    ~Sha256()
    {
        if (auto &spare = spareContexts(); ctx_ && spare.size() < kSpareContexts)
            spare.push_back(std::move(ctx_));
    }

private:
    static constexpr size_t kSpareContexts = 4;
    Context ctx_;
    bool ok_ = false;
};

ContentDigest::ContentDigest(qint64 keepLimit, qint64 expectedSize)
    : hash_(std::make_unique<Sha256>()), keepLimit_(keepLimit)
{
    if (keepLimit > 0)
        bytes_.emplace().reserve(std::clamp<qint64>(expectedSize, 0, keepLimit));
}

ContentDigest::~ContentDigest() = default;

void ContentDigest::add(QByteArrayView part)
{
    hash_->add(part);
    size_ += part.size();
    if (bytes_) {
        if (size_ > keepLimit_)
            bytes_.reset();
        else
            bytes_->append(part);
    }
}

std::expected<PageContent, QString> ContentDigest::result()
{
    auto digest = hash_->result();
    if (!digest)
        return std::unexpected(lang::reden(lang::Reden::DigestNiet));
    PageContent out;
    out.length = size_;
    out.sha256 = std::move(*digest);
    out.bytes = std::move(bytes_);
    return out;
}

std::expected<QByteArray, QString> sha256Of(QByteArrayView bytes)
{
    ContentDigest digest;
    digest.add(bytes);
    auto made = digest.result();
    if (!made)
        return std::unexpected(made.error());
    return std::move(made->sha256);
}

namespace
{

// Reads the blocks of an open file: readBlock gives a block's size, 0 at the end, or the error.
// Adds the digest and, up to keepLimit, the bytes to what the file's fstat said.
template <typename ReadBlock>
std::expected<PageContent, QString> readBlocks(PageContent out, qint64 keepLimit,
                                               ReadBlock readBlock)
{
    ContentDigest digest(keepLimit, out.length);
    thread_local std::unique_ptr<char[]> block(new char[size_t(kBlock)]);
    for (qint64 total = 0;;) {
        // A large file takes seconds; a stop must not wait for its end.
        if (stopRequested())
            return std::unexpected(lang::reden(lang::Reden::ControleGestopt));
        const std::expected<qint64, QString> n = readBlock(block.get());
        if (!n)
            return std::unexpected(n.error());
        if (*n == 0)
            break;
        digest.add(QByteArrayView(block.get(), *n));
        total += *n;
        // A short read of a regular file is its end; where it also ends at the size fstat gave,
        // the read that would only confirm it is spared. A file that grew reads on to its end.
        if (*n < kBlock && total == out.length)
            break;
    }
    auto read = digest.result();
    if (!read)
        return read;
    out.sha256 = std::move(read->sha256);
    out.bytes = std::move(read->bytes);
    return out;
}

} // namespace

std::expected<PageContent, QString> readPageContent(const QString &path, qint64 keepLimit)
{
    // The platform would cut the path at a NUL and read another file.
    if (path.contains(QChar(u'\0')))
        return std::unexpected(lang::reden(lang::Reden::OngeldigeBestandsnaam));
#ifdef Q_OS_UNIX
    // Not blocking: a pipe without a writer would hold the open for ever. Anything but a regular
    // file is closed unread, as a device could never end.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(lang::systemReason(errno));
    const auto closed = qScopeGuard([fd] { ::close(fd); });
    struct stat st {
    };
    if (::fstat(fd, &st) != 0)
        return std::unexpected(lang::systemReason(errno));
    if (!S_ISREG(st.st_mode))
        return std::unexpected(lang::reden(lang::Reden::GeenGewoonBestand));
    return readBlocks({qint64(st.st_size),
                       qint64(st.st_mtime),
                       {},
                       {},
                       FileIdentity{quint64(st.st_dev), quint64(st.st_ino)}},
                      keepLimit, [fd](char *to) -> std::expected<qint64, QString> {
                          for (;;) {
                              const ssize_t n = ::read(fd, to, size_t(kBlock));
                              if (n >= 0)
                                  return qint64(n);
                              if (errno != EINTR)
                                  return std::unexpected(lang::systemReason(errno));
                          }
                      });
#else
    // Opening a pipe or a device could wait forever, or never end.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        return std::unexpected(lang::reden(lang::Reden::GeenGewoonBestand));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::unexpected(lang::systemText(f.errorString()));
    return readBlocks({f.size(), info.lastModified().toSecsSinceEpoch(), {}, {}}, keepLimit,
                      [&f](char *to) -> std::expected<qint64, QString> {
                          const qint64 n = f.read(to, kBlock);
                          if (n < 0)
                              return std::unexpected(lang::systemText(f.errorString()));
                          return n;
                      });
#endif
}

void inParallel(qsizetype count, const std::function<void(qsizetype)> &work)
{
    std::atomic<qsizetype> next{0};
    const auto worker = [&] {
        for (qsizetype i; (i = next.fetch_add(1)) < count;)
            work(i);
    };
    const qsizetype wanted = (count + kPagesPerWorker - 1) / kPagesPerWorker;
    const qsizetype workers = std::clamp<qsizetype>(wanted, 1, usableCores());
    std::vector<std::jthread> helpers;
    for (qsizetype i = 1; i < workers; ++i)
        helpers.emplace_back(worker);
    worker();
}

struct WorkAhead::State {
    enum : int { Free, Taken, Done };
    qsizetype count;
    std::function<void(qsizetype)> work;
    std::unique_ptr<std::atomic<int>[]> items;
    std::atomic<qsizetype> next{0};

    bool take(qsizetype i) const
    {
        int free = Free;
        return items[size_t(i)].compare_exchange_strong(free, Taken);
    }
    void run(qsizetype i) const
    {
        work(i);
        done(i);
    }
    void done(qsizetype i) const
    {
        items[size_t(i)].store(Done);
        items[size_t(i)].notify_all();
    }
    // What a helper does: the free items in turn.
    void help()
    {
        for (qsizetype i; (i = next.fetch_add(1)) < count;)
            if (take(i))
                run(i);
    }
};

namespace
{

// The helper threads of every WorkAhead, kept from one to the next: a run reads its pages a
// thousand at a time, and starting a dozen threads for each thousand cost more than the reads.
class Helpers
{
public:
    static Helpers &shared()
    {
        static Helpers helpers;
        return helpers;
    }
    Helpers(const Helpers &) = delete;
    Helpers &operator=(const Helpers &) = delete;
    ~Helpers()
    {
        {
            const std::scoped_lock lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        threads_.clear(); // joins them
    }

    // Lets this many helpers work on the state beside the caller.
    void post(const std::shared_ptr<WorkAhead::State> &state, qsizetype helpers)
    {
        {
            const std::scoped_lock lock(mutex_);
            for (qsizetype h = 0; h < helpers; ++h)
                posted_.push_back(state);
            while (qsizetype(threads_.size()) < helpers)
                threads_.emplace_back([this] { serve(); });
        }
        wake_.notify_all();
    }

private:
    Helpers() = default;
    void serve()
    {
        for (;;) {
            std::shared_ptr<WorkAhead::State> state;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !posted_.empty(); });
                if (stopping_)
                    return;
                state = std::move(posted_.front());
                posted_.pop_front();
            }
            state->help();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<WorkAhead::State>> posted_;
    bool stopping_ = false;
    std::vector<std::jthread> threads_; // last: joined before the rest goes
};

} // namespace

WorkAhead::WorkAhead(qsizetype count, std::function<void(qsizetype)> work)
    : state_(std::make_shared<State>())
{
    State &s = *state_;
    s.count = count;
    s.work = std::move(work);
    s.items = std::make_unique<std::atomic<int>[]>(size_t(count));
    const qsizetype wanted = (count + kPagesPerWorker - 1) / kPagesPerWorker;
    const qsizetype helpers = std::clamp<qsizetype>(wanted, 1, usableCores()) - 1;
    if (helpers == 0) {
        // Nobody to work beside: everything now, as inParallel does it.
        for (qsizetype i = 0; i < count; ++i)
            s.run(i);
        return;
    }
    Helpers::shared().post(state_, helpers);
}

WorkAhead::~WorkAhead()
{
    // What nobody needed is not done any more; what a helper is doing is waited for, since its
    // work uses what its owner is about to free.
    State &s = *state_;
    for (qsizetype i = 0; i < s.count; ++i) {
        if (s.take(i))
            s.done(i);
        for (int now; (now = s.items[size_t(i)].load()) != State::Done;)
            s.items[size_t(i)].wait(now);
    }
}

void WorkAhead::need(qsizetype i)
{
    State &s = *state_;
    if (s.take(i)) {
        s.run(i);
        return;
    }
    // A helper has it: meanwhile this thread takes the next free ones, as a helper would, so that
    // on few cores the helpers are not left alone with the work.
    while (s.items[size_t(i)].load() != State::Done) {
        const qsizetype next = s.next.fetch_add(1);
        if (next >= s.count)
            break;
        if (s.take(next))
            s.run(next);
    }
    for (int now; (now = s.items[size_t(i)].load()) != State::Done;)
        s.items[size_t(i)].wait(now);
}

std::vector<std::expected<PageContent, QString>> sha256OfFiles(const QStringList &paths)
{
    std::vector<std::expected<PageContent, QString>> out(static_cast<size_t>(paths.size()));
    inParallel(paths.size(),
               [&](qsizetype i) { out[static_cast<size_t>(i)] = readPageContent(paths.at(i)); });
    return out;
}

std::optional<QByteArray> keptContent(const QByteArray &vorige)
{
    if (vorige.size() < 4)
        return std::nullopt;
    const auto byte = [&](int i) { return quint32(uchar(vorige.at(i))); };
    const quint32 size = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    if (size > kKeepLimit)
        return std::nullopt;
    if (size == 0 && vorige.size() == 4)
        return QByteArray(); // how qCompress writes nothing
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return std::nullopt;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(vorige.constData() + 4));
    z.avail_in = uInt(vorige.size() - 4);
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(size);
    const int rc = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    // Whole only when the stream ends exactly where its length said.
    if (rc != Z_STREAM_END || z.avail_out != 0)
        return std::nullopt;
    return out;
}

std::optional<QString> pageText(const QByteArray &bytes, const QByteArray &charset)
{
    const auto named = pageCharset(bytes, charset, CharsetRule::Bytes);
    if (!named)
        return std::nullopt;
    if (named->guessed) {
        if (named->name == "UTF-8")
            return QStringDecoder(QStringConverter::Utf8).decode(bytes.sliced(named->skip));
        return QString::fromLatin1(bytes);
    }
    QStringDecoder decode(named->name.constData());
    QString text = decode.decode(bytes);
    // Where ICU decodes (a charset Qt has no decoder of its own for), a byte the charset lacks
    // shows as U+FFFD, as the diff always showed it.
    if (decode.hasError() && QStringConverter::encodingForName(named->name.constData()))
        return std::nullopt;
    if (text.startsWith(QChar::ByteOrderMark)) // the byte-order mark, decoded
        text.remove(0, 1);
    if (std::any_of(text.cbegin(), text.cend(), [](QChar c) {
            return c.unicode() < 0x100 && isControlByte(uchar(c.unicode()));
        }))
        return std::nullopt;
    return text;
}

QList<QStringView> textLines(QStringView text)
{
    QList<QStringView> lines;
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

namespace
{

QString marked(QChar mark, QStringView text)
{
    QString out;
    out.reserve(text.size() + 1);
    out += mark;
    out += text;
    return out;
}

} // namespace

std::optional<QStringList> unifiedDiff(const QList<QStringView> &before,
                                       const QList<QStringView> &after)
{
    // Only the middle between the common head and tail goes to dtl, so one change in a long file
    // costs what the change costs; the hunks need no more than kContext lines of either.
    const qsizetype shorter = std::min(before.size(), after.size());
    qsizetype head = 0, tail = 0;
    while (head < shorter && before[head] == after[head])
        ++head;
    while (tail < shorter - head &&
           before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    if (head == before.size() && head == after.size())
        return QStringList();
    auto middle = middleScript(before, after, head, tail);
    if (!middle)
        return std::nullopt;

    // The hunks are built here from the edit script: dtl's own carry a fourth line of context
    // at the end of the file and number an empty range from 1 instead of 0.
    const qsizetype lead = std::min(head, kContext), trail = std::min(tail, kContext);
    std::vector<Step> script;
    script.reserve(middle->size() + size_t(lead + trail));
    for (qsizetype i = head - lead; i < head; ++i)
        script.push_back({Edit::Common, i, i});
    script.insert(script.end(), middle->begin(), middle->end());
    middle.reset();
    for (qsizetype i = 0; i < trail; ++i)
        script.push_back({Edit::Common, before.size() - tail + i, after.size() - tail + i});

    const auto n = static_cast<qsizetype>(script.size());
    const auto common = [&](qsizetype i) { return script[size_t(i)].type == Edit::Common; };

    // "a,b" of a hunk head; a range of one line is its number alone, an empty range is numbered
    // by the line before it.
    const auto range = [](qsizetype first, qsizetype count) {
        if (count == 1)
            return QString::number(first);
        return u"%1,%2"_s.arg(count == 0 ? first - 1 : first).arg(count);
    };

    QStringList out;
    // Line numbers at position i of the script.
    qsizetype lineBefore = head - lead + 1, lineAfter = head - lead + 1;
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
                body << marked(u' ', before[script[size_t(k)].before]);
                ++countBefore, ++countAfter, ++k;
                continue;
            }
            // A run of changes: what goes, then what comes.
            qsizetype runEnd = k;
            while (runEnd < end && !common(runEnd))
                ++runEnd;
            for (qsizetype r = k; r < runEnd; ++r) {
                if (script[size_t(r)].type == Edit::Delete)
                    body << marked(u'-', before[script[size_t(r)].before]), ++countBefore;
            }
            for (qsizetype r = k; r < runEnd; ++r) {
                if (script[size_t(r)].type == Edit::Add)
                    body << marked(u'+', after[script[size_t(r)].after]), ++countAfter;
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

QStringList shownChange(const std::expected<QByteArray, lang::ChangeNotShown> &previous,
                        const std::optional<QByteArray> &current, const QString &paginaTaal,
                        const QByteArray &charset)
{
    using lang::ChangeNotShown;
    if (!current)
        return {lang::changeNotShown(paginaTaal, ChangeNotShown::TooLarge)};
    const std::optional<QString> now = pageText(*current, charset);
    if (!now)
        return {lang::changeNotShown(paginaTaal, ChangeNotShown::NotText)};
    if (!previous)
        return {lang::changeNotShown(paginaTaal, previous.error())};
    const std::optional<QString> was = pageText(*previous, charset);
    if (!was)
        return {lang::changeNotShown(paginaTaal, ChangeNotShown::NoPrevious)};

    std::optional<QStringList> lines = unifiedDiff(textLines(*was), textLines(*now));
    if (!lines)
        return {lang::changeNotShown(paginaTaal, ChangeNotShown::TooManyChanges)};
    if (lines->isEmpty())
        return {lang::noLineChanged(paginaTaal)};
    if (lines->size() > kMaxShownLines) {
        const qsizetype leftOut = lines->size() - kMaxShownLines;
        lines->resize(kMaxShownLines);
        *lines << lang::linesLeftOut(paginaTaal, leftOut);
    }
    return *lines;
}

} // namespace cu::check
