#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace cu
{

// The directory of the executable (no closing separator) and its file name without extension.
QString executableDir();
QString executableName();
// For tests: pretend to be another executable. Empty texts restore the real values.
void setExecutable(const QString &dir, const QString &name);

// Names the program for the user's data directory: organisation PLUVEK, application `program`.
// The program and its database tool call it before anything asks for filesDir().
void nameProgram(const QString &program);

// The directory of the log and of the default database: the executable's directory (the portable
// layout: an in-tree build, a copy in a folder of one's own), unless that directory exists and is
// not the user's to write, as for an installed program; then the user's data directory of the
// program (QStandardPaths::AppDataLocation), created for the user alone (0700) when missing. No
// closing separator.
QString filesDir();

// The program's own data directory (filesDir() of an installed program), when an earlier version
// left it open to others: made 0700, and the regular files of the user among `files` (names in
// it) 0600. Returns the directory when it was changed, else an empty text. A directory beside the
// executable, a symbolic link and another user's directory are left alone.
QString makeOwnDataPrivate(const QStringList &files);

// The default document directory (the setting data, where the folder picker starts): the
// executable's directory in the portable layout, else the user's home.
QString defaultDocumentDir();

// A symbolic link whose owner is not the owner of what it leads to, nor root, nor the user who
// runs the program. Such a link is not followed where another user's link could reach the
// user's own private files, the safe form web servers use (Apache's SymLinksIfOwnerMatch,
// nginx's disable_symlinks if_not_owner).
struct ForeignLink {
    QString link;   // as given
    QString target; // where it leads, without links
};
// A file's identity on its system, as fstat gives it.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    friend bool operator==(const FileIdentity &, const FileIdentity &) = default;
};
// Where a path leads, each symbolic link on the way followed by hand as the system follows it,
// one step at a time from what the step before opened: a link swapped meanwhile cannot slip
// through. The first such link passed, the targets' links included; and the file reached, none
// where the path leads nowhere. Nothing on Windows.
struct ReachedPath {
    std::optional<ForeignLink> foreign;
    std::optional<FileIdentity> file;
};
ReachedPath reachPath(const QString &path);
// The entry at path itself, when it is such a link or its target passes one; none for anything
// else, a link whose target is missing included. Never on Windows.
std::optional<ForeignLink> foreignLink(const QString &path);
// The first such link on the way to path: reachPath(path).foreign.
std::optional<ForeignLink> foreignLinkOnPath(const QString &path);

// The platform's directory separator as the settings and page locations use it.
QString dirSeparator();

// The arguments the program was started with, without its own path, joined by blanks (for the
// "/D" rule).
QString commandLine();
void setCommandLine(const QString &line);

// The run was started with "/S" (in any case) as one of its arguments: no message box is shown.
bool quietRun();

} // namespace cu
