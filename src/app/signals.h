#pragma once

#include <functional>

namespace cu
{

// Hands SIGTERM, SIGINT and SIGHUP over to the event loop: the handler only writes the signal's
// number to a pipe, and a notifier on the pipe's other end calls onSignal from whatever wait the
// program is in. A second signal of the same kind, while the first is being handled, ends the
// process the default way. Needs a running QCoreApplication; calling it again replaces the
// callback.
void handleStopSignals(std::function<void()> onSignal);

} // namespace cu
