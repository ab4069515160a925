/*
 * Writes a settings error as its API name and number by scanning a constant table, with a fixed
 * phrase in place of the name for a code that has no row.
 */
#include "toolkit/settings_error_text.h"

#include <openvr.h>

namespace {

struct SettingsErrorName {
    int32_t code;
    const char* name;
};

const SettingsErrorName kSettingsErrorNames[] = {
    {vr::VRSettingsError_None, "VRSettingsError_None"},
    {vr::VRSettingsError_IPCFailed, "VRSettingsError_IPCFailed"},
    {vr::VRSettingsError_WriteFailed, "VRSettingsError_WriteFailed"},
    {vr::VRSettingsError_ReadFailed, "VRSettingsError_ReadFailed"},
    {vr::VRSettingsError_JsonParseFailed, "VRSettingsError_JsonParseFailed"},
    {vr::VRSettingsError_UnsetSettingHasNoDefault, "VRSettingsError_UnsetSettingHasNoDefault"},
    {vr::VRSettingsError_AccessDenied, "VRSettingsError_AccessDenied"},
};

}  // namespace

std::string settingsErrorText(int32_t code) {
    // Built once with its blank and brackets, as both returns end in it: 2 gives " (2)".
    const std::string number = " (" + std::to_string(code) + ")";
    for (const SettingsErrorName& named : kSettingsErrorNames) {
        if (named.code == code) {
            return named.name + number;
        }
    }
    return "a settings error without a name" + number;
}
