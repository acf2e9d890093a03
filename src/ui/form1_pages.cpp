// Page editing in mode "APPL".
#include "ui/form1.h"

namespace cu::ui {

void Form1::BewerkenUserDatabase(bool &) {}
void Form1::Text1_LostFocus(int) {}
qint64 Form1::HaalGrootte() { return 0; }
QString Form1::HaalDatum() { return {}; }
void Form1::BewaarGegevens(bool) {}
void Form1::VerwijderGegevens() {}

} // namespace cu::ui
