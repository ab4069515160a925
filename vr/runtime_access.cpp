/*
 * Fetches the runtime's interfaces under one mutex, held for the accessor call alone, and converts
 * init errors to plain numbers.
 */
#include "runtime_access.h"

#include <cstring>
#include <mutex>

namespace {

std::mutex interfaceCacheLock;

}  // namespace

vr::IVRSystem* currentSystemInterface() {
    const std::lock_guard<std::mutex> lock(interfaceCacheLock);
    return vr::VRSystem();
}

vr::IVRSettings* currentSettingsInterface() {
    const std::lock_guard<std::mutex> lock(interfaceCacheLock);
    return vr::VRSettings();
}

int32_t initErrorCode(const vr::EVRInitError& error) {
    static_assert(sizeof(vr::EVRInitError) == sizeof(int32_t), "an init error is 32 bits wide");
    int32_t code = 0;
    // Copies the bytes so that an unnamed code such as -7 is never loaded as an enum value.
    std::memcpy(&code, &error, sizeof code);
    return code;
}
