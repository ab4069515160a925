// Stops that the system asks for, and one trackref per user: of any trackrefs of the user, the one
// started last runs, in every start order and wherever each was started, and an older one stops
// in order.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "cmake/trackref_version.h"
#include "listen/loopback_service.h"
#include "tests/build_flavour.h"
#include "tests/hand_roles.h"
#include "tests/lock_lines.h"
#include "tests/process.h"
#include "tests/scenario.h"
#include "tests/trackref_process.h"
#include "trackref/lock/look.h"
#include "trackref/lock/name_posix.h"
#include "trackref/lock/wire.h"
#include "trackref/report/service_endpoints.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing_runtime::Scenario;

/// Skips a row that asks a waiting trackref to stop by a signal where the programs are built
/// with ThreadSanitizer: it runs a handler at once only for a signal that lands in a blocking
/// call, and one that lands between two is now and then left unhandled for seconds, though the
/// kernel has delivered it (the process shows it neither pending nor blocked), so the waiter runs
/// out its 5 s. The native and AddressSanitizer suites run these rows.
#define SKIP_SIGNALLED_WAITER_UNDER_THREAD_SANITIZER()                                        \
    if (kSanitizer == "thread") {                                                             \
        GTEST_SKIP() << "under ThreadSanitizer a signal's handler may run seconds after the " \
                        "signal arrived";                                                     \
    }

/// Trackers at 5 and 6. Only the rows that listen on the service's port may let them qualify:
/// every report goes to 52061.
Scenario scenario(bool reporting = false) {
    const int wantedClass = reporting ? 3 : 4;
    return Scenario().tracker(5, kLeft).tracker(6, kRight).handClasses(wantedClass, wantedClass);
}

/// A Unix socket of this network namespace, as /proc/net/unix lists it.
struct UnixSocket {
    std::string flags;
    std::string state;
};

/// The Unix sockets of this network namespace that process `pid` has open.
std::vector<UnixSocket> unixSocketsOf(pid_t pid) {
    const std::set<std::string> sockets = socketsOf(pid);
    std::vector<UnixSocket> found;
    std::ifstream table("/proc/net/unix");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, references, protocol, flags, type, state, inode;
        fields >> slot >> references >> protocol >> flags >> type >> state >> inode;
        if (sockets.count(inode) > 0) {
            found.push_back({flags, state});
        }
    }
    return found;
}

/// Whether process `pid` listens on a Unix socket of this network namespace: a lock's holder.
bool listensOnUnixSocket(pid_t pid) {
    const auto sockets = unixSocketsOf(pid);
    // __SO_ACCEPTCON: it listens.
    return std::any_of(sockets.begin(), sockets.end(),
                       [](const UnixSocket& socket) { return socket.flags == "00010000"; });
}

/// Whether process `pid` has a Unix socket connected in this network namespace: a trackref that
/// connected to the lock's holder, even one that has not taken the connection yet.
bool connectedUnixSocket(pid_t pid) {
    const auto sockets = unixSocketsOf(pid);
    // SS_CONNECTED.
    return std::any_of(sockets.begin(), sockets.end(),
                       [](const UnixSocket& socket) { return socket.state == "03"; });
}

/// Another user than the one who runs the tests: nobody.
constexpr uid_t kOtherUser = 65534;

/// Whether `user` has an id in this process's user namespace: a suite run by another user than
/// root runs as root of a user namespace of its own, where only that user's id is mapped.
bool userMapped(uid_t user) {
    std::ifstream map("/proc/self/uid_map");
    for (uid_t inside = 0, outside = 0, count = 0; map >> inside >> outside >> count;) {
        if (user >= inside && user - inside < count) {
            return true;
        }
    }
    return false;
}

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
        TrackrefProcess trackref(dir_, row.name, scenario());
        ASSERT_TRUE(waitUntil([&] { return trackref.running(); }, 10s));
        const auto asked = std::chrono::steady_clock::now();
        trackref.signal(row.signal);
        trackref.expectStoppedInOrder();
        // The pump's next wake, then the watchers' pause.
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 3s);
    }
}

