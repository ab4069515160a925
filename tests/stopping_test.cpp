// Stops that the system asks for, and one trackref per user: of any trackrefs of the user, the one
// started last runs, in every start order and wherever each was started, and an older one stops
// in order.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "cmake/trackref_version.h"
#include "listen/loopback_service.h"
#include "tests/process.h"
#include "trackref/lock/holder.h"
#include "trackref/lock/lines.h"
#include "trackref/lock/look.h"
#include "trackref/lock/name_posix.h"
#include "trackref/lock/wire.h"
#include "trackref/report/service_endpoints.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif

/// Skips a row that asks a waiting trackref to stop by a signal where the programs are built
/// with ThreadSanitizer: it runs a handler at once only for a signal that lands in a blocking
/// call, and one that lands between two is now and then left unhandled for seconds, though the
/// kernel has delivered it (the process shows it neither pending nor blocked), so the waiter runs
/// out its 5 s. The native and AddressSanitizer suites run these rows.
#define SKIP_SIGNALLED_WAITER_UNDER_THREAD_SANITIZER()                                        \
    if (kThreadSanitizer) {                                                                   \
        GTEST_SKIP() << "under ThreadSanitizer a signal's handler may run seconds after the " \
                        "signal arrived";                                                     \
    }

json tracker(int index, int role) {
    return {{"index", index}, {"manufacturer", "Acme"}, {"class", 3}, {"role", role}};
}

/// Trackers at 5 and 6. Only the rows that listen on the service's port may let them qualify:
/// every report goes to 52061.
json scenario(json timeline = json::array(), bool reporting = false) {
    const int wantedClass = reporting ? 3 : 4;
    return {{"settings",
             {{"velmora_tracker_settings",
               {{"left_tracker_class", wantedClass}, {"right_tracker_class", wantedClass}}}}},
            {"devices", {tracker(5, 1), tracker(6, 2)}},
            {"timeline", std::move(timeline)}};
}

/// The sockets that process `pid` has open, by inode.
std::set<std::string> socketsOf(pid_t pid) {
    std::set<std::string> sockets;
    std::error_code error;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (target.rfind("socket:[", 0) == 0) {
            sockets.insert(target.substr(8, target.size() - 9));
        }
    }
    return sockets;
}

/// Whether process `pid` maps a file whose path ends in `name`, case aside.
bool mapsFile(pid_t pid, const std::string& name) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    const auto lower = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    };
    const std::string wanted = lower(name);
    for (std::string line; std::getline(maps, line);) {
        line = lower(line);
        if (line.size() >= wanted.size() &&
            line.compare(line.size() - wanted.size(), wanted.size(), wanted) == 0) {
            return true;
        }
    }
    return false;
}

/// Whether process `pid` listens on a Unix socket of this network namespace: a lock's holder.
bool listensOnUnixSocket(pid_t pid) {
    const std::set<std::string> sockets = socketsOf(pid);
    std::ifstream table("/proc/net/unix");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, references, protocol, flags, type, state, inode;
        fields >> slot >> references >> protocol >> flags >> type >> state >> inode;
        // __SO_ACCEPTCON: it listens.
        if (flags == "00010000" && sockets.count(inode) > 0) {
            return true;
        }
    }
    return false;
}

/// One trackref of a test. Its XDG_RUNTIME_DIR is the test's folder, as a desktop session has
/// one, unless `environment` sets another.
struct Instance {
    Instance(const TempDir& dir, const std::string& name, const json& played,
             const std::vector<std::string>& arguments = {}, Environment environment = {},
             const std::vector<std::string>& wrapper = {})
        : callLog(dir.file(name + "-calls.jsonl")) {
        environment.insert(environment.begin(),
                           {{"VRSIM_SCENARIO", dir.write(name + "-scenario.json", played.dump())},
                            {"VRSIM_CALL_LOG", callLog.path()},
                            {"XDG_RUNTIME_DIR", dir.path()}});
        process = std::make_unique<ChildProcess>("trackref", arguments, environment, dir.path(),
                                                 StandardOutput::kFile, wrapper);
    }

