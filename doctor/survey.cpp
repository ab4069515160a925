/*
 * Reads the tracker settings and device properties into a Survey of plain values that can be
 * compared and searched without the runtime. surveyRuntime drives it: it reads the two hands'
 * class settings, then walks the device indices and passes those worth reporting to readDevice.
 * String reads go through readBoundedString, which is given a lambda that makes one attempt and
 * reports whether the buffer was too small. The settings and system interfaces are fetched
 * separately, so one can be absent while the other is read.
 */
#include "doctor/survey.h"

#include <climits>

#include "toolkit/bounded_string.h"
#include "trackref/tracker/hand_rule.h"
#include "trackref/tracker/tracker_settings.h"
#include "trackref/vr/enum_code.h"
#include "trackref/vr/runtime_access.h"

namespace doctor {
namespace {

constexpr uint32_t kFirstBufferSize = 256;
// A runtime whose answer keeps growing between reads gets this many tries.
constexpr int kReadAttempts = 4;

}  // namespace

PropertyString readStringProperty(vr::IVRSystem& system, vr::TrackedDeviceIndex_t index,
                                  vr::ETrackedDeviceProperty prop) {
    // A 300-character name needs 301 bytes with its NUL: the first attempt at 256 is too small and
    // answers 301, and the second at 301 gets it.
    const BoundedString read = readBoundedString(
        [&](char* buffer, uint32_t size) {
            vr::ETrackedPropertyError error = vr::TrackedProp_Success;
            const uint32_t needed =
                system.GetStringTrackedDeviceProperty(index, prop, buffer, size, &error);
            const int32_t code = enumCode(error);
            return BufferUse{code, code == vr::TrackedProp_BufferTooSmall, needed};
        },
        kFirstBufferSize, kMaxRuntimeString, kReadAttempts);
    PropertyString property;
    property.value = read.value;
    property.error = read.error;
    property.tooLong = read.tooLong;
    return property;
}

SettingString readStringSetting(vr::IVRSettings& settings, const char* section, const char* key) {
    // The call tells no length: a value that fills the buffer may have been cut, and is read
    // again larger, up to the cap.
    const BoundedString read = readBoundedString(
        [&](char* buffer, uint32_t size) {
            vr::EVRSettingsError error = vr::VRSettingsError_None;
            settings.GetString(section, key, buffer, size, &error);
            const int32_t code = enumCode(error);
            // At the cap a full buffer is no longer reported as cut, so a longer value is kept as
            // far as it fits and the reads come to an end.
            const bool cut = code == vr::VRSettingsError_None && size < kMaxRuntimeString &&
                             textFillsBuffer(buffer, size);
            // The 0 says that no needed size is known; the buffer then doubles from 256 to 65536,
            // nine reads at most, so the size ends the retries and not the attempt count.
            return BufferUse{code, cut, 0};
        },
        kFirstBufferSize, kMaxRuntimeString, INT_MAX);
    SettingString setting;
    setting.value = read.value;
    setting.error = read.error;
    return setting;
}

namespace {

// Keeps the returned number even on an error, and asks for the key as text only then, so text
// stays none for a setting that reads as a number.
ClassSetting readClassSetting(vr::IVRSettings& settings, const char* key) {
    ClassSetting setting;
    vr::EVRSettingsError error = vr::VRSettingsError_None;
    setting.value = settings.GetInt32(trackerSettingsSection, key, &error);
    setting.error = enumCode(error);
    if (!setting.set()) {
        const SettingString held = readStringSetting(settings, trackerSettingsSection, key);
        if (held.error == vr::VRSettingsError_None) {
            setting.text = held.value;
        }
    }
    return setting;
}

std::optional<int32_t> readRoleHint(vr::IVRSystem& system, vr::TrackedDeviceIndex_t index) {
    vr::ETrackedPropertyError error = vr::TrackedProp_Success;
    const int32_t hint =
        system.GetInt32TrackedDeviceProperty(index, vr::Prop_ControllerRoleHint_Int32, &error);
    // The number that comes with an error is dropped, so that it is not taken for a role.
    if (enumCode(error) != vr::TrackedProp_Success) {
        return std::nullopt;
    }
    return hint;
}

// The assignment is filed under the registered device type, so without one there is no key to look
// up. An error, a missing interface and an empty assignment give the same result, none.
std::optional<std::string> readSteamvrTrackerRole(const PropertyString& registeredType) {
    if (!registeredType.value || registeredType.value->empty()) {
        return std::nullopt;
    }
    vr::IVRSettings* settings = currentSettingsInterface();
    if (settings == nullptr) {
        return std::nullopt;
    }
    const SettingString role = readStringSetting(*settings, kSteamvrTrackersSection,
                                                 steamvrTrackerKey(*registeredType.value).c_str());
    if (!role.value || role.value->empty()) {
        return std::nullopt;
    }
    return role.value;
}

DeviceFacts readDevice(vr::IVRSystem& system, vr::TrackedDeviceIndex_t index, bool connected,
                       int32_t deviceClass, int32_t role) {
    DeviceFacts device;
    device.index = index;
    device.connected = connected;
    device.deviceClass = deviceClass;
    device.role = role;
    device.manufacturer = readStringProperty(system, index, vr::Prop_ManufacturerName_String);
    device.model = readStringProperty(system, index, vr::Prop_ModelNumber_String);
    device.serial = readStringProperty(system, index, vr::Prop_SerialNumber_String);
    // Has to come before readSteamvrTrackerRole below, which builds its key from it.
    device.registeredType = readStringProperty(system, index, vr::Prop_RegisteredDeviceType_String);
    device.controllerType = readStringProperty(system, index, vr::Prop_ControllerType_String);
    // Read as trackref reads it: what comes back is what it compares, error or not.
    vr::ETrackedPropertyError ignored = vr::TrackedProp_Success;
    device.propertyClass =
        system.GetInt32TrackedDeviceProperty(index, vr::Prop_DeviceClass_Int32, &ignored);
    device.roleHint = readRoleHint(system, index);
    device.steamvrTrackerRole = readSteamvrTrackerRole(device.registeredType);
    return device;
}

}  // namespace

// Compares field by field, so a field added to DeviceFacts has to be added here too, or a change
// in it goes unnoticed.
bool DeviceFacts::operator==(const DeviceFacts& other) const {
    return index == other.index && connected == other.connected &&
           manufacturer == other.manufacturer && model == other.model && serial == other.serial &&
           registeredType == other.registeredType && controllerType == other.controllerType &&
           propertyClass == other.propertyClass && deviceClass == other.deviceClass &&
           role == other.role && roleHint == other.roleHint &&
           steamvrTrackerRole == other.steamvrTrackerRole;
}

const std::optional<ClassSetting>& Survey::classSetting(int32_t handRole) const {
    // Static, because the function returns a reference and this object must outlive the call.
    static const std::optional<ClassSetting> none;
    if (handRole == vr::TrackedControllerRole_LeftHand) {
        return leftClass;
    }
    if (handRole == vr::TrackedControllerRole_RightHand) {
        return rightClass;
    }
    return none;
}

// The pointer leads into devices and holds only while the Survey lives and that vector is
// unchanged.
const DeviceFacts* Survey::device(vr::TrackedDeviceIndex_t index) const {
    for (const DeviceFacts& facts : devices) {
        if (facts.index == index) {
            return &facts;
        }
    }
    return nullptr;
}

std::string steamvrTrackerKey(const std::string& registeredType) {
    return "/devices/" + registeredType;
}

// Compares whole comma-separated parts, and the first hand named wins. In
// "TrackerRole_Handed,TrackedControllerRole_LeftHand" the comma is at 18: the first part matches
// no hand, 19 characters are dropped, and the rest is the left hand.
std::optional<int32_t> steamvrAssignedHand(std::string_view trackerRole) {
    while (!trackerRole.empty()) {
        const size_t comma = trackerRole.find(',');
        const std::string_view part = trackerRole.substr(0, comma);
        if (part == "TrackedControllerRole_LeftHand") {
            return vr::TrackedControllerRole_LeftHand;
        }
        if (part == "TrackedControllerRole_RightHand") {
            return vr::TrackedControllerRole_RightHand;
        }
        // Without a comma the whole rest goes, which ends the loop.
        trackerRole.remove_prefix(comma == std::string_view::npos ? trackerRole.size() : comma + 1);
    }
    return std::nullopt;
}

Survey surveyRuntime() {
    Survey survey;
    if (vr::IVRSettings* settings = currentSettingsInterface()) {
        survey.leftClass =
            readClassSetting(*settings, trackerClassKey(vr::TrackedControllerRole_LeftHand));
        survey.rightClass =
            readClassSetting(*settings, trackerClassKey(vr::TrackedControllerRole_RightHand));
    }
    vr::IVRSystem* system = currentSystemInterface();
    // The class settings read above are still returned; systemInterface stays false to tell this
    // from a runtime without devices.
    if (system == nullptr) {
        return survey;
    }
    survey.systemInterface = true;
    // Index 0 is the headset, so the walk covers 1 to 63.
    for (vr::TrackedDeviceIndex_t index = vr::k_unTrackedDeviceIndex_Hmd + 1;
         index < vr::k_unMaxTrackedDeviceCount; ++index) {
        const bool connected = system->IsTrackedDeviceConnected(index);
        const auto deviceClass = static_cast<int32_t>(system->GetTrackedDeviceClass(index));
        // A device that the runtime calls neither connected nor of any class is still
        // trackref's tracker when its properties qualify: a hand's role is enough to be judged.
        const auto role =
            static_cast<int32_t>(system->GetControllerRoleForTrackedDeviceIndex(index));
        const bool handsRole = trackerClassKey(role) != nullptr;
        if (connected || deviceClass != vr::TrackedDeviceClass_Invalid || handsRole) {
            survey.devices.push_back(readDevice(*system, index, connected, deviceClass, role));
        }
    }
    return survey;
}

}  // namespace doctor
