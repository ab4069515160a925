// The system's access to the runtime's interfaces from several threads at once, and the init
// error read as the code it is.
#include "runtime_access.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <thread>
#include <vector>

#include "connected_runtime.h"

namespace {

using testing_runtime::device;

class RuntimeAccess : public testing_runtime::ConnectedRuntime {
  protected:
    /// Three threads, as many as the system runs, each asking for both interfaces and using
    /// them, until `work` returns.
    template <typename Work>
    void whileThreeThreadsCall(Work work) {
        std::atomic<bool> stop{false};
        std::vector<std::thread> callers;
        for (int i = 0; i < 3; ++i) {
            callers.emplace_back([&] {
                while (!stop) {
                    if (vr::IVRSystem* system = currentSystemInterface()) {
                        system->GetTrackedDeviceClass(1);
                    }
                    if (vr::IVRSettings* settings = currentSettingsInterface()) {
                        settings->GetInt32("section", "key");
                    }
                }
            });
        }
        work();
        stop = true;
        for (auto& caller : callers) {
            caller.join();
        }
    }
};

// ThreadSanitizer watches these: the accessors' cache is unsynchronised, and every thread
// fills it while a slot is empty.
TEST_F(RuntimeAccess, ThreadsFillTheCacheWhileTheTokenChanges) {
    vrsim::Scenario scenario;
    scenario.devices = {device(1, 1, 3)};
    connect(scenario);
    whileThreeThreadsCall([&] {
        for (int flip = 0; flip < 200; ++flip) {
            runtime_->apply(vrsim::OfferSystemInterface{flip % 2 == 1});
        }
    });
    runtime_->apply(vrsim::OfferSystemInterface{true});
    EXPECT_NE(currentSystemInterface(), nullptr);
}

TEST_F(RuntimeAccess, InterfacesMissingAtConnectionAreFetchedOnceOffered) {
    struct Row {
        const char* name;
        std::vector<std::string> interfaces;
        bool systemWithdrawnAtConnection;
    };
    const std::vector<Row> rows = {
        {"no system interface at connection, offered later",
         {"IVRSystem_022", "IVRSettings_003"},
         true},
        {"no settings interface at all", {"IVRSystem_022"}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        vrsim::Scenario scenario;
        scenario.interfaces = row.interfaces;
        if (row.systemWithdrawnAtConnection) {
            scenario.timeline.push_back({0, vrsim::OfferSystemInterface{false}});
            scenario.timeline.push_back({50, vrsim::OfferSystemInterface{true}});
        }
        connect(scenario);
        whileThreeThreadsCall([] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); });
        EXPECT_NE(currentSystemInterface(), nullptr);
        EXPECT_EQ(currentSettingsInterface() != nullptr, row.interfaces.size() == 2);
        vr::VR_Shutdown();
    }
}

TEST(InitErrorCode, IsTheCodeTheRuntimeWroteWhetherOrNotTheEnumNamesIt) {
    for (const int32_t code : {0, 105, 108, 121, -7, 1000, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(code);
        const auto error = static_cast<vr::EVRInitError>(code);
        EXPECT_EQ(initErrorCode(error), code);
    }
}

}  // namespace
