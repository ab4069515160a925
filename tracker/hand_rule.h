// The rule that makes a device a hand's tracker, in the pieces that everything deciding it
// shares: the watcher's scan of the runtime, and the tools that explain its choice.
#pragma once

#include <openvr.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// Devices of this manufacturer are never taken as a hand's tracker.
extern const std::string excludedManufacturer;

/// True when `name` is exactly excludedManufacturer: case-sensitive, the whole name, nothing
/// trimmed.
bool isExcludedManufacturer(std::string_view name);

/// The key, in trackerSettingsSection, of the class wanted of a device of this controller role;
/// null for a role that is neither hand's.
const char* trackerClassKey(int32_t deviceRole);

/// The class wanted of a device of role `deviceRole`: for a hand's role what
/// `readConfiguredClass(key)` gives for that hand's key, for any other role 0 with nothing read.
template <typename ReadConfiguredClass>
auto wantedClass(int32_t deviceRole, ReadConfiguredClass&& readConfiguredClass)
    -> decltype(readConfiguredClass("")) {
    const char* key = trackerClassKey(deviceRole);
    if (key == nullptr) {
        return 0;
    }
    return readConfiguredClass(key);
}

/// How a device not of excludedManufacturer stands for the hand of role `handRole`, by the first
/// condition it fails.
enum class HandMatch {
    qualifies,
    /// Its role is not the hand's.
    otherRole,
    /// Its device-class property is not the class wanted of its role.
    classMismatch,
};
HandMatch matchForHand(int32_t handRole, int32_t deviceRole, int32_t deviceClass, int32_t wanted);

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
