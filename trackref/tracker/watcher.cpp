/*
 * Runs the scan loop of one hand's watcher, calling the handler on the loop's own thread, so a
 * slow handler delays the next scan.
 */
#include "trackref/tracker/watcher.h"

#include <openvr.h>

#include <chrono>
#include <thread>

#include "trackref/tracker/scan_pass.h"

std::atomic<bool> isRunning{false};

namespace {

constexpr std::chrono::milliseconds kPauseBetweenScans{1000};

/// Sleeps until at least the whole pause has passed on a monotonic clock.
void pauseBetweenScans() {
    const auto end = std::chrono::steady_clock::now() + kPauseBetweenScans;
    // sleep_for is called again for whatever remains if it returns early.
    for (auto now = std::chrono::steady_clock::now(); now < end;
         now = std::chrono::steady_clock::now()) {
        std::this_thread::sleep_for(end - now);
    }
}

}  // namespace

void watchHandTracker(int32_t role, TrackerFoundHandler handler) {
    // No device has this index, so the first find is reported. A scan that finds nothing leaves it
    // alone: lost at 5 and back at 5 gives no second report.
    vr::TrackedDeviceIndex_t lastReportedIndex = vr::k_unTrackedDeviceIndexInvalid;
    ManufacturerNameBuffer nameBuffer;
    if (!isRunning) {
        return;
    }
    do {
        const std::optional<vr::TrackedDeviceIndex_t> found = findHandTracker(role, nameBuffer);
        if (found && *found != lastReportedIndex) {
            lastReportedIndex = *found;
            handler(*found);
        }
        pauseBetweenScans();
    } while (isRunning);
}
