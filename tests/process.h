// Running the built programs as processes, for the end-to-end tests.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace e2e {

/// A fresh folder, removed with everything in it at the end of the scope.
class TempDir {
  public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    /// Writes `content` to a file of the folder and returns its path.
    std::string write(const std::string& name, const std::string& content) const;

  private:
    std::string path_;
};

using Environment = std::vector<std::pair<std::string, std::string>>;

/// Where a child's standard output goes.
enum class StandardOutput {
    kFile,              // a file in the output folder, read back by output()
    kPipeWithNoReader,  // a pipe whose read end is already closed
    kFull,              // /dev/full: every write fails, the device being full
    kClosed,            // none: the descriptor is closed
};

/// A child process whose standard output and error go to files. It starts with SIGPIPE at its
/// default action, whatever this process does with it, as from a shell.
class ChildProcess {
  public:
    /// Starts `program` (a name under the folder of the programs under test, or a path) with
    /// `arguments`, as a program under test: through the launcher, if there is one, with its
    /// paths as the programs see them. The environment is this process's, then
    /// simulatedRuntimeEnvironment() of the programs' runtime, then `environment` (an empty
    /// value unsets). What it prints goes to files in `outputDir`. A `wrapper` (a program on this
    /// machine and its arguments, such as prlimit and a limit) runs it under itself.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const Environment& environment, const std::string& outputDir,
                 StandardOutput standardOutput = StandardOutput::kFile,
                 const std::vector<std::string>& wrapper = {});
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    /// Kills the process if it still runs.
    ~ChildProcess();

    /// Waits up to `limit` for the exit; true when it exited. exitCode() is valid then.
    bool waitForExit(std::chrono::milliseconds limit);
    /// Sends a signal to the process: the launcher's, when there is one.
    void signal(int number);
    int exitCode() const { return exitCode_; }
    /// -1 unless the process died of a signal.
    int exitSignal() const { return exitSignal_; }
    /// The most resident memory (VmHWM) that the process had at any look of waitForExit, which
    /// looks every few milliseconds, in kB.
    long peakResidentKb() const { return peakResidentKb_; }
    /// What it printed, its line ends as the programs under test end them on Linux.
    std::string output() const;
    std::string errors() const;
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    bool exited_ = false;
    int exitCode_ = -1;
    int exitSignal_ = -1;
    long peakResidentKb_ = 0;
    std::string outputPath_;
    std::string errorsPath_;
};

// The programs under test are the build's own, started directly, unless these variables of the
// test process's environment name others (scripts/windows-check sets them to run the tests
// against the Windows build under wine):
//   TRACKREF_E2E_PROGRAMS  their folder (default: the build's bin folder)
//   TRACKREF_E2E_SUFFIX    what their file names end in, such as ".exe" (default: nothing);
//                          ".exe" makes them Windows programs, which find their DLLs beside them
//   TRACKREF_E2E_LAUNCHER  the absolute path of a program that starts each of them, with the
//                          program's path as its first argument, such as wine64 (default: none)
//   TRACKREF_E2E_RUNTIME   the simulated runtime's folder that they load (default: the build's)
//   TRACKREF_E2E_DRIVE     the drive, such as "Z:", under which the programs see this machine's
//                          root: every argument, and every value that a test or
//                          simulatedRuntimeEnvironment() puts in their environment, that is an
//                          absolute path is given to them as DRIVE\path\to\file (default: as it is)
//   TRACKREF_E2E_CRLF      "1": they end the lines they print in CR LF, which output() and
//                          errors() read as LF (default: unset)
//   TRACKREF_E2E_SESSIONS  a folder of Windows sessions that tests run in side by side, one
//                          folder each, named by its id, with its wine prefix (prefix) and a link
//                          to the network namespace of its wine server (net): a test runs its
//                          programs in the session that CTest's resource allocation gives it
//                          (CTEST_RESOURCE_GROUP_0_SESSION), with WINEPREFIX set for the launcher
//                          (default: none)

