// The settings and support menus.
#include "ui/form1.h"

#include "app/maker.h"
#include "browser/openurl.h"
#include "ui/form2.h"

namespace cu::ui
{

void Form1::instel_Click(InstelItem item)
{
    autoControle = false;
    if (item == InstelItem::Applicatie) {
        // Open already: shown again as it stands, so what was typed stays.
        if (form2) {
            CentreerForm(form2);
            form2->raise();
            form2->activateWindow();
            return;
        }
        form2 = new Form2(*this);
        form2->Form_Load();
    } else if (item == InstelItem::Logbestand) {
        BewerkLog();
    }
}

void Form1::support_Click(SupportItem item)
{
    if (item == SupportItem::Maker)
        browser::OpenURL(QString::fromLatin1(kMakerHomePage));
}

} // namespace cu::ui
