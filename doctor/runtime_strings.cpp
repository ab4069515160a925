#include "runtime_strings.h"

#include <climits>

#include "bounded_string.h"
#include "enum_code.h"

namespace doctor {
namespace {

constexpr uint32_t kFirstBufferSize = 256;
// A runtime whose answer keeps growing between reads gets this many tries.
constexpr int kReadAttempts = 4;

}  // namespace

PropertyString readStringProperty(vr::IVRSystem& system, vr::TrackedDeviceIndex_t index,
                                  vr::ETrackedDeviceProperty prop) {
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
            const bool cut = code == vr::VRSettingsError_None && size < kMaxRuntimeString &&
                             textFillsBuffer(buffer, size);
            return BufferUse{code, cut, 0};
        },
        kFirstBufferSize, kMaxRuntimeString, INT_MAX);
    SettingString setting;
    setting.value = read.value;
    setting.error = read.error;
    return setting;
}

}  // namespace doctor