    const std::vector<nlohmann::json>& calls() const { return callLog.calls(); }
    size_t scans() const {
        const auto names = callNames(calls());
        return static_cast<size_t>(
            std::count(names.begin(), names.end(), "GetStringTrackedDeviceProperty"));
    }
    /// Both watchers have begun scanning and the pump has polled.
    bool running() const {
        const auto names = callNames(calls());
        return std::count(names.begin(), names.end(), "PollNextEvent") > 0 &&
               std::count(names.begin(), names.end(), "GetStringTrackedDeviceProperty") > 1;
    }
    bool ended() const { return process->waitForExit(0ms); }
    /// What a failure says of it: its process, whether it connected, what it printed.
    std::string described() const {
        std::string state;
        std::ifstream status("/proc/" + std::to_string(process->pid()) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("State:", 0) == 0) {
                state = line;
            }
        }
        return "process " + std::to_string(process->pid()) + " (" + (ended() ? "ended" : state) +
               "), " + std::to_string(calls().size()) + " runtime calls, printed \"" +
               process->output() + "\"";
    }
    /// It has taken its start stamp: it tries the lock, which is the first socket it opens. A
    /// Windows program under wine has wine's sockets from its start, and its lock is no socket;
    /// the libraries it imports are mapped before its entry runs, a few milliseconds before the
    /// stamp, and a program started after it takes far longer to come as far.
    bool tookItsStartStamp() const {
        if (ended()) {
            return true;
        }
        if (programLauncher().empty()) {
            return !socketsOf(process->pid()).empty();
        }
        if (!importsMapped_ && mapsFile(process->pid(), "openvr_api.dll")) {
            importsMapped_ = std::chrono::steady_clock::now();
        }
        return importsMapped_ && std::chrono::steady_clock::now() - *importsMapped_ >= 200ms;
    }
    /// Ended in order without acknowledging a quit: the connection closed last.
    void expectStoppedInOrder() const {
        ASSERT_TRUE(process->waitForExit(10s)) << "it did not stop: " << described();
        EXPECT_EQ(process->exitSignal(), -1);
        EXPECT_EQ(process->exitCode(), 0) << process->output() << process->errors();
        EXPECT_EQ(process->output(), "");
        const auto names = callNames(calls());
        ASSERT_FALSE(names.empty());
        EXPECT_EQ(names.back(), "VR_Shutdown");
        EXPECT_EQ(std::count(names.begin(), names.end(), "AcknowledgeQuit_Exiting"), 0)
            << "the runtime did not ask it to quit";
    }
    /// Ended for a newer one: stopped in order; or before it connected, with the line that says
    /// why, or silently when it held the lock and gave it to a newer one that had asked already.
    void expectGaveWay() const {
        if (calls().empty()) {
            ASSERT_TRUE(process->waitForExit(10s)) << "it did not end: " << described();
            EXPECT_EQ(process->exitCode(), 0) << process->output() << process->errors();
            // Of whichever newer one it found.
            const std::string said =
                std::regex_replace(process->output(), std::regex(" \\(process [0-9]+\\)"), "");
            EXPECT_TRUE(said.empty() || said == newerRunsLine(0) + "\n" ||
                        said == newerTakesOverLine() + "\n")
                << process->output();
        } else {
            expectStoppedInOrder();
        }
    }
    /// Still scans: its watchers run, started afresh where it ran on after a hand-over that did
    /// not happen.
    bool scansOn() const {
        const size_t before = scans();
        return waitUntil([&] { return !ended() && scans() > before + 1; }, 10s);
    }

    GrowingCallLog callLog;
    std::unique_ptr<ChildProcess> process;

  private:
    mutable std::optional<std::chrono::steady_clock::time_point> importsMapped_;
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
        const Instance trackref(dir_, row.name, scenario());
        ASSERT_TRUE(waitUntil([&] { return trackref.running(); }, 10s));
        const auto asked = std::chrono::steady_clock::now();
        trackref.process->signal(row.signal);
        trackref.expectStoppedInOrder();
        // The pump's next wake, then the watchers' pause.
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 3s);
    }
}

/// A scenario in which the left tracker moves from 5 to 9 after 6 s of a trackref's connection,
/// and the runtime asks applications to quit a second later: an older that has gone by then
/// reports only 5 and 6.
json handOverScenario() {
    return scenario({{{"at_ms", 6000}, {"remove", 5}},
                     {{"at_ms", 6000}, {"add", tracker(9, 1)}},
                     {{"at_ms", 7000}, {"events", {700}}}},
                    true);
}

/// The reports a service heard from the `from`th on, as a set of bodies with their counts.
std::multiset<std::string> reportsFrom(const loopback::Service& service, size_t from) {
    std::multiset<std::string> bodies;
    const auto requests = service.requests();
    for (size_t i = from; i < requests.size(); ++i) {
        bodies.insert(requests[i].body);
    }
    return bodies;
}

const std::multiset<std::string> kEachHandOnceThenTheMove = {
    R"({"openvr_class":3,"openvr_id":5,"openvr_role":1})",
    R"({"openvr_class":3,"openvr_id":6,"openvr_role":2})",
    R"({"openvr_class":3,"openvr_id":9,"openvr_role":1})"};

/// The older, which has reported both hands, ends in order before its tracker moves; the newer,
/// started after it, reports both hands and the move; the service hears nothing twice.
void expectNewerReplacedOlder(const Instance& older, const Instance& newer,
                              const loopback::Service& service) {
    older.expectStoppedInOrder();
    // Each report asks the runtime for the device's class once: the older made no other.
    const auto olderCalls = callNames(older.calls());
    EXPECT_EQ(std::count(olderCalls.begin(), olderCalls.end(), "GetTrackedDeviceClass"), 2);
    ASSERT_TRUE(newer.process->waitForExit(20s));
    EXPECT_EQ(newer.process->exitCode(), 0) << newer.process->output();
    const auto newerCalls = callNames(newer.calls());
    ASSERT_FALSE(newerCalls.empty());
    EXPECT_EQ(newerCalls.back(), "VR_Shutdown");
    EXPECT_EQ(reportsFrom(service, 2), kEachHandOnceThenTheMove);
}

// These reach the service's real port, 52061, in the test's own network.
class ServicePortHandOver : public Stopping {};

TEST_F(ServicePortHandOver, NewerReplacesOlderAndTheServiceHearsEachReportOnce) {
    loopback::Service service(kLocalServicePort);
    const Instance older(dir_, "older", handOverScenario());
    ASSERT_TRUE(waitUntil([&] { return service.requests().size() == 2; }, 10s));
    const Instance newer(dir_, "newer", handOverScenario());
    expectNewerReplacedOlder(older, newer, service);
}

/// Where a trackref of the user is started on Linux, each with its own view of the system.
enum class Place {
    /// A terminal of the desktop session: its XDG_RUNTIME_DIR.
    hostShell,
    /// SteamVR in the Steam Linux Runtime's container: a private /run with XDG_RUNTIME_DIR in
    /// it; /tmp, the PID and network namespaces are the host's.
    steamvrContainer,
    /// Flatpak Steam: its own /run/user/<uid> and /tmp, a PID namespace of its own; the network
    /// is the host's.
    flatpakSteam,
    /// sudo -u, ssh or cron: none of the session's variables.
    withoutTheSessionsVariables,
};

