#include "settings/instellingen.h"

#include "app/paths.h"
#include "app/runtime.h"
#include "lang/teksten.h"
#include "settings/inifile_p.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QHash>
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

#include <optional>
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
    QString fault;            // why the store could not be read at all, else empty
    QString badLines;         // the lines of it that could not be read, else empty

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
        return std::unexpected(
            StoreError{key->fileName(), lang::reden(lang::Reden::NietTeSchrijven), {}});
    return {};
}

// The registry has no lines that could be unreadable, nor a file that could be.
StoreError keepCopy(const QString &badLines)
{
    return StoreError{{}, badLines, {}};
}

StoreError leftAlone(const QString &fault)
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
        const auto bytes = readBytes();
        return bytes ? ini::Document::parse(*bytes) : ini::Document::unreadable(bytes.error());
    }

    // Copies a file with lines that cannot be read beside it, under a name that tells when,
    // before a write leaves those lines out. keptAs is the copy's name, or the file's own where
    // no copy could be made.
    StoreError keepCopy(const QString &badLines) const
    {
        StoreError error{path_, badLines, path_};
        const auto bytes = readBytes();
        const auto kept = bytes ? copyAside(*bytes) : std::unexpected(bytes.error());
        if (kept)
            error.keptAs = *kept;
        else
            error.reason += lang::reden(lang::Reden::NietGekopieerd) + kept.error();
        return error;
    }

    // A file that could not be read at all is neither moved nor written: what it holds is
    // unknown, and the person who can mend it is told.
    StoreError leftAlone(const QString &fault) const { return StoreError{path_, fault, path_}; }

    // Sets the values in the section, keeping every other line of the file as it is; lines that
    // cannot be read are left out.
    std::expected<void, StoreError> write(const QString &section,
                                          const QList<ini::Entry> &values) const
    {
        const auto before = readBytes();
        if (!before)
            return std::unexpected(leftAlone(before.error()));
        ini::Document file = ini::Document::parse(*before);
        // Lines that went bad after the load are copied too before they are left out.
        if (!file.badLines().isEmpty()) {
            if (auto kept = copyAside(*before); !kept)
                return std::unexpected(StoreError{
                    path_,
                    file.badLines() + lang::reden(lang::Reden::NietGekopieerd) + kept.error(),
                    path_});
        }
        file.dropBadLines();
        file.set(section, values);
        const QByteArray bytes = file.bytes();
        // The next run could not read such a file: the one on disk stays.
        if (bytes.size() > kMaxFileSize)
            return std::unexpected(StoreError{path_, lang::reden(lang::Reden::BestandTeGroot), {}});
        const QString to = target();
        QDir().mkpath(QFileInfo(to).absolutePath());
        // Qt would refuse such a file in words of its own.
        if (const QFileInfo existing(to); existing.exists() && !existing.isWritable())
            return std::unexpected(
                StoreError{path_, lang::reden(lang::Reden::BestandAlleenLezen).arg(to), {}});
        QSaveFile out(to);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) < 0 || !out.commit())
            return std::unexpected(StoreError{path_, lang::systemText(out.errorString()), {}});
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

    // The file's bytes; empty when there is none.
    std::expected<QByteArray, QString> readBytes() const
    {
        const QFileInfo info(target());
        if (!info.exists())
            return QByteArray();
        // Never opened: a FIFO would block the run, a device would not end.
        if (!info.isFile())
            return std::unexpected(lang::reden(lang::Reden::GeenGewoonBestand));
        if (info.size() > kMaxFileSize)
            return std::unexpected(lang::reden(lang::Reden::GroterDanMiB).arg(1));
        QFile f(info.filePath());
        if (!f.open(QIODevice::ReadOnly))
            return std::unexpected(lang::systemText(f.errorString()));
        QByteArray bytes = f.read(kMaxFileSize);
        if (f.error() != QFileDevice::NoError)
            return std::unexpected(lang::systemText(f.errorString()));
        return bytes;
    }

    // Writes bytes of the file beside it, once in a process for the same bytes: the load and
    // the saves after it copy a file once.
    std::expected<QString, QString> copyAside(const QByteArray &bytes) const
    {
        struct Copy {
            QByteArray digest;
            QString name;
        };
        static QHash<QString, Copy> copied; // by the file's path: the last copy
        const QString from = target();
        const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
        if (const auto it = copied.constFind(from);
            it != copied.constEnd() && it->digest == digest && QFileInfo::exists(it->name))
            return it->name;
        const QString stamp = clock().now().toString(u"yyyyMMdd-HHmmss");
        for (int n = 1; n < 100; ++n) {
            QString to =
                from + u".damaged-"_s + stamp + (n == 1 ? QString() : u'-' + QString::number(n));
            QFile f(to);
            if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                if (QFileInfo::exists(to))
                    continue;
                return std::unexpected(lang::systemText(f.errorString()));
            }
            if (f.write(bytes) != bytes.size() || !f.flush()) {
                const QString why = lang::systemText(f.errorString());
                f.remove();
                return std::unexpected(why);
            }
            copied.insert(from, {digest, to});
            return to;
        }
        return std::unexpected(lang::reden(lang::Reden::GeenVrijeNaam));
    }

    QString path_;
};

