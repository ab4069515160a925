// The system's access to the runtime's interfaces from several threads at once, and the init
// error read as the code it is.
#include "trackref/vr/runtime_access.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/connected_runtime.h"
#include "trackref/vr/enum_code.h"

namespace {

using testing_runtime::device;

class RuntimeAccess : public testing_runtime::ConnectedRuntime {
  protected:
    /// Three threads, as many as the system runs, each asking for both interfaces and using
    /// them, until `work` returns: one an interface at a time, as the event pump does, two both
    /// at once, as the watchers do.
    template <typename Work>
    void whileThreeThreadsCall(Work work) {
        std::atomic<bool> stop{false};
        std::vector<std::thread> callers;
        for (int i = 0; i < 3; ++i) {
            const bool bothAtOnce = i > 0;
            callers.emplace_back([&stop, bothAtOnce] {
                while (!stop) {
                    const RuntimeInterfaces interfaces =
                        bothAtOnce ? currentInterfaces()
                                   : RuntimeInterfaces{currentSystemInterface(),
                                                       currentSettingsInterface()};
                    if (interfaces.system != nullptr) {
                        interfaces.system->GetTrackedDeviceClass(1);
                    }
                    if (interfaces.settings != nullptr) {
                        interfaces.settings->GetInt32("section", "key");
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

// ThreadSanitizer watches this: the accessors' cache is unsynchronised, and while an interface is
// not on offer every call of an accessor tries to fill its slot, from whichever thread calls.
TEST_F(RuntimeAccess, InterfacesMissingAtConnectionAreFetchedOnceOffered) {
    struct Row {
        const char* name;
        std::vector<std::string> interfaces;
        bool systemWithheldAtConnection;
    };
    const std::vector<Row> rows = {
        {"no system interface at connection, offered while three threads call",
         {"IVRSystem_022", "IVRSettings_003"},
         true},
        {"no settings interface at all", {"IVRSystem_022"}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        testing_runtime::Scenario scenario;
        scenario.with(device(1, 1, 3)).member("interfaces", row.interfaces);
        if (row.systemWithheldAtConnection) {
            scenario.at(0, "system_interface", false);
        }
        connect(scenario);
        whileThreeThreadsCall([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (row.systemWithheldAtConnection) {
                testing_runtime::applyAction({{"system_interface", true}});
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        });
        const RuntimeInterfaces both = currentInterfaces();
        EXPECT_NE(both.system, nullptr);
        EXPECT_EQ(both.system, currentSystemInterface());
        EXPECT_EQ(both.settings != nullptr, row.interfaces.size() == 2);
        EXPECT_EQ(both.settings, currentSettingsInterface());
        vr::VR_Shutdown();
    }
}

TEST(EnumCode, IsTheCodeTheRuntimeWroteWhetherOrNotTheEnumNamesIt) {
    for (const int32_t code : {0, 105, 108, 121, -7, 1000, 4096, -5, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(code);
        vr::EVRInitError initError;
        std::memcpy(&initError, &code, sizeof code);
        EXPECT_EQ(enumCode(initError), code);
        vr::EVRApplicationError applicationError;
        std::memcpy(&applicationError, &code, sizeof code);
        EXPECT_EQ(enumCode(applicationError), code);
    }
}

}  // namespace
