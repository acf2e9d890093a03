#include "settings/instellingen.h"

#include "app/paths.h"
#include "app/runtime.h"
#include "lang/teksten.h"

#include <QSettings>
#include <QStringList>

#include <memory>

#ifdef Q_OS_WIN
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

QString programKey(const QString &section)
{
    return u"Software\\PLUVEK\\"_s + executableName() + u'\\' + section;
}

// Opens the store addressed by a CurrentUser key path, positioned in its group; null when the
// path names no store on this platform.
std::unique_ptr<QSettings> openKey(const QString &subkey)
{
#ifdef Q_OS_WIN
    return std::make_unique<QSettings>(u"HKEY_CURRENT_USER\\"_s + subkey, QSettings::NativeFormat);
#else
    const QStringList parts = subkey.split(u'\\', Qt::SkipEmptyParts);
    if (parts.size() < 3 || parts[0].compare(u"Software", Qt::CaseInsensitive) != 0)
        return nullptr;
    auto s =
        std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, parts[1], parts[2]);
    // Only this user's store of this executable: no organisation-wide or system-wide values.
    s->setFallbacksEnabled(false);
    if (parts.size() > 3)
        s->beginGroup(parts.mid(3).join(u'/'));
    return s;
#endif
}

} // namespace

Instellingen &instellingen()
{
    static Instellingen i;
    return i;
}

QString RegLeesWaarde(RegRoot root, const QString &subkey, const QString &name)
{
    std::unique_ptr<QSettings> key;
    if (root == RegRoot::CurrentUser) {
        key = openKey(subkey);
    } else {
#ifdef Q_OS_WIN
        key =
            std::make_unique<QSettings>(u"HKEY_CLASSES_ROOT\\"_s + subkey, QSettings::NativeFormat);
#endif
    }
    if (!key)
        return {};
    // QSettings names a key's default value "Default".
    const QVariant v = key->value(name.isEmpty() ? u"Default"_s : name);
    if (v.typeId() != QMetaType::QString)
        return {};
    return v.toString();
}

int RegSchrijfWaarde(QSettings &key, const QString &name, int type, const QString &value)
{
    if (type != kRegSz)
        return -1;
    key.setValue(name, value);
    // Written through at once: the program may end by _Exit.
    key.sync();
    return static_cast<int>(key.status());
}

QString LeesInstelling(const QString &section, const QString &name)
{
    return RegLeesWaarde(RegRoot::CurrentUser, programKey(section), name);
}

void BewaarInstelling(const QString &section, const QString &name, const QString &value)
{
    // A store that cannot be written drops the value; the record keeps it for the next save.
    if (auto key = openKey(programKey(section)))
        RegSchrijfWaarde(*key, name, kRegSz, value);
}

void SetupInstellingen(bool laden, lang::CaptionTarget *captions, QString *txtDataPad)
{
    Instellingen &s = instellingen();
    if (laden) {
        auto lees = [](const char16_t *name) {
            return LeesInstelling(kSection, QString::fromUtf16(name));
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
        s.wachtrij = lees(u"wachtrij") == u"1";
        s.verschil = lees(u"verschil") == u"1";

        if (s.mailserver.isEmpty())
            s.mailserver = QStringLiteral(CU_DEFAULT_MAILSERVER);
        if (s.domain.isEmpty())
            s.domain = QStringLiteral(CU_DEFAULT_DOMAIN);
        if (s.afzender.isEmpty())
            s.afzender = s.gebruiker + u'@' + s.domain;
        if (s.httpAdres.isEmpty())
            s.httpAdres = QStringLiteral("http://www.");
        if (s.dataPad.isEmpty())
            s.dataPad = executableDir();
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

        if (txtDataPad)
            *txtDataPad = s.dataPad;
    } else {
        auto bewaar = [](const char16_t *name, const QString &value) {
            BewaarInstelling(kSection, QString::fromUtf16(name), value);
        };
        bewaar(u"datum", clock().now().toString(u"dd-MM-yy"));
        bewaar(u"mailserver", s.mailserver);
        bewaar(u"domain", s.domain);
        bewaar(u"afzender", s.afzender);
        bewaar(u"http", s.httpAdres);
        bewaar(u"data", s.dataPad);
        bewaar(u"controle", QString::number(s.controle));
        bewaar(u"taal", s.taal);
        bewaar(u"database", s.databasePad);
        bewaar(u"beveiliging", s.beveiliging);
        bewaar(u"aanmeldnaam", s.aanmeldnaam);
        bewaar(u"wachtwoordbestand", s.wachtwoordbestand);
        bewaar(u"cabestand", s.cabestand);
        bewaar(u"wachtrij", s.wachtrij ? u"1"_s : u"0"_s);
        bewaar(u"verschil", s.verschil ? u"1"_s : u"0"_s);
    }
    lang::ZetTaal(s.taal, captions);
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
