// The log viewer in List2.
#include "ui/form1.h"

namespace cu::ui {

void Form1::BewerkLog() {}
void Form1::List2_DblClick() {}

} // namespace cu::ui
