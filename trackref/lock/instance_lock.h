// One trackref per user: the one started last runs, and every older one ends, so that the
// companion service never hears every report twice. This is the lock's face to trackref's
// entry: the requester (trackref/lock/requester.h) and the holder (trackref/lock/holder.h) on
// this platform and on the steady clock; docs/one-instance.md tells the whole design.
#pragma once

#include <chrono>
#include <ostream>

#include "trackref/lock/holder.h"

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
/// trackref holds it, asks that one to hand it over and waits; when the lock changes hands
/// meanwhile, asks the new holder in turn, unless it started later. Not taken, with one line on
/// `out` that names the holder's process id where it is known, when the holder asked is still
/// there after its 5 s; however the lock changes hands, the wait ends after 30 s. The wait ends
/// at once when `stopAsked` says that the system asked this trackref to stop.
InstanceLock takeInstanceLock(std::ostream& out, bool (*stopAsked)());

/// The holder: waits up to `period`, less as soon as a newer trackref's request comes, and
/// takes what came.
void waitForLockRequest(std::chrono::milliseconds period);

/// The holder: a newer trackref's request is pending.
bool lockRequestPending();

/// The holder, after a request, with the watchers stopped: gives the lock to the newest
/// trackref that asked and still waits (handedOver: this one then ends), or keeps it when none
/// waits any more (noneWaits: this one runs on).
one_instance::HandOver handOverLock();

/// Lets the next trackref take the lock at once.
void leaveInstanceLock();
