// The simulated runtime as the SDK's client library finds, loads and uses it: which answers come
// from the library itself and which from the runtime behind it.
#include <openvr.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "tests/build_flavour.h"
#include "tests/connected_runtime.h"
#include "tests/fifo_releaser.h"
#include "tests/runtime_control.h"

namespace {

using nlohmann::json;
using testing_runtime::applyAction;
using testing_runtime::setEnvironmentVariable;

class ClientCore : public testing_runtime::ConnectedRuntime {};

TEST_F(ClientCore, ConnectionHandsOutTheRuntimesInterfaces) {
    vr::EVRInitError error = vr::VRInitError_Unknown;
    for (const auto& [name, value] : e2e::simulatedRuntimeEnvironment()) {
        setEnvironmentVariable(name, value);
    }
    setEnvironmentVariable("VRSIM_SCENARIO", dir_.write("scenario.json", "{}"));
    vr::IVRSystem* system = vr::VR_Init(&error, vr::VRApplication_Background);
    ASSERT_EQ(error, vr::VRInitError_None);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(vr::VRSystem(), system);
    EXPECT_NE(vr::VRSettings(), nullptr);
    EXPECT_NE(vr::VRApplications(), nullptr);
    EXPECT_TRUE(vr::VR_IsInterfaceVersionValid("IVRSettings_003"));
    EXPECT_FALSE(vr::VR_IsInterfaceVersionValid("IVRSystem_023"));
    EXPECT_EQ(vr::VRChaperone(), nullptr) << "an interface the runtime does not offer";
}

TEST_F(ClientCore, InterfacesOnOfferAsTheScenarioSays) {
    struct Row {
        const char* name;
        json interfaces;
        bool system, settings, applications;
    };
    const std::vector<Row> rows = {
        {"no settings interface", {"IVRSystem_022", "IVRApplications_007"}, true, false, true},
        {"no applications interface", {"IVRSystem_022", "IVRSettings_003"}, true, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        connect({{"interfaces", row.interfaces}});
        EXPECT_EQ(vr::VRSystem() != nullptr, row.system);
        EXPECT_EQ(vr::VRSettings() != nullptr, row.settings);
        EXPECT_EQ(vr::VRApplications() != nullptr, row.applications);
        vr::VR_Shutdown();
    }
}

// The client library checks for the system interface itself and closes the connection again.
TEST_F(ClientCore, RuntimeWithoutSystemInterfaceIsClosedAgainWith105) {
    EXPECT_EQ(connectAs({{"interfaces", {"IVRSettings_003"}}}, vr::VRApplication_Background),
              vr::VRInitError_Init_InterfaceNotFound);
    EXPECT_EQ(e2e::callNames(callsSoFar()), (std::vector<std::string>{"VR_Init", "VR_Shutdown"}));
    EXPECT_EQ(vr::VRSystem(), nullptr);
}

TEST_F(ClientCore, InitErrorsComeBackAsTheRuntimeGaveThem) {
    // 999: within the enum's range, but a code it does not name.
    std::vector<int32_t> codes = {108, 121, 999};
    if (!e2e::kEnumLoadsChecked) {
        codes.insert(codes.end(), {9999, -7});
    }
    for (const int32_t code : codes) {
        SCOPED_TRACE(code);
        vr::EVRInitError error = connectAs({{"init_error", code}}, vr::VRApplication_Background);
        EXPECT_EQ(static_cast<int32_t>(error), code);
        EXPECT_EQ(vr::VRSystem(), nullptr);
    }
    // Not connected, the texts are the client library's own.
    EXPECT_STREQ(vr::VR_GetVRInitErrorAsSymbol(vr::VRInitError_Init_HmdNotFound),
                 "VRInitError_Init_HmdNotFound");
}

// The client library passes the type to the runtime as it is; the runtime refuses one that the
// API does not name, as SteamVR does.
TEST_F(ClientCore, ApplicationTypeOutsideTheApisIsRefusedWith130) {
    for (const int32_t type : {static_cast<int32_t>(vr::VRApplication_Max), 15, 99, -1}) {
        SCOPED_TRACE(type);
        vr::EVRInitError error =
            connectAs(json::object(), static_cast<vr::EVRApplicationType>(type));
        EXPECT_EQ(static_cast<int32_t>(error), vr::VRInitError_Init_InvalidApplicationType);
        EXPECT_EQ(vr::VRSystem(), nullptr);
        const std::vector<json> calls = callsSoFar();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0]["app_type"], type);
    }
    EXPECT_EQ(connectAs(json::object(), vr::VRApplication_Utility), vr::VRInitError_None);
}

