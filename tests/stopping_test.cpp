// Stops that the system asks for, and one trackref per user session: a newer trackref replaces
// an older one, which stops in order.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "cmake/trackref_version.h"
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
             const std::string& lockDir, const std::vector<std::string>& arguments = {},
             Environment environment = {}, const std::vector<std::string>& wrapper = {})
        : callLog(dir.file(name + "-calls.jsonl")) {
        environment.insert(environment.begin(),
                           {{"VRSIM_SCENARIO", dir.write(name + "-scenario.json", played.dump())},
                            {"VRSIM_CALL_LOG", callLog},
                            {"XDG_RUNTIME_DIR", lockDir}});
        process = std::make_unique<ChildProcess>("trackref", arguments, environment, dir.path(),
                                                 StandardOutput::kFile, wrapper);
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
        EXPECT_TRUE(std::filesystem::exists(dir_.file("trackref.lock")));
        EXPECT_TRUE(std::filesystem::is_socket(dir_.file("trackref.stop")))
            << "the stop channel stays behind";
    }

    const auto started = std::chrono::steady_clock::now();
    const Instance next(dir_, "next", scenario({{{"at_ms", 500}, {"events", {700}}}}), dir_.path());
    ASSERT_TRUE(next.process->waitForExit(10s));
    EXPECT_EQ(next.process->exitCode(), 0) << next.process->output();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4s) << "it waited for a hand-over";
    if (lockFile) {
        EXPECT_EQ(readFile(dir_.file("trackref.lock")), "") << "no process id for anyone to take";
        EXPECT_FALSE(std::filesystem::exists(dir_.file("trackref.stop")))
            << "a holder that leaves removes its stop channel";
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

/// The session's lock held by a program that is no trackref, so that nothing answers a stop
/// request as a trackref would; the lock holds the process id of another program, as an earlier
/// trackref wrote its own.
class LockHeldByAnotherProgram : public Stopping {
  protected:
    void SetUp() override {
        if (windowsPrograms()) {
            GTEST_SKIP() << "the holder that is no trackref holds a POSIX lock file";
        }
        const std::string lock = dir_.file("trackref.lock");
        unrelated_ = std::make_unique<ChildProcess>("/bin/sleep", std::vector<std::string>{"300"},
                                                    Environment{}, dir_.path());
        holder_ = std::make_unique<ChildProcess>(
            "/bin/sh",
            std::vector<std::string>{"-c", R"(printf '%s\n' "$2" >"$1"; exec flock "$1" sleep 60)",
                                     "sh", lock, std::to_string(unrelated_->pid())},
            Environment{}, dir_.path());
        ASSERT_TRUE(waitUntil(
            [&] {
                return readFile(lock) == std::to_string(unrelated_->pid()) + "\n" &&
                       std::system(("flock -n " + lock + " true").c_str()) != 0;
            },
            10s));
    }

    std::unique_ptr<ChildProcess> unrelated_;
    std::unique_ptr<ChildProcess> holder_;
};

// A process id in the lock, as an earlier trackref wrote it, names whatever process has it now.
TEST_F(LockHeldByAnotherProgram, ProcessIdInTheLockIsNeverSignalled) {
    const auto started = std::chrono::steady_clock::now();
    const Instance newer(dir_, "newer", scenario(), dir_.path());
    ASSERT_TRUE(newer.process->waitForExit(15s));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 4900ms);
    EXPECT_EQ(newer.process->exitCode(), 1);
    EXPECT_EQ(newer.process->output(),
              "Another trackref did not stop within 5 s; this one does not start.\n");
    EXPECT_TRUE(newer.calls().empty()) << "it never connected";
    EXPECT_FALSE(unrelated_->waitForExit(0ms)) << "the process named in the lock was signalled";
    EXPECT_FALSE(holder_->waitForExit(0ms)) << "the holder was signalled";
}

