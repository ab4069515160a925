#include <openvr.h>

#include <atomic>

#include "runtime_boundary.h"

namespace vr {
namespace {

// The interface cache is read and filled by several threads at once, so every member is atomic.
// A fetch that races with a token change can store an interface under the new token for the
// length of one call; the runtime keeps its interface objects alive, so such a pointer stays
// callable.
struct InterfaceCache {
    std::atomic<uint32_t> token{0};
    std::atomic<IVRSystem*> system{nullptr};
    std::atomic<IVRSettings*> settings{nullptr};
};

InterfaceCache cache;

void clearCache() {
    cache.system = nullptr;
    cache.settings = nullptr;
    cache.token = runtime::initToken();
}

void revalidateCache() {
    if (cache.token != runtime::initToken()) {
        clearCache();
    }
}

template <typename Interface>
Interface* cachedInterface(std::atomic<Interface*>& slot, const char* version) {
    revalidateCache();
    Interface* found = slot;
    if (found == nullptr) {
        found = static_cast<Interface*>(runtime::findInterface(version));
        slot = found;
    }
    return found;
}

}  // namespace

IVRSystem* VR_Init(EVRInitError* peError, EVRApplicationType eApplicationType,
                   const char* /*pStartupInfo*/) {
    EVRInitError error = runtime::connect(eApplicationType);
    clearCache();
    IVRSystem* system = nullptr;
    if (error == VRInitError_None) {
        if (VR_IsInterfaceVersionValid(IVRSystem_Version)) {
            system = VRSystem();
        } else {
            runtime::disconnect();
            error = VRInitError_Init_InterfaceNotFound;
        }
    }
    if (peError != nullptr) {
        *peError = error;
    }
    return system;
}

void VR_Shutdown() {
    runtime::disconnect();
}

uint32_t VR_GetInitToken() {
    return runtime::initToken();
}

bool VR_IsInterfaceVersionValid(const char* pchInterfaceVersion) {
    return runtime::knowsInterface(pchInterfaceVersion);
}

void* VR_GetGenericInterface(const char* pchInterfaceVersion, EVRInitError* peError) {
    void* found = runtime::findInterface(pchInterfaceVersion);
    if (peError != nullptr) {
        *peError = found != nullptr ? VRInitError_None : VRInitError_Init_InterfaceNotFound;
    }
    return found;
}

IVRSystem* VRSystem() {
    return cachedInterface(cache.system, IVRSystem_Version);
}

IVRSettings* VRSettings() {
    return cachedInterface(cache.settings, IVRSettings_Version);
}

}  // namespace vr
