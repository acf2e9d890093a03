#include "app/wacht.h"

#include "app/runtime.h"

namespace cu
{

void Wacht(double seconds)
{
    double start = clock().secondsSinceMidnight();
    while (clock().secondsSinceMidnight() - start < seconds) {
        processPending();
        if (programEnded())
            return;
        if (clock().secondsSinceMidnight() < start)
            start -= 86400.0;
    }
}

} // namespace cu