/// The path of a program under test: in their folder, with their suffix.
std::string builtProgram(const std::string& name);
/// The file name of a program under test, with their suffix.
std::string programFileName(const std::string& name);
/// Copies the program under test `name` into `folder`, with the libraries that it finds only
/// beside itself (a Windows program's DLLs); returns the copy's path.
std::string copyBuiltProgram(const std::string& name, const std::string& folder);
/// Copies of programs under test, each with the libraries it finds beside itself in the build,
/// and of their simulated runtime, in a folder of a test's: for a process that cannot reach the
/// build's folders, such as another user's, or one in a mount namespace that hides them.
class ProgramsCopy {
  public:
    /// Copies the programs `names` and the simulated runtime into `folder`, which it makes.
    ProgramsCopy(const std::string& folder, const std::vector<std::string>& names);

    const std::string& folder() const { return folder_; }
    /// The path of the copy of the program `name`.
    std::string program(const std::string& name) const;
    /// What a copy is started with: its libraries' folder, its simulated runtime.
    Environment environment() const;

  private:
    std::string folder_;
};

/// A path on this machine as the programs under test see it, and print it.
std::string printedPath(const std::string& path);
/// Whether the programs under test are Windows programs.
bool windowsPrograms();
/// The launcher that starts the programs under test; empty when they start directly.
std::string programLauncher();
/// The folder of the session that this test's programs run in; empty when there is none.
std::string programsSession();

/// Skips the test when the programs under test start through a launcher, saying which and why
/// the test cannot run there.
#define E2E_SKIP_UNDER_LAUNCHER(why)                                                             \
    if (::e2e::programLauncher().empty()) {                                                      \
    } else                                                                                       \
        GTEST_SKIP() << "the programs under test run under " << ::e2e::programLauncher() << ": " \
                     << (why)

/// The build's simulated runtime: the folder that VR_OVERRIDE names for the client library.
std::string simulatedRuntimeDir();
/// What makes the client library load the simulated runtime in `runtimeDir`: VR_OVERRIDE, and
/// VR_CONFIG_PATH and VR_LOG_PATH in the runtime's folder, away from the user's own OpenVR
/// folders. Every child process starts with it for the runtime of the programs under test,
/// under what the test sets itself.
Environment simulatedRuntimeEnvironment(const std::string& runtimeDir = simulatedRuntimeDir());

/// An OpenVR path registry (openvrpaths.vrpath) as SteamVR writes one, through which the client
/// library finds the runtime in `runtimeDir` without VR_OVERRIDE, VR_CONFIG_PATH and VR_LOG_PATH:
/// its config and log folders those of the Steam installed in `steamFolder`.
nlohmann::json pathRegistry(const std::string& runtimeDir, const std::string& steamFolder);

/// The most resident memory (VmHWM) that a running process has had, in kB; 0 once it has ended.
long residentHighWaterKb(pid_t pid);

/// The sockets that process `pid` has open, by inode.
std::set<std::string> socketsOf(pid_t pid);

/// Whether process `pid` maps a file whose path ends in `name`, case aside.
bool mapsFile(pid_t pid, const std::string& name);

std::string readFile(const std::string& path);

/// The records of a call log, one JSON object per line, as far as the lines are whole; an
/// unparsable line fails the test.
std::vector<nlohmann::json> readCallLog(const std::string& path);

/// A call log that is read again and again as its program runs: each look parses only the
/// lines written since the last, so that a program watched through a long test costs each look
/// the same.
class GrowingCallLog {
  public:
    explicit GrowingCallLog(std::string path) : path_(std::move(path)) {}
    const std::string& path() const { return path_; }
    /// Every whole record so far.
    const std::vector<nlohmann::json>& calls() const;

  private:
    std::string path_;
    mutable std::vector<nlohmann::json> calls_;
    mutable std::streamoff parsed_ = 0;
};

/// The "call" member of every record, in order.
std::vector<std::string> callNames(const std::vector<nlohmann::json>& calls);

/// Polls `condition` every few milliseconds until it holds or `limit` has passed.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit);

}  // namespace e2e