Group readGroup(const QString &section)
{
    const ini::Document file = IniFile().read();
    return Group{file.section(section), file.fault(), file.badLines()};
}

std::expected<void, StoreError> writeGroup(const QString &section, const QList<ini::Entry> &values)
{
    return IniFile().write(section, values);
}

StoreError keepCopy(const QString &badLines)
{
    return IniFile().keepCopy(badLines);
}

StoreError leftAlone(const QString &fault)
{
    return IniFile().leftAlone(fault);
}

#endif

// A switch as it was written: 1 or 0 as this program writes it, or the words QSettings' readers
// take for on and off, in any case; none for anything else.
std::optional<bool> switchValue(const QString &text)
{
    static const QStringList on{u"1"_s, u"true"_s, u"yes"_s, u"on"_s};
    static const QStringList off{u"0"_s, u"false"_s, u"no"_s, u"off"_s};
    if (text.isEmpty())
        return false;
    if (on.contains(text, Qt::CaseInsensitive))
        return true;
    if (off.contains(text, Qt::CaseInsensitive))
        return false;
    return std::nullopt;
}

} // namespace

Instellingen &instellingen()
{
    static Instellingen i;
    return i;
}

std::expected<void, StoreError> Store::load(Instellingen &s, QStringList *refused,
                                            Reasons reasons) const
{
    std::expected<void, StoreError> result;
    Group stored = readGroup(kSection);
    // Its reasons are worded in the language it names, which ZetTaal applies after the load.
    if (reasons == Reasons::InStoredLanguage && lang::setReasonLanguage(stored.value(u"taal"_s)))
        stored = readGroup(kSection);
    if (!stored.fault.isEmpty())
        result = std::unexpected(leftAlone(stored.fault));
    else if (!stored.badLines.isEmpty())
        result = std::unexpected(keepCopy(stored.badLines));
    auto lees = [&stored](const char16_t *name) { return stored.value(QString::fromUtf16(name)); };
    const auto refuse = [refused](const char16_t *name, const QString &value, const QString &why) {
        if (refused)
            *refused << QString::fromUtf16(name) + u'=' + value + u": "_s + why;
    };
    const auto schakelaar = [&](const char16_t *name) {
        const QString text = lees(name);
        const auto on = switchValue(text);
        if (!on)
            refuse(name, text, lang::reden(lang::Reden::GeenWaarheid));
        return on.value_or(false);
    };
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
    s.wachtrij = schakelaar(u"wachtrij");
    s.verschil = schakelaar(u"verschil");
    s.bundel = schakelaar(u"bundel");
    s.vergelijk = lees(u"vergelijk") == u"tekst" ? u"tekst"_s : u"bron"_s;
    s.negeer = lees(u"negeer");
    s.samenvatting = schakelaar(u"samenvatting");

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
    // A mode the check does not know is checked by time, as the settings dialog shows it, and
    // said: taken as size, every change would go unwarned.
    if (controle.isEmpty()) {
        s.controle = CheckMode::BySize;
    } else if (const auto mode = checkModeOf(controle)) {
        s.controle = *mode;
    } else {
        s.controle = CheckMode::ByTime;
        refuse(u"controle", controle, lang::reden(lang::Reden::GeenControle));
    }
    if (s.taal.isEmpty())
        s.taal = QStringLiteral("NL");
    if (s.databasePad.isEmpty())
        s.databasePad = filesDir() + dirSeparator();
    if (s.beveiliging.isEmpty())
        s.beveiliging = QStringLiteral("geen");
    return result;
}

std::optional<CheckMode> checkModeOf(const QString &controle)
{
    bool ok = false;
    const qint16 mode = controle.toShort(&ok);
    if (!ok || mode < qToUnderlying(CheckMode::ByTime) ||
        mode > qToUnderlying(CheckMode::ByContent))
        return std::nullopt;
    return CheckMode(mode);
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
        {u"controle"_s, QString::number(qToUnderlying(s.controle))},
        {u"taal"_s, s.taal},
        {u"database"_s, s.databasePad},
        {u"beveiliging"_s, s.beveiliging},
        {u"aanmeldnaam"_s, s.aanmeldnaam},
        {u"wachtwoordbestand"_s, s.wachtwoordbestand},
        {u"cabestand"_s, s.cabestand},
        {u"wachtrij"_s, s.wachtrij ? u"1"_s : u"0"_s},
        {u"verschil"_s, s.verschil ? u"1"_s : u"0"_s},
    };
    // Written once it was ever switched on (or set), so a store that never had it stays as it was.
    const Group stored = readGroup(kSection);
    if (s.bundel || !stored.value(u"bundel"_s).isEmpty())
        values.append({u"bundel"_s, s.bundel ? u"1"_s : u"0"_s});
    if (s.vergelijk != u"bron" || !stored.value(u"vergelijk"_s).isEmpty())
        values.append({u"vergelijk"_s, s.vergelijk});
    if (!s.negeer.isEmpty() || !stored.value(u"negeer"_s).isEmpty())
        values.append({u"negeer"_s, s.negeer});
    if (s.samenvatting || !stored.value(u"samenvatting"_s).isEmpty())
        values.append({u"samenvatting"_s, s.samenvatting ? u"1"_s : u"0"_s});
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
