// The hand-over of the lock stepped in-process: trackrefs as requesters and holders over an
// in-memory system (trackref/lock/fake_system.h), each step at a time of the row's, in
// milliseconds. A process that is stopped is one that is not stepped; a killed one's handles all
// close at once.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "trackref/lock/fake_system.h"
#include "trackref/lock/holder.h"
#include "trackref/lock/lines.h"
#include "trackref/lock/requester.h"

namespace one_instance {
namespace {

constexpr long kUser = 1000;

/// Where a trackref of a row stands.
enum class Standing {
    notStarted,
    /// Waits for the lock.
    waits,
    /// Holds the lock, and its watchers run.
    runs,
    /// Holds the lock with its watchers stopped, while it hands the lock over.
    handsOver,
    /// Gave the lock to a newer one, and ended.
    handedOver,
    /// Ended for a newer one that runs or takes over.
    newerRuns,
    /// Ended without the lock, exit 1.
    notTaken,
    killed,
};

const char* nameOf(Standing standing) {
    switch (standing) {
        case Standing::notStarted:
            return "not started";
        case Standing::waits:
            return "waits";
        case Standing::runs:
            return "runs";
        case Standing::handsOver:
            return "hands over";
        case Standing::handedOver:
            return "handed over";
        case Standing::newerRuns:
            return "newer runs";
        case Standing::notTaken:
            return "not taken";
        case Standing::killed:
            return "killed";
    }
    return "?";
}

/// A trackref whose lock is stepped as trackref's entry steps it: a requester until it takes the
/// lock, then a holder whose pump looks for requests and, after one, hands over step by step.
class SteppedTrackref {
  public:
    SteppedTrackref(FakeSystem& system, int process, const StartStamp& stamp)
        : system_(system.requester(process)), stamp_(stamp) {}

    void step(Clock::time_point now) {
        switch (standing_) {
            case Standing::notStarted:
                requester_ = std::make_unique<Requester>(*system_, stamp_, now, printed_);
                standing_ = Standing::waits;
                wait(now);
                break;
            case Standing::waits:
                wait(now);
                break;
            case Standing::runs:
                holder_->hear(now);
                if (holder_->requestPending()) {
                    standing_ = Standing::handsOver;
                }
                break;
            case Standing::handsOver:
                handOver(now);
                break;
            default:
                break;
        }
        if (ended() && !endedAt_) {
            endedAt_ = now;
        }
    }

    /// Every handle of it goes at once.
    void kill() {
        holder_.reset();
        requester_.reset();
        system_.reset();
        standing_ = Standing::killed;
    }

    Standing standing() const { return standing_; }
    std::string printed() const { return printed_.str(); }
    /// How often its watchers started, each time reporting both hands.
    int watcherStarts() const { return watcherStarts_; }
    std::optional<Clock::time_point> endedAt() const { return endedAt_; }

  private:
    bool ended() const {
        return standing_ == Standing::handedOver || standing_ == Standing::newerRuns ||
               standing_ == Standing::notTaken;
    }

    void wait(Clock::time_point now) {
        switch (requester_->step(now, false)) {
            case LockWait::goesOn:
                return;
            case LockWait::taken:
                holder_ = std::make_unique<Holder>(requester_->holding(), stamp_);
                // Asked already: it hands over without having connected.
                holder_->hear(now);
                if (holder_->requestPending()) {
                    standing_ = Standing::handsOver;
                } else {
                    startWatchers();
                }
                return;
            case LockWait::newerRuns:
            case LockWait::stopRequested:
                standing_ = Standing::newerRuns;
                return;
            case LockWait::notTaken:
                standing_ = Standing::notTaken;
                return;
        }
    }

    void handOver(Clock::time_point now) {
        switch (holder_->handOver(now)) {
            case HandOver::awaitingAnswer:
                return;
            case HandOver::handedOver:
                holder_.reset();
                standing_ = Standing::handedOver;
                return;
            case HandOver::noneWaits:
                startWatchers();
                return;
        }
    }

