/*
 * Turns a numeric error code into text by searching a table of the API's names. Each public
 * function passes its own table and its own words for an unknown code to one shared template,
 * which adds the number in either case, so that no code is lost from the message.
 */
#include "toolkit/api_error_text.h"

#include <openvr.h>

namespace {

// Pairs a code with its name; the name must outlive the table, as the string literals below do.
struct NamedCode {
    int32_t code;
    const char* name;
};

// The values come from openvr.h but the names are spelled by hand, so the two halves of a row must
// be changed together. A code left out here is still written, as one without a name.
const NamedCode kSettingsErrorNames[] = {
    {vr::VRSettingsError_None, "VRSettingsError_None"},
    {vr::VRSettingsError_IPCFailed, "VRSettingsError_IPCFailed"},
    {vr::VRSettingsError_WriteFailed, "VRSettingsError_WriteFailed"},
    {vr::VRSettingsError_ReadFailed, "VRSettingsError_ReadFailed"},
    {vr::VRSettingsError_JsonParseFailed, "VRSettingsError_JsonParseFailed"},
    {vr::VRSettingsError_UnsetSettingHasNoDefault, "VRSettingsError_UnsetSettingHasNoDefault"},
    {vr::VRSettingsError_AccessDenied, "VRSettingsError_AccessDenied"},
};

// A table apart from the settings one, because the two enumerations share numbers: 0 is
// VRSettingsError_None there and VRApplicationError_None here.
const NamedCode kApplicationErrorNames[] = {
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
    {vr::VRApplicationError_OldApplicationQuitting, "VRApplicationError_OldApplicationQuitting"},
    {vr::VRApplicationError_TransitionAborted, "VRApplicationError_TransitionAborted"},
    {vr::VRApplicationError_IsTemplate, "VRApplicationError_IsTemplate"},
    {vr::VRApplicationError_SteamVRIsExiting, "VRApplicationError_SteamVRIsExiting"},
    {vr::VRApplicationError_BufferTooSmall, "VRApplicationError_BufferTooSmall"},
    {vr::VRApplicationError_PropertyNotSet, "VRApplicationError_PropertyNotSet"},
    {vr::VRApplicationError_UnknownProperty, "VRApplicationError_UnknownProperty"},
    {vr::VRApplicationError_InvalidParameter, "VRApplicationError_InvalidParameter"},
    {vr::VRApplicationError_NotImplemented, "VRApplicationError_NotImplemented"},
};

/// The code's name from `names` and the code; `unnamed` ("a settings error") for another code.
template <size_t Count>
std::string namedCodeText(const NamedCode (&names)[Count], int32_t code, const char* unnamed) {
    // Built before the search because both results end with it; a negative code keeps its sign, as
    // in " (-1)".
    const std::string number = " (" + std::to_string(code) + ")";
    // The table's length comes from the array type, so a new row needs no count changed. The rows
    // need no order either, as the search looks at one after another.
    for (const NamedCode& named : names) {
        if (named.code == code) {
            return named.name + number;
        }
    }
    // Settings code 7 matches no row and gives "a settings error" + " without a name" + " (7)".
    return std::string(unnamed) + " without a name" + number;
}

}  // namespace

std::string settingsErrorText(int32_t code) {
    return namedCodeText(kSettingsErrorNames, code, "a settings error");
}

std::string applicationErrorText(int32_t code) {
    return namedCodeText(kApplicationErrorNames, code, "an application error");
}
