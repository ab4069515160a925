// A stop that the system asks for, as opposed to the runtime's quit: trackref then ends in the
// same order as on the quit, but acknowledges nothing to the runtime. A newer trackref of the
// user asks for the lock instead, which the holder gives it only while it still waits.
#pragma once

#include <chrono>

enum class StopRequest {
    none,
    /// The system asks trackref to stop (on POSIX SIGTERM, SIGINT or SIGHUP; on Windows the
    /// session's stop event, which an installer sets): it ends.
    stop,
    /// A newer trackref of the user asks for the lock.
    handOver,
};

/// After this call, a stop signal sets a flag instead of ending the process.
void catchStopRequests();

/// Waits up to `period`, less as soon as a stop or a newer trackref's request comes; what has
/// been asked so far. A stop outweighs a hand-over.
StopRequest waitForStopRequest(std::chrono::milliseconds period);

/// After a hand-over was asked, with the watchers stopped: gives the lock to the newest trackref
/// that asked and still waits, and returns true: this one then ends. When none waits any more
/// (each gave up, was stopped or ended), keeps the lock and returns false, so that this one runs
/// on; true all the same when a stop has been asked meanwhile.
bool letGoForNewer();
