// A site's pages from its sitemap: a file or an address, a sitemap index, either gzipped.
#include "import/bulkimport.h"

#include "check/remotefetch.h"
#include "check/remotesource.h"
#include "import/sourcefile.h"
#include "lang/teksten.h"

#include <QUrl>

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <zlib.h>

#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace cu::import
{

namespace
{

// What the notices show; the limit enforced is kMaxSitemapBytes, so the two must change together.
constexpr const char *kLimitText = "50 MiB";

// A sitemap's bytes, or why there are none.
using Bytes = std::expected<QByteArray, Notice>;

// Unpacks gzip (or passes the bytes through), never beyond the limit.
Bytes unpacked(const QByteArray &bytes, const QString &where)
{
    // The first two bytes decide, not the name or a header of the answer: plain XML under a gzip
    // name passes through unchanged.
    if (!bytes.startsWith("\x1f\x8b"))
        return bytes;
    z_stream z{};
    // Adding 16 to the window bits makes zlib expect a gzip wrapper. From here on each way out
    // must call inflateEnd, or zlib's state leaks.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)
        return std::unexpected(Notice{Problem::NotXml, where, 0, u"gzip"_s});
    QByteArray out;
    // Only a guess at the unpacked size, capped so that a large packed file cannot reserve more
    // than the limit.
    out.reserve(std::min<qsizetype>(bytes.size() * 4, kMaxSitemapBytes));
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
    z.avail_in = static_cast<uInt>(bytes.size());
    char buffer[64 * 1024];
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        z.next_out = reinterpret_cast<Bytef *>(buffer);
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            inflateEnd(&z);
            return std::unexpected(Notice{Problem::NotXml, where, 0,
                                          u"gzip: "_s + QString::fromLatin1(z.msg ? z.msg : "?")});
        }
        out.append(buffer, static_cast<qsizetype>(sizeof buffer - z.avail_out));
        // Tested after each buffer, so the output passes the limit by at most 64 KiB before
        // unpacking stops, however much the packed bytes would still give.
        if (out.size() > kMaxSitemapBytes) {
            inflateEnd(&z);
            return std::unexpected(
                Notice{Problem::TooLarge, where, 0, QString::fromLatin1(kLimitText)});
        }
        // Input used up with room left in the buffer means the stream was cut off. A full buffer
        // is no such sign: zlib may still hold output, so the loop goes round again.
        if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) {
            inflateEnd(&z);
            return std::unexpected(
                Notice{Problem::NotXml, where, 0, lang::reden(lang::Reden::GzipAfgebroken)});
        }
    }
    inflateEnd(&z);
    return out;
}

// The limit applies twice: to the file as it is stored, and again to what it unpacks to.
Bytes fromFile(const QString &path)
{
    auto bytes = readSourceFile(path, kMaxSitemapBytes, QString::fromLatin1(kLimitText));
    if (!bytes)
        return bytes;
    return unpacked(*bytes, path);
}

// Fetches the addresses many at once, with the program's fetcher and its TLS rules, and hands
// each answer to use as it comes, in their order: a few bodies are held at a time, not all.
void fetchEach(const QStringList &addresses, const std::function<void(qsizetype, Bytes)> &use)
{
    check::RemoteFetcher::Limits limits;
    limits.maxBody = kMaxSitemapBytes;
    // Bodies fetched ahead are held until taken: a few at a time bounds the memory.
    limits.ahead = 4;
    check::RemoteFetcher fetcher(check::RemotePageSource::trustedBesides(), limits);
    // The index serves as the request's number, by which take asks for its answer below.
    for (qsizetype i = 0; i < addresses.size(); ++i)
        fetcher.enqueue(check::RemoteRequest{i, QUrl(addresses[i]), {}, {}, kMaxSitemapBytes});
    for (qsizetype i = 0; i < addresses.size(); ++i) {
        const QString shown = check::shownAddress(QUrl(addresses[i]));
        const auto r = fetcher.take(i);
        // The order matters: r may be read only once it is known to hold an answer, and its bytes
        // only once they are known to be there. Each branch calls use once, so the caller hears of
        // each address exactly once, before fetchEach returns.
        if (!r)
            use(i, std::unexpected(
                       Notice{Problem::FetchFailed, shown, 0, lang::reden(lang::Reden::Gestopt)}));
        else if (r->outcome != check::RemoteResponse::Outcome::Fetched)
            use(i, std::unexpected(Notice{Problem::FetchFailed, shown, 0, r->reason}));
        else if (!r->content.bytes)
            use(i, std::unexpected(
                       Notice{Problem::TooLarge, shown, 0, QString::fromLatin1(kLimitText)}));
        else
            use(i, unpacked(*r->content.bytes, shown));
    }
}

