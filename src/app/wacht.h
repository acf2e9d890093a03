#pragma once

namespace cu
{

// Waits the given number of seconds of wall-clock time while pending events keep being handled.
// A day roll-over at midnight, or a clock set back, moves the start back by a day.
void Wacht(double seconds);

} // namespace cu
