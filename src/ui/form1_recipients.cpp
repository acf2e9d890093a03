// Recipient editing in mode "MAIL".
#include "ui/form1.h"

namespace cu::ui {

void Form1::BewerkWaarschuwing() {}
void Form1::List1_Click() {}
void Form1::OpenMailNamen() {}
void Form1::BewerkenMailNamen(bool &) {}
void Form1::BewaarMailNamen(bool) {}
void Form1::VerwijderMailNaam() {}

} // namespace cu::ui
