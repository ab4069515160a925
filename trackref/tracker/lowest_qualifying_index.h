// The order in which a scan looks for a hand's tracker, shared by the watcher's scan of the runtime
// and the tools that explain its choice.
#pragma once

#include <openvr.h>

#include <optional>

/// The lowest device index from 1 to 63 for which `qualifies(index)`, a std::optional<bool>, is
/// true. Asks in increasing order and stops at the first true; a none (it cannot tell) ends the
/// search at once without a find. Index 0, the headset, is never asked.
template <typename Qualifies>
std::optional<vr::TrackedDeviceIndex_t> lowestQualifyingIndex(Qualifies&& qualifies) {
    for (vr::TrackedDeviceIndex_t index = vr::k_unTrackedDeviceIndex_Hmd + 1;
         index < vr::k_unMaxTrackedDeviceCount; ++index) {
        const std::optional<bool> verdict = qualifies(index);
        if (!verdict) {
            return std::nullopt;
        }
        if (*verdict) {
            return index;
        }
    }
    return std::nullopt;
}
