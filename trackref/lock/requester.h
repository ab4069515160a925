// A trackref that wants the lock: it takes the name where it is free, and otherwise asks the
// holder to hand it over and waits within its time (trackref/lock/wire.h has the whole
// sequence). Its steps take the time and whatever else they read of the world; what it does on
// the system goes through RequesterSystem, a platform's primitives, which a test replaces.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "trackref/lock/holder.h"
#include "trackref/lock/name.h"
#include "trackref/lock/wire.h"

namespace one_instance {

/// What one try at the name comes to.
struct Take {
    enum class Result {
        /// This one holds the lock: `holding` is its side as the holder.
        taken,
        /// Another holds it.
        held,
        /// The system refused: `where` and `error` say so.
        failed,
    };
    Result result = Result::held;
    std::unique_ptr<HolderSystem> holding;
    std::string where;
    std::string error;
};

/// What a requester does on its platform: it reaches one holder at a time.
class RequesterSystem {
  public:
    virtual ~RequesterSystem() = default;
    /// Tries the name once.
    virtual Take take() = 0;
    /// Reaches whoever holds the name: that process, or none when nothing can be reached just
    /// now (a holder letting go, a queue that is full). A process of another user is not asked.
    virtual std::optional<Peer> reach() = 0;
    /// Sends `request` to the holder reached.
    virtual void ask(const Message& request) = 0;
    /// The next thing the holder reached says.
    virtual Heard hear() = 0;
    /// Answers the offer heard last, with `answer`. Taken once the answer is out, where the
    /// name came with the offer; held where it did not (the name comes when the holder lets go
    /// of it) or where the holder no longer takes the answer.
    virtual Take takeOffer(const Message& answer) = 0;
    /// Lets go of what came with the offer heard last, and answers nothing.
    virtual void declineOffer() = 0;
    /// Leaves the holder reached: it hears no more of this one.
    virtual void withdraw() = 0;
    /// Waits for the holder to say something, at most a look's time.
    virtual void waitForChange() = 0;
};

enum class LockWait {
    /// The lock is not this one's yet: it looks again.
    goesOn,
    /// This trackref holds the lock now.
    taken,
    /// It cannot be had: one line says why.
    notTaken,
    /// A trackref that started after this one holds it or takes it over: one line says so.
    newerRuns,
    /// The system asked this trackref to stop while it waited.
    stopRequested,
};

/// How long a requester waits for the holder it has reached. Each holder gets its time once,
/// when first met: met again, it gets none. A holder is known by its process id where this
/// process sees one, else by the stamp it greets with.
class HolderTime {
  public:
    explicit HolderTime(Clock::time_point started) : deadline_(started + kHandOverWait) {}
    /// Met the holder `processId` (0: not seen) that greeted with `stamp` (none: not yet),
    /// reached at `since`.
    void met(long processId, const std::optional<StartStamp>& stamp, Clock::time_point since);
    Clock::time_point deadline() const { return deadline_; }
    /// The last holder met.
    long processId() const { return processId_; }

  private:
    Clock::time_point deadline_;
    long processId_ = 0;
    std::optional<StartStamp> stamp_;
};

class Requester {
  public:
    /// A requester that started at `own` and began to wait at `started`; the lines it prints go
    /// to `out`.
    Requester(RequesterSystem& system, const StartStamp& own, Clock::time_point started,
              std::ostream& out);

    /// One look at the lock at `now`; `stopAsked`: the system asked this trackref to stop.
    LockWait step(Clock::time_point now, bool stopAsked);

    /// Once taken: this one's side as the holder.
    std::unique_ptr<HolderSystem> holding() { return std::move(holding_); }

  private:
    /// Tries the name: goesOn while another holds it.
    LockWait takeTheName();
    /// Reads what the holder reached has said.
    LockWait hearTheHolder(Clock::time_point now);
    /// The wait's end, when the holder asked is still there after its time or the whole wait is
    /// over.
    LockWait giveUp(Clock::time_point now);
    /// Whether this one's time still lasts: its time with the holder, and the whole wait.
    bool withinTime(Clock::time_point now) const;
    void withdraw();
    LockWait ended(LockWait outcome, const std::string& line);

    RequesterSystem& system_;
    StartStamp own_;
    Clock::time_point waitEnds_;
    std::ostream& out_;
    HolderTime time_;
    /// The holder reached, while this one asks it.
    std::optional<Peer> holder_;
    Clock::time_point reaching_;
    std::unique_ptr<HolderSystem> holding_;
};

/// This platform's primitives for a requester.
std::unique_ptr<RequesterSystem> requesterSystem();

}  // namespace one_instance