std::string userRuntimeFolder() {
    return "/run/user/" + std::to_string(geteuid());
}

/// What starts trackref in `place`: a mount namespace (and a PID one) of its own, as root.
std::vector<std::string> wrapperFor(Place place, const TempDir& dir) {
    const std::vector<std::string> privateRun = {"/usr/bin/unshare", "--mount", "--propagation",
                                                 "private"};
    // The test's folder, which holds the scenario and the call log, is bound into the private
    // /tmp, as Flatpak shows a few of the host's folders.
    const std::string mountRun =
        "mount -t tmpfs -o mode=755 tmpfs /run && mkdir -p -m 700 \"$0\" && ";
    switch (place) {
        case Place::hostShell:
        case Place::withoutTheSessionsVariables:
            return {};
        case Place::steamvrContainer: {
            std::vector<std::string> wrapper = privateRun;
            wrapper.insert(wrapper.end(),
                           {"/bin/sh", "-c", mountRun + "exec \"$@\"", userRuntimeFolder()});
            return wrapper;
        }
        case Place::flatpakSteam: {
            std::vector<std::string> wrapper = privateRun;
            wrapper.insert(wrapper.end(),
                           {"--pid", "--fork", "--kill-child", "--mount-proc", "/bin/sh", "-c",
                            mountRun + "mkdir /run/test && mount --bind \"$1\" /run/test && "
                                       "mount -t tmpfs tmpfs /tmp && mkdir -p \"$1\" && "
                                       "mount --bind /run/test \"$1\" && shift && exec \"$@\"",
                            userRuntimeFolder(), dir.path()});
            return wrapper;
        }
    }
    return {};
}

Environment environmentFor(Place place, const TempDir& dir) {
    switch (place) {
        case Place::hostShell:
            return {{"XDG_RUNTIME_DIR", dir.path()}};
        case Place::steamvrContainer:
        case Place::flatpakSteam:
            return {{"XDG_RUNTIME_DIR", userRuntimeFolder()}};
        case Place::withoutTheSessionsVariables:
            return {{"XDG_RUNTIME_DIR", ""}, {"DBUS_SESSION_BUS_ADDRESS", ""}};
    }
    return {};
}

TEST_F(ServicePortHandOver, NewerReplacesOlderWhereverEachWasStarted) {
    if (windowsPrograms()) {
        GTEST_SKIP() << "on Windows the lock is a named mutex of the session";
    }
    if (geteuid() != 0 ||
        std::system("unshare --mount --pid --fork --mount-proc true 2>/dev/null") != 0) {
        GTEST_SKIP() << "a private /run, /tmp and PID namespace need unshare as root";
    }
    struct Row {
        const char* name;
        Place older;
        Place newer;
    };
    const std::vector<Row> rows = {
        {"a host shell, then SteamVR's container", Place::hostShell, Place::steamvrContainer},
        {"SteamVR's container, then a later one", Place::steamvrContainer, Place::steamvrContainer},
        {"SteamVR's container, then Flatpak Steam", Place::steamvrContainer, Place::flatpakSteam},
        {"Flatpak Steam, then a host shell", Place::flatpakSteam, Place::hostShell},
        {"a host shell, then sudo -u, ssh or cron", Place::hostShell,
         Place::withoutTheSessionsVariables},
    };
    int number = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        loopback::Service service(kLocalServicePort);
        const std::string name = std::to_string(number++);
        const Instance older(dir_, "older" + name, handOverScenario(), {},
                             environmentFor(row.older, dir_), wrapperFor(row.older, dir_));
        ASSERT_TRUE(waitUntil([&] { return service.requests().size() == 2; }, 10s))
            << older.process->output() << older.process->errors();
        const Instance newer(dir_, "newer" + name, handOverScenario(), {},
                             environmentFor(row.newer, dir_), wrapperFor(row.newer, dir_));
        expectNewerReplacedOlder(older, newer, service);
    }
}

TEST_F(Stopping, LockLeftByAKilledTrackrefIsNoObstacle) {
    const Instance killed(dir_, "killed", scenario());
    ASSERT_TRUE(waitUntil([&] { return killed.running(); }, 10s));
    killed.process->signal(SIGKILL);
    ASSERT_TRUE(killed.process->waitForExit(5s));
    // On Windows the killed one leaves its mutex abandoned, which the next one takes.
    if (!windowsPrograms()) {
        EXPECT_EQ(lookForRunningTrackref(1s).state, RunningTrackref::State::none)
            << "the lock's name outlived its holder";
    }

    const auto started = std::chrono::steady_clock::now();
    const Instance next(dir_, "next", scenario({{{"at_ms", 500}, {"events", {700}}}}));
    ASSERT_TRUE(next.process->waitForExit(10s));
    EXPECT_EQ(next.process->exitCode(), 0) << next.process->output();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4s) << "it waited for a hand-over";
}