/// A process of the user that listens at the stop channel and closes each connection at once,
/// as if each request reached a new holder that had gone at once.
class RequestDropper {
  public:
    explicit RequestDropper(const std::string& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        EXPECT_LT(path.size(), sizeof address.sun_path);
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        channel_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(bind(channel_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(channel_, 16), 0);
        dropping_ = std::thread([this] {
            while (!done_) {
                pollfd waiting{channel_, POLLIN, 0};
                if (poll(&waiting, 1, 10) > 0) {
                    const int request = accept(channel_, nullptr, nullptr);
                    if (request >= 0) {
                        close(request);
                        ++dropped_;
                    }
                }
            }
        });
    }
    RequestDropper(const RequestDropper&) = delete;
    RequestDropper& operator=(const RequestDropper&) = delete;
    ~RequestDropper() {
        done_ = true;
        dropping_.join();
        close(channel_);
    }
    int dropped() const { return dropped_; }

  private:
    int channel_ = -1;
    std::atomic<bool> done_{false};
    std::atomic<int> dropped_{0};
    std::thread dropping_;
};

TEST_F(LockHeldByAnotherProgram, ChannelThatDropsEveryRequestKeepsNoOneWaiting) {
    const RequestDropper dropper(dir_.file("trackref.stop"));
    const auto started = std::chrono::steady_clock::now();
    const Instance newer(dir_, "newer", scenario(), dir_.path());
    // A hang is the fault: the bound is generous.
    ASSERT_TRUE(newer.process->waitForExit(60s)) << "it went on asking without end";
    EXPECT_GE(std::chrono::steady_clock::now() - started, 4900ms);
    EXPECT_GT(dropper.dropped(), 1) << "it asked only once";
    EXPECT_EQ(newer.process->exitCode(), 1);
    const std::string gaveUp = " did not stop within 5 s; this one does not start.\n";
    // Named, if at all, as the kernel names the listener.
    const std::string output = newer.process->output();
    EXPECT_TRUE(output == "Another trackref" + gaveUp ||
                output == "Another trackref (process " + std::to_string(getpid()) + ")" + gaveUp)
        << output;
    EXPECT_TRUE(newer.calls().empty()) << "it connected to the runtime";
    EXPECT_FALSE(holder_->waitForExit(0ms)) << "the holder was signalled";
}

/// The trackrefs of a test that have not been seen to end.
using Instances = std::vector<std::unique_ptr<Instance>>;

/// Waits until all but one of `started` have ended and that one runs; true when so. Each that
/// ended must have stopped in order.
bool oneLeftRunning(Instances& started) {
    const bool settled = waitUntil(
        [&] {
            size_t running = 0;
            for (const auto& trackref : started) {
                if (!trackref->process->waitForExit(0ms)) {
                    running += trackref->running() ? 1 : 2;
                }
            }
            return running == 1;
        },
        20s);
    for (auto& trackref : started) {
        if (trackref->process->waitForExit(0ms)) {
            trackref->expectStoppedInOrder();
        }
    }
    return settled;
}

struct StartOrder {
    const char* name;
    /// A trackref runs when the newer ones start.
    bool olderRuns;
    /// How many newer ones start.
    int newer;
    /// Between the starts of the newer ones.
    std::chrono::milliseconds between;
};

void PrintTo(const StartOrder& order, std::ostream* out) {
    *out << order.name;
}

class StartOrders : public Stopping, public ::testing::WithParamInterface<StartOrder> {};

TEST_P(StartOrders, LeaveExactlyOneRunning) {
    const StartOrder& order = GetParam();
    constexpr int kTries = 10;
    const auto bound = std::chrono::steady_clock::now() + 100s;
    int number = 0;
    std::unique_ptr<Instance> survivor;
    if (order.olderRuns) {
        survivor = std::make_unique<Instance>(dir_, "t" + std::to_string(number++), scenario(),
                                              dir_.path());
        ASSERT_TRUE(waitUntil([&] { return survivor->running(); }, 10s));
    }
    for (int attempt = 0; attempt < kTries; ++attempt) {
        SCOPED_TRACE("try " + std::to_string(attempt));
        ASSERT_LT(std::chrono::steady_clock::now(), bound) << "the tries took too long";
        if (!order.olderRuns && survivor) {
            // Killed, it leaves its stop channel and lock file behind.
            survivor->process->signal(SIGKILL);
            ASSERT_TRUE(survivor->process->waitForExit(5s));
            survivor.reset();
        }
        Instances started;
        if (survivor) {
            started.push_back(std::move(survivor));
        }
        for (int newer = 0; newer < order.newer; ++newer) {
            if (newer > 0) {
                std::this_thread::sleep_for(order.between);
            }
            started.push_back(std::make_unique<Instance>(dir_, "t" + std::to_string(number++),
                                                         scenario(), dir_.path()));
        }
        const Instance* older = order.olderRuns ? started.front().get() : nullptr;
        ASSERT_TRUE(oneLeftRunning(started)) << "not exactly one trackref runs";
        for (auto& trackref : started) {
            if (!trackref->process->waitForExit(0ms)) {
                EXPECT_NE(trackref.get(), older) << "the newer ones did not replace it";
                survivor = std::move(trackref);
            }
        }
        ASSERT_FALSE(HasFailure());
    }
}

INSTANTIATE_TEST_SUITE_P(, StartOrders,
                         ::testing::Values(StartOrder{"TwoAtOnce", false, 2, 0ms},
                                           StartOrder{"ThreeAtOnce", false, 3, 0ms},
                                           StartOrder{"TwoAtOnceWhileOneRuns", true, 2, 0ms},
                                           StartOrder{"AThirdDuringAHandOver", true, 2, 100ms}),
                         [](const auto& info) { return std::string(info.param.name); });

// A holder that does not let go in time, stopped (SIGSTOP) as a debugger stops it.
class StoppedHolder : public Stopping {
  protected:
    void SetUp() override {
        E2E_SKIP_UNDER_LAUNCHER("a Windows program is not stopped and resumed by signals");
        holder_ = std::make_unique<Instance>(dir_, "holder", scenario(), dir_.path());
        ASSERT_TRUE(waitUntil([&] { return holder_->running(); }, 10s));
        holder_->process->signal(SIGSTOP);
    }
    void TearDown() override {
        if (holder_) {
            holder_->process->signal(SIGCONT);
        }
    }

