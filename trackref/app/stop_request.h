// A stop that the system asks for, as opposed to the runtime's quit: trackref then ends in the
// same order as on the quit, but acknowledges nothing to the runtime.
#pragma once

/// After this call, the system's stop requests are noted instead of ending the process: on POSIX
/// SIGTERM, SIGINT and SIGHUP; on Windows the session's stop event, which an installer sets.
void catchStopRequests();

/// Whether the system has asked this trackref to stop.
bool stopRequested();

/// Whether the system has asked for a stop that ends this trackref's wait for the lock: on
/// POSIX any; on Windows none, the session's stop event being meant for the holder.
bool stopEndsTheWait();
