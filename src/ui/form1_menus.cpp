// The settings and support menus.
#include "ui/form1.h"

namespace cu::ui {

void Form1::instel_Click(int index)
{
    autoControle = false;
    if (index == 6)
        BewerkLog();
}
void Form1::support_Click(int) {}

} // namespace cu::ui