    /// Resumed, it goes on running as before: it acts on no request that nobody waits for.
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
    const Instance newer(dir_, "newer", scenario(), dir_.path());
    ASSERT_TRUE(newer.process->waitForExit(15s));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 4900ms);
    EXPECT_EQ(newer.process->exitCode(), 1);
    EXPECT_EQ(newer.process->output(), "Another trackref (process " +
                                           std::to_string(holder_->process->pid()) +
                                           ") did not stop within 5 s; this one does not start.\n");
    EXPECT_TRUE(newer.calls().empty()) << "it never connected";
    expectHolderResumesAndRuns();

    // It still answers the next one.
    const Instance next(dir_, "next", scenario(), dir_.path());
    holder_->expectStoppedInOrder();
    EXPECT_TRUE(waitUntil([&] { return next.running(); }, 10s));
}

/// Whether process `pid` has the file `path` open.
bool hasOpen(pid_t pid, const std::string& path) {
    std::error_code error;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (std::filesystem::read_symlink(entry.path(), error) == path) {
            return true;
        }
    }
    return false;
}

TEST_F(StoppedHolder, StopSignalWhileWaitingEndsTheWaitAtOnce) {
    const std::vector<int> signals = {SIGTERM, SIGINT, SIGHUP};
    const auto bound = std::chrono::steady_clock::now() + 60s;
    for (int attempt = 0; attempt < 10; ++attempt) {
        SCOPED_TRACE("try " + std::to_string(attempt));
        ASSERT_LT(std::chrono::steady_clock::now(), bound) << "the tries took too long";
        const Instance newer(dir_, "newer" + std::to_string(attempt), scenario(), dir_.path());
        ASSERT_TRUE(waitUntil(
            [&] { return hasOpen(newer.process->pid(), dir_.file("trackref.lock")); }, 10s));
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

TEST_F(Stopping, LockFolderThatIsNotSafeIsAClearFailure) {
    if (windowsPrograms()) {
        GTEST_SKIP() << "on Windows the lock is a named mutex of the session";
    }
    struct Row {
        const char* name;
        std::string folder;
    };
    std::vector<Row> rows = {{"relative", "run"}, {"writable by others", "/tmp"}};
    const TempDir othersFolder;
    if (geteuid() == 0 && chown(othersFolder.path().c_str(), 65534, 65534) == 0) {
        rows.push_back({"another user's", othersFolder.path()});
    }
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Instance trackref(dir_, row.name, scenario(), row.folder);
        ASSERT_TRUE(trackref.process->waitForExit(5s)) << "it ran with a lock of its own";
        EXPECT_EQ(trackref.process->exitCode(), 1);
        EXPECT_EQ(trackref.process->output(), "Cannot take trackref's lock: $XDG_RUNTIME_DIR (" +
                                                  row.folder +
                                                  ") is not an absolute path to a folder of this "
                                                  "user's alone.\n");
        EXPECT_TRUE(trackref.calls().empty());
    }
}

// cron, sudo -u or a bare ssh start a trackref without the session's variables.
TEST_F(Stopping, TrackrefWithoutTheSessionsVariableFindsTheSessionsOne) {
    if (windowsPrograms()) {
        GTEST_SKIP() << "on Windows the lock is a named mutex of the session";
    }
    if (geteuid() != 0 || std::system("unshare --mount true 2>/dev/null") != 0) {
        GTEST_SKIP() << "a /run/user of the test's own needs a mount namespace, made as root";
    }
    const std::string sessionFolder = "/run/user/" + std::to_string(geteuid());
    // The session's trackref, in a mount namespace whose /run/user is the test's own.
    const Instance session(
        dir_, "session", scenario(), sessionFolder, {}, {},
        {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
         "mount -t tmpfs -o mode=755 tmpfs /run/user && mkdir -m 700 \"$0\" && "
         "exec \"$@\"",
         sessionFolder});
    ASSERT_TRUE(waitUntil([&] { return session.running(); }, 10s));
    const Instance bare(
        dir_, "bare", scenario(), "", {}, {{"TMPDIR", dir_.path()}},
        {"/usr/bin/nsenter", "--mount=/proc/" + std::to_string(session.process->pid()) + "/ns/mnt",
         "--"});
    session.expectStoppedInOrder();
    EXPECT_TRUE(waitUntil([&] { return bare.running(); }, 10s));
}

TEST_F(Stopping, LockPathThatIsNotAFileIsAClearFailure) {
    if (windowsPrograms()) {
        GTEST_SKIP() << "on Windows the lock is a named mutex of the session";
    }
    const std::string lock = dir_.file("trackref.lock");
    ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0);
    const Instance trackref(dir_, "trackref", scenario(), dir_.path());
    ASSERT_TRUE(trackref.process->waitForExit(10s));
    EXPECT_EQ(trackref.process->exitCode(), 1);
    EXPECT_EQ(trackref.process->output(),
              "Cannot take trackref's lock " + lock + ": it is not a regular file.\n");
    EXPECT_TRUE(trackref.calls().empty());
}

TEST_F(Stopping, HelpAndVersionLeaveTheRunningOneAlone) {
    const Instance running(dir_, "running", scenario(), dir_.path());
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
        const Instance asked(dir_, "asked" + std::to_string(number++), scenario(), dir_.path(),
                             row.arguments);
        ASSERT_TRUE(asked.process->waitForExit(10s));
        EXPECT_EQ(asked.process->exitCode(), 0);
        EXPECT_EQ(asked.process->output().substr(0, row.printedFirst.size()), row.printedFirst);
        EXPECT_TRUE(asked.calls().empty()) << "it connected to the runtime";
    }
    EXPECT_FALSE(running.process->waitForExit(0ms)) << "it was replaced";
}

}  // namespace
}  // namespace e2e
