#include <windows.h>

#include <algorithm>
#include <chrono>

#include "trackref/app/holder_record_windows.h"
#include "trackref/app/instance_lock.h"
#include "trackref/app/instance_names_windows.h"
#include "trackref/app/stop_request_windows.h"

namespace {

constexpr DWORD kLockLook = 100;

using Clock = std::chrono::steady_clock;

HANDLE instanceMutex = nullptr;

bool tookMutex(DWORD waited) {
    // An abandoned mutex is one whose holder ended without letting go: it is ours now.
    return waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

bool sameHolder(const HolderRecord& one, const HolderRecord& other) {
    return one.processId == other.processId && one.stamped == other.stamped &&
           !startedBefore(one.stamp, other.stamp) && !startedBefore(other.stamp, one.stamp);
}

InstanceLock holdMutex(HANDLE mutex) {
    // What waiters asked of the last holder through the session's event is not for this one.
    withdrawStopRequests();
    instanceMutex = mutex;
    publishHolderRecord();
    listenForHandOver();
    return InstanceLock::taken;
}

void printProcess(std::ostream& out, DWORD processId) {
    if (processId != 0) {
        out << " (process " << processId << ")";
    }
}

}  // namespace

InstanceLock takeInstanceLock(std::ostream& out) {
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, kInstanceMutexName);
    if (mutex == nullptr) {
        out << "Cannot take trackref's lock: error " << GetLastError() << "." << std::endl;
        return InstanceLock::notTaken;
    }
    if (tookMutex(WaitForSingleObject(mutex, 0))) {
        return holdMutex(mutex);
    }
    const auto waitEnds = Clock::now() + kHandOverLimit;
    // The holder asked, and how long it has: a holder gets its time once, when first seen.
    HolderRecord holder;
    auto deadline = Clock::now() + kHandOverWait;
    HANDLE waitingMark = nullptr;
    bool askedTheSession = false;
    const auto stopWaiting = [&] {
        if (waitingMark != nullptr) {
            CloseHandle(waitingMark);
            waitingMark = nullptr;
        }
        if (askedTheSession) {
            withdrawStopRequests();
        }
    };
    for (;;) {
        // Looked at again each time: the holder may change hands meanwhile, and a request that
        // the last holder took is not the next one's.
        HolderRecord current;
        readHolderRecord(current);
        if (current.stamped && !startedBefore(current.stamp, startStamp())) {
            stopWaiting();
            CloseHandle(mutex);
            out << "A newer trackref";
            printProcess(out, current.processId);
            out << " runs; this one does not start." << std::endl;
            return InstanceLock::newerRuns;
        }
        if (!sameHolder(current, holder)) {
            holder = current;
            deadline = Clock::now() + kHandOverWait;
            if (waitingMark != nullptr) {
                CloseHandle(waitingMark);
                waitingMark = nullptr;
            }
            if (holder.stamped) {
                waitingMark = markWaitingFor(holder.stamp);
            }
        }
        if (holder.stamped) {
            requestHandOverFrom(holder.stamp);
        } else {
            askedTheSession = requestStopOfHolder() || askedTheSession;
        }
        if (tookMutex(WaitForSingleObject(mutex, kLockLook))) {
            stopWaiting();
            return holdMutex(mutex);
        }
        const auto now = Clock::now();
        if (now >= std::min(deadline, waitEnds)) {
            // Withdrawn first, then one more try: the holder lets go only while a waiting mark
            // stands.
            stopWaiting();
            if (tookMutex(WaitForSingleObject(mutex, 0))) {
                return holdMutex(mutex);
            }
            CloseHandle(mutex);
            if (now >= waitEnds) {
                out << "trackref's lock did not come to this one within " << kHandOverLimit.count()
                    << " s; this one does not start." << std::endl;
            } else {
                out << "Another trackref";
                printProcess(out, holder.processId);
                out << " did not stop within " << kHandOverWait.count()
                    << " s; this one does not start." << std::endl;
            }
            return InstanceLock::notTaken;
        }
    }
}

void leaveInstanceLock() {
    withdrawHolderRecord();
    if (instanceMutex != nullptr) {
        ReleaseMutex(instanceMutex);
        CloseHandle(instanceMutex);
        instanceMutex = nullptr;
    }
}