// What the runtime reads at the connection, named by the environment, may be anything: what is
// no regular file fails the connection as an unreadable file does (a scenario with 121, the
// runtime not running; the applications' store with 114, the runtime's own failure), with a line
// that names it, and is never waited on.
TEST_F(ClientCore, FilesThatAreNotRegularFailTheConnectionByName) {
    struct Row {
        const char* variable;
        const char* kind;
        std::string is;
        vr::EVRInitError error;
    };
    const std::vector<Row> rows = {
        {"VRSIM_APPS", "folder", " is a folder, not a regular file",
         vr::VRInitError_Init_AppInfoInitFailed},
        {"VRSIM_APPS", "FIFO", " is a FIFO, not a regular file",
         vr::VRInitError_Init_AppInfoInitFailed},
        {"VRSIM_SCENARIO", "folder", " is a folder, not a regular file",
         vr::VRInitError_Init_NoServerForBackgroundApp},
        {"VRSIM_SCENARIO", "FIFO", " is a FIFO, not a regular file",
         vr::VRInitError_Init_NoServerForBackgroundApp},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.variable) + " names a " + row.kind);
        const std::string path = dir_.file(std::string(row.variable) + "-" + row.kind);
        if (std::string(row.kind) == "folder") {
            std::filesystem::create_directory(path);
        } else {
            e2e::makeFifo(path);
        }
        testing_runtime::useSimulatedRuntime(dir_.write("scenario.json", "{}"), "");
        testing_runtime::setEnvironmentVariable(row.variable, path);
        const e2e::FifoReleaser releaser(path, std::chrono::seconds(5));
        testing::internal::CaptureStderr();
        vr::EVRInitError error = vr::VRInitError_None;
        EXPECT_EQ(vr::VR_Init(&error, vr::VRApplication_Utility), nullptr);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(error, row.error);
        EXPECT_EQ(said, "vrsim: " + path + row.is + "\n");
        EXPECT_FALSE(releaser.released()) << "the connection waited on it";
    }
}

// The answers of the client library before any runtime is reached.
TEST_F(ClientCore, WithoutARuntimeToLoadTheLibraryAnswersItself) {
    const std::string runtime = e2e::simulatedRuntimeDir();
    std::filesystem::create_directories(dir_.file("no-library/bin/linux64"));
    struct Row {
        const char* name;
        std::string override;
        vr::EVRInitError expected;
    };
    const std::vector<Row> rows = {
        {"no runtime folder", dir_.file("absent"), vr::VRInitError_Init_InstallationNotFound},
        {"a folder without bin/linux64", dir_.path(), vr::VRInitError_Init_InstallationCorrupt},
        {"no vrclient.so in it", dir_.file("no-library"), vr::VRInitError_Init_VRClientDLLNotFound},
        {"the simulated runtime, no scenario", runtime,
         vr::VRInitError_Init_NoServerForBackgroundApp},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (const auto& [name, value] : e2e::simulatedRuntimeEnvironment()) {
            setEnvironmentVariable(name, value);
        }
        setEnvironmentVariable("VR_OVERRIDE", row.override);
        setEnvironmentVariable("VRSIM_SCENARIO", "");
        vr::EVRInitError error = vr::VRInitError_None;
        EXPECT_EQ(vr::VR_Init(&error, vr::VRApplication_Background), nullptr);
        EXPECT_EQ(error, row.expected);
    }
}

// The accessors' cache is the client library's: an interface missing at connection is asked for
// at every call until the runtime offers it; once fetched it is kept until the next VR_Init or
// VR_Shutdown, whatever the runtime offers afterwards.
TEST_F(ClientCore, SystemInterfaceWithheldAtConnectionIsFetchedOnceOfferedAndThenKept) {
    connect({{"timeline", {{{"at_ms", 0}, {"system_interface", false}}}}});
    EXPECT_EQ(vr::VRSystem(), nullptr);
    EXPECT_EQ(vr::VRSystem(), nullptr);
    applyAction({{"system_interface", true}});
    vr::IVRSystem* offered = vr::VRSystem();
    ASSERT_NE(offered, nullptr);
    applyAction({{"system_interface", false}});
    EXPECT_EQ(vr::VRSystem(), offered);
    EXPECT_EQ(vr::VR_GetGenericInterface(vr::IVRSystem_Version, nullptr), nullptr)
        << "the runtime itself offers it no longer";
}