// Connections of the user that send nothing, such as a look at who runs that never ends.
TEST_F(Stopping, SilentConnectionsNeitherPileUpNorKeepANewerOut) {
    if (windowsPrograms()) {
        GTEST_SKIP() << "on Windows the lock is a named mutex, which takes no connections";
    }
    const Instance holder(dir_, "holder", scenario());
    ASSERT_TRUE(waitUntil([&] { return holder.running(); }, 10s));
    std::vector<int> silent;
    for (int i = 0; i < 200; ++i) {
        const int connection = one_instance::connectToLockName();
        if (connection >= 0) {
            silent.push_back(connection);
        }
    }
    EXPECT_GT(silent.size(), 64u);
    // Its name, the connections it keeps and the one it has just taken from its queue, while it
    // makes room for that one.
    EXPECT_FALSE(waitUntil(
        [&] {
            return holder.ended() ||
                   socketsOf(holder.process->pid()).size() > one_instance::kKeptConnections + 2;
        },
        1s))
        << "it ended, or kept more connections than it may";
    const Instance newer(dir_, "newer", scenario());
    holder.expectStoppedInOrder();
    EXPECT_TRUE(waitUntil([&] { return newer.running(); }, 10s));
    for (const int connection : silent) {
        close(connection);
    }
}

TEST_F(Stopping, TrackrefsOfDifferentUsersRunSideBySide) {
    if (windowsPrograms()) {
        GTEST_SKIP() << "on Windows the session is the logon session, which one wine server is";
    }
    if (geteuid() != 0 || std::system("setpriv --version >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "a trackref of another user needs setpriv, run as root";
    }
    // The other user writes its call log into the test's folder.
    std::filesystem::permissions(dir_.path(), std::filesystem::perms::all);
    const json played = scenario({{{"at_ms", 1500}, {"events", {700}}}});
    const Instance first(dir_, "first", played);
    const Instance second(
        dir_, "second", played, {}, {},
        {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
    for (const Instance* trackref : {&first, &second}) {
        ASSERT_TRUE(trackref->process->waitForExit(10s));
        EXPECT_EQ(trackref->process->exitCode(), 0) << trackref->process->output();
        const auto names = callNames(trackref->calls());
        EXPECT_EQ(std::count(names.begin(), names.end(), "AcknowledgeQuit_Exiting"), 1)
            << "it ran until the runtime's quit";
    }
}

/// The lock held by a program that is no trackref (tests/lock_holder.cpp).
class LockHeldByAnotherProgram : public Stopping {
  protected:
    void SetUp() override {
        if (windowsPrograms()) {
            GTEST_SKIP() << "the holder that is no trackref holds the POSIX lock's name";
        }
    }

    /// Starts the holder; false when it does not come to hold the name.
    bool holdWith(const std::vector<std::string>& arguments) {
        holder_ = std::make_unique<ChildProcess>(TRACKREF_LOCK_HOLDER, arguments, Environment{},
                                                 dir_.path());
        return waitUntil(
                   [&] { return holder_->output() == "ready\n" || holder_->waitForExit(0ms); },
                   10s) &&
               holder_->output() == "ready\n";
    }

    std::unique_ptr<ChildProcess> holder_;
};

TEST_F(LockHeldByAnotherProgram, NewerGivesUpInTimeAndSignalsNothing) {
    struct Row {
        const char* name;
        std::vector<std::string> holding;
        /// How long the newer waits at least before it gives up.
        std::chrono::milliseconds waits;
        /// What it says, of the holder's process id.
        std::function<std::string(pid_t)> says;
        /// What the newer runs under.
        std::vector<std::string> newerWrapper = {};
    };
    const auto didNotStop = [](pid_t holder) { return didNotStopLine(holder) + "\n"; };
    // The clocks of the two processes, read a few milliseconds apart.
    const auto itsTime = one_instance::kHandOverWait - 100ms;
    std::vector<Row> rows = {
        {"it never takes a connection", {"silent"}, itsTime, didNotStop},
        {"it drops every connection at once", {"drop"}, itsTime, didNotStop},
        {"it answers what is no message of trackref's", {"garbage"}, itsTime, didNotStop},
        {"it greets as a trackref and never lets go", {"stubborn"}, itsTime, didNotStop},
    };
    if (geteuid() == 0) {
        rows.push_back({"it is another user's", {"silent", "--user", "65534"}, 0ms, [](pid_t) {
                            return otherUserHoldsTheNameLine(65534) + "\n";
                        }});
        // Each connection then reaches what it cannot tell from a new holder: only the whole
        // wait's limit ends it.
        rows.push_back(
            {"it greets each connection as another trackref and drops it, and the newer is in a "
             "PID namespace that does not see it",
             {"impostor"},
             one_instance::kHandOverLimit - 100ms,
             [](pid_t) { return lockDidNotComeLine() + "\n"; },
             {"/usr/bin/unshare", "--pid", "--fork", "--kill-child"}});
    }
    int number = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(holdWith(row.holding)) << holder_->errors();
        const auto started = std::chrono::steady_clock::now();
        const Instance newer(dir_, "newer" + std::to_string(number++), scenario(), {}, {},
                             row.newerWrapper);
        // A hang is the fault: the bound is generous.
        ASSERT_TRUE(newer.process->waitForExit(90s)) << "it went on waiting";
        const auto waited = std::chrono::steady_clock::now() - started;
        EXPECT_GE(waited, row.waits);
        EXPECT_LT(waited, row.waits + 4s);
        EXPECT_EQ(newer.process->exitCode(), 1);
        EXPECT_EQ(newer.process->output(), row.says(holder_->pid()));
        EXPECT_TRUE(newer.calls().empty()) << "it connected to the runtime";
        EXPECT_FALSE(holder_->waitForExit(0ms)) << "the holder was signalled";
        if (row.holding.front() == "drop") {
            const std::string dropped = holder_->output();
            EXPECT_GT(std::count(dropped.begin(), dropped.end(), '\n'), 2) << "it asked only once";
        }
        holder_.reset();
    }
}

// A holder slow to offer the lock, as one on a busy machine is: the newer, stopped while it
// waits and resumed beyond its time, finds the offer and must not take it as it gives up.
TEST_F(LockHeldByAnotherProgram, NewerPastItsTimeDoesNotTakeTheLockOffered) {
    ASSERT_TRUE(holdWith({"offers"})) << holder_->errors();
    const Instance newer(dir_, "newer", scenario());
    ASSERT_TRUE(waitUntil([&] { return holder_->output() == "ready\nasked\n"; }, 10s))
        << holder_->output();
    newer.process->signal(SIGSTOP);
    std::this_thread::sleep_for(6s);
    holder_->signal(SIGUSR1);
    ASSERT_TRUE(waitUntil([&] { return holder_->output() == "ready\nasked\noffered\n"; }, 10s))
        << holder_->output();
    newer.process->signal(SIGCONT);
    ASSERT_TRUE(newer.process->waitForExit(20s)) << "it went on waiting: " << newer.described();
    EXPECT_EQ(newer.process->exitCode(), 1);
    EXPECT_EQ(newer.process->output(), didNotStopLine(holder_->pid()) + "\n");
    EXPECT_TRUE(newer.calls().empty()) << "it connected to the runtime";
    ASSERT_TRUE(
        waitUntil([&] { return holder_->output().find("taken\n") != std::string::npos; }, 15s));
    EXPECT_EQ(holder_->output(), "ready\nasked\noffered\nnot taken\n");
}

// Another user's program that binds trackref's name again and again, as fast as it can: at a
// hand-over the name passes from the holder to the newer trackref without a moment in which it
// is free.
TEST_F(LockHeldByAnotherProgram, AProgramThatBindsTheNameInALoopNeverTakesItAtAHandOver) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "another user's program needs root to become that user";
    }
    std::unique_ptr<Instance> running = std::make_unique<Instance>(dir_, "first", scenario());
    ASSERT_TRUE(waitUntil([&] { return running->running(); }, 10s));
    ASSERT_TRUE(holdWith({"binds", "--user", "65534"})) << holder_->errors();
    for (int attempt = 0; attempt < 20; ++attempt) {
        SCOPED_TRACE("try " + std::to_string(attempt));
        auto newer =
            std::make_unique<Instance>(dir_, "newer" + std::to_string(attempt), scenario());
        running->expectStoppedInOrder();
        ASSERT_TRUE(waitUntil([&] { return newer->running() || newer->ended(); }, 10s));
        ASSERT_FALSE(newer->ended()) << newer->described();
        ASSERT_EQ(holder_->output(), "ready\n") << "it took the name at a hand-over";
        running = std::move(newer);
    }
}