// What a sitemap says: the <loc> of each <url> of a urlset, or of each <sitemap> of an index,
// with its line.
struct Parsed {
    // Set from the root element; it decides which children count as entries and which limit
    // applies.
    bool index = false;
    std::vector<std::pair<int, QString>> locs;
    int overLimitAt = 0; // the line of the first <loc> over the limit
    // When set, the callers drop the addresses gathered before it.
    std::optional<Notice> fatal;
};

// A SAX reading that holds nothing but the addresses. No DTD is read: a DOCTYPE ends the
// reading before any entity is declared, so no entity is ever expanded, and the parser never
// touches the network.
class SitemapReader
{
public:
    // The table starts zeroed, so events not named here have no handler. The magic number is what
    // makes libxml2 use the namespace-aware element handlers and serror.
    explicit SitemapReader(const QString &where) : where_(where)
    {
        sax_.initialized = XML_SAX2_MAGIC;
        sax_.startElementNs = &SitemapReader::start;
        sax_.endElementNs = &SitemapReader::end;
        sax_.characters = &SitemapReader::text;
        sax_.cdataBlock = &SitemapReader::text;
        sax_.internalSubset = &SitemapReader::doctype;
        sax_.externalSubset = &SitemapReader::doctype;
        sax_.entityDecl = &SitemapReader::entity;
        sax_.getEntity = &SitemapReader::predefined;
        sax_.serror = &SitemapReader::failed;
    }

