// Stops that the system asks for, and one trackref per user session: a newer trackref replaces
// an older one, which stops in order.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "tests/process.h"
#include "tests/trackref_run.h"
#include "tools/loopback_service.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

json tracker(int index, int role) {
    return {{"index", index}, {"manufacturer", "Acme"}, {"class", 3}, {"role", role}};
}

/// Trackers at 5 and 6. Only the rows that hold the service's port may let them qualify: every
/// report goes to 52061, whichever test listens there.
json scenario(json timeline = json::array(), bool reporting = false) {
    const int wantedClass = reporting ? 3 : 4;
    return {{"settings",
             {{"velmora_tracker_settings",
               {{"left_tracker_class", wantedClass}, {"right_tracker_class", wantedClass}}}}},
            {"devices", {tracker(5, 1), tracker(6, 2)}},
            {"timeline", std::move(timeline)}};
}

/// One trackref of a test, its session lock in `lockDir`.
struct Instance {
    Instance(const TempDir& dir, const std::string& name, const json& played,
             const std::string& lockDir)
        : callLog(dir.file(name + "-calls.jsonl")) {
        process = std::make_unique<ChildProcess>(
            "trackref", std::vector<std::string>{},
            Environment{{"VRSIM_SCENARIO", dir.write(name + "-scenario.json", played.dump())},
                        {"VRSIM_CALL_LOG", callLog},
                        {"XDG_RUNTIME_DIR", lockDir}},
            dir.path());
    }

    std::vector<nlohmann::json> calls() const { return readCallLog(callLog); }
    /// Both watchers have begun scanning and the pump has polled.
    bool running() const {
        const auto names = callNames(calls());
        return std::count(names.begin(), names.end(), "PollNextEvent") > 0 &&
               std::count(names.begin(), names.end(), "GetStringTrackedDeviceProperty") > 1;
    }
    /// Ended in order without acknowledging a quit: the connection closed last.
    void expectStoppedInOrder() const {
        ASSERT_TRUE(process->waitForExit(10s)) << "it did not stop";
        EXPECT_EQ(process->exitSignal(), -1);
        EXPECT_EQ(process->exitCode(), 0) << process->output() << process->errors();
        EXPECT_EQ(process->output(), "");
        const auto names = callNames(calls());
        ASSERT_FALSE(names.empty());
        EXPECT_EQ(names.back(), "VR_Shutdown");
        EXPECT_EQ(std::count(names.begin(), names.end(), "AcknowledgeQuit_Exiting"), 0)
            << "the runtime did not ask it to quit";
    }

    std::string callLog;
    std::unique_ptr<ChildProcess> process;
};

class Stopping : public ::testing::Test {
  protected:
    TempDir dir_;
};

TEST_F(Stopping, SignalsOfTheSystemStopItInOrder) {
    E2E_SKIP_UNDER_LAUNCHER("a Windows program's stop request is the session's stop event");
    struct Row {
        const char* name;
        int signal;
    };
    const std::vector<Row> rows = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Instance trackref(dir_, row.name, scenario(), dir_.path());
        ASSERT_TRUE(waitUntil([&] { return trackref.running(); }, 10s));
        const auto asked = std::chrono::steady_clock::now();
        trackref.process->signal(row.signal);
        trackref.expectStoppedInOrder();
        // The pump's next wake, then the watchers' pause.
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 3s);
    }
}

// These reach the service's real port, 52061, which the tests using it take in turn.
class ServicePortHandOver : public Stopping {};

TEST_F(ServicePortHandOver, NewerReplacesOlderAndTheServiceHearsEachReportOnce) {
    loopback::Service service(52061);
    // Each trackref's runtime counts from its own connection: the older stops long before its
    // move, the newer reports it.
    const json played = scenario({{{"at_ms", 6000}, {"remove", 5}},
                                  {{"at_ms", 6000}, {"add", tracker(9, 1)}},
                                  {{"at_ms", 7000}, {"events", {700}}}},
                                 true);
    const Instance older(dir_, "older", played, dir_.path());
    ASSERT_TRUE(waitUntil([&] { return service.requests().size() == 2; }, 10s));
    const size_t beforeHandOver = 2;
    const Instance newer(dir_, "newer", played, dir_.path());
    older.expectStoppedInOrder();
    // Each report asks the runtime for the device's class once: the older made no other.
    const auto olderCalls = callNames(older.calls());
    EXPECT_EQ(std::count(olderCalls.begin(), olderCalls.end(), "GetTrackedDeviceClass"), 2);
    ASSERT_TRUE(newer.process->waitForExit(20s));
    EXPECT_EQ(newer.process->exitCode(), 0) << newer.process->output();
    EXPECT_EQ(callNames(newer.calls()).back(), "VR_Shutdown");

    std::multiset<std::string> afterHandOver;
    const auto requests = service.requests();
    for (size_t i = beforeHandOver; i < requests.size(); ++i) {
        afterHandOver.insert(requests[i].body);
    }
    EXPECT_EQ(afterHandOver,
              (std::multiset<std::string>{R"({"openvr_class":3,"openvr_id":5,"openvr_role":1})",
                                          R"({"openvr_class":3,"openvr_id":6,"openvr_role":2})",
                                          R"({"openvr_class":3,"openvr_id":9,"openvr_role":1})"}));
}