/// What is done to one of the trackrefs of a start order while the newest waits.
enum class Disturbance {
    none,
    /// The holder is stopped (SIGSTOP) before the newer starts, and resumed after `stoppedFor`.
    holderStoppedBeforeTheRequest,
    /// The holder is stopped once it took the newer's request and before it let go, and resumed
    /// after `stoppedFor`.
    holderStoppedAfterTheRequest,
    /// The newer is stopped once the holder took its request, and resumed after `stoppedFor`.
    requesterStopped,
    /// The newer is killed once the holder took its request.
    requesterKilled,
    /// The newer is asked to stop (SIGTERM) once the holder took its request.
    requesterSignalled,
};

enum class Service {
    /// The trackers do not qualify: nothing is reported.
    none,
    answers,
    neverAnswers,
};

/// How often each order is run, over all its rounds.
constexpr int kTriesOfAnOrder = 20;

struct StartOrder {
    const char* name;
    /// A trackref runs when the newer ones start.
    bool olderRuns;
    /// How many newer ones start, each once the one before has taken its start stamp.
    int newer;
    /// Between the start of one newer and the next, beyond that.
    std::chrono::milliseconds between;
    Service service = Service::none;
    Disturbance disturbance = Disturbance::none;
    std::chrono::milliseconds stoppedFor{0};
    /// Which one runs at the end: the newest, or else the one that ran before.
    bool newestRuns = true;
    /// In how many rounds its tries run: each round is a test of its own, with a network
    /// namespace and so a lock of its own, which CTest runs beside the others. An order whose
    /// steps the test itself paces (stop, wait out the newer's time, resume) mostly waits, and
    /// its tries are shared among rounds. Under a launcher only the first round runs: its lock
    /// rows run one after another there.
    int rounds = 1;
    /// Which of the rounds this test is.
    int round = 0;
    /// Of the trackrefs of a try, only the newest connects to the runtime, and the service hears
    /// each hand once.
    bool onlyTheNewestConnects = false;
};

/// The test's name: the order's, and its round where it has several.
std::string testName(const StartOrder& order) {
    std::string name = order.name;
    if (order.rounds > 1) {
        name += "_Round" + std::to_string(order.round + 1) + "Of" + std::to_string(order.rounds);
    }
    return name;
}

/// Every round of every order.
std::vector<StartOrder> inRounds(const std::vector<StartOrder>& orders) {
    std::vector<StartOrder> tests;
    for (const StartOrder& order : orders) {
        for (int round = 0; round < order.rounds; ++round) {
            StartOrder test = order;
            test.round = round;
            tests.push_back(test);
        }
    }
    return tests;
}

void PrintTo(const StartOrder& order, std::ostream* out) {
    *out << testName(order);
}

