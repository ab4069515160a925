/*
 * Guards the runtime's interface accessors with one mutex, released before the caller uses the
 * result.
 */
#include "trackref/vr/runtime_access.h"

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

RuntimeInterfaces currentInterfaces() {
    const std::lock_guard<std::mutex> lock(interfaceCacheLock);
    // Calls the accessors directly: the functions above would lock this non-recursive mutex again.
    return {vr::VRSystem(), vr::VRSettings()};
}