TEST_F(Stopping, LockLeftByAKilledTrackrefIsNoObstacle) {
    const Instance killed(dir_, "killed", scenario(), dir_.path());
    ASSERT_TRUE(waitUntil([&] { return killed.running(); }, 10s));
    killed.process->signal(SIGKILL);
    ASSERT_TRUE(killed.process->waitForExit(5s));
    // On Windows the killed one leaves its mutex abandoned, which the next one takes.
    const bool lockFile = !windowsPrograms();
    if (lockFile) {
        ASSERT_NE(readFile(dir_.file("trackref.lock")), "") << "the lock file stays behind";
    }

    const auto started = std::chrono::steady_clock::now();
    const Instance next(dir_, "next", scenario({{{"at_ms", 500}, {"events", {700}}}}), dir_.path());
    ASSERT_TRUE(next.process->waitForExit(10s));
    EXPECT_EQ(next.process->exitCode(), 0) << next.process->output();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4s) << "it waited for a hand-over";
    if (lockFile) {
        EXPECT_EQ(readFile(dir_.file("trackref.lock")), std::to_string(next.process->pid()) + "\n");
    }
}

TEST_F(Stopping, TrackrefsOfDifferentSessionsRunSideBySide) {
    if (windowsPrograms()) {
        GTEST_SKIP() << "on Windows the session is the logon session, which one wine server is";
    }
    const TempDir otherSession;
    const json played = scenario({{{"at_ms", 1500}, {"events", {700}}}});
    const Instance first(dir_, "first", played, dir_.path());
    const Instance second(dir_, "second", played, otherSession.path());
    for (const Instance* trackref : {&first, &second}) {
        ASSERT_TRUE(trackref->process->waitForExit(10s));
        EXPECT_EQ(trackref->process->exitCode(), 0);
        const auto names = callNames(trackref->calls());
        EXPECT_EQ(std::count(names.begin(), names.end(), "AcknowledgeQuit_Exiting"), 1)
            << "it ran until the runtime's quit";
    }
}

TEST_F(Stopping, OlderThatDoesNotLetGoInTimeLeavesTheNewerNotStarted) {
    if (windowsPrograms()) {
        GTEST_SKIP() << "the holder that ignores the stop request holds a POSIX lock file";
    }
    const std::string lock = dir_.file("trackref.lock");
    // A holder that writes its process id as a trackref does and ignores the stop request.
    ChildProcess holder(
        "/bin/sh",
        {"-c", R"(trap "" TERM; printf '%s\n' $$ >"$1"; exec flock "$1" sleep 60)", "sh", lock}, {},
        dir_.path());
    ASSERT_TRUE(waitUntil(
        [&] {
            return readFile(lock) == std::to_string(holder.pid()) + "\n" &&
                   std::system(("flock -n " + lock + " true").c_str()) != 0;
        },
        10s));
    const auto started = std::chrono::steady_clock::now();
    const Instance newer(dir_, "newer", scenario(), dir_.path());
    ASSERT_TRUE(newer.process->waitForExit(15s));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 4900ms);
    EXPECT_EQ(newer.process->exitCode(), 1);
    EXPECT_EQ(newer.process->output(), "Another trackref (process " + std::to_string(holder.pid()) +
                                           ") did not stop within 5 s; this one does not start.\n");
    EXPECT_TRUE(newer.calls().empty()) << "it never connected";
    EXPECT_FALSE(holder.waitForExit(0ms)) << "the holder ignored the request and still runs";
}

}  // namespace
}  // namespace e2e
