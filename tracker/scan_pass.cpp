#include "scan_pass.h"

#include <algorithm>
#include <string_view>

#include "runtime_access.h"
#include "tracker_settings.h"

const std::string excludedManufacturer = "Gantrix";

namespace {

/// False while the runtime offers no system interface.
bool readManufacturerName(vr::TrackedDeviceIndex_t index, ManufacturerNameBuffer& name) {
    vr::IVRSystem* system = currentSystemInterface();
    if (system == nullptr) {
        return false;
    }
    // A runtime that has no name for the device writes nothing; the previous device's name
    // must not stand in for it.
    name[0] = '\0';
    system->GetStringTrackedDeviceProperty(index, vr::Prop_ManufacturerName_String, name.data(),
                                           static_cast<uint32_t>(name.size()));
    return true;
}

std::optional<int32_t> readDeviceClass(vr::TrackedDeviceIndex_t index) {
    vr::IVRSystem* system = currentSystemInterface();
    if (system == nullptr) {
        return std::nullopt;
    }
    return system->GetInt32TrackedDeviceProperty(index, vr::Prop_DeviceClass_Int32);
}

std::optional<int32_t> readRole(vr::TrackedDeviceIndex_t index) {
    vr::IVRSystem* system = currentSystemInterface();
    if (system == nullptr) {
        return std::nullopt;
    }
    return static_cast<int32_t>(system->GetControllerRoleForTrackedDeviceIndex(index));
}

/// The class configured for a device of this role; 0 for a role that is neither hand. None
/// while the runtime offers no settings interface.
std::optional<int32_t> wantedClass(int32_t deviceRole) {
    if (deviceRole != vr::TrackedControllerRole_LeftHand &&
        deviceRole != vr::TrackedControllerRole_RightHand) {
        return 0;
    }
    vr::IVRSettings* settings = currentSettingsInterface();
    if (settings == nullptr) {
        return std::nullopt;
    }
    return settings->GetInt32(trackerSettingsSection, trackerSettingsNames[deviceRole]);
}

}  // namespace

bool isExcludedManufacturer(const ManufacturerNameBuffer& name) {
    const auto end = std::find(name.begin(), name.end(), '\0');
    const std::string_view inBuffer(name.data(), static_cast<size_t>(end - name.begin()));
    return inBuffer == excludedManufacturer;
}

std::optional<vr::TrackedDeviceIndex_t> findHandTracker(int32_t role,
                                                        ManufacturerNameBuffer& nameBuffer) {
    for (vr::TrackedDeviceIndex_t index = vr::k_unTrackedDeviceIndex_Hmd + 1;
         index < vr::k_unMaxTrackedDeviceCount; ++index) {
        if (!readManufacturerName(index, nameBuffer)) {
            return std::nullopt;
        }
        if (isExcludedManufacturer(nameBuffer)) {
            continue;
        }
        const std::optional<int32_t> deviceClass = readDeviceClass(index);
        if (!deviceClass) {
            return std::nullopt;
        }
        const std::optional<int32_t> deviceRole = readRole(index);
        if (!deviceRole) {
            return std::nullopt;
        }
        const std::optional<int32_t> wanted = wantedClass(*deviceRole);
        if (*deviceRole == role && wanted && *deviceClass == *wanted) {
            return index;
        }
    }
    return std::nullopt;
}
