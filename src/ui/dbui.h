#pragma once

#include "db/database.h"

#include <QString>

#include <memory>

namespace cu::ui
{

// The tables the editors open.
inline const QString kPages = QStringLiteral("beschikbare_applicaties");
inline const QString kRecipients = QStringLiteral("te_waarschuwen_gebruikers");
inline const QString kTexts = QStringLiteral("boodschappen");

// A database failure while editing: "number description" under the program's title.
void reportError(const db::Error &error);

// Opens a set for an editor; a failure is reported as above and gives null.
std::unique_ptr<db::RecordSet> openOrReport(db::Database &db, const QString &source,
                                            db::SetKind kind);

// The source of the recipients of one page, in the form the database takes.
QString recipientsOf(qint64 page);

} // namespace cu::ui
