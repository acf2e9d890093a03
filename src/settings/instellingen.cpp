#include "settings/instellingen.h"

#include "app/paths.h"
#include "app/runtime.h"
#include "settings/inifile_p.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

#ifdef Q_OS_WIN
#include <QSettings>

#include <memory>

#include <lmcons.h>
#include <windows.h>
#else
#include <cerrno>
#include <pwd.h>
#include <unistd.h>
#endif

#include <vector>

namespace cu::settings
{
namespace
{

using namespace Qt::StringLiterals;

const QString kSection = QStringLiteral("applicatie");

// The values of one section, read in one go.
struct Group {
    QList<ini::Entry> values; // names within the section
    QString fault;            // why the store could not be read whole, else empty

    QString value(const QString &name) const
    {
        for (const ini::Entry &e : values) {
            if (e.first == name)
                return e.second;
        }
        return {};
    }
};

#ifdef Q_OS_WIN

// HKCU\Software\PLUVEK\<exe>\<section>
std::unique_ptr<QSettings> openKey(const QString &section)
{
    return std::make_unique<QSettings>(u"HKEY_CURRENT_USER\\Software\\PLUVEK\\"_s +
                                           executableName() + u'\\' + section,
                                       QSettings::NativeFormat);
}

Group readGroup(const QString &section)
{
    Group group;
    const auto key = openKey(section);
    for (const QString &name : key->childKeys()) {
        const QVariant v = key->value(name);
        if (v.typeId() == QMetaType::QString)
            group.values.append({name, v.toString()});
    }
    return group;
}

std::expected<void, StoreError> writeGroup(const QString &section, const QList<ini::Entry> &values)
{
    const auto key = openKey(section);
    for (const ini::Entry &e : values)
        key->setValue(e.first, e.second);
    key->sync();
    if (key->status() != QSettings::NoError)
        return std::unexpected(StoreError{key->fileName(), u"cannot be written"_s, {}});
    return {};
}

// The registry is never unreadable as a whole.
StoreError keepUnreadable(const QString &fault)
{
    return StoreError{{}, fault, {}};
}

#else

// The INI file PLUVEK/<exe>.ini in the user's config directory, one group per section. It is
// read whole for every access and replaced whole for every write, so a write never leaves half
// a file behind.
class IniFile
{
    // Far beyond any file of this program: a larger one is not read.
    static constexpr qint64 kMaxFileSize = 1 << 20;

public:
    IniFile()
        : path_(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                u"/PLUVEK/"_s + executableName() + u".ini"_s)
    {
    }

    ini::Document read() const
    {
        const QFileInfo info(target());
        if (!info.exists())
            return {};
        // Never opened: a FIFO would block the run, a device would not end.
        if (!info.isFile())
            return ini::Document::unreadable(u"not a regular file"_s);
        if (info.size() > kMaxFileSize)
            return ini::Document::unreadable(u"larger than 1 MiB"_s);
        QFile f(info.filePath());
        if (!f.open(QIODevice::ReadOnly))
            return ini::Document::unreadable(f.errorString());
        return ini::Document::parse(f.read(kMaxFileSize));
    }

    // Moves an unreadable file aside, under a name that tells when, before anything replaces
    // it. keptAs is its new name, or its own where it was left in place.
    StoreError keepUnreadable(const QString &fault) const
    {
        StoreError error{path_, fault, path_};
        if (auto kept = keepAside())
            error.keptAs = *kept;
        else
            error.reason += u"; left in place: "_s + kept.error();
        return error;
    }

    // Sets the values in the section, keeping every other line of the file as it is.
    std::expected<void, StoreError> write(const QString &section,
                                          const QList<ini::Entry> &values) const
    {
        ini::Document file = read();
        if (!file.fault().isEmpty()) {
            if (StoreError kept = keepUnreadable(file.fault()); kept.keptAs == path_)
                return std::unexpected(kept);
            file.dropUnreadable();
        }
        file.set(section, values);
        const QByteArray bytes = file.bytes();
        // The next run would move such a file aside as damaged: the one on disk stays.
        if (bytes.size() > kMaxFileSize)
            return std::unexpected(StoreError{path_, u"the file would be larger than 1 MiB"_s, {}});
        const QString to = target();
        QDir().mkpath(QFileInfo(to).absolutePath());
        QSaveFile out(to);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) < 0 || !out.commit())
            return std::unexpected(StoreError{path_, out.errorString(), {}});
        return {};
    }

private:
    // The file a symbolic link leads to, so that it is written through the link.
    QString target() const
    {
        QString at = path_;
        for (int hops = 0; hops < 40; ++hops) {
            const QFileInfo info(at);
            if (!info.isSymLink())
                break;
            at = info.symLinkTarget();
        }
        return at;
    }

    std::expected<QString, QString> keepAside() const
    {
        const QString from = target();
        // Only a file of its own is moved: never a device or pipe a link leads to.
        if (!QFileInfo(from).isFile())
            return std::unexpected(u"only a regular file is moved aside"_s);
        const QString stamp = clock().now().toString(u"yyyyMMdd-HHmmss");
        for (int n = 1; n < 100; ++n) {
            QString to =
                from + u".damaged-"_s + stamp + (n == 1 ? QString() : u'-' + QString::number(n));
            if (QFileInfo::exists(to))
                continue;
            QFile f(from);
            if (f.rename(to))
                return to;
            return std::unexpected(f.errorString());
        }
        return std::unexpected(u"no free name beside it"_s);
    }

