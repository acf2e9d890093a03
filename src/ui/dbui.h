#pragma once

#include <QString>

namespace cu::db
{
struct Error;
}

namespace cu::ui
{

// The tables the editors open.
inline const QString kPages = QStringLiteral("beschikbare_applicaties");
inline const QString kRecipients = QStringLiteral("te_waarschuwen_gebruikers");
inline const QString kTexts = QStringLiteral("boodschappen");

// A database failure while editing: "number description" under the program's title.
void reportError(const db::Error &error);

} // namespace cu::ui
