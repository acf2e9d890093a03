#include "ui/form2.h"

namespace cu::ui {

Form2::Form2(QWidget *parent) : QMainWindow(parent) {}

} // namespace cu::ui
