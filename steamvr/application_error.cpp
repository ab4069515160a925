/*
 * Carries an OpenVR application error from the value a call left behind to the text of a message.
 * One function copies the error into a signed 32-bit number, and the other looks that number up in
 * a table of names. A code outside the enum passes through both as a plain number.
 */
#include "application_error.h"

#include <cstring>

namespace steamvr {

int32_t applicationErrorCode(const vr::EVRApplicationError& error) {
    static_assert(sizeof(vr::EVRApplicationError) == sizeof(int32_t),
                  "an application error is 32 bits wide");
    int32_t code = 0;
    std::memcpy(&code, &error, sizeof code);
    return code;
}

std::string describeApplicationError(int32_t code) {
    struct Named {
        int32_t code;
        const char* name;
    };
    static const Named names[] = {
        {vr::VRApplicationError_None, "VRApplicationError_None"},
        {vr::VRApplicationError_AppKeyAlreadyExists, "VRApplicationError_AppKeyAlreadyExists"},
        {vr::VRApplicationError_UnknownApplication, "VRApplicationError_UnknownApplication"},
        {vr::VRApplicationError_IPCFailed, "VRApplicationError_IPCFailed"},
        {vr::VRApplicationError_InvalidManifest, "VRApplicationError_InvalidManifest"},
        {vr::VRApplicationError_InvalidApplication, "VRApplicationError_InvalidApplication"},
        {vr::VRApplicationError_BufferTooSmall, "VRApplicationError_BufferTooSmall"},
        {vr::VRApplicationError_InvalidParameter, "VRApplicationError_InvalidParameter"},
    };
    for (const Named& named : names) {
        if (named.code == code) {
            return std::string(named.name) + " (" + std::to_string(code) + ")";
        }
    }
    // A code that matches no row still reaches the reader as its number: -5 gives "an application
    // error without a name (-5)".
    return "an application error without a name (" + std::to_string(code) + ")";
}

}  // namespace steamvr
