#include "trackref/lock/requester.h"

#include <algorithm>
#include <utility>

#include "trackref/lock/lines.h"

namespace one_instance {

void HolderTime::met(long processId, const std::optional<StartStamp>& stamp,
                     Clock::time_point since) {
    // Not yet greeted, a holder whose process this one does not see is judged by its greeting.
    const bool known = processId != 0 ? processId == processId_ : !stamp || stamp == stamp_;
    if (!known) {
        deadline_ = since + kHandOverWait;
    }
    if (processId != processId_) {
        stamp_.reset();
    }
    processId_ = processId;
    if (stamp) {
        stamp_ = stamp;
    }
}

Requester::Requester(RequesterSystem& system, const StartStamp& own, Clock::time_point started,
                     std::ostream& out)
    // Whatever answers on the name: a process that takes each request and drops it at once
    // would otherwise look like a new holder each time, and keep this one waiting without end.
    : system_(system), own_(own), waitEnds_(started + kHandOverLimit), out_(out), time_(started) {}

LockWait Requester::step(Clock::time_point now, bool stopAsked) {
    if (stopAsked) {
        withdraw();
        return LockWait::stopRequested;
    }
    const LockWait took = takeTheName();
    if (took != LockWait::goesOn) {
        return took;
    }
    if (!holder_) {
        // Its time with the holder counts from now: one stopped between reaching and asking has
        // none afresh when it goes on.
        reaching_ = now;
        holder_ = system_.reach();
        if (holder_ && !holder_->thisUser) {
            return ended(LockWait::notTaken, otherUserHoldsTheNameLine(holder_->userId));
        }
        if (holder_) {
            time_.met(holder_->processId, std::nullopt, reaching_);
            // A fresh connection has room for a message: it goes before any answer, so that
            // the holder finds it as soon as it looks.
            system_.ask(Message{MessageKind::stopRequest, own_});
        }
    }
    if (holder_) {
        const LockWait heard = hearTheHolder(now);
        if (heard != LockWait::goesOn) {
            return heard;
        }
    }
    if (!withinTime(now)) {
        return giveUp(now);
    }
    return LockWait::goesOn;
}

LockWait Requester::takeTheName() {
    Take take = system_.take();
    switch (take.result) {
        case Take::Result::taken:
            withdraw();
            holding_ = std::move(take.holding);
            return LockWait::taken;
        case Take::Result::failed:
            return ended(LockWait::notTaken, cannotTakeLine(take.where, take.error));
        case Take::Result::held:
            break;
    }
    return LockWait::goesOn;
}

LockWait Requester::hearTheHolder(Clock::time_point now) {
    while (holder_) {
        const Heard heard = system_.hear();
        if (heard.what == Heard::What::nothing) {
            break;
        }
        // A holder that went, or says what no holder says, is left: the next look reaches
        // whoever holds the name then.
        if (heard.what == Heard::What::gone) {
            withdraw();
            break;
        }
        const Message& message = heard.message;
        switch (message.kind) {
            case MessageKind::greeting:
                if (!startedBefore(message.stamp, own_)) {
                    return ended(LockWait::newerRuns, newerRunsLine(holder_->processId));
                }
                time_.met(holder_->processId, message.stamp, reaching_);
                break;
            case MessageKind::stopRequest:
                withdraw();
                break;
            case MessageKind::lockOffered: {
                // One that is about to give up must not have the holder let go for it.
                if (!withinTime(now)) {
                    system_.declineOffer();
                    break;
                }
                Take take = system_.takeOffer(Message{MessageKind::lockTaken, own_});
                if (take.result == Take::Result::taken) {
                    withdraw();
                    holding_ = std::move(take.holding);
                    return LockWait::taken;
                }
                break;
            }
            case MessageKind::lockTaken:
                withdraw();
                break;
            case MessageKind::newerTakesOver:
                return ended(LockWait::newerRuns, newerTakesOverLine());
        }
    }
    return LockWait::goesOn;
}

LockWait Requester::giveUp(Clock::time_point now) {
    // Withdrawn first, then one more try: a holder lets go only once its requester has answered,
    // so one of the two always runs.
    withdraw();
    const LockWait last = takeTheName();
    if (last != LockWait::goesOn) {
        return last;
    }
    return ended(LockWait::notTaken,
                 now >= waitEnds_ ? lockDidNotComeLine() : didNotStopLine(time_.processId()));
}

bool Requester::withinTime(Clock::time_point now) const {
    return now < std::min(time_.deadline(), waitEnds_);
}

void Requester::withdraw() {
    if (holder_) {
        system_.withdraw();
        holder_.reset();
    }
}

LockWait Requester::ended(LockWait outcome, const std::string& line) {
    withdraw();
    out_ << line << std::endl;
    return outcome;
}

}  // namespace one_instance
