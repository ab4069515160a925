// Running the built programs as processes, for the end-to-end tests.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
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
};

/// A child process whose standard output and error go to files. It starts with SIGPIPE at its
/// default action, whatever this process does with it, as from a shell.
class ChildProcess {
  public:
    /// Starts `program` (a name under the build's bin folder, or a path) with `arguments`; the
    /// environment is this process's, then simulatedRuntimeEnvironment() and XDG_RUNTIME_DIR set
    /// to `outputDir` (which holds trackref's session lock), then `environment` (an empty value
    /// unsets).
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const Environment& environment, const std::string& outputDir,
                 StandardOutput standardOutput = StandardOutput::kFile);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    /// Kills the process if it still runs.
    ~ChildProcess();

    /// Waits up to `limit` for the exit; true when it exited. exitCode() is valid then.
    bool waitForExit(std::chrono::milliseconds limit);
    /// Sends a signal to the process.
    void signal(int number);
    int exitCode() const { return exitCode_; }
    /// -1 unless the process died of a signal.
    int exitSignal() const { return exitSignal_; }
    /// The most resident memory (VmHWM) that the process had at any look of waitForExit, which
    /// looks every few milliseconds, in kB.
    long peakResidentKb() const { return peakResidentKb_; }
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

/// The path of a program built into the build's bin folder.
std::string builtProgram(const std::string& name);

/// The build's simulated runtime: the folder that VR_OVERRIDE names for the client library.
std::string simulatedRuntimeDir();
/// What makes the client library load the simulated runtime: VR_OVERRIDE, and VR_CONFIG_PATH and
/// VR_LOG_PATH in the runtime's folder, away from the user's own OpenVR folders. Every child
/// process starts with it, under what the test sets itself.
Environment simulatedRuntimeEnvironment();

std::string readFile(const std::string& path);

/// The records of a call log, one JSON object per line, as far as the lines are whole; an
/// unparsable line fails the test.
std::vector<nlohmann::json> readCallLog(const std::string& path);

/// The "call" member of every record, in order.
std::vector<std::string> callNames(const std::vector<nlohmann::json>& calls);

/// Polls `condition` every few milliseconds until it holds or `limit` has passed.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit);

}  // namespace e2e