TEST_F(ClientCore, EachConnectionReachesARuntimeOfItsOwn) {
    connect({{"devices", {testing_runtime::device(3, 1, 3)}}});
    EXPECT_EQ(vr::VRSystem()->GetControllerRoleForTrackedDeviceIndex(3), 1);
    vr::VR_Shutdown();
    EXPECT_EQ(vr::VRSystem(), nullptr) << "the cache is cleared at the shutdown";
    connect({{"devices", {testing_runtime::device(3, 2, 3)}}});
    EXPECT_EQ(vr::VRSystem()->GetControllerRoleForTrackedDeviceIndex(3), 2);
    EXPECT_EQ(e2e::callNames(callsSoFar()),
              (std::vector<std::string>{"VR_Init", "GetControllerRoleForTrackedDeviceIndex"}));
}

TEST_F(ClientCore, ProgramThatConnectsThreeTimesKeepsAllThreeInItsCallLog) {
    const std::string log = dir_.file("calls.jsonl");
    testing_runtime::useSimulatedRuntime(dir_.write("scenario.json", "{}"), log);
    for (uint32_t connection = 0; connection < 3; ++connection) {
        vr::EVRInitError error = vr::VRInitError_Unknown;
        ASSERT_NE(vr::VR_Init(&error, vr::VRApplication_Background), nullptr);
        vr::VRSystem()->IsTrackedDeviceConnected(connection);
        vr::VR_Shutdown();
    }
    std::vector<std::string> seen;
    for (const json& call : e2e::readCallLog(log)) {
        seen.push_back(call["call"].get<std::string>() +
                       (call.contains("index") ? " " + call["index"].dump() : ""));
    }
    EXPECT_EQ(seen,
              (std::vector<std::string>{"VR_Init", "IsTrackedDeviceConnected 0", "VR_Shutdown",
                                        "VR_Init", "IsTrackedDeviceConnected 1", "VR_Shutdown",
                                        "VR_Init", "IsTrackedDeviceConnected 2", "VR_Shutdown"}));
}