    // For one document only: the result is moved out and the depth is not set back, so each
    // sitemap needs a new reader.
    Parsed read(const QByteArray &bytes)
    {
        if (bytes.isEmpty()) {
            out_.fatal = Notice{Problem::NotXml, where_, 0, lang::reden(lang::Reden::Leeg)};
            return std::move(out_);
        }
        ctxt_ = xmlCreatePushParserCtxt(&sax_, this, nullptr, 0, nullptr);
        if (!ctxt_) {
            out_.fatal = Notice{Problem::NotXml, where_, 0, lang::reden(lang::Reden::GeenGeheugen)};
            return std::move(out_);
        }
        xmlCtxtUseOptions(ctxt_, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        constexpr qsizetype chunk = 256 * 1024;
        // In pieces, so that a stop ends the work early: the pieces after it are never handed
        // over.
        for (qsizetype at = 0; at < bytes.size() && !stopped_; at += chunk) {
            const qsizetype n = std::min(chunk, bytes.size() - at);
            xmlParseChunk(ctxt_, bytes.constData() + at, static_cast<int>(n), 0);
        }
        // The closing call makes libxml2 check that the document is complete; without it a file
        // cut off halfway could pass.
        if (!stopped_)
            xmlParseChunk(ctxt_, nullptr, 0, 1);
        // For a document found malformed without any error having reached failed.
        if (!out_.fatal && !stopped_ && !ctxt_->wellFormed)
            out_.fatal = Notice{Problem::NotXml, where_, 0, u"?"_s};
        xmlFreeParserCtxt(ctxt_);
        return std::move(out_);
    }

private:
    static SitemapReader &self(void *user) { return *static_cast<SitemapReader *>(user); }
    static QByteArray name(const xmlChar *n) { return reinterpret_cast<const char *>(n); }
    int line() const { return xmlSAX2GetLineNumber(ctxt_); }

    // The first problem is kept. The line is asked for before the parser is stopped, while it
    // still stands at the place.
    void stop(Problem p, const QString &detail)
    {
        if (!out_.fatal)
            out_.fatal = Notice{p, where_, line(), detail};
        stopped_ = true;
        xmlStopParser(ctxt_);
    }

    static void start(void *user, const xmlChar *localname, const xmlChar *, const xmlChar *, int,
                      const xmlChar **, int, int, const xmlChar **)
    {
        SitemapReader &s = self(user);
        const QByteArray n = name(localname);
        ++s.depth_;
        // The root arrives at depth 0 and is set to 1, so its children are at 2 and theirs at 3.
        // In a urlset only a loc directly inside a url is taken: the loc of an image nested one
        // level deeper is at 4 and ignored. Prefixes and namespaces are not looked at.
        if (s.depth_ == 0) {
            if (n == "sitemapindex")
                s.out_.index = true;
            else if (n != "urlset")
                s.stop(Problem::NotSitemap, QString::fromUtf8(n));
            s.depth_ = 1;
            return;
        }
        if (s.depth_ == 2)
            s.inEntry_ = n == (s.out_.index ? "sitemap" : "url");
        else if (s.depth_ == 3 && s.inEntry_ && n == "loc") {
            s.inLoc_ = true;
            s.locLine_ = s.line();
            s.loc_.clear();
        }
    }

    static void end(void *user, const xmlChar *, const xmlChar *, const xmlChar *)
    {
        SitemapReader &s = self(user);
        // The depth test keeps an element nested inside a loc from ending it early.
        if (s.inLoc_ && s.depth_ == 3) {
            s.inLoc_ = false;
            const int limit = s.out_.index ? kMaxIndexSitemaps : kMaxSitemapAddresses;
            // In a urlset, address 50,000 is still stored; address 50,001 sets overLimitAt, and
            // later ones leave that line as it is.
            if (static_cast<int>(s.out_.locs.size()) < limit)
                s.out_.locs.emplace_back(s.locLine_, QString::fromUtf8(s.loc_).trimmed());
            else if (!s.out_.overLimitAt)
                s.out_.overLimitAt = s.locLine_;
        }
        --s.depth_;
    }

    // The text of one loc may come in several calls, as at an entity or the edge of a piece, so it
    // is gathered here and used only when the element ends.
    static void text(void *user, const xmlChar *chars, int len)
    {
        SitemapReader &s = self(user);
        // No address is this long; a loc that is stays cut and is refused as no address.
        if (s.inLoc_ && s.loc_.size() < 64 * 1024)
            s.loc_.append(reinterpret_cast<const char *>(chars), len);
    }

    static void doctype(void *user, const xmlChar *, const xmlChar *, const xmlChar *)
    {
        self(user).stop(Problem::DtdRefused, {});
    }

    static void entity(void *user, const xmlChar *, int, const xmlChar *, const xmlChar *,
                       xmlChar *)
    {
        self(user).stop(Problem::DtdRefused, {});
    }

    // Replaces the usual lookup with the names XML itself defines, such as amp, which addresses
    // with several query parameters need. Any other name finds nothing.
    static xmlEntityPtr predefined(void *, const xmlChar *n) { return xmlGetPredefinedEntity(n); }

    static void failed(void *user, xmlErrorPtr error)
    {
        SitemapReader &s = self(user);
        // Warnings pass, but an error libxml2 could recover from still refuses the whole sitemap.
        // The first one is kept, as later ones often follow from it.
        if (s.out_.fatal || !error || error->level < XML_ERR_ERROR)
            return;
        s.out_.fatal = Notice{Problem::NotXml, s.where_, error->line,
                              QString::fromUtf8(error->message).trimmed()};
    }

    QString where_;
    xmlSAXHandler sax_{};
    xmlParserCtxtPtr ctxt_ = nullptr;
    Parsed out_;
    int depth_ = -1; // -1 before the root, 1 inside it
    bool inEntry_ = false;
    bool inLoc_ = false;
    bool stopped_ = false;
    int locLine_ = 0;
    QByteArray loc_;
};

// The page of one <loc>: its location up to the last "/" of its path, its name the rest.
void addPage(const QString &where, int line, const QString &loc, Reading &out)
{
    const QUrl url(loc, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty()) {
        out.refused.push_back(Notice{Problem::NotWebAddress, where, line, loc});
        return;
    }
    // A "/" in a query or fragment must not split the address, so the search ends before the first
    // "?" or "#". A path and query of /x/p.html?q=/z gives a location ending in /x/ and the name
    // p.html?q=/z.
    qsizetype pathEnd = loc.size();
    for (const QChar c : {u'?', u'#'})
        if (const qsizetype at = loc.indexOf(c); at >= 0)
            pathEnd = std::min(pathEnd, at);
    const qsizetype afterHost = loc.indexOf(u'/', loc.indexOf(u"//"_s) + 2);
    const qsizetype slash = loc.lastIndexOf(u'/', pathEnd - 1);
    // Refused are an address without a path, where the last slash found is one of the two before
    // the host, and a path that ends in "/", which leaves no name.
    if (afterHost < 0 || slash < afterHost || slash + 1 >= pathEnd) {
        out.refused.push_back(Notice{Problem::NoPageName, where, line, loc});
        return;
    }
    Entry e;
    e.where = where;
    e.line = line;
    e.page.locatie = loc.left(slash + 1);
    e.page.naam = loc.mid(slash + 1);
    e.page.url = loc;
    out.entries.push_back(std::move(e));
}

// The pages of a urlset; the notice of an index, where none was wanted.
void addUrlset(const QString &where, const Parsed &p, Reading &out)
{
    // Addresses within the limit are still added when the sitemap has too many; the notice comes
    // on top of them.
    for (const auto &[line, loc] : p.locs)
        addPage(where, line, loc, out);
    if (p.overLimitAt)
        out.refused.push_back(Notice{Problem::TooManyAddresses, where, p.overLimitAt, {}});
}

} // namespace

