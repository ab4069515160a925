#include "register/class_setting.h"

#include <optional>
#include <string>

#include "toolkit/device_names.h"
#include "toolkit/api_error_text.h"
#include "trackref/tracker/hand_rule.h"
#include "trackref/tracker/tracker_settings.h"
#include "trackref/vr/enum_code.h"

namespace registrar {
namespace {

const char* const kPrefix = "trackref-register: ";

/// A hand's class setting as it reads now.
struct ClassRead {
    int32_t value = 0;
    int32_t error = vr::VRSettingsError_None;
};

ClassRead readClass(vr::IVRSettings& settings, const char* key) {
    vr::EVRSettingsError error = vr::VRSettingsError_None;
    ClassRead read;
    read.value = settings.GetInt32(trackerSettingsSection, key, &error);
    read.error = enumCode(error);
    return read;
}

/// "3 (generic tracker)", or why it reads no value.
std::string readText(const ClassRead& read) {
    if (read.error == vr::VRSettingsError_None) {
        return deviceClassText(read.value);
    }
    if (read.error == vr::VRSettingsError_UnsetSettingHasNoDefault) {
        return "not set";
    }
    return "not readable (" + settingsErrorText(read.error) + ")";
}

/// "the left hand"
std::string theHand(int32_t role) {
    return role == vr::TrackedControllerRole_LeftHand ? "the left hand" : "the right hand";
}

struct DeviceRead {
    int32_t deviceClass = 0;
    int32_t role = 0;
};

/// The class and role of the device at `index`; none, said on the console, when SteamVR offers
/// no devices or has none there.
std::optional<DeviceRead> readDevice(vr::IVRSystem* system, uint32_t index, Console console) {
    if (system == nullptr) {
        console.err << kPrefix << "SteamVR offers no " << vr::IVRSystem_Version
                    << " now, so the class of index " << index << " cannot be read.\n";
        return std::nullopt;
    }
    vr::ETrackedPropertyError error = vr::TrackedProp_Success;
    DeviceRead device;
    device.deviceClass =
        system->GetInt32TrackedDeviceProperty(index, vr::Prop_DeviceClass_Int32, &error);
    const int32_t code = enumCode(error);
    if (code == vr::TrackedProp_InvalidDevice) {
        console.err << kPrefix << "SteamVR has no device at index " << index
                    << ": trackref-doctor lists the devices it has.\n";
        return std::nullopt;
    }
    if (code != vr::TrackedProp_Success) {
        console.err << kPrefix << "SteamVR cannot tell the class of index " << index
                    << " (its property error " << code << ").\n";
        return std::nullopt;
    }
    device.role = static_cast<int32_t>(system->GetControllerRoleForTrackedDeviceIndex(index));
    return device;
}

}  // namespace

int setClass(vr::IVRSettings& settings, vr::IVRSystem* system, const ClassToSet& toSet,
             Console console) {
    const char* key = trackerClassKey(toSet.handRole);
    const std::string setting = "\"" + std::string(key) + "\"";
    int32_t deviceClass = toSet.deviceClass.value_or(0);
    std::optional<DeviceRead> device;
    if (toSet.fromDevice) {
        device = readDevice(system, *toSet.fromDevice, console);
        if (!device) {
            return kFailed;
        }
        deviceClass = device->deviceClass;
    }
    const ClassRead before = readClass(settings, key);
    vr::EVRSettingsError error = vr::VRSettingsError_None;
    settings.SetInt32(trackerSettingsSection, key, deviceClass, &error);
    if (const int32_t code = enumCode(error); code != vr::VRSettingsError_None) {
        console.err << kPrefix << "SteamVR refused to write " << setting << " in \""
                    << trackerSettingsSection << "\": " << settingsErrorText(code) << "; it stays "
                    << readText(readClass(settings, key)) << ".\n";
        return kFailed;
    }
    const ClassRead after = readClass(settings, key);
    if (after.error != vr::VRSettingsError_None || after.value != deviceClass) {
        console.err << kPrefix << "SteamVR took " << deviceClass << " for " << setting
                    << ", but it reads back " << readText(after) << ".\n";
        return kFailed;
    }
    console.out << setting << " is now " << deviceClassText(deviceClass);
    if (toSet.fromDevice) {
        console.out << ", the class of index " << *toSet.fromDevice << ",";
    }
    const bool unchanged = before.error == vr::VRSettingsError_None && before.value == deviceClass;
    console.out << " in SteamVR's settings (\"" << trackerSettingsSection << "\"); "
                << (unchanged ? "it was so already" : "it was " + readText(before)) << ".\n"
                << "trackref takes for " << theHand(toSet.handRole) << " the device of class "
                << deviceClass << " that has the role " << roleText(toSet.handRole)
                << "; a trackref that runs takes it within a second.\n";
    if (device && device->role != toSet.handRole) {
        console.out << "Index " << *toSet.fromDevice << " has the role " << roleText(device->role)
                    << " now, not " << roleText(toSet.handRole) << ": trackref takes it for "
                    << theHand(toSet.handRole) << " only while it has that role.\n";
    }
    return kDone;
}

}  // namespace registrar
