// Beheer, "Vergelijking…": how the page at hand is compared.
#include "ui/form1.h"

#include "app/runtime.h"
#include "lang/teksten.h"
#include "ui/compareruledialog.h"

namespace cu::ui
{

void Form1::openCompareRule()
{
    autoControle = false;
    if (!db)
        return;
    // The page shown in the editor, stored: a page being typed has no rule yet.
    if (modus != Mode::Appl || nieuw || !txtApplID) {
        messageBoxes().show(lang::uiText(lang::UiText::EerstPagina), lang::teksten().titel);
        return;
    }
    auto *dialog = new CompareRuleDialog(*db, *txtApplID, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    CentreerForm(dialog, this);
}

} // namespace cu::ui
