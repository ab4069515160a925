/*
 * Asks the connected runtime which program is registered under trackref's app key, then works out
 * whether a SteamVR of the given kind can see that program. The runtime must already be connected.
 */
#include "doctor/registration_check.h"

#include <openvr.h>

#include "doctor/survey.h"
#include "register/register_build.h"
#include "toolkit/bounded_string.h"
#include "trackref/vr/enum_code.h"

namespace doctor {

std::optional<Registration> readRegistration(SteamKind kind) {
    vr::IVRApplications* applications = vr::VRApplications();
    // The null test must stay first, since the second call goes through the pointer.
    if (applications == nullptr || !applications->IsApplicationInstalled(kTrackrefAppKey)) {
        return std::nullopt;
    }
    // The lambda may run several times: it starts with 1024 bytes, and a too-small answer asks for
    // another try with the reported length, within the cap and at most 4 attempts.
    const BoundedString program = readBoundedString(
        [&](char* buffer, uint32_t size) {
            vr::EVRApplicationError error = vr::VRApplicationError_None;
            const uint32_t length = applications->GetApplicationPropertyString(
                kTrackrefAppKey, vr::VRApplicationProperty_BinaryPath_String, buffer, size, &error);
            const int32_t code = enumCode(error);
            return BufferUse{code, code == vr::VRApplicationError_BufferTooSmall, length};
        },
        1024, kMaxRuntimeString, 4);
    if (!program.value) {
        return std::nullopt;
    }
    return Registration{*program.value, programHiddenFromSteamVr(*program.value, kind)};
}

}  // namespace doctor
