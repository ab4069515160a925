// Strings read from the runtime, which the doctor does not trust: every read is bounded, a
// too-small buffer is retried with the size the runtime asks for up to a cap, and nothing past
// a buffer is ever read.
#pragma once

#include <openvr.h>

#include <cstdint>
#include <optional>
#include <string>

namespace doctor {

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

}  // namespace doctor
