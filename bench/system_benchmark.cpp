// Costs of the system's steps on the simulated runtime and on loopback.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "listen/loopback_service.h"
#include "tests/connected_runtime.h"
#include "tests/hand_roles.h"
#include "tests/process.h"
#include "trackref/report/rest_client.h"
#include "trackref/report/tracking_reference.h"
#include "trackref/tracker/scan_pass.h"

namespace {

/// Connects, through the client library, to the simulated runtime with a device at every index
/// 1 to 63, none of them the left-hand tracker unless `trackerAt` names one; no call log.
void connectFullRuntime(uint32_t trackerAt) {
    testing_runtime::Scenario full;
    for (uint32_t index = 1; index < vr::k_unMaxTrackedDeviceCount; ++index) {
        full.tracker(index, kLeft, index == trackerAt ? 3 : 4);
    }
    static const e2e::TempDir dir;
    testing_runtime::useSimulatedRuntime(dir.write("scenario.json", full.json().dump()), "");
    vr::EVRInitError error = vr::VRInitError_None;
    vr::VR_Init(&error, vr::VRApplication_Background);
    if (error != vr::VRInitError_None) {
        throw std::runtime_error("the simulated runtime did not connect");
    }
}

void ScanPass(benchmark::State& state) {
    const auto trackerAt = static_cast<uint32_t>(state.range(0));
    connectFullRuntime(trackerAt);
    ManufacturerNameBuffer nameBuffer;
    for (auto _ : state) {
        benchmark::DoNotOptimize(findHandTracker(kLeft, nameBuffer));
    }
    vr::VR_Shutdown();
    state.SetLabel(trackerAt == 0 ? "63 devices, none qualifies" : "tracker at index 1");
}
BENCHMARK(ScanPass)->Arg(0)->Arg(1);

/// Writes one byte in every cache line of `buffer`, twice the size of the last-level cache, so
/// that none of the scan's code or data is left in any cache level or in the TLB.
void evictCaches(std::vector<char>& buffer) {
    constexpr size_t kCacheLine = 64;
    for (size_t offset = 0; offset < buffer.size(); offset += kCacheLine) {
        buffer[offset] = static_cast<char>(buffer[offset] + 1);
    }
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
}

// A watcher scans once a second: between two scans the rest of the machine runs and takes the
// caches. Each pass here starts with the caches evicted and after a pause that lets the thread
// sleep, and only the pass is timed.
void ScanPassCold(benchmark::State& state) {
    const auto trackerAt = static_cast<uint32_t>(state.range(0));
    connectFullRuntime(trackerAt);
    ManufacturerNameBuffer nameBuffer;
    std::vector<char> eviction(size_t{64} << 20);
    for (auto _ : state) {
        evictCaches(eviction);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(findHandTracker(kLeft, nameBuffer));
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    vr::VR_Shutdown();
    state.SetLabel(trackerAt == 0 ? "63 devices, none qualifies, caches cold"
                                  : "tracker at index 1, caches cold");
}
BENCHMARK(ScanPassCold)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(50)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void TrackingReferenceMessage(benchmark::State& state) {
    connectFullRuntime(5);
    for (auto _ : state) {
        benchmark::DoNotOptimize(trackingReferenceBody(5, kLeft));
    }
    vr::VR_Shutdown();
}
BENCHMARK(TrackingReferenceMessage);

void PostOnLoopback(benchmark::State& state) {
    RestClient::init();
    loopback::Service service;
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
    connectFullRuntime(5);
    loopback::Service service(52061);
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
