// One trackref per user: the one started last runs, and every older one ends, so that the
// companion service never hears every report twice.
#pragma once

#include <chrono>
#include <ostream>

/// How long a newer trackref waits for an older one to stop: the older's next wake, its
/// watchers' pause and a report in flight, with room to spare.
constexpr std::chrono::seconds kHandOverWait{5};

/// The longest a newer waits, however often the lock changes hands: room for several
/// hand-overs of kHandOverWait each.
constexpr std::chrono::seconds kHandOverLimit = 6 * kHandOverWait;

enum class InstanceLock {
    /// This trackref holds the user's lock now.
    taken,
    /// It cannot be had: one line on the output says why.
    notTaken,
    /// A trackref that started after this one holds it or takes it over: one line says so.
    newerRuns,
    /// A stop was requested while this trackref waited for it.
    stopRequested,
};

/// Takes the user's lock, which a trackref holds until it leaves it or ends. While an older
/// trackref holds it, asks that one to stop and waits for the lock; when the lock changes hands
/// meanwhile, asks the new holder in turn, unless it started later. Not taken, with one line on
/// `out` that names the holder's process id where it is known, when the holder asked is still
/// there after kHandOverWait; however the lock changes hands, the wait ends at kHandOverLimit.
InstanceLock takeInstanceLock(std::ostream& out);

/// Lets the next trackref take the lock at once.
void leaveInstanceLock();
