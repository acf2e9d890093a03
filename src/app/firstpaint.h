#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace cu
{

// With CU_FIRST_PAINT_EXIT set, the first paint of `window` ends the process at once, once the
// paint is done: the start-up benchmark times a whole process from outside, up to that point.
// Without the variable nothing is installed.
inline void exitAfterFirstPaintWhenAsked(QObject *window)
{
    if (!qEnvironmentVariableIsSet("CU_FIRST_PAINT_EXIT"))
        return;
    struct Watcher : QObject {
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint)
                QTimer::singleShot(0, [] {
                    std::fputs("first paint\n", stderr);
                    std::fflush(stderr);
                    std::_Exit(0);
                });
            return false;
        }
    };
    window->installEventFilter(new Watcher);
}

} // namespace cu
