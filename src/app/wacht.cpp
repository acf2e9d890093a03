#include "app/wacht.h"

#include "app/runtime.h"

#include <algorithm>
#include <cmath>

namespace cu
{

void Wacht(double seconds)
{
    double start = clock().secondsSinceMidnight();
    for (double now = start; now - start < seconds;) {
        // Sleeps until the next event or the end of the wait (never longer than the whole wait,
        // should the clock have been set back since the last pass).
        const double left = std::min(start + seconds - now, seconds);
        // Rounded up to whole milliseconds, bar the float noise of the subtraction.
        processPending(std::chrono::milliseconds(std::lround(std::ceil(left * 1000 - 1e-6))));
        if (programEnded())
            return;
        now = clock().secondsSinceMidnight();
        if (now < start)
            start -= 86400.0;
    }
}

} // namespace cu