/// The trackrefs of a test that have not been seen to end.
using Instances = std::vector<std::unique_ptr<Instance>>;

class StartOrders : public Stopping, public ::testing::WithParamInterface<StartOrder> {
  protected:
    void SetUp() override {
        const StartOrder& order = GetParam();
        if (order.disturbance != Disturbance::none) {
            E2E_SKIP_UNDER_LAUNCHER("a Windows program is not stopped and resumed by signals");
        }
        if (order.disturbance == Disturbance::requesterSignalled) {
            SKIP_SIGNALLED_WAITER_UNDER_THREAD_SANITIZER();
        }
        if (order.round > 0) {
            E2E_SKIP_UNDER_LAUNCHER("an order in rounds runs its first there");
        }
        if (order.service == Service::answers) {
            service_ = std::make_unique<loopback::Service>(kLocalServicePort);
        } else if (order.service == Service::neverAnswers) {
            loopback::Answer never;
            never.hang = true;
            service_ = std::make_unique<loopback::Service>(kLocalServicePort, never);
        }
    }

    std::unique_ptr<Instance> start() {
        const bool reporting = GetParam().service != Service::none;
        return std::make_unique<Instance>(dir_, "t" + std::to_string(number_++),
                                          scenario(json::array(), reporting));
    }

    /// Waits until `survivor` alone of `started` runs, and checks how each other one ended:
    /// `disturbed`, if any, as its disturbance makes it end, every other one for a newer one.
    void expectOnlyRunning(const Instances& started, const Instance* survivor,
                           const Instance* disturbed, pid_t holder) {
        const StartOrder& order = GetParam();
        const bool settled = waitUntil(
            [&] {
                for (const auto& trackref : started) {
                    if (trackref.get() != survivor && !trackref->ended()) {
                        return false;
                    }
                }
                return survivor->running() || survivor->ended();
            },
            40s);
        for (const auto& trackref : started) {
            if (trackref.get() == survivor) {
                continue;
            }
            SCOPED_TRACE(trackref->process->pid());
            if (trackref.get() != disturbed) {
                trackref->expectGaveWay();
                continue;
            }
            ASSERT_TRUE(trackref->process->waitForExit(10s))
                << "it did not end: " << trackref->described();
            if (order.disturbance == Disturbance::requesterKilled) {
                EXPECT_EQ(trackref->process->exitSignal(), SIGKILL);
            } else if (order.disturbance == Disturbance::requesterSignalled) {
                EXPECT_EQ(trackref->process->exitCode(), 0);
                EXPECT_EQ(trackref->process->output(), "");
                EXPECT_TRUE(trackref->calls().empty()) << "it connected to the runtime";
            } else if (!order.newestRuns) {
                EXPECT_EQ(trackref->process->exitCode(), 1);
                EXPECT_EQ(trackref->process->output(), didNotStopLine(holder) + "\n");
                EXPECT_TRUE(trackref->calls().empty()) << "it connected to the runtime";
            } else {
                trackref->expectGaveWay();
            }
        }
        std::string running;
        for (const auto& trackref : started) {
            if (!trackref->ended()) {
                running += "\n  " + trackref->described();
            }
        }
        ASSERT_TRUE(settled) << "the one that should run, process " << survivor->process->pid()
                             << ", is not the only one running:" << running;
        EXPECT_TRUE(survivor->scansOn()) << "the one that should run does not run on";
    }

    /// With `holder` stopped once it took the request of `requester`: disturbs one of them as
    /// the order says, and resumes the holder.
    void disturbAfterTheRequest(const Instance& holder, const Instance& requester) {
        const StartOrder& order = GetParam();
        switch (order.disturbance) {
            case Disturbance::holderStoppedAfterTheRequest:
                std::this_thread::sleep_for(order.stoppedFor);
                holder.process->signal(SIGCONT);
                break;
            case Disturbance::requesterStopped:
                requester.process->signal(SIGSTOP);
                holder.process->signal(SIGCONT);
                std::this_thread::sleep_for(order.stoppedFor);
                requester.process->signal(SIGCONT);
                break;
            case Disturbance::requesterKilled:
                requester.process->signal(SIGKILL);
                holder.process->signal(SIGCONT);
                break;
            default:
                requester.process->signal(SIGTERM);
                EXPECT_TRUE(requester.process->waitForExit(5s))
                    << "it went on waiting: " << requester.described();
                holder.process->signal(SIGCONT);
                break;
        }
    }

    std::unique_ptr<loopback::Service> service_;
    int number_ = 0;
};

