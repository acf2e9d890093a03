// The baseline of bench_start: a Qt Widgets window with one label, shown and painted.
#include "app/firstpaint.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("Hello"));
    window.resize(400, 300);
    cu::exitAfterFirstPaintWhenAsked(&window);
    window.show();
    return app.exec();
}
