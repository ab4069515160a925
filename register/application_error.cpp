#include "register/application_error.h"

namespace registrar {

std::string describeApplicationError(int32_t code) {
    struct Named {
        int32_t code;
        const char* name;
    };
    static const Named names[] = {
        {vr::VRApplicationError_None, "VRApplicationError_None"},
        {vr::VRApplicationError_AppKeyAlreadyExists, "VRApplicationError_AppKeyAlreadyExists"},
        {vr::VRApplicationError_NoManifest, "VRApplicationError_NoManifest"},
        {vr::VRApplicationError_NoApplication, "VRApplicationError_NoApplication"},
        {vr::VRApplicationError_InvalidIndex, "VRApplicationError_InvalidIndex"},
        {vr::VRApplicationError_UnknownApplication, "VRApplicationError_UnknownApplication"},
        {vr::VRApplicationError_IPCFailed, "VRApplicationError_IPCFailed"},
        {vr::VRApplicationError_ApplicationAlreadyRunning,
         "VRApplicationError_ApplicationAlreadyRunning"},
        {vr::VRApplicationError_InvalidManifest, "VRApplicationError_InvalidManifest"},
        {vr::VRApplicationError_InvalidApplication, "VRApplicationError_InvalidApplication"},
        {vr::VRApplicationError_LaunchFailed, "VRApplicationError_LaunchFailed"},
        {vr::VRApplicationError_ApplicationAlreadyStarting,
         "VRApplicationError_ApplicationAlreadyStarting"},
        {vr::VRApplicationError_LaunchInProgress, "VRApplicationError_LaunchInProgress"},
        {vr::VRApplicationError_OldApplicationQuitting,
         "VRApplicationError_OldApplicationQuitting"},
        {vr::VRApplicationError_TransitionAborted, "VRApplicationError_TransitionAborted"},
        {vr::VRApplicationError_IsTemplate, "VRApplicationError_IsTemplate"},
        {vr::VRApplicationError_SteamVRIsExiting, "VRApplicationError_SteamVRIsExiting"},
        {vr::VRApplicationError_BufferTooSmall, "VRApplicationError_BufferTooSmall"},
        {vr::VRApplicationError_PropertyNotSet, "VRApplicationError_PropertyNotSet"},
        {vr::VRApplicationError_UnknownProperty, "VRApplicationError_UnknownProperty"},
        {vr::VRApplicationError_InvalidParameter, "VRApplicationError_InvalidParameter"},
        {vr::VRApplicationError_NotImplemented, "VRApplicationError_NotImplemented"},
    };
    for (const Named& named : names) {
        if (named.code == code) {
            return std::string(named.name) + " (" + std::to_string(code) + ")";
        }
    }
    return "an application error without a name (" + std::to_string(code) + ")";
}

}  // namespace registrar