TEST_P(StartOrders, LeaveTheRightOneRunning) {
    const StartOrder& order = GetParam();
    // A try whose disturbance came too late (the holder had let go already) does not count.
    constexpr int kMissedTries = 10;
    const auto bound = std::chrono::steady_clock::now() + 600s;
    std::unique_ptr<Instance> survivor;
    if (order.olderRuns) {
        survivor = start();
        ASSERT_TRUE(waitUntil([&] { return survivor->running(); }, 10s));
        // Its reports, before the first try counts what the service hears.
        if (order.service == Service::answers) {
            ASSERT_TRUE(waitUntil([&] { return service_->requests().size() == 2; }, 10s));
        }
    }
    std::vector<size_t> reports;
    /// Per try, how many trackrefs older than the newest connected to the runtime.
    std::vector<size_t> olderConnected;
    int missed = 0;
    const int tries = kTriesOfAnOrder / order.rounds;
    for (int attempt = 0; attempt < tries;) {
        SCOPED_TRACE("try " + std::to_string(attempt));
        ASSERT_LT(std::chrono::steady_clock::now(), bound) << "the tries took too long";
        if (!order.olderRuns && survivor) {
            survivor->process->signal(SIGKILL);
            ASSERT_TRUE(survivor->process->waitForExit(5s));
            survivor.reset();
        }
        const size_t reportsBefore = service_ ? service_->requests().size() : 0;
        Instances started;
        if (survivor) {
            started.push_back(std::move(survivor));
        }
        Instance* holder = order.olderRuns ? started.front().get() : nullptr;
        const pid_t holderPid = holder ? holder->process->pid() : 0;
        if (order.disturbance == Disturbance::holderStoppedBeforeTheRequest) {
            holder->process->signal(SIGSTOP);
        }
        for (int newer = 0; newer < order.newer; ++newer) {
            if (newer > 0) {
                std::this_thread::sleep_for(order.between);
            }
            started.push_back(start());
            ASSERT_TRUE(waitUntil([&] { return started.back()->tookItsStartStamp(); }, 10s));
        }
        Instance* requester = started.back().get();
        bool missedTheMoment = false;
        if (order.disturbance == Disturbance::holderStoppedBeforeTheRequest) {
            std::this_thread::sleep_for(order.stoppedFor);
            holder->process->signal(SIGCONT);
        } else if (order.disturbance != Disturbance::none) {
            // It took the request: a connection beside its channel. Stopped at once, it shows
            // whether it still holds the lock.
            ASSERT_TRUE(
                waitUntil([&] { return holder->ended() || socketsOf(holderPid).size() > 1; }, 10s));
            holder->process->signal(SIGSTOP);
            // Or the requester has the name already: the holder offers it with the lock.
            missedTheMoment = holder->ended() || !listensOnUnixSocket(holderPid) ||
                              listensOnUnixSocket(requester->process->pid());
            if (!missedTheMoment) {
                disturbAfterTheRequest(*holder, *requester);
            } else {
                holder->process->signal(SIGCONT);
            }
        }
        const bool newestRuns = order.newestRuns || missedTheMoment;
        Instance* expected = newestRuns ? started.back().get() : holder;
        const Instance* disturbed = order.olderRuns ? requester : nullptr;
        expectOnlyRunning(started, expected, missedTheMoment ? nullptr : disturbed, holderPid);
        if (!windowsPrograms()) {
            // Whoever connects now sees the one that runs as the holder.
            EXPECT_EQ(lookForRunningTrackref(10s).processId, expected->process->pid());
        }
        olderConnected.push_back(0);
        for (const auto& trackref : started) {
            if (trackref.get() != expected && trackref.get() != holder &&
                !trackref->calls().empty()) {
                ++olderConnected.back();
            }
        }
        for (auto& trackref : started) {
            if (trackref.get() == expected) {
                survivor = std::move(trackref);
            }
        }
        ASSERT_FALSE(HasFailure());
        if (service_) {
            reports.push_back(service_->requests().size() - reportsBefore);
        }
        if (missedTheMoment) {
            ASSERT_LT(++missed, kMissedTries) << "the holder let go too soon, time after time";
            continue;
        }
        ++attempt;
    }
    if (!reports.empty()) {
        std::cout << "reports per try:";
        for (const size_t count : reports) {
            std::cout << " " << count;
        }
        std::cout << std::endl << "older trackrefs that connected, per try:";
        for (const size_t count : olderConnected) {
            std::cout << " " << count;
        }
        std::cout << std::endl;
    }
    // A Windows trackref takes the session's mutex once the holder has let it go, and an older
    // one that waits may take it first: there the counts are only shown.
    if (order.onlyTheNewestConnects && !windowsPrograms()) {
        EXPECT_EQ(std::count(olderConnected.begin(), olderConnected.end(), 0u),
                  static_cast<long>(olderConnected.size()))
            << "tries in which a trackref older than the newest connected";
        EXPECT_EQ(std::count(reports.begin(), reports.end(), 2u), static_cast<long>(reports.size()))
            << "tries in which the service heard a hand again";
    }
}

INSTANTIATE_TEST_SUITE_P(
    , StartOrders,
    ::testing::ValuesIn(inRounds({
        {"TwoAtOnce", false, 2, 0ms},
        {"ThreeAtOnce", false, 3, 0ms},
        {"FourteenAtOnceBesideAServiceThatAnswers", false, 14, 0ms, Service::answers,
         Disturbance::none, 0ms, true, 2},
        {"FourteenAtOnceBesideAServiceThatNeverAnswers", false, 14, 0ms, Service::neverAnswers,
         Disturbance::none, 0ms, true, 2},
        {"TwoAtOnceWhileOneRuns", true, 2, 0ms},
        {"AThirdDuringAHandOver", true, 2, 100ms},
        // Each hand-over passes the name to the newest: an older one that waits cannot take it
        // in between and report.
        {"ThreeStarted5msApartWhileOneRunsBesideAServiceThatAnswers", true, 3, 5ms,
         Service::answers, Disturbance::none, 0ms, true, 1, 0, true},
        {"HolderStoppedBeforeTheRequestAndResumedAfterTheNewerGaveUp", true, 1, 0ms, Service::none,
         Disturbance::holderStoppedBeforeTheRequest, 7000ms, false, 4},
        {"HolderStoppedBeforeTheRequestAndResumedWhileTheNewerWaits", true, 1, 0ms, Service::none,
         Disturbance::holderStoppedBeforeTheRequest, 2000ms, true, 4},
        {"HolderStoppedAfterTheRequestAndResumedAfterTheNewerGaveUp", true, 1, 0ms, Service::none,
         Disturbance::holderStoppedAfterTheRequest, 7000ms, false, 4},
        {"HolderStoppedAfterTheRequestAndResumedWhileTheNewerWaits", true, 1, 0ms, Service::none,
         Disturbance::holderStoppedAfterTheRequest, 2000ms, true, 4},
        {"RequesterStoppedWhileItWaits", true, 1, 0ms, Service::none, Disturbance::requesterStopped,
         6000ms, false, 4},
        {"RequesterStoppedAndResumedWithinItsTime", true, 1, 0ms, Service::none,
         Disturbance::requesterStopped, 2000ms, true, 4},
        {"RequesterKilledWhileItWaits", true, 1, 0ms, Service::none, Disturbance::requesterKilled,
         0ms, false},
        {"RequesterSignalledWhileItWaits", true, 1, 0ms, Service::none,
         Disturbance::requesterSignalled, 0ms, false},
    })),
    [](const auto& info) { return testName(info.param); });

