// Modes, the Beheer dispatcher, the field guard, navigation, resizing, dragging, focus helpers.
#include "ui/form1.h"

namespace cu::ui {

void Form1::appl_Click(int index)
{
    autoControle = false;
    if (index == 10)
        close();
}
void Form1::Command1_Click(int) {}
void Form1::ShowMenu(bool zien)
{
    for (int i = 1; i <= 4; ++i)
        dummy[i]->setEnabled(zien);
}
void Form1::ZichtBaar(bool, bool &) {}
void Form1::ShowGegevens(const QString &) {}
void Form1::AddToList(const QString &) {}
void Form1::SelecteerAlles() {}
void Form1::SSCommand1_Click() {}
bool Form1::veldenGevuld(int) const { return false; }
void Form1::Form_Resize() {}
void Form1::mousePressEvent(QMouseEvent *) {}

} // namespace cu::ui
