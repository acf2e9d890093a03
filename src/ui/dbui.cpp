/*
 * Shows a database error's number and description in a message box, and turns a result into a
 * plain yes or no.
 */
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

bool orReport(const std::expected<void, db::Error> &result)
{
    if (!result)
        reportError(result.error());
    return result.has_value();
}

} // namespace cu::ui
