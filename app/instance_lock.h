// One trackref per user session: a newer one replaces an older one, so that the companion
// service never hears every report twice.
#pragma once

#include <chrono>
#include <ostream>

/// How long a newer trackref waits for an older one to stop: the older's next wake, its
/// watchers' pause and a report in flight, with room to spare.
constexpr std::chrono::seconds kHandOverWait{5};

enum class InstanceLock {
    /// This trackref holds the session's lock now.
    taken,
    /// It cannot be had: one line on the output says why.
    notTaken,
    /// A stop was requested while this trackref waited for it.
    stopRequested,
};

/// Takes the session's lock, which a trackref holds until it leaves it or ends. While another
/// trackref holds it, asks that one to stop and waits for the lock; when the lock changes hands
/// meanwhile, asks the new holder in turn. Not taken, with one line on `out` that names the
/// holder's process id where it is known, when the holder asked does not let go within
/// kHandOverWait; however the lock changes hands, the wait is bounded.
InstanceLock takeInstanceLock(std::ostream& out);

/// Lets the next trackref take the lock at once.
void leaveInstanceLock();
