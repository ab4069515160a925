/*
 * Tests the watcher loop in real time against a scripted runtime. The fixture connects a scenario
 * of devices and timed changes, runs the loop on its own thread, and counts scans in the record of
 * runtime calls to decide when to stop. The scenario must be connected before the watcher starts,
 * and the reports are complete once the thread is joined. The table of cases is written for the
 * left hand and mirrored for the right, and two further tests clear isRunning before the first
 * scan and during a pause.
 */
#include "trackref/tracker/watcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "tests/connected_runtime.h"
#include "tests/hand_roles.h"
#include "tests/process.h"
#include "trackref/tracker/tracker_settings.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing_runtime::device;

constexpr int32_t kTracker = vr::TrackedDeviceClass_GenericTracker;

/// Runs one watcher on its own thread against the connected runtime and records every index
/// its handler is given.
class Watcher : public testing_runtime::ConnectedRuntime {
  protected:
    // Ends a watcher that a failed assertion left running. The handler uses mutex_ and reported_,
    // and destroying a thread that is still joinable terminates the process, so the join has to
    // happen here. It can take the rest of a pause.
    ~Watcher() override {
        isRunning = false;
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    void given(const std::vector<nlohmann::json>& devices,
               const std::vector<nlohmann::json>& timeline = {}) {
        testing_runtime::Scenario scenario;
        // Both hands get the same class, so a device's role alone decides which hand a generic
        // tracker belongs to.
        scenario.devices(devices).handClasses(kTracker, kTracker).member("timeline", timeline);
        connect(scenario);
    }

    void watch(int32_t role) {
        // Raised before the thread starts, because the loop returns at once if it finds the flag
        // cleared.
        isRunning = true;
        thread_ = std::thread([this, role] {
            watchHandTracker(role, [this](vr::TrackedDeviceIndex_t index) {
                std::lock_guard<std::mutex> lock(mutex_);
                reported_.push_back(index);
            });
        });
    }

    /// The scans begun so far: each begins with the name read of index 1.
    size_t scansBegun() {
        size_t scans = 0;
        for (const auto& call : callsSoFar()) {
            // The comparison adds 1 for a matching call and 0 for any other.
            scans += call["call"] == "GetStringTrackedDeviceProperty" && call["index"] == 1;
        }
        return scans;
    }

    /// Waits for the n-th scan to begin, then clears isRunning and waits for the watcher.
    void stopAfterScan(size_t n) {
        // The limit is generous: the third scan is due after about 2 s and gets 11 s. A failed
        // assertion leaves only this function, so the caller goes on and the destructor does the
        // join.
        ASSERT_TRUE(e2e::waitUntil([&] { return scansBegun() >= n; },
                                   std::chrono::milliseconds(2000 * n + 5000)))
            << "the watcher stopped scanning";
        // The n-th scan may still be under way. It runs to its end and its report is recorded
        // before join returns, and the pause after it leaves about a second for the cleared flag
        // to be seen before another scan.
        isRunning = false;
        thread_.join();
    }

    std::vector<vr::TrackedDeviceIndex_t> reported() {
        // The watcher may be appending at this moment, so the list is copied under the lock.
        std::lock_guard<std::mutex> lock(mutex_);
        return reported_;
    }

    std::thread thread_;
    std::mutex mutex_;
    std::vector<vr::TrackedDeviceIndex_t> reported_;
};

struct LoopCase {
    const char* name;
    std::vector<nlohmann::json> devices;
    // Scans begin about a second apart, the first at 0 ms; a step at k*1000+500 ms is seen by
    // scan k+1 (counting from 0).
    std::vector<nlohmann::json> timeline;
    // Must be large enough for a scan to follow the last timeline step: a step at 2500 ms needs 4,
    // as the fourth scan begins at about 3000 ms.
    size_t scans;
    std::vector<vr::TrackedDeviceIndex_t> expected;
};

// GoogleTest finds this overload and prints a row by its name instead of dumping its bytes.
void PrintTo(const LoopCase& row, std::ostream* out) {
    *out << row.name;
}

/// A timeline step: `action` (one member) at `ms`.
nlohmann::json at(double ms, nlohmann::json action) {
    action["at_ms"] = ms;
    return action;
}
nlohmann::json removed(uint32_t index) {
    return {{"remove", index}};
}
nlohmann::json added(nlohmann::json device) {
    return {{"add", std::move(device)}};
}

/// The rows are written for the left hand. For the right hand they are mirrored: each device's
/// hand role and each hand's setting key change sides, so that the right-hand watcher meets the
/// same world from its side.
nlohmann::json mirroredFor(const Hand& hand, nlohmann::json part) {
    if (hand.role == kLeft) {
        return part;
    }
    if (part.is_array()) {
        for (auto& element : part) {
            element = mirroredFor(hand, element);
        }
        return part;
    }
    if (!part.is_object()) {
        // Numbers and strings reached on their own stay as they are, so indexes and times are the
        // same for both hands.
        return part;
    }
    for (auto& [name, value] : part.items()) {
        // Only a number under this name is swapped; a "role" of another type takes the last
        // branch.
        if (name == "role" && value.is_number_integer()) {
            value = mirroredFor(hand, value.get<int32_t>());
        } else if (name == "key" && value.is_string()) {
            value = value == "left_tracker_class"    ? "right_tracker_class"
                    : value == "right_tracker_class" ? "left_tracker_class"
                                                     : value;
        } else {
            // Descends through the wrappers of timeline steps, so the role inside an "add" and the
            // key inside a "set" are reached too.
            value = mirroredFor(hand, value);
        }
    }
    return part;
}

class WatcherLoop : public Watcher,
                    public ::testing::WithParamInterface<std::tuple<LoopCase, Hand>> {};

TEST_P(WatcherLoop, ReportsEachNewIndexOnce) {
    const auto& [row, hand] = GetParam();
    given(mirroredFor(hand, row.devices).get<std::vector<nlohmann::json>>(),
          mirroredFor(hand, row.timeline).get<std::vector<nlohmann::json>>());
    watch(hand.role);
    stopAfterScan(row.scans);
    EXPECT_EQ(reported(), row.expected);
}

const nlohmann::json kAt5 = device(5, kLeft, kTracker);

// Each row runs once per hand. In MoveReportedOnce the scans at about 0 and 1000 ms find 5, the
// step at 1500 ms moves the tracker, and the scans at 2000 and 3000 ms find 7, giving {5, 7}. In
// the row that changes the setting, device 4 matches class 3 until 1500 ms; then the class becomes
// 4 and the third scan finds device 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, WatcherLoop,
    ::testing::Combine(
        ::testing::Values(
            LoopCase{"StaysReportedOnce", {kAt5}, {}, 3, {5}},
            LoopCase{"MoveReportedOnce",
                     {kAt5},
                     {at(1500, removed(5)), at(1500, added(device(7, kLeft, kTracker)))},
                     4,
                     {5, 7}},
            LoopCase{"GoneAndBackAtSameIndexNotReportedAgain",
                     {kAt5},
                     {at(500, removed(5)), at(2500, added(kAt5))},
                     4,
                     {5}},
            LoopCase{"GoneAndBackAtAnotherIndexReported",
                     {kAt5},
                     {at(500, removed(5)), at(2500, added(device(8, kLeft, kTracker)))},
                     4,
                     {5, 8}},
            LoopCase{"LowerOfTwoThenTheOtherThenTheLowerAgain",
                     {device(3, kLeft, kTracker), device(9, kLeft, kTracker)},
                     {at(500, removed(3)), at(1500, added(device(3, kLeft, kTracker)))},
                     3,
                     {3, 9, 3}},
            LoopCase{"SettingChangedWhileRunningTakesEffectNextScan",
                     {device(2, kLeft, kTracker + 1), device(4, kLeft, kTracker)},
                     {at(1500, {{"set",
                                 {{"section", trackerSettingsSection},
                                  {"key", "left_tracker_class"},
                                  {"value", kTracker + 1}}}})},
                     3,
                     {4, 2}},
            LoopCase{"NothingQualifiesNothingReported", {device(5, 2, kTracker)}, {}, 2, {}}),
        ::testing::ValuesIn(kHands)),
    [](const ::testing::TestParamInfo<std::tuple<LoopCase, Hand>>& info) {
        // Puts the hand's name before the row's, since the same row name occurs for each hand and
        // test names must be unique.
        return std::string(std::get<1>(info.param).name) + std::get<0>(info.param).name;
    });

