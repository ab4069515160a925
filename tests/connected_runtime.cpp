/*
 * Points the OpenVR client library at the simulated runtime through environment variables,
 * connects the test process to it and reads back the calls it logged. The variables have to be set
 * before VR_Init, which loads the runtime. A counter numbers the scenario and log files, so a
 * second connection in one test gets its own pair, and the reading functions follow the latest
 * log.
 */
#include "tests/connected_runtime.h"

#include "tests/runtime_control.h"

namespace testing_runtime {

void useSimulatedRuntime(const std::string& scenarioPath, const std::string& callLog) {
    for (const auto& [name, value] : e2e::simulatedRuntimeEnvironment()) {
        setEnvironmentVariable(name, value);
    }
    setEnvironmentVariable("VRSIM_SCENARIO", scenarioPath);
    setEnvironmentVariable("VRSIM_CALL_LOG", callLog);
    // Overwritten so that a value inherited by the test process does not reach the runtime.
    setEnvironmentVariable("VRSIM_APPS", "");
}

void applyAction(const nlohmann::json& action) {
    const VRSimApplyActionFunction apply = loadedRuntimeApplyAction();
    ASSERT_NE(apply, nullptr) << "the simulated runtime's library is not loaded";
    ASSERT_EQ(apply(action.dump().c_str()), kVRSimApplied) << action;
}

ConnectedRuntime::~ConnectedRuntime() {
    vr::VR_Shutdown();
}

vr::EVRInitError ConnectedRuntime::connectAs(const nlohmann::json& scenario,
                                             vr::EVRApplicationType type) {
    const std::string number = std::to_string(++connections_);
    callLog_ = dir_.file("calls-" + number + ".jsonl");
    useSimulatedRuntime(dir_.write("scenario-" + number + ".json", scenario.dump()), callLog_);
    vr::EVRInitError error = vr::VRInitError_Unknown;
    vr::VR_Init(&error, type);
    return error;
}

void ConnectedRuntime::connect(const nlohmann::json& scenario) {
    ASSERT_EQ(connectAs(scenario, vr::VRApplication_Background), vr::VRInitError_None);
}

std::vector<nlohmann::json> ConnectedRuntime::callsSoFar() const {
    return e2e::readCallLog(callLog_);
}

std::vector<nlohmann::json> ConnectedRuntime::callsSinceConnection() const {
    std::vector<nlohmann::json> calls;
    for (nlohmann::json call : callsSoFar()) {
        if (call["call"] == "VR_Init") {
            continue;
        }
        // Time and thread can differ between runs; without them a test can compare the records
        // with a fixed list.
        call.erase("t_ms");
        call.erase("thread");
        calls.push_back(call);
    }
    return calls;
}

}  // namespace testing_runtime