// Sets no language on its entries, so the default applies later. Only a failure of the named
// source itself is fatal; a sitemap of an index that fails becomes a refusal and the others go on.
Reading readSitemap(const QString &fileOrAddress, const Options &)
{
    Reading out;
    const bool remote = check::isRemote(fileOrAddress);
    const QString where = remote ? check::shownAddress(QUrl(fileOrAddress)) : fileOrAddress;
    Bytes bytes = QByteArray();
    // Capturing the local by reference works because the callback runs before fetchEach returns.
    if (remote)
        fetchEach({fileOrAddress}, [&bytes](qsizetype, Bytes b) { bytes = std::move(b); });
    else
        bytes = fromFile(fileOrAddress);
    if (!bytes) {
        out.fatal = bytes.error();
        return out;
    }
    Parsed top = SitemapReader(where).read(*bytes);
    bytes = QByteArray(); // the memory back before the sitemaps of an index come
    if (top.fatal) {
        out.fatal = top.fatal;
        return out;
    }
    if (!top.index) {
        addUrlset(where, top, out);
        return out;
    }

    // The two lists run in step: the address at i was named on the line at i. Refused ones enter
    // neither, so i is not an index into top.locs.
    QStringList addresses;
    std::vector<int> lines;
    for (const auto &[line, loc] : top.locs) {
        if (!check::isRemote(loc)) {
            out.refused.push_back(Notice{Problem::NotWebAddress, where, line, loc});
            continue;
        }
        addresses.append(loc);
        lines.push_back(line);
    }
    if (top.overLimitAt)
        out.refused.push_back(Notice{Problem::TooManySitemaps, where, top.overLimitAt, {}});
    fetchEach(addresses, [&](qsizetype i, Bytes map) {
        const QString shown = check::shownAddress(QUrl(addresses[i]));
        if (!map) {
            out.refused.push_back(map.error());
            return;
        }
        // An index found here is refused and not followed, so the reading goes one level deep and
        // cannot go round in circles.
        const Parsed p = SitemapReader(shown).read(*map);
        if (p.fatal)
            out.refused.push_back(*p.fatal);
        else if (p.index)
            out.refused.push_back(
                Notice{Problem::NestedIndex, where, lines[static_cast<std::size_t>(i)], shown});
        else
            addUrlset(shown, p, out);
    });
    return out;
}

} // namespace cu::import
