#pragma once

#include <openvr.h>

#include <functional>

/// Told the device index at which a hand's watcher has just found that hand's tracker.
/// Called on the watcher's thread; never empty.
using TrackerFoundHandler = std::function<void(vr::TrackedDeviceIndex_t)>;
