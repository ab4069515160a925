/*
 * Starts one trackref with an environment put together from a Launch, then judges it from outside:
 * by its call log, by /proc and by its exit. The constructor reads the Launch once, so a later
 * change to it does not reach the process. running() and tookItsStartStamp() tell of the moment
 * they are asked, so a test that waits for them has to ask again, while the expect functions wait
 * for the exit before they judge it.
 */
#include "tests/trackref_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <utility>

#include "tests/lock_lines.h"

namespace e2e {

using namespace std::chrono_literals;

Launch& Launch::arguments(std::vector<std::string> value) {
    arguments_ = std::move(value);
    return *this;
}

Launch& Launch::environment(Environment value) {
    environment_ = std::move(value);
    return *this;
}

Launch& Launch::under(std::vector<std::string> wrapper) {
    wrapper_ = std::move(wrapper);
    return *this;
}

Launch& Launch::standardOutput(StandardOutput value) {
    standardOutput_ = value;
    return *this;
}

Launch& Launch::from(const ProgramsCopy& programs) {
    program_ = programs.program("trackref");
    // Kept apart from environment_, so that from() and environment() can be called in either order
    // and neither replaces what the other set.
    programEnvironment_ = programs.environment();
    return *this;
}

namespace {

// Forms the path for both sides: the child is told to write where callLog_ reads.
std::string callLogOf(const TempDir& dir, const std::string& name) {
    return dir.file(name + "-calls.jsonl");
}

}  // namespace

Environment TrackrefProcess::environmentOf(const TempDir& dir, const std::string& name,
                                           const nlohmann::json& scenario, const Launch& launch) {
    Environment environment = launch.programEnvironment_;
    Environment own = {
        {"VRSIM_SCENARIO",
         scenario.is_null() ? "" : dir.write(name + "-scenario.json", scenario.dump())},
        {"VRSIM_CALL_LOG", callLogOf(dir, name)},
        {"XDG_RUNTIME_DIR", dir.path()}};
    // The order matters: the launch's own variables go last, so that they can replace those set
    // here, such as XDG_RUNTIME_DIR.
    environment.insert(environment.end(), own.begin(), own.end());
    environment.insert(environment.end(), launch.environment_.begin(), launch.environment_.end());
    return environment;
}

// The base class starts the process before callLog_ is constructed. environmentOf runs even
// earlier, so it is static and must not need a member.
TrackrefProcess::TrackrefProcess(const TempDir& dir, const std::string& name,
                                 const nlohmann::json& scenario, const Launch& launch)
    : ChildProcess(launch.program_, launch.arguments_, environmentOf(dir, name, scenario, launch),
                   dir.path(), launch.standardOutput_, launch.wrapper_),
      callLog_(callLogOf(dir, name)) {}

bool TrackrefProcess::running() const {
    const auto& log = calls();
    const std::set<int> polling = threadsCalling(log, "PollNextEvent");
    std::set<int> scanning = threadsCalling(log, "GetStringTrackedDeviceProperty");
    // Thread 0 is the main thread, and its reads say nothing of the watchers. Threads {0, 1, 2}
    // leave {1, 2}, which counts as running; {0, 1} leave one, which does not yet.
    scanning.erase(0);
    return polling.count(0) > 0 && scanning.size() == 2;
}

bool TrackrefProcess::scansOn(std::chrono::milliseconds limit) {
    // Scans logged before this call do not count, so a watcher that has since stopped cannot pass
    // on its old records.
    const size_t from = calls().size();
    return waitUntil(
        [&] {
            std::set<int> scanning =
                threadsCalling(calls(), "GetStringTrackedDeviceProperty", from);
            scanning.erase(0);
            return !ended() && scanning.size() == 2;
        },
        limit);
}

bool TrackrefProcess::tookItsStartStamp() {
    // An ended process counts as past its stamp, so that a caller waiting for this does not wait
    // in vain.
    if (ended()) {
        return true;
    }
    if (programLauncher().empty()) {
        return !socketsOf(pid()).empty();
    }
    // Only the first sight of the mapping sets the time, so under a launcher a live process needs
    // at least two calls: one notes the time, and one 200 ms or more later returns true.
    if (!importsMapped_ && mapsFile(pid(), "openvr_api.dll")) {
        importsMapped_ = std::chrono::steady_clock::now();
    }
    return importsMapped_ && std::chrono::steady_clock::now() - *importsMapped_ >= 200ms;
}

std::string TrackrefProcess::described() {
    std::string state;
    std::ifstream status("/proc/" + std::to_string(pid()) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("State:", 0) == 0) {
            state = line;
        }
    }
    return "process " + std::to_string(pid()) + " (" + (ended() ? "ended" : state) + "), " +
           std::to_string(calls().size()) + " runtime calls, printed \"" + output() + "\"";
}

void TrackrefProcess::expectExitWithin(std::chrono::milliseconds limit) {
    // A failed ASSERT leaves only this function; the calling test goes on after it.
    ASSERT_TRUE(waitForExit(limit)) << "trackref did not exit in time: " << described();
    ASSERT_EQ(exitSignal(), -1) << "trackref died of a signal\n" << errors();
}

void TrackrefProcess::expectStoppedInOrder() {
    ASSERT_TRUE(waitForExit(10s)) << "it did not stop: " << described();
    EXPECT_EQ(exitSignal(), -1);
    EXPECT_EQ(exitCode(), 0) << output() << errors();
    EXPECT_EQ(output(), "");
    const auto names = callNames(calls());
    // Fatal, since back() on an empty vector is undefined.
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.back(), "VR_Shutdown");
    EXPECT_EQ(std::count(names.begin(), names.end(), "AcknowledgeQuit_Exiting"), 0)
        << "the runtime did not ask it to quit";
}

void TrackrefProcess::expectGaveWay() {
    // Any record means that it reached the runtime, so it must also have closed that connection in
    // order.
    if (!calls().empty()) {
        expectStoppedInOrder();
        return;
    }
    ASSERT_TRUE(waitForExit(10s)) << "it did not end: " << described();
    EXPECT_EQ(exitCode(), 0) << output() << errors();
    EXPECT_TRUE(gaveWayBeforeConnecting(output())) << output();
}

std::set<int> threadsCalling(const std::vector<nlohmann::json>& calls, const std::string& name,
                             size_t from) {
    std::set<int> threads;
    for (size_t i = from; i < calls.size(); ++i) {
        if (calls[i].value("call", "") == name) {
            threads.insert(calls[i].value("thread", -1));
        }
    }
    return threads;
}

std::vector<nlohmann::json> callsNamed(const std::vector<nlohmann::json>& calls,
                                       const std::string& name) {
    std::vector<nlohmann::json> named;
    for (const auto& call : calls) {
        if (call.value("call", "") == name) {
            named.push_back(call);
        }
    }
    return named;
}

size_t firstCall(const std::vector<nlohmann::json>& calls, const std::string& name) {
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].value("call", "") == name) {
            return i;
        }
    }
    return calls.size();
}

std::vector<nlohmann::json> deliveredEvents(const std::vector<nlohmann::json>& calls) {
    std::vector<nlohmann::json> delivered;
    for (const auto& poll : callsNamed(calls, "PollNextEvent")) {
        // The record is const here, so operator[] needs the key to exist: every poll record must
        // carry a result.
        if (poll["result"] == true) {
            delivered.push_back(poll);
        }
    }
    return delivered;
}

}  // namespace e2e