TEST_F(Watcher, NotRunningAtStartReturnsAtOnceWithoutScanning) {
    given({kAt5});
    isRunning = false;
    auto handlerState = std::make_shared<int>(0);
    const auto start = Clock::now();
    // Runs on the test's own thread, so the handler and its captured pointer are destroyed by the
    // time the call has returned, leaving handlerState as the one owner.
    watchHandTracker(kLeft, [handlerState](vr::TrackedDeviceIndex_t) { ++*handlerState; });
    // Half the length of a pause, so a single pause before returning would fail this.
    EXPECT_LT(Clock::now() - start, 500ms);
    EXPECT_EQ(*handlerState, 0);
    EXPECT_EQ(handlerState.use_count(), 1) << "the watcher keeps no copy of its handler";
    EXPECT_TRUE(callsSinceConnection().empty());
}

TEST_F(Watcher, ClearedDuringThePauseEndsWhenThePauseEndsWithoutAnotherScan) {
    given({kAt5});
    watch(kLeft);
    // The handler runs before the pause begins, so once a report is visible the loop is at or
    // about to enter its first pause.
    ASSERT_TRUE(e2e::waitUntil([&] { return !reported().empty(); }, 5s));
    const auto reportedAt = Clock::now();
    isRunning = false;
    thread_.join();
    // The clock is read a little after the report, when part of the pause may be gone, hence 900
    // ms and not the full 1000.
    EXPECT_GE(Clock::now() - reportedAt, 900ms) << "the pause was cut short";
    EXPECT_EQ(scansBegun(), 1u);
}

}  // namespace
