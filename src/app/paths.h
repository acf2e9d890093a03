#pragma once

#include <QString>

namespace cu
{

// The directory of the executable (no closing separator) and its file name without extension.
QString executableDir();
QString executableName();
// For tests: pretend to be another executable. Empty texts restore the real values.
void setExecutable(const QString &dir, const QString &name);

// The platform's directory separator as the settings and page locations use it.
QString dirSeparator();

// The arguments the program was started with, without its own path, joined by blanks (for the
// "/D" rule).
QString commandLine();
void setCommandLine(const QString &line);

} // namespace cu
