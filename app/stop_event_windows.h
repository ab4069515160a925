// How a newer trackref asks the holder of the session's mutex to stop: the session's stop event,
// which only the holder waits on; no process id is needed to reach it.
#pragma once

/// Sets the stop event; false when it cannot.
bool requestStopOfHolder();

/// Clears the stop event: a request that no holder took is nobody's any more. A newer trackref
/// that still waits sets it again at its next look.
void withdrawStopRequests();
