// A stop that the system asks for, as opposed to the runtime's quit: trackref then ends in the
// same order as on the quit, but acknowledges nothing to the runtime.
#pragma once

#include <chrono>

/// From now on a stop request sets a flag instead of ending the process: on POSIX SIGTERM,
/// SIGINT and SIGHUP; on Windows the stop event that a newer trackref of the session sets.
void catchStopRequests();

/// Waits `period` (on Windows less, as soon as the stop event is set); true once a stop has
/// been requested, whenever it came.
bool waitForStopRequest(std::chrono::milliseconds period);

/// Asks the trackref with process id `pid` to stop as above; false when the request cannot be
/// made.
bool requestStopOf(long pid);