/// The processor time this process has used so far, all its threads: what the machine's other
/// work does not add to.
std::chrono::nanoseconds processorTime() {
    timespec used{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

// Every call reads the whole registry file, and a change writes it: each must take time in
// proportion to the registry's size. Checking each entry against all the others made 200,000
// applications (16 MB) a hang, unfinished after two minutes, and 50,000 one of minutes; read in
// proportion, they take seconds. The sanitizers slow the runtime several times over: there the
// smaller registry.
// What trackref-register's install and uninstall ask of a registry of `applications` others:
// the processor time its calls take, from the connection to its end.
std::chrono::nanoseconds registryCallsTime(e2e::TempDir& dir, int applications) {
    std::string text = R"({"applications":[)";
    text.reserve(static_cast<size_t>(applications) * 100);
    for (int i = 0; i < applications; ++i) {
        const std::string number = std::to_string(i);
        text.append(i > 0 ? "," : "").append(R"({"app_key":"vendor.app)").append(number);
        text.append(R"(","manifest":"/opt/app)").append(number).append(R"(/app.vrmanifest")");
        text.append(R"(,"binary_path":"/opt/app)").append(number).append(R"(/app"})");
    }
    text += "]}";
    const std::string registry = dir.write("apps.json", text);
    const std::string manifest =
        dir.write("app.vrmanifest",
                  R"({"applications": [{"app_key": "app.key", "is_dashboard_overlay": true}]})");
    testing_runtime::useSimulatedRuntime(dir.write("scenario.json", "{}"), "");
    testing_runtime::setEnvironmentVariable("VRSIM_APPS", registry);

    const auto started = processorTime();
    vr::EVRInitError error = vr::VRInitError_Unknown;
    vr::VR_Init(&error, vr::VRApplication_Utility);
    EXPECT_EQ(error, vr::VRInitError_None);
    if (error != vr::VRInitError_None) {
        return {};
    }
    vr::IVRApplications& apps = *vr::VRApplications();
    EXPECT_FALSE(apps.IsApplicationInstalled("app.key"));
    EXPECT_EQ(apps.AddApplicationManifest(manifest.c_str()), vr::VRApplicationError_None);
    EXPECT_EQ(apps.SetApplicationAutoLaunch("app.key", true), vr::VRApplicationError_None);
    char name[64] = "#";
    EXPECT_EQ(apps.GetApplicationPropertyString("app.key", vr::VRApplicationProperty_Name_String,
                                                name, sizeof name),
              1u);
    EXPECT_EQ(apps.RemoveApplicationManifest(manifest.c_str()), vr::VRApplicationError_None);
    EXPECT_TRUE(
        apps.IsApplicationInstalled(("vendor.app" + std::to_string(applications - 1)).c_str()));
    vr::VR_Shutdown();
    return processorTime() - started;
}

// A registry four times as large takes about four times as long, where a cost that grows with
// the square of its size would take sixteen. A ratio of two sizes timed in one run, in the
// processor time of this process (other processes of a busy machine add nothing to it), each at
// its fastest of four tries, the two taken in turn: a slow machine, or a sanitizer, slows both
// alike. The sanitizers slow the
// runtime several times over, so their sizes are smaller.
TEST_F(ClientCore, LargeRegistryCallsGrowLinearly) {
    const int smaller = e2e::kSanitizer.empty() ? 10000 : 1000;
    constexpr int kTimes = 4;
    auto small = std::chrono::nanoseconds::max();
    auto large = std::chrono::nanoseconds::max();
    for (int attempt = 0; attempt < 4 && !HasFailure(); ++attempt) {
        small = std::min(small, registryCallsTime(dir_, smaller));
        large = std::min(large, registryCallsTime(dir_, smaller * kTimes));
    }
    ASSERT_FALSE(HasFailure());
    const double ratio =
        std::chrono::duration<double>(large).count() / std::chrono::duration<double>(small).count();
    std::cout << smaller << " applications: "
              << std::chrono::duration_cast<std::chrono::milliseconds>(small).count() << " ms, "
              << smaller * kTimes << ": "
              << std::chrono::duration_cast<std::chrono::milliseconds>(large).count()
              << " ms; ratio " << ratio << "\n";
    EXPECT_LT(ratio, 2.0 * kTimes) << "the registry's calls grow faster than its size";
}

TEST_F(ClientCore, ControlEntryPointTakesOneActionAtATime) {
    connect(json::object());
    const VRSimApplyActionFunction apply = testing_runtime::loadedRuntimeApplyAction();
    ASSERT_NE(apply, nullptr);
    EXPECT_EQ(apply(R"({"events": [700]})"), kVRSimApplied);
    vr::VREvent_t event{};
    ASSERT_TRUE(vr::VRSystem()->PollNextEvent(&event, sizeof event));
    EXPECT_EQ(event.eventType, static_cast<uint32_t>(vr::VREvent_Quit));
    for (const char* refused : {"", "[]", R"({"at_ms": 0, "remove": 5})",
                                R"({"remove": 5, "events": []})", R"({"remove": 64})"}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(apply(refused), kVRSimNotAnAction);
    }
}

TEST_F(ClientCore, MethodsTheRuntimeDoesNotSimulateAreLoggedAndAnswerNothing) {
    connect(json::object());
    uint32_t width = 7;
    uint32_t height = 7;
    vr::VRSystem()->GetRecommendedRenderTargetSize(&width, &height);
    EXPECT_EQ(width, 0u);
    EXPECT_EQ(height, 0u);
    vr::ETrackedPropertyError error = vr::TrackedProp_Success;
    EXPECT_FALSE(
        vr::VRSystem()->GetBoolTrackedDeviceProperty(1, vr::Prop_WillDriftInYaw_Bool, &error));
    EXPECT_EQ(error, vr::TrackedProp_UnknownProperty);
    EXPECT_EQ(vr::VRApplications()->LaunchApplication("trackref.background"),
              vr::VRApplicationError_NotImplemented);
    vr::TrackedDevicePose_t poses[vr::k_unMaxTrackedDeviceCount];
    std::memset(poses, 0xAB, sizeof poses);
    vr::VRSystem()->GetDeviceToAbsoluteTrackingPose(vr::TrackingUniverseStanding, 0, poses,
                                                    vr::k_unMaxTrackedDeviceCount);
    // Byte by byte: a bool holding 0xAB may read as true or as false.
    for (const vr::TrackedDevicePose_t& pose : poses) {
        unsigned char valid = 0xAB;
        std::memcpy(&valid, &pose.bPoseIsValid, 1);
        EXPECT_EQ(valid, 0) << "bPoseIsValid";
        EXPECT_EQ(pose.eTrackingResult, 0);
    }
    EXPECT_EQ(
        callsSinceConnection(),
        (std::vector<json>{{{"call", "GetRecommendedRenderTargetSize"}, {"unsupported", true}},
                           {{"call", "GetBoolTrackedDeviceProperty"}, {"unsupported", true}},
                           {{"call", "LaunchApplication"}, {"unsupported", true}},
                           {{"call", "GetDeviceToAbsoluteTrackingPose"}, {"unsupported", true}}}));
}

}  // namespace
