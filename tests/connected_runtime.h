// A simulated runtime installed in this process and connected, for tests of code that calls
// the runtime through the API's accessors.
#pragma once

#include <openvr.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "process_runtime.h"

namespace testing_runtime {

inline vrsim::Device device(uint32_t index, int32_t role, int32_t deviceClass,
                            std::optional<std::string> manufacturer = std::string("Acme")) {
    vrsim::Device made;
    made.index = index;
    made.role = role;
    made.propertyClass = deviceClass;
    made.deviceClass = deviceClass;
    made.manufacturer = std::move(manufacturer);
    return made;
}

class ConnectedRuntime : public ::testing::Test {
  protected:
    ~ConnectedRuntime() override {
        vr::VR_Shutdown();
        vrsim::installRuntime(nullptr);
    }

    void connect(vrsim::Scenario scenario) {
        runtime_ = std::make_shared<vrsim::SimulatedRuntime>(std::move(scenario));
        runtime_->callLog().keepInMemory();
        vrsim::installRuntime(runtime_);
        vr::EVRInitError error = vr::VRInitError_Unknown;
        vr::VR_Init(&error, vr::VRApplication_Background);
        ASSERT_EQ(error, vr::VRInitError_None);
    }

    /// The calls after the connection, each as its name and arguments without time or thread.
    std::vector<nlohmann::json> callsSinceConnection() const {
        std::vector<nlohmann::json> calls;
        for (nlohmann::json call : runtime_->callLog().calls()) {
            if (call["call"] == "VR_Init") {
                continue;
            }
            call.erase("t_ms");
            call.erase("thread");
            calls.push_back(call);
        }
        return calls;
    }

    std::shared_ptr<vrsim::SimulatedRuntime> runtime_;
};

}  // namespace testing_runtime