    QString path_;
};

Group readGroup(const QString &section)
{
    const ini::Document file = IniFile().read();
    return Group{file.section(section), file.fault()};
}

std::expected<void, StoreError> writeGroup(const QString &section, const QList<ini::Entry> &values)
{
    return IniFile().write(section, values);
}

StoreError keepUnreadable(const QString &fault)
{
    return IniFile().keepUnreadable(fault);
}

#endif

} // namespace

Instellingen &instellingen()
{
    static Instellingen i;
    return i;
}

std::expected<void, StoreError> Store::load(Instellingen &s) const
{
    std::expected<void, StoreError> result;
    const Group stored = readGroup(kSection);
    if (!stored.fault.isEmpty())
        result = std::unexpected(keepUnreadable(stored.fault));
    auto lees = [&stored](const char16_t *name) { return stored.value(QString::fromUtf16(name)); };
    s.mailserver = lees(u"mailserver");
    s.domain = lees(u"domain");
    s.afzender = lees(u"afzender");
    s.httpAdres = lees(u"http");
    s.dataPad = lees(u"data");
    const QString controle = lees(u"controle");
    s.taal = lees(u"taal");
    s.databasePad = lees(u"database");
    s.beveiliging = lees(u"beveiliging");
    s.aanmeldnaam = lees(u"aanmeldnaam");
    s.wachtwoordbestand = lees(u"wachtwoordbestand");
    s.cabestand = lees(u"cabestand");
    s.wachtrij = lees(u"wachtrij") == u"1";
    s.verschil = lees(u"verschil") == u"1";
    s.bundel = lees(u"bundel") == u"1";

    if (s.mailserver.isEmpty())
        s.mailserver = QStringLiteral(CU_DEFAULT_MAILSERVER);
    if (s.domain.isEmpty())
        s.domain = QStringLiteral(CU_DEFAULT_DOMAIN);
    if (s.afzender.isEmpty())
        s.afzender = s.gebruiker + u'@' + s.domain;
    if (s.httpAdres.isEmpty())
        s.httpAdres = QStringLiteral("http://www.");
    if (s.dataPad.isEmpty())
        s.dataPad = defaultDocumentDir();
    // A text that is not a 16-bit whole number selects the check by size.
    bool ok = false;
    const qint16 mode = controle.toShort(&ok);
    s.controle = ok ? mode : 0;
    if (s.taal.isEmpty())
        s.taal = QStringLiteral("NL");
    if (s.databasePad.isEmpty())
        s.databasePad = filesDir() + dirSeparator();
    if (s.beveiliging.isEmpty())
        s.beveiliging = QStringLiteral("geen");
    return result;
}

std::expected<void, StoreError> Store::save(const Instellingen &s) const
{
    QList<ini::Entry> values{
        {u"datum"_s, clock().now().toString(u"dd-MM-yy")},
        {u"mailserver"_s, s.mailserver},
        {u"domain"_s, s.domain},
        {u"afzender"_s, s.afzender},
        {u"http"_s, s.httpAdres},
        {u"data"_s, s.dataPad},
        {u"controle"_s, QString::number(s.controle)},
        {u"taal"_s, s.taal},
        {u"database"_s, s.databasePad},
        {u"beveiliging"_s, s.beveiliging},
        {u"aanmeldnaam"_s, s.aanmeldnaam},
        {u"wachtwoordbestand"_s, s.wachtwoordbestand},
        {u"cabestand"_s, s.cabestand},
        {u"wachtrij"_s, s.wachtrij ? u"1"_s : u"0"_s},
        {u"verschil"_s, s.verschil ? u"1"_s : u"0"_s},
    };
    // Written once it was ever switched on, so a store that never had it stays as it was.
    if (s.bundel || !readGroup(kSection).value(u"bundel"_s).isEmpty())
        values.append({u"bundel"_s, s.bundel ? u"1"_s : u"0"_s});
    // A store that cannot be written drops the values; the record keeps them for the next
    // save.
    return writeGroup(kSection, values);
}

void HaalGebruikersnaam()
{
    QString naam;
#ifdef Q_OS_WIN
    std::vector<wchar_t> buf(UNLEN + 1);
    DWORD size = static_cast<DWORD>(buf.size());
    bool ok = GetUserNameW(buf.data(), &size);
    if (!ok && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        buf.resize(size);
        ok = GetUserNameW(buf.data(), &size);
    }
    if (ok)
        naam = QString::fromWCharArray(buf.data(), qsizetype(size));
#else
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(hint > 0 ? std::size_t(hint) : 1024);
    passwd pwd{};
    passwd *found = nullptr;
    int rc;
    while ((rc = getpwuid_r(geteuid(), &pwd, buf.data(), buf.size(), &found)) == ERANGE)
        buf.resize(buf.size() * 2);
    if (rc == 0 && found && found->pw_name)
        naam = QString::fromLocal8Bit(found->pw_name);
    if (naam.isEmpty())
        naam = qEnvironmentVariable("USER");
#endif
    instellingen().gebruiker = StripNull(naam);
}

QString StripNull(const QString &text)
{
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    return nul < 0 ? text : text.left(nul);
}

} // namespace cu::settings