    void startWatchers() {
        standing_ = Standing::runs;
        ++watcherStarts_;
    }

    std::unique_ptr<RequesterSystem> system_;
    StartStamp stamp_;
    std::ostringstream printed_;
    std::unique_ptr<Requester> requester_;
    std::unique_ptr<Holder> holder_;
    Standing standing_ = Standing::notStarted;
    int watcherStarts_ = 0;
    std::optional<Clock::time_point> endedAt_;
};

/// A process of a row, in the order they start: a later trackref is a newer one.
struct Started {
    const char* name;
    /// As the others see it: 0 in another PID namespace.
    long processId;
    long userId = kUser;
    /// A program that only binds the name, in a loop, as another user's could.
    bool binder = false;
};

enum class Do {
    /// One step of what it does now.
    step,
    kill,
    /// A binder tries the name.
    bind,
};

struct Act {
    int atMs;
    const char* who;
    Do what = Do::step;
};

struct Outcome {
    const char* who;
    Standing standing;
    /// What it printed: each line with its end.
    std::string printed = "";
    /// For one that runs: how often its watchers started.
    int watcherStarts = 1;
    /// For one that ended: when, in the row's milliseconds.
    int endedAtMs = -1;
};

struct Row {
    const char* name;
    std::vector<Started> processes;
    std::vector<Act> acts;
    std::vector<Outcome> outcomes;
};

std::string line(const std::string& text) {
    return text + "\n";
}

/// Each row, made to fail once on purpose, says which fault it caught then.
const std::vector<Row> kRows = {
    // Caught: a holder that gives its own copy of the name up with the offer, one that takes its
    // offered connection's end for an answer, a requester that takes an offer whatever its time.
    {"ARequesterThatWithdrawsAfterTheOfferLeavesTheHolderRunning",
     {{"H", 100}, {"R", 200}},
     {{0, "H"}, {10, "R"}, {20, "H"}, {4990, "H"}, {5010, "R"}, {5020, "H"}},
     {{"H", Standing::runs, "", 2}, {"R", Standing::notTaken, line(didNotStopLine(100))}}},
    // Caught: a requester that takes an offer whatever its time; a holder that takes the offered
    // connection's end for an answer.
    {"AnOfferAfterTheRequestersTimeIsNotTakenAndTheHolderRunsOn",
     {{"H", 100}, {"R", 200}},
     {{0, "H"}, {10, "R"}, {20, "H"}, {5500, "H"}, {5600, "R"}, {7500, "H"}},
     {{"H", Standing::runs, "", 2}, {"R", Standing::notTaken, line(didNotStopLine(100))}}},
    // Caught: a holder that offers the lock to its oldest requester; a requester that lets the
    // passed name go.
    {"OfTwoRequestersTheNewestTakesTheLockAndTheOtherIsTold",
     {{"H", 100}, {"R1", 200}, {"R2", 300}},
     {{0, "H"}, {10, "R1"}, {11, "R2"}, {20, "H"}, {30, "H"}, {40, "R2"}, {50, "H"}, {60, "R1"}},
     {{"H", Standing::handedOver},
      {"R1", Standing::newerRuns, line(newerTakesOverLine())},
      {"R2", Standing::runs}}},
    // Caught: a new time for a holder whose stamp this one has seen already.
    {"AHolderWhoseProcessIsNotSeenGreetsTwiceAndGetsNoNewTime",
     {{"H", 0}, {"R", 200}},
     {{0, "H"},
      {10, "R"},
      {20, "H"},
      {30, "H"},
      {2030, "H"},
      {2040, "R"},
      {2050, "R"},
      {2060, "H"},
      {2070, "R"},
      {5000, "R"},
      {5010, "R"}},
     {{"H", Standing::handsOver, "", 2},
      {"R", Standing::notTaken, line(didNotStopLine(0)), 0, 5010}}},
    // Caught: a holder that waits for an answer without end, or gives its copy of the name up
    // with the offer.
    {"ARequesterStoppedAfterTheOfferLeavesTheHolderRunning",
     {{"H", 100}, {"R", 200}},
     {{0, "H"}, {10, "R"}, {20, "H"}, {30, "H"}, {2030, "H"}, {6000, "R"}},
     {{"H", Standing::runs, "", 2}, {"R", Standing::notTaken, line(didNotStopLine(100))}}},
    // Caught: a requester that lets the passed name go and binds the name itself once the holder
    // has let go: another user's program takes it in between.
    {"AHandOverPassesTheNameAndNoOtherProcessCanTakeIt",
     {{"H", 100}, {"W", 150}, {"R", 200}, {"S", 999, 2000, true}},
     {{0, "H"},
      {10, "W"},
      {11, "R"},
      {20, "H"},
      {25, "S", Do::bind},
      {30, "H"},
      {31, "S", Do::bind},
      {31, "W"},
      {32, "S", Do::bind},
      {40, "R"},
      {41, "S", Do::bind},
      {41, "W"},
      {42, "S", Do::bind},
      {50, "H"},
      {51, "S", Do::bind},
      {51, "W"},
      {52, "R"},
      {52, "S", Do::bind}},
     {{"H", Standing::handedOver},
      {"W", Standing::newerRuns, line(newerTakesOverLine())},
      {"R", Standing::runs}}},
    // Caught: a holder that gives its own copy of the name up with the offer, or takes the
    // offered connection's end for an answer.
    {"ARequesterKilledAfterTheOfferLeavesTheHolderRunning",
     {{"H", 100}, {"R", 200}},
     {{0, "H"}, {10, "R"}, {20, "H"}, {30, "H"}, {35, "R", Do::kill}, {2030, "H"}},
     {{"H", Standing::runs, "", 2}, {"R", Standing::killed}}},
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

class LockHandOver : public ::testing::TestWithParam<Row> {};

TEST_P(LockHandOver, EveryInterleavingLeavesTheRightOneHoldingTheName) {
    const Row& row = GetParam();
    FakeSystem system;
    const Clock::time_point zero = Clock::now();
    std::map<std::string, int> processes;
    std::map<std::string, std::unique_ptr<SteppedTrackref>> trackrefs;
    uint64_t started = 0;
    for (const Started& process : row.processes) {
        const int id = system.addProcess(process.name, process.processId, process.userId);
        processes[process.name] = id;
        if (!process.binder) {
            trackrefs[process.name] =
                std::make_unique<SteppedTrackref>(system, id, StartStamp{++started, 0});
        }
    }
    for (const Act& act : row.acts) {
        SCOPED_TRACE(std::to_string(act.atMs) + " ms, " + act.who);
        const auto now = zero + std::chrono::milliseconds(act.atMs);
        switch (act.what) {
            case Do::step:
                trackrefs.at(act.who)->step(now);
                break;
            case Do::kill:
                trackrefs.at(act.who)->kill();
                break;
            case Do::bind:
                EXPECT_FALSE(system.bindWherever(processes.at(act.who)))
                    << "it took the name while a trackref held it";
                break;
        }
    }
    std::string record;
    for (const std::string& what : system.record()) {
        record += what + "; ";
    }
    SCOPED_TRACE("what happened: " + record);
    for (const Outcome& expected : row.outcomes) {
        SCOPED_TRACE(expected.who);
        const SteppedTrackref& trackref = *trackrefs.at(expected.who);
        EXPECT_EQ(nameOf(trackref.standing()), std::string(nameOf(expected.standing)));
        EXPECT_EQ(trackref.printed(), expected.printed);
        if (expected.standing == Standing::runs || expected.standing == Standing::handsOver) {
            EXPECT_EQ(trackref.watcherStarts(), expected.watcherStarts);
        }
        if (expected.endedAtMs >= 0) {
            ASSERT_TRUE(trackref.endedAt());
            EXPECT_EQ(*trackref.endedAt() - zero, std::chrono::milliseconds(expected.endedAtMs));
        }
    }
    // From the first take on, some trackref held the name at every moment.
    EXPECT_EQ(record.find("the name is free"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(, LockHandOver, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace one_instance