/// A scenario in which the left tracker moves from 5 to 9 after 6 s of a trackref's connection,
/// and the runtime asks applications to quit a second later: an older that has gone by then
/// reports only 5 and 6.
json handOverScenario() {
    return scenario(true).moveAt(6000, 5, testing_runtime::device(9, kLeft)).quitAt(7000);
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
void expectNewerReplacedOlder(TrackrefProcess& older, TrackrefProcess& newer,
                              const loopback::Service& service) {
    older.expectStoppedInOrder();
    // Each report asks the runtime for the device's class once: the older made no other.
    const auto olderCalls = callNames(older.calls());
    EXPECT_EQ(std::count(olderCalls.begin(), olderCalls.end(), "GetTrackedDeviceClass"), 2);
    ASSERT_TRUE(newer.waitForExit(20s));
    EXPECT_EQ(newer.exitCode(), 0) << newer.output();
    const auto newerCalls = callNames(newer.calls());
    ASSERT_FALSE(newerCalls.empty());
    EXPECT_EQ(newerCalls.back(), "VR_Shutdown");
    EXPECT_EQ(reportsFrom(service, 2), kEachHandOnceThenTheMove);
}

// These reach the service's real port, 52061, in the test's own network.
class ServicePortHandOver : public Stopping {};

TEST_F(ServicePortHandOver, NewerReplacesOlderAndTheServiceHearsEachReportOnce) {
    loopback::Service service(kLocalServicePort);
    TrackrefProcess older(dir_, "older", handOverScenario());
    ASSERT_TRUE(waitUntil([&] { return service.requests().size() == 2; }, 10s));
    TrackrefProcess newer(dir_, "newer", handOverScenario());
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

/// How a trackref started in `place` is started.
/// How a trackref started in `place` is started: from `programs`, a copy in the test's folder,
/// since a place with a private /tmp or /run does not see a build there.
Launch launchIn(Place place, const TempDir& dir, const ProgramsCopy& programs) {
    return Launch()
        .from(programs)
        .environment(environmentFor(place, dir))
        .under(wrapperFor(place, dir));
}

/// Where the older of two trackrefs was started, and where the newer.
struct Places {
    const char* name;
    Place older;
    Place newer;
};

void PrintTo(const Places& places, std::ostream* out) {
    *out << places.name;
}

class NewerReplacesOlder : public ServicePortHandOver,
                           public ::testing::WithParamInterface<Places> {};

TEST_P(NewerReplacesOlder, WhereverEachWasStarted) {
    if (windowsPrograms()) {
        GTEST_SKIP() << "on Windows the lock is a named mutex of the session";
    }
    if (geteuid() != 0 ||
        std::system("unshare --mount --pid --fork --mount-proc true 2>/dev/null") != 0) {
        GTEST_SKIP() << "a private /run, /tmp and PID namespace need unshare as root";
    }
    const Places& places = GetParam();
    loopback::Service service(kLocalServicePort);
    const ProgramsCopy programs(dir_.file("programs"), {"trackref"});
    TrackrefProcess older(dir_, "older", handOverScenario(),
                          launchIn(places.older, dir_, programs));
    ASSERT_TRUE(waitUntil([&] { return service.requests().size() == 2; }, 10s))
        << older.output() << older.errors();
    TrackrefProcess newer(dir_, "newer", handOverScenario(),
                          launchIn(places.newer, dir_, programs));
    expectNewerReplacedOlder(older, newer, service);
}

INSTANTIATE_TEST_SUITE_P(
    , NewerReplacesOlder,
    ::testing::Values(
        Places{"AHostShellThenSteamVrsContainer", Place::hostShell, Place::steamvrContainer},
        Places{"SteamVrsContainerThenALaterOne", Place::steamvrContainer, Place::steamvrContainer},
        Places{"SteamVrsContainerThenFlatpakSteam", Place::steamvrContainer, Place::flatpakSteam},
        Places{"FlatpakSteamThenAHostShell", Place::flatpakSteam, Place::hostShell},
        Places{"AHostShellThenSudoSshOrCron", Place::hostShell,
               Place::withoutTheSessionsVariables}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Stopping, LockLeftByAKilledTrackrefIsNoObstacle) {
    TrackrefProcess killed(dir_, "killed", scenario());
    ASSERT_TRUE(waitUntil([&] { return killed.running(); }, 10s));
    killed.signal(SIGKILL);
    ASSERT_TRUE(killed.waitForExit(5s));
    // On Windows the killed one leaves its mutex abandoned, which the next one takes.
    if (!windowsPrograms()) {
        EXPECT_EQ(lookForRunningTrackref(1s).state, RunningTrackref::State::none)
            << "the lock's name outlived its holder";
    }

    const auto started = std::chrono::steady_clock::now();
    TrackrefProcess next(dir_, "next", scenario().quitAt(500));
    ASSERT_TRUE(next.waitForExit(10s));
    EXPECT_EQ(next.exitCode(), 0) << next.output();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4s) << "it waited for a hand-over";
}

// Connections of the user that send nothing, such as a look at who runs that never ends.
TEST_F(Stopping, SilentConnectionsNeitherPileUpNorKeepANewerOut) {
    if (windowsPrograms()) {
        GTEST_SKIP() << "on Windows the lock is a named mutex, which takes no connections";
    }
    TrackrefProcess holder(dir_, "holder", scenario());
    ASSERT_TRUE(waitUntil([&] { return holder.running(); }, 10s));
    std::vector<int> silent;
    for (int i = 0; i < 200; ++i) {
        const int connection = one_instance::connectToLockName();
        if (connection >= 0) {
            silent.push_back(connection);
        }
    }
    EXPECT_GT(silent.size(), 64u);
    // Its channel, the connections it keeps and the one it has just taken from its queue, while
    // it makes room for that one.
    EXPECT_FALSE(waitUntil(
        [&] { return holder.ended() || socketsOf(holder.pid()).size() > kHolderMostSockets; }, 1s))
        << "it ended, or kept more connections than it may";
    TrackrefProcess newer(dir_, "newer", scenario());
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
    if (!userMapped(kOtherUser)) {
        GTEST_SKIP() << "user " << kOtherUser
                     << " has no id in this user namespace, whose root runs the tests";
    }
    // The other user runs a copy of trackref in the test's folder, which may be where the build
    // is not (under a folder only its owner may enter), and writes its call log there.
    std::filesystem::permissions(dir_.path(), std::filesystem::perms::all);
    const ProgramsCopy programs(dir_.file("programs"), {"trackref"});
    const std::vector<std::string> asOtherUser = {
        "/usr/bin/setpriv", "--reuid=" + std::to_string(kOtherUser),
        "--regid=" + std::to_string(kOtherUser), "--clear-groups", "--"};
    ChildProcess reach("/usr/bin/test", {"-x", programs.program("trackref")}, {}, dir_.path(),
                       StandardOutput::kFile, asOtherUser);
    ASSERT_TRUE(reach.waitForExit(10s));
    if (reach.exitCode() != 0) {
        GTEST_SKIP() << "user " << kOtherUser << " cannot reach the test's folder " << dir_.path()
                     << " (TMPDIR names a folder only its owner may enter)";
    }
    const Scenario played = scenario().quitAt(1500);
    TrackrefProcess first(dir_, "first", played);
    TrackrefProcess second(dir_, "second", played, Launch().from(programs).under(asOtherUser));
    for (TrackrefProcess* trackref : {&first, &second}) {
        ASSERT_TRUE(trackref->waitForExit(10s));
        EXPECT_EQ(trackref->exitCode(), 0) << trackref->output();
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

/// A holder that is no trackref, and how a newer trackref gives up against it; each set by name.
class ForeignHolder {
  public:
    explicit ForeignHolder(const char* name) : name_(name) {}
    /// tests/lock_holder.cpp's arguments: how it holds the lock.
    ForeignHolder& holding(std::vector<std::string> arguments) {
        holding_ = std::move(arguments);
        return *this;
    }
    /// How long the newer waits at least before it gives up.
    ForeignHolder& newerWaits(std::chrono::milliseconds at) {
        waits_ = at;
        return *this;
    }
    /// What the newer says as it gives up, from the holder's process id.
    ForeignHolder& newerSays(std::function<std::string(pid_t holder)> line) {
        says_ = std::move(line);
        return *this;
    }
    /// What the newer runs under.
    ForeignHolder& newerUnder(std::vector<std::string> wrapper) {
        newerWrapper_ = std::move(wrapper);
        return *this;
    }
    /// Only root can make it so.
    ForeignHolder& asRoot() {
        asRoot_ = true;
        return *this;
    }
    /// It is kOtherUser's.
    ForeignHolder& ofTheOtherUser() {
        holding_.insert(holding_.end(), {"--user", std::to_string(kOtherUser)});
        ofOtherUser_ = true;
        return asRoot();
    }

    const char* name_;
    std::vector<std::string> holding_;
    std::chrono::milliseconds waits_{0};
    std::function<std::string(pid_t)> says_;
    std::vector<std::string> newerWrapper_;
    bool asRoot_ = false;
    bool ofOtherUser_ = false;
};

void PrintTo(const ForeignHolder& holder, std::ostream* out) {
    *out << holder.name_;
}

/// A newer trackref's time with the holder it asks, as the test's clock can see it: the two
/// clocks are read a few milliseconds apart.
constexpr auto kItsTime = one_instance::kHandOverWait - 100ms;

class NewerBesideAForeignHolder : public LockHeldByAnotherProgram,
                                  public ::testing::WithParamInterface<ForeignHolder> {};

TEST_P(NewerBesideAForeignHolder, GivesUpInTimeAndSignalsNothing) {
    const ForeignHolder& row = GetParam();
    if (row.asRoot_ && geteuid() != 0) {
        GTEST_SKIP() << "a holder of another user, or a PID namespace of the newer's own, needs "
                        "root";
    }
    if (row.ofOtherUser_ && !userMapped(kOtherUser)) {
        GTEST_SKIP() << "user " << kOtherUser
                     << " has no id in this user namespace, whose root runs the tests";
    }
    ASSERT_TRUE(holdWith(row.holding_)) << holder_->errors();
    const auto started = std::chrono::steady_clock::now();
    TrackrefProcess newer(dir_, "newer", scenario(), Launch().under(row.newerWrapper_));
    // A hang is the fault: the bound is generous.
    ASSERT_TRUE(newer.waitForExit(90s)) << "it went on waiting";
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, row.waits_);
    EXPECT_LT(waited, row.waits_ + 4s);
    EXPECT_EQ(newer.exitCode(), 1);
    EXPECT_EQ(newer.output(), row.says_(holder_->pid()));
    EXPECT_TRUE(newer.calls().empty()) << "it connected to the runtime";
    EXPECT_FALSE(holder_->waitForExit(0ms)) << "the holder was signalled";
    if (row.holding_.front() == "drop") {
        const std::string dropped = holder_->output();
        EXPECT_GT(std::count(dropped.begin(), dropped.end(), '\n'), 2) << "it asked only once";
    }
}

INSTANTIATE_TEST_SUITE_P(
    , NewerBesideAForeignHolder,
    ::testing::Values(
        ForeignHolder("NeverTakingAConnection")
            .holding({"silent"})
            .newerWaits(kItsTime)
            .newerSays(didNotStopLine),
        ForeignHolder("DroppingEveryConnectionAtOnce")
            .holding({"drop"})
            .newerWaits(kItsTime)
            .newerSays(didNotStopLine),
        ForeignHolder("AnsweringWhatIsNoMessageOfTrackrefs")
            .holding({"garbage"})
            .newerWaits(kItsTime)
            .newerSays(didNotStopLine),
        ForeignHolder("GreetingAsATrackrefAndNeverLettingGo")
            .holding({"stubborn"})
            .newerWaits(kItsTime)
            .newerSays(didNotStopLine),
        ForeignHolder("OfAnotherUser")
            .holding({"silent"})
            .ofTheOtherUser()
            .newerWaits(0ms)
            .newerSays([](pid_t) { return heldByAnotherUserLine(kOtherUser); }),
        // Each connection then reaches what it cannot tell from a new holder: only the whole
        // wait's limit ends it.
        ForeignHolder("GreetingEachConnectionAsAnotherTrackrefAndDroppingIt_TheNewerInAPidNamespace"
                      "ThatDoesNotSeeIt")
            .holding({"impostor"})
            .newerWaits(one_instance::kHandOverLimit - 100ms)
            .newerSays([](pid_t) { return lockDidNotComeLine(); })
            .newerUnder({"/usr/bin/unshare", "--pid", "--fork", "--kill-child"})
            .asRoot()),
    [](const auto& info) { return std::string(info.param.name_); });

// A holder slow to offer the lock, as one on a busy machine is: the newer, stopped while it
// waits and resumed beyond its time, finds the offer and must not take it as it gives up.
TEST_F(LockHeldByAnotherProgram, NewerPastItsTimeDoesNotTakeTheLockOffered) {
    ASSERT_TRUE(holdWith({"offers"})) << holder_->errors();
    TrackrefProcess newer(dir_, "newer", scenario());
    ASSERT_TRUE(waitUntil([&] { return holder_->output() == "ready\nasked\n"; }, 10s))
        << holder_->output();
    const auto asked = std::chrono::steady_clock::now();
    newer.signal(SIGSTOP);
    // Its 5 s count from before it asked: over by then, though nothing of a stopped process shows
    // it.
    std::this_thread::sleep_until(asked + 5s + 250ms);
    holder_->signal(SIGUSR1);
    ASSERT_TRUE(waitUntil([&] { return holder_->output() == "ready\nasked\noffered\n"; }, 10s))
        << holder_->output();
    newer.signal(SIGCONT);
    ASSERT_TRUE(newer.waitForExit(20s)) << "it went on waiting: " << newer.described();
    EXPECT_EQ(newer.exitCode(), 1);
    EXPECT_EQ(newer.output(), didNotStopLine(holder_->pid()));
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
    auto running = std::make_unique<TrackrefProcess>(dir_, "first", scenario());
    ASSERT_TRUE(waitUntil([&] { return running->running(); }, 10s));
    ASSERT_TRUE(holdWith({"binds", "--user", "65534"})) << holder_->errors();
    for (int attempt = 0; attempt < 20; ++attempt) {
        SCOPED_TRACE("try " + std::to_string(attempt));
        auto newer =
            std::make_unique<TrackrefProcess>(dir_, "newer" + std::to_string(attempt), scenario());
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
    /// The holder is stopped (SIGSTOP) before the newer starts, and resumed as the order says.
    holderStoppedBeforeTheRequest,
    /// The holder is stopped once it took the newer's request and before it let go, and resumed
    /// as the order says.
    holderStoppedAfterTheRequest,
    /// The newer is stopped once the holder took its request, and resumed as the order says.
    requesterStopped,
    /// The newer is killed once the holder took its request.
    requesterKilled,
    /// The newer is asked to stop (SIGTERM) once the holder took its request.
    requesterSignalled,
};

/// When the stopped one of an order goes on.
enum class Resumed {
    /// Not stopped.
    never,
    /// The holder, once the newer is seen to have given up and ended, within 7 s.
    onceTheNewerGaveUp,
    /// After kStall, while the newer still waits: longer than the holder's 2 s for an answer to
    /// its offer, well within the newer's 5 s. The stall is what the order tries: nothing to see
    /// of a stopped process can stand for it.
    afterAStallWhileTheNewerWaits,
    /// The newer, once the holder has dropped its connection and the newer's 5 s are over.
    pastItsTime,
};

constexpr std::chrono::milliseconds kStall{2000};

enum class Service {
    /// The trackers do not qualify: nothing is reported.
    none,
    answers,
    neverAnswers,
};

/// How often each order is run, over all its rounds.
constexpr int kTriesOfAnOrder = 20;

/// An order in which trackrefs start, and what is done to them; each part set by its name.
class StartOrder {
  public:
    explicit StartOrder(const char* name) : name_(name) {}

    /// A trackref runs when the newer ones start.
    StartOrder& whileOneRuns() {
        olderRuns_ = true;
        return *this;
    }
    /// `count` newer ones start, each once the one before has taken its start stamp and
    /// `apart` beyond that.
    StartOrder& newer(int count, std::chrono::milliseconds apart = std::chrono::milliseconds(0)) {
        newer_ = count;
        between_ = apart;
        return *this;
    }
    /// Their trackers qualify, and their reports go to this service on the port.
    StartOrder& beside(Service service) {
        service_ = service;
        return *this;
    }
    /// What is done to one of them while the newest waits, and when it goes on.
    StartOrder& disturbed(Disturbance disturbance, Resumed resumed = Resumed::never) {
        disturbance_ = disturbance;
        resumed_ = resumed;
        return *this;
    }
    /// At the end the one that ran before runs; otherwise the newest.
    StartOrder& olderRunsAtTheEnd() {
        newestRuns_ = false;
        return *this;
    }
    /// Of the trackrefs of a try, only the newest connects to the runtime, and the service hears
    /// each hand once.
    StartOrder& onlyTheNewestConnects() {
        onlyTheNewestConnects_ = true;
        return *this;
    }
    /// Its tries run in `count` rounds: each round is a test of its own, with a network
    /// namespace and so a lock of its own (under wine a Windows session of its own), which CTest
    /// runs beside the others: an order whose tries mostly wait shares them among rounds.
    StartOrder& inRounds(int count) {
        rounds_ = count;
        return *this;
    }

    const char* name_;
    bool olderRuns_ = false;
    int newer_ = 1;
    std::chrono::milliseconds between_{0};
    Service service_ = Service::none;
    Disturbance disturbance_ = Disturbance::none;
    Resumed resumed_ = Resumed::never;
    bool newestRuns_ = true;
    bool onlyTheNewestConnects_ = false;
    int rounds_ = 1;
    /// Which of the rounds this test is.
    int round_ = 0;
};

/// The test's name: the order's, and its round where it has several.
std::string testName(const StartOrder& order) {
    std::string name = order.name_;
    if (order.rounds_ > 1) {
        name += "_Round" + std::to_string(order.round_ + 1) + "Of" + std::to_string(order.rounds_);
    }
    return name;
}

/// Every round of every order.
std::vector<StartOrder> everyRound(const std::vector<StartOrder>& orders) {
    std::vector<StartOrder> tests;
    for (const StartOrder& order : orders) {
        for (int round = 0; round < order.rounds_; ++round) {
            StartOrder test = order;
            test.round_ = round;
            tests.push_back(test);
        }
    }
    return tests;
}

void PrintTo(const StartOrder& order, std::ostream* out) {
    *out << testName(order);
}

/// The trackrefs of a test that have not been seen to end.
using Trackrefs = std::vector<std::unique_ptr<TrackrefProcess>>;

class StartOrders : public Stopping, public ::testing::WithParamInterface<StartOrder> {
  protected:
    void SetUp() override {
        const StartOrder& order = GetParam();
        if (order.disturbance_ != Disturbance::none) {
            E2E_SKIP_UNDER_LAUNCHER("a Windows program is not stopped and resumed by signals");
        }
        if (order.disturbance_ == Disturbance::requesterSignalled) {
            SKIP_SIGNALLED_WAITER_UNDER_THREAD_SANITIZER();
        }
        if (order.service_ == Service::answers) {
            service_ = std::make_unique<loopback::Service>(kLocalServicePort);
        } else if (order.service_ == Service::neverAnswers) {
            loopback::Answer never;
            never.hang = true;
            service_ = std::make_unique<loopback::Service>(kLocalServicePort, never);
        }
    }

    std::unique_ptr<TrackrefProcess> start() {
        const bool reporting = GetParam().service_ != Service::none;
        return std::make_unique<TrackrefProcess>(dir_, "t" + std::to_string(number_++),
                                                 scenario(reporting));
    }

    /// Waits until `survivor` alone of `started` runs, and checks how each other one ended:
    /// `disturbed`, if any, as its disturbance makes it end, every other one for a newer one.
    void expectOnlyRunning(const Trackrefs& started, TrackrefProcess* survivor,
                           const TrackrefProcess* disturbed, pid_t holder) {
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
            SCOPED_TRACE(trackref->pid());
            if (trackref.get() != disturbed) {
                trackref->expectGaveWay();
                continue;
            }
            ASSERT_TRUE(trackref->waitForExit(10s)) << "it did not end: " << trackref->described();
            if (order.disturbance_ == Disturbance::requesterKilled) {
                EXPECT_EQ(trackref->exitSignal(), SIGKILL);
            } else if (order.disturbance_ == Disturbance::requesterSignalled) {
                EXPECT_EQ(trackref->exitCode(), 0);
                EXPECT_EQ(trackref->output(), "");
                EXPECT_TRUE(trackref->calls().empty()) << "it connected to the runtime";
            } else if (!order.newestRuns_) {
                EXPECT_EQ(trackref->exitCode(), 1);
                EXPECT_EQ(trackref->output(), didNotStopLine(holder));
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
        ASSERT_TRUE(settled) << "the one that should run, process " << survivor->pid()
                             << ", is not the only one running:" << running;
        EXPECT_TRUE(survivor->scansOn()) << "the one that should run does not run on";
    }

    /// With `holder` stopped once it took the request of `requester`: disturbs one of them as
    /// the order says, and resumes the holder.
    void disturbAfterTheRequest(TrackrefProcess& holder, TrackrefProcess& requester) {
        const StartOrder& order = GetParam();
        switch (order.disturbance_) {
            case Disturbance::holderStoppedAfterTheRequest:
                resumeHolder(holder, requester);
                break;
            case Disturbance::requesterStopped: {
                const auto took = std::chrono::steady_clock::now();
                requester.signal(SIGSTOP);
                holder.signal(SIGCONT);
                if (order.resumed_ == Resumed::pastItsTime) {
                    // Its 5 s count from before the holder took its connection; the holder,
                    // given no answer, drops it.
                    EXPECT_TRUE(waitUntil(
                        [&] { return holder.ended() || socketsOf(holder.pid()).size() == 1; }, 10s))
                        << "the holder kept the stopped one's connection";
                    std::this_thread::sleep_until(took + 5s + 250ms);
                } else {
                    std::this_thread::sleep_for(kStall);
                }
                requester.signal(SIGCONT);
                break;
            }
            case Disturbance::requesterKilled:
                requester.signal(SIGKILL);
                holder.signal(SIGCONT);
                break;
            default:
                requester.signal(SIGTERM);
                EXPECT_TRUE(requester.waitForExit(5s))
                    << "it went on waiting: " << requester.described();
                holder.signal(SIGCONT);
                break;
        }
    }

    /// Resumes the stopped `holder` as the order says.
    void resumeHolder(TrackrefProcess& holder, TrackrefProcess& requester) {
        if (GetParam().resumed_ == Resumed::onceTheNewerGaveUp) {
            // Within its 5 s and a margin: a holder stopped for 7 s, as long as a newer may wait.
            const auto stopped = std::chrono::steady_clock::now();
            EXPECT_TRUE(requester.waitForExit(15s))
                << "the newer did not give up: " << requester.described();
            EXPECT_LT(std::chrono::steady_clock::now() - stopped, 7s) << "the newer gave up late";
        } else {
            std::this_thread::sleep_for(kStall);
        }
        holder.signal(SIGCONT);
    }

    std::unique_ptr<loopback::Service> service_;
    int number_ = 0;
};

TEST_P(StartOrders, LeaveTheRightOneRunning) {
    const StartOrder& order = GetParam();
    // A try whose disturbance came too late (the holder had let go already) does not count.
    constexpr int kMissedTries = 10;
    const auto bound = std::chrono::steady_clock::now() + 600s;
    std::unique_ptr<TrackrefProcess> survivor;
    if (order.olderRuns_) {
        survivor = start();
        ASSERT_TRUE(waitUntil([&] { return survivor->running(); }, 10s));
        // Its reports, before the first try counts what the service hears.
        if (order.service_ == Service::answers) {
            ASSERT_TRUE(waitUntil([&] { return service_->requests().size() == 2; }, 10s));
        }
    }
    std::vector<size_t> reports;
    /// Per try, how many trackrefs older than the newest connected to the runtime.
    std::vector<size_t> olderConnected;
    int missed = 0;
    ASSERT_EQ(kTriesOfAnOrder % order.rounds_, 0) << "rounds of unequal tries";
    const int tries = kTriesOfAnOrder / order.rounds_;
    for (int attempt = 0; attempt < tries;) {
        SCOPED_TRACE("try " + std::to_string(attempt));
        ASSERT_LT(std::chrono::steady_clock::now(), bound) << "the tries took too long";
        if (!order.olderRuns_ && survivor) {
            survivor->signal(SIGKILL);
            ASSERT_TRUE(survivor->waitForExit(5s));
            survivor.reset();
        }
        const size_t reportsBefore = service_ ? service_->requests().size() : 0;
        Trackrefs started;
        if (survivor) {
            started.push_back(std::move(survivor));
        }
        TrackrefProcess* holder = order.olderRuns_ ? started.front().get() : nullptr;
        const pid_t holderPid = holder ? holder->pid() : 0;
        if (order.disturbance_ == Disturbance::holderStoppedBeforeTheRequest) {
            holder->signal(SIGSTOP);
        }
        for (int newer = 0; newer < order.newer_; ++newer) {
            if (newer > 0) {
                std::this_thread::sleep_for(order.between_);
            }
            started.push_back(start());
            ASSERT_TRUE(waitUntil([&] { return started.back()->tookItsStartStamp(); }, 10s));
        }
        TrackrefProcess* requester = started.back().get();
        bool missedTheMoment = false;
        if (order.disturbance_ == Disturbance::holderStoppedBeforeTheRequest) {
            // Its connection waits in the stopped holder's queue.
            ASSERT_TRUE(waitUntil(
                [&] { return requester->ended() || connectedUnixSocket(requester->pid()); }, 10s))
                << "the newer did not connect: " << requester->described();
            resumeHolder(*holder, *requester);
        } else if (order.disturbance_ != Disturbance::none) {
            // It took the request: a connection beside its channel. Stopped at once, it shows
            // whether it still holds the lock.
            ASSERT_TRUE(
                waitUntil([&] { return holder->ended() || socketsOf(holderPid).size() > 1; }, 10s));
            holder->signal(SIGSTOP);
            // Or the requester has the name already: the holder offers it with the lock.
            missedTheMoment = holder->ended() || !listensOnUnixSocket(holderPid) ||
                              listensOnUnixSocket(requester->pid());
            if (!missedTheMoment) {
                disturbAfterTheRequest(*holder, *requester);
            } else {
                holder->signal(SIGCONT);
            }
        }
        const bool newestRuns = order.newestRuns_ || missedTheMoment;
        TrackrefProcess* expected = newestRuns ? started.back().get() : holder;
        const TrackrefProcess* disturbed = order.olderRuns_ ? requester : nullptr;
        expectOnlyRunning(started, expected, missedTheMoment ? nullptr : disturbed, holderPid);
        if (!windowsPrograms()) {
            // Whoever connects now sees the one that runs as the holder.
            EXPECT_EQ(lookForRunningTrackref(10s).processId, expected->pid());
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
    if (order.onlyTheNewestConnects_ && !windowsPrograms()) {
        EXPECT_EQ(std::count(olderConnected.begin(), olderConnected.end(), 0u),
                  static_cast<long>(olderConnected.size()))
            << "tries in which a trackref older than the newest connected";
        EXPECT_EQ(std::count(reports.begin(), reports.end(), 2u), static_cast<long>(reports.size()))
            << "tries in which the service heard a hand again";
    }
}

INSTANTIATE_TEST_SUITE_P(
    , StartOrders,
    ::testing::ValuesIn(everyRound({
        StartOrder("TwoAtOnce").newer(2).inRounds(2),
        StartOrder("ThreeAtOnce").newer(3).inRounds(2),
        StartOrder("FourteenAtOnceBesideAServiceThatAnswers")
            .newer(14)
            .beside(Service::answers)
            .inRounds(2),
        StartOrder("FourteenAtOnceBesideAServiceThatNeverAnswers")
            .newer(14)
            .beside(Service::neverAnswers)
            .inRounds(5),
        StartOrder("TwoAtOnceWhileOneRuns").whileOneRuns().newer(2).inRounds(2),
        StartOrder("AThirdDuringAHandOver").whileOneRuns().newer(2, 100ms).inRounds(2),
        // Each hand-over passes the name to the newest: an older one that waits cannot take it
        // in between and report.
        StartOrder("ThreeStarted5msApartWhileOneRunsBesideAServiceThatAnswers")
            .whileOneRuns()
            .newer(3, 5ms)
            .beside(Service::answers)
            .onlyTheNewestConnects()
            .inRounds(2),
        StartOrder("HolderStoppedBeforeTheRequestAndResumedAfterTheNewerGaveUp")
            .whileOneRuns()
            .disturbed(Disturbance::holderStoppedBeforeTheRequest, Resumed::onceTheNewerGaveUp)
            .olderRunsAtTheEnd()
            .inRounds(4),
        StartOrder("HolderStoppedBeforeTheRequestAndResumedWhileTheNewerWaits")
            .whileOneRuns()
            .disturbed(Disturbance::holderStoppedBeforeTheRequest,
                       Resumed::afterAStallWhileTheNewerWaits)
            .inRounds(4),
        StartOrder("HolderStoppedAfterTheRequestAndResumedAfterTheNewerGaveUp")
            .whileOneRuns()
            .disturbed(Disturbance::holderStoppedAfterTheRequest, Resumed::onceTheNewerGaveUp)
            .olderRunsAtTheEnd()
            .inRounds(4),
        StartOrder("HolderStoppedAfterTheRequestAndResumedWhileTheNewerWaits")
            .whileOneRuns()
            .disturbed(Disturbance::holderStoppedAfterTheRequest,
                       Resumed::afterAStallWhileTheNewerWaits)
            .inRounds(4),
        StartOrder("RequesterStoppedWhileItWaits")
            .whileOneRuns()
            .disturbed(Disturbance::requesterStopped, Resumed::pastItsTime)
            .olderRunsAtTheEnd()
            .inRounds(5),
        StartOrder("RequesterStoppedAndResumedWithinItsTime")
            .whileOneRuns()
            .disturbed(Disturbance::requesterStopped, Resumed::afterAStallWhileTheNewerWaits)
            .inRounds(4),
        StartOrder("RequesterKilledWhileItWaits")
            .whileOneRuns()
            .disturbed(Disturbance::requesterKilled)
            .olderRunsAtTheEnd(),
        StartOrder("RequesterSignalledWhileItWaits")
            .whileOneRuns()
            .disturbed(Disturbance::requesterSignalled)
            .olderRunsAtTheEnd(),
    })),
    [](const auto& info) { return testName(info.param); });

// A holder that does not let go in time, stopped (SIGSTOP) as a debugger stops it.
class StoppedHolder : public Stopping {
  protected:
    void SetUp() override {
        E2E_SKIP_UNDER_LAUNCHER("a Windows program is not stopped and resumed by signals");
        holder_ = std::make_unique<TrackrefProcess>(dir_, "holder", scenario());
        ASSERT_TRUE(waitUntil([&] { return holder_->running(); }, 10s));
        holder_->signal(SIGSTOP);
    }
    void TearDown() override {
        if (holder_) {
            holder_->signal(SIGCONT);
        }
    }

    /// Resumed, it runs on: it acts on no request that nobody waits for.
    void expectHolderResumesAndRuns() {
        holder_->signal(SIGCONT);
        // Several wakes of its pump.
        EXPECT_FALSE(holder_->waitForExit(1500ms)) << "it acted on a stale request";
        const auto names = callNames(holder_->calls());
        EXPECT_EQ(std::count(names.begin(), names.end(), "VR_Shutdown"), 0);
    }

    std::unique_ptr<TrackrefProcess> holder_;
};

TEST_F(StoppedHolder, NewerGivesUpAndTheResumedHolderRunsOn) {
    const auto started = std::chrono::steady_clock::now();
    TrackrefProcess newer(dir_, "newer", scenario());
    ASSERT_TRUE(newer.waitForExit(15s)) << "it did not end: " << newer.described();
    EXPECT_GE(std::chrono::steady_clock::now() - started, kItsTime);
    EXPECT_EQ(newer.exitCode(), 1);
    EXPECT_EQ(newer.output(), didNotStopLine(holder_->pid()));
    EXPECT_TRUE(newer.calls().empty()) << "it never connected";
    expectHolderResumesAndRuns();

    // It still answers the next one.
    TrackrefProcess next(dir_, "next", scenario());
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
        TrackrefProcess newer(dir_, "newer" + std::to_string(attempt), scenario());
        ASSERT_TRUE(waitUntil([&] { return newer.tookItsStartStamp(); }, 10s));
        newer.signal(signals[attempt % signals.size()]);
        // Well within the 5 s that it would wait for the holder.
        ASSERT_TRUE(newer.waitForExit(3s)) << "it went on waiting";
        EXPECT_EQ(newer.exitSignal(), -1);
        EXPECT_EQ(newer.exitCode(), 0);
        EXPECT_EQ(newer.output(), "");
        EXPECT_TRUE(newer.calls().empty()) << "it connected to the runtime";
    }
    expectHolderResumesAndRuns();
}

TEST_F(Stopping, HelpAndVersionLeaveTheRunningOneAlone) {
    TrackrefProcess running(dir_, "running", scenario());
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
        TrackrefProcess asked(dir_, "asked" + std::to_string(number++), scenario(),
                              Launch().arguments(row.arguments));
        ASSERT_TRUE(asked.waitForExit(10s));
        EXPECT_EQ(asked.exitCode(), 0);
        EXPECT_EQ(asked.output().substr(0, row.printedFirst.size()), row.printedFirst);
        EXPECT_TRUE(asked.calls().empty()) << "it connected to the runtime";
    }
    EXPECT_FALSE(running.waitForExit(0ms)) << "it was replaced";
}

}  // namespace
}  // namespace e2e