// A holder that does not let go in time, stopped (SIGSTOP) as a debugger stops it.
class StoppedHolder : public Stopping {
  protected:
    void SetUp() override {
        E2E_SKIP_UNDER_LAUNCHER("a Windows program is not stopped and resumed by signals");
        holder_ = std::make_unique<Instance>(dir_, "holder", scenario());
        ASSERT_TRUE(waitUntil([&] { return holder_->running(); }, 10s));
        holder_->process->signal(SIGSTOP);
    }
    void TearDown() override {
        if (holder_) {
            holder_->process->signal(SIGCONT);
        }
    }

    /// Resumed, it runs on: it acts on no request that nobody waits for.
    void expectHolderResumesAndRuns() {
        holder_->process->signal(SIGCONT);
        // Several wakes of its pump.
        EXPECT_FALSE(holder_->process->waitForExit(1500ms)) << "it acted on a stale request";
        const auto names = callNames(holder_->calls());
        EXPECT_EQ(std::count(names.begin(), names.end(), "VR_Shutdown"), 0);
    }

    std::unique_ptr<Instance> holder_;
};

TEST_F(StoppedHolder, NewerGivesUpAndTheResumedHolderRunsOn) {
    const auto started = std::chrono::steady_clock::now();
    const Instance newer(dir_, "newer", scenario());
    ASSERT_TRUE(newer.process->waitForExit(15s)) << "it did not end: " << newer.described();
    EXPECT_GE(std::chrono::steady_clock::now() - started, one_instance::kHandOverWait - 100ms);
    EXPECT_EQ(newer.process->exitCode(), 1);
    EXPECT_EQ(newer.process->output(), didNotStopLine(holder_->process->pid()) + "\n");
    EXPECT_TRUE(newer.calls().empty()) << "it never connected";
    expectHolderResumesAndRuns();

    // It still answers the next one.
    const Instance next(dir_, "next", scenario());
    holder_->expectStoppedInOrder();
    EXPECT_TRUE(waitUntil([&] { return next.running(); }, 10s));
}

TEST_F(StoppedHolder, StopSignalWhileWaitingEndsTheWaitAtOnce) {
    SKIP_SIGNALLED_WAITER_UNDER_THREAD_SANITIZER();
    const std::vector<int> signals = {SIGTERM, SIGINT, SIGHUP};
    const auto bound = std::chrono::steady_clock::now() + 60s;
    for (int attempt = 0; attempt < 10; ++attempt) {
        SCOPED_TRACE("try " + std::to_string(attempt));
        ASSERT_LT(std::chrono::steady_clock::now(), bound) << "the tries took too long";
        const Instance newer(dir_, "newer" + std::to_string(attempt), scenario());
        ASSERT_TRUE(waitUntil([&] { return newer.tookItsStartStamp(); }, 10s));
        newer.process->signal(signals[attempt % signals.size()]);
        // Well within the 5 s that it would wait for the holder.
        ASSERT_TRUE(newer.process->waitForExit(3s)) << "it went on waiting";
        EXPECT_EQ(newer.process->exitSignal(), -1);
        EXPECT_EQ(newer.process->exitCode(), 0);
        EXPECT_EQ(newer.process->output(), "");
        EXPECT_TRUE(newer.calls().empty()) << "it connected to the runtime";
    }
    expectHolderResumesAndRuns();
}

TEST_F(Stopping, HelpAndVersionLeaveTheRunningOneAlone) {
    const Instance running(dir_, "running", scenario());
    ASSERT_TRUE(waitUntil([&] { return running.running(); }, 10s));
    const std::string usage = "Usage: trackref [--help | --version]\n";
    const std::string version = std::string("trackref ") + kTrackrefVersion + "\n";
    struct Row {
        std::vector<std::string> arguments;
        std::string printedFirst;
    };
    const std::vector<Row> rows = {{{"--help"}, usage},
                                   {{"-h"}, usage},
                                   {{"--version"}, version},
                                   {{"-psn_0_1", "--version", "--help"}, version}};
    int number = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.arguments.front());
        const Instance asked(dir_, "asked" + std::to_string(number++), scenario(), row.arguments);
        ASSERT_TRUE(asked.process->waitForExit(10s));
        EXPECT_EQ(asked.process->exitCode(), 0);
        EXPECT_EQ(asked.process->output().substr(0, row.printedFirst.size()), row.printedFirst);
        EXPECT_TRUE(asked.calls().empty()) << "it connected to the runtime";
    }
    EXPECT_FALSE(running.process->waitForExit(0ms)) << "it was replaced";
}

}  // namespace
}  // namespace e2e
