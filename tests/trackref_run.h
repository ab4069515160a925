// A fixture for a test of one trackref at a time, the program under test, in a folder of the
// test's own.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include <nlohmann/json.hpp>

#include "tests/process.h"
#include "tests/scenario.h"
#include "tests/trackref_process.h"

namespace e2e {

using testing_runtime::Scenario;

class TrackrefRun : public ::testing::Test {
  protected:
    /// Starts trackref on `scenario` (null: no scenario at all) as trackref_, replacing the one
    /// before.
    TrackrefProcess& start(const nlohmann::json& scenario, const Launch& launch = {});
    /// Starts trackref and waits for it to exit; fails the test if it does not within `limit`,
    /// or dies of a signal.
    TrackrefProcess& run(const nlohmann::json& scenario, const Launch& launch = {},
                         std::chrono::milliseconds limit = std::chrono::seconds(20));

    TempDir dir_;
    std::unique_ptr<TrackrefProcess> trackref_;

  private:
    int started_ = 0;
};

}  // namespace e2e
