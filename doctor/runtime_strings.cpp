#include "runtime_strings.h"

#include <algorithm>
#include <vector>

namespace doctor {
namespace {

constexpr uint32_t kFirstBufferSize = 256;
// A runtime whose answer keeps growing between reads gets this many tries.
constexpr int kReadAttempts = 4;

bool isContinuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

/// The bytes of the UTF-8 sequence that starts with `lead`; 1 for a byte that starts none.
size_t sequenceLength(char byte) {
    const auto lead = static_cast<unsigned char>(byte);
    return (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
}

/// Drops a character that the end of the buffer cut short, so that a text cut at a buffer's end
/// ends on a character boundary.
void dropCutCharacter(std::string& text) {
    size_t start = text.size();
    while (start > 0 && text.size() - start < 4 && isContinuation(text[start - 1])) {
        --start;
    }
    if (start > 0 && text.size() - (start - 1) < sequenceLength(text[start - 1])) {
        text.resize(start - 1);
    }
}

/// True when the text in the buffer reaches its end, so that the runtime may have cut it.
bool fills(const std::vector<char>& buffer) {
    const auto end = std::find(buffer.begin(), buffer.end(), '\0');
    return end == buffer.end() || end + 1 == buffer.end();
}

/// The text in the buffer up to its first NUL, or all of it when it has none; a text that fills
/// the buffer ends on a character boundary.
std::string textIn(const std::vector<char>& buffer) {
    std::string text(buffer.begin(), std::find(buffer.begin(), buffer.end(), '\0'));
    if (fills(buffer)) {
        dropCutCharacter(text);
    }
    return text;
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
        if (!fills(buffer) || size == kMaxRuntimeString) {
            return read;
        }
    }
}

}  // namespace doctor
