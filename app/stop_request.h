// A stop that the system asks for, as opposed to the runtime's quit: trackref then ends in the
// same order as on the quit, but acknowledges nothing to the runtime.
#pragma once

#include <chrono>

/// From now on a stop request sets a flag instead of ending the process: on POSIX SIGTERM,
/// SIGINT and SIGHUP, and a newer trackref's request on the lock holder's stop channel; on
/// Windows the stop event that a newer trackref of the session sets.
void catchStopRequests();

/// Waits up to `period`, less as soon as a newer trackref asks (and on POSIX as a signal
/// arrives); true once a stop has been requested, whenever it came.
bool waitForStopRequest(std::chrono::milliseconds period);
