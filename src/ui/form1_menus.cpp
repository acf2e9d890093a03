// The settings and support menus.
#include "ui/form1.h"

#include "app/maker.h"
#include "browser/openurl.h"
#include "ui/form2.h"

namespace cu::ui
{

void Form1::instel_Click(int index)
{
    autoControle = false;
    if (index == 1) {
        // Open already: shown again as it stands, so what was typed stays.
        if (form2) {
            CentreerForm(form2);
            form2->raise();
            form2->activateWindow();
            return;
        }
        form2 = new Form2(*this);
        form2->Form_Load();
    } else if (index == 6) {
        BewerkLog();
    }
}

void Form1::support_Click(int index)
{
    if (index == 2)
        browser::OpenURL(QString::fromLatin1(kMakerHomePage));
}

} // namespace cu::ui
