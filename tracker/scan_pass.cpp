#include "tracker/scan_pass.h"

#include <algorithm>

#include "tracker/tracker_settings.h"
#include "vr/runtime_access.h"

namespace {

/// What the rule reads of device `index`, from the runtime's current interfaces, each read
/// made when the rule asks for it. None while the runtime offers no system interface.
struct RuntimeReads {
    vr::TrackedDeviceIndex_t index;
    ManufacturerNameBuffer& name;

    std::optional<bool> excludedManufacturer() {
        vr::IVRSystem* system = currentSystemInterface();
        if (system == nullptr) {
            return std::nullopt;
        }
        // A runtime that has no name for the device writes nothing; the previous device's name
        // must not stand in for it.
        name[0] = '\0';
        system->GetStringTrackedDeviceProperty(index, vr::Prop_ManufacturerName_String, name.data(),
                                               static_cast<uint32_t>(name.size()));
        return isExcludedManufacturer(name);
    }
    std::optional<int32_t> deviceClass() {
        vr::IVRSystem* system = currentSystemInterface();
        if (system == nullptr) {
            return std::nullopt;
        }
        return system->GetInt32TrackedDeviceProperty(index, vr::Prop_DeviceClass_Int32);
    }
    std::optional<int32_t> role() {
        vr::IVRSystem* system = currentSystemInterface();
        if (system == nullptr) {
            return std::nullopt;
        }
        return static_cast<int32_t>(system->GetControllerRoleForTrackedDeviceIndex(index));
    }
    /// None while the runtime offers no settings interface: no class is wanted then.
    std::optional<int32_t> configuredClass(int32_t /*role*/, const char* key) {
        vr::IVRSettings* settings = currentSettingsInterface();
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
    return lowestQualifyingIndex(
        [role, &nameBuffer](vr::TrackedDeviceIndex_t index) -> std::optional<bool> {
            const std::optional<HandVerdict> verdict =
                judgeForHand(role, RuntimeReads{index, nameBuffer});
            if (!verdict) {
                return std::nullopt;
            }
            return *verdict == HandVerdict::qualifies;
        });
}
