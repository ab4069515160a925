#include "runtime_strings.h"

#include <algorithm>
#include <vector>

namespace doctor {
namespace {

constexpr uint32_t kFirstBufferSize = 256;
// A runtime whose answer keeps growing between reads gets this many tries.
constexpr int kReadAttempts = 4;

/// The text in the buffer up to its first NUL, or all of it when it has none.
std::string textIn(const std::vector<char>& buffer) {
    const auto end = std::find(buffer.begin(), buffer.end(), '\0');
    return std::string(buffer.begin(), end);
}

}  // namespace

PropertyString readStringProperty(vr::IVRSystem& system, vr::TrackedDeviceIndex_t index,
                                  vr::ETrackedDeviceProperty prop) {
    PropertyString read;
    uint32_t size = kFirstBufferSize;
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        std::vector<char> buffer(size, '\0');
        vr::ETrackedPropertyError error = vr::TrackedProp_Success;
        const uint32_t needed =
            system.GetStringTrackedDeviceProperty(index, prop, buffer.data(), size, &error);
        read.error = errorCode(error);
        if (read.error == vr::TrackedProp_BufferTooSmall) {
            if (needed > kMaxRuntimeString) {
                read.tooLong = true;
                return read;
            }
            // A runtime that asks for no more than it was given is not believed; doubling
            // still ends at the cap.
            size = needed > size ? needed : std::min(size * 2, kMaxRuntimeString);
            continue;
        }
        if (read.error == vr::TrackedProp_Success) {
            read.value = textIn(buffer);
        }
        return read;
    }
    return read;
}

SettingString readStringSetting(vr::IVRSettings& settings, const char* section, const char* key) {
    SettingString read;
    for (uint32_t size = kFirstBufferSize;; size = std::min(size * 2, kMaxRuntimeString)) {
        std::vector<char> buffer(size, '\0');
        vr::EVRSettingsError error = vr::VRSettingsError_None;
        settings.GetString(section, key, buffer.data(), size, &error);
        read.error = errorCode(error);
        if (read.error != vr::VRSettingsError_None) {
            read.value.reset();
            return read;
        }
        read.value = textIn(buffer);
        if (read.value->size() + 1 < size || size == kMaxRuntimeString) {
            return read;
        }
    }
}

}  // namespace doctor
