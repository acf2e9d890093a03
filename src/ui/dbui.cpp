#include "ui/dbui.h"

#include "app/runtime.h"
#include "lang/teksten.h"

namespace cu::ui
{

void reportError(const db::Error &error)
{
    messageBoxes().show(QString::number(error.number) + QLatin1Char(' ') + error.description,
                        lang::teksten().titel);
}

std::unique_ptr<db::RecordSet> openOrReport(db::Database &db, const QString &source,
                                            db::SetKind kind)
{
    auto opened = db.openRecordset(source, kind);
    if (!opened) {
        reportError(opened.error());
        return nullptr;
    }
    return std::move(*opened);
}

QString recipientsOf(qint64 page)
{
    return QStringLiteral("SELECT * FROM te_waarschuwen_gebruikers WHERE applicatieID = ") +
           QString::number(page);
}

} // namespace cu::ui
