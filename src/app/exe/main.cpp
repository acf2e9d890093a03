#include "app/exe/splash.h"
#include "app/paths.h"
#include "app/runtime.h"
#include "ui/form1.h"
#include "ui/qtmessageboxes.h"

#include <QApplication>
#include <QIcon>
#include <QWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    cu::nameProgram(cu::executableName());
    app.setWindowIcon(QIcon(QStringLiteral(":/logo.png")));
    cu::ui::QtMessageBoxes boxes;
    cu::setMessageBoxes(&boxes);

    // The splash's load: centred, shown and painted before the main window loads behind it.
    cu::app::PLUVEKfrm splash;
    cu::ui::CentreerForm(&splash);
    // The window system maps the splash asynchronously; give it a moment (half a second at
    // most) so the picture is really on the screen while the main window loads.
    for (int pass = 0; pass < 100 && !(splash.windowHandle() && splash.windowHandle()->isExposed());
         ++pass)
        cu::processPending();
    splash.repaint();

    auto *form1 = new cu::ui::Form1;
    form1->Form_Load();
    form1->show();
    splash.close();
    form1->startupComplete();
    return app.exec();
}
