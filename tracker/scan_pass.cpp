#include "scan_pass.h"

#include <algorithm>

#include "runtime_access.h"
#include "tracker_settings.h"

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

/// None while the runtime offers no settings interface.
std::optional<int32_t> readConfiguredClass(const char* key) {
    vr::IVRSettings* settings = currentSettingsInterface();
    if (settings == nullptr) {
        return std::nullopt;
    }
    return settings->GetInt32(trackerSettingsSection, key);
}

/// Whether device `index` is the tracker of the hand `role`, read from the runtime in the
/// rule's order, each read only when the ones before leave it open. None when the system
/// interface is gone; a device whose wanted class cannot be read does not qualify.
std::optional<bool> qualifiesForHand(int32_t role, vr::TrackedDeviceIndex_t index,
                                     ManufacturerNameBuffer& nameBuffer) {
    if (!readManufacturerName(index, nameBuffer)) {
        return std::nullopt;
    }
    if (isExcludedManufacturer(nameBuffer)) {
        return false;
    }
    const std::optional<int32_t> deviceClass = readDeviceClass(index);
    if (!deviceClass) {
        return std::nullopt;
    }
    const std::optional<int32_t> deviceRole = readRole(index);
    if (!deviceRole) {
        return std::nullopt;
    }
    const std::optional<int32_t> wanted = wantedClass(*deviceRole, readConfiguredClass);
    return wanted && matchForHand(role, *deviceRole, *deviceClass, *wanted) == HandMatch::qualifies;
}

}  // namespace

bool isExcludedManufacturer(const ManufacturerNameBuffer& name) {
    const auto end = std::find(name.begin(), name.end(), '\0');
    return isExcludedManufacturer(
        std::string_view(name.data(), static_cast<size_t>(end - name.begin())));
}

std::optional<vr::TrackedDeviceIndex_t> findHandTracker(int32_t role,
                                                        ManufacturerNameBuffer& nameBuffer) {
    return lowestQualifyingIndex([role, &nameBuffer](vr::TrackedDeviceIndex_t index) {
        return qualifiesForHand(role, index, nameBuffer);
    });
}
