#pragma once

#include <QString>
#include <QStringList>

#include <expected>
#include <optional>

namespace cu::settings
{

// controle, the check mode, by the number it is stored as.
enum class CheckMode : qint16 { ByTime = -1, BySize = 0, ByContent = 1 };

// The check mode a stored text names; none for a text that names none.
std::optional<CheckMode> checkModeOf(const QString &controle);

// The settings record of the process, read and written directly by every window.
struct Instellingen {
    QString mailserver;
    QString domain;
    QString afzender;
    QString httpAdres;
    QString dataPad;
    QString databasePad;
    CheckMode controle = CheckMode::BySize;
    QString taal;
    QString beveiliging = QStringLiteral("geen"); // geen, starttls or tls
    QString aanmeldnaam;                          // the user name for AUTH; empty means none
    QString wachtwoordbestand;                    // a file holding the password, or empty
    QString cabestand;         // PEM certificates trusted besides the system's, or empty
    bool wachtrij = false;     // undelivered warnings are queued and retried
    bool verschil = false;     // a warning shows what changed
    bool bundel = false;       // one warning per recipient for all the pages of a run
    bool samenvatting = false; // every check ends with a line of its outcome
    // How content mode compares a page without a rule of its own: "bron" (its bytes) or
    // "tekst" (the text a reader sees); and the patterns of lines every page in text ignores.
    QString vergelijk = QStringLiteral("bron");
    QString negeer;      // one pattern per line
    bool loggen = false; // not stored
    QString gebruiker;   // the login name, not stored
};

Instellingen &instellingen();

// A store that could not be read or written.
struct StoreError {
    QString path;   // the store's file or key
    QString reason; // why
    // A file with lines that cannot be read is copied aside before a write leaves them out: the
    // copy's name. A file that cannot be read at all is left alone and never written: its own.
    QString keptAs;
    bool operator==(const StoreError &) const = default;
};

// The record's side of the store: its section "applicatie". On Windows the registry key
// HKCU\Software\PLUVEK\<exe>\applicatie; elsewhere an INI file PLUVEK/<exe>.ini in the user's
// config directory (a symbolic link is written through). Each write goes to disk at once: the
// program may end by _Exit. A value that is missing or not a text reads as "".
class Store
{
public:
    // Fills the record with the stored values; one that is missing or empty takes its default.
    // A store that cannot be read gives the defaults, and lines that cannot be read count as
    // missing; the error says which and what became of the file. A value that cannot be used as
    // it stands (a switch that is neither on nor off, a check mode that does not exist) is
    // named in refused, "key=value: what was taken instead". The reasons are worded in the
    // language the store names (the window's, set later), unless the caller keeps its own.
    enum class Reasons { InStoredLanguage, InLanguageSet };
    [[nodiscard]] std::expected<void, StoreError>
    load(Instellingen &s, QStringList *refused = nullptr,
         Reasons reasons = Reasons::InStoredLanguage) const;
    // Writes the record's stored values in one go, today's date first.
    [[nodiscard]] std::expected<void, StoreError> save(const Instellingen &s) const;
};

// Reads the login name of the process's user into gebruiker.
void HaalGebruikersnaam();

// The text before its first NUL character.
QString StripNull(const QString &text);

} // namespace cu::settings
