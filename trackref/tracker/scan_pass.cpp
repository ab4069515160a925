#include "trackref/tracker/scan_pass.h"

#include <algorithm>

#include "trackref/tracker/lowest_qualifying_index.h"
#include "trackref/tracker/tracker_settings.h"
#include "trackref/vr/runtime_access.h"

namespace {

/// What the rule reads of device `index`, through the interfaces of this scan, each read made
/// when the rule asks for it.
struct RuntimeReads {
    vr::TrackedDeviceIndex_t index;
    ManufacturerNameBuffer& name;
    vr::IVRSystem& system;
    vr::IVRSettings* settings;

    std::optional<bool> excludedManufacturer() {
        // A runtime that has no name for the device writes nothing; the previous device's name
        // must not stand in for it.
        name[0] = '\0';
        system.GetStringTrackedDeviceProperty(index, vr::Prop_ManufacturerName_String, name.data(),
                                              static_cast<uint32_t>(name.size()));
        return isExcludedManufacturer(name);
    }
    std::optional<int32_t> deviceClass() {
        return system.GetInt32TrackedDeviceProperty(index, vr::Prop_DeviceClass_Int32);
    }
    std::optional<int32_t> role() {
        return static_cast<int32_t>(system.GetControllerRoleForTrackedDeviceIndex(index));
    }
    /// None while the runtime offers no settings interface: no class is wanted then.
    std::optional<int32_t> configuredClass(int32_t /*role*/, const char* key) {
        if (settings == nullptr) {
            return std::nullopt;
        }
        return settings->GetInt32(trackerSettingsSection, key);
    }
};

}  // namespace

bool isExcludedManufacturer(const ManufacturerNameBuffer& name) {
    const auto end = std::find(name.begin(), name.end(), '\0');
    return isExcludedManufacturer(
        std::string_view(name.data(), static_cast<size_t>(end - name.begin())));
}

std::optional<vr::TrackedDeviceIndex_t> findHandTracker(int32_t role,
                                                        ManufacturerNameBuffer& nameBuffer) {
    // Fetched once for the whole scan: the two watchers scan at the same moments, and a fetch
    // per read would have them meet on the accessors' lock at every read.
    const RuntimeInterfaces interfaces = currentInterfaces();
    if (interfaces.system == nullptr) {
        return std::nullopt;
    }
    return lowestQualifyingIndex(
        [role, &nameBuffer, &interfaces](vr::TrackedDeviceIndex_t index) -> std::optional<bool> {
            const std::optional<HandVerdict> verdict = judgeForHand(
                role, RuntimeReads{index, nameBuffer, *interfaces.system, interfaces.settings});
            if (!verdict) {
                return std::nullopt;
            }
            return *verdict == HandVerdict::qualifies;
        });
}
