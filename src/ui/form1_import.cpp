// Beheer, "Map toevoegen…": many pages at once.
#include "ui/form1.h"

#include "ui/importdialog.h"

#include <QAction>

namespace cu::ui
{

void Form1::openImport()
{
    autoControle = false;
    if (!db)
        return;
    if (importDialog) {
        importDialog->raise();
        importDialog->activateWindow();
        return;
    }
    importDialog = new ImportDialog(*db, this);
    importDialog->setAttribute(Qt::WA_DeleteOnClose);
    importDialog->setWindowModality(Qt::WindowModal);
    // The recipient screen lists the pages: the ones added join it.
    connect(importDialog, &QDialog::finished, this, [this] {
        if (modus == Mode::Mail)
            BewerkWaarschuwing();
    });
    CentreerForm(importDialog, this);
}

} // namespace cu::ui
