#include <openvr.h>

#include "runtime_boundary.h"

namespace vr {
namespace {

// Like the API's own, the accessors' cache is plain data with no synchronisation: whichever
// thread calls an accessor revalidates it against the init token and, while a slot is empty,
// fetches the interface and stores it. Callers on several threads must serialise the accessors
// themselves.
struct InterfaceCache {
    uint32_t token = 0;
    IVRSystem* system = nullptr;
    IVRSettings* settings = nullptr;
    IVRApplications* applications = nullptr;
};

InterfaceCache cache;

void clearCache() {
    cache.system = nullptr;
    cache.settings = nullptr;
    cache.applications = nullptr;
    cache.token = VR_GetInitToken();
}

template <typename Interface>
Interface* cachedInterface(Interface*& slot, const char* version) {
    if (cache.token != VR_GetInitToken()) {
        clearCache();
    }
    if (slot == nullptr) {
        EVRInitError error = VRInitError_None;
        slot = static_cast<Interface*>(VR_GetGenericInterface(version, &error));
    }
    return slot;
}

}  // namespace

IVRSystem* VR_Init(EVRInitError* peError, EVRApplicationType eApplicationType,
                   const char* /*pStartupInfo*/) {
    int32_t error = runtime::connect(static_cast<int32_t>(eApplicationType));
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
        // A runtime's code need not be one the enum names; it is stored as it came.
        *peError = static_cast<EVRInitError>(error);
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

IVRApplications* VRApplications() {
    return cachedInterface(cache.applications, IVRApplications_Version);
}

}  // namespace vr
