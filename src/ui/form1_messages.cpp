// The message text editor, mode "BS".
#include "ui/form1.h"

namespace cu::ui {

void Form1::bood_Click(int) {}
void Form1::BewerkBoodschap(int) {}
void Form1::BewaarBoodschap(int) {}

} // namespace cu::ui
