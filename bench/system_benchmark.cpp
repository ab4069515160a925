// Costs of the system's steps on the simulated runtime and on loopback.
#include <benchmark/benchmark.h>

#include <memory>

#include "process_runtime.h"
#include "rest_client.h"
#include "scan_pass.h"
#include "test_service.h"
#include "tracker_settings.h"
#include "tracking_reference.h"

namespace {

constexpr int32_t kLeft = vr::TrackedControllerRole_LeftHand;

/// Connects a simulated runtime that has a device at every index 1 to 63, none of them the
/// left-hand tracker unless `trackerAt` names one.
std::shared_ptr<vrsim::SimulatedRuntime> connectFullRuntime(uint32_t trackerAt) {
    vrsim::Scenario scenario;
    scenario.settings[trackerSettingsSection] = {{"left_tracker_class", 3},
                                                 {"right_tracker_class", 3}};
    for (uint32_t index = 1; index < vr::k_unMaxTrackedDeviceCount; ++index) {
        vrsim::Device device;
        device.index = index;
        device.manufacturer = "Acme";
        device.role = kLeft;
        device.propertyClass = index == trackerAt ? 3 : 4;
        device.deviceClass = device.propertyClass;
        scenario.devices.push_back(device);
    }
    auto runtime = std::make_shared<vrsim::SimulatedRuntime>(std::move(scenario));
    vrsim::installRuntime(runtime);
    vr::EVRInitError error = vr::VRInitError_None;
    vr::VR_Init(&error, vr::VRApplication_Background);
    return runtime;
}

void ScanPass(benchmark::State& state) {
    const auto trackerAt = static_cast<uint32_t>(state.range(0));
    auto runtime = connectFullRuntime(trackerAt);
    ManufacturerNameBuffer nameBuffer;
    for (auto _ : state) {
        benchmark::DoNotOptimize(findHandTracker(kLeft, nameBuffer));
    }
    vr::VR_Shutdown();
    state.SetLabel(trackerAt == 0 ? "63 devices, none qualifies" : "tracker at index 1");
}
BENCHMARK(ScanPass)->Arg(0)->Arg(1);

void TrackingReferenceMessage(benchmark::State& state) {
    auto runtime = connectFullRuntime(5);
    for (auto _ : state) {
        benchmark::DoNotOptimize(trackingReferenceBody(5, kLeft));
    }
    vr::VR_Shutdown();
}
BENCHMARK(TrackingReferenceMessage);

void PostOnLoopback(benchmark::State& state) {
    RestClient::init();
    e2e::TestService service;
    const std::string url = service.url("/tracking_reference");
    const std::string body = R"({"openvr_class":3,"openvr_id":5,"openvr_role":1})";
    for (auto _ : state) {
        benchmark::DoNotOptimize(RestClient::post(url, "application/json", body));
    }
    state.SetItemsProcessed(state.iterations());
    RestClient::disable();
}
BENCHMARK(PostOnLoopback)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The whole report path, message and POST, against a service on its real port.
void ReportToLocalService(benchmark::State& state) {
    RestClient::init();
    auto runtime = connectFullRuntime(5);
    e2e::TestService service(52061);
    for (auto _ : state) {
        reportTrackingReference(5, kLeft);
    }
    state.SetItemsProcessed(state.iterations());
    vr::VR_Shutdown();
    RestClient::disable();
}
BENCHMARK(ReportToLocalService)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
