// A folder of HTML files as pages.
#include "import/bulkimport.h"

#include "app/paths.h"
#include "check/changecheck.h"
#include "lang/teksten.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUrl>

#include <libxml/HTMLparser.h>

using namespace Qt::StringLiterals;

namespace cu::import
{

namespace
{

// The <html> element stands at the top of a page: no more than this is read to find it.
constexpr qint64 kHeadBytes = 64 * 1024;

struct LangSearch {
    htmlParserCtxtPtr ctxt = nullptr;
    std::optional<QString> taal;
    bool done = false;
};

void quiet(void *, const char *, ...)
{
}

// The first element's lang (or xml:lang): libxml2 gives <html> first, made up when the page
// leaves it out. Nothing after it is parsed.
void firstElement(void *user, const xmlChar *, const xmlChar **atts)
{
    auto *s = static_cast<LangSearch *>(user);
    if (s->done)
        return;
    s->done = true;
    for (const xmlChar **a = atts; a && a[0]; a += 2) {
        const QByteArray name = QByteArray(reinterpret_cast<const char *>(a[0])).toLower();
        if ((name != "lang" && name != "xml:lang") || !a[1])
            continue;
        const QString value = QString::fromUtf8(reinterpret_cast<const char *>(a[1]))
                                  .trimmed()
                                  .section(u'-', 0, 0)
                                  .section(u'_', 0, 0)
                                  .toUpper();
        if (value == u"NL" || value == u"EN")
            s->taal = value;
        break;
    }
    xmlStopParser(s->ctxt);
}

// The language the page's <html lang> names, when it is Dutch or English.
std::optional<QString> pageLanguage(const QByteArray &head)
{
    htmlSAXHandler sax{};
    sax.startElement = firstElement;
    sax.error = quiet;
    sax.warning = quiet;
    LangSearch search;
    search.ctxt =
        htmlCreatePushParserCtxt(&sax, &search, nullptr, 0, nullptr, XML_CHAR_ENCODING_NONE);
    if (!search.ctxt)
        return std::nullopt;
    htmlCtxtUseOptions(search.ctxt, HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                        HTML_PARSE_NOBLANKS);
    htmlParseChunk(search.ctxt, head.constData(), static_cast<int>(head.size()), 0);
    if (!search.done)
        htmlParseChunk(search.ctxt, nullptr, 0, 1);
    htmlFreeParserCtxt(search.ctxt);
    return search.taal;
}

bool isHtml(const QString &name)
{
    return name.endsWith(u".html"_s, Qt::CaseInsensitive) ||
           name.endsWith(u".htm"_s, Qt::CaseInsensitive);
}

class Walk
{
public:
    explicit Walk(const Options &options) : options_(options) {}

    void folder(const QString &path, const QString &relative, Reading &out)
    {
        const QFileInfo info(path);
        const QString shown = QDir::toNativeSeparators(path);
        if (!info.isReadable() || !info.isExecutable()) {
            out.refused.push_back(Notice{Problem::FolderUnreadable, shown, 0,
                                         lang::reden(lang::Reden::MapGeenToegang)});
            return;
        }
        const QString real = info.canonicalFilePath();
        if (visited_.contains(real)) {
            out.refused.push_back(
                Notice{Problem::FolderLoop, shown, 0, QDir::toNativeSeparators(real)});
            return;
        }
        visited_.insert(real);

        QDir dir(path);
        const QFileInfoList files = dir.entryInfoList(QDir::Files, QDir::Name);
        const QString locatie =
            shown + (shown.endsWith(dirSeparator()) ? QString() : dirSeparator());
        for (const QFileInfo &file : files) {
            if (!isHtml(file.fileName()) || refusedLink(file, out))
                continue;
            QFile f(file.filePath());
            if (!f.open(QIODevice::ReadOnly)) {
                out.refused.push_back(Notice{Problem::FileUnreadable,
                                             QDir::toNativeSeparators(file.filePath()), 0,
                                             lang::systemText(f.errorString())});
                continue;
            }
            Entry e;
            e.where = QDir::toNativeSeparators(file.filePath());
            e.page.naam = file.fileName();
            e.page.locatie = locatie;
            e.page.url = address(relative + file.fileName());
            e.page.taal = pageLanguage(f.read(kHeadBytes));
            // Measured as the window measures a new page, so the first check finds it unchanged.
            e.page.grootte = file.size();
            e.page.datum = check::ChangeCheck::tijdTekst(file.lastModified());
            out.entries.push_back(std::move(e));
        }
        if (!options_.subfolders)
            return;
        const QFileInfoList subfolders =
            dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo &sub : subfolders) {
            if (!refusedLink(sub, out))
                folder(sub.filePath(), relative + sub.fileName() + u'/', out);
        }
    }

private:
    // A symbolic link is followed only where its owner owns what it leads to: another user's
    // link to the user's private file would otherwise be watched, and its change mailed out.
    static bool refusedLink(const QFileInfo &entry, Reading &out)
    {
        if (!entry.isSymLink())
            return false;
        const auto foreign = foreignLink(entry.filePath());
        if (!foreign)
            return false;
        out.refused.push_back(Notice{Problem::LinkOfAnotherOwner,
                                     QDir::toNativeSeparators(entry.filePath()), 0,
                                     QDir::toNativeSeparators(foreign->target)});
        return true;
    }

    // The http setting followed by the path, its characters made fit for an address.
    QString address(const QString &relative) const
    {
        QString base = options_.http;
        if (!base.endsWith(u'/'))
            base += u'/';
        return base + QString::fromLatin1(QUrl::toPercentEncoding(relative, "/!$&'()*+,;=:@~"));
    }

    const Options &options_;
    QSet<QString> visited_;
};

} // namespace

Reading readFolder(const QString &folder, const Options &options)
{
    Reading out;
    const QFileInfo info(folder);
    if (!info.isDir()) {
        out.fatal = Notice{Problem::NoSource, folder, 0,
                           info.exists() ? lang::reden(lang::Reden::GeenMapBron)
                                         : lang::reden(lang::Reden::MapBestaatNiet)};
        return out;
    }
    const QString root = QDir::cleanPath(info.absoluteFilePath());
    Walk(options).folder(root, QString(), out);
    // The folder itself unreadable: nothing could be read.
    if (out.entries.empty() && out.refused.size() == 1 &&
        out.refused.front().problem == Problem::FolderUnreadable &&
        out.refused.front().where == QDir::toNativeSeparators(root)) {
        out.fatal = out.refused.front();
        out.refused.clear();
    }
    return out;
}

} // namespace cu::import
