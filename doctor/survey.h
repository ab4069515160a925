// What the doctor reads from the runtime in one look: the hands' settings and every device at
// indices 1 to 63, with more about each than trackref itself reads.
#pragma once

#include <openvr.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace doctor {

// Strings read from the runtime, which the doctor does not trust: every read is bounded, a
// too-small buffer is retried with the size the runtime asks for up to a cap, and nothing past
// a buffer is ever read.

/// The longest string the doctor reads from the runtime, its NUL counted.
constexpr uint32_t kMaxRuntimeString = 64 * 1024;

/// A string property of a device as the runtime gave it.
struct PropertyString {
    /// None when the runtime gave no string; `error` or `tooLong` says why.
    std::optional<std::string> value;
    /// The ETrackedPropertyError of the last read.
    int32_t error = vr::TrackedProp_Success;
    /// The runtime asked for more than kMaxRuntimeString bytes; the property was not read.
    bool tooLong = false;

    /// The device has no such property (TrackedProp_UnknownProperty).
    bool unset() const { return !value && !tooLong && error == vr::TrackedProp_UnknownProperty; }
    bool operator==(const PropertyString& other) const {
        return value == other.value && error == other.error && tooLong == other.tooLong;
    }
    bool operator!=(const PropertyString& other) const { return !(*this == other); }
};

/// Reads a string property with an error out-parameter. A string without a NUL in the buffer
/// ends at the buffer's end.
PropertyString readStringProperty(vr::IVRSystem& system, vr::TrackedDeviceIndex_t index,
                                  vr::ETrackedDeviceProperty prop);

/// A string setting as the runtime gave it.
struct SettingString {
    /// None when the runtime gave an error (`error`).
    std::optional<std::string> value;
    /// The EVRSettingsError of the read.
    int32_t error = vr::VRSettingsError_None;
};

/// Reads a string setting. The call tells no length, so a value that fills the buffer is read
/// again with a larger one, up to kMaxRuntimeString.
SettingString readStringSetting(vr::IVRSettings& settings, const char* section, const char* key);

/// One hand's class setting, read with an error out-parameter.
struct ClassSetting {
    /// What GetInt32 returned: the value trackref uses, set or not.
    int32_t value = 0;
    /// The EVRSettingsError; VRSettingsError_UnsetSettingHasNoDefault when nothing is stored.
    int32_t error = vr::VRSettingsError_None;
    /// When GetInt32 failed: what the key holds read as text (a class written in quotes, say);
    /// none when that cannot be read either.
    std::optional<std::string> text;

    bool set() const { return error == vr::VRSettingsError_None; }
    bool operator==(const ClassSetting& other) const {
        return value == other.value && error == other.error && text == other.text;
    }
    bool operator!=(const ClassSetting& other) const { return !(*this == other); }
};

struct DeviceFacts {
    vr::TrackedDeviceIndex_t index = 0;
    bool connected = false;
    PropertyString manufacturer;
    PropertyString model;
    PropertyString serial;
    PropertyString registeredType;
    PropertyString controllerType;
    /// Prop_DeviceClass_Int32 as returned, what trackref compares.
    int32_t propertyClass = 0;
    /// GetTrackedDeviceClass.
    int32_t deviceClass = 0;
    int32_t role = 0;
    /// None when the device has no role hint (or it could not be read).
    std::optional<int32_t> roleHint;
    /// SteamVR's own tracker-role assignment for the device; none when it has none.
    std::optional<std::string> steamvrTrackerRole;

    bool operator==(const DeviceFacts& other) const;
    bool operator!=(const DeviceFacts& other) const { return !(*this == other); }
};

struct Survey {
    /// False while the runtime offers no system interface: no device could be read.
    bool systemInterface = false;
    /// None while the runtime offers no settings interface.
    std::optional<ClassSetting> leftClass;
    std::optional<ClassSetting> rightClass;
    /// In increasing index order: the indices where the runtime has a device.
    std::vector<DeviceFacts> devices;

    /// The hand's class setting by its controller role; none for any other role.
    const std::optional<ClassSetting>& classSetting(int32_t handRole) const;
    /// The device at `index`, or null.
    const DeviceFacts* device(vr::TrackedDeviceIndex_t index) const;
};

/// The section of SteamVR's settings that holds its tracker-role assignments.
constexpr const char* kSteamvrTrackersSection = "trackers";
/// The key of a device's assignment in kSteamvrTrackersSection.
std::string steamvrTrackerKey(const std::string& registeredType);
/// The hand that a SteamVR tracker role such as "TrackerRole_Handed,TrackedControllerRole_LeftHand"
/// assigns the device to, as a controller role; none when it names no hand.
std::optional<int32_t> steamvrAssignedHand(std::string_view trackerRole);

/// Reads the settings and every device that trackref's rule takes or judges for a hand, through
/// the runtime's current interfaces: each index that is connected, has a device class or has a
/// hand's role, whatever else it lacks.
Survey surveyRuntime();

}  // namespace doctor
