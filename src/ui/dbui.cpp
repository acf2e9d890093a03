#include "ui/dbui.h"

#include "app/runtime.h"
#include "db/database.h"
#include "lang/teksten.h"

namespace cu::ui
{

void reportError(const db::Error &error)
{
    messageBoxes().show(QString::number(error.number) + QLatin1Char(' ') + error.description,
                        lang::teksten().titel);
}

} // namespace cu::ui
