// Starting trackref at once, as SteamVR would at its next start: a process of its own that
// outlives this one, and that counts as started once it holds trackref's lock.
#pragma once

#include <chrono>
#include <string>

namespace registrar {

struct TrackrefStart {
    enum class Outcome {
        /// It holds trackref's lock: it runs.
        kRuns,
        /// It ended before it took the lock.
        kEnded,
        /// It could not be started at all.
        kNotStarted,
        /// It still runs, but has not taken the lock within the wait.
        kNotYetRunning,
    };
    Outcome outcome = Outcome::kNotStarted;
    long processId = 0;
    /// For kEnded: its exit status, and the first line it printed (as it printed it).
    int exitStatus = 0;
    std::string printed;
    /// For kNotStarted: why.
    std::string failure;
};

/// Starts `program` (absolute, UTF-8) in its own folder, without arguments, with this process's
/// environment, in a session of its own with nothing of this process's standard input, output
/// or error, and waits up to `wait` for it to take trackref's lock or end.
TrackrefStart startTrackref(const std::string& program, std::chrono::milliseconds wait);

}  // namespace registrar
