#include "toolkit/init_error_text.h"

#include <openvr.h>

#include <cstring>

namespace {

struct InitErrorHint {
    int32_t code;
    const char* hint;
};

constexpr const char* kNotInstalled =
    " SteamVR does not seem to be installed for this user: install it and start it once, then "
    "run this again.";

// What a user can do about an init error, for the codes where the tools know.
const InitErrorHint kInitErrorHints[] = {
    // A background or utility application never starts SteamVR itself.
    {vr::VRInitError_Init_NoServerForBackgroundApp,
     " SteamVR is not running: start it, then run this again."},
    {vr::VRInitError_Init_PathRegistryNotFound, kNotInstalled},
    {vr::VRInitError_Init_InstallationNotFound, kNotInstalled},
};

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
    for (const InitErrorHint& known : kInitErrorHints) {
        if (known.code == code) {
            return known.hint;
        }
    }
    return "";
}
