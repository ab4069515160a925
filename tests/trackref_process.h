// One trackref that a test starts, the program under test, on the simulated runtime: how every
// test starts trackref, one or many at once, and what it can tell of what each did.
#pragma once

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/process.h"

namespace e2e {

/// How a trackref starts beyond its scenario, each part set by its name; unset, none.
class Launch {
  public:
    /// Its command line.
    Launch& arguments(std::vector<std::string> value);
    /// Variables set after those of its scenario, call log and session (an empty value unsets).
    Launch& environment(Environment value);
    /// A program of this machine, with its arguments, that runs it under itself (prlimit,
    /// unshare, setpriv).
    Launch& under(std::vector<std::string> wrapper);
    /// Where its standard output goes.
    Launch& standardOutput(StandardOutput value);
    /// It is the copy of trackref in `programs`, with what that copy is started with.
    Launch& from(const ProgramsCopy& programs);

  private:
    friend class TrackrefProcess;
    std::string program_ = "trackref";
    Environment programEnvironment_;
    std::vector<std::string> arguments_;
    Environment environment_;
    std::vector<std::string> wrapper_;
    StandardOutput standardOutput_ = StandardOutput::kFile;
};

class TrackrefProcess : public ChildProcess {
  public:
    /// Starts trackref on `scenario` (null: none) with a call log; its scenario, call log and
    /// output are files named after `name` in `dir`. Its XDG_RUNTIME_DIR is `dir`, as a desktop
    /// session has one, unless the launch sets another.
    TrackrefProcess(const TempDir& dir, const std::string& name, const nlohmann::json& scenario,
                    const Launch& launch = {});

    const std::string& callLogPath() const { return callLog_.path(); }
    /// Every whole record of its call log so far; each look reads only what was added.
    const std::vector<nlohmann::json>& calls() const { return callLog_.calls(); }

    /// Whether it has ended; exitCode() and exitSignal() are valid then.
    bool ended() { return waitForExit(std::chrono::milliseconds(0)); }
    /// Its pump has polled, on the main thread, and both watcher threads have begun to scan.
    bool running() const;
    /// Both watchers scan on from now: each reads a device again within `limit`, and it runs.
    bool scansOn(std::chrono::milliseconds limit = std::chrono::seconds(10));
    /// It has taken its start stamp: it tries the lock, which is the first socket it opens. A
    /// Windows program under wine has wine's sockets from its start, and its lock is no socket;
    /// the libraries it imports are mapped before its entry runs, a few milliseconds before the
    /// stamp, and a program started after it takes far longer to come as far.
    bool tookItsStartStamp();
    /// What a failure says of it: its process, whether it connected, what it printed.
    std::string described();

    /// Fails the test unless it exits within `limit`, of no signal.
    void expectExitWithin(std::chrono::milliseconds limit);
    /// Ended in order without acknowledging a quit: the connection closed last, exit 0.
    void expectStoppedInOrder();
    /// Ended for a newer one: stopped in order; or before it connected, with the line that says
    /// why, or silently when it held the lock and gave it to a newer one that had asked already.
    void expectGaveWay();

  private:
    static Environment environmentOf(const TempDir& dir, const std::string& name,
                                     const nlohmann::json& scenario, const Launch& launch);

    GrowingCallLog callLog_;
    std::optional<std::chrono::steady_clock::time_point> importsMapped_;
};

/// The threads, by the call log's number, that made a call named `name` among calls from
/// `from` on.
std::set<int> threadsCalling(const std::vector<nlohmann::json>& calls, const std::string& name,
                             size_t from = 0);

/// The calls named `name`, in order.
std::vector<nlohmann::json> callsNamed(const std::vector<nlohmann::json>& calls,
                                       const std::string& name);

/// Position of the first call named `name`, or calls.size() when there is none.
size_t firstCall(const std::vector<nlohmann::json>& calls, const std::string& name);

/// The polls that delivered an event, in order.
std::vector<nlohmann::json> deliveredEvents(const std::vector<nlohmann::json>& calls);

}  // namespace e2e
