// A fixture that runs trackref, the program under test, on the simulated runtime and keeps what
// it did.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/process.h"

namespace e2e {

class TrackrefRun : public ::testing::Test {
  protected:
    /// Starts trackref on `scenario` (null: no scenario at all) with a call log. A `wrapper`
    /// (a program and its arguments, such as prlimit and a limit) runs trackref under itself.
    void start(const nlohmann::json& scenario, const std::vector<std::string>& arguments = {},
               Environment environment = {}, const std::vector<std::string>& wrapper = {});
    /// Starts trackref and waits for it to exit; fails the test if it does not within `limit`.
    void run(const nlohmann::json& scenario, const std::vector<std::string>& arguments = {},
             Environment environment = {},
             std::chrono::milliseconds limit = std::chrono::seconds(20));
    /// Waits for the started trackref to exit; fails the test if it does not within `limit`.
    void waitForExit(std::chrono::milliseconds limit = std::chrono::seconds(20));

    int exitCode() const { return process_->exitCode(); }
    std::string output() const { return process_->output(); }
    std::string errors() const { return process_->errors(); }
    /// The most resident memory trackref had, in kB.
    long peakResidentKb() const { return process_->peakResidentKb(); }
    /// The call log as it stands now.
    std::vector<nlohmann::json> calls() const { return readCallLog(callLogPath()); }
    std::string callLogPath() const { return dir_.file("calls.jsonl"); }

    TempDir dir_;
    std::unique_ptr<ChildProcess> process_;
};

/// The calls named `name`, in order.
std::vector<nlohmann::json> callsNamed(const std::vector<nlohmann::json>& calls,
                                       const std::string& name);

/// Position of the first call named `name`, or calls.size() when there is none.
size_t firstCall(const std::vector<nlohmann::json>& calls, const std::string& name);

/// The polls that delivered an event, in order.
std::vector<nlohmann::json> deliveredEvents(const std::vector<nlohmann::json>& calls);

}  // namespace e2e
