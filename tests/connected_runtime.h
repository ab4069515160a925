// The build's simulated runtime, loaded into the test's own process by the OpenVR client library
// exactly as it loads SteamVR's, and connected; for tests of code that calls the runtime through
// the API's accessors.
#pragma once

#include <openvr.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/process.h"
#include "tests/scenario.h"

namespace testing_runtime {

/// Makes the client library of this process load the build's simulated runtime at its next
/// VR_Init, playing the scenario file at `scenarioPath` and writing the call log `callLog`
/// (empty: none), with no registry of applications.
void useSimulatedRuntime(const std::string& scenarioPath, const std::string& callLog);

/// Applies one action to the connected runtime now, as a timeline step would (`{"remove": 5}`),
/// through the control entry point of the runtime's library; fails the test if it cannot.
void applyAction(const nlohmann::json& action);

class ConnectedRuntime : public ::testing::Test {
  protected:
    ~ConnectedRuntime() override;

    /// Connects as a background application to a runtime that plays `scenario`, with a call
    /// log of its own; fails the test unless the connection stands.
    void connect(const nlohmann::json& scenario);
    /// The same for any outcome: the init error of the connection.
    vr::EVRInitError connectAs(const nlohmann::json& scenario, vr::EVRApplicationType type);

    /// Every record of the current connection's call log so far.
    std::vector<nlohmann::json> callsSoFar() const;
    /// The calls after the connection, each as its name and arguments without time or thread.
    std::vector<nlohmann::json> callsSinceConnection() const;

    e2e::TempDir dir_;
    std::string callLog_;
    int connections_ = 0;
};

}  // namespace testing_runtime
