#include "app/exe/splash.h"
#include "app/runtime.h"
#include "ui/form1.h"
#include "ui/qtmessageboxes.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    cu::ui::QtMessageBoxes boxes;
    cu::setMessageBoxes(&boxes);

    // The splash's load: centred, shown and painted before the main window loads behind it.
    cu::app::PLUVEKfrm splash;
    cu::ui::CentreerForm(&splash);
    splash.repaint();
    QApplication::processEvents();

    auto *form1 = new cu::ui::Form1;
    form1->Form_Load();
    form1->show();
    splash.close();
    form1->startupComplete();
    return app.exec();
}
