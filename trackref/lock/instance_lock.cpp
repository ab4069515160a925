/*
 * Drives the requester's steps on the steady clock, with a wait for change between them, until one
 * ends the wait. When the lock is taken, the requester's holding passes to a Holder kept in one
 * pointer for the whole process. The functions after takeInstanceLock use that pointer unchecked,
 * so they may be called only between a taken result and leaveInstanceLock.
 */
#include "trackref/lock/instance_lock.h"

#include <algorithm>
#include <memory>

#include "trackref/lock/requester.h"
#include "trackref/lock/start_stamp.h"

using namespace one_instance;

namespace {

std::unique_ptr<Holder> holder;

}  // namespace

InstanceLock takeInstanceLock(std::ostream& out, bool (*stopAsked)()) {
    const std::unique_ptr<RequesterSystem> system = requesterSystem();
    Requester requester(*system, startStamp(), Clock::now(), out);
    for (;;) {
        switch (requester.step(Clock::now(), stopAsked())) {
            case LockWait::goesOn:
                system->waitForChange();
                break;
            case LockWait::taken:
                holder = std::make_unique<Holder>(requester.holding(), startStamp());
                return InstanceLock::taken;
            case LockWait::notTaken:
                return InstanceLock::notTaken;
            case LockWait::newerRuns:
                return InstanceLock::newerRuns;
            case LockWait::stopRequested:
                return InstanceLock::stopRequested;
        }
    }
}

void waitForLockRequest(std::chrono::milliseconds period) {
    if (!holder->requestPending()) {
        holder->system().waitForChange(period);
    }
    holder->hear(Clock::now());
}

bool lockRequestPending() {
    return holder->requestPending();
}

HandOver handOverLock() {
    for (;;) {
        const auto now = Clock::now();
        const HandOver step = holder->handOver(now);
        if (step != HandOver::awaitingAnswer) {
            return step;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(holder->answerDue() - now);
        // At least 1 ms: 0.4 ms left is cut to 0, and an overdue answer gives a negative period,
        // which the Windows holder would cast to a huge unsigned wait.
        holder->system().waitForChange(std::max(left, std::chrono::milliseconds(1)));
    }
}

void leaveInstanceLock() {
    holder.reset();
}
