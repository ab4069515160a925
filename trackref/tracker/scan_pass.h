#pragma once

#include <openvr.h>

#include <array>
#include <cstdint>
#include <optional>

#include "trackref/tracker/hand_rule.h"

/// Receives the manufacturer name of the device being examined; one serves a whole watcher.
using ManufacturerNameBuffer = std::array<char, 4096>;

/// True when the name in the buffer is exactly excludedManufacturer. A buffer without a NUL
/// ends at its last byte; nothing past the buffer is read.
bool isExcludedManufacturer(const ManufacturerNameBuffer& name);

/// One scan over device indices 1 to 63: the lowest index whose device is not of
/// excludedManufacturer, has the controller role `role` and the device class configured for
/// that role. Both interfaces are fetched once, as the scan begins, and serve all its reads.
/// None when no device qualifies or the runtime offers no system interface then.
std::optional<vr::TrackedDeviceIndex_t> findHandTracker(int32_t role,
                                                        ManufacturerNameBuffer& nameBuffer);
