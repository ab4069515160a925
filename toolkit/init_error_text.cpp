#include "toolkit/init_error_text.h"

#include <openvr.h>

#include <cstring>

namespace {

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

std::string initErrorText(int32_t code) {
    // The code goes to the library by value and is never kept in a variable of the enum: it
    // need not be one that the enum names.
    const char* symbol = vr::VR_GetVRInitErrorAsSymbol(static_cast<vr::EVRInitError>(code));
    const std::string number = std::to_string(code);
    if (symbol == nullptr || std::strncmp(symbol, "VRInitError_", 12) != 0) {
        return "an init error without a name (" + number + ")";
    }
    const char* english =
        vr::VR_GetVRInitErrorAsEnglishDescription(static_cast<vr::EVRInitError>(code));
    std::string description = english != nullptr ? english : "";
    if (endsWith(description, " (" + number + ")")) {
        description.resize(description.size() - number.size() - 3);
    }
    std::string text = std::string(symbol) + " (" + number + ")";
    if (!description.empty()) {
        text += ": " + description;
    }
    return text;
}

std::string initErrorHint(int32_t code) {
    switch (code) {
        case vr::VRInitError_Init_NoServerForBackgroundApp:
            // A background or utility application never starts SteamVR itself.
            return " SteamVR is not running: start it, then run this again.";
        case vr::VRInitError_Init_PathRegistryNotFound:
        case vr::VRInitError_Init_InstallationNotFound:
            return " SteamVR does not seem to be installed for this user: install it and start "
                   "it once, then run this again.";
        default:
            return "";
    }
}
