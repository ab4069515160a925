// The simulated runtime's record of every call that reaches it.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/runtime/append_only_file.h"

namespace vrsim {

/// One JSON object per call, in the order received: "t_ms", "thread", "call" and the
/// arguments by name. Not thread-safe: the runtime calls it under its own lock.
class CallLog {
  public:
    CallLog() = default;
    CallLog(const CallLog&) = delete;
    CallLog& operator=(const CallLog&) = delete;
    ~CallLog();

    /// Appends every record to this file, one whole line each in one write, after what it
    /// already holds: earlier connections' records and those of other programs that write there
    /// at the same time. Throws std::runtime_error when the file cannot be opened.
    void writeTo(const std::string& path);
    /// Keeps every record in memory as well, for calls().
    void keepInMemory() { keep_ = true; }
    /// From now on "t_ms" counts from this moment and the calling thread is thread 0.
    void startConnection(std::chrono::steady_clock::time_point connectedAt);

    /// False while nothing would keep a record; callers can skip building one.
    bool enabled() const { return file_ != nullptr || keep_; }
    /// Records a call; `arguments` is an object of the arguments by name.
    void record(std::chrono::steady_clock::time_point at, const char* call,
                nlohmann::json arguments);
    /// Records a call that came while no connection stood.
    void recordViolation(std::chrono::steady_clock::time_point at, const char* call);

    const std::vector<nlohmann::json>& calls() const { return kept_; }

  private:
    int threadNumber();

    std::unique_ptr<AppendOnlyFile> file_;
    bool keep_ = false;
    std::vector<nlohmann::json> kept_;
    std::chrono::steady_clock::time_point origin_ = std::chrono::steady_clock::now();
    std::map<std::thread::id, int> threadNumbers_;
};

}  // namespace vrsim
