// One trackref per user session: a newer one replaces an older one, so that the companion
// service never hears every report twice.
#pragma once

#include <chrono>
#include <ostream>

/// How long a newer trackref waits for an older one to stop: the older's next wake, its
/// watchers' pause and a report in flight, with room to spare.
constexpr std::chrono::seconds kHandOverWait{5};

/// Takes the session's lock, which a trackref holds until it leaves it or ends. When another
/// trackref holds it, asks that one to stop and waits up to kHandOverWait for it. False, with
/// one line on `out` that names the holder's process id, when the lock cannot be had.
bool takeInstanceLock(std::ostream& out);

/// Lets the next trackref take the lock at once.
void leaveInstanceLock();
